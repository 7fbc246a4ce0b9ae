// Chunk level of detail against meshoptimizer's meshopt_simplify on the same 33 x 33-vertex chunk
// of rolling hills, for cameras 3 and 12 chunks away: ours selects boxes, triangulates and builds
// the index list; the peer simplifies the full grid to the triangle count ours reached. Both report
// the time per chunk, the triangles and the largest vertical error over the chunk's samples.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainTask.h"

namespace {

// Times the reduction of one chunk's triangles at a given camera distance and scores the result
// against the original samples. Scene makes a small terrain, takes its middle chunk and keeps that
// chunk's heights, vertex positions and full grid in matching vertex order, so one error measure
// serves both index lists. Scene::Select runs the engine's stages by hand and then resets the
// flags and lists it touched. The peer benchmark calls Select once first, because its target size
// comes from that result.
constexpr u32 GRID = CHUNK_SIZE + 1;
constexpr float SIDE = (float)(XY_DIST * CHUNK_SIZE);

struct Scene {
    BenchProgramContext program;  // terrain creation makes textures: image converters, a context
    ClientTerrain *terrain = nullptr;
    TerrainChunk *chunk = nullptr;
    float heights[GRID][GRID];
    std::vector<float> positions;  // x, y, z per vertex, in the tables' vertex order
    std::vector<unsigned> full;    // the full-detail grid's triangles

