// Full paths, parts of paths, directories, the program's folders and relative paths.
#include "Base/Os/OsPath.h"

#include <errno.h>
#include <string.h>

#include <initializer_list>

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

// ---- full paths --------------------------------------------------------------------------------

// A path being built in a caller's buffer; overflow is remembered, never cut silently.
struct PathOut {
    // Borrowed from the caller; when chars is above 0 the text in it is NUL-terminated from the
    // constructor on.
    char16_t *dst;
    // Capacity of dst including the terminator, so a buffer of 4 holds at most 3 characters.
    unsigned chars;
    unsigned len;
    // Once FALSE it stays FALSE, so a run of Put calls needs no checks between them and Finish
    // gives the verdict for the whole text.
    BOOL fits;

    PathOut(char16_t *d, unsigned c) : dst(d), chars(c), len(0), fits(c > 0) {
        if (fits)
            dst[0] = 0;
    }
    void Put(char16_t ch) {
        if (!fits || len + 1 >= chars) {
            fits = FALSE;
            return;
        }
        dst[len++] = ch;
        dst[len] = 0;
    }
    void PutN(const char16_t *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put(s[i]);
    }
    // Copies up to the terminator and writes each separator PathIsSlash accepts as '/', where PutN
    // copies its characters unchanged.
    void PutPath(const char16_t *s) {
        for (; *s; ++s)
            Put(PathIsSlash(*s) ? u'/' : *s);
    }
    // Ends the output: FALSE and an empty text when something did not fit.
    BOOL Finish() {
        if (!fits && chars)
            dst[0] = 0;
        return fits;
    }
};

// Appends the components of src to the absolute path in out, resolving "." and ".." as text.
static void AppendComponents(PathOut &out, const char16_t *src) {
    // out must already hold at least the root "/": the tests for len > 1 below tell a bare root,
    // which needs no separator, from a path that does.
    while (*src) {
        while (PathIsSlash(*src))
            ++src;
        const char16_t *start = src;
        while (*src && !PathIsSlash(*src))
            ++src;
        size_t n = (size_t)(src - start);
        // An empty piece comes from trailing or doubled separators, so "a//./b" adds just "a" and
        // "b".
        if (!n || (n == 1 && start[0] == u'.'))
            continue;
        if (n == 2 && start[0] == u'.' && start[1] == u'.') {
            // Up one level; the root stays the root.
            while (out.len > 1 && out.dst[out.len - 1] != u'/')
                --out.len;
            // The loop above stops behind the separator, which goes too: "/a/b" has shrunk from
            // length 4 to 3 and becomes "/a" at 2. From "/a" the loop already ends at 1, so "/" is
            // kept.
            if (out.len > 1)
                --out.len;
            out.dst[out.len] = 0;
            continue;
        }
        if (out.len > 1)
            out.Put(u'/');
        out.PutN(start, n);
    }
}

// base (absolute, or NULL when src is absolute) joined with src, normalised.
static BOOL MakeFull(char16_t *dst, unsigned dstChars, const char16_t *base, const char16_t *src) {
    char16_t copy[OS_MAX_PATH];
    BOOL fits = OsStrLen16(src) < arrsize(copy);
    if (fits)
        StrCopy(copy, src, arrsize(copy));  // src may be dst
    PathOut out(dst, dstChars);
    // A src too long for the copy is refused here, and Finish leaves dst empty instead of holding
    // a shortened path.
    if (!fits) {
        out.fits = FALSE;
        return out.Finish();
    }
    out.Put(u'/');
    if (base)
        AppendComponents(out, base);
    AppendComponents(out, copy);
    // A separator at the end of src is kept, since AppendComponents drops it: "b/" under "/x"
    // gives "/x/b/". FullDirPath depends on this to see that such a path has no file name to drop.
    size_t srcLen = OsStrLen16(copy);
    if (srcLen && PathIsSlash(copy[srcLen - 1]) && out.len > 1)
        out.Put(u'/');
    return out.Finish();
}

