// Map visibility's forced recast (the rays of a moved water plane) on a 25 x 25-chunk map, that is
// an 800 x 800-sample height field wholly inside the window, against GDAL's viewshed of the same
// field in memory (heights negated: up positive), observer and target heights alike, same run.
#include <benchmark/benchmark.h>

#include <gdal.h>
#include <gdal_alg.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Bench/BenchContext.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// Both benchmarks draw their terrain from the same Height formula and look from near the middle
// sample. The first fills an empty client map and times MapVisUpdate, and the second fills an
// in-memory raster and times GDAL's viewshed. Map heights grow downwards, so signs flip between
// the two.
constexpr unsigned CHUNKS = 25, SAMPLES = CHUNKS * 32;
constexpr float EYE_ABOVE = 300, TARGET_ABOVE = 240;

float Height(unsigned x, unsigned y) {
    return -300.0f - 250.0f * std::sin(x * 0.11f) * std::cos(y * 0.07f) -
           400.0f * std::sin(x * 0.023f + y * 0.031f);
}

struct VisMap {
    BenchProgramContext context;
    VisMap() {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {CHUNKS * 3072.0f, CHUNKS * 3072.0f};
        MapContext *map = MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress);
        progress.m_tasks.Free();
        // MapVisReset, MapGetCurrent and MapDestroy take no map argument, so the slot has to be
        // filled before they are used.
        PropSetSlot(PROP_SLOT_MAP, map);
        ClientTerrain *terrain = map->terrain;
        // The bounds are inclusive because 800 cells a side have 801 corner samples.
        for (u32 y = 0; y <= SAMPLES; ++y)
            for (u32 x = 0; x <= SAMPLES; ++x) {
                float h = Height(x, y);
                memcpy(BlockGridCell(&terrain->mapMgr.m_heights, x, y), &h, 4);
            }
        MapVisReset();
    }
    ~VisMap() { MapDestroy(); }
};

void BM_MapVisRecast(benchmark::State &state) {
    VisMap map;
    const float *rect = MapGetCurrent()->params.rect;
    const unsigned cx = SAMPLES / 2, cy = SAMPLES / 2;
    // A sample is 3072 / 32 = 96 units wide. Sample 400 lies 38,400 units in from the left and top
    // edges, with y falling as rows grow, and the extra 10 moves the eye off the grid point.
    const float x = rect[0] + 96.0f * cx + 10, y = rect[3] - 96.0f * cy - 10;
    // Subtracting raises the eye, since smaller values are higher.
    const float z = Height(cx, cy) - EYE_ABOVE;
    int recomputed = 0, reflection = 0;
    float water = 100;
    for (auto _ : state) {
        water = water == 100 ? 101 : 100;  // a moved water plane recasts every ray
        MapVisUpdate(x, y, z, water, &recomputed, &reflection);
        benchmark::DoNotOptimize(reflection);
    }
    if (!recomputed)
        state.SkipWithError("no recast");
}
BENCHMARK(BM_MapVisRecast)->Unit(benchmark::kMillisecond);

void BM_GdalViewshed(benchmark::State &state) {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH source = GDALCreate(mem, "", SAMPLES, SAMPLES, 1, GDT_Float32, nullptr);
    std::vector<float> heights(SAMPLES * SAMPLES);
    for (unsigned y = 0; y < SAMPLES; ++y)
        for (unsigned x = 0; x < SAMPLES; ++x)
            heights[y * SAMPLES + x] = -std::min(Height(x, y), 0.0f);
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, SAMPLES, SAMPLES, heights.data(), SAMPLES, SAMPLES,
                     GDT_Float32, 0, 0) != CE_None) {
        state.SkipWithError("raster write");
        GDALClose(source);
        return;
    }
    // Pixel centres at whole sample positions, north up, 96 units a pixel.
    double transform[6] = {-48, 96, 0, SAMPLES * 96.0 - 48, 0, -96};
    GDALSetGeoTransform(source, transform);
    // This is the centre of pixel (400, 400) under the transform above: x = -48 + 96 * 400.5 =
    // 38,400 and y = 76,752 - 96 * 400.5 = 38,304.
    const double ox = 96.0 * (SAMPLES / 2), oy = SAMPLES * 96.0 - 48 - 96.0 * (SAMPLES / 2) - 48;
    for (auto _ : state) {
        // Visible pixels get 255 and hidden ones 0. The zero curvature coefficient keeps the
        // ground flat as in the map, and the zero maximum distance sets no limit, so the whole
        // raster is covered.
        GDALDatasetH shed = GDALViewshedGenerate(band, "MEM", "", nullptr, ox, oy, EYE_ABOVE,
                                                 TARGET_ABOVE, 255, 0, 0, -1, 0, GVM_Edge, 0,
                                                 nullptr, nullptr, GVOT_NORMAL, nullptr);
        if (!shed) {
            state.SkipWithError("viewshed");
            break;
        }
        // Each pass creates a new in-memory dataset, which would pile up if it were not closed
        // here.
        GDALClose(shed);
    }
    // The band belongs to this dataset, so it can be closed only after the last viewshed.
    GDALClose(source);
}
BENCHMARK(BM_GdalViewshed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
