// A frame of 2,000 far instances (the model clock, ModelUpdate of each into one render list, and
// GrDeviceRenderModels) with impostor sheets against the same frame without them, in the same run,
// on the recording device and on the GL device (SDL's off-screen driver; skipped where GL cannot
// run). Counters: us per frame of each and their ratio (with over without; lower is better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Bench/BenchGlDevice.h"
#include "Bench/MdlBenchDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlImpostor.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using namespace mdltest;

constexpr int INSTANCES = 2000;

// 1,000 triangles at every level, an impostor-capable skeleton switching at 3,000; on the bone's own
// palette slot, so that a real device draws it.
std::string ModelFile() {
    std::vector<u16> indices;
    for (int i = 0; i < 1000; ++i)
        indices.insert(indices.end(), {0, 1, 2});
    CBytes skel = Skeleton(SkelSpec{});
    skel.Put(8, 2).Put(32, FloatWord(3000.0f));
    CBytes geom = TriangleGeometry({indices});
    geom.Put(geom.b.size() - 4, 0);
    return Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, skel}});
}

// The graphics core over the back end on a 256 x 256 GL window; device stays null without GL.
struct GlBenchDevice : BenchGlDevice {
    GlBenchDevice() : BenchGlDevice(256, 256) {
        // Textures ready on the first frame, as the pictures need.
        ModelSetSyncTextureLoad(TRUE);
    }
    ~GlBenchDevice() {
        ModelShutdown();
        ModelSetSyncTextureLoad(FALSE);
    }
};

template <class Device>
struct Scene : Device {
    using Device::device;
    std::string path;
    std::vector<HModel> models;

    Scene() {
        if (!device)
            return;
        // The recording device is told it renders to textures; the GL device reports its own.
        if constexpr (std::is_same_v<Device, MdlBenchDevice>)
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x100000);
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/MdlImpostorBench.mdl";
        std::ofstream(path, std::ios::binary) << ModelFile();
        std::u16string path16(path.begin(), path.end());
        // A grid far from the eye at the origin, facing every way.
        for (int i = 0; i < INSTANCES; ++i) {
            const Coord3f at{5000.0f + 40.0f * (float)(i % 50), -800.0f + 40.0f * (float)(i / 50), 0};
            const float a = 0.37f * (float)i;
            const Coord3f forward{std::cos(a), std::sin(a), 0}, up{0, 0, -1};
            HModel m = ModelCreate(path16.c_str(), &at, 0, nullptr);
            ModelSetPosition(m, &at, &forward, &up);
            models.push_back(m);
        }
        const Coord3f eye{0, 0, -200}, target{6000, 0, 0}, camUp{0, 0, -1};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &camUp);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, 1.333f, GR_PERSPECTIVE_HORIZONTAL);
        ModelViewSet(eye.x, eye.y, eye.z, 1, 0, 0);
    }
    ~Scene() {
        for (HModel m : models)
            HandleClose(m);
        ModelImpostorsReleaseSheets();
        if (!path.empty())
            remove(path.c_str());
    }
    void Frame() {
        ModelFrameUpdate(0.016f);
        TArray<HGrModel> list;
        for (HModel m : models)
            ModelUpdate(m, 0.016f, &list, 0);
        GrModelsSetView(list.Count(), list.Ptr(0));
        GrDeviceRenderModels(device, list.Count(), list.Ptr(0), 0);
        GrDeviceEndSubFrame(device);
        GrDevicePresent(device);
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class Device>
void FarInstances(benchmark::State &state) {
    Scene<Device> scene;
    if (!scene.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    double with = 0, without = 0;
    u64 frames = 0;
    // The first frames with sheets draw the pictures; measure the steady state.
    ModelImpostorsCreateSheets();
    if (!ModelImpostorsAvailable()) {
        state.SkipWithError("the device renders to no texture");
        return;
    }
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        scene.Frame();
        with += Seconds(start);
        // High detail draws every model, as without sheets.
        ModelSetHighDetail(TRUE);
        start = std::chrono::steady_clock::now();
        scene.Frame();
        without += Seconds(start);
        ModelSetHighDetail(FALSE);
        ++frames;
    }
    state.counters["us_per_frame_impostors"] = 1e6 * with / (double)frames;
    state.counters["us_per_frame_models"] = 1e6 * without / (double)frames;
    state.counters["ratio"] = with / without;
}

}  // namespace

static void BM_FarInstances(benchmark::State &state) {
    FarInstances<MdlBenchDevice>(state);
}
BENCHMARK(BM_FarInstances)->Unit(benchmark::kMillisecond);

static void BM_FarInstancesGl(benchmark::State &state) {
    FarInstances<GlBenchDevice>(state);
}
BENCHMARK(BM_FarInstancesGl)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
