// Named threads, the idle procedures that event contexts run through, and the executive's two
// worker threads.
#pragma once

#include "Base/Os/OsTypes.h"

// Waits without a time-out.
constexpr u32 EXE_INFINITE = 0xFFFFFFFF;

// A thread's record: created by ExeThreadCreate, freed when its procedure returns. The procedure
// reads its argument from param.
struct ExeThread;
typedef unsigned (*ExeThreadProc)(ExeThread *thread);
struct ExeThread {
    ExeThreadProc proc;
    void *param;
    u64 pthreadId;  // the thread's pthread_t
    int tid;        // the kernel's thread id
    char16_t name[16];
};

// The creator's handle on a thread: joined with ExeThreadJoin or given up with ExeThreadClose.
struct ExeThreadHandle;
typedef ExeThreadHandle *HExeThread;

// Starts a thread running proc; the name (cut to 15 characters) is also the system's thread name.
// Never fails: failure is fatal.
HExeThread ExeThreadCreate(ExeThreadProc proc, void *param, const char16_t *name);
// Waits for the thread to end, then releases the handle.
void ExeThreadJoin(HExeThread thread);
// Waits up to ms (EXE_INFINITE: no limit) and releases the handle; TRUE when the thread ended
// (otherwise it runs on, detached).
BOOL ExeThreadJoinTimed(HExeThread thread, u32 ms);
// Releases the handle without waiting; the thread runs on.
void ExeThreadClose(HExeThread thread);

// Calls proc for every live created thread, under the thread-list lock (for the crash report).
typedef void (*ExeThreadWalkProc)(const ExeThread *thread, void *param);
void ExeThreadWalk(ExeThreadWalkProc proc, void *param);

// An idle procedure runs on whichever worker holds the idle role. nowMs is on the ExeTimeGetMs
// scale, workerNumber 1 or 2; the result is how soon it wants to run again (0 at once,
// EXE_INFINITE not before the worker is woken for another reason).
typedef u32 (*ExeIdleProc)(u32 nowMs, unsigned workerNumber);
// Initialises the executive, then appends proc (duplicates allowed).
void ExeIdleProcAdd(ExeIdleProc proc);
// Removes the first entry equal to proc (the last entry takes its place); nothing when absent.
void ExeIdleProcRemove(ExeIdleProc proc);
// Number of registered idle procedures.
unsigned ExeIdleProcCount();
// At exit: every idle procedure must have been removed (fatal otherwise).
void ExeIdleProcCheckNone();
// Wakes one worker (as ExeRun does once when it starts waiting).
void ExeWorkerSignal();
