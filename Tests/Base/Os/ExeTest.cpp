#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "Base/Os/Exe.h"
#include "Base/Os/Err.h"
#include "Base/Os/MmTimer.h"
#include "Tests/TestSupport.h"

static u32 s_fakeMs;
static u32 FakeMs() {
    return s_fakeMs;
}

TEST(ExeTime, FirstValuesLieJustBelowAWrap) {
    // Bit 7 of the first system reading chooses 0x80000000 or 0 as the wrap ahead.
    struct Case {
        u32 first;
        u32 wrap;
    } cases[] = {{0, 0}, {0x80, 0x80000000u}, {0x12345678, 0}, {0xFFFFFFFF, 0x80000000u}, {0xABCD00FF, 0x80000000u}};
    for (const Case &c : cases) {
        s_fakeMs = c.first;
        ExeTimeSetSourceForTest(FakeMs);
        ExeTimeResetOffsetForTest();
        u32 t = ExeTimeGetMs();
        EXPECT_GE(TimeDiff(c.wrap, t), 0) << c.first;  // the odd offset can land on the wrap itself
        EXPECT_LE(TimeDiff(c.wrap, t), 65536) << c.first;
        s_fakeMs += 70000;  // a minute later the clock has passed the wrap
        EXPECT_GT(TimeDiff(ExeTimeGetMs(), c.wrap), 0);
    }
    ExeTimeSetSourceForTest(nullptr);
    ExeTimeResetOffsetForTest();
}

static i64 s_counter;
static i64 FakeCounter() {
    return s_counter;
}

TEST(ExeTime, ClockFollowsCounterAndNeverRunsBack) {
    s_fakeMs = 5000;
    ExeTimeSetSourceForTest(FakeMs);
    ExeTimeResetOffsetForTest();
    CExeClock clock;
    clock.SetCounterForTest(FakeCounter, 1000000);  // microseconds
    s_counter = 0;
    clock.Init();
    u32 base = ExeTimeGetMs();

    s_counter = 1500;  // 1.5 ms of counter, system clock unchanged: counter resolution wins
    EXPECT_EQ(clock.GetMs(), base + 1);
    s_fakeMs += 2500;
    s_counter = 2500000;
    u32 last = clock.GetMs();
    EXPECT_EQ(last, base + 2500);

    // The counter jumps back far: the clock follows the system clock but never goes back.
    s_counter = 0;
    s_fakeMs -= 300;  // (a broken system clock too)
    u32 next = clock.GetMs();
    EXPECT_GE(TimeDiff(next, last), 0);
    s_fakeMs += 1000;
    EXPECT_GE(TimeDiff(clock.GetMs(), next), 0);

    ExeTimeSetSourceForTest(nullptr);
    ExeTimeResetOffsetForTest();
}

TEST(ExeTime, FileTimeIsUtcSince1601) {
    u64 ft = ExeTimeGetFileTime();
    u64 unixSeconds = (ft - 116444736000000000ull) / 10000000ull;
    EXPECT_NEAR((double)unixSeconds, (double)time(nullptr), 2.0);
}

static int s_starts, s_shutdowns;
static void CountStart() {
    ++s_starts;
    ExeSignalShutdown();  // signalled before ExeRun waits: ExeRun must still return
}
static void CountShutdown() {
    ++s_shutdowns;
}

TEST(ExeEntry, TimerPeriodRules) {
    struct Case {
        u32 capsResult, min, max, beginResult;
        unsigned beginCalls, endCalls;
        u32 period;
    } cases[] = {
        {MMTIMER_NOERROR, 1, 1000, MMTIMER_NOERROR, 1, 1, 1},
        {MMTIMER_NOERROR, 0, 1000, MMTIMER_NOERROR, 1, 1, 1},  // minimum 0 is taken as 1
        {MMTIMER_NOERROR, 20, 10, MMTIMER_NOERROR, 1, 1, 10},  // cut to the maximum
        {MMTIMER_ERROR, 1, 1000, MMTIMER_NOERROR, 0, 0, 0},    // no caps: no period
        {MMTIMER_NOERROR, 1, 1000, MMTIMER_ERROR, 1, 0, 1},    // begin failed: never ended
    };
    MmTimerTestState *state = MmTimerGetTestState();
    for (const Case &c : cases) {
        *state = {};
        state->overridden = TRUE;
        state->capsResult = c.capsResult;
        state->caps = {c.min, c.max};
        state->beginResult = c.beginResult;
        s_starts = s_shutdowns = 0;
        EXPECT_EQ(ExeEntryRun(CountStart, CountShutdown), 0);
        EXPECT_EQ(s_starts, 1);
        EXPECT_EQ(s_shutdowns, 1);
        EXPECT_EQ(state->beginCalls, c.beginCalls);
        EXPECT_EQ(state->endCalls, c.endCalls);
        if (c.beginCalls) {
            EXPECT_EQ(state->lastBeginPeriod, c.period);
        }
        if (c.endCalls) {
            EXPECT_EQ(state->lastEndPeriod, c.period);
        }
    }
    *state = {};
}

static void MarkExit() {
    // Written only if the exit list runs.
    write(STDERR_FILENO, "exit list ran\n", 14);
}

TEST(ExeDeathTest, FailedChecksEndWithoutTheExitList) {
    // Forked without re-running the test, so that the child writes where this process looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    CTestDir dir;
    setenv("VY_LOG_DIR", dir.Path().c_str(), 1);
    EXPECT_EXIT(
        {
            atexit(MarkExit);
            ASSERT(1 + 1 == 3);
        },
        ::testing::ExitedWithCode(1), "^Assertion: 1 \\+ 1 == 3\nTests/Base/Os/ExeTest.cpp\\([0-9]+\\)\n$");
    // The crash log got the same report.
    EXPECT_NE(TestReadFile(dir.File("Marrowin.log")).find("Assertion: 1 + 1 == 3"), std::string::npos);

    // No file: the reporter names its own source; fatal errors are formatted.
    EXPECT_EXIT(ErrAssertFailed("Not implemented", nullptr, 7), ::testing::ExitedWithCode(1),
                "Base/Os/ErrAssert.cpp\\(7\\)");
    EXPECT_EXIT(ExeFatalError("WSA version %#x", 0x202), ::testing::ExitedWithCode(1),
                "Assertion: WSA version 0x202\nBase/Os/ErrAssert.cpp\\(0\\)");
    EXPECT_EXIT(ExeGetIoPerfCounter(NUM_IOPERF_COUNTERS), ::testing::ExitedWithCode(1),
                "id < NUM_IOPERF_COUNTERS");
    unsetenv("VY_LOG_DIR");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}
