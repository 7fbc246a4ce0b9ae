// A frame of 10,000 draws (100 geosets, one material) through DdiExecute, on two devices, each
// against its floor in the same run:
// - the null device: the same 10,000 draw calls made straight on that device; the ratio of the
//   two items/s figures is the back end's own cost per draw over the device's;
// - the GL device (Mesa, SDL's off-screen driver): a plain GL loop issuing the same 10,000 indexed
//   draws of the same vertices, each with its own 64-byte constants; each frame ends with
//   glFinish. The ratio is what the back end and the device layer cost over plain GL.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrFvf.h"
#include "Bench/GfxGlBenchDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Platform/Gfx/GfxNull.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Tests/Engine/Gr/Dx9/FakeGrCore.h"

namespace {

constexpr u32 kGeosets = 100;
constexpr u32 kDrawsPerGeoset = 100;
constexpr u32 kVertices = 36;

struct Scene {
    CFakeGrCore core;
    CDdiBuffer batch;
    bool ok = false;

    explicit Scene(bool gl = false) {
        setenv("VY_GFX", gl ? "gl" : "null", 1);
        unsetenv("VY_GFX_LOG");
        GfxNullReset();
        if (gl) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            GfxGlRegister();
            core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
            core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 64);
        }
        IDxD3dUnloadForTest();
        core.textures[10].formats = {{GR_FORMAT_ARGB8888, 32}};
        core.textureSets[1] = {10};
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        core.models[1].bones4x4.assign(identity, identity + 16);
        core.views[1];
        core.materials[1].stages = [](unsigned, unsigned, std::vector<GrStageDef> *out) {
            *out = {{0x3, 13, 0, 0, 0, 0, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
            return true;
        };
        for (u32 g = 0; g < kGeosets; ++g) {
            CFakeGrCore::Geometry &geo = core.geosets[g];
            geo.fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
            geo.vertexCount = kVertices;
            // Small triangles of a few pixels: x, y, z, u, v.
            for (u32 i = 0; i < kVertices; ++i) {
                const float v[5] = {(float)(i % 3 & 1) * 0.02f + (float)g / kGeosets - 0.5f,
                                    (float)(i % 3 >> 1) * 0.02f, 0.5f, 0, 0};
                geo.vertices.insert(geo.vertices.end(), (const u8 *)v, (const u8 *)(v + 5));
            }
            for (u32 i = 0; i < kVertices; ++i)
                geo.indices.push_back((u16)i);
        }
        CDdiBuffer setup;
        setup.Create(0, core.Table());
        setup.U32(setup.Add(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_BYTES), DDI_APPLY_MASK,
                  GR_PENDING_ALL);
        if (DdiExecute(0, setup.Bytes(), setup.Data()) != DDI_OK || !DdiContextGet(0) ||
            !DdiContextGet(0)->device)
            return;

        u32 head = batch.Add(DDI_CMD_DRAW_BATCH, DDI_BATCH_BYTES);
        u32 at = batch.Add(DDI_CMD_DRAW_SHADER, DDI_SHADER_BYTES);
        batch.U32(at, DDI_SHADER_ID, 1);
        at = batch.Add(DDI_CMD_DRAW_TEXTURE_SET, DDI_TEXSET_BYTES);
        batch.U32(at, DDI_TEXSET_ID, 1);
        batch.Float(at, DDI_TEXSET_DEPTH, 1.0f);
        for (u32 d = 0; d < kDrawsPerGeoset; ++d)
            for (u32 g = 0; g < kGeosets; ++g) {
                at = batch.Add(DDI_CMD_DRAW_GEOSET, DDI_DRAW_BYTES);
                batch.U32(at, DDI_DRAW_MODEL, 1);
                batch.U32(at, DDI_DRAW_GEOMETRY, g);
                batch.U32(at, DDI_DRAW_VIEW, 1);
                batch.U32(at, DDI_DRAW_COLOR, 0xFF000000 | (d << 8) | g);
            }
        batch.U32(head, DDI_BATCH_BATCH_BYTES, batch.Bytes() - head);
        ok = true;
    }
    ~Scene() {
        CDdiBuffer destroy;
        destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
        DdiExecute(0, destroy.Bytes(), destroy.Data());
        IDxD3dUnloadForTest();
    }
};

void BM_DrawBatch(benchmark::State &state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DdiExecute(0, scene.batch.Bytes(), scene.batch.Data()));
    state.SetItemsProcessed((int64_t)(state.iterations() * kGeosets * kDrawsPerGeoset));
}
BENCHMARK(BM_DrawBatch)->Unit(benchmark::kMillisecond);

// The floor: the device's draw calls alone, from one buffer bound once.
void BM_NullDeviceDraws(benchmark::State &state) {
    Scene scene;
    IGfxDevice *device = scene.ok ? DdiContextGet(0)->device : nullptr;
    IGfxVertexBuffer *vertices = nullptr;
    IGfxIndexBuffer *indices = nullptr;
    if (!device ||
        device->CreateVertexBuffer(kGeosets * kVertices * 20, 0, 0, GFX_POOL_DEFAULT, &vertices,
                                   nullptr) ||
        device->CreateIndexBuffer(kGeosets * kVertices * 2, 0, GFX_FMT_INDEX16, GFX_POOL_DEFAULT,
                                  &indices, nullptr)) {
        state.SkipWithError("no buffers");
        return;
    }
    device->SetStreamSource(0, vertices, 0, 20);
    device->SetIndices(indices);
    for (auto _ : state)
        for (u32 d = 0; d < kDrawsPerGeoset; ++d)
            for (u32 g = 0; g < kGeosets; ++g)
                benchmark::DoNotOptimize(device->DrawIndexedPrimitive(
                    GFX_PT_TRIANGLELIST, (int)(g * kVertices), 0, kVertices, g * kVertices,
                    kVertices / 3));
    state.SetItemsProcessed((int64_t)(state.iterations() * kGeosets * kDrawsPerGeoset));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}
