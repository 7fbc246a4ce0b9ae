// File-system calls with UTF-16 text, on the strict converters.
#include "Base/Os/OsFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"

// ---- failure seam --------------------------------------------------------------------------------

static std::atomic<OsFsFailProc> s_fsFailProc{NULL};

void OsSetFsFailProcForTest(OsFsFailProc proc) {
    s_fsFailProc.store(proc);
}

int OsFsInjected(OsFsOp op, const char *path) {
    // Loaded once, so that a proc reset to NULL by another thread cannot slip in between the test
    // and the call.
    OsFsFailProc proc = s_fsFailProc.load();
    int err = proc ? proc(op, path) : 0;
    if (err)
        errno = err;
    return err;
}

// A write may take fewer bytes than asked, so the loop advances by what was really taken. With
// maxPiece 65536, 150000 bytes go out as 65536, 65536 and 18928 when no write falls short. Zero
// bytes skip the loop but still flush.
BOOL OsFsWriteAllAndSync(int fd, const void *data, size_t bytes, const char *path, size_t maxPiece) {
    for (size_t done = 0; done < bytes;) {
        const size_t piece = bytes - done < maxPiece ? bytes - done : maxPiece;
        ssize_t n = OsFsInjected(OS_FS_WRITE, path) ? -1 : write(fd, (const char *)data + done, piece);
        // The seam has set errno by now, so an injected EINTR is retried like a real one, and the
        // seam is asked again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno; clearing it keeps an older value from passing as
        // the reason.
        if (n == 0)
            errno = 0;
        if (n <= 0)
            return FALSE;
        done += (size_t)n;
    }
    return !OsFsInjected(OS_FS_SYNC, path) && fdatasync(fd) == 0;
}

// ---- conversion ----------------------------------------------------------------------------------

BOOL OsPathToUtf8(char *dst, const char16_t *path) {
    // The length is checked before converting. A UTF-16 unit needs at most three bytes in UTF-8,
    // so OS_MAX_PATH - 1 units and the terminator fit OS_PATH_BYTES.
    size_t len = OsStrLen16(path);
    if (len >= OS_MAX_PATH) {
        dst[0] = 0;
        errno = ENAMETOOLONG;
        return FALSE;
    }
    if (!OsStrToUtf8Strict(dst, path, OS_PATH_BYTES)) {
        errno = EINVAL;
        return FALSE;
    }
    // Replacing byte by byte cannot damage a longer character, as every byte of a multi-byte UTF-8
    // sequence is 0x80 or above.
    for (char *p = dst; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return TRUE;
}

// UTF-8 from the system into a UTF-16 buffer of `chars` units.
static BOOL FromUtf8(char16_t *dst, const char *src, unsigned chars) {
    if (!chars)
        return FALSE;
    if (OsStrFromUtf8Strict(dst, src, chars))
        return TRUE;
    // Each UTF-16 unit comes from at least one byte, so a source shorter than chars would have
    // fitted and its failure must lie in the encoding.
    errno = strlen(src) >= chars ? ENAMETOOLONG : EINVAL;
    return FALSE;
}

// One and a half seconds after 1970 began gives 116444736000000000 + 10000000 + 5000000 =
// 116444736015000000. A time before 1601 comes out negative and becomes 0, since the result is
// unsigned.
u64 OsFileTimeFromTimespec(const timespec &ts) {
    const i64 kEpochDelta = 116444736000000000ll;  // 1601-01-01 to 1970-01-01 in 100 ns
    i64 t = kEpochDelta + (i64)ts.tv_sec * 10000000 + ts.tv_nsec / 100;
    return t < 0 ? 0 : (u64)t;
}

// ---- entries ----------------------------------------------------------------------------------

BOOL OsCreateDirectory(const char16_t *path) {
    char p[OS_PATH_BYTES];
    // The conversion comes first, so the seam sees only a usable system path; either failure has
    // already set errno.
    if (!OsPathToUtf8(p, path) || OsFsInjected(OS_FS_MKDIR, p))
        return FALSE;
    return mkdir(p, 0700) == 0;
}

BOOL OsRemoveDirectory(const char16_t *path) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path) || OsFsInjected(OS_FS_RMDIR, p))
        return FALSE;
    return rmdir(p) == 0;
}

