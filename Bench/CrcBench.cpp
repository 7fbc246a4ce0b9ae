// CrcCompute against zlib's crc32 on the same 1 MiB buffer, timed alternately in one run: both
// rates in GB/s and their ratio (above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"

// Measures the throughput of two checksum functions over one pseudo-random buffer, which is filled
// on the first call and reused afterwards. The benchmark fetches it before its loop, so the
// filling is not timed, then sums each function's time separately and turns the sums into rates at
// the end.
static const std::vector<u8> &Buffer() {
    static std::vector<u8> buf = [] {
        std::vector<u8> b(1 << 20);
        std::mt19937 rng(7);
        for (u8 &x : b)
            x = (u8)rng();
        return b;
    }();
    return buf;
}

static void BM_CrcVsZlib(benchmark::State &state) {
    const std::vector<u8> &buf = Buffer();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, zlib{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(CrcCompute(0, buf.data(), (unsigned)buf.size()));
        // This reading ends the first interval and starts the second, so no time falls between
        // them.
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(crc32(0, buf.data(), (uInt)buf.size()));
        auto t2 = Clock::now();
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    double bytes = (double)buf.size() * (double)state.iterations();
    // For example, 1,000 iterations cover 1,048,576,000 bytes; 0.1 s in total gives about 10.49
    // GB/s.
    double oursGBps = bytes / std::chrono::duration<double>(ours).count() / 1e9;
    double zlibGBps = bytes / std::chrono::duration<double>(zlib).count() / 1e9;
    state.counters["CrcCompute_GBps"] = oursGBps;
    state.counters["zlib_GBps"] = zlibGBps;
    state.counters["ratio"] = oursGBps / zlibGBps;
}
BENCHMARK(BM_CrcVsZlib)->MinTime(1.0);

BENCHMARK_MAIN();