BENCHMARK(BM_NullDeviceDraws)->Unit(benchmark::kMillisecond);

void BM_DrawBatchGl(benchmark::State &state) {
    Scene scene(true);
    GlFuncs gl{};
    if (!scene.ok || !GlFuncsLoad(&gl)) {
        state.SkipWithError("no GL device here");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(DdiExecute(0, scene.batch.Bytes(), scene.batch.Data()));
        gl.Finish();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kGeosets * kDrawsPerGeoset));
}
BENCHMARK(BM_DrawBatchGl)->Unit(benchmark::kMillisecond);

// The GL floor: the geosets' vertices in one buffer, one program, the draws in the batch's order.
// Each draw's 64 bytes of constants sit in their own slot of one buffer, written once a frame
// before the draws and read as per-instance attributes through the draw's base instance: no
// buffer the GPU still reads is rewritten and no binding changes between draws (rewriting one
// small uniform buffer before every draw made the driver wait for the draw before it).
void BM_PlainGlDraws(benchmark::State &state) {
    Scene scene(true);
    GlFuncs gl{};
    auto draw = reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC>(
        SDL_GL_GetProcAddress("glDrawElementsInstancedBaseVertexBaseInstance"));
    auto divisor = reinterpret_cast<PFNGLVERTEXARRAYBINDINGDIVISORPROC>(
        SDL_GL_GetProcAddress("glVertexArrayBindingDivisor"));
    if (!scene.ok || !GlFuncsLoad(&gl) || !draw || !divisor) {
        state.SkipWithError("no GL device here");
        return;
    }
    const char *vs = "#version 450\nlayout(location = 0) in vec3 p;\n"
                     "layout(location = 1) in mat4 m;\nflat out vec4 c;\n"
                     "void main() { gl_Position = vec4(p, 1.0) * m; c = m[3]; }\n";
    const char *fs = "#version 450\nflat in vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
    GLuint program = GfxGlBenchProgram(gl, vs, fs);
    std::vector<u8> vertices;
    for (u32 g = 0; g < kGeosets; ++g) {
        const std::vector<u8> &v = scene.core.geosets[g].vertices;
        vertices.insert(vertices.end(), v.begin(), v.end());
    }
    constexpr u32 kDraws = kGeosets * kDrawsPerGeoset;
    std::vector<float> constants(16 * kDraws);
    for (u32 d = 0; d < kDrawsPerGeoset; ++d)
        for (u32 g = 0; g < kGeosets; ++g) {
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, (float)d / 256, (float)g / 256, 1};
            memcpy(&constants[16 * (d * kGeosets + g)], m, sizeof m);
        }
    GLuint buffers[3], vao;
    gl.CreateBuffers(3, buffers);
    gl.NamedBufferData(buffers[0], (GLsizeiptr)vertices.size(), vertices.data(), GL_STATIC_DRAW);
    gl.NamedBufferData(buffers[1], kVertices * 2, scene.core.geosets[0].indices.data(),
                       GL_STATIC_DRAW);
    const GLsizeiptr constantBytes = (GLsizeiptr)(constants.size() * sizeof(float));
    gl.NamedBufferData(buffers[2], constantBytes, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateVertexArrays(1, &vao);
    gl.VertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribBinding(vao, 0, 0);
    gl.EnableVertexArrayAttrib(vao, 0);
    gl.VertexArrayVertexBuffer(vao, 0, buffers[0], 0, 20);
    for (GLuint column = 0; column < 4; ++column) {
        gl.VertexArrayAttribFormat(vao, 1 + column, 4, GL_FLOAT, GL_FALSE, 16 * column);
        gl.VertexArrayAttribBinding(vao, 1 + column, 1);
        gl.EnableVertexArrayAttrib(vao, 1 + column);
    }
    gl.VertexArrayVertexBuffer(vao, 1, buffers[2], 0, 64);
    divisor(vao, 1, 1);
    gl.VertexArrayElementBuffer(vao, buffers[1]);
    for (auto _ : state) {
        gl.UseProgram(program);
        gl.BindVertexArray(vao);
        // The previous frame ended with glFinish: nothing reads the buffer while it is written.
        gl.NamedBufferSubData(buffers[2], 0, constantBytes, constants.data());
        for (u32 d = 0; d < kDrawsPerGeoset; ++d)
            for (u32 g = 0; g < kGeosets; ++g)
                draw(GL_TRIANGLES, kVertices, GL_UNSIGNED_SHORT, nullptr, 1,
                     (GLint)(g * kVertices), d * kGeosets + g);
        gl.Finish();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kDraws));
    gl.UseProgram(0);
    gl.BindVertexArray(0);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(3, buffers);
    gl.DeleteProgram(program);
}
BENCHMARK(BM_PlainGlDraws)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
