// The terrain's chunk set drawn on the GL device (Mesa's software rasteriser through SDL's
// off-screen driver), in one run: first through the device's vertex and pixel programs (the
// terrain's layer programs over the back end's generated vertex programs), then, with the
// programs taken away, through the fixed-function materials. The map is the 2 x 2-chunk fixture
// of the terrain goldens (Tests/Data/Terrain/golden2) seen from above its north-west chunk. Every
// frame ends with a read-back, so the rasteriser's work is in the time. Counters: frames per
// second of each form and "ratio" (programs over fixed function; above 1 the programs are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Bench/BenchGlDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainTask.h"

namespace {

constexpr u32 kSize = 256;
constexpr Coord3f kEye = {1500, 900, -3000};
constexpr Coord3f kTarget = {3600, -3600, 0};

std::string ReadFile(const std::string &path) {
    std::string data;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            data.append(buf, n);
        fclose(f);
    }
    return data;
}

std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());  // the paths are ASCII
}

// The fixture terrain, imported and settled on the current device's capabilities.
struct TerrainScene {
    ClientTerrain *terrain = nullptr;

    TerrainScene() {
        const std::string dir = VY_SOURCE_DIR "/Tests/Data/";
        const std::string element = ReadFile(dir + "Terrain/golden2.bloat");
        if (element.empty())
            return;
        const Rect2f rect = {0, -6144, 6144, 0};
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        std::u16string names;
        for (const char *tile : {"TerrainTexture/checker.mttx", "TerrainTexture/solid.mttx"})
            names += U16(dir + tile) + u'\0';
        names += u'\0';
        terrain = TerrainImport(&rect, 0, (u32)element.size(), element.data(), names.c_str(),
                                &progress, 0);
        if (!terrain)
            return;
        const u8 white[3] = {255, 255, 255}, grey[3] = {160, 160, 160};
        const Coord3f sun = {0.45f, -0.45f, -0.77f};
        TerrainSetLighting(terrain, white, 0.9f, grey, 0.45f, &sun);
        for (unsigned i = 0; i < 400 && (i == 0 || TerrainTaskCount(&terrain->taskMgr)); ++i)
            TerrainUpdate(terrain, &kEye, &kTarget, TRUE);
    }
    ~TerrainScene() {
        if (terrain)
            TerrainDestroy(terrain);
    }
    TerrainScene(const TerrainScene &) = delete;
    TerrainScene &operator=(const TerrainScene &) = delete;

    // One frame of the chunks, read back; its time in seconds.
    double Frame(HGrDevice device, std::vector<u32> *pixels) {
        auto start = std::chrono::steady_clock::now();
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        const Coord3f up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &kEye, &kTarget, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        const float rect[4] = {-9000, -9000, 9000, 9000};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 16000);
        TArray<HGrModel> list;
        TerrainRender(terrain, 0, &list);
        if (list.Count())
            GrModelsSetView(list.Count(), list.Ptr());
        const u32 background = 0xFF203040;
        GrDeviceClear(device, 7, &background);
        GrDeviceRenderModels(device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(device, GR_FORMAT_ARGB8888, dims, pixels->data());
        GrDevicePresent(device);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_TerrainGlProgramsVsFixedFunction(benchmark::State &state) {
    BenchGlDevice gl(kSize, kSize);
    if (!gl.device) {
        state.SkipWithError("no OpenGL device on the off-screen video driver");
        return;
    }
    std::vector<u32> pixels(kSize * kSize);
    double programs = 0, fixed = 0;
    u64 frames = 0;
    {
        TerrainScene scene;
        if (!scene.terrain) {
            state.SkipWithError("the terrain fixture did not load");
            return;
        }
        scene.Frame(gl.device, &pixels);  // the programs are linked outside the timing
        for (auto _ : state) {
            programs += scene.Frame(gl.device, &pixels);
            ++frames;
        }
    }
    // The same frames without vertex and pixel programs: the terrain builds its fixed-function
    // materials and the back end draws without programs.
    GrDeviceDisableCaps(gl.device, 0xC08000);
    {
        TerrainScene scene;
        scene.Frame(gl.device, &pixels);
        for (u64 i = 0; i < frames; ++i)
            fixed += scene.Frame(gl.device, &pixels);
    }
    state.counters["programs_fps"] = programs > 0 ? frames / programs : 0;
    state.counters["fixed_function_fps"] = fixed > 0 ? frames / fixed : 0;
    state.counters["ratio"] = programs > 0 ? fixed / programs : 0;
}
BENCHMARK(BM_TerrainGlProgramsVsFixedFunction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
