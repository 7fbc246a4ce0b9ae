#include <gtest/gtest.h>
#include <time.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeThread.h"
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

static void WaitFor(const std::atomic<int> &value, int atLeast) {
    for (int i = 0; i < 5000 && value.load() < atLeast; ++i)
        usleep(1000);
}

TEST(ExeTimer, DelayZeroRunsAtOnceAndMinusOneWaitsForSet) {
    CountingTimer now, later;
    now.result = 0;
    now.limit = 5;  // returning 0 runs again at once, until the fifth run says -1
    PropContext *context = (PropContext *)&now;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 0, &now, context);
    ExeTimerCreate(&b, CountingTimer::Proc, -1, &later, NULL);
    WaitFor(now.runs, 5);
    usleep(30000);
    EXPECT_EQ(now.runs.load(), 5);
    EXPECT_EQ(now.seenContext.load(), context);
    EXPECT_EQ(later.runs.load(), 0);

    ExeTimerSet(b, 0, 0);
    WaitFor(later.runs, 1);
    EXPECT_EQ(later.runs.load(), 1);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

TEST(ExeTimer, SetMinusOneUnschedulesUnlessOnlyEarlier) {
    CountingTimer kept, dropped;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 40, &kept, NULL);
    ExeTimerCreate(&b, CountingTimer::Proc, 40, &dropped, NULL);
    ExeTimerSet(a, -1, EXE_TIMER_SET_EARLIER);  // changes nothing
    ExeTimerSet(b, -1, 0);
    WaitFor(kept.runs, 1);
    usleep(60000);
    EXPECT_EQ(kept.runs.load(), 1);
    EXPECT_EQ(dropped.runs.load(), 0);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

static u32 NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u32)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

TEST(ExeTimer, OnlyEarlierMovesATimerForwardNeverBack) {
    CountingTimer soon, moved;
    HExeTimer a, b;
    ExeTimerCreate(&a, CountingTimer::Proc, 30, &soon, NULL);
    ExeTimerCreate(&b, CountingTimer::Proc, 60000, &moved, NULL);
    ExeTimerSet(a, 60000, EXE_TIMER_SET_EARLIER);  // later: ignored
    ExeTimerSet(b, 30, EXE_TIMER_SET_EARLIER);     // earlier: taken
    WaitFor(soon.runs, 1);
    WaitFor(moved.runs, 1);
    // Both ran within the wait's bound, far short of the 60 s the moved one had first.
    EXPECT_EQ(soon.runs.load(), 1);
    EXPECT_EQ(moved.runs.load(), 1);
    ExeTimerDelete(a, 0);
    ExeTimerDelete(b, 0);
}

// A clock whose first reading puts ExeTimeGetMs 143 ms before the 32-bit wrap.
static u32 s_fakeStart;
static u32 FakeSource() {
    return NowMs() - s_fakeStart + 0xFF70;
}

static std::mutex s_orderLock;
static std::vector<int> s_order;

static int RecordProc(void *param) {
    std::lock_guard<std::mutex> lock(s_orderLock);
    s_order.push_back((int)(intptr_t)param);
    return -1;
}

TEST(ExeTimer, TimersAcrossTheWrapFireInDueOrder) {
    s_fakeStart = NowMs();
    ExeTimeSetSourceForTest(FakeSource);
    ExeTimeResetOffsetForTest();
    u32 first = ExeTimeGetMs();
    EXPECT_GT(first, 0xFFFFFF00u);

    const int delays[] = {250, 100, 200, 50, 150};  // 150 and later lie past the wrap
    HExeTimer timers[5];
    for (int i = 0; i < 5; ++i)
        ExeTimerCreate(&timers[i], RecordProc, delays[i], (void *)(intptr_t)delays[i], NULL);
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(s_orderLock);
            if (s_order.size() == 5)
                break;
        }
        usleep(1000);
    }
    EXPECT_LT(ExeTimeGetMs(), 0x1000u);  // the clock has wrapped
    EXPECT_EQ(s_order, (std::vector<int>{50, 100, 150, 200, 250}));
    for (HExeTimer t : timers)
        ExeTimerDelete(t, 0);
    ExeTimeSetSourceForTest(NULL);
    ExeTimeResetOffsetForTest();
}

static int NegativeProc(void *param) {
    ++*(std::atomic<int> *)param;
    return -5;
}

TEST(ExeTimer, NegativeDelaysWaitTwoMinutesWithOneWarningPerTimer) {
    CTestLog log;
    std::atomic<int> runs{0};
    HExeTimer t;
    ExeTimerCreate(&t, NegativeProc, 0, &runs, NULL);
    WaitFor(runs, 1);
    ExeTimerSet(t, -7, 0);  // due in 120 s as well; no second warning
    usleep(30000);
    EXPECT_EQ(runs.load(), 1);
    std::vector<std::string> messages = log.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("ExeTimer: negative sleep from ", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), strlen("ExeTimer: negative sleep from ")) << messages[0];
    ExeTimerDelete(t, 0);
}

// ---- deletion ------------------------------------------------------------------------------------

static std::atomic<bool> s_slowInside, s_slowDone;

static int SlowProc(void *) {
    s_slowInside = true;
    usleep(50000);
    s_slowDone = true;
    return -1;
}

TEST(ExeTimer, DeleteWithWaitReturnsAfterTheRunningProcedure) {
    HExeTimer t;
    ExeTimerCreate(&t, SlowProc, 0, NULL, NULL);
    while (!s_slowInside.load())
        usleep(500);
    ExeTimerDelete(t, EXE_TIMER_DELETE_WAIT);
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
