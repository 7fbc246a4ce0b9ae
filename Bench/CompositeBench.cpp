// Compositing one player: every component of profession 1 painted tinted through its mask into
// the skin (DXT1 512 x 256) and armour (DXT5 512 x 512) blit textures, and a guild cape with a
// design, a pattern and an emblem into the emblem texture (DXT5 256 x 128), full resolution,
// against libsquish's CompressImage (range fit) of the same three sizes in the same formats,
// timed alternately in one run. Reports players and squish passes per second and their ratio.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Prop.h"
#include "Bench/BenchContext.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned PROFESSION = 1, SEX = 0;

// A DXT5 image block of smooth colour with an alpha ramp (the mask's alpha).
void *Block(u32 w, u32 h, u32 seed) {
    const Coord2u dims{w, h};
    void *argb = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *p = (u32 *)((void **)argb)[0];
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            p[y * w + x] = (255 * x / w) << 24 | (40 + 180 * x / w) << 16 | (30 + 200 * y / h) << 8 | (seed * 37 & 255);
    void *dxt = GrImageAlloc(GR_FORMAT_DXT5, &dims, 1, nullptr);
    GrImageConvert(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, &dims, 1, 0);
    GrImageFree(argb);
    return dxt;
}

HGrTexture Texture(u32 w, u32 h, u32 seed) {
    const Coord2u dims{w, h};
    return GrTextureCreate(Block(w, h, seed), GR_FORMAT_DXT5, &dims, 1,
                           GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

void StoreDds(u32 fileId, u32 w, u32 h, u32 seed) {
    const Coord2u dims{w, h};
    void *dxt = Block(w, h, seed);
    TArray<u8> out;
    GrImageEncode(&out, u"dds", dxt, nullptr, GR_FORMAT_DXT5, &dims, 1);
    GrImageFree(dxt);
    HFile f = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(f, out.Ptr(), out.Count());
    HandleClose(f);
}

struct Part {
    unsigned blitId, component;
    HGrTexture source, mask;
};

void BM_PaintPlayerVsSquish(benchmark::State &state) {
    BenchProgramContext context;
    GrTextureSetModificationBudget(FALSE);
    char folder[] = "/tmp/compositebenchXXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string archivePath = std::string(folder) + "/local.dat";
    std::u16string path(archivePath.begin(), archivePath.end());
    HArchive archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(context.context);

    // The cape's files, loaded once through the cache as in the game.
    const CapeBackground *shape = ConstCapeGetBackground(2);
    StoreDds(shape->file1, 256, 128, 1);
    StoreDds(shape->file2, 256, 128, 2);
    StoreDds(ConstCapeGetPatternFile(3), 256, 128, 3);
    StoreDds(ConstCapeGetEmblemFile(5), 64, 64, 4);
    const CompositeTabard cape = {10, 20, 30, 2, 3, 5, 6};

    // Every component with regions, its source and mask covering its regions' bounds.
    std::vector<Part> parts;
    for (unsigned blitId : {0u, 1u})
        for (unsigned component = 0; component < COMPOSITE_COMPONENTS; ++component) {
            Rect2u b;
            if (!Composite::IRegionBounds(PROFESSION, SEX, blitId, component, &b))
                continue;
            const u32 w = std::bit_ceil(b.x1 - b.x0), h = std::bit_ceil(b.y1 - b.y0);
            parts.push_back({blitId, component, Texture(w, h, component), Texture(w, h, component + 8)});
        }
    const CompositeColor color = CompositeColor::FromParams(0.1f, 1.2f, 0.5f, 0.8f, 0.9f);
    HGrTexture blits[3];
    for (unsigned id = 0; id < 3; ++id)
        blits[id] = CompositeCreateBlitTexture(id, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    auto paint = [&] {
        for (const Part &p : parts)
            Composite::ITextureBlitTo(blits[p.blitId], p.source, PROFESSION, SEX, p.blitId, p.component, 0,
                                      p.blitId ? 0u : (u32)GR_BLT_ALPHA_BLEND, &color, p.mask);
        CompositeBlitTeamColors(blits[2], 0, &cape, 0);
        GrTextureProcessFrame();
    };
    // Warm-up: the cape's files arrive.
    for (int i = 0; i < 200; ++i)
        paint();

    // The same texel counts for the reference.
    struct Ref {
        u32 w, h;
        int flags;
    } refs[] = {{512, 256, squish::kDxt1}, {512, 512, squish::kDxt5}, {256, 128, squish::kDxt5}};
    std::vector<std::vector<u8>> rgba, blocks;
    std::mt19937 rng(7);
    for (const Ref &r : refs) {
        rgba.emplace_back(4 * r.w * r.h);
        for (u32 i = 0; i < r.w * r.h; ++i) {
            u32 x = i % r.w, y = i / r.w;
            rgba.back()[4 * i] = (u8)(40 + 180 * x / r.w);
            rgba.back()[4 * i + 1] = (u8)(30 + 200 * y / r.h);
            rgba.back()[4 * i + 2] = (u8)(rng() & 31);
            rgba.back()[4 * i + 3] = (u8)(255 * x / r.w);
        }
        blocks.emplace_back(r.w * r.h);
    }

    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        paint();
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        for (size_t i = 0; i < 3; ++i)
            squish::CompressImage(rgba[i].data(), (int)refs[i].w, (int)refs[i].h, blocks[i].data(),
                                  refs[i].flags | squish::kColourRangeFit);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double n = (double)state.iterations();
    const double oursRate = n / std::chrono::duration<double>(ours).count();
    const double theirsRate = n / std::chrono::duration<double>(theirs).count();
    state.counters["players_s"] = oursRate;
    state.counters["squish_s"] = theirsRate;
    state.counters["ratio"] = oursRate / theirsRate;

    for (const Part &p : parts) {
        HandleClose(p.source);
        HandleClose(p.mask);
    }
    for (HGrTexture t : blits)
        HandleClose(t);
    CompositeCacheEmpty();
    PropContextSet(nullptr);
    HandleCloseSafe(archive);
    PropContextSet(context.context);
    unlink(archivePath.c_str());
    rmdir(folder);
    GrTextureSetModificationBudget(TRUE);
}
BENCHMARK(BM_PaintPlayerVsSquish)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
