// One step of the hardware stress test (one pass over a block, with its bookkeeping) against the
// same arithmetic written as a plain loop.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "Base/Os/OsSystem.h"

static void BM_StressTestStep(benchmark::State &state) {
    OsStressTestResetForTest();
    OsStressTestRunSteps(8);  // the refill
    unsigned steps = 0;
    for (auto _ : state) {
        if (++steps == 8 * 1024) {
            // Keep clear of the refill steps at the end of a cycle.
            state.PauseTiming();
            OsStressTestResetForTest();
            OsStressTestRunSteps(8);
            steps = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(OsStressTestRunSteps(1));
    }
}
BENCHMARK(BM_StressTestStep)->Unit(benchmark::kMicrosecond);

static u32 Hi(double value) {
    u64 bits;
    memcpy(&bits, &value, sizeof(bits));
    return (u32)(bits >> 32);
}

static void BM_PlainLoopPass(benchmark::State &state) {
    std::vector<double> e(65536);
    for (unsigned j = 0; j < e.size(); ++j)
        e[j] = j + 1;
    u32 x = 0;
    unsigned passes = 0;
    for (auto _ : state) {
        if (++passes == 1024) {
            for (unsigned j = 0; j < e.size(); ++j)
                e[j] = j + 1;
            x = 0;
            passes = 0;
        }
        for (unsigned n = 0; n < 1024; ++n) {
            x += 0x10293841;
            u32 i1 = x & 0xFFFF;
            x *= Hi(e[i1]);
            u32 i2 = x & 0xFFFF;
            x ^= Hi(e[i2]);
            u32 i3 = x & 0xFFFF;
            x -= Hi(e[i3]);
            e[i1] = e[i2] + e[i1];
            e[i2] = e[i3] + e[i2];
            u32 i4 = x & 0xFFFF;
            e[i3] = 2 * e[i3];
            double s = e[i4] + e[i1];
            e[i4] = s;
            double q = (e[i1] * e[i2]) / (s + ((e[i2] + e[i1]) + e[i3]));
            while (q > 4294967295.0)
                q *= 1.0 / 65536.0;
            e[i4] = q;
        }
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_PlainLoopPass)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
