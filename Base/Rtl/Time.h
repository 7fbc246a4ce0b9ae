// Clocks. Every event context has its own millisecond and UTC clocks (slot PROP_SLOT_TIME), set
// and advanced only by its events, so everything in one step sees one time. Elsewhere, and before
// the first event context exists, the getters read the executive's real clocks.
// Program time counts whole seconds (or minutes) since 2001-01-01 00:00 UTC; absolute times are
// FILETIME counts (100 ns units since 1601-01-01 UTC).
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u64 TIME_FILETIME_2001     = 0x01C07385C89DC000ull;
constexpr u64 TIME_FILETIME_PER_SEC  = 10000000;
constexpr u64 TIME_FILETIME_PER_MS   = 10000;
constexpr u64 TIME_FILETIME_PER_MIN  = 600000000;

struct TimeContext {
    u64 realTime;  // FILETIME; 0 until the clock starts
    u32 ms;
};

enum : unsigned {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS   = 2,
    TIME_UNIT_DAYS    = 3,
    TIME_UNIT_WEEKS   = 4,
    TIME_UNIT_MONTHS  = 5,
    TIME_UNIT_YEARS   = 6,
};

struct TimeDuration {
    unsigned unit;
    unsigned count;
};

u32 TimeGetMs();
// Always the executive's clock; any thread.
u32 TimeGetRealMs();
u64 TimeGetFileTime();
u32 TimeGetSeconds();
u32 TimeGetMinutes();
u32 TimeFileTimeToSeconds(u64 fileTime);
u64 TimeSecondsToFileTime(u32 seconds);
// The largest unit that fits, and the whole count of it.
void TimeSplitDuration(unsigned seconds, TimeDuration *out);

// On the current thread's own context: start its clock (once), then advance it.
void TimeSetContextClock(u64 realTime, u32 ms);
u32 TimeAdvanceContextClock(u32 elapsedMs);

// The event system switches context clocks on with its first event context and off after the
// last one ends.
void TimeEnableContextClocks();
void TimeDisableContextClocks();
// Back to the load-time mode (real clocks), for tests.
void TimeResetModeForTest();

// Registers the slot's create and destroy callbacks.
void TimeRegister();
