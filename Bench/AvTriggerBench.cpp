// The agent views' trigger queue: 100,000 triggers created, a fifth of them cancelled, the rest fired
// by advancing the clock through AvProjUpdate, against a Boost.Heap d-ary heap with mutable handles
// doing the same sequence, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include <boost/heap/d_ary_heap.hpp>

#include "Client/AgentView/AvProj.h"

namespace {

using Clock = std::chrono::steady_clock;
using IAgentView::CTrigger;

constexpr unsigned TRIGGERS = 100000;
constexpr unsigned STEPS = 100;      // clock steps of 0.1 s, the delays spanning 10 s
constexpr float STEP = 0.1f;

// The same sequence for both: delays, and which triggers are cancelled before they fire.
struct Plan {
    std::vector<float> delays;
    std::vector<unsigned> cancelled;
    Plan() {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> delay(0.0f, STEP * STEPS - STEP);
        for (unsigned i = 0; i < TRIGGERS; ++i)
            delays.push_back(delay(rng));
        for (unsigned i = 0; i < TRIGGERS; i += 5)
            cancelled.push_back((i * 7919u) % TRIGGERS);  // a fifth, spread over the creation order
    }
};

const Plan &ThePlan() {
    static Plan plan;
    return plan;
}

std::vector<u32> *g_fired;
void Fired(CTrigger *trigger) {
    g_fired->push_back(trigger->param0);
}

// The peer: the heap ordered like ours, by fire time then creation order.
struct Entry {
    double time;
    u64 serial;
    u32 id;
};
struct Later {
    bool operator()(const Entry &a, const Entry &b) const {
        return a.time > b.time || (a.time == b.time && a.serial > b.serial);
    }
};
using Heap = boost::heap::d_ary_heap<Entry, boost::heap::arity<4>, boost::heap::mutable_<true>,
                                     boost::heap::compare<Later>>;

void RunOurs(const Plan &plan, std::vector<u32> *fired) {
    static std::vector<CTrigger *> handles(TRIGGERS);
    g_fired = fired;
    AvProjInitialize();
    for (unsigned i = 0; i < TRIGGERS; ++i)
        handles[i] = TriggerCreateCallback(0, plan.delays[i], i, 0, Fired);
    for (unsigned i : plan.cancelled)
        TriggerCancel(handles[i]);
    for (unsigned s = 0; s < STEPS; ++s)
        AvProjUpdate(STEP);
}

void RunBoost(const Plan &plan, std::vector<u32> *fired) {
    static std::vector<Heap::handle_type> handles(TRIGGERS);
    Heap heap;
    double clock = 0;
    u64 serial = 0;
    for (unsigned i = 0; i < TRIGGERS; ++i)
        handles[i] = heap.push({clock + (double)plan.delays[i], serial++, i});
    for (unsigned i : plan.cancelled)
        heap.erase(handles[i]);
    for (unsigned s = 0; s < STEPS; ++s) {
        clock += STEP;
        while (!heap.empty() && heap.top().time <= clock) {
            fired->push_back(heap.top().id);
            heap.pop();
        }
    }
}

void BM_AvTriggerQueue(benchmark::State &state) {
    const Plan &plan = ThePlan();
    std::vector<u32> ours, boost;
    ours.reserve(TRIGGERS);
    boost.reserve(TRIGGERS);
    Clock::duration oursTime{}, boostTime{};
    bool agree = true;
    for (auto _ : state) {
        ours.clear();
        boost.clear();
        auto t0 = Clock::now();
        RunOurs(plan, &ours);
        auto t1 = Clock::now();
        RunBoost(plan, &boost);
        auto t2 = Clock::now();
        oursTime += t1 - t0, boostTime += t2 - t1;
        agree = agree && ours == boost && AvTriggerLiveCount() == 0;
    }
    AvTriggerShutdown();
    const double n = double(state.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(oursTime).count() / n;
    const double boostMs = std::chrono::duration<double, std::milli>(boostTime).count() / n;
    state.counters["av_ms"] = oursMs;
    state.counters["boost_d_ary_ms"] = boostMs;
    state.counters["av_over_boost"] = oursMs / boostMs;
    state.counters["fired"] = double(ours.size());
    // 1 when both fired the same triggers in the same order.
    state.counters["agreement"] = agree ? 1 : 0;
}
BENCHMARK(BM_AvTriggerQueue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
