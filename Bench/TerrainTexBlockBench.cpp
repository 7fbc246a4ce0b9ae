// TerrainEncodeAlphaBlock against stb_dxt's single-channel block encoder on the same 4 x 4 byte
// tiles, timed alternately in one run: both rates in blocks per second and their ratio (above 1
// means ours is faster). Speed only: the two encoders choose their endpoints differently.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "Engine/Map/Terrain/TerrainTexBlock.h"

namespace {

enum : unsigned { SIDE = 256, BLOCKS = (SIDE / 4) * (SIDE / 4) };

// A 256 x 256 byte map: smooth ramps with noise, as an alpha map tends to be.
const std::vector<u8> &Source() {
    static std::vector<u8> src = [] {
        std::vector<u8> s(SIDE * SIDE);
        std::mt19937 rng(7);
        for (unsigned y = 0; y < SIDE; ++y)
            for (unsigned x = 0; x < SIDE; ++x)
                s[y * SIDE + x] = (u8)((x + y) / 2 + rng() % 24);
        return s;
    }();
    return src;
}

void BM_AlphaBlockVsStb(benchmark::State &state) {
    const std::vector<u8> &src = Source();
    std::vector<u8> average(SIDE * SIDE), out(BLOCKS * 16);
    std::vector<u8> tiles(BLOCKS * 16);
    for (unsigned b = 0; b < BLOCKS; ++b)
        for (unsigned k = 0; k < 16; ++k)
            tiles[b * 16 + k] = src[((b / (SIDE / 4)) * 4 + k / 4) * SIDE + (b % (SIDE / 4)) * 4 + k % 4];
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, stb{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (unsigned b = 0; b < BLOCKS; ++b) {
            const unsigned x = (b % (SIDE / 4)) * 4, y = (b / (SIDE / 4)) * 4;
            TerrainEncodeAlphaBlock(&src[y * SIDE + x], SIDE, 0, &out[b * 16],
                                    &average[(y / 2) * SIDE + x / 2]);
        }
        benchmark::DoNotOptimize(out.data());
        auto t1 = Clock::now();
        for (unsigned b = 0; b < BLOCKS; ++b)
            stb_compress_bc4_block(&out[b * 16], &tiles[b * 16]);
        benchmark::DoNotOptimize(out.data());
        auto t2 = Clock::now();
        ours += t1 - t0;
        stb += t2 - t1;
    }
    const double blocks = (double)BLOCKS * (double)state.iterations();
    const double oursRate = blocks / std::chrono::duration<double>(ours).count();
    const double stbRate = blocks / std::chrono::duration<double>(stb).count();
    state.counters["TerrainEncodeAlphaBlock_per_s"] = oursRate;
    state.counters["stb_bc4_per_s"] = stbRate;
    state.counters["ratio"] = oursRate / stbRate;
}
BENCHMARK(BM_AlphaBlockVsStb)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
