// Flipping a 2048 x 2048 DXT1 level in place (blocks moved and their indices permuted, never
// decoded), each way, against copying the same blocks with memcpy.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr u32 SIDE = 2048;
constexpr size_t BYTES = (size_t)SIDE / 4 * (SIDE / 4) * 8;

void BM_FlipDxt1(benchmark::State &state) {
    ImgRegisterAll();
    Coord2u dims = {SIDE, SIDE};
    void **bits = ImgMemAlloc(GR_FORMAT_DXT1, &dims, 1, nullptr);
    u32 seed = 3;
    for (size_t i = 0; i < BYTES; ++i) {
        seed = seed * 1664525 + 1013904223;
        ((u8 *)bits[0])[i] = (u8)(seed >> 24);
    }
    BOOL flipX = state.range(0) & 1, flipY = (state.range(0) >> 1) & 1;
    for (auto _ : state) {
        ImgFlip(bits, GR_FORMAT_DXT1, SIDE, SIDE, 1, flipX, flipY);
        benchmark::DoNotOptimize(bits[0]);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * BYTES));
    FREE(bits);
}
// 1: horizontal, 2: vertical, 3: both.
BENCHMARK(BM_FlipDxt1)->Arg(1)->Arg(2)->Arg(3);

void BM_CopyDxt1(benchmark::State &state) {
    std::vector<u8> source(BYTES, 0x5A), dest(BYTES);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), BYTES);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * BYTES));
}
BENCHMARK(BM_CopyDxt1);

}  // namespace

BENCHMARK_MAIN();