BOOL OsDeleteFile(const char16_t *path) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path) || OsFsInjected(OS_FS_UNLINK, p))
        return FALSE;
    return unlink(p) == 0;
}

BOOL OsMoveFile(const char16_t *from, const char16_t *to) {
    char f[OS_PATH_BYTES], t[OS_PATH_BYTES];
    if (!OsPathToUtf8(f, from) || !OsPathToUtf8(t, to) || OsFsInjected(OS_FS_RENAME, f))
        return FALSE;
    // With RENAME_NOREPLACE the kernel checks and renames in one step, so nobody can create the
    // target in between.
    if (renameat2(AT_FDCWD, f, AT_FDCWD, t, RENAME_NOREPLACE) == 0)
        return TRUE;
    // Any other error, EEXIST included, is the final answer. EINVAL also comes from moving a
    // folder into itself, and the plain rename below then reports it again.
    if (errno != EINVAL && errno != ENOSYS)
        return FALSE;
    // A file system without the no-replace flag: check, then rename.
    struct stat st;
    // lstat rather than stat, so that a link whose target is gone still counts as an existing
    // entry.
    if (lstat(t, &st) == 0) {
        errno = EEXIST;
        return FALSE;
    }
    return rename(f, t) == 0;
}

// ---- whole small files ----------------------------------------------------------------------------

// The rename of the temporary, replacing or not; the seam sees the temporary's path.
static BOOL RenameTemp(const char *temp, const char *path, BOOL replace) {
    if (OsFsInjected(OS_FS_RENAME, temp))
        return FALSE;
    if (replace)
        return rename(temp, path) == 0;
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno != EINVAL && errno != ENOSYS)
        return FALSE;
    // A file system without the no-replace flag: a hard link fails on an existing name.
    if (link(temp, path) != 0)
        return FALSE;
    // After the link both names refer to the same file, so dropping the temporary one completes
    // the move.
    unlink(temp);
    return TRUE;
}

BOOL OsFileWriteAtomic(const char16_t *path, const void *data, unsigned bytes, BOOL replace) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path))
        return FALSE;
    char dir[OS_PATH_BYTES];
    snprintf(dir, sizeof(dir), "%s", p);
    // The folder part is "/" for "/a", "a" for "a/b" and "." for a bare "b". The temporary must
    // lie there because a rename works only within one file system.
    char *slash = strrchr(dir, '/');
    if (slash == dir)
        slash[1] = 0;
    else if (slash)
        *slash = 0;
    else
        snprintf(dir, sizeof(dir), ".");
    // The suffix takes 14 characters and a terminator, so the 16 extra bytes cover the longest
    // dir. mkostemp fills in the X's in place, and from then on temp names the real file.
    char temp[OS_PATH_BYTES + 16];
    snprintf(temp, sizeof(temp), "%s/.vytmp-XXXXXX", dir);
    int fd = OsFsInjected(OS_FS_OPEN, temp) ? -1 : mkostemp(temp, O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    BOOL ok = OsFsWriteAllAndSync(fd, data, bytes, temp);
    // Saved here because the close, and later the unlink, may overwrite it.
    int err = errno;
    // The close can report a late write error. It runs after a failed write too, so fd is
    // released, but the earlier reason is kept.
    if (close(fd) != 0 && ok) {
        ok = FALSE;
        err = errno;
    }
    if (ok && !RenameTemp(temp, p, replace)) {
        ok = FALSE;
        err = errno;
    }
    if (!ok) {
        unlink(temp);
        errno = err;
        return FALSE;
    }
    // The rename itself survives a crash once the folder is flushed.
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a folder that cannot be opened or flushed does not turn
    // the result into FALSE.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return TRUE;
}

