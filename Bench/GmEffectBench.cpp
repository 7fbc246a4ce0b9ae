// The effect bar's cost per update tick: one loop step with a HUD effect bar of 40 running effect
// icons (each with its timer subscribed), timed alternately in the same run with the same step
// while the bar shows none. Both figures in microseconds and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchProgramHost.h"
#include "Client/Char/CharStore.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmEffect.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kAgent = 11;
constexpr u32 kIcons = 40;
constexpr float kSeconds = 3600;
constexpr unsigned kSettleTicks = 40;   // the icons' appearance is over after 32 ticks

double Micro(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void SetAgent(FrameId bar, u32 agent) {
    FrameSendMsg(bar, EFFECT_BAR_MSG_SET_AGENT, reinterpret_cast<void *>(uintptr_t(agent)), nullptr);
}

}  // namespace

static void BM_GmEffectTickWith40IconsVsNone(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    // 40 timed buffs of different skills of a sortable type on the agent: 40 icons.
    u32 added = 0;
    for (u32 skill = 1; skill < SKILLS && added < kIcons; ++skill) {
        const u32 type = ConstSkillGet(skill)->type;
        if (skill == GM_EFFECT_MISSION_SKILL || type == 0 || type >= 30)
            continue;
        BuffTargetAddTimed(kAgent, skill, 100, 1000 + skill, kSeconds);
        ++added;
    }
    const FrameId bar = FrameCreate(FrameGetRoot(), EFFECT_BAR_STYLE_HUD, 75, GmEffectBarProc, nullptr, u"Effects");
    const Coord2f pos = {100, 100}, size = {600, 104};
    FrameSetRect(bar, &pos, &size);
    auto show = [&] {
        SetAgent(bar, kAgent);
        for (unsigned i = 0; i < kSettleTicks; ++i)
            host.Tick();
    };
    show();
    Clock::duration withIcons{}, without{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        state.PauseTiming();
        SetAgent(bar, 0);
        host.Tick();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        state.PauseTiming();
        show();
        state.ResumeTiming();
        withIcons += t1 - t0;
        without += t3 - t2;
    }
    const double ticks = double(state.iterations());
    state.counters["icons_us"] = Micro(withIcons) / ticks;
    state.counters["none_us"] = Micro(without) / ticks;
    state.counters["icons_over_none"] = Micro(without) > 0 ? Micro(withIcons) / Micro(without) : 0;
    FrameDestroy(bar);
    BuffStateRemove(kAgent);
}
BENCHMARK(BM_GmEffectTickWith40IconsVsNone)->Iterations(50);

BENCHMARK_MAIN();
