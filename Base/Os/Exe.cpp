// The executive's entry, clocks, service table and lazy start-up.
#include "Base/Os/Exe.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ErrInt.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeApi.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Mem.h"
#include "Base/Os/MmTimer.h"
#include "Base/Os/OsCond.h"

// Carries the program from start-up to exit and holds its clocks, service table, counters and test
// hooks. A static initialiser fills s_api, and ExeRun, ExeSignalShutdown and ExeSleep then go
// straight through its pointers. ExeEntryRun calls the start procedure, blocks in ExeRun until
// shutdown is signalled, and calls the shutdown procedure on the same thread. ExeApiEnsureInit
// brings up the asynchronous services on demand and puts ExeApiShutdown on the exit list, which
// stops workers, timers, lookups and the watch in that order.
ExeApi s_api;

// ---- clocks ------------------------------------------------------------------------------------

static u32 SystemMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u32)((u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000);
}

// Constant-initialised, like the offset below, so static initialisers in other files can already
// read the clock.
static std::atomic<u32 (*)()> s_msSource{SystemMs};
static std::atomic<u32> s_clockOffset{0};

void ExeTimeSetSourceForTest(u32 (*proc)()) {
    s_msSource.store(proc ? proc : SystemMs);
}

void ExeTimeResetOffsetForTest() {
    s_clockOffset.store(0);
}

u32 ExeTimeGetMs() {
    u32 offset = s_clockOffset.load(std::memory_order_relaxed);
    if (!offset) {
        // Place the first values within 65,536 ms below 0x80000000 or 0, bit 7 of the first
        // reading choosing which, so every user of the clock meets a wrap within a minute.
        u32 t = s_msSource.load()();
        // With t = 0x00012345 bit 7 is clear, so the target is 0xFFFF2345, the offset 0xFFFE0001
        // and the reading 0xFFFF2346; with bit 7 set the target begins with 0x7FFF instead. The
        // final | 1 keeps the offset from being 0, which stands for "not fixed yet".
        u32 fixed = (((((~t) & 0x80u) << 24) | 0x7FFF0000u | (t & 0xFFFFu)) - t) | 1u;
        u32 expected = 0;
        // Threads that race here all take the winner's offset, so their readings share one scale.
        s_clockOffset.compare_exchange_strong(expected, fixed);
        offset = s_clockOffset.load();
    }
    return s_msSource.load(std::memory_order_relaxed)() + offset;
}

// Fixed before anything else can read the clock.
[[maybe_unused]] static const u32 s_clockStartup = ExeTimeGetMs();

u64 ExeTimeGetFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100 ns units since 1601-01-01.
    const u64 kEpochDelta = 116444736000000000ull;
    return kEpochDelta + (u64)ts.tv_sec * 10000000ull + (u64)ts.tv_nsec / 100;
}

static i64 MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

CExeClock::CExeClock()
    : m_counter(MonotonicNs), m_frequency(1000000000), m_baseCount(0), m_baseMs(0), m_lastMs(0) {}

void CExeClock::SetCounterForTest(CounterProc counter, i64 frequency) {
    m_counter = counter ? counter : MonotonicNs;
    m_frequency = counter ? frequency : 1000000000;
}

// Must run before GetMs, since the constructor leaves the bases at zero, and after
// SetCounterForTest, since the base count has to come from the counter in use.
void CExeClock::Init() {
    BOOL result = m_frequency > 0;
    ASSERT(result);
    m_baseCount = m_counter();
    m_baseMs = m_lastMs = ExeTimeGetMs();
}

u32 CExeClock::GetMs() {
    i64 count = m_counter();
    u32 sysNow = ExeTimeGetMs();
    u32 elapsed = (u32)((u64)(count - m_baseCount) * 1000 / (u64)m_frequency);
    u32 sysElapsed = sysNow - m_baseMs;
    // Unsigned differences wrap, so it takes two tests to accept a small gap in either direction:
    // 1000 against 1050 fails the first and gives 50 in the second.
    if (elapsed - sysElapsed <= 100 || sysElapsed - elapsed <= 100) {
        u32 result = m_baseMs + elapsed;
        m_lastMs = result;
        // Both bases move by exactly one second, so no fraction is lost and later results do not
        // shift: 1500 ms past the base becomes 500 ms past a base 1000 higher. This keeps the
        // count that is multiplied by 1000 small.
        if (elapsed > 1000 && sysElapsed > 1000) {
            m_baseCount += m_frequency;
            m_baseMs += 1000;
        }
        return result;
    }
    // The clocks disagree by more than 100 ms: follow the system clock, but never run backwards.
    u32 result = sysNow;
    // A small difference means the last result is level with or ahead of the system clock: 5000
    // against 4800 gives 200, so 5000 is held; against 5300 it wraps and 5300 is used.
    if (m_lastMs - sysNow < 0x7FFFFFFFu)
        result = m_lastMs;
    m_baseCount = count;
    m_baseMs = m_lastMs = result;
    return result;
}

