// Compiled-material shaders per material: checking a DX9S chunk, and binding it (building the
// shader object with its passes and cache references, applying its pass, destroying it) on the
// null device.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Engine/Gr/Dx9/FakeGrCore.h"

namespace {

std::vector<u8> TechniquesChunk() {
    // The stream buffer iterator copies raw bytes without skipping whitespace. A file that cannot
    // be opened gives an empty vector.
    std::ifstream in(VY_SOURCE_DIR "/Tests/Data/Gr/Dx9s/Techniques.dx9s", std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void BM_Validate(benchmark::State &state) {
    // The file is read once, ahead of the loop, so only the check is timed.
    std::vector<u8> chunk = TechniquesChunk();
    for (auto _ : state)
        benchmark::DoNotOptimize(Dx9ShaderBinaryValidate(chunk.data(), (u32)chunk.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);

void BM_Bind(benchmark::State &state) {
    // The back end's choice and its profile go into the environment before the first command
    // creates anything.
    setenv("VY_GFX", "null", 1);
    setenv("VY_GFX_PROFILE", "ps11", 1);
    setenv("VY_GFX_LOG", "/dev/null", 1);
    GfxNullReset();
    CFakeGrCore core;
    core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_FILTER, 1);
    CDdiBuffer create;
    create.Create(0, core.Table());
    // Runs the create command first, because the context fetched on the next line belongs to it.
    DdiExecute(0, create.Bytes(), create.Data());
    DxContext *ctx = DdiContextGet(0);
    GfxPresentParameters params{};
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = GFX_FMT_X8R8G8B8;
    params.Windowed = TRUE;
    // The device is created straight into the context, without going through a command, which is
    // why the end of this function releases it by hand.
    IDxD3dGet()->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, GFX_CREATE_HARDWARE_VERTEXPROCESSING,
                              &params, &ctx->device);
    Dx9ShaderResetState(ctx);
    ctx->shaderQuality = 3;
    ctx->adapterInfo.psVersion = 0xFFFF0200;
    auto &material = core.materials[1];
    material.binary = true;
    material.chunks[DX9S_CHUNK_TAG] = TechniquesChunk();
    // Another material keeps the shaders registered, as in play where materials share them.
    core.materials[2] = material;
    // Built before timing starts and kept through the loop, which destroys only material 1. The
    // cost of first registering the shaders therefore stays out of the figure.
    Dx9ShaderGet(ctx, 2);
    for (auto _ : state) {
        DxShader *shader = Dx9ShaderGet(ctx, 1);
        DxPassInfo info{};
        shader->ApplyPass(0, &info);
        // Destroying the object makes the next pass build it again; otherwise the lookup could
        // return the one already made.
        Dx9ShaderDestroy(ctx, 1);
    }
    state.SetItemsProcessed(state.iterations());
    // The shaders go before the device they were created on. The context's pointer is then
    // cleared, so the destroy command below does not find a released device.
    Dx9ShaderReleaseAll(ctx);
    ctx->device->Release();
    ctx->device = nullptr;
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    DdiExecute(0, destroy.Bytes(), destroy.Data());
}
BENCHMARK(BM_Bind)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
