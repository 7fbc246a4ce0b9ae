// The event loop against plain alternatives, in one run:
// - pacing: 10 s at 60 frames per second, the frames a second reached, the deviation of frame
//   intervals from 16,667 us (p50, p99) and the CPU the whole process used, for the interactive context on the workers and for a
//   thread looping on sleep_until;
// - posting: 4 producers posting to one consumer, messages per second through EventPost and
//   through a std::mutex-guarded std::deque drained by a thread.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Os/Exe.h"
#include "Client/Main/ProgramModules.h"

using Clock = std::chrono::steady_clock;

// Both pacing benchmarks collect frame start times in microseconds and give them to one reporting
// function, so their counters are computed alike. The event loop is driven through RunContext,
// which creates a context, runs the measuring code on the calling thread while handlers run
// elsewhere, then requests quit and runs the executive. Handlers and measuring code meet in
// file-level state: the frame start vector, the message count and the consumer's context pointer.
// Both posting benchmarks share one producer function and differ in the callback it is given. The
// program's modules are registered in main before a benchmark starts.
static const double kPeriodUs = 1e6 / 60;
static const int kPacingSeconds = 10;

// This clock sums the time of all threads of the process, so the share computed from it can pass
// 100 percent when several threads are busy at once.
static double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// p50 and p99 of |interval - period| in microseconds, and the CPU share of one core.
static void ReportPacing(benchmark::State &state, const std::vector<u64> &startsUs, double cpuSeconds,
                         double wallSeconds) {
    std::vector<double> deviation;
    // n starts give n - 1 intervals. The deviation is absolute, so a frame 500 us early counts the
    // same as one 500 us late.
    for (size_t i = 1; i < startsUs.size(); ++i)
        deviation.push_back(std::fabs((double)(startsUs[i] - startsUs[i - 1]) - kPeriodUs));
    std::sort(deviation.begin(), deviation.end());
    // With fewer than two starts there is no interval, and the percentile lookups below would
    // index an empty vector; no counter is set then.
    if (deviation.empty())
        return;
    state.counters["frames"] = (double)startsUs.size();
    // The goal: the cap's 60 frames a second (the tests judge the schedule, not the machine).
    state.counters["fps"] = (double)startsUs.size() / wallSeconds;
    state.counters["dev_p50_us"] = deviation[deviation.size() / 2];
    // The index stays below the size for any non-empty list: 599 deviations give index 299 for p50
    // and 593 for p99.
    state.counters["dev_p99_us"] = deviation[deviation.size() * 99 / 100];
    state.counters["cpu_pct"] = 100.0 * cpuSeconds / wallSeconds;
}

static u64 NowUs() {
    return (u64)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Runs a context until quit and waits for the shutdown it signals.
static void RunContext(EventHandler create, const std::function<void()> &whileRunning) {
    EventResetForTest();
    EventContextCreate(create, 0, nullptr, nullptr);
    // Runs before ExeRun is entered, so the callback may wait for something a handler does, as the
    // posting benchmark does for s_consumer.
    whileRunning();
    // Quit is requested only once the callback has returned, so the context keeps running for the
    // whole measurement.
    EventRequestQuit();
    ExeRun();
}

// RecordFrame appends without a lock, so the vector may be read only after RunContext has
// returned.
static std::vector<u64> s_frameStarts;
static void RecordFrame(const EventHdr *, const void *) {
    s_frameStarts.push_back(NowUs());
}
static void PacedCreate(const EventHdr *, const void *) {
    EventSetMaxFrameRate(60);
    EventRegisterHandler(EVENT_FRAME_BEGIN, RecordFrame, 0);
}

static void BM_Pacing_EventLoop(benchmark::State &state) {
    for (auto _ : state) {
        s_frameStarts.clear();
        // Room for 700 starts where about 612 are expected (10.2 s at 60 a second), so push_back
        // does not reallocate during the measurement.
        s_frameStarts.reserve(kPacingSeconds * 70);
        double cpu0 = 0, cpu1 = 0;
        RunContext(PacedCreate, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settled
            // Read after the settling sleep, so the cost of starting the context stays out of the
            // CPU difference.
            cpu0 = ProcessCpuSeconds();
            std::this_thread::sleep_for(std::chrono::seconds(kPacingSeconds));
            cpu1 = ProcessCpuSeconds();
        });
        EventSetMaxFrameRate(0);
        ReportPacing(state, s_frameStarts, cpu1 - cpu0, kPacingSeconds);
    }
}
// One iteration already lasts over 10 s. Real time is used because the calling thread mostly
// sleeps and its own CPU time would say little.
BENCHMARK(BM_Pacing_EventLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

static void BM_Pacing_SleepUntil(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<u64> starts;
        starts.reserve(kPacingSeconds * 70);
        double cpu0 = ProcessCpuSeconds();
        std::thread loop([&] {
            auto next = Clock::now();
            auto end = next + std::chrono::seconds(kPacingSeconds);
            while (next < end) {
                std::this_thread::sleep_until(next);
                starts.push_back(NowUs());
                // The next deadline is counted from the last deadline, not from the wake-up, so
                // one late frame does not push back those after it. The step is 16,666.67 us
                // rounded up; 600 starts fit into the 10 s, the last at 9,983,533 us.
                next += std::chrono::microseconds(16667);
            }
        });
        loop.join();
        ReportPacing(state, starts, ProcessCpuSeconds() - cpu0, kPacingSeconds);
    }
}
BENCHMARK(BM_Pacing_SleepUntil)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- posting -----------------------------------------------------------------------------------