BOOL OsFileReadSmall(const char16_t *path, void *buffer, unsigned maxBytes, unsigned *bytesRead) {
    *bytesRead = 0;
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path))
        return FALSE;
    // O_NOFOLLOW refuses a link as the last component. O_NONBLOCK keeps a FIFO from holding up the
    // open until a writer comes, so that the check below can turn it away.
    int fd = OsFsInjected(OS_FS_OPEN, p) ? -1 : open(p, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FALSE;
    struct stat st;
    int statRc = fstat(fd, &st);
    if (statRc != 0 || !S_ISREG(st.st_mode)) {
        // A successful fstat leaves no reason in errno, so an entry that is not a regular file
        // gets EINVAL.
        int err = statRc != 0 ? errno : EINVAL;
        close(fd);
        errno = err;
        return FALSE;
    }
    BOOL ok = TRUE;
    unsigned done = 0;
    char extra;
    for (;;) {
        // One byte past the limit tells a file that is too large.
        char *at = done < maxBytes ? (char *)buffer + done : &extra;
        // With maxBytes 100, a file of 100 bytes fills the buffer and the next one-byte read into
        // extra returns 0, the end. A file of 101 bytes delivers that byte and fails with EFBIG.
        size_t want = done < maxBytes ? maxBytes - done : 1;
        ssize_t n = OsFsInjected(OS_FS_READ, p) ? -1 : read(fd, at, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = FALSE;
            break;
        }
        if (n == 0)
            break;
        if (done >= maxBytes) {
            ok = FALSE;
            errno = EFBIG;
            break;
        }
        done += (unsigned)n;
    }
    int err = errno;
    close(fd);
    errno = err;
    // After a failure the count stays 0, though buffer may hold the first part of the file.
    if (ok)
        *bytesRead = done;
    return ok;
}

// Attributes of an entry from lstat (and stat through a link); name is its last component.
static u32 AttributesOf(int dirFd, const char *path, const char *name, struct stat *out) {
    struct stat st;
    if (fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return OS_INVALID_FILE_ATTRIBUTES;
    u32 attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= OS_FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        // A link whose target is gone keeps the data of the link itself, so it still gets
        // attributes instead of OS_INVALID_FILE_ATTRIBUTES.
        if (fstatat(dirFd, path, &target, 0) == 0)
            st = target;
    }
    if (S_ISDIR(st.st_mode))
        attributes |= OS_FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's bit counts, whoever asks: mode 0444 is read-only, 0644 is not.
    if (!(st.st_mode & S_IWUSR))
        attributes |= OS_FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && strcmp(name, ".") && strcmp(name, ".."))
        attributes |= OS_FILE_ATTRIBUTE_HIDDEN;
    if (!attributes)
        attributes = OS_FILE_ATTRIBUTE_NORMAL;
    if (out)
        *out = st;
    return attributes;
}

// Trailing slashes are skipped when looking for the start but stay in the result, which points
// into path: "/a/b" gives "b", "/a/.b/" gives ".b/" and "/" gives an empty string.
static const char *LastComponent(const char *path) {
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        --len;
    const char *p = path + len;
    while (p > path && p[-1] != '/')
        --p;
    return p;
}

u32 OsGetFileAttributes(const char16_t *path) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path))
        return OS_INVALID_FILE_ATTRIBUTES;
    return AttributesOf(AT_FDCWD, p, LastComponent(p), NULL);
}

