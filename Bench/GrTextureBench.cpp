// Textures: an alpha-blended GrTextureBlt of a 256 x 256 ARGB 8888 source onto a modifiable
// 256 x 256 texture (single level, immediate path, no budget) against pixman's OVER composite on
// copies of the same pixels, timed alternately in one run, in megapixels per second (the blend
// rounding differs: pixman's source is premultiplied, ours mixes in 16 steps; speed only). And the
// frame pump's load rate: 64 texture files (256 x 256 ARGB 8888, full chains) made and pumped
// until all are ready, against opening, reading and decoding the same files in a plain loop, in
// files per second.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Bench/BenchContext.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// One level holds 256 x 256 = 65,536 pixels, or 262,144 bytes at four bytes each.
constexpr u32 SIDE = 256;
constexpr unsigned FILES = 64;

using Clock = std::chrono::steady_clock;

// Fills all four channels, alpha included, with random bits. The same seed gives the same pixels,
// so runs can be compared.
std::vector<u32> RandomPixels(u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> out(SIDE * SIDE);
    for (u32 &p : out)
        p = rng();
    return out;
}

// The pixel buffer is handed over with the ownership flag, so it is not freed here, unlike the
// buffers in Files.
HGrTexture MakeTexture(const std::vector<u32> &pixels, u32 flags) {
    Coord2u dims{SIDE, SIDE};
    // The allocation is used as an array of level pointers. With one level, only bits[0] is
    // filled, as one block without row padding.
    void **bits = (void **)GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    memcpy(bits[0], pixels.data(), pixels.size() * 4);
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1,
                           flags | GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Both sides blend into the same destination over and over without resetting it, each on its own
// copy of the starting pixels.
void BM_BlendedBltVsPixmanOver(benchmark::State &state) {
    BenchProgramContext context;
    // A global setting, so it is switched back on at the end for whatever runs next.
    GrTextureSetModificationBudget(FALSE);
    std::vector<u32> destPixels = RandomPixels(1), sourcePixels = RandomPixels(2);
    HGrTexture dest = MakeTexture(destPixels, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture source = MakeTexture(sourcePixels, 0);
    std::vector<u32> theirDest = destPixels, theirSource = sourcePixels;
    // Pixman works directly in the vector's memory and does not free it, so the vectors must
    // outlive the images. The stride is in bytes: 256 * 4 = 1,024.
    pixman_image_t *pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE,
                                                  theirDest.data(), SIDE * 4);
    pixman_image_t *ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE,
                                                  theirSource.data(), SIDE * 4);
    const Coord2u origin{0, 0};
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        GrTextureBltAll(dest, &origin, source, GR_BLT_ALPHA_BLEND);
        // Makes the compiler treat the pixels as used, so the writes cannot be dropped or moved
        // past the clock reading.
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Runs after the loop, so its cost falls in neither sum.
    GrTextureFlushDirtyRects();
    double pixels = (double)SIDE * SIDE * (double)state.iterations();
    // For example, 1,000 passes of 65,536 pixels in 0.05 s give about 1,311 megapixels per second.
    double oursMps = pixels / std::chrono::duration<double>(ours).count() / 1e6;
    double theirsMps = pixels / std::chrono::duration<double>(theirs).count() / 1e6;
    state.counters["GrTextureBlt_Mpix_s"] = oursMps;
    state.counters["pixman_Mpix_s"] = theirsMps;
    // This is a ratio of rates, so above 1 means GrTextureBltAll was faster.
    state.counters["ratio"] = oursMps / theirsMps;
    pixman_image_unref(pd);
    pixman_image_unref(ps);
    // Closed before the function returns, while the context declared at the top still exists.
    HandleClose(dest);
    HandleClose(source);
    GrTextureSetModificationBudget(TRUE);
}
BENCHMARK(BM_BlendedBltVsPixmanOver)->Unit(benchmark::kMicrosecond);

// FILES texture files in a temporary folder, removed at exit.
struct Files {
    std::string dir;
    std::vector<std::u16string> paths;
    Files() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vy-texbench-XXXXXX";
        dir = mkdtemp(pattern);
        Coord2u dims{SIDE, SIDE};
        for (unsigned i = 0; i < FILES; ++i) {
            std::vector<u32> pixels = RandomPixels(100 + i);
            void **bits = (void **)GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 0, nullptr);
            memcpy(bits[0], pixels.data(), pixels.size() * 4);
            // Level 0 holds the random pixels and the levels from 1 up are made from it. A side of
            // 256 halves to 1 in eight steps, so a full chain has nine levels.
            ImgMipRegenerate(bits, GR_FORMAT_ARGB8888, &dims, nullptr, 1, ImgCalcLevelCount(&dims));
            std::string path = dir + "/t" + std::to_string(i) + ".dds";
            // Widens character by character, which is enough for this plain ASCII path. The
            // destructor narrows it back the same way.
            std::u16string wide(path.begin(), path.end());
            if (!GrImageSave(wide.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, &dims, 0))
                abort();
            // No texture took this buffer over, so it is freed here once saved.
            GrImageFree(bits);
            paths.push_back(wide);
        }
    }
    // The files go first, because rmdir removes only an empty folder.
    ~Files() {
        for (const std::u16string &p : paths)
            unlink(std::string(p.begin(), p.end()).c_str());
        rmdir(dir.c_str());
    }
};

void BM_PumpVsPlainDecode(benchmark::State &state) {
    BenchProgramContext context;
    // Static, because the library may call this function several times while it settles the
    // iteration count. The files are written once, outside the timed part.
    static Files files;
    Clock::duration pump{}, plain{};
    std::vector<HGrTexture> textures(FILES);
    for (auto _ : state) {
        // The pump's time includes the create calls as well as the frames needed to finish
        // loading.
        auto t0 = Clock::now();
        for (unsigned i = 0; i < FILES; ++i)
            textures[i] = GrTextureCreateFromFile(files.paths[i].c_str(), 0);
        for (unsigned ready = 0; ready < FILES;) {
            GrTextureProcessFrame();
            // The count starts again after every frame, so textures may become ready in any order.
            // The loop ends on the first pass that finds all 64 ready.
            ready = 0;
            for (unsigned i = 0; i < FILES; ++i)
                ready += IGrTextureIsReady(IGrTextureFromHandle(textures[i])) ? 1 : 0;
        }
        auto t1 = Clock::now();
        for (unsigned i = 0; i < FILES; ++i) {
            HFile file = FileOpen(files.paths[i].c_str(), FILE_OPEN_READ, nullptr);
            unsigned bytes = 0;
            const void *data = FileRead(file, &bytes);
            void *bits = nullptr;
            u32 format, levels;
            Coord2u dims;
            GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels);
            // The data came from the file, so it is released before the file handle is closed. The
            // decoded image is a separate result with its own free call.
            FileReleaseData(file, data);
            HandleClose(file);
            GrImageFree(bits);
        }
        auto t2 = Clock::now();
        pump += t1 - t0;
        plain += t2 - t1;
        // Closing the textures comes after the last clock reading, so it counts for neither side.
        for (HGrTexture texture : textures)
            HandleClose(texture);
    }
    double count = (double)FILES * (double)state.iterations();
    // For example, 10 iterations of 64 files in 2 s give 320 files per second.
    double pumpRate = count / std::chrono::duration<double>(pump).count();
    double plainRate = count / std::chrono::duration<double>(plain).count();
    state.counters["pump_files_s"] = pumpRate;
    state.counters["plain_files_s"] = plainRate;
    state.counters["ratio"] = pumpRate / plainRate;
}
BENCHMARK(BM_PumpVsPlainDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
