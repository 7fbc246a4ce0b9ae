// Paths: full paths, their parts, finding files, directory chains, the program's own files and
// folders, relative paths between two paths, and the single-instance check. Paths are UTF-16;
// '/' and '\' both separate on input, '/' is written. Buffers are sized in units including the
// terminator; a result that does not fit fails (FALSE and an empty output), it is never cut.
#pragma once

#include "Base/Os/OsTypes.h"

template <class T>
class TArray;

inline BOOL PathIsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// The full path of src, relative to the current directory, made lexically: "." and ".." are
// resolved as text and links are not followed. A trailing separator is kept. src may be dst.
BOOL PathFromString(char16_t *dst, const char16_t *src, unsigned dstChars);
// The same, taken relative to baseDir (which must be an existing directory). The current
// directory is neither read nor changed when baseDir is absolute.
BOOL PathFromStringInDir(char16_t *dst, const char16_t *src, unsigned dstChars,
                         const char16_t *baseDir);
// The program file's full path.
BOOL GetExeName(char16_t *dst, unsigned dstChars);
// The user's documents folder ($XDG_DATA_HOME, else ~/.local/share); dstChars must be at least
// OS_MAX_PATH. Returns the length, 0 with dst emptied on failure.
unsigned GetPersonalDir(char16_t *dst, unsigned dstChars);
// The temporary-files folder with a trailing '/' ($TMPDIR, else /tmp/).
BOOL GetTempDir(char16_t *dst, unsigned dstChars);
// Makes the program's directory the current directory.
BOOL OsInitCurrentDir();
// The directory for logs and crash files. Until one is set it is the crash log's default
// ($VY_LOG_DIR, else the data folder's Veyrmont), which then becomes the log directory.
BOOL OsGetLogDir(unsigned chars, char16_t *dst);
// Sets the log directory (created when missing) unless one is set already; the crash log follows.
void OsSetLogDir(const char16_t *dir);

// The parts of a path: drive (always empty: there are none), directory up to and including the
// last separator, file name, extension from the last '.' of the name. Any output may be NULL;
// each holds OS_MAX_PATH units. FALSE (outputs emptied) when the path is too long.
BOOL PathSplit(const char16_t *path, char16_t *drive, char16_t *dir, char16_t *fname, char16_t *ext);
// The inverse: drive, directory and one separator, the name less one leading separator, the
// extension with a '.' put in front when it lacks one. Any part may be NULL.
BOOL PathCompose(char16_t *path, unsigned chars, const char16_t *drive, const char16_t *dir,
                 const char16_t *fname, const char16_t *ext);
// Just after the last separator, or path itself.
const char16_t *PathGetFileName(const char16_t *path);
// The last '.' of the file-name part, or the terminator.
const char16_t *PathGetExt(const char16_t *path);
// FALSE when the path begins with a separator; TRUE otherwise, also for an empty path.
BOOL PathIsRelative(const char16_t *path);
// The path that leads from the directory `from` to `to` ("../c/file", "./x.txt", "."). Flag 2 in
// fromFlags: `from` is a directory (else its file name is dropped); toFlags has no effect.
// Components compare exactly. FALSE when not even the first component is shared.
BOOL PathMakeRelative(char16_t *dst, unsigned fromFlags, const char16_t *from, unsigned toFlags,
                      const char16_t *to, unsigned dstChars);

// PathFindFiles flags, and the kind flags of its results.
enum : unsigned {
    PATH_FIND_FILES   = 0x1,
    PATH_FIND_DIRS    = 0x2,   // never "." and ".."
    PATH_FIND_HIDDEN  = 0x4,   // include names beginning with '.'
    PATH_FIND_SYSTEM  = 0x8,
    PATH_FIND_RECURSE = 0x10,  // search the sub-directories too (also when the pattern has "**")
};
enum : u32 {
    PATH_KIND_FILE   = 0x1,
    PATH_KIND_DIR    = 0x2,
    PATH_KIND_HIDDEN = 0x4,
    PATH_KIND_SYSTEM = 0x8,
};
struct PathFindResult {
    u32 flags;      // PATH_KIND_*
    u64 size;       // bytes
    u64 lastWrite;  // FILETIME
    char16_t path[OS_MAX_PATH];  // the pattern's directory joined with the found name
};
// Appends the matches of a wildcard pattern ('*', '?'; "**" also searches sub-directories).
void PathFindFiles(TArray<PathFindResult> *results, const char16_t *pattern, unsigned flags);

// PathCreateDirectory and PathRemoveDirectory flags.
enum : unsigned {
    PATH_CREATE_PARENTS  = 0x1,  // create each missing directory along the path
    PATH_CREATE_EXCLUSIVE = 0x2, // an existing directory counts as an error
    PATH_CREATE_ERRNO    = 0x4,  // return errno values instead of the codes below
    PATH_CREATE_FILE     = 0x8,  // the path names a file: its directory is meant
    PATH_REMOVE_PARENTS  = 0x1,  // then remove each empty parent in turn
    PATH_REMOVE_FILE     = 0x8,
};
// 0 success; without PATH_CREATE_ERRNO: 2 access denied, 3 a file is in the way, 4 exists (with
// PATH_CREATE_EXCLUSIVE), 1 anything else.
unsigned PathCreateDirectory(const char16_t *path, unsigned flags);
// Removes an empty directory, never through a symbolic link.
void PathRemoveDirectory(const char16_t *path, unsigned flags);
BOOL PathDeleteFile(const char16_t *path);
// TRUE when the path names an existing entry that is not a directory.
BOOL PathFileExists(const char16_t *path);

// The folder of the program's lock files (UTF-8): $XDG_RUNTIME_DIR, else /tmp/veyrmont-$UID,
// created 0700 and refused unless it is a private directory of ours.
BOOL OsGetRuntimeDir(char *dst, size_t dstBytes);

// FALSE when this process is now the only instance of `name` (it holds the lock until it ends);
// TRUE when another instance runs, or the check failed (*outFailed TRUE).
BOOL OsCheckSingleInstance(const char *name, BOOL *outFailed);
// Looks for the running instance's window and brings it forward; TRUE when found. Set by the
// window layer; without it a running instance is reported at once.
typedef BOOL (*OsInstanceWindowProc)(const char *name);
void OsSetInstanceWindowProc(OsInstanceWindowProc proc);
// Called once the lock is ours, so that a later start can find this instance's window.
typedef void (*OsInstanceListenProc)(const char *name);
void OsSetInstanceListenProc(OsInstanceListenProc proc);
// Test seam: the pause between two looks for the other instance (250 ms).
void OsSetInstancePollMsForTest(unsigned ms);
