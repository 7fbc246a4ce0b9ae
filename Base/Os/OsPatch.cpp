/*
 * Replaces the program with a newer signed image and restarts it, in steps spread over several
 * processes. OsPatchWriteProgram checks the image, writes it beside the program under an update
 * extension and starts that copy. In the copy, OsPatchApply recognises the extension, verifies the
 * file again, writes it over the real program and starts that, whose own OsPatchApply removes the
 * leftovers. A process that hands over keeps the update lock until it ends, so its successor waits
 * for it. No image is accepted until a verify procedure has been set.
 */
#include "Base/Os/OsPatch.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

extern char **environ;

static const unsigned kWritePiece = 65536;

static std::atomic<OsPatchVerifyProc> s_verifyProc{nullptr};
// Guards s_lockFd between the threads of this process; the lock on the file orders the processes.
static CCritSect s_lockLock;
static int s_lockFd = -1;  // the update lock, held until released or the process ends
static char16_t s_programForTest[OS_MAX_PATH];

// ---- paths (UTF-8, as the system takes them) ---------------------------------------------------

// The extension of the file-name part: from its last '.', or the terminator.
static char *PathExt(char *path) {
    // Only dots after the last '/' count: "/opt/app.tmp" gives ".tmp", while "/opt/v1.2/app" gives
    // the terminator, where writing a 0 changes nothing.
    char *name = strrchr(path, '/');
    name = name ? name + 1 : path;
    char *dot = strrchr(name, '.');
    return dot ? dot : name + strlen(name);
}

// path with its extension replaced by ext ("" removes it); FALSE when it does not fit.
static BOOL PathWithExt(char *dst, const char *path, const char *ext) {
    // Cutting happens in a copy, so path stays whole. "/opt/app.bin" with ".tmp" gives
    // "/opt/app.tmp", and with "" gives "/opt/app".
    char tmp[OS_PATH_BYTES];
    if (strlen(path) >= sizeof(tmp))
        return FALSE;
    strcpy(tmp, path);
    *PathExt(tmp) = 0;
    int n = snprintf(dst, OS_PATH_BYTES, "%s%s", tmp, ext);
    return n > 0 && (size_t)n < OS_PATH_BYTES;
}

static BOOL ToUtf8(char *dst, const char16_t *path) {
    if (OsPathToUtf8(dst, path))
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "OsPatch: unusable path [%u]", (unsigned)errno);
    return FALSE;
}

BOOL OsPatchGetProgramPath(char16_t *path, unsigned chars) {
    if (!s_programForTest[0])
        return GetExeName(path, chars);
    // A length equal to chars is refused too, since the terminator is copied along.
    if (OsStrLen16(s_programForTest) >= chars)
        return FALSE;
    memcpy(path, s_programForTest, (OsStrLen16(s_programForTest) + 1) * sizeof(char16_t));
    return TRUE;
}

// The running program's file.
static BOOL ProgramPath(char *dst) {
    char16_t path[OS_MAX_PATH];
    return OsPatchGetProgramPath(path, OS_MAX_PATH) && ToUtf8(dst, path);
}

void OsPatchSetProgramPathForTest(const char16_t *path) {
    s_programForTest[0] = 0;
    if (path)
        ASSERT(OsStrLen16(path) < OS_MAX_PATH);
    if (path)
        memcpy(s_programForTest, path, (OsStrLen16(path) + 1) * sizeof(char16_t));
}

// ---- signature ---------------------------------------------------------------------------------

void OsPatchSetVerifyProc(OsPatchVerifyProc proc) {
    s_verifyProc.store(proc);
}

BOOL OsPatchReadTrailer(const void *image, unsigned bytes, OsPatchTrailer *out) {
    if (!image || bytes < OS_PATCH_TRAILER_BYTES + OS_PATCH_SIG_BYTES)
        return FALSE;
    // The image ends with the trailer and then the signature; all before them is the program. The
    // size check above keeps this subtraction from wrapping.
    unsigned program = bytes - OS_PATCH_SIG_BYTES - OS_PATCH_TRAILER_BYTES;
    const u8 *t = (const u8 *)image + program;
    if (memcmp(t, "VYPU", 4) != 0)
        return FALSE;
    OsPatchTrailer trailer = {LoadU32Le(t + 4), LoadU32Le(t + 8), LoadU32Le(t + 12), LoadU32Le(t + 16)};
    // The recorded size must equal the one worked out from the image length, so an image that was
    // cut or extended does not pass.
    if (trailer.version != OS_PATCH_TRAILER_VERSION || trailer.platform != OS_PATCH_PLATFORM_LINUX_X64 ||
        trailer.programBytes != program || program == 0)
        return FALSE;
    if (out)
        *out = trailer;
    return TRUE;
}

