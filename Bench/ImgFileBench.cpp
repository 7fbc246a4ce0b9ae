// Image file decoding in MB/s of pixels, ours (probe and read into a fresh image block, as the
// loader does) against stb_image on the same 1024 x 1024 files in the same run: BMP 24-bit, TGA
// ARGB run-length, PSD ARGB raw. And JPEG output of a 1920 x 1080 screenshot against
// libjpeg-turbo's plain compressor on the same pixels (what the wrapper costs).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// The decoding and JPEG benchmarks work on pictures painted by Plasma. The first call of TheFiles
// encodes one picture into three files with the engine's own writers, and Ours and Stb pick a file
// through a pointer to member, so no encoding falls inside their timed loops. TheScreenshot shares
// one block of raw pixels between JpegOurs and JpegPlain. Whichever benchmark runs first builds
// what it needs, so they can run in any order or singly.
constexpr u32 SIDE = 1024;

// A screenshot-like picture: smooth areas with a little noise.
void Plasma(u8 *bgrx, u32 w, u32 h) {
    u32 seed = 1;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            double v = sin(x / 37.0) + sin(y / 23.0) + sin((x + y) / 51.0);
            // A fixed start value and 32-bit wraparound give the same noise on every run.
            seed = seed * 1664525 + 1013904223;
            u8 *p = bgrx + ((size_t)y * w + x) * 4;
            // The top three bits of seed add 0 to 7, so the largest value is 128 + 100 + 7 = 235
            // and the cast to u8 cannot overflow.
            p[0] = (u8)(128 + 100 * sin(v) + (seed >> 29));
            p[1] = (u8)(128 + 100 * sin(v * 1.7));
            p[2] = (u8)(128 + 100 * sin(v * 0.6 + 1));
            p[3] = (x / 64 + y / 64) & 1 ? 0xFF : 0x80;
        }
}

struct Files {
    std::vector<u8> bmp, tga, psd;
    Files() {
        Coord2u dims = {SIDE, SIDE};
        void **argb = ImgMemAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
        Plasma((u8 *)argb[0], SIDE, SIDE);
        void **rgb = ImgMemAlloc(GR_FORMAT_RGB888, &dims, 1, nullptr);
        // Drops each fourth byte and keeps the order of the other three: pixel 5 moves from byte
        // 20 to byte 15.
        for (u32 i = 0; i < SIDE * SIDE; ++i)
            memcpy((u8 *)rgb[0] + 3 * i, (u8 *)argb[0] + 4 * i, 3);
        TArray<u8> out;
        ImgBmpWrite(rgb, nullptr, GR_FORMAT_RGB888, &dims, 1, FALSE, &out);
        // Rows right after the header: the other reader takes no gap there.
        bmp.assign(out.Ptr(), out.Ptr() + 54);
        // The writer's own pixel offset, at byte 10 of its header, tells where the rows start.
        // Closing the gap makes the size and offset fields stale, so both are rewritten next.
        bmp.insert(bmp.end(), out.Ptr() + LoadU32Le(out.Ptr() + 10), out.Ptr() + out.Count());
        StoreU32Le(&bmp[2], (u32)bmp.size());
        StoreU32Le(&bmp[10], 54);
        out.SetCount(0);
        ImgTgaWrite(argb, nullptr, GR_FORMAT_ARGB8888, &dims, 1, &out);
        tga.assign(out.Ptr(), out.Ptr() + out.Count());
        out.SetCount(0);
        ImgPsdWrite(argb, nullptr, GR_FORMAT_ARGB8888, &dims, 1, &out);
        psd.assign(out.Ptr(), out.Ptr() + out.Count());
        MemFree(argb);
        MemFree(rgb);
    }
};

Files &TheFiles() {
    static Files files;
    return files;
}

