// A frame of 32 agent shadows on the GL device (SDL's off-screen driver; skipped where GL cannot
// run): every shadow's step (the dynamic ones draw their silhouette into the sheet), the map's
// overlays gathered and drawn, presented. Quality 4 (all 32 dynamic) against quality 1 (blobs
// only), in the same run. Counters: us per frame of each and their ratio (dynamic over blobs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Bench/BenchGlDevice.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvShadow.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

// Measures one rendered frame of a small crowd's shadows at two quality settings, switching
// between them in every iteration. Scene builds flat ground, a grid of identical figures with one
// shadow each, and a fixed camera. Quality changes the setting and runs untimed frames to settle
// it, then Frame does the work that is timed: shadow steps, map overlays, drawing and presenting.
// Without a device the Scene stays empty, so callers must check device before using it.
constexpr int SHADOWS = 32;

// A triangle 30 wide and 60 high, drawn from both sides.
std::string FigureFile() {
    mdltest::SkelSpec spec;
    spec.bound = {20, 60, 0};
    // The second index triple reverses the first one's winding, which makes the triangle visible
    // from behind too.
    mdltest::CBytes geom = mdltest::TriangleGeometry({{0, 1, 2, 0, 2, 1}});
    const float vertices[9] = {0, -15, 0, 0, 15, 0, 0, 5, -60};
    // The nine floats take 36 bytes and end 8 bytes before the end of the block, so the copy
    // starts 44 bytes from the end. A change to the tail of the block that TriangleGeometry
    // returns would make this overwrite the wrong bytes.
    memcpy(&geom.b[geom.b.size() - 8 - sizeof vertices], vertices, sizeof vertices);
    return mdltest::Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}});
}

struct Scene : BenchGlDevice {
    std::string path;
    std::vector<HModel> models;
    std::vector<HShadow> shadows;
    std::vector<Coord3f> places;

    Scene() : BenchGlDevice(256, 256) {
        // Leaving here keeps the lists and path empty, so the destructor has nothing to close or
        // remove.
        if (!device)
            return;
        ModelSetSyncTextureLoad(TRUE);
        MapCreate(u"(null)", 0, nullptr, nullptr);
        // Flat ground at altitude 0 under every overlay.
        ClientTerrain *t = MapGetCurrent()->terrain;
        // Both bounds are inclusive because the grid holds one more height than dims along each
        // axis.
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const float h = 0;
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, t->chunkDims.x, t->chunkDims.y};
        // The ranges derive from the heights, so they are computed after the heights are
        // overwritten.
        TerrainComputeHeightRanges(&t->mapMgr, &all);
        t->update.m_activeRect = all;
        AvShadowInitialize();
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/AvShadowBench.mdl";
        std::ofstream(path, std::ios::binary) << FigureFile();
        const std::u16string path16(path.begin(), path.end());
        for (int i = 0; i < SHADOWS; ++i) {
            // Eight figures to a row, 100 apart: i = 13 stands at (500, 100). The 32 places span 0
            // to 700 by 0 to 300, and the camera below aims at their centre, (350, 150).
            const Coord3f at{100.0f * (float)(i % 8), 100.0f * (float)(i / 8), 0};
            HModel m = ModelCreate(path16.c_str(), &at, 0, nullptr);
            models.push_back(m);
            places.push_back(at);
            shadows.push_back(AvShadowCreate(m, &at, FALSE));
        }
        const Coord3f eye{350, -600, -700}, target{350, 150, 0}, up{0, 0, -1};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, 1, GR_PERSPECTIVE_HORIZONTAL);
    }
    ~Scene() {
        // Shadows close before the models they were created from, and both before the shadow
        // system and map shut down.
        for (HShadow s : shadows)
            AvShadowClose(s);
        for (HModel m : models)
            HandleClose(m);
        if (device) {
            AvShadowShutdown();
            MapDestroy();
            ModelSetSyncTextureLoad(FALSE);
        }
        if (!path.empty())
            remove(path.c_str());
    }
    void Frame(float seconds) {
        for (size_t i = 0; i < shadows.size(); ++i) {
            BOOL drew = FALSE;
            AvShadowRender(shadows[i], models[i], &places[i], 0, seconds, 1, 500, &drew);
            // A model whose shadow step reports no drawing is updated here instead, without
            // collecting anything for display.
            if (!drew)
                ModelUpdate(models[i], seconds, nullptr, 0);
        }
        TArray<HGrModel> list;
        MapOverlaysRender(MapGetCurrent()->overlays, MapGetCurrent(), seconds, &list);
        // An empty list has no first element to point at, so both uses of Ptr(0) are guarded by
        // the count.
        if (list.Count())
            GrModelsSetView(list.Count(), list.Ptr(0));
        const u32 background = 0xFF203040;
        GrDeviceClear(device, 7, &background);
        GrDeviceRenderModels(device, list.Count(), list.Count() ? list.Ptr(0) : nullptr, 0);
        GrDeviceEndSubFrame(device);
        GrDevicePresent(device);
    }
    // The quality, and a whole reassignment through its fades.
    void Quality(i32 quality) {
        AvShadowSetQuality(quality);
        AvShadowReassign(0);
        // The two frames advance the shadows by half a second in total, with AvShadowUpdate
        // between them.
        Frame(0.25f);
        AvShadowUpdate();
        Frame(0.25f);
    }
    u32 Dynamic() const {
        u32 n = 0;
        for (HShadow s : shadows)
            n += AvShadowGetKind(s) == AV_SHADOW_KIND_DYNAMIC;
        return n;
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_ShadowsGl(benchmark::State &state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    scene.Quality(4);
    // Unless all 32 shadows became dynamic, the dynamic figure would partly measure blobs, so the
    // run is skipped.
    if (scene.Dynamic() != SHADOWS) {
        state.SkipWithError("the device renders to no texture");
        return;
    }
    double dynamic = 0, blobs = 0;
    u64 frames = 0;
    for (auto _ : state) {
        // Both Quality calls sit outside the clock, so their settling frames are not counted.
        scene.Quality(4);
        auto start = std::chrono::steady_clock::now();
        scene.Frame(0.016f);
        dynamic += Seconds(start);
        scene.Quality(1);
        start = std::chrono::steady_clock::now();
        scene.Frame(0.016f);
        blobs += Seconds(start);
        ++frames;
    }
    // Seconds become microseconds per frame: 0.032 s over 10 frames gives 3200. The ratio needs no
    // division by frames, since both sums cover the same number.
    state.counters["us_per_frame_dynamic"] = 1e6 * dynamic / (double)frames;
    state.counters["us_per_frame_blobs"] = 1e6 * blobs / (double)frames;
    state.counters["ratio"] = dynamic / blobs;
}
BENCHMARK(BM_ShadowsGl)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