BOOL OsPatchVerifyImage(const void *image, unsigned bytes) {
    // Loaded once, so the pointer tested is the one called. Without a procedure each image is
    // refused.
    OsPatchVerifyProc verify = s_verifyProc.load();
    if (!verify) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: program image refused: no update key is configured");
        return FALSE;
    }
    // The procedure gets everything before the signature, the trailer included, so the build
    // number read later belongs to the signed data. The size test comes first because both the
    // length and the signature's position are found by subtraction.
    if (bytes <= OS_PATCH_SIG_BYTES || !image ||
        !verify(image, bytes - OS_PATCH_SIG_BYTES, (const u8 *)image + bytes - OS_PATCH_SIG_BYTES,
                OS_PATCH_SIG_BYTES)) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: program image refused: its signature does not verify");
        return FALSE;
    }
    if (!OsPatchReadTrailer(image, bytes, nullptr)) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: program image refused: no valid trailer for this platform");
        return FALSE;
    }
    return TRUE;
}

BOOL OsPatchCheckUpdate(const void *image, unsigned bytes) {
    if (!OsPatchVerifyImage(image, bytes))
        return FALSE;
    OsPatchTrailer trailer;
    // The result needs no check: OsPatchVerifyImage has just accepted the same trailer.
    OsPatchReadTrailer(image, bytes, &trailer);
    // The same build is refused as well: when 100 is running, 99 and 100 fail and 101 passes.
    if (trailer.build <= BuildGetId()) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: program image refused: build %u is not newer than %u", trailer.build,
               BuildGetId());
        return FALSE;
    }
    return TRUE;
}

// ---- the update lock ---------------------------------------------------------------------------

void OsPatchLock() {
    CCritSectLock lock(s_lockLock);
    // Makes a repeated call harmless. Without it, a second descriptor for the same file would wait
    // for the first one, even inside one process.
    if (s_lockFd >= 0)
        return;
    char dir[OS_PATH_BYTES];
    char path[OS_PATH_BYTES + 32];
    int fd = -1;
    if (OsGetRuntimeDir(dir, sizeof(dir))) {
        snprintf(path, sizeof(path), "%s/MW-Mutex-OsPatch", dir);
        // Not inherited: the copy this process starts must wait for it like anyone else.
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        // The lock only orders the update's processes; a start-up goes on without it.
        LogMsg(LOG_TYPE_ERROR, "OsPatch: update lock unavailable [%u]", (unsigned)errno);
        return;
    }
    // Waits until the holder releases the lock or ends. A signal only interrupts the wait, so
    // EINTR tries again. Another thread that calls in meanwhile waits on s_lockLock.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            LogMsg(LOG_TYPE_ERROR, "OsPatch: update lock failed [%u]", (unsigned)errno);
            close(fd);
            return;
        }
    }
    s_lockFd = fd;
}

static void PatchUnlock() {
    CCritSectLock lock(s_lockLock);
    // Nothing is held when the lock could not be had, and OsPatchApply still calls this.
    if (s_lockFd < 0)
        return;
    int result = flock(s_lockFd, LOCK_UN) == 0;
    ASSERT(result);
    close(s_lockFd);
    s_lockFd = -1;
}

void OsPatchUnlockForTest() {
    PatchUnlock();
}

// ---- files -------------------------------------------------------------------------------------

