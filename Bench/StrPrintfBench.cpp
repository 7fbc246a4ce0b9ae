// StrPrintf against the C library's snprintf on the same formats, timed alternately in one run:
// nanoseconds per call for both and their ratio (above 1 means ours is faster). The wide form is
// timed against snprintf too, since that is what it replaces.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>

#include "Base/Rtl/Str.h"

using Clock = std::chrono::steady_clock;

static void Report(benchmark::State &state, Clock::duration ours, Clock::duration theirs) {
    double n = (double)state.iterations();
    double oursNs = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count() / n;
    double theirsNs =
        (double)std::chrono::duration_cast<std::chrono::nanoseconds>(theirs).count() / n;
    state.counters["StrPrintf_ns"] = oursNs;
    state.counters["snprintf_ns"] = theirsNs;
    state.counters["ratio"] = theirsNs / oursNs;
}

// A typical log line: text, unsigned, hex, signed.
static void BM_LogLine(benchmark::State &state) {
    char ours[256], theirs[256];
    Clock::duration a{}, b{};
    unsigned i = 0;
    for (auto _ : state) {
        ++i;
        auto t0 = Clock::now();
        StrPrintf(ours, sizeof(ours), "%s: file %u stream %08x offset %d", "ArchiveRead", i,
                  i * 2654435761u, -(int)i);
        benchmark::DoNotOptimize(ours);
        auto t1 = Clock::now();
        snprintf(theirs, sizeof(theirs), "%s: file %u stream %08x offset %d", "ArchiveRead", i,
                 i * 2654435761u, -(int)i);
        benchmark::DoNotOptimize(theirs);
        auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    Report(state, a, b);
}
BENCHMARK(BM_LogLine)->MinTime(1.0);

static void BM_WideLogLine(benchmark::State &state) {
    char16_t ours[256];
    char theirs[256];
    Clock::duration a{}, b{};
    unsigned i = 0;
    for (auto _ : state) {
        ++i;
        auto t0 = Clock::now();
        StrPrintf(ours, 256, u"%s: file %u stream %08x offset %d", u"ArchiveRead", i,
                  i * 2654435761u, -(int)i);
        benchmark::DoNotOptimize(ours);
        auto t1 = Clock::now();
        snprintf(theirs, sizeof(theirs), "%s: file %u stream %08x offset %d", "ArchiveRead", i,
                 i * 2654435761u, -(int)i);
        benchmark::DoNotOptimize(theirs);
        auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    Report(state, a, b);
}
BENCHMARK(BM_WideLogLine)->MinTime(1.0);

// Floats go through the C library in the "C" locale: the cost of that detour.
static void BM_Float(benchmark::State &state) {
    char ours[64], theirs[64];
    Clock::duration a{}, b{};
    double v = 0.5;
    for (auto _ : state) {
        v += 1.25;
        auto t0 = Clock::now();
        StrPrintf(ours, sizeof(ours), "%.2f %g", v, v);
        benchmark::DoNotOptimize(ours);
        auto t1 = Clock::now();
        snprintf(theirs, sizeof(theirs), "%.2f %g", v, v);
        benchmark::DoNotOptimize(theirs);
        auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    Report(state, a, b);
}
BENCHMARK(BM_Float)->MinTime(1.0);

BENCHMARK_MAIN();