void OsSetFileAttributes(const char16_t *path, u32 attributes) {
    char p[OS_PATH_BYTES];
    struct stat st;
    if (!OsPathToUtf8(p, path) || stat(p, &st) != 0)
        return;
    mode_t mode = st.st_mode & 07777;
    // Setting the attribute takes write permission from everybody, clearing it gives it back to
    // the owner alone: 0664 becomes 0444 and then 0644.
    mode = (attributes & OS_FILE_ATTRIBUTE_READONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
    chmod(p, mode);
}

BOOL OsGetCurrentDir(unsigned chars, char16_t *dst) {
    char p[OS_PATH_BYTES];
    BOOL ok = getcwd(p, sizeof(p)) != NULL && FromUtf8(dst, p, chars);
    // With chars 0 there is no room even for the terminator, so dst must not be touched.
    if (!ok && chars)
        dst[0] = 0;
    return ok;
}

BOOL OsSetCurrentDir(const char16_t *dir) {
    ASSERT(dir);
    char p[OS_PATH_BYTES];
    return OsPathToUtf8(p, dir) && chdir(p) == 0;
}

BOOL OsGetModuleFileName(char16_t *dst, unsigned chars) {
    char p[OS_PATH_BYTES];
    // readlink adds no terminator and cuts a long path silently. A result that fills the buffer is
    // therefore treated as cut off, and a shorter one leaves room for the 0.
    ssize_t n = readlink("/proc/self/exe", p, sizeof(p));
    if (n <= 0 || (size_t)n >= sizeof(p)) {
        if (n >= 0)
            errno = ENAMETOOLONG;
        if (chars)
            dst[0] = 0;
        return FALSE;
    }
    p[n] = 0;
    return FromUtf8(dst, p, chars);
}

// "/a/b/c" is cut to "/a", then "/a/b", before the whole path is made. Starting at path + 1 passes
// over the leading '/', so path must not be empty. Errors are ignored, as existing folders fail
// with EEXIST; a caller that needs the folder must look for it afterwards.
void OsMakeDirs(char *path) {
    for (char *p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        mkdir(path, 0700);
        *p = '/';
    }
    mkdir(path, 0700);
}

unsigned OsGetPersonalFolder(unsigned chars, char16_t *dst) {
    ASSERT(chars >= OS_MAX_PATH);
    char p[OS_PATH_BYTES];
    int n;
    if (const char *data = getenv("XDG_DATA_HOME"); data && *data == '/')
        n = snprintf(p, sizeof(p), "%s", data);
    else if (const char *home = getenv("HOME"); home && *home == '/')
        n = snprintf(p, sizeof(p), "%s/.local/share", home);
    else
        n = -1;
    struct stat st;
    // n is -1 when neither variable holds an absolute path, and at least sizeof(p) when the text
    // was cut; no folder may be created from either.
    if (n > 0 && (size_t)n < sizeof(p)) {
        OsMakeDirs(p);
        if (stat(p, &st) == 0 && S_ISDIR(st.st_mode) && FromUtf8(dst, p, chars))
            return (unsigned)OsStrLen16(dst);
    }
    dst[0] = 0;
    return 0;
}

unsigned OsGetTempPath(unsigned chars, char16_t *dst) {
    const char *tmp = getenv("TMPDIR");
    if (!tmp || *tmp != '/')
        tmp = "/tmp";
    char p[OS_PATH_BYTES];
    size_t len = strlen(tmp);
    // The format below adds the slash back, so "/var/tmp//" becomes "/var/tmp/".
    while (len > 1 && tmp[len - 1] == '/')
        --len;
    int n = snprintf(p, sizeof(p), "%.*s/", (int)len, tmp);
    if (n <= 0 || (size_t)n >= sizeof(p) || !FromUtf8(dst, p, chars)) {
        if (chars)
            dst[0] = 0;
        return 0;
    }
    return (unsigned)OsStrLen16(dst);
}

// ---- find ---------------------------------------------------------------------------------------

struct OsFind {
    // Owned by the handle and closed in OsFindClose.
    DIR *dir;
    char16_t pattern[OS_MAX_PATH];
};

BOOL OsWildcardMatch(const char16_t *pattern, const char16_t *name) {
    // Greedy match with one backtrack point: the last '*' seen.
    const char16_t *star = NULL, *resume = NULL;
    while (*name) {
        if (*pattern == u'*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == u'?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            // After a mismatch the last '*' takes one more character and matching restarts behind
            // it. "*.txt" against "a.txt.txt" first matches the inner ".txt", finds text left over
            // and moves on to the final one. An earlier '*' need not be revisited, as the later
            // one can absorb the same text.
            pattern = star;
            name = ++resume;
        } else {
            return FALSE;
        }
    }
    // The name is used up, and only stars can match nothing.
    while (*pattern == u'*')
        ++pattern;
    return !*pattern;
}

// Reads entries until one matches; FALSE with errno ENOENT at the end.
static BOOL FindNext(OsFind *find, OsFindData *data) {
    for (;;) {
        // readdir returns NULL both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent *entry = readdir(find->dir);
        if (!entry) {
            if (!errno)
                errno = ENOENT;
            return FALSE;
        }
        char16_t name[OS_MAX_PATH];
        if (!OsStrFromUtf8Strict(name, entry->d_name, arrsize(name)))
            continue;
        if (!OsWildcardMatch(find->pattern, name))
            continue;
        struct stat st;
        // Looked up through the open directory, so a change of the current directory between calls
        // does no harm. st is filled only on success, hence the check before it is used.
        u32 attributes = AttributesOf(dirfd(find->dir), entry->d_name, entry->d_name, &st);
        if (attributes == OS_INVALID_FILE_ATTRIBUTES)
            continue;  // removed meanwhile
        data->attributes = attributes;
        // This is the time of the last inode change, so a chmod moves it too.
        data->creationTime = OsFileTimeFromTimespec(st.st_ctim);
        data->lastAccessTime = OsFileTimeFromTimespec(st.st_atim);
        data->lastWriteTime = OsFileTimeFromTimespec(st.st_mtim);
        data->size = S_ISDIR(st.st_mode) ? 0 : (u64)st.st_size;
        memcpy(data->name, name, sizeof(name));
        return TRUE;
    }
}

HOsFind OsFindFirstFile(const char16_t *pattern, OsFindData *data) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, pattern))
        return NULL;
    // "/tmp/a*" splits into "/tmp" and "a*", "/a*" into "/" and "a*", and a bare "a*" is looked
    // for in ".". Wildcards in the folder part are taken literally.
    char *slash = strrchr(p, '/');
    const char *dirName = ".";
    const char *namePattern = p;
    if (slash == p) {
        dirName = "/";
        namePattern = p + 1;
    } else if (slash) {
        *slash = 0;
        dirName = p;
        namePattern = slash + 1;
    }
    // A pattern ending in '/' lists the whole folder. Left as it is, "*.*" would match only names
    // with a dot.
    if (!*namePattern || !strcmp(namePattern, "*.*"))
        namePattern = "*";
    OsFind *find = (OsFind *)ALLOC(sizeof(OsFind));
    if (!OsStrFromUtf8Strict(find->pattern, namePattern, arrsize(find->pattern))) {
        FREE(find);
        errno = EINVAL;
        return NULL;
    }
    find->dir = opendir(dirName);
    if (!find->dir) {
        int err = errno;
        FREE(find);
        errno = err;
        return NULL;
    }
    // The first match is read here, so a handle is returned only together with filled data;
    // without a match there is nothing for the caller to close.
    if (!FindNext(find, data)) {
        OsFindClose(find);
        errno = ENOENT;
        return NULL;
    }
    return find;
}

