// The game camera's cost per frame: GmCamUpdate with the follow, the free and the overview
// controllers, among 1,000 agent views on rolling terrain (a small world of the bench's own behind
// the camera's world table). Reported in microseconds per update.
#include <benchmark/benchmark.h>

#include "Bench/BenchPrefs.h"
#include <cmath>
#include <random>
#include <vector>

#include "Client/Ui/Game/CamWorld.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmCam.h"

namespace {

constexpr u32 kAgents = 1000;
constexpr u32 kCells = 64;
constexpr float kTile = 96;
// Half the world's side: 96 * 64 / 2 = 3072, so the terrain runs from -3072 to 3072 on both axes.
constexpr float kHalf = kTile * kCells / 2;
constexpr float kFrame = 1.0f / 60;

struct BenchAgent {
    Coord3f position;
    float direction[2];
    u32 team;
};

// Shared by the table's callbacks, which capture nothing and so need it at namespace scope.
// MakeWorld fills it and Run moves its first agent.
struct BenchWorld {
    std::vector<BenchAgent> agents;
    BlockGrid grid = {};
} s_world;

// A pure function of the position, between -40 and 40, so the grid's samples and the direct height
// queries agree at every grid corner.
float Altitude(float x, float y) {
    return 40 * std::sin(x / 300) * std::cos(y / 300);
}

bool Inside(float x, float y) {
    return x >= -kHalf && x <= kHalf && y >= -kHalf && y <= kHalf;
}

// Agent ids start at 1: id 1 is agents[0] and id 1000 is agents[999]. Id 0 and ids past the end
// give null, which the callbacks turn into default values.
const BenchAgent *Agent(u32 id) {
    return id >= 1 && id <= s_world.agents.size() ? &s_world.agents[id - 1] : nullptr;
}

const CamWorld s_table = {
    [] { return BOOL(TRUE); },
    [](float out[4]) {
        out[0] = out[1] = -kHalf;
        out[2] = out[3] = kHalf;
        return out;
    },
    [](Rect2u *samples) { *samples = {0, 0, kCells + 1, kCells + 1}; },
    [](BlockGridIter *iter, const Rect2u *samples) { BlockGridIterInit(iter, &s_world.grid, samples); },
    [](const Coord2f *from, const Coord2f *to, TArray<Coord3f> *out) {
        // Emptied before the bounds test, so a path with an end outside the world leaves no old
        // points behind.
        out->SetCount(0);
        if (!Inside(from->x, from->y) || !Inside(to->x, to->y))
            return 0u;
        const float dx = to->x - from->x, dy = to->y - from->y;
        // Segments are at most 48 long, half a tile: a path of 1000 gives ceil(20.8) = 21 segments
        // and 22 points. The minimum of 1 keeps the division below defined when both ends
        // coincide.
        const unsigned n = std::max(1u, unsigned(std::ceil(std::sqrt(dx * dx + dy * dy) / 48)));
        for (unsigned i = 0; i <= n; ++i) {
            const float t = float(i) / float(n), x = from->x + dx * t, y = from->y + dy * t;
            out->Add({x, y, Altitude(x, y)});
        }
        return out->Count();
    },
    [](const float xy[2]) { return Altitude(xy[0], xy[1]); },
    [](const Coord3f *, const Coord3f *, u32, float *fraction) {
        *fraction = 1;
        // The answer is fixed, so the timings hold no cost for a real intersection test.
        return BOOL(FALSE);
    },
    [](const float xy[2]) { return Altitude(xy[0], xy[1]); },
    [](u32) {},
    [](u32 agent) { return BOOL(Agent(agent) != nullptr); },
    [](Coord3f *out, u32 agent) {
        *out = Agent(agent) ? Agent(agent)->position : Coord3f{};
        return out;
    },
    [](float out[2], u32 agent) {
        const BenchAgent *a = Agent(agent);
        // An unknown agent gets the unit vector (1, 0), not a zero direction.
        out[0] = a ? a->direction[0] : 1;
        out[1] = a ? a->direction[1] : 0;
        return out;
    },
    [](u32) { return 100.0f; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32, TArray<u32> *out) {
        for (u32 id = 1; id <= s_world.agents.size(); ++id)
            out->Add(id);
    },
    [](const float bounds[4], u32, TArray<u32> *out) {
        for (u32 id = 1; id <= s_world.agents.size(); ++id) {
            const Coord3f &p = s_world.agents[id - 1].position;
            // Bounds are min x, min y, max x, max y, edges included. Each call scans all the
            // agents.
            if (p.x >= bounds[0] && p.y >= bounds[1] && p.x <= bounds[2] && p.y <= bounds[3])
                out->Add(id);
        }
    },
    [] { return 1u; },
    [](u32, u8) {},
    [](u32 agent) { return Agent(agent) ? Agent(agent)->team : 0u; },
    [](const float *) {},
    [](float out[2]) {
        out[0] = 1, out[1] = 0;
        return out;
    },
    [] { return BOOL(FALSE); },
    [](BOOL) {},
    [](u32, float out[2]) {
        out[0] = out[1] = 0;
        return BOOL(TRUE);
    },
    [](float, Coord3f *eye, Coord3f *target, float *fov, u32 *flags) {
        *eye = {-300, 0, -200}, *target = {0, 0, -50}, *fov = 1.2f, *flags = 0;
    },
    [] { return 0u; },
    [](const char16_t *) {},
};

void MakeWorld() {
    // The library may call a benchmark function several times, and three benchmarks share this
    // world, so it is built only once.
    if (!s_world.agents.empty())
        return;
    // 64 cells need 65 corner samples a side.
    const Coord2u dims = {kCells + 1, kCells + 1};
    BlockGridInit(&s_world.grid, &dims, 4);
    // Rows run from the top down: j = 0 is y = 3072 and j = 64 is y = -3072, while i = 0 is x =
    // -3072.
    for (u32 j = 0; j <= kCells; ++j)
        for (u32 i = 0; i <= kCells; ++i)
            *static_cast<float *>(BlockGridCell(&s_world.grid, i, j)) =
                Altitude(-kHalf + kTile * float(i), kHalf - kTile * float(j));
    // The fixed seed places the agents alike in every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(-2000, 2000), turn(-3.14159f, 3.14159f);
    for (u32 i = 0; i < kAgents; ++i) {
        const float x = place(rng), y = place(rng), a = turn(rng);
        s_world.agents.push_back({{x, y, Altitude(x, y)}, {std::cos(a), std::sin(a)}, 1 + i % 2});
    }
}

// A mode of CAM_MODES or above sets none, which leaves the camera in the state GmCamInit gives it.
void Run(benchmark::State &state, unsigned mode) {
    // The camera reads its options from the preferences.
    if (!PrefIsInitialized()) {
        BenchRegisterPrefs();
        PrefInitialize();
    }
    MakeWorld();
    // Installed before the camera starts, so that its queries reach the bench's world.
    CamSetWorldForTest(&s_table);
    GmCamInit();
    if (mode < CAM_MODES)
        GmCamSetMode(mode, TRUE);
    // Agent 1 is agents[0], the one the loop moves.
    GmCamSetAgent(1);
    Coord3f eye = {}, target = {};
    float fov = 1;
    // The agent walks a circle so the follow camera has work every frame.
    float angle = 0;
    for (auto _ : state) {
        // At radius 300 a step of 0.01 radians moves the agent about 3 units a frame, and a full
        // circle takes about 628 updates.
        angle += 0.01f;
        s_world.agents[0].position = {300 * std::cos(angle), 300 * std::sin(angle), 0};
        // The circle's unit tangent, so the agent faces the way it walks.
        s_world.agents[0].direction[0] = -std::sin(angle);
        s_world.agents[0].direction[1] = std::cos(angle);
        GmCamUpdate(kFrame, &eye, &target, &fov);
        benchmark::DoNotOptimize(eye);
    }
    // The camera is reset while the bench's table is still in place; only then is the table
    // withdrawn.
    GmCamReset();
    CamSetWorldForTest(nullptr);
}

}  // namespace

static void BM_GmCamUpdateFollow(benchmark::State &state) {
    Run(state, CAM_MODES);
}
static void BM_GmCamUpdateFree(benchmark::State &state) {
    Run(state, CAM_MODE_FREE);
}
static void BM_GmCamUpdateOverview(benchmark::State &state) {
    Run(state, CAM_MODE_OBSERVE_OVERVIEW);
}
BENCHMARK(BM_GmCamUpdateFollow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GmCamUpdateFree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GmCamUpdateOverview)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
