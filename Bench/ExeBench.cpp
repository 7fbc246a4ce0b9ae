// Queued 64 KiB reads through the worker queue against a plain pread loop on the same file, and
// the lateness of executive timers against a timerfd loop, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeFile.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/OsStr.h"

// The read benchmarks go over the same file in 512 chunks per iteration, either directly or
// through RunQueued, which issues one operation per chunk through a callback. Completions arrive
// in CountNotify, whose shared counter both limits how many operations are outstanding and tells
// when an iteration is finished. The timer benchmarks each collect 200 differences between actual
// and due time per iteration, in microseconds on the monotonic clock, and report percentiles over
// all iterations together.
static const unsigned kChunk = 64 << 10;
static const unsigned kFileBytes = 32 << 20;

// A 32 MiB file in the temporary folder, made once; the page cache keeps it warm for both sides.
static const std::string &BenchFile() {
    static std::string path;
    if (path.empty()) {
        const char *tmp = getenv("TMPDIR");
        // TMPDIR is used only if it is an absolute path. The process id in the name keeps runs at
        // the same time apart.
        path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vy-exebench-" + std::to_string(getpid());
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        std::vector<char> chunk(kChunk, 'v');
        for (unsigned off = 0; off < kFileBytes; off += kChunk)
            (void)!pwrite(fd, chunk.data(), kChunk, off);
        close(fd);
        // Registered after the static string was constructed, so at exit it runs before the
        // string's destructor and can still read the path.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

static void BM_PreadLoop(benchmark::State &state) {
    int fd = open(BenchFile().c_str(), O_RDONLY);
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        for (unsigned off = 0; off < kFileBytes; off += kChunk)
            benchmark::DoNotOptimize(pread(fd, buf.data(), kChunk, off));
    }
    close(fd);
    state.SetBytesProcessed((int64_t)state.iterations() * kFileBytes);
}
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond);

static std::atomic<unsigned> s_completed;

static void CountNotify(W9xFile *, unsigned, ExeFileNotifyInfo *, void **) {
    // Release pairs with the acquire loads in RunQueued: a thread that sees the new count also
    // sees what this thread wrote before it.
    s_completed.fetch_add(1, std::memory_order_release);
}

