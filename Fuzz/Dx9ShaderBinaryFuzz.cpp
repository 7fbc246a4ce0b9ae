// Hands outside bytes to the back end as a material's DX9S chunk: validates them, and when the
// graphics core would hand them over (the size field fits), builds the material's shader object
// on the null device, applies every pass and destroys it. Nothing may assert or read out of range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Engine/Gr/Dx9/FakeGrCore.h"

namespace {

CFakeGrCore *s_core;
DxContext *s_ctx;

void End() {
    Dx9ShaderReleaseAll(s_ctx);
    s_ctx->device->Release();
    s_ctx->device = nullptr;
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    DdiExecute(0, destroy.Bytes(), destroy.Data());
    delete s_core;
}

void EnsureContext() {
    static bool s_ready = [] {
        setenv("VY_GFX", "null", 1);
        setenv("VY_GFX_PROFILE", "ps11", 1);
        s_core = new CFakeGrCore;
        s_core->SetMetric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_FILTER, 1);
        CDdiBuffer create;
        create.Create(0, s_core->Table());
        if (DdiExecute(0, create.Bytes(), create.Data()) != DDI_OK)
            abort();
        s_ctx = DdiContextGet(0);
        GfxPresentParameters params{};
        params.BackBufferWidth = params.BackBufferHeight = 64;
        params.BackBufferFormat = GFX_FMT_X8R8G8B8;
        params.Windowed = TRUE;
        if (IDxD3dGet()->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr,
                                      GFX_CREATE_HARDWARE_VERTEXPROCESSING, &params,
                                      &s_ctx->device) != GFX_OK)
            abort();
        Dx9ShaderResetState(s_ctx);
        s_ctx->adapterInfo.psVersion = 0xFFFF0200;  // every technique is a candidate
        s_ctx->adapterInfo.caps |= 0x8;             // anisotropy 16
        s_ctx->fogOn = TRUE;
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    EnsureContext();
    // An exact copy, so reading one byte past the end is caught.
    std::vector<u8> bytes(data, data + size);
    BOOL valid = Dx9ShaderBinaryValidate(bytes.data(), (u32)size);
    if (size < 8 || (u64)LoadU32Le(bytes.data() + 4) + 8 > size) {
        if (valid)
            abort();
        return 0;
    }
    bytes.resize((size_t)LoadU32Le(bytes.data() + 4) + 8);
    auto &material = s_core->materials[1];
    material.binary = true;
    material.flags = size & 0x101C;
    material.texTransforms = {7, 8, 9};
    material.chunks[DX9S_CHUNK_TAG] = bytes;
    s_ctx->shaderQuality = (u32)(size % 4);
    DxShader *shader = Dx9ShaderGet(s_ctx, 1);
    for (unsigned p = 0; p < shader->GetPassCount(); ++p) {
        DxPassInfo info{};
        shader->ApplyPass(p, &info);
        u32 vs, flags;
        unsigned count;
        const u32 *words;
        shader->GetVertexInfo(p, &vs, &flags, &count, &words);
    }
    Dx9ShaderDestroy(s_ctx, 1);
    return 0;
}
