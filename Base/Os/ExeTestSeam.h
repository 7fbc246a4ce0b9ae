// Points where tests wait for the executive's threads to reach a state instead of pausing. Apart
// from the modules' own headers, which nearly every unit includes.
#pragma once

#include "Base/Os/OsTypes.h"

// Wakes the timer thread and returns TRUE once it has run every timer due at the ExeTimeGetMs of
// the call (FALSE when that took longer than ms).
BOOL ExeTimerSettleForTest(u32 ms);
// proc runs in ExeTimerDelete with EXE_TIMER_DELETE_WAIT when it finds the procedure running,
// before it waits.
void ExeTimerSetDeleteWaitProcForTest(void (*proc)());

// proc runs on a worker when it starts watching for work (sleeping FALSE) and when it is about to
// block (TRUE); NULL removes it.
typedef void (*ExeWorkerWaitProc)(BOOL sleeping);
void ExeWorkerSetWaitProcForTest(ExeWorkerWaitProc proc);

// Waits up to ms until no operation is queued or running; TRUE when none is. What an operation
// queues while it executes (a completion starting the next step) is waited for too.
BOOL ExeQueueWaitEmptyForTest(u32 ms);

// Returns once the socket thread has finished what it was doing at the call and run a command
// posted then (TRUE), or after ms (FALSE).
BOOL ExeSocketSyncForTest(u32 ms);

// Activity of the executive's threads: a timer procedure, a socket notification or a queued
// operation has run. The threads note it, counted from a test's first read of the count; the test
// waits up to ms for the count to move past seen (returning it; seen after ms).
void ExeActivityNote();
u64 ExeActivityGetForTest();
u64 ExeActivityWaitForTest(u64 seen, u32 ms);

// proc runs in ExeFileWaitOwnClose once it found the file held, before it waits.
void ExeFileSetOwnCloseWaitProcForTest(void (*proc)());

// proc runs on a thread that ran out of memory while another reports, before it parks.
void MemSetParkProcForTest(void (*proc)());
