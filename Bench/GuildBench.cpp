// The territory search: 4,096 records of one finished batch searched by map key, half the keys
// present and half absent, against std::lower_bound on a sorted std::vector of the same keys;
// the batch itself (records appended, then sorted at its end) against std::sort of the bare
// keys; and guild records found by their 16-byte key against a swiss-table map of the same keys.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

// The peer of the batch: the bare keys sorted.
void BM_VectorSort(benchmark::State &state) {
    Batch b = MakeKeys();
    for (auto _ : state) {
        std::vector<u32> sorted = b.keys;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * b.keys.size());
}
BENCHMARK(BM_VectorSort);

constexpr u32 kGuilds = 4096;

std::vector<GuildKey> MakeGuildKeys() {
    std::mt19937 rng(127);
    std::vector<GuildKey> keys(kGuilds);
    for (GuildKey &key : keys)
        for (u32 &word : key.words)
            word = rng();
    return keys;
}

void BM_GuildFindByKey(benchmark::State &state) {
    BenchProgramContext program;
    const std::vector<GuildKey> keys = MakeGuildKeys();
    for (u32 i = 0; i < kGuilds; ++i) {
        GuildRecordFields fields = {};
        fields.guildId = i + 1;
        fields.key = keys[i];
        fields.name = u"Guild";
        fields.tag = u"TAG";
        GuildCliStoreRecord(fields, TRUE);
    }
    for (auto _ : state)
        for (const GuildKey &key : keys)
            benchmark::DoNotOptimize(GuildCliFindRecordByKey(key));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.size());
}
BENCHMARK(BM_GuildFindByKey);

void BM_AbslFindByKey(benchmark::State &state) {
    const std::vector<GuildKey> keys = MakeGuildKeys();
    absl::flat_hash_map<std::array<uint32_t, 4>, u32> map;
    for (u32 i = 0; i < kGuilds; ++i)
        map.emplace(std::array<uint32_t, 4>{keys[i].words[0], keys[i].words[1], keys[i].words[2], keys[i].words[3]},
                    i + 1);
    for (auto _ : state)
        for (const GuildKey &key : keys) {
            auto it = map.find(std::array<uint32_t, 4>{key.words[0], key.words[1], key.words[2], key.words[3]});
            benchmark::DoNotOptimize(it != map.end() ? &it->second : nullptr);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * keys.size());
}
BENCHMARK(BM_AbslFindByKey);

}  // namespace

BENCHMARK_MAIN();