static const unsigned kProducers = 4;
static const u32 kPostsEach = 250000;
// Only the count matters and no other data is published through it, so the handler can add with
// relaxed order.
static std::atomic<u32> s_received;
static std::atomic<EventContext *> s_consumer;

static void CountMessage(const EventHdr *, const void *) {
    s_received.fetch_add(1, std::memory_order_relaxed);
}
static void ConsumerCreate(const EventHdr *, const void *) {
    EventSetMaxFrameRate(0);
    EventRegisterHandler(EVENT_MESSAGE, CountMessage, 0);
    // Published last: once the benchmark thread sees the pointer and starts posting, the message
    // handler is already registered. The other way round, early messages could go uncounted and
    // the wait for the full count would not end.
    s_consumer = EventContextGetActive();
}

// The callback is called from four threads at once and must allow that. All threads are joined
// before the return, so it may capture the caller's locals by reference.
static void Produce(const std::function<void(u32 producer, u32 seq)> &post) {
    std::vector<std::thread> threads;
    for (u32 p = 0; p < kProducers; ++p)
        threads.emplace_back([p, &post] {
            for (u32 seq = 0; seq < kPostsEach; ++seq)
                post(p, seq);
        });
    for (std::thread &t : threads)
        t.join();
}

static void BM_Posts_EventPost(benchmark::State &state) {
    for (auto _ : state) {
        s_received = 0;
        s_consumer = nullptr;
        double seconds = 0;
        RunContext(ConsumerCreate, [&] {
            // ConsumerCreate runs on another thread, so its pointer has to be polled for; this
            // wait lies before t0 and is not timed.
            while (!s_consumer.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EventContext *context = s_consumer.load();
            auto t0 = Clock::now();
            Produce([context](u32 p, u32 seq) {
                u32 data[2] = {p, seq};
                EventPost(context, nullptr, 1, data, sizeof(data));
            });
            // When Produce returns, the messages are posted but not necessarily handled. The clock
            // runs until the handler has counted all 4 x 250,000 = 1,000,000.
            while (s_received.load() < kProducers * kPostsEach)
                std::this_thread::yield();
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        });
        // Manual time leaves the creation and shutdown of the context out of the result.
        state.SetIterationTime(seconds);
        state.counters["posts_per_s"] = kProducers * kPostsEach / seconds;
    }
}
BENCHMARK(BM_Posts_EventPost)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_Posts_MutexDeque(benchmark::State &state) {
    for (auto _ : state) {
        // Carries the same values as the EventPost call above: id 1, a null pointer, a byte count
        // of 8 and the two data words.
        struct Msg {
            u32 msgId;
            void *proc;
            u32 bytes;
            u32 data[2];
        };
        std::mutex lock;
        std::deque<Msg> queue;
        u32 received = 0;
        auto t0 = Clock::now();
        std::thread consumer([&] {
            std::deque<Msg> batch;
            while (received < kProducers * kPostsEach) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    // The swap takes the whole backlog in constant time, so producers are held up
                    // only briefly. The batch was cleared before, so the producers get an empty
                    // deque back.
                    batch.swap(queue);
                }
                for (const Msg &m : batch)
                    benchmark::DoNotOptimize(m.data[1]), ++received;
                batch.clear();
            }
        });
        Produce([&](u32 p, u32 seq) {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(Msg{1, nullptr, 8, {p, seq}});
        });
        // The consumer leaves its loop only after the last message, so the join marks the end of
        // handling, as the count does for EventPost.
        consumer.join();
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["posts_per_s"] = kProducers * kPostsEach / seconds;
    }
}
BENCHMARK(BM_Posts_MutexDeque)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    ProgramRegisterModules();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
