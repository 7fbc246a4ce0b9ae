// The file-system calls that take or return text, in UTF-16, on top of the strict UTF-8
// converters. A '\' in a path counts as '/'. Failures return FALSE (or the value named) and leave
// the reason in errno; text that cannot be converted fails with EINVAL, a path that does not fit
// OS_MAX_PATH with ENAMETOOLONG.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "Base/Os/OsTypes.h"

// Attributes as the path layer sees them.
enum : u32 {
    OS_FILE_ATTRIBUTE_READONLY      = 0x1,   // no write permission for the owner
    OS_FILE_ATTRIBUTE_HIDDEN        = 0x2,   // the name begins with '.'
    OS_FILE_ATTRIBUTE_SYSTEM        = 0x4,   // never set here
    OS_FILE_ATTRIBUTE_DIRECTORY     = 0x10,
    OS_FILE_ATTRIBUTE_NORMAL        = 0x80,  // none of the others
    OS_FILE_ATTRIBUTE_REPARSE_POINT = 0x400, // a symbolic link (the other bits describe its target)
};
constexpr u32 OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Converts a UTF-16 path for the system ('\' becomes '/'); dst holds OS_MAX_PATH * 3 bytes.
constexpr size_t OS_PATH_BYTES = OS_MAX_PATH * 3;
BOOL OsPathToUtf8(char *dst, const char16_t *path);

// FILETIME count (100 ns since 1601-01-01 UTC) of a system time.
u64 OsFileTimeFromTimespec(const timespec &ts);

// Creates every missing directory of an absolute system path, 0700. Allocates nothing (the crash
// path uses it); path is restored before it returns.
void OsMakeDirs(char *path);

// Directories are created 0700.
BOOL OsCreateDirectory(const char16_t *path);
BOOL OsRemoveDirectory(const char16_t *path);
BOOL OsDeleteFile(const char16_t *path);
// Fails with EEXIST when `to` exists, as a move never replaces a file.
BOOL OsMoveFile(const char16_t *from, const char16_t *to);
// Writes a whole file so that a crash leaves the old file or the new one whole: a temporary
// beside it (0600), flushed with fdatasync, renamed into place, the folder flushed. Without
// replace an existing file fails with EEXIST and stays as it was. FALSE with errno on failure;
// the temporary is removed.
BOOL OsFileWriteAtomic(const char16_t *path, const void *data, unsigned bytes, BOOL replace);
// Reads a regular file of at most maxBytes without following a link; a larger one fails with
// EFBIG after at most maxBytes + 1 bytes were read.
BOOL OsFileReadSmall(const char16_t *path, void *buffer, unsigned maxBytes, unsigned *bytesRead);
// OS_INVALID_FILE_ATTRIBUTES when the entry cannot be read.
u32 OsGetFileAttributes(const char16_t *path);
// Only OS_FILE_ATTRIBUTE_READONLY has an effect (the owner's write permission); result ignored.
void OsSetFileAttributes(const char16_t *path, u32 attributes);

// The current directory; FALSE (dst emptied) when it does not fit `chars` units.
BOOL OsGetCurrentDir(unsigned chars, char16_t *dst);
BOOL OsSetCurrentDir(const char16_t *dir);
// The program file's full path (/proc/self/exe).
BOOL OsGetModuleFileName(char16_t *dst, unsigned chars);
// The user's documents folder: $XDG_DATA_HOME, else ~/.local/share; created 0700 when missing.
// chars must be at least OS_MAX_PATH. Returns the length, or 0 with dst emptied.
unsigned OsGetPersonalFolder(unsigned chars, char16_t *dst);
// The temporary folder with a trailing '/': $TMPDIR, else /tmp. Returns the length, 0 on failure.
unsigned OsGetTempPath(unsigned chars, char16_t *dst);

// Enumerating a directory by a wildcard pattern ('*' and '?' in the last component; "*.*" is
// "*"). Names that are not valid UTF-8 are skipped.
struct OsFindData {
    u32 attributes;
    u64 creationTime;  // FILETIME counts
    u64 lastAccessTime;
    u64 lastWriteTime;
    u64 size;
    char16_t name[OS_MAX_PATH];
};
struct OsFind;
typedef OsFind *HOsFind;
// NULL with errno (ENOENT when nothing matches) on failure.
HOsFind OsFindFirstFile(const char16_t *pattern, OsFindData *data);
// FALSE with errno ENOENT at the end.
BOOL OsFindNextFile(HOsFind find, OsFindData *data);
void OsFindClose(HOsFind find);
// TRUE when name matches the pattern ('*' any run, '?' one character; exact case).
BOOL OsWildcardMatch(const char16_t *pattern, const char16_t *name);

// Bytes free for the caller on the file system holding path; 0 when unknown.
u64 OsGetDiskFreeSpace(const char16_t *path);
// Test seam: a fixed answer for OsGetDiskFreeSpace (NULL restores the real one).
void OsSetDiskFreeSpaceForTest(const u64 *bytes);

// The system's text for an errno value, line breaks turned into blanks.
void OsFormatSystemError(int code, unsigned chars, char16_t *dst);

// Test seam for file-system failures: when set, each guarded call asks it first and fails with
// the errno it returns (0: go ahead). path is the system path, or NULL when only a descriptor is
// known.
enum OsFsOp {
    OS_FS_OPEN,
    OS_FS_LOCK,
    OS_FS_READ,
    OS_FS_WRITE,
    OS_FS_SYNC,
    OS_FS_TRUNCATE,
    OS_FS_MKDIR,
    OS_FS_RMDIR,
    OS_FS_UNLINK,
    OS_FS_RENAME,
};
typedef int (*OsFsFailProc)(OsFsOp op, const char *path);
void OsSetFsFailProcForTest(OsFsFailProc proc);
// 0, or the errno the test seam asks for (errno is then set too).
int OsFsInjected(OsFsOp op, const char *path);
// Writes all of data to fd in pieces of at most maxPiece bytes (retrying interrupted writes), then
// flushes it to the disk; FALSE with errno set (0 for a write that took nothing) on the first
// failure. The test seam sees path.
BOOL OsFsWriteAllAndSync(int fd, const void *data, size_t bytes, const char *path, size_t maxPiece = SIZE_MAX);