// Moves an existing file out of the way as P.000 ... P.099 (whatever held those names goes).
static void MoveAside(const char *path) {
    // A program file that is being run can be renamed, though opening it for writing fails with
    // ETXTBSY; the running process keeps its file under the new name. The extension is replaced,
    // so "/opt/app.new" goes to "/opt/app.000".
    for (unsigned i = 0; i < 100; ++i) {
        char ext[16], aside[OS_PATH_BYTES];
        snprintf(ext, sizeof(ext), ".%03u", i);
        if (!PathWithExt(aside, path, ext))
            return;
        // The result does not matter, as the name is usually free and the rename decides. A name
        // that cannot be cleared, such as a folder, leads on to the next number.
        unlink(aside);
        if (rename(path, aside) == 0)
            return;
    }
}

// The busy-file wait is timed on the real clock: a held program clock must not make it endless.
static int OpenUtf8(const char *path, BOOL write, unsigned waitMs) {
    u64 start = OsTimePerfToMs(OsTimeGetPerfCounter());
    BOOL movedAside = FALSE;
    for (;;) {
        // Mode 0700 makes a new file executable, which the started image needs. For writing,
        // O_NOFOLLOW refuses a link in the place of the file.
        int fd = OsFsInjected(OS_FS_OPEN, path) ? -1
                 : write ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700)
                         : open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        int err = errno;
        // The first failure to open for writing, whatever its reason, moves the old file aside and
        // tries again at once. movedAside limits this to one time, so a lasting error reaches the
        // test below.
        if (write && !movedAside) {
            movedAside = TRUE;
            MoveAside(path);
            continue;
        }
        u64 waited = OsTimePerfToMs(OsTimeGetPerfCounter()) - start;
        // Only a busy file is worth waiting for. With waitMs 0 even that error is returned at
        // once.
        if (err != ETXTBSY || waited >= waitMs) {
            errno = err;
            return -1;
        }
        // Sleeps 50 ms or the time left, whichever is less: a waitMs of 120 gives about 50, 50 and
        // 20. The test above ensures waited is below waitMs, so the difference cannot wrap.
        unsigned ms = waitMs - waited < 50 ? (unsigned)(waitMs - waited) : 50;
        usleep(ms * 1000);
    }
}

int OsPatchOpenFile(const char16_t *path, BOOL write, unsigned waitMs) {
    char utf8[OS_PATH_BYTES];
    return ToUtf8(utf8, path) ? OpenUtf8(utf8, write, waitMs) : -1;
}

static BOOL SyncDirOf(const char *path) {
    char dir[OS_PATH_BYTES];
    strcpy(dir, path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        strcpy(dir, ".");
    else if (slash == dir)
        dir[1] = 0;
    else
        *slash = 0;
    // Flushing a file does not cover its name; the folder needs an fsync of its own for the rename
    // to last.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    BOOL ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Writes the whole file beside path, flushes it and renames it over path, so that a crash
// leaves either the old file or the new one.
static BOOL PatchUtf8(const char *path, const void *data, unsigned bytes, unsigned waitMs) {
    char temp[OS_PATH_BYTES];
    int n = snprintf(temp, sizeof(temp), "%s.new", path);
    if (n <= 0 || (size_t)n >= sizeof(temp)) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: path too long");
        return FALSE;
    }
    int fd = OpenUtf8(temp, TRUE, waitMs);
    if (fd < 0) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: open failed [%u]", (unsigned)errno);
        return FALSE;
    }
    BOOL ok = OsFsWriteAllAndSync(fd, data, bytes, temp, kWritePiece);
    if (!ok)
        LogMsg(LOG_TYPE_ERROR, "OsPatch: write failed [%u]", (unsigned)errno);
    // Closed after a failed write too, so the descriptor is released. A late write error can show
    // up here, and the file must then not be renamed into place.
    if (close(fd) != 0) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: close failed [%u]", (unsigned)errno);
        ok = FALSE;
    }
    if (ok && (OsFsInjected(OS_FS_RENAME, temp) || rename(temp, path) != 0)) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: rename failed [%u]", (unsigned)errno);
        ok = FALSE;
    }
    if (!ok) {
        unlink(temp);
        return FALSE;
    }
    // The result is not used: the new file is already in place and there is nothing to undo.
    SyncDirOf(path);
    return TRUE;
}

BOOL OsPatch(const char16_t *path, const void *data, unsigned bytes, unsigned waitMs) {
    char utf8[OS_PATH_BYTES];
    if (!ToUtf8(utf8, path))
        return FALSE;
    if (!PatchUtf8(utf8, data, bytes, waitMs))
        return FALSE;
    OsFileAllowEveryone(path);
    return TRUE;
}

