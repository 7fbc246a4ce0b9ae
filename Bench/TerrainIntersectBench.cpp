// Segment picks on a 128 x 128-sample terrain of rolling hills: ours walks chunks and tiles along
// the segment; the peer is Embree's rtcIntersect1 over the same full-resolution triangles (its
// scene built once, outside the timing). Both report rays per second over the same segments.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Bench/BenchEmbree.h"
#include "Bench/BenchContext.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// Builds one rolling height field twice, as an engine terrain and as an Embree triangle mesh, then
// fires the same stored segments at each. Scene owns both forms and the segment lists, and
// GetScene makes it on first use, before either timing loop starts. Each benchmark walks the
// segments by index and wraps at SEGMENTS, so the rates and hit percentages can be compared. The
// comparison holds as long as both forms are filled from the same heights.
constexpr u32 SIDE = 128;
constexpr u32 SEGMENTS = 4096;

// program is the first member, so it exists before the constructor body creates the terrain and
// outlives the destructor body that destroys it.
struct Scene {
    BenchProgramContext program;  // terrain creation makes textures: image converters, a context
    ClientTerrain *terrain;
    std::vector<Coord3f> from, to;
    RTCDevice device;
    RTCScene scene;

    Scene() {
        const Rect2f rect = {0, 0, 96.0f * SIDE, 96.0f * SIDE};
        terrain = TerrainCreate(&rect, 0);
        // 128 tiles need 129 samples per side, since neighbouring tiles share their edge samples.
        const u32 w = SIDE + 1;
        std::vector<float> heights((size_t)w * w);
        for (u32 y = 0; y < w; ++y)
            for (u32 x = 0; x < w; ++x) {
                // The waves add at most 180 + 40, so heights stay between -520 and -80.
                const float h = -300 + 180 * std::sin((float)x / 7) * std::cos((float)y / 9) +
                                40 * std::sin((float)(x + y) / 2.4f);
                heights[(size_t)y * w + x] = h;
                memcpy(BlockGridCell(&terrain->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, terrain->chunkDims.x, terrain->chunkDims.y};
        // This must follow the height writes, because the ranges are computed from the stored
        // samples.
        TerrainComputeHeightRanges(&terrain->mapMgr, &all);

        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), (size_t)w * w);
        for (u32 y = 0; y < w; ++y)
            for (u32 x = 0; x < w; ++x) {
                float *p = v + 3 * ((size_t)y * w + x);
                p[0] = 96.0f * (float)x;
                // Row 0 lies at rect.y1 (12288) and y falls by 96 per row, reaching 0 at row 128.
                p[1] = rect.y1 - 96.0f * (float)y;
                p[2] = heights[(size_t)y * w + x];
            }
        unsigned *idx = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                            3 * sizeof(unsigned), 2 * (size_t)SIDE * SIDE);
        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x) {
                const unsigned tl = y * w + x, tr = tl + 1, bl = tl + w, br = bl + 1;
                // Both triangles share the tr-bl diagonal. Tile (0, 0) gives tl 0, tr 1, bl 129,
                // br 130, hence triangles 0 1 129 and 1 130 129.
                const unsigned tri[6] = {tl, tr, bl, tr, br, bl};
                memcpy(idx + 6 * ((size_t)y * SIDE + x), tri, sizeof tri);
            }
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        // The scene keeps its own reference after the attach, so the local one can go.
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);

        // Picks from a camera height: short and long, most of them reaching the ground.
        std::mt19937 rng(118);
        // Starts lie over the terrain, but an end may be up to 3000 away on each axis and fall
        // outside it, so some segments can miss. The fixed seed repeats the same set on each run.
        std::uniform_real_distribution<float> xy(0, rect.x1), run(-3000, 3000), high(-2500, -1200);
        for (u32 i = 0; i < SEGMENTS; ++i) {
            const Coord3f a = {xy(rng), xy(rng), high(rng)};
            from.push_back(a);
            // The end height of 800 and the start heights of -2500 to -1200 lie on opposite sides
            // of the whole height range.
            to.push_back({a.x + run(rng), a.y + run(rng), 800});
        }
    }
    ~Scene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        TerrainDestroy(terrain);
    }
};

Scene &GetScene() {
    static Scene s;
    return s;
}

void BM_TerrainIntersectSegment(benchmark::State &state) {
    Scene &s = GetScene();
    u32 i = 0, hits = 0;
    for (auto _ : state) {
        float fraction;
        hits += TerrainIntersectSegment(s.terrain, &s.from[i], &s.to[i], &fraction) ? 1 : 0;
        benchmark::DoNotOptimize(fraction);
        i = (i + 1) % SEGMENTS;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit%"] = 100.0 * hits / (double)state.iterations();
}
BENCHMARK(BM_TerrainIntersectSegment);

void BM_EmbreeIntersect1(benchmark::State &state) {
    Scene &s = GetScene();
    u32 i = 0, hits = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (auto _ : state) {
        float t;
        hits += BenchEmbreeSegmentHit(s.scene, &context, s.from[i], s.to[i], &t) ? 1 : 0;
        benchmark::DoNotOptimize(t);
        i = (i + 1) % SEGMENTS;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit%"] = 100.0 * hits / (double)state.iterations();
}
BENCHMARK(BM_EmbreeIntersect1);

}  // namespace

BENCHMARK_MAIN();
