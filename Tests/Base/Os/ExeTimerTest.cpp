#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/PropTls.h"
#include "Tests/TestSupport.h"

// A timer that records its runs and returns a scripted delay.
struct CountingTimer {
    std::atomic<int> runs{0};
    std::atomic<int> result{-1};
    std::atomic<PropContext *> seenContext{nullptr};
    int limit = 0;  // with result 0: after this many runs return -1

    static int Proc(void *param) {
        CountingTimer *t = (CountingTimer *)param;
        t->seenContext = PropContextGet();
        int n = ++t->runs;
        if (t->limit && n >= t->limit)
            return -1;
        return t->result.load();
    }
};

// Time is the injected clock: it moves only when a test advances it, and Settle() returns once the
// timer thread has run everything due by then.
class ExeTimerTest : public ::testing::Test {
protected:
    static std::atomic<u32> s_ms;
    static u32 Source() { return s_ms.load(); }
    void SetUp() override { Start(0x12340000); }
    void TearDown() override {
        // Deleted timers leave the queue on the timer thread's next pass: before the clock jumps
        // back to the real one, so that none lingers at a due time of this clock.
        Settle();
        ExeTimeSetSourceForTest(NULL);
        ExeTimeResetOffsetForTest();
    }
    // Restarts the clock so that its first reading follows from the source value ms.
    static void Start(u32 ms) {
        s_ms = ms;
        ExeTimeSetSourceForTest(Source);
        ExeTimeResetOffsetForTest();
    }
    static void Advance(u32 ms) { s_ms += ms; }
    static void Settle() { ASSERT_TRUE(ExeTimerSettleForTest(10000)); }
};
std::atomic<u32> ExeTimerTest::s_ms;

TEST_F(ExeTimerTest, DelayZeroRunsAtOnceAndMinusOneWaitsForSet) {
    CountingTimer now, later;
    now.result = 0;
    now.limit = 5;  // returning 0 runs again at once, until the fifth run says -1
    PropContext *context = (PropContext *)&now;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 0, &now, context);
    ExeTimerCreate(&b, CountingTimer::Proc, -1, &later, NULL);
    Settle();
    EXPECT_EQ(now.runs.load(), 5);
    EXPECT_EQ(now.seenContext.load(), context);
    Advance(600000);
    Settle();
    EXPECT_EQ(now.runs.load(), 5);
    EXPECT_EQ(later.runs.load(), 0);

    ExeTimerSet(b, 0, 0);
    Settle();
    EXPECT_EQ(later.runs.load(), 1);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

TEST_F(ExeTimerTest, SetMinusOneUnschedulesUnlessOnlyEarlier) {
    CountingTimer kept, dropped;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 40, &kept, NULL);
    ExeTimerCreate(&b, CountingTimer::Proc, 40, &dropped, NULL);
    ExeTimerSet(a, -1, EXE_TIMER_SET_EARLIER);  // changes nothing
    ExeTimerSet(b, -1, 0);
    Advance(39);
    Settle();
    EXPECT_EQ(kept.runs.load(), 0);
    Advance(1);
    Settle();
    EXPECT_EQ(kept.runs.load(), 1);
    Advance(600000);
    Settle();
    EXPECT_EQ(kept.runs.load(), 1);
    EXPECT_EQ(dropped.runs.load(), 0);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

TEST_F(ExeTimerTest, OnlyEarlierMovesATimerForwardNeverBack) {
    CountingTimer soon, moved;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 30, &soon, NULL);
    ExeTimerCreate(&b, CountingTimer::Proc, 60000, &moved, NULL);
    ExeTimerSet(a, 60000, EXE_TIMER_SET_EARLIER);  // later: ignored
    ExeTimerSet(b, 30, EXE_TIMER_SET_EARLIER);     // earlier: taken
    Advance(29);
    Settle();
    EXPECT_EQ(soon.runs.load(), 0);
    EXPECT_EQ(moved.runs.load(), 0);
    Advance(1);
    Settle();
    EXPECT_EQ(soon.runs.load(), 1);
    EXPECT_EQ(moved.runs.load(), 1);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

static std::mutex s_orderLock;
static std::vector<int> s_order;

static int RecordProc(void *param) {
    std::lock_guard<std::mutex> lock(s_orderLock);
    s_order.push_back((int)(intptr_t)param);
    return -1;
}

