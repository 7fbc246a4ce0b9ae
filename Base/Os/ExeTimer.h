// Timers on the ExeTimeGetMs scale whose procedures run on the "ExeTimer" thread, inside a
// property context chosen by their creator.
#pragma once

#include "Base/Os/OsTypes.h"

struct PropContext;
struct ExeTimer;
typedef ExeTimer *HExeTimer;

// Returns the next delay in ms: -1 leaves the timer unscheduled; any other negative value is
// taken as 120,000 (with a warning, once per timer); 0 or more reschedules it at now + result.
typedef int (*ExeTimerProc)(void *param);

// Creates a timer and, unless delayMs is -1, schedules it at now + delayMs (a negative delay is
// due at once). The first timer starts the timer thread. Never fails.
void ExeTimerCreate(HExeTimer *out, ExeTimerProc proc, int delayMs, void *param,
                    PropContext *context);
enum : unsigned {
    EXE_TIMER_SET_EARLIER = 1,  // move an already scheduled timer only to an earlier time
    EXE_TIMER_DELETE_WAIT = 1,  // also wait for a run of this procedure in progress
};
// Reschedules: -1 unschedules (nothing with EXE_TIMER_SET_EARLIER).
void ExeTimerSet(HExeTimer timer, int delayMs, unsigned flags);
// After the call the procedure is not started again; the record is freed by the timer thread.
// The handle must not be used afterwards.
void ExeTimerDelete(HExeTimer timer, unsigned flags);
// Called from the executive's shutdown: stops the thread, frees deleted timers, and checks that
// no timer is still scheduled and no idle procedure is left.
void ExeTimerShutdown(u32 ms);
