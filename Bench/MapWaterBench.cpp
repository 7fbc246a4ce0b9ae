// The water's per-frame update on the recording device: a steady frame (transforms, constants and
// the colour) against a frame that rebuilds everything after a new pattern file, in the same run
// (counter "ratio": the rebuilding frame's time over the steady one's), for techniques 1 and 2.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Base/Rtl/Handle.h"
#include "Bench/BenchContext.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapWater.h"

namespace {

u32 Metric(u32 metric) {
    switch (metric) {
    case GR_METRIC_CAPS:
        return MAP_WATER_CAPS_RENDER_TARGETS;
    case GR_METRIC_VIDEO_MEMORY:
        return 256u << 20;
    case GR_METRIC_WIDTH:
        return 1280;
    case GR_METRIC_HEIGHT:
        return 1024;
    default:
        return 0;
    }
}

BOOL Accept(HGrMaterial) {
    return TRUE;
}

struct Scene {
    BenchProgramContext program;
    HGrDevice device;
    MapWater *water;
    EnvValues values;

    explicit Scene(float perturbScale) {
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        MapWaterSetDeviceFnsForTest(Metric, Accept);
        const float rect[4] = {-1000, -750, 1000, 750};
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100000);
        const Coord3f eye = {0, -2000, -1500}, target = {0, 0, 0}, up = {0, 0, -1};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        water = MapWaterCreate();
        values = *EnvGetDefaultValues();
        values.perturbScale = perturbScale;
        values.noiseScale = 1;
        values.waterColor = 0x80204060;
        values.surfaceColor = 0x40ffffff;
    }
    ~Scene() {
        MapWaterDestroy(water);
        MapWaterSetDeviceFnsForTest(nullptr, nullptr);
        HandleClose(device);
        DdiRecordReset();
    }
    double Frame(float seconds) {
        const Coord3f target = {0, 0, 0}, sun = {0, 0.6f, 0.8f};
        const u8 light[3] = {255, 255, 255};
        int needs = 0;
        auto start = std::chrono::steady_clock::now();
        MapWaterUpdate(water, seconds, &target, &sun, light, &values, &needs);
        benchmark::DoNotOptimize(needs);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_WaterFrame(benchmark::State &state) {
    Scene scene(state.range(0) == 2 ? 0.5f : 0.0f);
    scene.Frame(0);
    double steady = 0, rebuild = 0;
    unsigned colour = 0;
    for (auto _ : state) {
        // The colour moves every frame: the colour texture is rewritten as a game would see it.
        scene.values.waterColor = 0x80204060 + (colour++ & 0xF);
        steady += scene.Frame(1.0f / 60);
        state.PauseTiming();
        MapWaterSetPatternFile(scene.water, nullptr);
        rebuild += scene.Frame(1.0f / 60);
        state.ResumeTiming();
    }
    state.counters["ratio"] = steady > 0 ? rebuild / steady : 0;
}
BENCHMARK(BM_WaterFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
