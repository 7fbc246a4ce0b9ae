// TerrainImport of a 32 x 32-chunk expanded element (1,024 x 1,024 samples) against memcpy of the
// element's bytes, timed alternately in one run: the floor any import must pay is reading its
// input once. Reports both times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Bench/TerrainBenchElement.h"
#include "Bench/BenchContext.h"
#include "Engine/Map/Terrain/Terrain.h"

namespace {

void BM_TerrainImportVsMemcpy(benchmark::State &state) {
    static BenchProgramContext program;  // the import makes textures: image converters, a context
    const std::string element = TerrainBenchElement(32, 32);
    const Rect2f rect = {0, 0, 32 * 3072.0f, 32 * 3072.0f};
    const std::u16string names(u"\x0100\x0100\0\x0100\x0101\0\x0100\x0102\0\0", 10);
    std::vector<char> copy(element.size());
    double importSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        ClientTerrain *terrain = TerrainImport(&rect, 0, (u32)element.size(), element.data(),
                                               names.c_str(), &progress, TERRAIN_IMPORT_NO_TEXTURES);
        auto t1 = std::chrono::steady_clock::now();
        memcpy(copy.data(), element.data(), element.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        if (!terrain) {
            state.SkipWithError("the element did not import");
            break;
        }
        TerrainDestroy(terrain);
        importSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = (double)state.iterations();
    if (n > 0 && copySeconds > 0) {
        state.counters["import_ms"] = importSeconds / n * 1e3;
        state.counters["memcpy_ms"] = copySeconds / n * 1e3;
        state.counters["ratio"] = importSeconds / copySeconds;
    }
}

}  // namespace

BENCHMARK(BM_TerrainImportVsMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
