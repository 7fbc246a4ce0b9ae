// The buff store under 10^6 random add, remove and extend operations over 500 agents (timed
// buffs on agents, as the server's buff messages make them), against std::map and
// boost::container::flat_map keyed by (agent, buff id) running the same operations.
#include <benchmark/benchmark.h>

#include <boost/container/flat_map.hpp>

#include <map>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharStore.h"

namespace {

// Replays one prepared list of operations against the buff store and two map types, so that only
// the container differs between the timings. The list is built once and shared. Each pass starts
// with an empty container and pays for emptying it inside the timed loop: the store by clear, the
// maps by destruction.
constexpr unsigned AGENTS = 500;
constexpr unsigned OPS = 1000000;

enum OpKind : u8 { OP_ADD, OP_REMOVE, OP_EXTEND };
struct Op {
    OpKind kind;
    u32 agent;
    u32 buffId;
    u32 skill;
};

// A valid sequence: adds of new buff ids, removes and extends of live ones, so that no operation
// takes the stores' error path.
const std::vector<Op> &Ops() {
    // Built on the first call, which each benchmark makes before its timed loop. The fixed seed
    // gives the same sequence in every run.
    static std::vector<Op> ops = [] {
        std::mt19937 rng(107);
        std::vector<Op> out;
        out.reserve(OPS);
        // Mirrors the pairs a store holds after the operations so far. Ids come from a rising
        // counter, so no pair occurs twice.
        std::vector<std::pair<u32, u32>> live;
        u32 nextBuff = 1;
        while (out.size() < OPS) {
            unsigned r = rng() % 3;
            // Below 1000 live buffs the step is always an add. From 1000 to 19999 adds, removes
            // and extends are equally likely. At 20000 a draw of 0 falls through to an extend,
            // which caps the population.
            if (live.empty() || (r == 0 && live.size() < 20000) || live.size() < 1000) {
                u32 agent = 1 + rng() % AGENTS;
                live.emplace_back(agent, nextBuff);
                out.push_back({OP_ADD, agent, nextBuff++, (u32)(rng() % 3000)});
            } else {
                size_t i = rng() % live.size();
                if (r == 1) {
                    out.push_back({OP_REMOVE, live[i].first, live[i].second, 0});
                    // Order is irrelevant to a random pick, so the last entry fills the gap
                    // without shifting the rest.
                    live[i] = live.back();
                    live.pop_back();
                } else {
                    out.push_back({OP_EXTEND, live[i].first, live[i].second, 0});
                }
            }
        }
        return out;
    }();
    return ops;
}

void BM_BuffStore(benchmark::State &state) {
    BenchProgramContext program;
    const std::vector<Op> &ops = Ops();
    for (auto _ : state) {
        for (const Op &op : ops) {
            switch (op.kind) {
                case OP_ADD: BuffTargetAddTimed(op.agent, op.skill, 1, op.buffId, 10.0f); break;
                case OP_REMOVE: BuffTargetRemove(op.agent, op.buffId); break;
                case OP_EXTEND: BuffTargetExtendTimed(op.agent, 1, op.buffId, 20.0f); break;
            }
        }
        // The next pass adds the same ids again and must find none of them left over.
        CharCliGetContext()->buffStore.clear();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * OPS);
}
BENCHMARK(BM_BuffStore)->Unit(benchmark::kMillisecond);

template <class Map>
void RunMap(benchmark::State &state) {
    const std::vector<Op> &ops = Ops();
    for (auto _ : state) {
        Map map;
        for (const Op &op : ops) {
            // The cast comes before the shift, so the agent lands in the upper half: agent 2 with
            // buff 5 gives 0x0000000200000005. Keys therefore sort by agent, then by buff id.
            u64 key = (u64)op.agent << 32 | op.buffId;
            switch (op.kind) {
                case OP_ADD: map.emplace(key, BuffTarget{op.skill, 1, op.buffId, 0, 10.0f, 0}); break;
                case OP_REMOVE: map.erase(key); break;
                case OP_EXTEND: {
                    // No end check is needed, because the sequence extends only pairs that are
                    // still live.
                    auto it = map.find(key);
                    it->second.duration = 20.0f;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * OPS);
}

void BM_StdMap(benchmark::State &state) {
    RunMap<std::map<u64, BuffTarget>>(state);
}
BENCHMARK(BM_StdMap)->Unit(benchmark::kMillisecond);

void BM_FlatMap(benchmark::State &state) {
    RunMap<boost::container::flat_map<u64, BuffTarget>>(state);
}
BENCHMARK(BM_FlatMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
