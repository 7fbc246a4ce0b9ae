// 2,000 solid agents moving at random in a 30,000-unit world, one 16 ms frame per iteration:
// time per AgentUpdate, timer firings per simulated second and peak RSS. In the same run the
// reference: Detour's dtCrowd::update with 2,000 agents on an open navmesh of the same size,
// steered the same way (a new random target for about one agent in sixty each frame).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <limits>
#include <random>

#include "Bench/BenchContext.h"
#include "Engine/Agent/AgentInt.h"

namespace {

const int AGENTS = 2000;
const float WORLD = 30000;
const int FRAME_MS = 16;

double PeakRssMb() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// An open field: walkable everywhere, no obstacles.
BOOL OpenValid(const AgentPoint *) {
    return TRUE;
}
float OpenObstacle(const float *, const float *, float, const float *, float *, float *) {
    return std::numeric_limits<float>::infinity();
}
void OpenWalk(const AgentPoint *from, const float v[2], u32, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = {from->x + v[0], from->y + v[1], from->plane, nullptr};
    *count = 1;
}
float OpenPath(const AgentPoint *a, const AgentPoint *b, float, BOOL) {
    return std::hypot(a->x - b->x, a->y - b->y);
}
void OpenTrace(const AgentPoint *, const AgentPoint *to, float, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = *to;
    *count = 1;
}
const AgentMapProcs s_open = {OpenValid, OpenObstacle, OpenWalk, OpenPath, OpenTrace};

void Ignore(const AgentNotifyRecord *) {}
void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = Ignore;
}

void BM_AgentUpdate(benchmark::State &state) {
    BenchProgramContext program;
    AgentSetMapProcs(&s_open);
    AgentRegisterDef(1, Factory);
    const float rect[4] = {0, 0, WORLD, WORLD};
    AgentSetWorldRect(rect);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> pos(0, WORLD), unit(0, 1);
    for (AgentId id = 1; id <= AGENTS; ++id) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentDef = 1;
        m.flags = AGENT_FLAG_SOLID;
        m.position[0] = pos(random), m.position[1] = pos(random);
        m.direction[0] = 1;
        m.maxSpeed = 300 + 200 * unit(random);
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
        AgentMoveTo(id, {pos(random), pos(random), 0, nullptr}, 1, 0, 0);
    }
    AgentTimerQueue &queue = AgentGetContext()->world[WORLD_CLIENT].timerQueue;
    u64 firings = queue.m_firings;
    u64 frames = 0;
    for (auto _ : state) {
        for (int k = 0; k < AGENTS / 60; ++k) {
            AgentId id = 1 + random() % AGENTS;
            AgentMoveTo(id, {pos(random), pos(random), 0, nullptr}, 1, 0, 0);
        }
        // The server's clock keeps step, so the client clock keeps running.
        AgentMsgTime time = {AGENT_SMSG_TIME_ADVANCE, FRAME_MS};
        AgentRecvTimeAdvance(&time, nullptr);
        AgentUpdate(FRAME_MS);
        ++frames;
    }
    state.counters["firings_per_sim_s"] =
        (double)(queue.m_firings - firings) / (frames * FRAME_MS / 1000.0);
    state.counters["peak_rss_MB"] = PeakRssMb();
    AgentClearAll(1);
    AgentSetMapProcs(nullptr);
}
BENCHMARK(BM_AgentUpdate)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// One square polygon over the whole world (x and z of Detour's y-up space).
struct OpenNavMesh {
    dtNavMesh *mesh = nullptr;
    dtNavMeshQuery *query = nullptr;
    OpenNavMesh() {
        const unsigned short s = (unsigned short)WORLD;
        const unsigned short verts[] = {0, 0, 0, 0, 0, s, s, 0, s, s, 0, 0};
        const unsigned short polys[] = {0, 1, 2, 3, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
                                        0xffff, 0xffff};
        const unsigned short flags[] = {1};
        const unsigned char areas[] = {0};
        dtNavMeshCreateParams params = {};
        params.verts = verts;
        params.vertCount = 4;
        params.polys = polys;
        params.polyFlags = flags;
        params.polyAreas = areas;
        params.polyCount = 1;
        params.nvp = 6;
        params.bmin[0] = params.bmin[1] = params.bmin[2] = 0;
        params.bmax[0] = params.bmax[2] = WORLD;
        params.bmax[1] = 1;
        params.walkableHeight = 2;
        params.walkableRadius = 0;
        params.walkableClimb = 1;
        params.cs = 1;
        params.ch = 1;
        params.buildBvTree = true;
        unsigned char *data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            return;
        mesh = dtAllocNavMesh();
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)))
            return;
        query = dtAllocNavMeshQuery();
        query->init(mesh, 2048);
    }
    ~OpenNavMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

void BM_DetourCrowdUpdate(benchmark::State &state) {
    OpenNavMesh nav;
    if (!nav.query) {
        state.SkipWithError("navmesh not built");
        return;
    }
    dtCrowd *crowd = dtAllocCrowd();
    crowd->init(AGENTS, 20, nav.mesh);
    const float extents[3] = {2, 4, 2};
    std::mt19937 random(1);
    std::uniform_real_distribution<float> pos(0, WORLD), unit(0, 1);
    auto target = [&](int idx) {
        const float p[3] = {pos(random), 0, pos(random)};
        dtPolyRef ref = 0;
        float nearest[3];
        nav.query->findNearestPoly(p, extents, crowd->getFilter(0), &ref, nearest);
        crowd->requestMoveTarget(idx, ref, nearest);
    };
    for (int i = 0; i < AGENTS; ++i) {
        dtCrowdAgentParams params = {};
        params.radius = 20;
        params.height = 2;
        params.maxAcceleration = 1000;
        params.maxSpeed = 300 + 200 * unit(random);
        params.collisionQueryRange = 240;
        params.pathOptimizationRange = 600;
        params.separationWeight = 2;
        params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_SEPARATION |
                             DT_CROWD_OBSTACLE_AVOIDANCE;
        const float p[3] = {pos(random), 0, pos(random)};
        int idx = crowd->addAgent(p, &params);
        if (idx < 0) {
            state.SkipWithError("agent not added");
            dtFreeCrowd(crowd);
            return;
        }
        target(idx);
    }
    for (auto _ : state) {
        for (int k = 0; k < AGENTS / 60; ++k)
            target((int)(random() % AGENTS));
        crowd->update(FRAME_MS / 1000.0f, nullptr);
    }
    double moved = 0;
    for (int i = 0; i < AGENTS; ++i) {
        const float *v = crowd->getAgent(i)->vel;
        moved += std::hypot(v[0], v[2]);
    }
    state.counters["mean_speed"] = moved / AGENTS;
    state.counters["peak_rss_MB"] = PeakRssMb();
    dtFreeCrowd(crowd);
}
BENCHMARK(BM_DetourCrowdUpdate)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
