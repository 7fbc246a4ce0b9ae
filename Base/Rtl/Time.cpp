/*
 * Answers clock reads from the current context's stored clock or from the executive's real one.
 * ClockContext makes that choice from a mode shared by all threads and from the context in the
 * time slot; TimeGetRealMs bypasses it. A context's clock is set once, then only advanced, and
 * seconds and minutes are derived from its file time.
 */
#include "Base/Rtl/Time.h"

#include <atomic>

#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

// LOAD and REAL both read the real clocks; only CONTEXT changes what the getters return.
enum { TIME_MODE_LOAD = 0, TIME_MODE_CONTEXT = 1, TIME_MODE_REAL = 2 };

static std::atomic<int> s_mode{TIME_MODE_LOAD};

static void *TimeCreate() {
    // Zeroed because a realTime of 0 marks a clock that has not started.
    return ALLOCZERO(sizeof(TimeContext));
}

static void TimeDestroy(void *state) {
    FREE(state);
}

void TimeRegister() {
    PropRegisterCreate(PROP_SLOT_TIME, TimeCreate);
    PropRegisterDestroy(PROP_SLOT_TIME, TimeDestroy);
}

void TimeEnableContextClocks() {
    s_mode.store(TIME_MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeDisableContextClocks() {
    s_mode.store(TIME_MODE_REAL, std::memory_order_relaxed);
}

void TimeResetModeForTest() {
    s_mode.store(TIME_MODE_LOAD, std::memory_order_relaxed);
}

// The context clock to read, or NULL for the real clocks.
static TimeContext *ClockContext() {
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT)
        return nullptr;
    // A thread with no context in its slot gets the real clocks even in context mode.
    TimeContext *context = (TimeContext *)PropGetSlot(PROP_SLOT_TIME);
    if (context)
        ASSERT(context->realTime);
    return context;
}

u32 TimeGetMs() {
    TimeContext *context = ClockContext();
    return context ? context->ms : ExeTimeGetMs();
}

u32 TimeGetRealMs() {
    return ExeTimeGetMs();
}

u64 TimeGetFileTime() {
    TimeContext *context = ClockContext();
    return context ? context->realTime : ExeTimeGetFileTime();
}

u32 TimeFileTimeToSeconds(u64 fileTime) {
    // Drops fractions of a second. The subtraction is unsigned, so fileTime must not lie before
    // 2001.
    return (u32)((fileTime - TIME_FILETIME_2001) / TIME_FILETIME_PER_SEC);
}

u64 TimeSecondsToFileTime(u32 seconds) {
    return (u64)seconds * TIME_FILETIME_PER_SEC + TIME_FILETIME_2001;
}

u32 TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

u32 TimeGetMinutes() {
    return (u32)(TimeGetFileTime() / TIME_FILETIME_PER_MIN - TIME_FILETIME_2001 / TIME_FILETIME_PER_MIN);
}

void TimeSplitDuration(unsigned seconds, TimeDuration *out) {
    static const unsigned s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    unsigned unit = TIME_UNIT_YEARS;
    // Stops at seconds, so 0 gives a count of 0 seconds. 90000 is below a week but not below a
    // day, and gives 1 day.
    while (unit > TIME_UNIT_SECONDS && seconds < s_unitSeconds[unit])
        --unit;
    out->unit = unit;
    out->count = seconds / s_unitSeconds[unit];
}

static TimeContext *OwnContext() {
    TimeContext *context = (TimeContext *)PropGetSlot(PROP_SLOT_TIME);
    ASSERT(context);
    return context;
}

void TimeSetContextClock(u64 realTime, u32 ms) {
    ASSERT(realTime);
    TimeContext *context = OwnContext();
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->ms = ms;
}

u32 TimeAdvanceContextClock(u32 elapsedMs) {
    TimeContext *context = OwnContext();
    ASSERT(context->realTime);
    // Widened first: a 32-bit product would overflow beyond 429496 ms, about seven minutes.
    context->realTime += (u64)elapsedMs * TIME_FILETIME_PER_MS;
    context->ms += elapsedMs;
    return context->ms;
}
