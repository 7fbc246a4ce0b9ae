// 2,000 solid agents moving at random in a 30,000-unit world, one 16 ms frame per iteration:
// time per AgentUpdate, timer firings per simulated second and peak RSS. In the same run the
// reference: Detour's dtCrowd::update with 2,000 agents on an open navmesh of the same size,
// steered the same way (a new random target for about one agent in sixty each frame).
// Also: 1,000 agents the server moves and the client world follows (AgentUpdate's correction
// pass at work) against dtCrowd::update with 1,000 agents; and the server's agent messages per
// second through a game connection into the handlers, against the same bytes into handlers that
// return at once (the parse floor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <limits>
#include <random>

#include "Bench/BenchContext.h"
#include "Bench/BenchGameConn.h"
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

// Solid agents standing at random places, full speeds 300 to 500.
void CreateStanding(std::mt19937 &random, int count) {
    std::uniform_real_distribution<float> pos(0, WORLD), unit(0, 1);
    for (AgentId id = 1; id <= (AgentId)count; ++id) {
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
    }
}

void BM_AgentUpdate(benchmark::State &state) {
    BenchProgramContext program;
    AgentSetMapProcs(&s_open);
    AgentRegisterDef(1, Factory);
    const float rect[4] = {0, 0, WORLD, WORLD};
    AgentSetWorldRect(rect);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> pos(0, WORLD);
    CreateStanding(random, AGENTS);
    for (AgentId id = 1; id <= AGENTS; ++id)
        AgentMoveTo(id, {pos(random), pos(random), 0, nullptr}, 1, 0, 0);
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
    const int AGENTS = (int)state.range(0);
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
BENCHMARK(BM_DetourCrowdUpdate)->Arg(2000)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// ---- the server moves, the client world follows ----------------------------------------------
const int FOLLOWED = 1000;

void BM_AgentUpdateFollowingServer(benchmark::State &state) {
    BenchProgramContext program;
    AgentSetMapProcs(&s_open);
    AgentRegisterDef(1, Factory);
    const float rect[4] = {0, 0, WORLD, WORLD};
    AgentSetWorldRect(rect);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> pos(0, WORLD);
    CreateStanding(random, FOLLOWED);
    auto move = [&](AgentId id) {
        AgentMsgMove m = {AGENT_SMSG_MOVE, id, {pos(random), pos(random)}, 0, 0, 0};
        AgentRecvMove(&m, nullptr);
    };
    for (AgentId id = 1; id <= FOLLOWED; ++id)
        move(id);
    u64 moving = 0, frames = 0;
    for (auto _ : state) {
        for (int k = 0; k < FOLLOWED / 60; ++k)
            move(1 + random() % FOLLOWED);
        AgentMsgTime time = {AGENT_SMSG_TIME_ADVANCE, FRAME_MS};
        AgentRecvTimeAdvance(&time, nullptr);
        AgentUpdate(FRAME_MS);
        ++frames;
        if (frames % 256 == 0)
            for (AgentId id = 1; id <= FOLLOWED; ++id)
                moving += AgentFind(WORLD_CLIENT, id)->IsMoving();
    }
    state.counters["client_moving_share"] = frames >= 256 ? (double)moving / (FOLLOWED * (frames / 256)) : 0;
    state.counters["peak_rss_MB"] = PeakRssMb();
    AgentClearAll(1);
    AgentSetMapProcs(nullptr);
}
BENCHMARK(BM_AgentUpdateFollowingServer)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// ---- messages through a game connection ----------------------------------------------------------
const int BATCHES = 200;

// One batch: a time step, then for every agent a move, a facing, a team token and a position
// check, as the server sends them.
std::vector<u8> Batch(std::mt19937 &random, int *messages) {
    std::uniform_real_distribution<float> pos(0, WORLD);
    std::vector<u8> out;
    auto put16 = [&](unsigned v) { out.push_back((u8)v), out.push_back((u8)(v >> 8)); };
    auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto putf = [&](float f) {
        u32 bits;
        memcpy(&bits, &f, 4);
        put32(bits);
    };
    put16(AGENT_SMSG_TIME_ADVANCE), put32(FRAME_MS);
    *messages = 1;
    for (AgentId id = 1; id <= FOLLOWED; ++id) {
        put16(AGENT_SMSG_MOVE), put32(id), putf(pos(random)), putf(pos(random)), put16(0), put16(0);
        put16(AGENT_SMSG_SET_FACING), put32(id), putf(0), putf(1), out.push_back(0);
        put16(AGENT_SMSG_SET_TEAM_TOKEN), put32(id), put32(id & 7);
        put16(AGENT_SMSG_POSITION_CHECK), put32(id), put32(0);
        *messages += 4;
    }
    return out;
}

// The stream through a connection on channel 0 with the agent tables; with floor, every handler
// of those tables returns at once.
void ReceiveStream(benchmark::State &state, bool floor) {
    BenchProgramContext program;
    AgentSetMapProcs(&s_open);
    AgentRegisterDef(1, Factory);
    const float rect[4] = {0, 0, WORLD, WORLD};
    AgentSetWorldRect(rect);
    AgentSetPathingUnreliable();  // no position-check lines
    std::mt19937 random(1);
    CreateStanding(random, FOLLOWED);
    MsgChannelListDestroy();
    AgentMsgRegister();
    BenchGameConn conn(floor);
    if (!conn.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    // Enciphered ahead: the stream cipher runs on across the batches.
    std::vector<std::vector<u8>> batches(BATCHES);
    int perBatch = 0;
    for (std::vector<u8> &b : batches)
        b = conn.Encipher(Batch(random, &perBatch));
    size_t next = 0;
    for (auto _ : state)
        if (!conn.Receive(batches[next++]))
            state.SkipWithError("refused");
    state.SetItemsProcessed((int64_t)state.iterations() * perBatch);
    AgentClearAll(1);
    AgentSetMapProcs(nullptr);
}

void BM_AgentMsgReceive(benchmark::State &state) {
    ReceiveStream(state, false);
}
BENCHMARK(BM_AgentMsgReceive)->Unit(benchmark::kMicrosecond)->Iterations(BATCHES);

void BM_AgentMsgParseFloor(benchmark::State &state) {
    ReceiveStream(state, true);
}
BENCHMARK(BM_AgentMsgParseFloor)->Unit(benchmark::kMicrosecond)->Iterations(BATCHES);

}  // namespace

BENCHMARK_MAIN();