// The probe supplies the format, size and level count that ImgMemAlloc needs, so it has to succeed
// first. Allocation and release are timed too.
void Ours(benchmark::State &state, std::vector<u8> Files::*file, ImgCodecProbe probe,
          ImgCodecRead read) {
    const std::vector<u8> &f = TheFiles().*file;
    for (auto _ : state) {
        unsigned format, levels;
        Coord2u dims;
        if (!probe(f.data(), (unsigned)f.size(), &format, &dims, &levels)) {
            state.SkipWithError("refused");
            return;
        }
        u32 *palette;
        void **bits = ImgMemAlloc(format, &dims, levels, &palette);
        read(f.data(), (unsigned)f.size(), format, &dims, levels, bits, palette);
        benchmark::DoNotOptimize(bits[0]);
        MemFree(bits);
    }
    // The rate counts bytes of the encoded file, as in Stb, so the two figures for one format
    // share a basis.
    state.SetBytesProcessed((int64_t)state.iterations() * f.size());
}

void Stb(benchmark::State &state, std::vector<u8> Files::*file) {
    const std::vector<u8> &f = TheFiles().*file;
    for (auto _ : state) {
        int w, h, comp;
        // The final 0 asks for no channel conversion, which would otherwise add work to the
        // timing.
        u8 *px = stbi_load_from_memory(f.data(), (int)f.size(), &w, &h, &comp, 0);
        if (!px) {
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * f.size());
}

BENCHMARK_CAPTURE(Ours, Bmp, &Files::bmp, ImgBmpProbe, ImgBmpRead);
BENCHMARK_CAPTURE(Stb, Bmp, &Files::bmp);
BENCHMARK_CAPTURE(Ours, Tga, &Files::tga, ImgTgaProbe, ImgTgaRead);
BENCHMARK_CAPTURE(Stb, Tga, &Files::tga);
BENCHMARK_CAPTURE(Ours, Psd, &Files::psd, ImgPsdProbe, ImgPsdRead);
BENCHMARK_CAPTURE(Stb, Psd, &Files::psd);

struct Screenshot {
    Coord2u dims = {1920, 1080};
    void **bits;
    Screenshot() {
        bits = ImgMemAlloc(GR_FORMAT_XRGB8888, &dims, 1, nullptr);
        Plasma((u8 *)bits[0], dims.x, dims.y);
    }
};

Screenshot &TheScreenshot() {
    static Screenshot shot;
    return shot;
}

void JpegOurs(benchmark::State &state) {
    Screenshot &s = TheScreenshot();
    TArray<u8> out;
    for (auto _ : state) {
        out.SetCount(0);
        if (!ImgJpegWrite(s.bits, nullptr, GR_FORMAT_XRGB8888, &s.dims, 1, &out)) {
            state.SkipWithError("write failed");
            return;
        }
    }
    // 1920 x 1080 x 4 = 8,294,400 bytes of raw pixels per iteration; the leading int64_t keeps the
    // whole product in 64 bits.
    state.SetBytesProcessed((int64_t)state.iterations() * s.dims.x * s.dims.y * 4);
}

void JpegPlain(benchmark::State &state) {
    Screenshot &s = TheScreenshot();
    for (auto _ : state) {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_compress, which may already report
        // through it. The standard one ends the process on a fatal error.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char *mem = nullptr;
        unsigned long size = 0;
        // With a null buffer and size 0 the library allocates the output itself, and the caller
        // has to free it. mem holds the final buffer only once jpeg_finish_compress has run.
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = s.dims.x;
        c.image_height = s.dims.y;
        // jpeg_set_defaults derives the JPEG colour space from this field, so it must be set
        // first.
        c.in_color_space = JCS_EXT_BGRX;
        c.input_components = 4;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, IMG_JPEG_QUALITY, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = (u8 *)s.bits[0] + (size_t)c.next_scanline * s.dims.x * 4;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        benchmark::DoNotOptimize(mem);
        free(mem);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * s.dims.x * s.dims.y * 4);
}

BENCHMARK(JpegOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
