// Walking's share of a frame: the walking step (forward and a turn key held, so that every frame
// turns, weighs a resend and moves the local agent), the camera's step and picking under the
// cursor among 100 agent views on the default map, on the recording back end. Timed alternately
// in the same run with the agent views' own update alone; both figures in microseconds a frame
// and their ratio are reported, with the messages a second the held keys cost. The character
// client's commands are counted, not carried out: there is no controlled character without a game
// connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "Bench/BenchCharView.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathData.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kViews = 100;
constexpr u32 kPlayerAgent = 1;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The character walking steers: its direction follows what walking gives it.
struct Bench {
    u32 now = 1000;
    float dir[2] = {1, 0};
    unsigned messages = 0;   // movement messages, stops and rotations
    unsigned localMoves = 0;
};
Bench s_bench;

u32 NowMs() {
    return s_bench.now;
}
u32 PlayerAgent(u32) {
    return kPlayerAgent;
}
void AgentPointOf(u32 agent, AgentPoint *out) {
    Coord3f p;
    AvGetPosition(&p, agent);
    *out = {p.x, p.y, 0, nullptr};
}
BOOL Still(u32) {
    return TRUE;
}
void GetDirection(float out[2]) {
    out[0] = s_bench.dir[0];
    out[1] = s_bench.dir[1];
}
BOOL NotFrozen() {
    return FALSE;
}
void Move(const float *, float, int, int, BOOL send) {
    ++(send ? s_bench.messages : s_bench.localMoves);
}
void PointCall(const AgentPoint *) {
    ++s_bench.messages;
}
void StopCall() {
    ++s_bench.messages;
}
BOOL Rotation(float) {
    ++s_bench.messages;
    return TRUE;
}
void Face(const float dir[2]) {
    s_bench.dir[0] = dir[0];
    s_bench.dir[1] = dir[1];
}
void LookVector(Coord3f *out) {
    GmCamGetLookVector(out, FALSE);
}
BOOL NoRay(const float *, AgentPoint *) {
    return FALSE;
}
BOOL NotHeld(u32) {
    return FALSE;
}
void NoTimer(float, EventTimerProc, u32) {}
void NoTimerRemove(EventTimerProc, u32) {}
BOOL NoStart(unsigned, AgentPoint *) {
    return FALSE;
}

const GmWalkCalls kCalls = {
    NowMs,        PlayerAgent,      AgentPointOf,    Still,      GetDirection, NotFrozen, Move,
    PointCall,    PointCall,        StopCall,        Rotation,   Face,         GmCamSetMode,
    GmCamNoteKeyMove, GmCamIsFreeLook, LookVector,   NoRay,      PointCall,    NotHeld,
    NoTimer,      NoTimerRemove,    NoStart,
};

// Picking as the game view does it: the camera's view on the transforms, the cursor's ray.
u32 Pick(const Coord3f &eye, const Coord3f &target, float fov, float x, float y) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 48000, 4.0f / 3.0f, GR_PERSPECTIVE_VERTICAL);
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const u32 agent = AvPickAgent(AV_KIND_CHAR, x, y);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return agent;
}

}  // namespace

static void BM_GmWalkFrameVsAgentViews(benchmark::State &state) {
    BenchProgramHost();
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AvInitialize();
    float rect[4];
    MapGetRect(rect);
    std::mt19937 rng(11);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
    ManagerAddView(new BenchCharView(kPlayerAgent, cx, cy));
    for (u32 id = kPlayerAgent + 1; id <= kViews; ++id)
        ManagerAddView(new BenchCharView(id, cx + uniform(-2000, 2000), cy + uniform(-2000, 2000)));
    AvSetControlledAgent(kPlayerAgent);
    GmCamInit();
    GmCamSetAgent(kPlayerAgent);
    GmWalkSetCallsForTest(&kCalls);
    GmWalkSetPlayer(1);
    int handled = 0;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkKeyDown(GM_WALK_KEY_TURN_POS, &handled);

    Coord3f eye = {cx - 400, cy, -200}, target = {cx, cy, 0};
    float fov = 1.3f;
    u32 picked = 0;
    unsigned frame = 0;
    Clock::duration timedWalk{}, timedViews{};
    for (auto _ : state) {
        s_bench.now += 16;
        const float x = std::sin(frame * 0.1f) * 0.8f, y = std::cos(frame * 0.07f) * 0.6f;
        ++frame;
        const auto t0 = Clock::now();
        GmWalkUpdate(0.016f);
        GmCamUpdate(0.016f, &eye, &target, &fov);
        picked += Pick(eye, target, fov, x, y);
        const auto t1 = Clock::now();
        AvUpdate(0.016f);
        const auto t2 = Clock::now();
        timedWalk += t1 - t0;
        timedViews += t2 - t1;
    }
    benchmark::DoNotOptimize(picked);
    const double frames = double(state.iterations());
    state.counters["walk_cam_pick_us"] = Seconds(timedWalk) / frames * 1e6;
    state.counters["agent_views_us"] = Seconds(timedViews) / frames * 1e6;
    state.counters["walk_over_views"] = Seconds(timedWalk) / Seconds(timedViews);
    // Held keys should cost a few messages a second, the local agent following in between.
    state.counters["messages_per_s"] = s_bench.messages / (frames * 0.016);
    state.counters["local_moves_per_s"] = s_bench.localMoves / (frames * 0.016);
    GmWalkShutdown();
    GmWalkSetCallsForTest(nullptr);
    GmCamReset();
    AvShutdown();
    MapDestroy();
}
BENCHMARK(BM_GmWalkFrameVsAgentViews)->Iterations(2000);

BENCHMARK_MAIN();
