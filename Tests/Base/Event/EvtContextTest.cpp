/*
 * Runs event contexts in two ways and checks what reaches their handlers. The first half builds
 * one context by hand, steps it with invented clock values and compares the text its handlers
 * append to a shared log, so one string shows both the content and the order of a step. Timer
 * calls find their context through the active property context, which the tests set around them
 * and the fixture's step leaves cleared. The second half lets the executive's workers run a
 * context: its create handler announces it, threads post to it, and a requested quit lets ExeRun
 * return.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Os/Exe.h"
#include "Tests/TestSupport.h"

// ---- one context stepped by the test itself -----------------------------------------------------

static std::string s_log;
static std::vector<u32> s_elapsed;
static EventContext *s_context;

static void Log(const char *text) {
    s_log += text;
}

static void OnStart(const EventHdr *hdr, const void *payload) {
    EventStartRecord start;
    const char *extra = (const char *)EventReadStart(payload, &start);
    EXPECT_EQ(hdr->bytes, sizeof(start) + start.extraBytes);
    // The extra bytes are taken by length: the fixture posts "hi" as 2 bytes, without a
    // terminator.
    s_log += "start(" + std::string(extra, start.extraBytes) + ")";
}
static void OnFrameBegin(const EventHdr *hdr, const void *payload) {
    EXPECT_EQ(hdr->data, nullptr);
    u32 elapsed;
    memcpy(&elapsed, payload, sizeof(elapsed));
    s_elapsed.push_back(elapsed);
    Log("B");
}
static void OnFrameEnd(const EventHdr *hdr, const void *) {
    const EventFrameRecord *frame = (const EventFrameRecord *)hdr->data;
    ASSERT_NE(frame, nullptr);
    // Both words must be zero at every frame end. The statement below dirties the first one, so a
    // record carried over uncleared would fail here on the next frame.
    EXPECT_EQ(frame->word[0] | frame->word[1], 0u);
    ((EventFrameRecord *)hdr->data)->word[0] = 1;  // zeroed again before the next frame end
    Log("E");
}
static void OnQuit(const EventHdr *, const void *) {
    Log("Q");
}
static void OnTimer(const EventHdr *, const void *payload) {
    EventTimerPayload timer;
    memcpy(&timer, payload, sizeof(timer));
    s_log += "T" + std::to_string(timer.param);
}
static void OnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const char *data = (const char *)EventReadMessage(payload, &msg);
    s_log += "M(" + std::string(data, msg.bytes) + ")";
    // What a handler posts waits for the next step; a quit closes the queue behind it.
    if (msg.msgId == 1)
        EventPost(EventContextGetActive(), nullptr, 2, "later", 5);
    // The quit acts on the active context without naming it, and from then on even a post from
    // inside the same handler is refused.
    if (msg.msgId == 3) {
        EventQuitContext();
        EXPECT_FALSE(EventPost(EventContextGetActive(), nullptr, 4, "lost", 4));
    }
}

class EvtStep : public ::testing::Test {
protected:
    // The context is set up by hand rather than through EventContextCreate, so the test decides
    // when each step happens and what time it sees.
    void SetUp() override {
        EventResetForTest();
        s_log.clear();
        s_elapsed.clear();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        s_context = m_context = (EventContext *)m_prop->slots[PROP_SLOT_EVENT];
        ASSERT_NE(m_context, nullptr);
        m_context->flags = EVENT_CONTEXT_INTERACTIVE;
        m_context->queue.flags |= EVENT_QUEUE_SOURCE;
        // Matches the start record's 1000, so a first step at 1000 covers no time and the next one
        // at 1016 covers 16.
        m_context->lastStepTime = 1000;
        EventDispatch &d = m_context->dispatch;
        d.Register(EVENT_START, OnStart, 0);
        d.Register(EVENT_FRAME_BEGIN, OnFrameBegin, 0);
        d.Register(EVENT_FRAME_END, OnFrameEnd, 0);
        d.Register(EVENT_QUIT, OnQuit, 0);
        d.Register(EVENT_MESSAGE, OnMessage, 0);
        // The last field, 2, must equal the length of the extra bytes posted below; OnStart checks
        // the event's size against the sum of both.
        EventStartRecord start{ExeTimeGetFileTime(), 1000, 2};
        ASSERT_TRUE(EventQueuePost(&m_context->queue, EVENT_START, sizeof(start), &start, 2, "hi", TRUE));
    }
    // After a quit was delivered Step has already cleared m_prop, since the context took its
    // property context with it; destroying it here again would free it twice.
    void TearDown() override {
        if (m_prop) {
            PropContextSet(nullptr);
            PropContextDestroy(m_prop);
        }
        s_context = nullptr;
    }
    // One step; the context ending hands its property context back.
    BOOL Step(u32 now) {
        BOOL alive = EventContextStep(m_context, now);
        if (!alive)
            m_prop = nullptr;
        // Leaves no property context active on the test's thread, so a test that adds timers
        // between steps has to set m_prop itself.
        PropContextSet(nullptr);
        return alive;
    }
    PropContext *m_prop = nullptr;
    EventContext *m_context = nullptr;
};

TEST_F(EvtStep, StepsDeliverStartThenFramesWithEventsAndTimersBetween) {
    ASSERT_TRUE(Step(1000));
    EXPECT_EQ(s_log, "start(hi)");  // no frame before the context has started
    EXPECT_TRUE(m_context->flags & EVENT_CONTEXT_STARTED);
    EXPECT_EQ(m_context->clock, 1000u);

    s_log.clear();
    EXPECT_TRUE(EventPost(m_context, nullptr, 1, "now", 3));
    PropContextSet(m_prop);
    EventTimerAdd(0.0f, OnTimer, 7);
    // The context clock stands at 1000, so 16 ms makes this timer due exactly at the coming step's
    // 1016; a timer due at the step's own time still fires in it.
    EventTimerAdd(0.016f, OnTimer, 8);
    PropContextSet(nullptr);
    EventPostCompletion(m_context, 5);  // dropped, never dispatched
    ASSERT_TRUE(Step(1016));
    // A frame runs in a fixed order: frame begin, queued messages, due timers, frame end. The
    // reply "later", posted by the handler of message 1, is absent here and shows up in the next
    // step.
    EXPECT_EQ(s_log, "BM(now)T7T8E");
    EXPECT_EQ(m_context->clock, 1016u);

    s_log.clear();
    ASSERT_TRUE(Step(1020));
    EXPECT_EQ(s_log, "BM(later)E");
}

TEST_F(EvtStep, QuitDeliversWhatCameBeforeAndEndsTheContext) {
    ASSERT_TRUE(Step(1000));
    s_log.clear();
    // Message 5 is queued before this one's handler runs, so it lies ahead of the quit and is
    // still delivered.
    EXPECT_TRUE(EventPost(m_context, nullptr, 3, "a", 1));  // its handler queues the quit
    EXPECT_TRUE(EventPost(m_context, nullptr, 5, "b", 1));
    ASSERT_TRUE(Step(1010));
    EXPECT_EQ(s_log, "BM(a)M(b)E");  // the quit, posted during the step, waits for the next
    EXPECT_FALSE(EventPost(m_context, nullptr, 6, "c", 1));

    s_log.clear();
    PropContextSet(m_prop);
    // Due at once, so its absence from the log below shows that the step with the quit skips
    // timers.
    EventTimerAdd(0.0f, OnTimer, 1);
    PropContextSet(nullptr);
    EXPECT_FALSE(Step(1020));
    // No timers and no frame end once the quit is delivered.
    EXPECT_EQ(s_log, "BQ");
}

TEST_F(EvtStep, ElapsedTimeIsClampedAndNeverNegative) {
    ASSERT_TRUE(Step(1000));
    // Unsigned subtraction carries over the wrap: 0x10 - 0xFFFFFFF0 = 0x20. For 990 after 1000 it
    // gives 0xFFFFFFF6, which has to count as negative and become 0, not a huge span cut to the
    // limit. The limit is 600000 ms: 600001 is cut to it, while 600005 - 5 meets it exactly.
    struct {
        u32 last, now, elapsed;
    } cases[] = {
        {1000, 1016, 16},
        {1000, 1000, 0},
        {1000, 990, 0},                      // the clock never runs back for a frame
        {0xFFFFFFF0, 0x10, 0x20},            // across the wrap
        {0, 20 * 60 * 1000, 600000},         // a 20-minute stall
        {0, 600001, 600000},
        {5, 600005, 600000},
    };
    for (auto &c : cases) {
        s_elapsed.clear();
        m_context->lastStepTime = c.last;
        ASSERT_TRUE(Step(c.now));
        ASSERT_EQ(s_elapsed.size(), 1u);
        EXPECT_EQ(s_elapsed[0], c.elapsed) << c.last << " -> " << c.now;
        // The last step time follows the real clock even when the elapsed time was cut, so the
        // time beyond the limit is dropped and not made up in later frames.
        EXPECT_EQ(m_context->lastStepTime, c.now);
    }
}

TEST_F(EvtStep, AFrameStepFixesEveryFrameOnTheContextClock) {
    ASSERT_TRUE(Step(1000));
    // With a frame step set, the times passed to Step no longer affect the elapsed time: three
    // frames of 25 take the clock from 1000 to 1075.
    EventSetFrameStep(25);
    for (u32 now : {1000u, 1003u, 5000u}) {  // a stalled frame and a quick one alike
        s_elapsed.clear();
        ASSERT_TRUE(Step(now));
        ASSERT_EQ(s_elapsed.size(), 1u);
        EXPECT_EQ(s_elapsed[0], 25u);
    }
    EXPECT_EQ(m_context->clock, 1075u);
    EventSetFrameStep(0);
    s_elapsed.clear();
    // The 16 is measured from 5000, so the fixed frames kept recording the real time; otherwise
    // this frame would see a jump.
    ASSERT_TRUE(Step(5016));
    EXPECT_EQ(s_elapsed, std::vector<u32>{16});
}

// Each guarded call runs in a child process, where it must exit with code 1 and print the text of
// the failed check.
TEST(EvtStepDeathTest, Guards) {
    EXPECT_EXIT(EventContextGetActive(), ::testing::ExitedWithCode(1), "PropContextGet\\(\\)");
    EXPECT_EXIT(EventPost(nullptr, nullptr, 1, nullptr, 0), ::testing::ExitedWithCode(1), "context");
    EXPECT_EXIT(EventContextCreate(nullptr, 0, nullptr, nullptr), ::testing::ExitedWithCode(1),
                "createHandler");
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_CREATE));
            EventTimerAdd(1.0f, OnTimer, 0);
        },
        ::testing::ExitedWithCode(1), "context");
}

// ---- the interactive context on the executive's workers ------------------------------------------

// Runs ExeRun on a thread of its own; TRUE when it returned (the bound only guards a hang).
static BOOL ExeRunReturns() {
    // The detached thread may outlive this function when the wait gives up, so both share
    // ownership of the counter; a local one could be gone when the thread adds to it.
    auto done = std::make_shared<CTestCounter>();
    std::thread([done] {
        ExeRun();
        done->Add();
    }).detach();
    return done->WaitFor(1);
}

// Raised on a worker while the test runs on its own thread, hence atomic.
static std::atomic<unsigned> s_quits;

static void ProbeQuit(const EventHdr *, const void *) {
    s_quits++;
}

class EvtRun : public ::testing::Test {
protected:
    void SetUp() override {
        EventResetForTest();
        s_quits = 0;
    }
};

TEST_F(EvtRun, QuitBeforeAnyContextSignalsShutdownAtOnce) {
    EventRequestQuit();
    EXPECT_TRUE(ExeRunReturns());
}

// Four producers post 250,000 messages each; every one arrives, each producer's in order.
static const unsigned kProducers = 4;
static const u32 kPosts = 250000;
// The sequence number expected next from each producer. It needs no lock: the test fills it before
// the context exists, the message handler updates it, and the test reads it again after ExeRun has
// returned.
static std::vector<u32> s_nextSeq;
static std::atomic<u32> s_received;
static std::atomic<u32> s_outOfOrder;
static CTestCounter *s_allReceived, *s_contextRunning;

static void CountMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u32 *data = (const u32 *)EventReadMessage(payload, &msg);
    u32 producer, seq;
    memcpy(&producer, data, 4);
    memcpy(&seq, (const u8 *)data + 4, 4);
    // The producer is checked before it is used as an index. A mismatch doesn't advance the
    // expected number, so one lost message makes each later one from that producer count as out of
    // order.
    if (msg.msgId != 77 || msg.bytes != 8 || producer >= kProducers || seq != s_nextSeq[producer])
        s_outOfOrder++;
    else
        s_nextSeq[producer]++;
    if (++s_received == kProducers * kPosts)
        s_allReceived->Add();
}
static std::atomic<EventContext *> s_running;
static void MessageCreate(const EventHdr *, const void *) {
    EventSetMaxFrameRate(0);
    EventRegisterHandler(EVENT_MESSAGE, CountMessage, 0);
    EventRegisterHandler(EVENT_QUIT, ProbeQuit, 0);
    // Published before the counter is raised, so a test that has waited on the counter reads a
    // pointer that is set.
    s_running = EventContextGetActive();
    s_contextRunning->Add();
}

TEST_F(EvtRun, FourProducersArriveCompleteAndInOrder) {
    s_nextSeq.assign(kProducers, 0);
    s_received = 0;
    s_outOfOrder = 0;
    s_running = nullptr;
    // The handlers reach these locals through static pointers, so the context must be done with
    // them before the test returns.
    CTestCounter allReceived, contextRunning;
    s_allReceived = &allReceived;
    s_contextRunning = &contextRunning;
    EventContextCreate(MessageCreate, 0, nullptr, nullptr);
    // The workers run the context as soon as it is created; ExeRun comes in at the end, to see the
    // shutdown through.
    ASSERT_TRUE(contextRunning.WaitFor(1));
    EventContext *context = s_running.load();

    std::vector<std::thread> producers;
    std::atomic<u32> refused{0};
    for (u32 p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, context, &refused] {
            for (u32 seq = 0; seq < kPosts; ++seq) {
                u32 data[2] = {p, seq};
                if (!EventPost(context, nullptr, 77, data, sizeof(data)))
                    refused++;
            }
        });
    }
    for (std::thread &t : producers)
        t.join();
    // Waits before asking for the quit, because a quit closes the queue. A single refused or lost
    // post keeps the count below 1,000,000 and this wait runs to its bound.
    EXPECT_TRUE(allReceived.WaitFor(1, 60));

    EventRequestQuit();
    EXPECT_TRUE(ExeRunReturns());
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_EQ(s_received.load(), kProducers * kPosts);
    EXPECT_EQ(s_outOfOrder.load(), 0u);
    for (u32 p = 0; p < kProducers; ++p)
        EXPECT_EQ(s_nextSeq[p], kPosts);
    EXPECT_EQ(s_quits.load(), 1u);
}