// ---- counters, fatal errors --------------------------------------------------------------------

static std::atomic<int> s_ioPerf[NUM_IOPERF_COUNTERS];

int ExeGetIoPerfCounter(unsigned id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    return s_ioPerf[id].load(std::memory_order_relaxed);
}

void ExeIoPerfAdd(unsigned id, int delta) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    s_ioPerf[id].fetch_add(delta);
}

void ExeFatalError(const char *format, ...) {
    static char s_text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(s_text, sizeof(s_text), format, args);
    va_end(args);
    ErrAssertFailed(s_text, NULL, 0);
}

static std::atomic<ExeDropTopMostProc> s_dropTopMost{nullptr};

void ExeSetDropTopMostProc(ExeDropTopMostProc proc) {
    s_dropTopMost.store(proc);
}

void ExeDropTopMost() {
    ExeDropTopMostProc proc = s_dropTopMost.load();
    if (proc && !ErrInCrashSignal())
        proc();
}

static constinit thread_local int s_failWaitCall = 0;

void ExeSetFailWaitCall(BOOL fail) {
    s_failWaitCall = fail ? 1 : 0;
}

BOOL ExeGetFailWaitCall() {
    return s_failWaitCall;
}

// ---- shutdown event and the table ------------------------------------------------------------

static CCritSect s_eventLock;
static pthread_cond_t s_shutdownCond = PTHREAD_COND_INITIALIZER;
static BOOL s_shutdownSignalled;

static void ApiSignalShutdown() {
    s_eventLock.Enter();
    // The flag carries the request, not the broadcast, so a shutdown signalled before ApiRun waits
    // is not lost.
    s_shutdownSignalled = TRUE;
    pthread_cond_broadcast(&s_shutdownCond);
    s_eventLock.Leave();
}

static void ApiRun() {
    ExeWorkerSignal();
    s_eventLock.Enter();
    while (!s_shutdownSignalled)
        pthread_cond_wait(&s_shutdownCond, s_eventLock.Native());
    // Consumed here, so a later run blocks until shutdown is signalled again.
    s_shutdownSignalled = FALSE;
    s_eventLock.Leave();
}

