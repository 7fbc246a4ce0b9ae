/*
 * Checks the time conversions, the split of a duration into its largest unit, and the clock a
 * property context can carry. The clock tests share state that outlasts a single test: a mode
 * switch and a replaceable millisecond source. They enable context clocks first, set the context's
 * clock once, and after that move it only by advancing it.
 */
#include <gtest/gtest.h>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Tests/PropFixture.h"

class TimeTest : public PropContextTest {
protected:
    void TearDown() override {
        // Undone before the base class tears down, so that neither the context mode nor FakeMs
        // reaches a later test.
        TimeResetModeForTest();
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
};

TEST(Time, FileTimeConversions) {
    EXPECT_EQ(TimeSecondsToFileTime(0), 0x01C07385C89DC000ull);
    EXPECT_EQ(TimeFileTimeToSeconds(0x01C07385C89DC000ull), 0u);
    EXPECT_EQ(TimeSecondsToFileTime(0xFFFFFFFF), 0x01C07385C89DC000ull + 0xFFFFFFFFull * 10000000);
    EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(123456789)), 123456789u);
}

TEST(Time, SplitDurationPicksTheLargestUnit) {
    // Most cases sit one second below a unit's edge or right on it. A month starts at 2629744 s,
    // so 31556925 s is still 11 months (12 would need 31556928), while one second more is a year.
    struct Case {
        unsigned seconds, unit, count;
    } cases[] = {
        {0, TIME_UNIT_SECONDS, 0},        {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},       {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},       {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},       {604799, TIME_UNIT_DAYS, 6},
        {604800, TIME_UNIT_WEEKS, 1},     {2629743, TIME_UNIT_WEEKS, 4},
        {2629744, TIME_UNIT_MONTHS, 1},   {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1},   {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (const Case &c : cases) {
        TimeDuration d = {99, 99};
        TimeSplitDuration(c.seconds, &d);
        EXPECT_EQ(d.unit, c.unit) << c.seconds;
        EXPECT_EQ(d.count, c.count) << c.seconds;
    }
}

static u32 s_fakeMs;
static u32 FakeMs() {
    return s_fakeMs;
}

TEST_F(TimeTest, ContextClockRunsOnlyByItsEvents) {
    ExeTimeSetSourceForTest(FakeMs);
    s_fakeMs = 1000;
    // Before the first event context the real clocks answer.
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());

    TimeEnableContextClocks();
    const u64 oneMinuteIn = TIME_FILETIME_2001 + 60 * TIME_FILETIME_PER_SEC;
    TimeSetContextClock(oneMinuteIn, 500);
    // Moving the source away from 1000 shows that the context clock stays at 500 by itself.
    s_fakeMs = 9999;
    EXPECT_EQ(TimeGetMs(), 500u);
    EXPECT_EQ(TimeGetFileTime(), oneMinuteIn);
    EXPECT_EQ(TimeGetMinutes(), 1u);
    EXPECT_EQ(TimeGetSeconds(), 60u);
    EXPECT_EQ(TimeGetRealMs(), ExeTimeGetMs());

    // 16 ms are 160000 ticks of 100 ns, so one call moves both the millisecond count and the file
    // time.
    EXPECT_EQ(TimeAdvanceContextClock(16), 516u);
    EXPECT_EQ(TimeGetFileTime(), oneMinuteIn + 160000);

    // A context without a clock of its own (the file client's) reads the real clocks.
    {
        CTestPropContext bare(PROP_CONTEXT_NO_CREATE);
        EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    }
    TimeDisableContextClocks();
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
}

TEST_F(TimeTest, ClockMisuseIsFatal) {
    TimeEnableContextClocks();
    EXPECT_EXIT(TimeGetMs(), ::testing::ExitedWithCode(1), "context->realTime");
    EXPECT_EXIT(TimeAdvanceContextClock(1), ::testing::ExitedWithCode(1), "context->realTime");
    EXPECT_EXIT(TimeSetContextClock(0, 1), ::testing::ExitedWithCode(1), "Assertion: realTime");
    // The calls above died in child processes, so this is the first set that takes effect here; a
    // second one is fatal.
    TimeSetContextClock(TIME_FILETIME_2001, 1);
    EXPECT_EXIT(TimeSetContextClock(TIME_FILETIME_2001, 1), ::testing::ExitedWithCode(1),
                "!context->realTime");
}