// The current directory, or an empty text (logged) when it cannot be read.
static BOOL GetDir(char16_t *dst, unsigned chars) {
    if (OsGetCurrentDir(chars, dst))
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "GetDir() failed %#x", (unsigned)errno);
    return FALSE;
}

BOOL PathFromString(char16_t *dst, const char16_t *src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    // An empty path is refused; it does not stand for the current directory.
    if (!*src) {
        dst[0] = 0;
        return FALSE;
    }
    if (!PathIsRelative(src))
        return MakeFull(dst, dstChars, NULL, src);
    char16_t cwd[OS_MAX_PATH];
    if (!GetDir(cwd, arrsize(cwd))) {
        dst[0] = 0;
        return FALSE;
    }
    return MakeFull(dst, dstChars, cwd, src);
}

BOOL PathFromStringInDir(char16_t *dst, const char16_t *src, unsigned dstChars,
                         const char16_t *baseDir) {
    ASSERT(baseDir);
    ASSERT(dstChars);
    char16_t base[OS_MAX_PATH];
    // The base must be an existing directory even when src turns out to be absolute and the base
    // is not used for the result.
    u32 attributes = PathFromString(base, baseDir, arrsize(base)) ? OsGetFileAttributes(base)
                                                                  : OS_INVALID_FILE_ATTRIBUTES;
    if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY)) {
        dst[0] = 0;
        return FALSE;
    }
    if (!*src) {
        dst[0] = 0;
        return FALSE;
    }
    // An absolute src replaces the base instead of being joined to it.
    return MakeFull(dst, dstChars, PathIsRelative(src) ? base : NULL, src);
}

BOOL GetExeName(char16_t *dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t module[OS_MAX_PATH];
    if (!OsGetModuleFileName(module, arrsize(module))) {
        LogMsg(LOG_TYPE_ERROR, "GetModuleName() failed %#x", (unsigned)errno);
        dst[0] = 0;
        return FALSE;
    }
    if (!PathFromString(dst, module, dstChars)) {
        // Running out of room in PathOut does not set errno, so the code is named here.
        LogMsg(LOG_TYPE_ERROR, "GetFullPathName() failed %#x", (unsigned)ENAMETOOLONG);
        return FALSE;
    }
    return TRUE;
}

unsigned GetPersonalDir(char16_t *dst, unsigned dstChars) {
    char16_t folder[OS_MAX_PATH];
    unsigned len = OsGetPersonalFolder(arrsize(folder), folder);
    // len does not count the terminator, so a folder of 10 characters needs dstChars of at least
    // 11. With dstChars 0 this test holds for any length, and nothing is written to dst.
    if (!len || len >= dstChars) {
        LogMsg(LOG_TYPE_ERROR, "GetPersonalDir() failed %#x", (unsigned)(len ? ENAMETOOLONG : errno));
        if (dstChars)
            dst[0] = 0;
        return 0;
    }
    StrCopy(dst, folder, dstChars);
    return len;
}

BOOL GetTempDir(char16_t *dst, unsigned dstChars) {
    if (OsGetTempPath(dstChars, dst))
        return TRUE;
    // The fallback when the system gives no temporary folder: it needs room for 6 characters with
    // the terminator, or the result is FALSE.
    PathOut out(dst, dstChars);
    out.PutPath(u"/tmp/");
    return out.Finish();
}

// Later relative paths given to PathFromString resolve against the program's folder once this has
// succeeded.
BOOL OsInitCurrentDir() {
    char16_t dir[OS_MAX_PATH];
    return PathGetProgramDir(dir, arrsize(dir)) && OsSetCurrentDir(dir);
}

// ---- the log directory -------------------------------------------------------------------------

static CCritSect s_logDirLock;
// Full path of the log directory, guarded by s_logDirLock; empty means not set yet.
static char16_t s_logDir[OS_MAX_PATH];

