/*
 * Answers the timer resolution calls from the monotonic clock and the arguments alone, changing no
 * system setting; one static test state counts begin and end calls and, once overridden, supplies
 * the capabilities and the begin result.
 */
#include "Base/Os/MmTimer.h"

#include <time.h>

static MmTimerTestState s_test;

MmTimerTestState *MmTimerGetTestState() {
    return &s_test;
}

u32 MmTimeGetDevCaps(MmTimeCaps *caps) {
    if (!caps)
        return MMTIMER_ERROR;
    if (s_test.overridden) {
        *caps = s_test.caps;
        return s_test.capsResult;
    }
    timespec res{};
    clock_getres(CLOCK_MONOTONIC, &res);
    // A resolution of 1 ns gives 1 / 1000000 = 0 ms.
    u64 ms = ((u64)res.tv_sec * 1000) + (u64)res.tv_nsec / 1000000;
    caps->periodMin = (u32)ms;  // sub-millisecond resolution reads as 0
    caps->periodMax = 1000000;
    return MMTIMER_NOERROR;
}

u32 MmTimeBeginPeriod(u32 period) {
    ++s_test.beginCalls;
    s_test.lastBeginPeriod = period;
    if (s_test.overridden)
        return s_test.beginResult;
    return period ? MMTIMER_NOERROR : MMTIMER_ERROR;
}

u32 MmTimeEndPeriod(u32 period) {
    // The override has no say here: only a zero period fails.
    ++s_test.endCalls;
    s_test.lastEndPeriod = period;
    return period ? MMTIMER_NOERROR : MMTIMER_ERROR;
}