// ---- starting programs -------------------------------------------------------------------------

// This process's arguments after the program name, each terminated by a NUL as the kernel keeps
// them; the caller frees the buffer.
static char *ReadArguments(size_t *outBytes) {
    size_t alloc = 4096, used = 0;
    char *buf = (char *)ALLOC(alloc);
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    while (fd >= 0) {
        // One byte is kept spare for the terminator added below, so the buffer of 4096 doubles
        // once 4095 bytes are used.
        if (used + 1 >= alloc) {
            alloc *= 2;
            buf = (char *)REALLOC(buf, alloc);
        }
        ssize_t got = read(fd, buf + used, alloc - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += (size_t)got;
    }
    if (fd >= 0)
        close(fd);
    // Without a final 0, the strlen calls here and in RelaunchUtf8 would run past the data.
    if (used && buf[used - 1])
        buf[used++] = 0;
    // The first string is the program name, which the caller puts in itself. For "app" and "-x",
    // used is 7 and skip is 4, which leaves the 3 bytes of "-x" and its terminator.
    size_t skip = used ? strlen(buf) + 1 : 0;
    memmove(buf, buf + skip, used - skip);
    *outBytes = used - skip;
    return buf;
}

static BOOL RelaunchUtf8(const char *program, BOOL withImage) {
    // The captured arguments when there are any: those wiped (a password) stay behind.
    const char *const *captured;
    unsigned capturedCount = OsGetCommandLineArgs(&captured);
    size_t argBytes = 0;
    char *args = capturedCount ? nullptr : ReadArguments(&argBytes);
    unsigned count = capturedCount;
    // Each 0 ends one argument. With captured arguments argBytes is 0, so this loop and the one
    // that fills argv from args do nothing.
    for (size_t i = 0; i < argBytes; ++i)
        count += args[i] == 0;
    // The three extra places cover the program name, "-image" and the closing null.
    char **argv = (char **)ALLOC(ARRAY_BYTES(count + 3, sizeof(char *)));
    unsigned argc = 0;
    argv[argc++] = (char *)program;
    for (unsigned i = 1; i < capturedCount; ++i)
        argv[argc++] = (char *)captured[i];
    for (size_t i = 0; i < argBytes; i += strlen(args + i) + 1)
        argv[argc++] = args + i;
    if (withImage)
        argv[argc++] = (char *)"-image";
    argv[argc] = nullptr;

    pid_t pid;
    // posix_spawn returns the error number, so the log takes err and not errno. The new process
    // has its own copy of the arguments, so both buffers can be freed right after.
    int err = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    FREE(argv);
    FREE(args);
    if (err) {
        LogMsg(LOG_TYPE_ERROR, "posix_spawn(%s) failed [%u]", program, (unsigned)err);
        return FALSE;
    }
    return TRUE;
}

BOOL OsPatchRelaunch(const char16_t *program, BOOL withImage) {
    char utf8[OS_PATH_BYTES];
    return ToUtf8(utf8, program) && RelaunchUtf8(utf8, withImage);
}

static BOOL FileExists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

BOOL OsPatchWriteProgram(const void *data, unsigned bytes, const char16_t *target,
                         BOOL withImage) {
    // With bytes 0 there is nothing to check or write, and the program is only started again.
    if (bytes && !OsPatchCheckUpdate(data, bytes))
        return FALSE;
    OsPatchLock();
    char path[OS_PATH_BYTES];
    // A target that cannot be converted or is no existing file falls back to the running program's
    // path.
    BOOL named = target && OsPathToUtf8(path, target) && FileExists(path);
    if (!named && !ProgramPath(path))
        ExeFatalError("Unable to write patch file '%s'", "");

    if (bytes) {
        char base[OS_PATH_BYTES];
        // path is overwritten on each try, so the names are built from this copy: "/opt/app" gives
        // "/opt/app.tmp", then "/opt/app.000" up to "/opt/app.999". IsUpdateCopy must recognise
        // each of these extensions, so the two change together.
        strcpy(base, path);
        for (unsigned i = 0;; ++i) {
            char ext[16];
            if (i == 0)
                strcpy(ext, ".tmp");
            else
                snprintf(ext, sizeof(ext), ".%03u", i - 1);
            if (!PathWithExt(path, base, ext))
                ExeFatalError("Unable to write patch file '%s'", base);
            if (PatchUtf8(path, data, bytes, 0))
                break;
            // The next name is tried only when this one is taken by a file; otherwise the trouble
            // is not the name. At i = 1000 the extension is .999, the last one with three digits.
            if (!FileExists(path) || i == 1000)
                ExeFatalError("Unable to write patch file '%s'", path);
        }
    }
    if (!RelaunchUtf8(path, withImage))
        ExeFatalError("Unable to execute patch file '%s'", path);
    // The lock stays held until this process ends, so the started copy waits for it.
    return TRUE;
}

// An update copy runs as P.tmp or P.000 ... P.999.
static BOOL IsUpdateCopy(char *program) {
    const char *ext = PathExt(program);
    if (!strcasecmp(ext, ".tmp"))
        return TRUE;
    // Exactly three digits count: "app.012" is an update copy, "app.12" and "app.0123" are not.
    // The real program must not carry such an extension, or it would take itself for a copy.
    return strlen(ext) == 4 && ext[0] == '.' && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' &&
           ext[2] <= '9' && ext[3] >= '0' && ext[3] <= '9';
}

// Reads the whole file; NULL when it cannot be opened or read completely.
static u8 *ReadWhole(const char *path, unsigned *outBytes) {
    int fd = OpenUtf8(path, FALSE, 0);
    if (fd < 0)
        return nullptr;
    struct stat st;
    u8 *data = nullptr;
    // The size is bounded before it reaches ALLOC, and an empty file counts as unreadable.
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (off_t)MAX_ALLOC) {
        size_t size = (size_t)st.st_size, done = 0;
        data = (u8 *)ALLOC(size);
        while (done < size) {
            ssize_t got = read(fd, data + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (size_t)got;
        }
        // A file that shrank or failed while being read leaves done short, and the partial image
        // is dropped.
        if (done != size) {
            FREE(data);
            data = nullptr;
        } else {
            *outBytes = (unsigned)size;
        }
    }
    close(fd);
    return data;
}

// The update copy puts itself in place of the real program and starts it.
static BOOL ApplyCopy(const char *self) {
    char program[OS_PATH_BYTES];
    // "/opt/app.tmp" and "/opt/app.003" both lead back to "/opt/app".
    if (!PathWithExt(program, self, ""))
        return FALSE;
    unsigned bytes = 0;
    u8 *image = ReadWhole(self, &bytes);
    if (!image) {
        LogMsg(LOG_TYPE_ERROR, "OsPatch: cannot read the update %s", self);
        return FALSE;
    }
    // OsPatchCheckUpdate would refuse here: this process runs the very image it is installing, so
    // the build is not newer than its own.
    BOOL ok = OsPatchVerifyImage(image, bytes) && PatchUtf8(program, image, bytes, 2000);
    FREE(image);
    return ok && RelaunchUtf8(program, FALSE);
}

// FALSE means the real program has been started in place of this copy, TRUE that start-up goes on,
// also in a copy that could not install itself. The lock comes first, so a program started by a
// copy waits for that copy to end before it removes the copy's file.
BOOL OsPatchApply() {
    OsPatchLock();
    char self[OS_PATH_BYTES];
    if (ProgramPath(self)) {
        if (IsUpdateCopy(self)) {
            // The lock stays held until this process ends.
            if (ApplyCopy(self))
                return FALSE;
        } else {
            // The previous update's image and any moved-aside copies.
            char path[OS_PATH_BYTES];
            if (PathWithExt(path, self, ".tmp"))
                unlink(path);
            // MoveAside and OsPatchWriteProgram use the numbers from .000 upwards, so the first
            // one that cannot be removed ends the sweep.
            for (unsigned i = 0; i < 100; ++i) {
                char ext[16];
                snprintf(ext, sizeof(ext), ".%03u", i);
                if (!PathWithExt(path, self, ext) || unlink(path) != 0)
                    break;
            }
        }
    }
    PatchUnlock();
    return TRUE;
}
