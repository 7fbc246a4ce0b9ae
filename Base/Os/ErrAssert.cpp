// The minimal crash reporter behind every failed check: one report, on stderr and appended to the
// crash log, then _exit(1) so that no exit-time work (atexit handlers, static destructors) runs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/Err.h"
#include "Base/Os/OsFile.h"

static char s_logDir[OS_MAX_PATH * 3];
static std::atomic<int> s_reporting{0};

void ErrSetLogDir(const char *dir) {
    if (!dir || strlen(dir) >= sizeof(s_logDir))
        return;
    strcpy(s_logDir, dir);
}

static BOOL DefaultLogDir(char *dst, size_t dstBytes) {
    int n;
    if (const char *env = getenv("VY_LOG_DIR"); env && *env)
        n = snprintf(dst, dstBytes, "%s", env);
    else if (const char *data = getenv("XDG_DATA_HOME"); data && *data == '/')
        n = snprintf(dst, dstBytes, "%s/Veyrmont", data);
    else if (const char *home = getenv("HOME"); home && *home == '/')
        n = snprintf(dst, dstBytes, "%s/.local/share/Veyrmont", home);
    else
        n = snprintf(dst, dstBytes, "/tmp/veyrmont-%u", (unsigned)getuid());
    return n > 0 && (size_t)n < dstBytes;
}

BOOL ErrGetLogDir(char *dst, size_t dstBytes) {
    if (!s_logDir[0])
        return DefaultLogDir(dst, dstBytes);
    if (strlen(s_logDir) >= dstBytes)
        return FALSE;
    strcpy(dst, s_logDir);
    return TRUE;
}

BOOL ErrGetCrashLogPath(char *dst, size_t dstBytes) {
    char dir[sizeof(s_logDir)];
    if (!ErrGetLogDir(dir, sizeof(dir)))
        return FALSE;
    int n = snprintf(dst, dstBytes, "%s/%s", dir, ERR_CRASH_LOG_NAME);
    return n > 0 && (size_t)n < dstBytes;
}

static void WriteAll(int fd, const char *text, size_t bytes) {
    while (bytes) {
        ssize_t n = write(fd, text, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        bytes -= (size_t)n;
    }
}

void ErrAssertFailed(const char *expression, const char *file, int line) {
    // One report per process; a second failing thread waits for the first to end the process.
    if (s_reporting.exchange(1))
        for (;;)
            pause();

    if (!expression)
        expression = "(null)";
    if (!file)
        file = __FILE__;

    static char s_text[4096];
    int len = snprintf(s_text, sizeof(s_text), "Assertion: %s\nFile: %s\nLine: %d\n", expression, file, line);
    if (len < 0)
        len = 0;
    if ((size_t)len >= sizeof(s_text))
        len = sizeof(s_text) - 1;
    WriteAll(STDERR_FILENO, s_text, (size_t)len);

    static char s_path[sizeof(s_logDir) + 32];
    if (ErrGetCrashLogPath(s_path, sizeof(s_path))) {
        char *slash = strrchr(s_path, '/');
        if (slash && slash != s_path) {
            *slash = 0;
            OsMakeDirs(s_path);
            *slash = '/';
        }
        int fd = open(s_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteAll(fd, s_text, (size_t)len);
            WriteAll(fd, "\n", 1);
            close(fd);
        }
    }
    _exit(1);
}
