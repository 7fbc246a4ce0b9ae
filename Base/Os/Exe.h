// The executive: the program's entry, its clocks, the service table behind threads, waiting and
// asynchronous I/O, and its start-up and shutdown.
#pragma once

#include "Base/Os/OsTypes.h"

// Blocks the first thread until ExeSignalShutdown.
void ExeRun();
// Lets ExeRun return; callable from any thread, also before ExeRun waits.
void ExeSignalShutdown();
void ExeSleep(unsigned ms);

// The program's monotonic millisecond clock; compare two values only by signed difference.
// Its first values lie within 65,536 ms below 0x80000000 or below 0, so every user meets the wrap.
u32 ExeTimeGetMs();
// Current UTC time as a FILETIME count (100 ns units since 1601-01-01).
u64 ExeTimeGetFileTime();

// Test seams: the system millisecond source behind ExeTimeGetMs (NULL restores the real one),
// and the clock offset (0 lets the next read fix it again).
void ExeTimeSetSourceForTest(u32 (*proc)());
void ExeTimeResetOffsetForTest();

// A precise millisecond clock owned by one thread, on the ExeTimeGetMs scale; never runs back.
class CExeClock {
public:
    typedef i64 (*CounterProc)();
    CExeClock();
    // counter NULL uses CLOCK_MONOTONIC in nanoseconds.
    void SetCounterForTest(CounterProc counter, i64 frequency);
    void Init();
    u32 GetMs();

private:
    CounterProc m_counter;
    i64 m_frequency;
    i64 m_baseCount;
    u32 m_baseMs;
    u32 m_lastMs;
};

// I/O performance counters.
enum {
    IOPERF_THREADS_RUNNING = 1,
    IOPERF_THREADS_CREATED = 2,
    IOPERF_LOOKUPS_PENDING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
    NUM_IOPERF_COUNTERS    = 17,
};
int ExeGetIoPerfCounter(unsigned id);
void ExeIoPerfAdd(unsigned id, int delta);

// Formats (printf rules, at most 256 bytes with the terminator) and fails with that text.
[[noreturn]] void ExeFatalError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Moves a top-most window of ours out of the way before a fatal report; nothing until windows exist,
// and never from a crash signal's handler.
void ExeDropTopMost();
// Set by the window layer.
typedef void (*ExeDropTopMostProc)();
void ExeSetDropTopMostProc(ExeDropTopMostProc proc);

// Lazy initialisation of the workers; registers ExeApiShutdown with the exit list once.
void ExeApiEnsureInit();
// Runs from the exit list: stops the workers and the executive's other threads.
void ExeApiShutdown();

// Per-thread flag: nonzero while the thread must not block on other work.
void ExeSetFailWaitCall(BOOL fail);
BOOL ExeGetFailWaitCall();

// The program's entry logic: raises the timer resolution, runs start, ExeRun, shutdown, restores
// the resolution. Returns the process exit code (0).
typedef void (*ExeProgramProc)();
int ExeEntryRun(ExeProgramProc programStart, ExeProgramProc programShutdown);
