// Texture upload on the GL device: a 1024 x 1024 texture with its full mip chain, in DXT1 and in
// ARGB 8888, created and filled level by level through the device layer, against plain GL
// storage and sub-image uploads of the same bytes in the same run. Bytes per second are the
// bytes of the chain.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <SDL2/SDL.h>

#include "Bench/GfxGlBenchDevice.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlConventions.h"
#include "Platform/Gfx/Gl/GfxGlFormats.h"

namespace {

constexpr u32 kSide = 1024;

using Video = GfxGlBenchDevice;

Video &GetVideo() {
    static Video s_video;
    return s_video;
}

u32 Levels() {
    u32 n = 1;
    for (u32 s = kSide; s > 1; s >>= 1)
        ++n;
    return n;
}

// The bytes of every level, and their total.
std::vector<std::vector<u8>> Chain(const GlFormat *f, u64 *total) {
    std::vector<std::vector<u8>> levels;
    *total = 0;
    for (u32 l = 0, s = kSide; l < Levels(); ++l, s = s > 1 ? s / 2 : 1) {
        levels.emplace_back((size_t)GlLevelPitch(f, s) * GlLevelRows(f, s), (u8)(l * 31 + 7));
        *total += levels.back().size();
    }
    return levels;
}

void BM_DeviceUpload(benchmark::State &state) {
    Video &v = GetVideo();
    if (!v.device) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    const u32 format = (u32)state.range(0);
    u64 total;
    auto chain = Chain(GlFindFormat(format), &total);
    for (auto _ : state) {
        IGfxTexture *t = nullptr;
        v.device->CreateTexture(kSide, kSide, 0, 0, format, GFX_POOL_MANAGED, &t, nullptr);
        for (u32 l = 0; l < chain.size(); ++l) {
            GfxLockedRect lock;
            t->LockRect(l, &lock, nullptr, 0);
            memcpy(lock.pBits, chain[l].data(), chain[l].size());
            t->UnlockRect(l);
        }
        t->Release();
    }
    state.SetBytesProcessed((i64)(state.iterations() * total));
}
BENCHMARK(BM_DeviceUpload)->Arg(GFX_FMT_DXT1)->Arg(GFX_FMT_A8R8G8B8)->Unit(benchmark::kMillisecond);

void BM_RawGlUpload(benchmark::State &state) {
    Video &v = GetVideo();
    if (!v.device) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    // The device's context is current on this thread.
    GlFuncs gl{};
    if (!GlFuncsLoad(&gl)) {
        state.SkipWithError("no GL entry points");
        return;
    }
    const GlFormat *f = GlFindFormat((u32)state.range(0));
    u64 total;
    auto chain = Chain(f, &total);
    for (auto _ : state) {
        GLuint tex = 0;
        gl.GenTextures(1, &tex);
        gl.BindTexture(GL_TEXTURE_2D, tex);
        gl.TexStorage2D(GL_TEXTURE_2D, (GLsizei)chain.size(), f->internal, kSide, kSide);
        for (u32 l = 0, s = kSide; l < chain.size(); ++l, s = s > 1 ? s / 2 : 1) {
            if (f->blockBytes)
                gl.CompressedTexSubImage2D(GL_TEXTURE_2D, (GLint)l, 0, 0, (GLsizei)s, (GLsizei)s,
                                           f->internal, (GLsizei)chain[l].size(), chain[l].data());
            else
                gl.TexSubImage2D(GL_TEXTURE_2D, (GLint)l, 0, 0, (GLsizei)s, (GLsizei)s,
                                 f->external, f->type, chain[l].data());
        }
        gl.DeleteTextures(1, &tex);
    }
    state.SetBytesProcessed((i64)(state.iterations() * total));
}
BENCHMARK(BM_RawGlUpload)->Arg(GFX_FMT_DXT1)->Arg(GFX_FMT_A8R8G8B8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