void OsSetLogDir(const char16_t *dir) {
    CCritSectLock lock(s_logDirLock);
    // The first directory that is accepted stays for the life of the process; later calls change
    // nothing.
    if (s_logDir[0])
        return;
    char16_t full[OS_MAX_PATH];
    char utf8[OS_PATH_BYTES];
    // Both conversions come before s_logDir is written, so a failure leaves it empty and a later
    // call can still set it.
    if (!PathFromString(full, dir, arrsize(full)) || !OsPathToUtf8(utf8, full)) {
        LogMsg(LOG_TYPE_ERROR, "OsSetLogDir(%S) failed %#x", dir, (unsigned)errno);
        return;
    }
    StrCopy(s_logDir, full, arrsize(s_logDir));
    PathCreateDirectory(s_logDir, PATH_CREATE_PARENTS);
    ErrSetLogDir(utf8);
}

BOOL OsGetLogDir(unsigned chars, char16_t *dst) {
    // OsSetLogDir below takes this same lock again on this thread, so CCritSect has to allow
    // re-entry.
    CCritSectLock lock(s_logDirLock);
    if (!s_logDir[0]) {
        char utf8[OS_PATH_BYTES];
        char16_t dir[OS_MAX_PATH];
        // With no directory set yet, the one the error module knows is adopted through
        // OsSetLogDir, which also makes it a full path and creates it.
        if (ErrGetLogDir(utf8, sizeof(utf8)) && OsStrFromUtf8Strict(dir, utf8, arrsize(dir)))
            OsSetLogDir(dir);
    }
    PathOut out(dst, chars);
    out.PutPath(s_logDir);
    // An unset directory fits any buffer as an empty text, so the second test is what turns it
    // into FALSE.
    return out.Finish() && s_logDir[0];
}

// ---- parts of a path ------------------------------------------------------------------------------

const char16_t *PathGetFileName(const char16_t *path) {
    ASSERT(path);
    const char16_t *name = path;
    for (const char16_t *p = path; *p; ++p)
        if (PathIsSlash(*p))
            name = p + 1;
    return name;
}

// The result starts at the last dot of the file name: "x.tar.gz" gives ".gz" and ".rc" gives
// ".rc". Dots in directory names do not count. Without a dot it points at the terminator, so it is
// not NULL and PathSplit can measure from it.
const char16_t *PathGetExt(const char16_t *path) {
    ASSERT(path);
    const char16_t *name = PathGetFileName(path);
    const char16_t *dot = NULL;
    const char16_t *p = name;
    for (; *p; ++p)
        if (*p == u'.')
            dot = p;
    return dot ? dot : p;
}

BOOL PathIsRelative(const char16_t *path) {
    const char16_t *src = path;
    ASSERT(src);
    // An empty path counts as relative.
    return !PathIsSlash(src[0]);
}

// Splits "/a/b.tar.gz" into dir "/a/", fname "b.tar" and ext ".gz"; drive is left empty. Any
// output may be NULL, but each one given must have room for OS_MAX_PATH characters.
BOOL PathSplit(const char16_t *path, char16_t *drive, char16_t *dir, char16_t *fname, char16_t *ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    // Outputs are emptied before path is read, which is why none of them may be path itself. They
    // also stay empty when the length test fails.
    for (char16_t *out : {drive, dir, fname, ext})
        if (out)
            out[0] = 0;
    // A path below this length guarantees that each piece fits its buffer, so the PathOut results
    // below are not checked.
    if (OsStrLen16(path) >= OS_MAX_PATH)
        return FALSE;
    const char16_t *name = PathGetFileName(path);
    const char16_t *dot = PathGetExt(path);
    const char16_t *end = dot + OsStrLen16(dot);
    if (dir) {
        PathOut out(dir, OS_MAX_PATH);
        for (const char16_t *p = path; p < name; ++p)
            out.Put(PathIsSlash(*p) ? u'/' : *p);
    }
    if (fname)
        PathOut(fname, OS_MAX_PATH).PutN(name, (size_t)(dot - name));
    if (ext)
        PathOut(ext, OS_MAX_PATH).PutN(dot, (size_t)(end - dot));
    return TRUE;
}

