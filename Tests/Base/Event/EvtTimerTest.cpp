#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Event/EvtTimer.h"

struct Fired {
    u32 param;
    float seconds;
};
static std::vector<Fired> s_fired;
static EventTimerQueue *s_queue;
static u32 s_clock;

static void Record(const EventHdr *hdr, const void *payload) {
    EXPECT_EQ(hdr->id, EVENT_TIMER);
    EXPECT_EQ(hdr->bytes, 8u);
    EXPECT_EQ(hdr->stop, nullptr);
    EventTimerPayload p;
    memcpy(&p, payload, sizeof(p));
    s_fired.push_back({p.param, p.seconds});
}

// Adds a timer due at once for its param's count of further rounds.
static void Again(const EventHdr *hdr, const void *payload) {
    Record(hdr, payload);
    u32 param;
    memcpy(&param, payload, sizeof(param));
    if (param)
        s_queue->Add(s_clock, 0.0f, Again, param - 1);
}

class EvtTimer : public ::testing::Test {
protected:
    void SetUp() override {
        s_fired.clear();
        s_queue = &m_queue;
    }
    void TearDown() override { s_queue = nullptr; }
    std::vector<u32> RunAt(u32 clock) {
        s_fired.clear();
        s_clock = clock;
        m_queue.Run(clock);
        std::vector<u32> params;
        for (const Fired &f : s_fired)
            params.push_back(f.param);
        return params;
    }
    EventTimerQueue m_queue;
};

TEST_F(EvtTimer, DueTimesTruncateToWholeMilliseconds) {
    const u32 start = 5000;
    m_queue.Add(start, 0.0f, Record, 1);
    m_queue.Add(start, 0.0015f, Record, 2);
    m_queue.Add(start, 0.002f, Record, 3);
    m_queue.Add(start, -4.0f, Record, 4);  // a past delay is due at once
    m_queue.Add(start, 1e12f, Record, 5);  // clamped to the clock's half range
    EXPECT_EQ(RunAt(start).size(), 2u);
    EXPECT_EQ(RunAt(start + 1), std::vector<u32>{2});
    EXPECT_NEAR(s_fired[0].seconds, 0.001f, 1e-6);
    EXPECT_EQ(RunAt(start + 2), std::vector<u32>{3});
    EXPECT_TRUE(RunAt(start + 0x7FFFFFFE).empty());
    EXPECT_EQ(RunAt(start + 0x7FFFFFFF), std::vector<u32>{5});
    EXPECT_EQ(m_queue.Count(), 0u);
}

TEST_F(EvtTimer, OrderSurvivesTheClockWrap) {
    const u32 start = 0xFFFFFFF0;
    m_queue.Add(start, 0.030f, Record, 30);  // due 0x0000000E, past the wrap
    m_queue.Add(start, 0.010f, Record, 10);  // due 0xFFFFFFFA
    m_queue.Add(start, 0.020f, Record, 20);  // due 0x00000004
    u32 due;
    ASSERT_TRUE(m_queue.NextDue(&due));
    EXPECT_EQ(due, 0xFFFFFFFAu);
    EXPECT_TRUE(RunAt(0xFFFFFFF9).empty());
    EXPECT_EQ(RunAt(0x00000005), (std::vector<u32>{10, 20}));
    EXPECT_NEAR(s_fired[1].seconds, 0.021f, 1e-6);  // 0x15 ms since it was added
    EXPECT_EQ(RunAt(0x00000100), std::vector<u32>{30});
    EXPECT_FALSE(m_queue.NextDue(&due));
}

TEST_F(EvtTimer, ATimerAddedDueAtOnceFiresInTheSameRun) {
    m_queue.Add(100, 0.0f, Again, 3);
    EXPECT_EQ(RunAt(100), (std::vector<u32>{3, 2, 1, 0}));
    EXPECT_EQ(m_queue.Count(), 0u);
}

TEST_F(EvtTimer, RemoveTakesOneMatchingPendingTimer) {
    m_queue.Add(0, 1.0f, Record, 1);
    m_queue.Add(0, 1.0f, Record, 1);
    m_queue.Add(0, 1.0f, Record, 2);
    m_queue.Add(0, 1.0f, Again, 1);
    m_queue.Remove(Record, 1);
    m_queue.Remove(Record, 7);  // no such timer
    m_queue.Remove(Again, 2);   // the proc matches, the param does not
    EXPECT_EQ(m_queue.Count(), 3u);
    // Equal due clocks leave in heap order: compare as a set.
    std::vector<u32> fired = RunAt(1000);
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (std::vector<u32>{0, 1, 1, 2}));
    m_queue.Remove(Record, 2);  // fired already: nothing happens
    EXPECT_EQ(m_queue.Count(), 0u);
}
