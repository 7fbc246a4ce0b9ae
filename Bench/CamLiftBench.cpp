// The camera's eye lifted out of a 128 x 128-cell terrain of rolling hills (a sphere of radius 50
// swept down from 10000 units above the eye): ours reads the cells around the eye from the block
// grid; the peer is the physics library's convexSweepTest of a sphere against a BVH triangle mesh
// of the same cells (built once, outside the timing). Both run the same eyes in the same run.
// Counters: us per query of each, their ratio (ours over the peer; lower is better), the share
// of eyes lifted and the largest difference of the two answers.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Client/Ui/Game/CamRig.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

constexpr u32 SIDE = 128;
constexpr u32 EYES = 4096;
constexpr float CELL = 96;
constexpr float EXTENT = CELL * SIDE;
constexpr float RADIUS = 50;
constexpr float SWEEP = 10000;

BlockGrid *s_grid;

BOOL Loaded() {
    return TRUE;
}

float *Rect(float out[4]) {
    out[0] = out[1] = 0;
    out[2] = out[3] = EXTENT;
    return out;
}

void Info(Rect2u *samples) {
    *samples = {0, 0, SIDE + 1, SIDE + 1};
}

void Iterate(BlockGridIter *iter, const Rect2u *samples) {
    BlockGridIterInit(iter, s_grid, samples);
}

struct Scene {
    BlockGrid grid = {};
    CamWorld world;
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btDefaultCollisionConfiguration config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    std::unique_ptr<btCollisionWorld> collisionWorld;
    btCollisionObject ground;
    btSphereShape sphere{RADIUS};
    std::vector<Coord3f> eyes;

    Scene() {
        const u32 w = SIDE + 1;
        const Coord2u dims = {SIDE, SIDE};
        BlockGridInit(&grid, &dims, 4);
        s_grid = &grid;
        for (u32 y = 0; y < w; ++y)
            for (u32 x = 0; x < w; ++x) {
                const float h = -300 + 180 * std::sin((float)x / 7) * std::cos((float)y / 9) +
                                40 * std::sin((float)(x + y) / 2.4f);
                *static_cast<float *>(BlockGridCell(&grid, x, y)) = h;
                vertices.insert(vertices.end(), {CELL * (float)x, EXTENT - CELL * (float)y, h});
            }
        world = *CamWorldGet();
        world.mapIsLoaded = Loaded;
        world.mapGetRect = Rect;
        world.mapGetTerrainInfo = Info;
        world.mapTerrainTileIterate = Iterate;
        CamSetWorldForTest(&world);

        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x) {
                const int tl = (int)(y * w + x), tr = tl + 1, bl = tl + (int)w, br = bl + 1;
                indices.insert(indices.end(), {tl, tr, bl, tr, br, bl});
            }
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            (int)(indices.size() / 3), indices.data(), 3 * (int)sizeof(int), (int)(vertices.size() / 3),
            vertices.data(), 3 * (int)sizeof(btScalar));
        shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        dispatcher = std::make_unique<btCollisionDispatcher>(&config);
        collisionWorld = std::make_unique<btCollisionWorld>(dispatcher.get(), &broadphase, &config);
        ground.setCollisionShape(shape.get());
        collisionWorld->addCollisionObject(&ground);
        collisionWorld->updateAabbs();

        // Eyes over the whole map, from well above the hills to inside them.
        std::mt19937 rng(156);
        std::uniform_real_distribution<float> xy(0, EXTENT), z(-700, 150);
        for (u32 i = 0; i < EYES; ++i)
            eyes.push_back({xy(rng), xy(rng), z(rng)});
    }
    ~Scene() {
        collisionWorld->removeCollisionObject(&ground);
        CamSetWorldForTest(nullptr);
        s_grid = nullptr;
        BlockGridFree(&grid);
    }

    float PeerLift(const Coord3f &eye) {
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(btVector3(eye.x, eye.y, eye.z - SWEEP));
        to.setOrigin(btVector3(eye.x, eye.y, eye.z));
        btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
        collisionWorld->convexSweepTest(&sphere, from, to, result);
        return result.hasHit() ? eye.z - SWEEP + SWEEP * result.m_closestHitFraction : eye.z;
    }
};

Scene &GetScene() {
    static Scene s;
    return s;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

static void BM_CamLiftVsPeer(benchmark::State &state) {
    Scene &s = GetScene();
    std::vector<float> ours(EYES), peer(EYES);
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < EYES; ++i) {
            Coord3f eye = s.eyes[i];
            CamLiftOutOfTerrain(&eye, RADIUS);
            ours[i] = eye.z;
        }
        benchmark::DoNotOptimize(ours.data());
        oursSeconds += Seconds(start);
        start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < EYES; ++i)
            peer[i] = s.PeerLift(s.eyes[i]);
        benchmark::DoNotOptimize(peer.data());
        peerSeconds += Seconds(start);
    }
    const double runs = (double)state.iterations() * EYES;
    unsigned lifted = 0;
    double worst = 0;
    for (u32 i = 0; i < EYES; ++i) {
        lifted += ours[i] < s.eyes[i].z ? 1 : 0;
        worst = std::max(worst, (double)std::fabs(ours[i] - peer[i]));
    }
    state.counters["lift_us_per_query"] = 1e6 * oursSeconds / runs;
    state.counters["peer_us_per_query"] = 1e6 * peerSeconds / runs;
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
    state.counters["lifted%"] = 100.0 * lifted / EYES;
    state.counters["max_dz"] = worst;
}
BENCHMARK(BM_CamLiftVsPeer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
