// A probe of the interactive context's frame pacing on the executive's workers. It runs alone
// (see Tests/CMakeLists.txt): other tests' load would make its frames late.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/OsTime.h"
#include "Engine/Event/EvtContext.h"

static std::atomic<unsigned> s_quits;
static std::vector<u64> s_frameTimes;  // performance counter at each frame begin
static std::atomic<size_t> s_frames;
static pthread_t s_stepThread;
static std::atomic<bool> s_otherThread;

static void ProbeFrame(const EventHdr *, const void *) {
    if (!pthread_equal(pthread_self(), s_stepThread))
        s_otherThread = true;
    if (s_frameTimes.size() < s_frameTimes.capacity())
        s_frameTimes.push_back(OsTimeGetPerfCounter());
    s_frames++;
}
static void ProbeQuit(const EventHdr *, const void *) {
    s_quits++;
}
static void ProbeCreate(const EventHdr *, const void *) {
    s_stepThread = pthread_self();
    EventSetMaxFrameRate(60);
    EventRegisterHandler(EVENT_FRAME_BEGIN, ProbeFrame, 0);
    EventRegisterHandler(EVENT_QUIT, ProbeQuit, 0);
}

TEST(EvtPacing, SixtyFramesASecondThenQuit) {
    EventResetForTest();
    s_frameTimes.reserve(2000);
    EventContextCreate(ProbeCreate, 0, nullptr, nullptr);
    EXPECT_EQ(EventContextCountForTest(), 1u);
    // Probe three two-second windows once the context runs. Too many frames is always a fault;
    // too few can be a busy machine's late wake-ups, so one good window of three is enough.
    auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s_frames < 10 && std::chrono::steady_clock::now() < wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t counts[3];
    for (size_t &count : counts) {
        size_t first = s_frames;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        count = s_frames - first;
    }

    EventRequestQuit();
    ExeRun();  // returns once the context has ended
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(s_quits.load(), 1u);
    EventSetMaxFrameRate(0);

    size_t best = 0;
    for (size_t count : counts) {
        EXPECT_LE(count, 125u);
        best = std::max(best, count);
    }
    EXPECT_GE(best, 115u) << counts[0] << " " << counts[1] << " " << counts[2];
    EXPECT_FALSE(s_otherThread.load());  // the second worker never steps it
    // Frames start at least a period apart, but the probe runs a varying while after each
    // start (other frame handlers, a busy machine), so single gaps can look short after a late
    // one. Ten consecutive gaps must still span nearly ten periods. The first steps also start
    // the input layer (its pads), so the probe begins where the counts do.
    for (size_t i = 21; i < s_frameTimes.size(); ++i)
        EXPECT_GE(OsTimePerfToUs(s_frameTimes[i] - s_frameTimes[i - 10]), 150000u) << i;
}
