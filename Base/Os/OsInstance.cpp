// One running client per user: an exclusive lock on a file in the user's runtime folder. The
// kernel releases it when the process ends, however it ends.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"

static std::atomic<OsInstanceWindowProc> s_windowProc{NULL};
static std::atomic<OsInstanceListenProc> s_listenProc{NULL};
static std::atomic<unsigned> s_pollMs{250};
static int s_instanceFd = -1;  // held for the rest of the process

void OsSetInstanceWindowProc(OsInstanceWindowProc proc) {
    s_windowProc.store(proc);
}

void OsSetInstanceListenProc(OsInstanceListenProc proc) {
    s_listenProc.store(proc);
}

void OsSetInstancePollMsForTest(unsigned ms) {
    s_pollMs.store(ms);
}

// The fallback lies in a folder anyone may write to, so it must be our own, a real directory, and
// closed to everybody else.
BOOL OsGetRuntimeDir(char *dst, size_t dstBytes) {
    if (const char *env = getenv("XDG_RUNTIME_DIR"); env && *env == '/') {
        int n = snprintf(dst, dstBytes, "%s", env);
        return n > 0 && (size_t)n < dstBytes;
    }
    int n = snprintf(dst, dstBytes, "/tmp/veyrmont-%u", (unsigned)getuid());
    if (n <= 0 || (size_t)n >= dstBytes)
        return FALSE;
    mkdir(dst, 0700);
    struct stat st;
    if (lstat(dst, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077)) {
        LogMsg(LOG_TYPE_ERROR, "Runtime folder %s is not private", dst);
        errno = EACCES;
        return FALSE;
    }
    return TRUE;
}

BOOL OsCheckSingleInstance(const char *name, BOOL *outFailed) {
    *outFailed = FALSE;
    char dir[OS_PATH_BYTES];
    char path[OS_PATH_BYTES + 300];
    int n = -1;
    if (strlen(name) < 256 && !strchr(name, '/') && OsGetRuntimeDir(dir, sizeof(dir)))
        n = snprintf(path, sizeof(path), "%s/MW-Mutex-Window-%s", dir, name);
    int fd = -1;
    if (n > 0 && (size_t)n < sizeof(path))
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogMsg(LOG_TYPE_ERROR, "Single-instance lock for %s failed %#x", name, (unsigned)errno);
        *outFailed = TRUE;
        return TRUE;
    }
    unsigned pollMs = s_pollMs.load();
    for (unsigned pass = 0; pass < 240; ++pass) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            s_instanceFd = fd;
            if (OsInstanceListenProc listen = s_listenProc.load())
                listen(name);
            return FALSE;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            LogMsg(LOG_TYPE_ERROR, "Single-instance lock for %s failed %#x", name, (unsigned)errno);
            break;
        }
        // Another instance holds the lock. Once its window is found it has the focus; without
        // a window layer there is nothing to wait for.
        OsInstanceWindowProc windowProc = s_windowProc.load();
        if (!windowProc || windowProc(name)) {
            close(fd);
            return TRUE;
        }
        usleep(pollMs * 1000);
    }
    close(fd);
    *outFailed = TRUE;
    return TRUE;
}
