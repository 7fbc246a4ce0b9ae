// The texture file: the re-encoder completing a received 1024 x 1024 DXT1 top level in one call,
// against stb_dxt encoding the same ten lower levels in the same run (the re-encode's dominant
// cost is that encoding); and the writer and the reader of a whole 1024 x 1024 DXT1 chain in
// MB/s of block data, against memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Engine/Gr/Img/ImgScale.h"

namespace {

constexpr u32 SIDE = 1024;

// Texture-like content: smooth colour with some flat and some noisy areas.
void Fill(u8 *argb, u32 w, u32 h) {
    u32 seed = 7;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            double v = sin(x / 29.0) + sin(y / 17.0) + sin((x + y) / 43.0);
            seed = seed * 1664525 + 1013904223;
            bool flat = ((x / 128) + (y / 128)) % 3 == 0;
            u8 *p = argb + ((size_t)y * w + x) * 4;
            p[0] = flat ? 40 : (u8)(128 + 100 * sin(v) + (seed >> 29));
            p[1] = flat ? 90 : (u8)(128 + 100 * sin(v * 1.7));
            p[2] = flat ? 200 : (u8)(128 + 100 * sin(v * 0.6 + 1));
            p[3] = 0xFF;
        }
}

u32 Sig(const char *s) {
    u32 v;
    memcpy(&v, s, 4);
    return v;
}

// A whole DXT1 chain and its file, built once.
struct Texture {
    Coord2u dims = {SIDE, SIDE};
    u32 levels;
    void **argb;
    void **dxt1;
    u64 blockBytes = 0;
    TArray<u8> file;  // the complete chain
    TArray<u8> top;   // level 0 only, as received
    std::vector<u8> flat;  // every level's blocks, one after the other
    Texture() {
        ImgRegisterAll();
        levels = ImgMemChooseLevels(&dims, 0);
        argb = ImgMemAlloc(GR_FORMAT_ARGB8888, &dims, levels, nullptr);
        Fill((u8 *)argb[0], SIDE, SIDE);
        for (u32 l = 1; l < levels; ++l) {
            Coord2u d, s;
            ImgCalcLevelDims(&d, &dims, l);
            ImgCalcLevelDims(&s, &dims, l - 1);
            ImgScale(argb[l], &d, argb[l - 1], &s, 1.0f);
        }
        dxt1 = ImgMemAlloc(GR_FORMAT_DXT1, &dims, levels, nullptr);
        ImgConvert(dxt1, nullptr, GR_FORMAT_DXT1, nullptr, argb, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, &dims, levels, 0, nullptr);
        for (u32 l = 0; l < levels; ++l) {
            Coord2u d;
            ImgCalcLevelDims(&d, &dims, l);
            u64 n = (u64)((d.x + 3) / 4) * ((d.y + 3) / 4) * 8;
            flat.insert(flat.end(), (u8 *)dxt1[l], (u8 *)dxt1[l] + n);
            blockBytes += n;
        }
        ImgMtexEncode(dxt1, GR_FORMAT_DXT1, &dims, levels, Sig("MTEX"), &file);
        ImgMtexEncode(dxt1, GR_FORMAT_DXT1, &dims, 1, Sig("MTEX"), &top);
    }
};

Texture &Tex() {
    static Texture s_texture;
    return s_texture;
}

void BM_ReencodeTopLevel(benchmark::State &state) {
    Texture &t = Tex();
    TArray<u8> out;
    for (auto _ : state) {
        ImgMtexEncodeStep(t.top.Count(), t.top.Ptr(), &out, nullptr);
        benchmark::DoNotOptimize(out.Ptr());
    }
}
BENCHMARK(BM_ReencodeTopLevel)->Unit(benchmark::kMillisecond);

// The peer: the same lower levels (already scaled) encoded block by block.
void BM_StbEncodeLowerLevels(benchmark::State &state) {
    Texture &t = Tex();
    std::vector<u8> out(t.blockBytes);
    for (auto _ : state) {
        u8 *dest = out.data();
        for (u32 l = 1; l < t.levels; ++l) {
            Coord2u d;
            ImgCalcLevelDims(&d, &t.dims, l);
            const u32 *src = (const u32 *)t.argb[l];
            for (u32 by = 0; by < (d.y + 3) / 4; ++by)
                for (u32 bx = 0; bx < (d.x + 3) / 4; ++bx, dest += 8) {
                    u8 rgba[64];
                    for (u32 i = 0; i < 16; ++i) {
                        u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
                        u32 p = src[(y < d.y ? y : d.y - 1) * d.x + (x < d.x ? x : d.x - 1)];
                        rgba[4 * i] = (u8)(p >> 16);
                        rgba[4 * i + 1] = (u8)(p >> 8);
                        rgba[4 * i + 2] = (u8)p;
                        rgba[4 * i + 3] = 255;
                    }
                    stb_compress_dxt_block(dest, rgba, 0, STB_DXT_NORMAL);
                }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StbEncodeLowerLevels)->Unit(benchmark::kMillisecond);

void SetBytes(benchmark::State &state, u64 bytes) {
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}

void BM_MtexEncode(benchmark::State &state) {
    Texture &t = Tex();
    TArray<u8> out;
    for (auto _ : state) {
        out.SetCount(0);
        ImgMtexEncode(t.dxt1, GR_FORMAT_DXT1, &t.dims, t.levels, Sig("MTEX"), &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    SetBytes(state, t.blockBytes);
}
BENCHMARK(BM_MtexEncode);

void BM_MtexRead(benchmark::State &state) {
    Texture &t = Tex();
    void **bits = ImgMemAlloc(GR_FORMAT_DXT1, &t.dims, t.levels, nullptr);
    for (auto _ : state) {
        ImgMtexRead(t.file.Ptr(), t.file.Count(), GR_FORMAT_DXT1, &t.dims, t.levels, bits,
                    nullptr);
        benchmark::DoNotOptimize(bits[0]);
    }
    SetBytes(state, t.blockBytes);
    FREE(bits);
}
BENCHMARK(BM_MtexRead);

void BM_MemcpyBlocks(benchmark::State &state) {
    Texture &t = Tex();
    std::vector<u8> dest(t.blockBytes);
    for (auto _ : state) {
        memcpy(dest.data(), t.flat.data(), t.blockBytes);
        benchmark::DoNotOptimize(dest.data());
    }
    SetBytes(state, t.blockBytes);
}
BENCHMARK(BM_MemcpyBlocks);

}  // namespace

BENCHMARK_MAIN();