    Scene() {
        const Rect2f rect = {0, -3 * SIDE, 3 * SIDE, 0};
        terrain = TerrainCreate(&rect, 0);
        std::mt19937 rng(78);
        std::uniform_real_distribution<float> jitter(-20, 20);
        // Three chunks of 32 tiles need samples 0 to 96 on each axis.
        for (u32 y = 0; y <= 96; ++y)
            for (u32 x = 0; x <= 96; ++x) {
                const float h = 600 * std::sin((float)x / 9) * std::cos((float)y / 13) +
                                250 * std::sin((float)(x + 2 * y) / 5) + jitter(rng);
                memcpy(BlockGridCell(&terrain->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        // The middle chunk of the 3 x 3 has a neighbour on all four sides. Its samples start at
        // 32, which is the offset used in the copy below.
        const Coord2u c = {1, 1};
        chunk = TerrainChunkGetOrCreate(&terrain->chunkMgr, &c);
        TerrainChunkSetOrigin(chunk, &c, &terrain->rect);
        for (u32 y = 0; y < GRID; ++y)
            for (u32 x = 0; x < GRID; ++x)
                memcpy(&heights[y][x], BlockGridCell(&terrain->mapMgr.m_heights, 32 + x, 32 + y), 4);
        // Corner order is row by row: the two ends of row 0, then the two ends of row 32.
        const float corners[4] = {heights[0][0], heights[0][32], heights[32][0], heights[32][32]};
        TerrainChunkSetCorners(chunk, corners);
        // The chunk is marked built by hand, as this constructor sets its origin and corners
        // directly. The error and peak passes come after the heights are in place because they
        // work from them.
        chunk->flags |= CHUNK_FLAG_BUILT;
        TerrainChunkComputeErrors(terrain, &c);
        TerrainChunkComputePeaks(terrain, chunk);
        const TrnTables *tab = TrnTableGet();
        positions.resize(3 * TRN_VERTICES);
        for (u32 v = 0; v < TRN_VERTICES; ++v) {
            // sample maps a vertex number to its grid x and y, and vertex maps the other way.
            // Going through these tables lets the engine's index list address positions directly.
            const u32 x = tab->sample[v][0], y = tab->sample[v][1];
            positions[3 * v] = chunk->origin.x + (float)(XY_DIST * x);
            positions[3 * v + 1] = chunk->origin.y - (float)(XY_DIST * y);
            positions[3 * v + 2] = heights[y][x];
        }
        for (u32 y = 0; y < CHUNK_SIZE; ++y)
            for (u32 x = 0; x < CHUNK_SIZE; ++x) {
                const unsigned tl = tab->vertex[y][x], tr = tab->vertex[y][x + 1],
                               bl = tab->vertex[y + 1][x], br = tab->vertex[y + 1][x + 1];
                // 32 x 32 tiles of two triangles give 2,048 triangles, or 6,144 indices.
                full.insert(full.end(), {tl, tr, bl, tr, br, bl});
            }
    }
    ~Scene() { TerrainDestroy(terrain); }

    // Ours: the box set for a camera `chunks` chunks east of the chunk, its triangles and list.
    std::vector<unsigned> Select(float chunks) {
        // The distance is counted from the chunk's centre: with 3 chunks and a side of 3072, x is
        // origin.x + 1536 + 9216.
        terrain->update.m_camera = {chunk->origin.x + SIDE / 2 + chunks * SIDE, chunk->origin.y - SIDE / 2,
                                    -1500.0f};
        chunk->flags |= CHUNK_FLAG_NEW_GEOMETRY;
        TerrainSelectBoxes(terrain, chunk);
        TerrainTriangulate(terrain, chunk);
        chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
        TerrainBuildIndexList(chunk);
        // The stages' work lists and the waiting flags are cleared together, so repeated calls
        // neither pile up entries nor leave the chunk marked as queued.
        terrain->update.m_splitList.SetCount(0);
        terrain->update.m_modelingList.SetCount(0);
        terrain->update.m_installList.SetCount(0);
        chunk->flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_AWAITING_MODELING);
        // Returns a copy, so the result stays valid when a later call rebuilds the chunk's pending
        // indices. BM_Ours times this copy too.
        return std::vector<unsigned>(chunk->pendingIndices, chunk->pendingIndices + chunk->pendingIndexCount);
    }

    // The largest distance in height between a sample and the mesh above or below it.
    double VerticalError(const std::vector<unsigned> &indices) const {
        // For each sample, searches for the first triangle that covers it in plan and interpolates
        // that triangle's height there. A sample midway along an edge with end heights 100 and 140
        // gets 120, so a true height of 150 gives an error of 30. A sample that no triangle covers
        // adds nothing to the result.
        double worst = 0;
        for (u32 sy = 0; sy < GRID; ++sy)
            for (u32 sx = 0; sx < GRID; ++sx) {
                // The 96.0 spacing has to agree with XY_DIST, which places the vertices, or
                // samples and triangles would not line up.
                const double px = chunk->origin.x + 96.0 * sx, py = chunk->origin.y - 96.0 * sy;
                for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                    const float *a = &positions[3 * indices[i]], *b = &positions[3 * indices[i + 1]],
                                *c = &positions[3 * indices[i + 2]];
                    // det is twice the triangle's signed area in plan. Dividing by it makes the
                    // weights independent of winding, and a zero area is skipped because it cannot
                    // be divided by.
                    const double det = (double)(b[1] - c[1]) * (a[0] - c[0]) + (double)(c[0] - b[0]) * (a[1] - c[1]);
                    if (det == 0)
                        continue;
                    const double l1 = ((b[1] - c[1]) * (px - c[0]) + (c[0] - b[0]) * (py - c[1])) / det;
                    const double l2 = ((c[1] - a[1]) * (px - c[0]) + (a[0] - c[0]) * (py - c[1])) / det;
                    const double l3 = 1 - l1 - l2;
                    // The weights are all non-negative inside the triangle. The small tolerance
                    // keeps samples on an edge or corner from being lost to rounding.
                    if (l1 < -1e-9 || l2 < -1e-9 || l3 < -1e-9)
                        continue;
                    const double z = l1 * a[2] + l2 * b[2] + l3 * c[2];
                    worst = std::fmax(worst, std::fabs(z - heights[sy][sx]));
                    break;
                }
            }
        return worst;
    }
};

Scene &TheScene() {
    static Scene s_scene;
    return s_scene;
}

void BM_Ours(benchmark::State &state) {
    Scene &scene = TheScene();
    const float chunks = (float)state.range(0);
    std::vector<unsigned> indices;
    for (auto _ : state) {
        indices = scene.Select(chunks);
        benchmark::DoNotOptimize(indices.data());
    }
    // The counters describe the last iteration's list and are worked out after the loop, so the
    // slow error search is not timed.
    state.counters["triangles"] = (double)(indices.size() / 3);
    state.counters["vertical_error"] = scene.VerticalError(indices);
}

void BM_MeshoptSimplify(benchmark::State &state) {
    Scene &scene = TheScene();
    // The target is a number of indices, not triangles: 200 triangles would make it 600.
    const size_t target = scene.Select((float)state.range(0)).size();
    // The simplifier needs room for the full input index count, however small the target is.
    std::vector<unsigned> out(scene.full.size());
    size_t count = 0;
    for (auto _ : state) {
        float error = 0;
        // The error limit of 1.0 is relative to the mesh's extent, loose enough that the index
        // target is normally what stops the simplifier. It may still stop above the target, so the
        // triangle counter reports the count actually reached.
        count = meshopt_simplify(out.data(), scene.full.data(), scene.full.size(), scene.positions.data(),
                                 TRN_VERTICES, 3 * sizeof(float), target, 1.0f, 0, &error);
        benchmark::DoNotOptimize(out.data());
    }
    // Drops the unused tail, which VerticalError would otherwise read as triangles.
    out.resize(count);
    state.counters["triangles"] = (double)(count / 3);
    state.counters["vertical_error"] = scene.VerticalError(out);
}

BENCHMARK(BM_Ours)->Arg(3)->Arg(12);
BENCHMARK(BM_MeshoptSimplify)->Arg(3)->Arg(12);

}  // namespace

BENCHMARK_MAIN();
