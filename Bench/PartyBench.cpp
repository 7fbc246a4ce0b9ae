// Member lookups of a 64-member party (8 players with 4 heroes each, 8 henchmen, 16 minions) by
// agent and by player after its member list is rebuilt, against absl::flat_hash_map::find on the
// same keys, and the rebuild itself.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Party/PartyCliInt.h"

namespace {

constexpr u32 PARTY = 7;

struct Keys {
    std::vector<u32> agents, players;  // in a shuffled lookup order
};

// Builds the party in the current context; the keys it holds.
Keys MakeParty() {
    std::mt19937 rng(125);
    Keys keys;
    PartyCliOnBuildStart(PARTY);
    for (u32 p = 0; p < 8; ++p) {
        u32 player = 1000 + rng() % 100000;
        keys.players.push_back(player);
        PartyCliOnPlayerAdd(PARTY, player, 0);
        for (u32 h = 0; h < 4; ++h) {
            u32 agent = 1 + rng() % 1000000;
            keys.agents.push_back(agent);
            PartyCliOnHeroAdd(PARTY, agent, player, 1, 1);
        }
    }
    for (u32 h = 0; h < 8; ++h) {
        u32 agent = 1 + rng() % 1000000;
        keys.agents.push_back(agent);
        PartyCliOnHenchmanAdd(PARTY, agent, u"h", 0, 0);
    }
    PartyCliOnBuildEnd(PARTY);
    for (u32 m = 0; m < 16; ++m) {
        u32 agent = 1 + rng() % 1000000;
        keys.agents.push_back(agent);
        PartyCliOnMinionAdd(PARTY, agent);
    }
    std::shuffle(keys.agents.begin(), keys.agents.end(), rng);
    std::shuffle(keys.players.begin(), keys.players.end(), rng);
    return keys;
}

void BM_FindMemberByAgent(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeParty();
    PartyCliGetMember(PARTY, 0);  // rebuilt once, outside the timing
    for (auto _ : state)
        for (u32 agent : keys.agents)
            benchmark::DoNotOptimize(PartyCliFindMemberByAgent(PARTY, agent));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.agents.size());
}
BENCHMARK(BM_FindMemberByAgent);

void BM_FindMemberByPlayer(benchmark::State &state) {
    BenchProgramContext program;
    Keys keys = MakeParty();
    PartyCliGetMember(PARTY, 0);
    for (auto _ : state)
        for (u32 player : keys.players)
            benchmark::DoNotOptimize(PartyCliFindMemberByPlayer(PARTY, player));
    state.SetItemsProcessed((int64_t)state.iterations() * keys.players.size());
}
BENCHMARK(BM_FindMemberByPlayer);

// The peer: a hash map from each key to its member, filled from the same rebuilt list.
void RunHashFind(benchmark::State &state, bool byAgent) {
    BenchProgramContext program;
    Keys keys = MakeParty();
    absl::flat_hash_map<u32, const PartyMember *> map;
    for (u32 i = 0; i < PartyCliGetMemberCount(PARTY); ++i) {
        const PartyMember *m = PartyCliGetMember(PARTY, i);
        if ((m->kind == PARTY_MEMBER_AGENT) == byAgent)
            map.emplace(m->id, m);
    }
    const std::vector<u32> &lookups = byAgent ? keys.agents : keys.players;
    for (auto _ : state)
        for (u32 key : lookups)
            benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed((int64_t)state.iterations() * lookups.size());
}

void BM_HashFindAgent(benchmark::State &state) {
    RunHashFind(state, true);
}
BENCHMARK(BM_HashFindAgent);

void BM_HashFindPlayer(benchmark::State &state) {
    RunHashFind(state, false);
}
BENCHMARK(BM_HashFindPlayer);

// The rebuild of the member list and both indexes.
void BM_MemberRebuild(benchmark::State &state) {
    BenchProgramContext program;
    MakeParty();
    PartyClient::Party *p = PartyCliResolve(PARTY);
    for (auto _ : state) {
        p->membersDirty = 1;
        benchmark::DoNotOptimize(PartyCliGetMember(PARTY, 0));
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_MemberRebuild);

}  // namespace

BENCHMARK_MAIN();
