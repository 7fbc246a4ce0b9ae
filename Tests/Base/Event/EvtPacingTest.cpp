// Frame pacing: the schedule on the injected clock, as counts and order, and a live probe of the
// interactive context on the executive's workers that judges no rate (see Bench/EventBench.cpp
// for the speed). The probe runs alone (see Tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeApi.h"
#include "Tests/TestSupport.h"

namespace EvtPacingTestNs {

// ---- the schedule on the injected clock -----------------------------------------------------------

static u32 s_fakeMs;
static u32 FakeMs() {
    return s_fakeMs;
}

struct PaceRun {
    std::vector<u32> starts;  // ExeTimeGetMs at each frame start
    unsigned waits = 0;       // sleeps between frames
};

// Runs the loop as the owning worker does: each turn either sleeps the wait (moving the clock by
// it, plus lateMs on every third sleep) or starts a frame that takes frameMs (stallMs for frame
// 10). Runs until the clock has moved on by ms.
static PaceRun Simulate(u32 fps, u32 ms, u32 frameMs, u32 lateMs = 0, u32 stallMs = 0) {
    ExeTimeSetSourceForTest(FakeMs);
    PaceRun run;
    EventPace pace;
    const u32 usPerFrame = (1000000 + fps - 1) / fps;
    const u32 begin = ExeTimeGetMs();
    EventPaceReset(&pace, begin);
    while (TimeDiff(ExeTimeGetMs(), begin) < (int)ms) {
        u32 now = ExeTimeGetMs();
        if (u32 wait = EventPaceWait(&pace, now)) {
            ++run.waits;
            s_fakeMs += wait + (run.waits % 3 == 0 ? lateMs : 0);
            continue;
        }
        EventPaceStart(&pace, now, usPerFrame);
        run.starts.push_back(now);
        s_fakeMs += run.starts.size() == 10 && stallMs ? stallMs : frameMs;
    }
    ExeTimeSetSourceForTest(nullptr);
    return run;
}

// The most frame starts within any 1,000 ms.
static size_t MostInASecond(const std::vector<u32> &starts) {
    size_t most = 0;
    for (size_t i = 0, j = 0; i < starts.size(); ++i) {
        while (j < starts.size() && TimeDiff(starts[j], starts[i]) < 1000)
            ++j;
        most = std::max(most, j - i);
    }
    return most;
}

TEST(EvtPace, CheapFramesRunAtTheCapAndTheLoopWaitsBetweenThem) {
    struct Case {
        u32 fps, frameMs, lateMs;
    } cases[] = {{60, 0, 0}, {60, 3, 0}, {50, 1, 0}, {144, 0, 0}, {15, 2, 0}, {60, 1, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.fps << " fps, frames of " << k.frameMs << " ms, late " << k.lateMs);
        s_fakeMs = 5000;
        PaceRun run = Simulate(k.fps, 10000, k.frameMs, k.lateMs);
        // Never more than the cap within a second, and the cap on average over ten.
        EXPECT_LE(MostInASecond(run.starts), k.lateMs ? k.fps + 1 : k.fps);
        EXPECT_GE(run.starts.size(), 10 * k.fps - 1);
        EXPECT_LE(run.starts.size(), 10 * k.fps + 1);
        // Frame n starts no earlier than n periods after the first.
        for (size_t n = 0; n < run.starts.size(); ++n)
            ASSERT_GE((u64)TimeDiff(run.starts[n], run.starts[0]) * 1000, n * ((1000000 + k.fps - 1) / k.fps))
                << n;
        // One wait a frame at most: between frames the loop sleeps, it never spins.
        EXPECT_LE(run.waits, run.starts.size());
    }
}

TEST(EvtPace, SlowFramesAndAStallRunBackToBackWithoutABurst) {
    // Frames slower than the period: no waits, one frame after the other.
    s_fakeMs = 5000;
    PaceRun slow = Simulate(60, 2000, 25);
    EXPECT_EQ(slow.waits, 0u);
    EXPECT_EQ(slow.starts.size(), 80u);
    // A stall of 300 ms: the schedule starts again after it instead of catching up at once.
    s_fakeMs = 5000;
    PaceRun stalled = Simulate(60, 3000, 1, 0, 300);
    for (size_t n = 11; n < stalled.starts.size(); ++n)
        ASSERT_GE(TimeDiff(stalled.starts[n], stalled.starts[n - 1]), 16) << n;
}

TEST(EvtPace, TheScheduleCrossesTheClockWrap) {
    ExeTimeSetSourceForTest(FakeMs);
    s_fakeMs = 0;
    u32 offset = ExeTimeGetMs();
    ExeTimeSetSourceForTest(nullptr);
    s_fakeMs = 0xFFFFF000u - offset;  // the loop's clock wraps after about 4 s
    PaceRun run = Simulate(60, 10000, 1);
    EXPECT_LE(MostInASecond(run.starts), 60u);
    EXPECT_GE(run.starts.size(), 599u);
    EXPECT_LE(run.waits, run.starts.size());
}

// ---- the live probe ---------------------------------------------------------------------------------

static std::atomic<unsigned> s_quits;
static std::atomic<size_t> s_frames;
static CTestCounter s_framesCounted;
static std::atomic<unsigned> s_stepSleeps;
static pthread_t s_stepThread;
static std::atomic<bool> s_started, s_otherThread;
static void (*s_realSleep)(unsigned);

static void CountingSleep(unsigned ms) {
    if (s_started && pthread_equal(pthread_self(), s_stepThread))
        s_stepSleeps++;
    s_realSleep(ms);
}
static void ProbeFrame(const EventHdr *, const void *) {
    if (!pthread_equal(pthread_self(), s_stepThread))
        s_otherThread = true;
    s_frames++;
    s_framesCounted.Add();
}
static void ProbeQuit(const EventHdr *, const void *) {
    s_quits++;
}
static void ProbeCreate(const EventHdr *, const void *) {
    s_stepThread = pthread_self();
    s_started = true;
    EventSetMaxFrameRate(60);
    EventRegisterHandler(EVENT_FRAME_BEGIN, ProbeFrame, 0);
    EventRegisterHandler(EVENT_QUIT, ProbeQuit, 0);
}

// The owning worker steps every frame, sleeps between them (a few sleeps a frame, not one a
// millisecond), and a quit ends the context once.
TEST(EvtPacing, OneWorkerStepsTheFramesAndSleepsBetweenThemThenQuits) {
    EventResetForTest();
    s_quits = 0;
    s_frames = 0;
    s_stepSleeps = 0;
    s_started = false;
    s_otherThread = false;
    s_realSleep = s_api.sleep;
    s_api.sleep = CountingSleep;
    int framesBefore = s_framesCounted.Get();
    EventContextCreate(ProbeCreate, 0, nullptr, nullptr);
    EXPECT_EQ(EventContextCountForTest(), 1u);
    // Paced frames take the real clock's time to come; the bound only guards a hang, and only
    // that they come is judged, not how fast.
    s_framesCounted.WaitFor(framesBefore + 60, 60);
    EventRequestQuit();
    ExeRun();  // returns once the context has ended
    size_t frames = s_frames;
    unsigned sleeps = s_stepSleeps;
    s_api.sleep = s_realSleep;
    EventSetMaxFrameRate(0);

    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(s_quits.load(), 1u);
    EXPECT_GE(frames, 60u);
    EXPECT_FALSE(s_otherThread.load());  // the second worker never steps it
    EXPECT_LE(sleeps, 3 * frames + 10) << frames << " frames";
}

}  // namespace EvtPacingTestNs
