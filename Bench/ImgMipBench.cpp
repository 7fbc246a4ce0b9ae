// ImgMipRegenerate making the whole chain of a 2048 x 2048 ARGB 8888 image against
// stb_image_resize's box filter making the same chain (each level from the one above) in the same
// run: megapixels of source per second and their ratio (above 1 means ours is faster). The results
// differ by design (ours weighs colours by alpha), so only speed compares. Also DXT5 chains of a
// 1024 x 1024 image in source blocks per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// A chain in separate buffers, level 0 random with mostly opaque alpha and some graded.
struct Chain {
    Chain(unsigned format, u32 side) : dims{side, side}, levels(ImgCalcLevelCount(&dims)) {
        std::mt19937 rng(3);
        for (u32 l = 0; l < levels; ++l) {
            data.emplace_back(ImgCalcLevelBytes(format, &dims, l));
            bits.push_back(data.back().data());
        }
        for (u8 &b : data[0])
            b = (u8)rng();
        if (format == GR_FORMAT_ARGB8888)
            for (size_t i = 3; i < data[0].size(); i += 4)
                data[0][i] = i % 64 < 48 ? 255 : data[0][i];
    }
    Coord2u dims;
    u32 levels;
    std::vector<std::vector<u8>> data;
    std::vector<void *> bits;
};

double SourcePixels(const Coord2u &dims, u32 levels) {
    double total = 0;
    for (u32 l = 0; l + 1 < levels; ++l) {
        Coord2u d;
        ImgCalcLevelDims(&d, &dims, l);
        total += (double)d.x * d.y;
    }
    return total;
}

void BM_Argb8888Chain(benchmark::State &state) {
    ProgramRegisterModules();
    static Chain ours(GR_FORMAT_ARGB8888, 2048), theirs(GR_FORMAT_ARGB8888, 2048);
    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime{}, theirTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ImgMipRegenerate(ours.bits.data(), GR_FORMAT_ARGB8888, &ours.dims, nullptr, 1, ours.levels);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        for (u32 l = 1; l < theirs.levels; ++l) {
            Coord2u above, here;
            ImgCalcLevelDims(&above, &theirs.dims, l - 1);
            ImgCalcLevelDims(&here, &theirs.dims, l);
            stbir_resize_uint8_generic(theirs.data[l - 1].data(), (int)above.x, (int)above.y, 0,
                                       theirs.data[l].data(), (int)here.x, (int)here.y, 0, 4, 3, 0,
                                       STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR,
                                       nullptr);
        }
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ourTime += t1 - t0;
        theirTime += t2 - t1;
    }
    double pixels = SourcePixels(ours.dims, ours.levels) * (double)state.iterations();
    double oursMps = pixels / std::chrono::duration<double>(ourTime).count() / 1e6;
    double theirsMps = pixels / std::chrono::duration<double>(theirTime).count() / 1e6;
    state.counters["ImgMipRegenerate_Mpix_s"] = oursMps;
    state.counters["stbir_box_Mpix_s"] = theirsMps;
    state.counters["ratio"] = oursMps / theirsMps;
}

void BM_Dxt5Chain(benchmark::State &state) {
    ProgramRegisterModules();
    static Chain chain(GR_FORMAT_DXT5, 1024);
    for (auto _ : state) {
        ImgMipRegenerate(chain.bits.data(), GR_FORMAT_DXT5, &chain.dims, nullptr, 1, chain.levels);
        benchmark::ClobberMemory();
    }
    double blocks = 0;
    for (u32 l = 0; l + 1 < chain.levels; ++l)
        blocks += (double)ImgCalcLevelBytes(GR_FORMAT_DXT5, &chain.dims, l) / 16;
    state.counters["source_blocks_s"] =
        benchmark::Counter(blocks * (double)state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Argb8888Chain)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Dxt5Chain)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();
