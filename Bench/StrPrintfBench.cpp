// StrPrintf against the C library's snprintf on the same formats, timed alternately in one run:
// nanoseconds per call for both and their ratio (above 1 means ours is faster). The wide form is
// timed against snprintf too, since that is what it replaces.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>

#include "Base/Rtl/Str.h"

using Clock = std::chrono::steady_clock;

// Times ours(i) and theirs(i) alternately; reports ns per call and their ratio.
template <class Ours, class Theirs>
static void Alternate(benchmark::State &state, Ours ours, Theirs theirs) {
    Clock::duration a{}, b{};
    unsigned i = 0;
    for (auto _ : state) {
        ++i;
        auto t0 = Clock::now();
        ours(i);
        auto t1 = Clock::now();
        theirs(i);
        auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    double n = (double)state.iterations();
    double oursNs = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(a).count() / n;
    double theirsNs = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(b).count() / n;
    state.counters["StrPrintf_ns"] = oursNs;
    state.counters["snprintf_ns"] = theirsNs;
    state.counters["ratio"] = theirsNs / oursNs;
}

// A typical log line: text, unsigned, hex, signed.
#define LOG_FORMAT "%s: file %u stream %08x offset %d"

static void BM_LogLine(benchmark::State &state) {
    char ours[256], theirs[256];
    Alternate(
        state,
        [&](unsigned i) {
            StrPrintf(ours, sizeof(ours), LOG_FORMAT, "ArchiveRead", i, i * 2654435761u, -(int)i);
            benchmark::DoNotOptimize(ours);
        },
        [&](unsigned i) {
            snprintf(theirs, sizeof(theirs), LOG_FORMAT, "ArchiveRead", i, i * 2654435761u, -(int)i);
            benchmark::DoNotOptimize(theirs);
        });
}
BENCHMARK(BM_LogLine)->MinTime(1.0);

static void BM_WideLogLine(benchmark::State &state) {
    char16_t ours[256];
    char theirs[256];
    Alternate(
        state,
        [&](unsigned i) {
            StrPrintf(ours, 256, u"" LOG_FORMAT, u"ArchiveRead", i, i * 2654435761u, -(int)i);
            benchmark::DoNotOptimize(ours);
        },
        [&](unsigned i) {
            snprintf(theirs, sizeof(theirs), LOG_FORMAT, "ArchiveRead", i, i * 2654435761u, -(int)i);
            benchmark::DoNotOptimize(theirs);
        });
}
BENCHMARK(BM_WideLogLine)->MinTime(1.0);

// Floats go through the C library in the "C" locale: the cost of that detour.
static void BM_Float(benchmark::State &state) {
    char ours[64], theirs[64];
    Alternate(
        state,
        [&](unsigned i) {
            StrPrintf(ours, sizeof(ours), "%.2f %g", i * 1.25, i * 0.5);
            benchmark::DoNotOptimize(ours);
        },
        [&](unsigned i) {
            snprintf(theirs, sizeof(theirs), "%.2f %g", i * 1.25, i * 0.5);
            benchmark::DoNotOptimize(theirs);
        });
}
BENCHMARK(BM_Float)->MinTime(1.0);

BENCHMARK_MAIN();
