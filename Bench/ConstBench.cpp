// One sealed-deck membership query (ConstSealedDeckContains, which regenerates the draws every
// time) against building the profession's deck once with ConstSealedDeckBuild and searching it,
// timed alternately in one run over the same queries: both rates and their ratio (above 1 means
// the query is faster than build-and-search).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Client/Const/Const.h"

static void BM_SealedDeckContainsVsBuild(benchmark::State &state) {
    // Every normal-pool skill a profession-4 deck may hold, for a handful of seeds.
    std::vector<unsigned> skills;
    for (unsigned s = 0; s < SKILLS; ++s) {
        if (ConstSkillGet(s)->profession == 4 && !(ConstSkillGet(s)->flags & SKILL_FLAG_SINGLE_SLOT))
            skills.push_back(s);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration contains{}, build{};
    u32 seed = 1;
    size_t queries = 0;
    for (auto _ : state) {
        ++seed;
        unsigned skill = skills[seed % skills.size()];
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(ConstSealedDeckContains(skill, seed, 4, FALSE));
        auto t1 = Clock::now();
        TArray<u32> deck;
        ConstSealedDeckBuild(&deck, seed, 20, 4, TRUE);
        bool found = false;
        for (unsigned i = 0; i < deck.Count() && !found; ++i)
            found = deck[i] == skill;
        benchmark::DoNotOptimize(found);
        auto t2 = Clock::now();
        contains += t1 - t0;
        build += t2 - t1;
        ++queries;
    }
    double containsPerSec = (double)queries / std::chrono::duration<double>(contains).count();
    double buildPerSec = (double)queries / std::chrono::duration<double>(build).count();
    state.counters["Contains_per_s"] = containsPerSec;
    state.counters["BuildAndSearch_per_s"] = buildPerSec;
    state.counters["ratio"] = containsPerSec / buildPerSec;
}
BENCHMARK(BM_SealedDeckContainsVsBuild)->MinTime(1.0);

BENCHMARK_MAIN();