BOOL OsFindNextFile(HOsFind find, OsFindData *data) {
    ASSERT(find);
    return FindNext(find, data);
}

void OsFindClose(HOsFind find) {
    if (!find)
        return;
    // Kept so that a caller can close the handle and still read why the search ended.
    int err = errno;
    closedir(find->dir);
    FREE(find);
    errno = err;
}

// ---- free space, error texts ------------------------------------------------------------------------

static std::atomic<BOOL> s_freeSpaceFixed{FALSE};
static std::atomic<u64> s_freeSpaceBytes{0};

void OsSetDiskFreeSpaceForTest(const u64 *bytes) {
    // The value goes in before the flag, so a reader that sees the flag set also finds the value.
    if (bytes)
        s_freeSpaceBytes.store(*bytes);
    s_freeSpaceFixed.store(bytes != NULL);
}

u64 OsGetDiskFreeSpace(const char16_t *path) {
    if (s_freeSpaceFixed.load())
        return s_freeSpaceBytes.load();
    char p[OS_PATH_BYTES];
    struct statvfs vfs;
    if (!OsPathToUtf8(p, path) || statvfs(p, &vfs) != 0)
        return 0;
    // Blocks free for an unprivileged caller, never more than the total free.
    u64 avail = (u64)vfs.f_bavail * vfs.f_frsize;
    u64 free = (u64)vfs.f_bfree * vfs.f_frsize;
    return avail < free ? avail : free;
}

void OsFormatSystemError(int code, unsigned chars, char16_t *dst) {
    ASSERT(chars);
    char text[512];
    // The GNU form returns the text, which may be a constant string outside the buffer, so msg
    // must be read and not text.
    const char *msg = strerror_r(code, text, sizeof(text));
    OsStrToUnicode(dst, msg, (int)chars);
    for (char16_t *p = dst; *p; ++p)
        if (*p == u'\r' || *p == u'\n')
            *p = u' ';
}
