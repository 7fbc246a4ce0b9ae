/*
 * Checks AgentTimerQueue by arming timers that log their order key when they fire, then comparing
 * the log, the clock and the value Advance returns. That value is the delay left until the next
 * pending timer, or -1 when none remains. The cases cover ordering across the 32-bit clock wrap,
 * moving the clock with timers pending, random operations against a sorted model, and the limit on
 * a timer that keeps re-arming itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Engine/Agent/AgentInt.h"

namespace {

// Fires into a shared log; may re-arm itself a given number of times at the current time.
struct LogTimer : AgentTimer {
    std::vector<u32> *log = nullptr;
    // Re-arms left, so a timer fires rearm + 1 times in total.
    unsigned rearm = 0;
    void OnTimer() override {
        log->push_back(m_orderKey);
        if (rearm) {
            --rearm;
            s_queue->Set(this, s_queue->GetTime());
        }
    }
    // Must point to the queue under test before a timer with a nonzero rearm fires; the other
    // timers never read it.
    static inline AgentTimerQueue *s_queue = nullptr;
};

// The queue is handed raw pointers, so each timer is allocated separately and keeps its address
// when the vector grows. The result is borrowed from owned.
LogTimer *Make(std::vector<std::unique_ptr<LogTimer>> &owned, std::vector<u32> *log, u32 key) {
    owned.push_back(std::make_unique<LogTimer>());
    owned.back()->log = log;
    owned.back()->m_orderKey = key;
    return owned.back().get();
}

}  // namespace

TEST(AgentTimerQueue, OrderAcrossTiesAndTheClockWrap) {
    AgentTimerQueue queue;
    std::vector<u32> log;
    std::vector<std::unique_ptr<LogTimer>> owned;
    queue.SetTime(0x7FFFFFF0);
    // Equal targets fire by order key; targets past 0x80000000 follow the ones before.
    queue.Set(Make(owned, &log, 9), 0x80000010);
    queue.Set(Make(owned, &log, 3), 0x80000010);
    queue.Set(Make(owned, &log, 5), 0x7FFFFFF5);
    // This is 0x7FFFFFFF ahead of the clock, the longest delay that is still positive as a signed
    // int.
    queue.Set(Make(owned, &log, 1), 0xFFFFFFEF);
    EXPECT_EQ(queue.Advance(0x20), (int)(0xFFFFFFEFu - 0x80000010u));
    EXPECT_EQ(log, (std::vector<u32>{5, 3, 9}));
    EXPECT_EQ(queue.GetTime(), 0x80000010u);

    // Of two targets 0x80000001 apart the numerically larger comes first.
    AgentTimerQueue apart;
    std::vector<u32> order;
    apart.SetTime(0x80000010);
    // Measured from the clock this target is 0x7FFFFFFF ahead, so it stays pending while the one
    // due right now fires.
    apart.Set(Make(owned, &order, 1), 0x0000000F);
    apart.Set(Make(owned, &order, 2), 0x80000010);
    apart.Advance(0);
    EXPECT_EQ(order, (std::vector<u32>{2}));
}

TEST(AgentTimerQueue, EmptyAdvanceAndSetTime) {
    AgentTimerQueue queue;
    EXPECT_EQ(queue.Advance(100), -1);
    EXPECT_EQ(queue.GetTime(), 100u);

    std::vector<u32> log;
    std::vector<std::unique_ptr<LogTimer>> owned;
    queue.SetTime(1000);
    LogTimer *timer = Make(owned, &log, 1);
    queue.Set(timer, 1200);
    // Setting the clock shifts pending targets with it, so the remaining delay of 200 survives and
    // 1200 becomes 5200.
    queue.SetTime(5000);
    EXPECT_EQ(timer->GetTargetMs(), 5200u);
    // The clock reaches 5199, one short of the target; the next step of 1 lands exactly on it and
    // fires.
    EXPECT_EQ(queue.Advance(199), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue.Advance(1), -1);
    EXPECT_EQ(log.size(), 1u);
    // A destroyed timer leaves its queue.
    queue.Set(Make(owned, &log, 2), 6000);
    owned.pop_back();
    EXPECT_EQ(queue.Advance(10000), -1);
    EXPECT_EQ(log.size(), 1u);
}

// A model of the queue: (target - base as signed, key) with the base the clock.
TEST(AgentTimerQueue, MatchesAnOrderedSetUnderRandomOperations) {
    AgentTimerQueue queue;
    std::vector<u32> log;
    std::vector<std::unique_ptr<LogTimer>> owned;
    const unsigned count = 200;
    for (unsigned i = 0; i < count; ++i)
        Make(owned, &log, i);
    queue.SetTime(0xFFFF0000u);  // crosses the wrap early
    // The fixed seed makes a failing op number reproducible.
    std::mt19937 random(7);
    for (int op = 0; op < 100000; ++op) {
        LogTimer *timer = owned[random() % count].get();
        unsigned kind = random() % 4;
        if (kind < 2) {
            // Set may hit a timer that is already linked, which must move it rather than add a
            // second entry. Delays run from 0 to 4999 while an advance covers at most 2999, so
            // some timers can stay pending.
            queue.Set(timer, queue.GetTime() + random() % 5000);
        } else if (kind == 2) {
            if (timer->IsLinked())
                AgentTimerQueueRemove(timer->m_queue, timer->m_heapIndex);
        } else {
            // Built before Advance, since firing unlinks timers and moves the clock. Pairs sort by
            // delay first and then by key, and the signed subtraction keeps delays right across
            // the wrap: target 0x10 at clock 0xFFFFFFF0 gives 32.
            std::multiset<std::pair<int, u32>> model;
            for (auto &t : owned)
                if (t->IsLinked())
                    model.insert({(int)(t->GetTargetMs() - queue.GetTime()), t->m_orderKey});
            int elapsed = (int)(random() % 3000);
            std::vector<u32> expected;
            for (auto &[delay, key] : model)
                if (delay <= elapsed)
                    expected.push_back(key);
            log.clear();
            u32 before = queue.GetTime();
            int next = queue.Advance(elapsed);
            ASSERT_EQ(log, expected) << "op " << op;
            ASSERT_EQ(queue.GetTime(), before + (u32)elapsed);
            if (expected.size() == model.size())
                ASSERT_EQ(next, -1);
            else
                ASSERT_EQ(next, std::next(model.begin(), (long)expected.size())->first - elapsed);
        }
    }
}

// The runaway limit must not trip on 5000 separate timers that each fire once, though a single
// timer re-armed 5000 times at one time is fatal.
TEST(AgentTimerQueue, ManyTimersAtOneTimeAreNotARunaway) {
    AgentTimerQueue queue;
    std::vector<u32> log;
    std::vector<std::unique_ptr<LogTimer>> owned;
    for (u32 i = 0; i < 5000; ++i)
        queue.Set(Make(owned, &log, i), 63);
    queue.Advance(63);
    EXPECT_EQ(log.size(), 5000u);
    // Arming at the clock's value is still allowed afterwards.
    queue.Set(owned[0].get(), 63);
    EXPECT_EQ(queue.Advance(0), -1);
}

TEST(AgentTimerQueueDeath, ATimerReArmedAtOneTimeForeverIsFatal) {
    auto runaway = [](unsigned rearms) {
        AgentTimerQueue queue;
        LogTimer::s_queue = &queue;
        std::vector<u32> log;
        LogTimer timer;
        timer.log = &log;
        timer.rearm = rearms;
        queue.Set(&timer, 5);
        queue.Advance(10);
        return (int)log.size();
    };
    // The first firing plus 3000 re-arms gives 3001 log entries, which is still within the limit.
    EXPECT_EQ(runaway(3000), 3001);
    // The exit happens in a child process, so the test run itself carries on.
    EXPECT_EXIT(runaway(5000), ::testing::ExitedWithCode(1), "");
}
