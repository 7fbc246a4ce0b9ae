// One step of the hardware stress test (one pass over a block, with its bookkeeping) against the
// same arithmetic run in a plain loop.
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

// The pass arithmetic alone over the same eight blocks, taken in turn, without the test's
// bookkeeping: what a step costs beyond the arithmetic and its memory traffic.
static void BM_PlainLoopPass(benchmark::State &state) {
    std::vector<double> buffer(8 * 65536);
    u32 sums[8] = {};
    unsigned steps = 0;
    for (auto _ : state) {
        if (steps % (8 * 1024) == 0) {
            for (unsigned j = 0; j < buffer.size(); ++j)
                buffer[j] = j % 65536 + 1;
            memset(sums, 0, sizeof(sums));
        }
        unsigned b = steps++ % 8;
        sums[b] = OsStressTestPass(buffer.data() + (size_t)b * 65536, sums[b]);
        benchmark::DoNotOptimize(sums[b]);
    }
}
BENCHMARK(BM_PlainLoopPass)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