BOOL PathCompose(char16_t *path, unsigned chars, const char16_t *drive, const char16_t *dir,
                 const char16_t *fname, const char16_t *ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    // This empties path at once, so the inputs must not share its buffer.
    PathOut out(path, chars);
    if (drive && *drive) {
        out.PutPath(drive);
        ASSERT(!PathIsSlash(path[out.len - 1]));
    }
    if (dir && *dir) {
        out.PutPath(dir);
        if (!PathIsSlash(dir[OsStrLen16(dir) - 1]))
            out.Put(u'/');
    }
    // One leading separator of fname is dropped because the directory part has supplied it: dir
    // "/a", fname "/b" and ext "c" give "/a/b.c".
    if (fname && *fname)
        out.PutPath(PathIsSlash(fname[0]) ? fname + 1 : fname);
    if (ext && *ext) {
        if (ext[0] != u'.')
            out.Put(u'.');
        out.PutPath(ext);
    }
    return out.Finish();
}

// Length of the component starting at p, its separator included.
static size_t ComponentLen(const char16_t *p) {
    // The separator counts, so "usr/lib" gives 4, "lib" gives 3, and the root of "/usr" is a
    // component of length 1. Zero means the end of the text.
    size_t n = 0;
    while (p[n] && !PathIsSlash(p[n]))
        ++n;
    return p[n] ? n + 1 : n;
}

static BOOL SameComponent(const char16_t *a, const char16_t *b, size_t n) {
    // The comparison is case-sensitive, but two different separator characters count as equal.
    // Both texts must have at least n characters, which the caller ensures by comparing the
    // component lengths first.
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i] && !(PathIsSlash(a[i]) && PathIsSlash(b[i])))
            return FALSE;
    return TRUE;
}

// For from "/a/b/c/" with fromFlags 2 and to "/a/d/x", the shared prefix is "/a/", the two
// components left in from give "../..", and "/d/x" follows: "../../d/x". The paths are compared as
// text, without resolving "..", so both should be in the same form.
BOOL PathMakeRelative(char16_t *dst, unsigned fromFlags, const char16_t *from, unsigned toFlags,
                      const char16_t *to, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    (void)toFlags;
    dst[0] = 0;

    char16_t fromDir[OS_MAX_PATH];
    // Bit 2 says that from is itself a directory; otherwise its last part is a file name and is
    // taken off.
    if (fromFlags & 2) {
        PathOut copy(fromDir, arrsize(fromDir));
        copy.PutPath(from);
        if (!copy.Finish())
            return FALSE;
    } else if (!PathGetDir(fromDir, from, arrsize(fromDir))) {
        return FALSE;
    }

    // The shared prefix: whole components equal on both sides.
    size_t prefix = 0;
    for (;;) {
        size_t a = ComponentLen(fromDir + prefix), b = ComponentLen(to + prefix);
        if (!a || a != b || !SameComponent(fromDir + prefix, to + prefix, a))
            break;
        prefix += a;
    }
    // Two absolute paths share at least the root, so this mainly refuses relative paths that start
    // differently.
    if (!prefix)
        return FALSE;

    PathOut out(dst, dstChars);
    const char16_t *rest = fromDir + prefix;
    if (!*rest) {
        out.Put(u'.');
    } else {
        if (PathIsSlash(*rest))
            ++rest;
        while (*rest) {
            size_t n = ComponentLen(rest);
            rest += n;
            // The last ".." gets no separator because the part of to appended below brings its
            // own.
            out.PutPath(*rest ? u"../" : u"..");
        }
    }
    if (to[prefix]) {
        // Steps back onto the separator that ended the shared prefix. Text left in to means the
        // last shared component ended with one, so prefix - 1 is valid.
        size_t from = PathIsSlash(to[prefix]) ? prefix : prefix - 1;
        ASSERT(PathIsSlash(to[from]));
        out.PutPath(to + from);
    }
    return out.Finish();
}

// ---- directories and files ----------------------------------------------------------------------

