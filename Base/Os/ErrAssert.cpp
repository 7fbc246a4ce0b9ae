// The report of a failed check: its first lines on stderr, the whole report appended to the crash
// log and offered to the report helper, then _exit(1) so that no exit-time work (atexit handlers,
// static destructors) runs. A fuzzer build aborts instead: libFuzzer records the signal and saves
// the input, where an exit would look like the end of the run.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/Err.h"
#include "Base/Os/ErrInt.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"

static char s_logDir[OS_MAX_PATH * 3];

void ErrSetLogDir(const char *dir) {
    if (!dir || strlen(dir) >= sizeof(s_logDir))
        return;
    strcpy(s_logDir, dir);
    ErrRefreshCrashLogPath();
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

// ---- the cached path ------------------------------------------------------------------------------

static char s_cachedLogPath[sizeof(s_logDir) + 32];
static std::atomic<bool> s_cachedLogPathValid{false};

void ErrRefreshCrashLogPath() {
    s_cachedLogPathValid.store(false);
    if (ErrGetCrashLogPath(s_cachedLogPath, sizeof(s_cachedLogPath)))
        s_cachedLogPathValid.store(true);
}

BOOL ErrGetCachedCrashLogPath(char *dst, size_t dstBytes) {
    if (!s_cachedLogPathValid.load())
        return FALSE;
    size_t n = strlen(s_cachedLogPath);
    if (n >= dstBytes)
        return FALSE;
    memcpy(dst, s_cachedLogPath, n + 1);
    return TRUE;
}

// ---- the report of a failed check ----------------------------------------------------------------

static std::atomic<int> s_reporterTid{0};

[[noreturn]] static void EndAfterFailedCheck() {
#ifdef VY_FUZZ
    abort();
#else
    _exit(1);
#endif
}

BOOL ErrBeginReport() {
    int tid = ErrGetTid();
    int expected = 0;
    if (s_reporterTid.compare_exchange_strong(expected, tid))
        return TRUE;
    if (expected == tid)
        return FALSE;
    for (;;)
        pause();
}

void ErrAssertFailed(const char *expression, const char *file, int line) {
    if (!ErrBeginReport()) {
        static const char kNested[] = "A check failed inside the crash report\n";
        if (write(STDERR_FILENO, kNested, sizeof(kNested) - 1) < 0) {
        }
        EndAfterFailedCheck();
    }
    // getcontext returns twice as far as the compiler knows: what lives across it is volatile.
    const char *volatile what = expression ? expression : "(null)";
    const char *volatile where = file ? file : __FILE__;
    volatile int lineNo = line;
    // The registers of this call, so that the trace starts at the failed check.
    ucontext_t context;
    memset(&context, 0, sizeof(context));
    getcontext(&context);

    expression = what;
    file = where;
    line = lineNo;
    ErrReport *report = ErrReportStart();
    ErrPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
    // Before anything that could fail again: what failed is on stderr whatever follows.
    ErrReportHeadToStderr(report);
    ErrPrepare(FALSE);
    ErrRefreshCrashLogPath();
    ErrReportFinish(report, context.uc_mcontext.gregs, 0, TRUE, "Assertion", file, line);
    MemDisableLeakReport();
    EndAfterFailedCheck();
}
