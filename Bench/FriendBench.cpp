// Lookups in a friend table of 1,000 entries (friends and ignored people from the server's
// answers) by friend name, by guid and the chat's ignore check by character name, against
// absl::flat_hash_map::find on the same keys in the same run: the ratio of the lookups per second
// is the figure.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Bench/BenchContext.h"
#include "Client/Friend/FriendCli.h"

namespace {

constexpr unsigned ENTRIES = 1000;

using Guid = std::array<u32, 4>;

struct Keys {
    std::vector<std::u16string> names, characters;  // in a shuffled lookup order
    std::vector<Guid> guids;
};

std::u16string Name(const char *prefix, u32 n) {
    std::string text = prefix + std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Fills the table as the server's answers (client message 38) would; the keys it holds.
Keys MakeTable() {
    std::mt19937 rng(117);
    Keys keys;
    FriendCliClear();
    for (u32 i = 0; i < ENTRIES; ++i) {
        std::u16string name = Name("friend ", i), character = Name("Hero ", rng() % 1000000);
        Guid guid = {(u32)rng(), (u32)rng(), (u32)rng(), (u32)rng()};
        u8 payload[sizeof(EventMessage) + 104] = {};
        const EventMessage head = {38, nullptr, 104};
        const u32 category = i % 2 ? 1 : 2;
        memcpy(payload, &head, sizeof(head));
        u8 *m = payload + sizeof(head);
        memcpy(m + 4, &category, 4);
        memcpy(m + 8, guid.data(), 16);
        memcpy(m + 24, character.data(), character.size() * 2);
        memcpy(m + 64, name.data(), name.size() * 2);
        FriendCliOnEvent(nullptr, payload);
        keys.names.push_back(name);
        keys.characters.push_back(character);
        keys.guids.push_back(guid);
    }
    std::shuffle(keys.names.begin(), keys.names.end(), rng);
    std::shuffle(keys.characters.begin(), keys.characters.end(), rng);
    std::shuffle(keys.guids.begin(), keys.guids.end(), rng);
    return keys;
}

void BM_FriendFindByName(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    for (auto _ : state)
        for (const std::u16string &name : keys.names)
            benchmark::DoNotOptimize(FriendCliFindByName(name.c_str()));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.names.size());
    FriendCliClear();
}
BENCHMARK(BM_FriendFindByName);

void BM_FriendFindByGuid(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    for (auto _ : state)
        for (const Guid &guid : keys.guids)
            benchmark::DoNotOptimize(FriendCliFindByGuid(guid.data()));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.guids.size());
    FriendCliClear();
}
BENCHMARK(BM_FriendFindByGuid);

// Through Client/World's table, as the chat asks it.
void BM_FriendIsIgnored(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    for (auto _ : state)
        for (const std::u16string &character : keys.characters)
            benchmark::DoNotOptimize(FriendCliIsIgnored(character.c_str()));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.characters.size());
    FriendCliClear();
}
BENCHMARK(BM_FriendIsIgnored);

// The peers: hash maps from the same keys to the same entries.
void BM_HashFindByName(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    absl::flat_hash_map<std::u16string, const FriendEntry *> map;
    for (const std::u16string &name : keys.names)
        map.emplace(name, FriendCliFindByName(name.c_str()));
    for (auto _ : state)
        for (const std::u16string &name : keys.names)
            benchmark::DoNotOptimize(map.find(name));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.names.size());
    FriendCliClear();
}
BENCHMARK(BM_HashFindByName);

void BM_HashFindByGuid(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    absl::flat_hash_map<Guid, const FriendEntry *> map;
    for (const Guid &guid : keys.guids)
        map.emplace(guid, FriendCliFindByGuid(guid.data()));
    for (auto _ : state)
        for (const Guid &guid : keys.guids)
            benchmark::DoNotOptimize(map.find(guid));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.guids.size());
    FriendCliClear();
}
BENCHMARK(BM_HashFindByGuid);

// The ignore check as a map lookup and a category test.
void BM_HashIsIgnored(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeTable();
    absl::flat_hash_map<std::u16string, const FriendEntry *> map;
    for (const std::u16string &character : keys.characters)
        map.emplace(character, FriendCliFindByCharacterName(character.c_str()));
    for (auto _ : state)
        for (const std::u16string &character : keys.characters) {
            auto it = map.find(character);
            benchmark::DoNotOptimize(it != map.end() && it->second->category == FRIEND_CATEGORY_IGNORED);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * keys.characters.size());
    FriendCliClear();
}
BENCHMARK(BM_HashIsIgnored);

}  // namespace

BENCHMARK_MAIN();