// The full path, with the file name dropped when asked.
static BOOL FullDirPath(char16_t *full, const char16_t *path, BOOL dropName) {
    if (!PathFromString(full, path, OS_MAX_PATH))
        return FALSE;
    // The name pointer lies inside full, so writing a terminator there cuts it: "/a/b.txt" becomes
    // "/a/".
    if (dropName)
        *(char16_t *)PathGetFileName(full) = 0;
    return TRUE;
}

// Returns 0 on success. With PATH_CREATE_ERRNO a failure is an errno value; without it, 1 is a
// general failure, 2 no permission or a read-only file system, 3 something other than a directory
// has the name, and 4 the directory exists though PATH_CREATE_EXCLUSIVE was given.
unsigned PathCreateDirectory(const char16_t *path, unsigned flags) {
    char16_t full[OS_MAX_PATH];
    if (!FullDirPath(full, path, flags & PATH_CREATE_FILE))
        return (flags & PATH_CREATE_ERRNO) ? (unsigned)ENAMETOOLONG : 1;

    BOOL ok;
    if (flags & PATH_CREATE_PARENTS) {
        // Each prefix that ends before a separator, then the whole path; the last one counts.
        for (char16_t *p = full + 1; *p; ++p) {
            if (!PathIsSlash(*p) || PathIsSlash(p[-1]))
                continue;
            char16_t saved = *p;
            *p = 0;
            // The result is ignored because a parent often exists already; one that could not be
            // made shows up as a failure of the final call. "/a/b/c" tries "/a" and "/a/b" here.
            OsCreateDirectory(full);
            *p = saved;
        }
    }
    ok = OsCreateDirectory(full);
    if (ok)
        return 0;
    // Saved at once, since the attribute lookup may change errno.
    int err = errno;
    u32 attributes = err == EEXIST ? OsGetFileAttributes(full) : OS_INVALID_FILE_ATTRIBUTES;
    BOOL isDir = attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
    if (flags & PATH_CREATE_ERRNO)
        return (err == EEXIST && isDir && !(flags & PATH_CREATE_EXCLUSIVE)) ? 0 : (unsigned)err;
    if (err == EACCES || err == EPERM || err == EROFS)
        return 2;
    if (err != EEXIST || attributes == OS_INVALID_FILE_ATTRIBUTES)
        return 1;
    if (isDir)
        return (flags & PATH_CREATE_EXCLUSIVE) ? 4 : 0;
    return 3;
}

void PathRemoveDirectory(const char16_t *path, unsigned flags) {
    char16_t full[OS_MAX_PATH];
    if (!FullDirPath(full, path, flags & PATH_REMOVE_FILE))
        return;
    size_t len = OsStrLen16(full);
    for (;;) {
        u32 attributes = OsGetFileAttributes(full);
        // A link to a directory is left alone, as is anything that is not a directory.
        if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        // With PATH_REMOVE_PARENTS the walk goes upward until a removal fails, as it does at the
        // first parent that still has entries.
        if (!OsRemoveDirectory(full) || !(flags & PATH_REMOVE_PARENTS))
            return;
        // Cut the last component and the separators before it.
        size_t n = len;
        while (n && PathIsSlash(full[n - 1]))
            --n;
        while (n && !PathIsSlash(full[n - 1]))
            --n;
        while (n > 1 && PathIsSlash(full[n - 1]))
            --n;
        // "/a/b" is cut to "/a" and tried next; from "/a" only length 1 remains, so the root is
        // not attempted.
        if (n >= len || n <= 1)
            return;
        len = n;
        full[len] = 0;
    }
}

BOOL PathDeleteFile(const char16_t *path) {
    return OsDeleteFile(path);
}

BOOL PathFileExists(const char16_t *path) {
    u32 attributes = OsGetFileAttributes(path);
    // FALSE for a directory, and also when the attributes cannot be read.
    return attributes != OS_INVALID_FILE_ATTRIBUTES && !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
}

// ---- finding files -------------------------------------------------------------------------------

