// ImgConvert ARGB 8888 -> RGB 565 and back on 1024 x 1024 against pixman's SRC composite on the
// same buffers, timed alternately in one run: both rates in megapixels per second and their ratio
// (above 1 means ours is faster). pixman truncates channels where we round, so only speed compares.
// Also ARGB 8888 blended over ARGB 8888 (flag 1) against pixman's OVER on the same buffers: the
// rounding differs (pixman's source is premultiplied, ours mixes in 16 steps), speed only.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <random>
#include <vector>

#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr int SIDE = 1024;

struct Buffers {
    std::vector<u32> argb = std::vector<u32>(SIDE * SIDE);
    std::vector<u16> rgb565 = std::vector<u16>(SIDE * SIDE);
    Buffers() {
        std::mt19937 rng(7);
        for (u32 &p : argb)
            p = rng();
        for (u16 &p : rgb565)
            p = (u16)rng();
    }
};

// Times ours and theirs alternately on the same buffers and reports both rates in megapixels per
// second and their ratio.
template <class Ours, class Theirs>
void Race(benchmark::State &state, const char *oursName, const char *theirsName, Ours ours,
          Theirs theirs) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, theirsTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        theirs();
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    double pixels = (double)SIDE * SIDE * (double)state.iterations();
    double oursMps = pixels / std::chrono::duration<double>(oursTime).count() / 1e6;
    double theirsMps = pixels / std::chrono::duration<double>(theirsTime).count() / 1e6;
    state.counters[oursName] = oursMps;
    state.counters[theirsName] = theirsMps;
    state.counters["ratio"] = oursMps / theirsMps;
}

void Compare(benchmark::State &state, unsigned destFormat, unsigned sourceFormat) {
    ProgramRegisterModules();
    static Buffers buffers;
    BOOL toWide = destFormat == GR_FORMAT_ARGB8888;
    void *dest = toWide ? (void *)buffers.argb.data() : (void *)buffers.rgb565.data();
    void *source = toWide ? (void *)buffers.rgb565.data() : (void *)buffers.argb.data();
    int destStride = toWide ? SIDE * 4 : SIDE * 2, sourceStride = toWide ? SIDE * 2 : SIDE * 4;
    pixman_format_code_t destCode = toWide ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5;
    pixman_format_code_t sourceCode = toWide ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8;
    pixman_image_t *pd = pixman_image_create_bits(destCode, SIDE, SIDE, (uint32_t *)dest, destStride);
    pixman_image_t *ps =
        pixman_image_create_bits(sourceCode, SIDE, SIDE, (uint32_t *)source, sourceStride);

    Coord2u dims = {SIDE, SIDE};
    Race(
        state, "ImgConvert_Mpix_s", "pixman_Mpix_s",
        [&] {
            ImgConvert(&dest, nullptr, destFormat, nullptr, &source, nullptr, sourceFormat, nullptr,
                       &dims, 1, 0, nullptr);
        },
        [&] {
            pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        });
    pixman_image_unref(pd);
    pixman_image_unref(ps);
}

void BM_Argb8888ToRgb565(benchmark::State &state) {
    Compare(state, GR_FORMAT_RGB565, GR_FORMAT_ARGB8888);
}
void BM_Rgb565ToArgb8888(benchmark::State &state) {
    Compare(state, GR_FORMAT_ARGB8888, GR_FORMAT_RGB565);
}

void BM_Argb8888OverArgb8888(benchmark::State &state) {
    ProgramRegisterModules();
    static Buffers buffers;
    std::vector<u32> dest = buffers.argb, source(SIDE * SIDE);
    std::mt19937 rng(11);
    for (u32 &p : source)
        p = rng();
    pixman_image_t *pd =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, (uint32_t *)dest.data(), SIDE * 4);
    pixman_image_t *ps =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, (uint32_t *)source.data(), SIDE * 4);
    void *destBits = dest.data(), *sourceBits = source.data();
    Coord2u dims = {SIDE, SIDE};
    Race(
        state, "ImgConvert_blend_Mpix_s", "pixman_over_Mpix_s",
        [&] {
            ImgConvert(&destBits, nullptr, GR_FORMAT_ARGB8888, nullptr, &sourceBits, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, &dims, 1, GR_BLT_ALPHA_BLEND, nullptr);
        },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        });
    pixman_image_unref(pd);
    pixman_image_unref(ps);
}

}  // namespace

BENCHMARK(BM_Argb8888OverArgb8888)->MinTime(1.0);
BENCHMARK(BM_Argb8888ToRgb565)->MinTime(1.0);
BENCHMARK(BM_Rgb565ToArgb8888)->MinTime(1.0);

BENCHMARK_MAIN();