static void ApiSleep(unsigned ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // A signal handler, such as the thread watch's capture, ends nanosleep early and leaves the
    // remainder in ts; the loop sleeps that remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

static void ApiNotImplemented() {
    FATAL("Not implemented");
}

static void *ApiAlloc(unsigned bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

static void ApiSocketSetNotifyProc() {
    FATAL("SocketSetNotifyProc");
}

static int ApiOne() {
    return 1;
}
static int ApiZero() {
    return 0;
}
static void ApiNoOp() {}

// Drains the file-operation queue, stops the workers, then the socket thread.
static void ApiDestroy(unsigned ms) {
    W9xDestroy(ms);
    W9xSocketShutdown();
}

void W9xApiInit(ExeApi *api) {
    api->signalShutdown = ApiSignalShutdown;
    api->run = ApiRun;
    api->initialize = W9xInitialize;
    api->destroy = ApiDestroy;
    api->sleep = ApiSleep;
    api->notImplemented = ApiNotImplemented;
    api->alloc = ApiAlloc;
    api->free = MemFree;
    api->fileOpen = W9xFileOpen;
    api->fileClose = W9xFileClose;
    api->fileRead = W9xFileRead;
    api->fileWrite = W9xFileWrite;
    api->fileFlush = W9xFileFlush;
    api->constantOne = ApiOne;
    api->fileWait = W9xFileWait;
    api->fileNotify = W9xFileNotify;
    api->socketConnect = W9xSocketConnect;
    api->socketPoll = W9xSocketPoll;
    api->socketSend = W9xSocketSend;
    api->socketSendNotify = W9xSocketSendNotify;
    api->socketDisconnect = W9xSocketDisconnect;
    api->socketDelete = W9xSocketDelete;
    api->socketSetNotifyProc = ApiSocketSetNotifyProc;
    api->noOp25 = ApiNoOp;
    api->socketSetDelay = W9xSocketSetDelay;
    api->constantZero = ApiZero;
    api->noOp28 = ApiNoOp;
    api->noOp29 = ApiNoOp;
}

// ExeRun, ExeSignalShutdown and ExeSleep call through the table without a null test, so none of
// them may be used before this has run.
static int ExeApiStartup() {
    ASSERT(!s_api.initialize && !s_api.run);
    W9xApiInit(&s_api);
    return 0;
}
[[maybe_unused]] static const int s_apiStartup = ExeApiStartup();

void ExeRun() {
    s_api.run();
}

void ExeSignalShutdown() {
    s_api.signalShutdown();
}

void ExeSleep(unsigned ms) {
    s_api.sleep(ms);
}

// ---- lazy initialisation and exit ----------------------------------------------------------------

static CCritSect s_initLock;
static std::atomic<int> s_firstInit{1};

void ExeApiEnsureInit() {
    // The exchange lets just the first caller register the exit procedure, while initialize is
    // called every time, under the lock, and so has to accept repeats.
    if (s_firstInit.exchange(0))
        atexit(ExeApiShutdown);
    CCritSectLock lock(s_initLock);
    if (s_api.initialize)
        s_api.initialize();
}

// The table has to stay filled after destroy, because ExeWatchShutdown still waits through
// ExeSleep.
void ExeApiShutdown() {
    if (s_api.destroy)
        s_api.destroy((unsigned)-1);
    ExeTimerShutdown(EXE_INFINITE);
    ExeLookupShutdown();
    // Last: it reports the created threads that have not ended.
    ExeWatchShutdown();
}

// ---- the entry ---------------------------------------------------------------------------------

int ExeEntryRun(ExeProgramProc programStart, ExeProgramProc programShutdown) {
    // Ends up 0 unless a period was really begun, so the end call at the bottom runs only as the
    // partner of a successful begin, with the same value.
    u32 period = 0;
    MmTimeCaps caps;
    if (MmTimeGetDevCaps(&caps) == MMTIMER_NOERROR) {
        period = caps.periodMin ? caps.periodMin : 1;
        if (period > caps.periodMax)
            period = caps.periodMax;
        if (MmTimeBeginPeriod(period) != MMTIMER_NOERROR)
            period = 0;
    }
    programStart();
    ExeRun();
    programShutdown();
    if (period)
        MmTimeEndPeriod(period);
    return 0;
}

// ---- activity of the executive's threads, for tests ------------------------------------------------

static std::atomic<bool> s_activityWatched{false};
static std::atomic<u64> s_activity{0};
static std::atomic<int> s_activityWaiters{0};
static CCritSect s_activityLock;
static pthread_cond_t s_activityCond = PTHREAD_COND_INITIALIZER;

void ExeActivityNote() {
    // Counted only once a test watches: the queue's hot path pays a load of a flag nobody writes.
    if (!s_activityWatched.load(std::memory_order_relaxed))
        return;
    // Counted before the waiters are read, while a waiter registers before it reads the count.
    // With sequentially consistent atomics at least one side sees the other, so no wake-up is
    // lost.
    s_activity.fetch_add(1);
    // The lock only when a test waits: the waiter counts itself before it looks at the count.
    if (s_activityWaiters.load()) {
        // A waiter holds this lock from its test until the wait releases it, so the broadcast
        // cannot fall in between.
        CCritSectLock lock(s_activityLock);
        pthread_cond_broadcast(&s_activityCond);
    }
}

u64 ExeActivityGetForTest() {
    s_activityWatched.store(true);
    return s_activity.load();
}

// Returns the new count, or seen itself when ms ran out first. ExeActivityGetForTest has to be
// called beforehand, because activity is not counted until it sets the watch flag.
u64 ExeActivityWaitForTest(u64 seen, u32 ms) {
    CCritSectLock lock(s_activityLock);
    s_activityWaiters.fetch_add(1);
    OsDeadline d = OsDeadlineIn(ms);
    while (s_activity.load() == seen)
        if (!OsCondWait(&s_activityCond, s_activityLock.Native(), d))
            break;
    s_activityWaiters.fetch_sub(1);
    return s_activity.load();
}