static u32 KindOf(u32 attributes) {
    // Whatever is not a directory counts as a file, so exactly one of the two kinds is set.
    u32 kind = (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) ? PATH_KIND_DIR : PATH_KIND_FILE;
    if (attributes & OS_FILE_ATTRIBUTE_HIDDEN)
        kind |= PATH_KIND_HIDDEN;
    if (attributes & OS_FILE_ATTRIBUTE_SYSTEM)
        kind |= PATH_KIND_SYSTEM;
    return kind;
}

static BOOL IsDots(const char16_t *name) {
    return name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]));
}

// Hidden and system entries only when the flags ask for them.
static BOOL Wanted(u32 kind, unsigned flags) {
    if ((kind & PATH_KIND_HIDDEN) && !(flags & PATH_FIND_HIDDEN))
        return FALSE;
    // An entry that is both hidden and system needs both flags.
    return !(kind & PATH_KIND_SYSTEM) || (flags & PATH_FIND_SYSTEM);
}

// Appends to results without clearing them, which lets the recursive calls share one array. A
// directory's own matches come before those of its subdirectories.
void PathFindFiles(TArray<PathFindResult> *results, const char16_t *pattern, unsigned flags) {
    ASSERT(results);
    ASSERT(pattern);
    if (results->GrowStep() < 64)
        results->SetGrowStep(64);
    char16_t dir[OS_MAX_PATH];
    if (!PathGetDir(dir, pattern, arrsize(dir)))
        return;

    OsFindData data;
    HOsFind find = OsFindFirstFile(pattern, &data);
    // No match or no such directory is an ordinary empty result and is not logged.
    if (!find && errno != ENOENT && errno != ENOTDIR) {
        int err = errno;
        LogMsg(LOG_TYPE_ERROR, "PathFindFiles(%S) failed %#x", pattern, (unsigned)err);
        errno = err;
    }
    for (BOOL more = find != NULL; more; more = OsFindNextFile(find, &data)) {
        u32 kind = KindOf(data.attributes);
        BOOL keep = (kind & PATH_KIND_DIR) ? (flags & PATH_FIND_DIRS) && !IsDots(data.name)
                                           : (flags & PATH_FIND_FILES);
        if (!keep || !Wanted(kind, flags))
            continue;
        // The entry is added first and filled in place; the pointer is used only until the next
        // Add, which may move the array. Pop takes the entry back when its path does not fit.
        PathFindResult *result = results->Ptr(results->Add(PathFindResult{}));
        result->flags = kind;
        result->size = data.size;
        result->lastWrite = data.lastWriteTime;
        if (!PathMake(result->path, dir, data.name, arrsize(result->path))) {
            LogMsg(LOG_TYPE_ERROR, "PathFindFiles(%S): %S is too long", pattern, data.name);
            results->Pop();
        }
    }
    OsFindClose(find);

    // A "**" in the pattern asks for recursion just as the flag does.
    if (!(flags & PATH_FIND_RECURSE) && !StrStr(pattern, u"**"))
        return;
    char16_t all[OS_MAX_PATH];
    // Subdirectories need a second listing with "*", because a pattern such as "*.txt" would not
    // match their names. They are entered even without PATH_FIND_DIRS, but one that Wanted rejects
    // is skipped with everything below it.
    if (!PathMake(all, dir, u"*", arrsize(all)))
        return;
    const char16_t *namePattern = PathGetFileName(pattern);
    find = OsFindFirstFile(all, &data);
    for (BOOL more = find != NULL; more; more = OsFindNextFile(find, &data)) {
        u32 kind = KindOf(data.attributes);
        // Links are not followed, so a loop of links cannot send the search round in circles.
        if (!(kind & PATH_KIND_DIR) || IsDots(data.name) || !Wanted(kind, flags) ||
            (data.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        char16_t sub[OS_MAX_PATH], subPattern[OS_MAX_PATH];
        if (PathMake(sub, dir, data.name, arrsize(sub)) &&
            PathMake(subPattern, sub, namePattern, arrsize(subPattern)))
            PathFindFiles(results, subPattern, flags);
    }
    OsFindClose(find);
}
