// The thread watch: on request (SIGUSR1, the input layer's key chord) and at shutdown when
// created threads did not end, a "Check Deadlock" report of every created thread goes into the
// crash log. A thread's registers and stack are read through a real-time signal: its handler
// parks the thread while its section is written.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/ErrInt.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Rtl/Log.h"

static std::atomic<unsigned> s_watchFlags{0};
static std::atomic<int> s_watchStarted{0};
static std::atomic<bool> s_watchStop{false};
static pthread_t s_watchThread;
static std::atomic<u32> s_shutdownWaitMs{10000};
static std::atomic<u32> s_answerWaitMs{1000};

static const int kWatchWaitMs = 5000;
// A parked thread goes on by itself after this long, should the watch never release it.
static const int kParkLimitMs = 30000;

void ErrSetShutdownWaitForTest(u32 ms) {
    s_shutdownWaitMs.store(ms);
}

void ErrSetThreadAnswerWaitForTest(u32 ms) {
    s_answerWaitMs.store(ms);
}

static void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// ---- reading another thread ----------------------------------------------------------------------

enum : int { CAPTURE_IDLE, CAPTURE_REQUESTED, CAPTURE_WORKING, CAPTURE_PARKED, CAPTURE_RELEASED, CAPTURE_ABANDONED };

static std::atomic<int> s_captureState{CAPTURE_IDLE};
static std::atomic<u64> s_captureThread{0};
static ErrThreadState s_captured;

static int CaptureSignal() {
    return SIGRTMIN;
}

static void CaptureHandler(int, siginfo_t *, void *raw) {
    if (s_captureThread.load() != (u64)pthread_self())
        return;  // late: the watch has moved on
    int expected = CAPTURE_REQUESTED;
    if (!s_captureState.compare_exchange_strong(expected, CAPTURE_WORKING))
        return;
    ucontext_t *context = (ucontext_t *)raw;
    memcpy(s_captured.regs, context->uc_mcontext.gregs, sizeof(s_captured.regs));
    s_captured.handle = (u64)ErrGetTid();
    ErrCaptureTrace(&s_captured, (uintptr_t)context->uc_mcontext.gregs[REG_RIP]);
    expected = CAPTURE_WORKING;
    if (!s_captureState.compare_exchange_strong(expected, CAPTURE_PARKED))
        return;
    // Parked while the watch reads this thread's stack.
    for (int waited = 0; s_captureState.load() == CAPTURE_PARKED && waited < kParkLimitMs; ++waited)
        SleepMs(1);
}

void ErrWatchInstall() {
    struct sigaction action = {};
    action.sa_sigaction = CaptureHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(CaptureSignal(), &action, nullptr);
}

static void WriteOneThread(const ExeThread *thread, void *param) {
    ErrReport *report = (ErrReport *)param;
    BOOL answered = FALSE;
    // A thread that has only just been created answers as soon as it runs.
    if (thread->pthreadId != (u64)pthread_self()) {
        s_captureThread.store(thread->pthreadId);
        s_captureState.store(CAPTURE_REQUESTED);
        if (pthread_kill((pthread_t)thread->pthreadId, CaptureSignal()) == 0) {
            u32 wait = s_answerWaitMs.load();
            for (u32 waited = 0; s_captureState.load() != CAPTURE_PARKED && waited < wait; ++waited)
                SleepMs(1);
        }
        int state = s_captureState.exchange(CAPTURE_ABANDONED);
        if (state == CAPTURE_PARKED) {
            s_captured.name = thread->name;
            ErrWriteThread(report, &s_captured, TRUE);
            answered = TRUE;
        }
        s_captureState.store(CAPTURE_RELEASED);
        s_captureThread.store(0);
    }
    if (!answered)
        ErrPrintf(report, "*--> %SThread %#lx <--*\r\nNo answer\r\n\r\n", thread->name, (unsigned long)thread->tid);
}

static CCritSect s_threadReportLock;
static char s_threadReportText[ERR_REPORT_MAX_BYTES + 1];

void ErrReportThreads() {
    ErrPrepare(FALSE);
    CCritSectLock lock(s_threadReportLock);
    ErrReport report{s_threadReportText, 0};
    s_threadReportText[0] = 0;
    ErrWriteTitle(&report, "Crash");
    ErrPrintf(&report, "%s\r\n", "Check Deadlock");
    ErrWriteSystem(&report);
    ExeThreadWalk(WriteOneThread, &report);
    ErrAppendCrashLog(&report);
}

// ---- the watch thread ----------------------------------------------------------------------------

static void *WatchProc(void *) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        timespec wait{kWatchWaitMs / 1000, 0};
        int sig = sigtimedwait(&set, nullptr, &wait);
        if (s_watchStop.load())
            break;
        if (sig == SIGUSR1 && (s_watchFlags.load() & 1))
            ErrReportThreads();
    }
    return nullptr;
}

unsigned ExeSetWatchFlags(unsigned set, unsigned clear) {
    unsigned flags = s_watchFlags.load();
    while (!s_watchFlags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    flags = (flags | set) & ~clear;
    if (!set)
        return flags;
    if (s_watchStarted.exchange(1))
        return 0;
    // Not a created thread: it never appears in its own reports.
    int err = pthread_create(&s_watchThread, nullptr, WatchProc, nullptr);
    if (err)
        ExeFatalError("pthread_create %#x", (unsigned)err);
    pthread_setname_np(s_watchThread, "ExeWatch");
    return 0;
}

void ErrRequestThreadReport() {
    if (s_watchStarted.load())
        pthread_kill(s_watchThread, SIGUSR1);
}

static void CountThread(const ExeThread *, void *param) {
    ++*(unsigned *)param;
}

void ExeWatchShutdown() {
    if (!s_watchStarted.load())
        return;
    s_watchStop.store(true);
    pthread_kill(s_watchThread, SIGUSR1);
    pthread_join(s_watchThread, nullptr);
    s_watchStop.store(false);
    s_watchStarted.store(0);

    u32 limit = s_shutdownWaitMs.load();
    for (u32 waited = 0; ExeGetIoPerfCounter(IOPERF_THREADS_RUNNING) && waited < limit; waited += 10)
        ExeSleep(10);
    unsigned left = 0;
    ExeThreadWalk(CountThread, &left);
    if (left) {
        LogMsg(LOG_TYPE_ERROR, "Deadlock on shutdown");
        ErrReportThreads();
    }
}
