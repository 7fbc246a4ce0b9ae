// The territory search: 4,096 records of one finished batch searched by map key, half the keys
// present and half absent, against std::lower_bound on a sorted std::vector of the same keys;
// and the batch itself (records appended, then sorted at its end).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Guild/GuildCliInt.h"

namespace {

struct Batch {
    std::vector<u32> keys;     // as sent
    std::vector<u32> lookups;  // shuffled, present and absent alike
};

Batch MakeKeys() {
    std::mt19937 rng(126);
    Batch b;
    for (u32 i = 0; i < GUILD_TERRITORY_MAX; ++i)
        b.keys.push_back(rng() & ~1u);  // even keys; odd ones are absent
    for (u32 i = 0; i < GUILD_TERRITORY_MAX; ++i)
        b.lookups.push_back(b.keys[rng() % b.keys.size()] | (i & 1));
    std::shuffle(b.lookups.begin(), b.lookups.end(), rng);
    return b;
}

void SendBatch(const Batch &b) {
    for (u32 key : b.keys)
        GuildCliTerritoryAdd(key, 0, 0, 0, u"Guild", u"TAG", GuildCape{});
    GuildCliTerritoryEnd(0, 0);
}

void BM_TerritoryFind(benchmark::State &state) {
    BenchProgramContext program;
    Batch b = MakeKeys();
    SendBatch(b);
    for (auto _ : state)
        for (u32 key : b.lookups)
            benchmark::DoNotOptimize(GuildCliFindMapRecord(key));
    state.SetItemsProcessed((int64_t)state.iterations() * b.lookups.size());
}
BENCHMARK(BM_TerritoryFind);

// The peer: the bare keys, sorted, and the same lower-bound test of a hit.
void BM_VectorLowerBound(benchmark::State &state) {
    Batch b = MakeKeys();
    std::vector<u32> sorted = b.keys;
    std::sort(sorted.begin(), sorted.end());
    for (auto _ : state)
        for (u32 key : b.lookups) {
            auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
            benchmark::DoNotOptimize(it != sorted.end() && *it == key ? &*it : nullptr);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * b.lookups.size());
}
BENCHMARK(BM_VectorLowerBound);

void BM_TerritoryBatch(benchmark::State &state) {
    BenchProgramContext program;
    Batch b = MakeKeys();
    for (auto _ : state)
        SendBatch(b);
    state.SetItemsProcessed((int64_t)state.iterations() * b.keys.size());
}
BENCHMARK(BM_TerritoryBatch);

}  // namespace

BENCHMARK_MAIN();
