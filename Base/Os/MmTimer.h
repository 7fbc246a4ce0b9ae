// Our stand-in for the system's multimedia timer resolution calls. Linux timers already have a
// fine resolution, so these change nothing, but keep the success and failure rules callers rely
// on (and can be made to fail in tests).
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 { MMTIMER_NOERROR = 0, MMTIMER_ERROR = 97 };

struct MmTimeCaps {
    u32 periodMin;  // ms
    u32 periodMax;  // ms
};

u32 MmTimeGetDevCaps(MmTimeCaps *caps);
u32 MmTimeBeginPeriod(u32 period);
u32 MmTimeEndPeriod(u32 period);

// Test seam: replace the capabilities and the results, and count the calls.
struct MmTimerTestState {
    BOOL overridden;
    u32 capsResult;
    MmTimeCaps caps;
    u32 beginResult;
    unsigned beginCalls;
    unsigned endCalls;
    u32 lastBeginPeriod;
    u32 lastEndPeriod;
};
MmTimerTestState *MmTimerGetTestState();
