// A 16-page wizard walked forward to its end and back to its first page, over and over: next and
// back pairs per second through UiInterfaceState, timed alternately in the same run with a plain
// walk over two arrays of the same links, and the ratio (how many plain pairs one pair costs).
#include <benchmark/benchmark.h>

#include <chrono>

#include "Client/Ui/Shared/UiInterfaceState.h"

namespace {

constexpr u32 kPages = 16;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

static void BM_UiStateNextBackVsArrays(benchmark::State &state) {
    UiInterfaceState chain(kPages, 0);
    i32 next[kPages], prev[kPages];
    for (u32 page = 0; page < kPages; ++page)
        next[page] = prev[page] = -1;
    for (u32 page = 0; page + 1 < kPages; ++page) {
        chain.SetNext(page + 1);
        chain.Next();
        next[page] = (i32)page + 1;
    }
    chain.SetState(0);

    Clock::duration timedChain{}, timedArrays{};
    u32 sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (u32 step = 1; step < kPages; ++step)
            sink += chain.Next();
        for (u32 step = 1; step < kPages; ++step)
            sink += chain.Back();
        benchmark::DoNotOptimize(sink);
        const auto t1 = Clock::now();
        u32 cur = 0;
        for (u32 step = 1; step < kPages; ++step) {
            const u32 to = (u32)next[cur];
            prev[to] = (i32)cur;
            cur = to;
            sink += cur;
            benchmark::DoNotOptimize(prev);
        }
        for (u32 step = 1; step < kPages; ++step) {
            cur = (u32)prev[cur];
            sink += cur;
            benchmark::DoNotOptimize(cur);
        }
        benchmark::DoNotOptimize(sink);
        const auto t2 = Clock::now();
        timedChain += t1 - t0;
        timedArrays += t2 - t1;
    }
    const double pairs = (double)state.iterations() * (kPages - 1);
    state.counters["chain_pairs_per_s"] = pairs / Seconds(timedChain);
    state.counters["arrays_pairs_per_s"] = pairs / Seconds(timedArrays);
    state.counters["chain_over_arrays"] = Seconds(timedChain) / Seconds(timedArrays);
}
BENCHMARK(BM_UiStateNextBackVsArrays);

BENCHMARK_MAIN();