// Queues one operation per chunk of the file with notification, keeping at most inFlight queued,
// as the file layer issues them; queue(file, i) queues operation i.
template <class Queue>
static void RunQueued(benchmark::State &state, Queue queue) {
    const std::string &path = BenchFile();
    // UTF-16 never needs more units than UTF-8 needs bytes, so the byte length plus one for the
    // terminator is enough.
    std::u16string wide(path.size() + 1, 0);
    OsStrFromUtf8Strict(wide.data(), path.c_str(), wide.size());
    unsigned error;
    W9xFile *file = ExeFileOpen(wide.c_str(), CountNotify, &error, EXE_FILE_OPEN_READ_ONLY, NULL,
                                NULL, NULL);
    const unsigned inFlight = (unsigned)state.range(0);
    const unsigned chunks = kFileBytes / kChunk;
    for (auto _ : state) {
        s_completed = 0;
        u32 last = 0;
        for (unsigned i = 0; i < chunks; ++i) {
            // The difference is the number of operations still outstanding. With a limit of 4,
            // operation 4 waits until the count is at least 1, since 4 - 0 >= 4. The loop spins
            // rather than sleeps, so no wake-up delay enters the timing.
            while (i - s_completed.load(std::memory_order_acquire) >= inFlight)
                ;
            last = queue(file, i);
        }
        ExeFileWait(file, last, -1);
        // The next iteration sets the counter to zero, so every notification of this one must have
        // been counted first; a late one would be credited to the wrong iteration.
        while (s_completed.load(std::memory_order_acquire) < chunks)
            ;
    }
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// The same reads as the pread loop, through the worker queue.
static void BM_QueuedReads(benchmark::State &state) {
    const unsigned inFlight = (unsigned)state.range(0);
    // Operation i reads into buffer i % inFlight, so with 4 in flight operation 5 uses buffer 1.
    // The buffers outlive RunQueued, which waits for all completions before it returns.
    std::vector<std::vector<char>> bufs(inFlight, std::vector<char>(kChunk));
    RunQueued(state, [&](W9xFile *file, unsigned i) {
        return ExeFileRead(file, bufs[i % inFlight].data(), (u64)i * kChunk, kChunk,
                           EXE_FILE_IO_NOTIFY, NULL);
    });
    state.SetBytesProcessed((int64_t)state.iterations() * kFileBytes);
}
BENCHMARK(BM_QueuedReads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The queue's own cost: as many operations, none of which transfers anything.
static void BM_QueuedNotifies(benchmark::State &state) {
    RunQueued(state, [](W9xFile *file, unsigned) { return ExeFileNotify(file, 1, NULL); });
}
BENCHMARK(BM_QueuedNotifies)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// ---- timer lateness ------------------------------------------------------------------------------

static i64 NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (i64)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Sorts the caller's vector in place. Three iterations of 200 firings give 600 values, so p50 is
// index 300 and p99 index 594.
static void ReportLateness(benchmark::State &state, std::vector<i64> &late) {
    std::sort(late.begin(), late.end());
    if (late.empty())
        return;
    state.counters["p50_us"] = (double)late[late.size() / 2];
    state.counters["p99_us"] = (double)late[late.size() * 99 / 100];
}

static const int kPeriodMs = 2;
static const int kFirings = 200;

struct LatenessTimer {
    i64 due;
    std::vector<i64> late;
    std::atomic<bool> done{false};

    static int Proc(void *param) {
        LatenessTimer *t = (LatenessTimer *)param;
        i64 now = NowUs();
        t->late.push_back(now - t->due);
        if ((int)t->late.size() >= kFirings) {
            // Set after the last push_back, so the benchmark thread, which reads the vector only
            // once it sees true, finds all values in it.
            t->done = true;
            return -1;
        }
        // Counted from this firing, not from the old due time, so lateness does not add up: due at
        // 2,000 us and fired at 2,100 us records 100 and makes 4,100 the next due time.
        t->due = now + kPeriodMs * 1000;
        return kPeriodMs;
    }
};

static void BM_ExeTimerLateness(benchmark::State &state) {
    std::vector<i64> late;
    for (auto _ : state) {
        LatenessTimer t;
        HExeTimer timer;
        // Must be set before the timer is created, because Proc reads it on the first firing.
        t.due = NowUs() + kPeriodMs * 1000;
        ExeTimerCreate(&timer, LatenessTimer::Proc, kPeriodMs, &t, NULL);
        while (!t.done.load())
            usleep(1000);
        // The timer holds the address of t, and done is set before Proc has returned, so the timer
        // has to be deleted before t goes out of scope.
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        late.insert(late.end(), t.late.begin(), t.late.end());
    }
    ReportLateness(state, late);
}
BENCHMARK(BM_ExeTimerLateness)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_TimerfdLateness(benchmark::State &state) {
    std::vector<i64> late;
    for (auto _ : state) {
        int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        for (int i = 0; i < kFirings; ++i) {
            i64 due = NowUs() + kPeriodMs * 1000;
            // The zero interval makes the timer fire once, after 2,000,000 ns. It is armed anew
            // each time round, so here too each due time is counted from after the last firing.
            itimerspec spec{{0, 0}, {0, kPeriodMs * 1000000}};
            timerfd_settime(fd, 0, &spec, NULL);
            u64 expirations;
            (void)!read(fd, &expirations, sizeof(expirations));
            late.push_back(NowUs() - due);
        }
        close(fd);
    }
    ReportLateness(state, late);
}
BENCHMARK(BM_TimerfdLateness)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
