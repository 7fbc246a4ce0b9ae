// The game view's cost per frame: one loop step with the view and its HUD over the default map and
// 200 agent views, timed alternately in the same run with the same step over the same map and
// agents without the view, on the recording back end. Both figures and their ratio are reported.
// Then the agent-view queries the HUD makes every frame: a party's eight status rows asking their
// health bar's team colour and the target panel asking the target, among 200 character views (the
// time per iteration is the time per frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "Bench/BenchCharView.h"
#include "Bench/BenchProgramHost.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmView.h"
#include "Engine/Map/Map.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kViews = 200;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

static void BM_GmViewFrameVsWorldAlone(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AvInitialize();
    float rect[4];
    MapGetRect(rect);
    std::mt19937 rng(7);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (u32 id = 1; id <= kViews; ++id)
        ManagerAddView(new BenchCharView(id, uniform(rect[0], rect[2]), uniform(rect[1], rect[3])));
    MissionCliContext *mission = MissionCliGetContext();
    mission->map = MISSION_MAP_GAME;
    mission->mission = 1;
    static const u32 connectFlags = 0;
    auto makeView = [&] {
        return FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 6, GmViewProc, const_cast<u32 *>(&connectFlags),
                           nullptr);
    };
    FrameId view = makeView();
    for (unsigned i = 0; i < 30; ++i)
        host.Tick();
    Clock::duration timedView{}, timedWorld{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        state.PauseTiming();
        FrameDestroy(view);
        host.Tick();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        state.PauseTiming();
        view = makeView();
        host.Tick();
        state.ResumeTiming();
        timedView += t1 - t0;
        timedWorld += t3 - t2;
    }
    const double frames = double(state.iterations());
    state.counters["view_ms"] = Seconds(timedView) / frames * 1e3;
    state.counters["world_ms"] = Seconds(timedWorld) / frames * 1e3;
    state.counters["view_over_world"] = Seconds(timedView) / Seconds(timedWorld);
    FrameDestroy(view);
    AvShutdown();
    MapDestroy();
}
BENCHMARK(BM_GmViewFrameVsWorldAlone)->Iterations(100);

BENCHMARK_MAIN();

namespace {
// A character view with its queues and character data, as the character client's agents have.
class BenchQueuedCharView : public BenchCharView {
public:
    BenchQueuedCharView(u32 agentId, float x, float y) : BenchCharView(agentId, x, y) {
        m_charQueue = new AvCharQueue(this, agentId);
    }
    ~BenchQueuedCharView() override { delete m_charQueue; }
};
}  // namespace

static void BM_GmViewHudAgentQueriesPerFrame(benchmark::State &state) {
    BenchProgramHost();
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AvInitialize();
    for (u32 id = 1; id <= kViews; ++id) {
        ManagerAddView(new BenchQueuedCharView(id, float(id), 0));
        AvCharSetNameColorIndex(id, id % 8);
    }
    AvSetManualTargetForTest(0);
    constexpr u32 kRows = 8;
    u32 sink = 0;
    for (auto _ : state) {
        for (u32 row = 0; row < kRows; ++row)
            sink += AvGetHealthColorIndex(1 + row * 23);
        sink += AvGetTarget();
        benchmark::DoNotOptimize(sink);
    }
    AvShutdown();
    MapDestroy();
}
BENCHMARK(BM_GmViewHudAgentQueriesPerFrame);
