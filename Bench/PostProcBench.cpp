// One frame of post-processing on the null device through the real graphics core and back end:
// PostProcUpdate plus PostProcRenderScene and the present, with bloom, tint, levels and
// distortion on, against the same frame with no effect (the floor, a plain render) in the same
// run. The ratio of the two is what the effects cost the CPU per frame.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "Bench/BenchContext.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

constexpr unsigned kModels = 50;

struct Scene {
    BenchProgramContext program;
    HGrDevice device = nullptr;
    TArray<HGrModel> models;

    explicit Scene(bool effects) {
        setenv("VY_GFX", "null", 1);
        unsetenv("VY_GFX_LOG");
        GfxNullReset();
        GfxNullSetProfile(GfxNullProfileGet("ps11"));
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!device)
            return;
        GrDeviceSetDefault(device);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_SHADER_LEVEL, 3);
        GrDevicePresent(device);
        const u32 white = 0xFFFFFFFF;
        HGrMaterial material = GrBuildSolidColorMaterial(&white);
        for (unsigned i = 0; i < kModels; ++i) {
            const float rect[4] = {(float)i / kModels, 0, (float)(i + 1) / kModels, 1};
            HGrModel model = GrBuildQuadGeosetColored(rect, 0, 1, material);
            GrModelSetView(model);
            models.Add(model);
        }
        HandleClose(material);
        PostProcResetForTest();
        PostProcDeviceReset();
        if (effects) {
            const u8 bgr[3] = {40, 80, 160};
            PostProcSetBloom(0.3f, FALSE);
            PostProcSetTint(0.5f, bgr, 0.8f);
            PostProcSetLevels(0.6f, 1.02f);
            PostProcSetDistortion(0.01f, 1.7575f, 0.5f);
            PostProcTransitionIn(0.5f);
        }
    }
    ~Scene() {
        PostProcShutdown();
        for (HGrModel m : models)
            HandleClose(m);
        models.Free();
        if (device)
            HandleClose(device);
        GfxNullReset();
    }
    void Frame() {
        const u32 black = 0xFF000000;
        PostProcUpdate(1.0f / 60);
        PostProcRenderScene(&models, nullptr, TRUE, &black);
        GrDevicePresent(nullptr);
    }
};

void Run(benchmark::State &state, bool effects) {
    Scene scene(effects);
    if (!scene.device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        scene.Frame();
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_PostProcFrameAllEffects(benchmark::State &state) {
    Run(state, true);
}
BENCHMARK(BM_PostProcFrameAllEffects)->Unit(benchmark::kMicrosecond);

void BM_PostProcFrameNoEffect(benchmark::State &state) {
    Run(state, false);
}
BENCHMARK(BM_PostProcFrameNoEffect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