TEST_F(ExeTimerTest, TimersAcrossTheWrapFireInDueOrder) {
    {
        std::lock_guard<std::mutex> lock(s_orderLock);
        s_order.clear();
    }
    Start(0xFF70);  // puts ExeTimeGetMs 144 ms before the 32-bit wrap
    u32 first = ExeTimeGetMs();
    EXPECT_GT(first, 0xFFFFFF00u);

    const int delays[] = {250, 100, 200, 50, 150};  // 150 and later lie past the wrap
    HExeTimer timers[5];
    for (int i = 0; i < 5; ++i)
        ExeTimerCreate(&timers[i], RecordProc, delays[i], (void *)(intptr_t)delays[i], NULL);
    // Each step brings one more timer due, and none before its time.
    for (int step = 1; step <= 10; ++step) {
        Advance(25);
        Settle();
        std::lock_guard<std::mutex> lock(s_orderLock);
        EXPECT_EQ(s_order.size(), (size_t)(step / 2)) << step;
    }
    EXPECT_LT(ExeTimeGetMs(), 0x1000u);  // the clock has wrapped
    EXPECT_EQ(s_order, (std::vector<int>{50, 100, 150, 200, 250}));
    for (HExeTimer t : timers)
        ExeTimerDelete(t, 0);
}

static int NegativeProc(void *param) {
    ++*(std::atomic<int> *)param;
    return -5;
}

TEST_F(ExeTimerTest, NegativeDelaysWaitTwoMinutesWithOneWarningPerTimer) {
    CTestLog log;
    std::atomic<int> runs{0};
    HExeTimer t;
    ExeTimerCreate(&t, NegativeProc, 0, &runs, NULL);
    Settle();
    EXPECT_EQ(runs.load(), 1);
    ExeTimerSet(t, -7, 0);  // due in 120 s as well; no second warning
    Advance(119999);
    Settle();
    EXPECT_EQ(runs.load(), 1);
    Advance(1);
    Settle();
    EXPECT_EQ(runs.load(), 2);
    std::vector<std::string> messages = log.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("ExeTimer: negative sleep from ", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), strlen("ExeTimer: negative sleep from ")) << messages[0];
    ExeTimerDelete(t, 0);
}

// ---- deletion ------------------------------------------------------------------------------------

// The procedure holds until the deleting thread has started to wait for it.
static CTestCounter s_slowInside, s_slowRelease;
static std::atomic<bool> s_slowDone;

static int SlowProc(void *) {
    s_slowInside.Add();
    s_slowRelease.WaitFor(1);
    s_slowDone = true;
    return -1;
}

static void ReleaseSlowProc() {
    s_slowRelease.Add();
}

TEST(ExeTimer, DeleteWithWaitReturnsAfterTheRunningProcedure) {
    HExeTimer t;
    ExeTimerCreate(&t, SlowProc, 0, NULL, NULL);
    ASSERT_TRUE(s_slowInside.WaitFor(1));
    ExeTimerSetDeleteWaitProcForTest(ReleaseSlowProc);
    ExeTimerDelete(t, EXE_TIMER_DELETE_WAIT);
    ExeTimerSetDeleteWaitProcForTest(NULL);
    EXPECT_TRUE(s_slowDone.load());
}

// An operation that deletes a timer with wait: workers must not block.
class CDeleteOnWorker : public CExeQueued {
public:
    void Execute(void *, CCritSect *opLock, u32) override {
        opLock->Leave();
        ExeTimerDelete(m_timer, EXE_TIMER_DELETE_WAIT);
    }
    void FreeRequest(void *) override {}
    HExeTimer m_timer;
};

TEST(ExeTimerDeath, WaitingOnAWorkerAndLeftoversAreFatal) {
    EXPECT_EXIT(
        {
            CDeleteOnWorker *op = new CDeleteOnWorker;
            ExeTimerCreate(&op->m_timer, RecordProc, -1, NULL, NULL);
            ExeQueueWait(ExeQueueOp(op, NULL), EXE_INFINITE);
        },
        ::testing::ExitedWithCode(1), "AssertCanWait");
    EXPECT_EXIT(
        {
            HExeTimer t;
            ExeTimerCreate(&t, RecordProc, 60000, NULL, NULL);
            ExeApiShutdown();
        },
        ::testing::ExitedWithCode(1), "!s_timerProcs.Root\\(\\)");
    EXPECT_EXIT(
        {
            ExeIdleProcAdd([](u32, unsigned) { return EXE_INFINITE; });
            ExeApiShutdown();
        },
        ::testing::ExitedWithCode(1), "!s_idleProcs.Count\\(\\)");
}
