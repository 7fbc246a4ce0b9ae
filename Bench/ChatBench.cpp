// One 122-unit chat line through the character rule and then the word filter at level 3, timed
// alternately with a plain copy of the same line in one run: nanoseconds per line for both and
// their ratio (how many copies one filtered line costs). No outside filter to compare against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "Net/GameLib/ChatText.h"

static void BM_ChatLineVsCopy(benchmark::State &state) {
    // Mixed case, punctuation, a listed word, a split one and full-width letters: every path.
    const char16_t line[] =
        u"Anyone up for the Grumbix run? We need a healer, p.l o r f; blat! "
        u"\uFF47\uFF4F\uFF4F\uFF44 luck all, meet at the gate in 5 minutes, bring mana";
    static_assert(sizeof(line) / sizeof(line[0]) == 123);
    char16_t dst[122];
    using Clock = std::chrono::steady_clock;
    Clock::duration filter{}, copy{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        u32 failure;
        ChatTextFilter(dst, line, 122, 0, FALSE, &failure);
        ChatFilterProfanity(dst, 3);
        benchmark::DoNotOptimize(dst);
        auto t1 = Clock::now();
        memcpy(dst, line, sizeof(dst));
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        filter += t1 - t0;
        copy += t2 - t1;
    }
    double n = (double)state.iterations();
    double filterNs = std::chrono::duration<double, std::nano>(filter).count() / n;
    double copyNs = std::chrono::duration<double, std::nano>(copy).count() / n;
    state.counters["filter_ns_per_line"] = filterNs;
    state.counters["copy_ns_per_line"] = copyNs;
    state.counters["filter_over_copy"] = filterNs / copyNs;
}
BENCHMARK(BM_ChatLineVsCopy);

BENCHMARK_MAIN();
