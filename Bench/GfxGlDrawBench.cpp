// Draws on the GL device: a frame of 10,000 indexed draws (100 geosets of one material, each
// drawn 100 times with its own transform in the program constants) through the device layer,
// against a plain GL loop issuing the same draws from the same buffers with the same program
// and constants in the same run (the floor). Each frame ends with glFinish.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "Bench/GfxGlBenchDevice.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlShader.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

namespace {

// A shared scene holds vertex buffers, one index buffer, a vertex shader and 10,000 matrices, all
// built once on the device's GL context. The device benchmark sets them through the device
// interface; the plain one takes the GL names of the same buffers and pairs them with its own
// program, vertex array and uniform buffers. Both walk the matrices in the same order, geoset
// outside and instance inside, uploading 16 floats before each draw. Both clear through the device
// and end the frame by waiting for GL, so the draws per second compare like with like.
constexpr u32 kGeosets = 100, kInstances = 100, kVerts = 8, kTris = 12;

// 16 bytes, position at 0 and colour at 12. The device's vertex format and the attribute offsets
// of the plain vertex array both depend on this layout.
struct Vtx {
    float x, y, z;
    u32 color;
};

// Builds the shader's token stream. The helpers pack a register operand: bit 31 set, type from bit
// 28, write mask or source selector from bit 16, number in the low bits. So dst(1, 5) gives
// 0x900F0005 and src(2, 0) gives 0xA0E40000.
std::vector<u32> Program() {
    auto dst = [](u32 type, u32 n, u32 mask = 0xF) { return 0x80000000 | type << 28 | mask << 16 | n; };
    auto src = [](u32 type, u32 n) { return 0x80000000 | type << 28 | 0xE4u << 16 | n; };
    return {0xFFFE0101, 31, 0x80000000, dst(1, 0), 31, 0x8000000A, dst(1, 5),
            20, dst(4, 0), src(1, 0), src(2, 0), 1, dst(5, 0), src(1, 5), 0x0000FFFF};
}

// The base constructor runs first, so the device is already made, or null, when the body below
// starts. With no device the rest stays null, and the benchmarks skip on that.
struct Scene : GfxGlBenchDevice {
    GlFuncs gl{};
    IGfxVertexBuffer *vbs[kGeosets] = {};
    IGfxIndexBuffer *ib = nullptr;
    IGfxVertexShader *vs = nullptr;
    std::vector<float> matrices;  // 16 floats per draw
    // The plain loop's own objects.
    GLuint program = 0, vao = 0, ubo = 0, stateUbo = 0;

    Scene() {
        if (!device)
            return;
        // Needs the GL context that came with the device, so it can't move ahead of the device
        // check.
        GlFuncsLoad(&gl);
        for (u32 g = 0; g < kGeosets; ++g) {
            device->CreateVertexBuffer(kVerts * sizeof(Vtx), GFX_USAGE_WRITEONLY, 0,
                                       GFX_POOL_DEFAULT, &vbs[g], nullptr);
            void *data;
            vbs[g]->Lock(0, 0, &data, 0);
            Vtx *v = (Vtx *)data;
            // The three bits of i choose the corner: i = 5 gives x 0.05, y 0, z 0.05. Each geoset
            // lies 0.001 deeper than the one before, and its colour, at most 99 * 2500 = 247500,
            // stays below the alpha byte.
            for (u32 i = 0; i < kVerts; ++i)
                v[i] = {(i & 1) * 0.05f, (i >> 1 & 1) * 0.05f, (i >> 2) * 0.05f + g * 0.001f,
                        0xFF000000 | g * 2500};
            vbs[g]->Unlock();
        }
        // 12 triangles of three 16-bit indices take 6 bytes each, 72 in all.
        device->CreateIndexBuffer(kTris * 6, GFX_USAGE_WRITEONLY, GFX_FMT_INDEX16,
                                  GFX_POOL_DEFAULT, &ib, nullptr);
        void *data;
        ib->Lock(0, 0, &data, 0);
        // Each run of six indices is one face of the box: 0, 1, 2 and 2, 1, 3 cover the four
        // corners with the lower z. No index passes 7, the last of the 8 vertices.
        static const u16 kBox[kTris * 3] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 2, 4, 4, 2, 6,
                                            1, 5, 3, 3, 5, 7, 0, 4, 1, 1, 4, 5, 2, 3, 6, 6, 3, 7};
        memcpy(data, kBox, sizeof(kBox));
        ib->Unlock();
        std::vector<u32> tokens = Program();
        device->CreateVertexShader(tokens.data(), (u32)tokens.size(), &vs);
        // Spreads the boxes over the view: x runs from -0.9 to 0.9 and y from -0.9 to about 0.93.
        // Draw 40 gets x = 3 / 20 - 0.9 = -0.75 and y = 17 / 12 - 0.9, about 0.52. The last two
        // rows halve z and make w = 1 + 0.25 z.
        for (u32 d = 0; d < kGeosets * kInstances; ++d) {
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 1};
            m[3] = (d % 37) / 20.0f - 0.9f;  // rows: oPos.x = v0 . row 0
            m[7] = (d % 23) / 12.0f - 0.9f;
            matrices.insert(matrices.end(), m, m + 16);
        }
        // The plain loop: the same program source the device made, and a plain fragment shader.
        GlVsProgram vsSource;
        GlVsTranslate(tokens.data(), tokens.size(), &vsSource, nullptr);
        // Inputs are matched to the vertex shader's outputs by name, so these must agree with the
        // names in the translated source.
        const std::string fs = "#version 450\nin vec4 vy_oD0;\nin vec4 vy_oD1;\nin vec4 vy_oT[8];\n"
                               "in float vy_oFog;\nout vec4 o;\nvoid main() { o = vy_oD0; }\n";
        program = GfxGlBenchProgram(gl, vsSource.source.c_str(), fs.c_str());
        gl.CreateVertexArrays(1, &vao);
        // Both attributes read from binding 0, so a single call per geoset swaps the vertex buffer
        // for position and colour alike.
        gl.VertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        gl.VertexArrayAttribBinding(vao, 0, 0);
        gl.EnableVertexArrayAttrib(vao, 0);
        // Attribute 5 answers to register 5 in the token stream. A packed ARGB value lies in
        // little-endian memory as B, G, R, A, hence GL_BGRA, which GL accepts only with
        // normalisation on.
        gl.VertexArrayAttribFormat(vao, 5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
        gl.VertexArrayAttribBinding(vao, 5, 0);
        gl.EnableVertexArrayAttrib(vao, 5);
        // The index buffer is part of the vertex array's state, so binding the array in the plain
        // loop brings it along.
        gl.VertexArrayElementBuffer(vao, GfxGlBufferName(ib));
        gl.CreateBuffers(1, &ubo);
        // Room for 256 four-float constants, 4096 bytes; the plain loop rewrites only the first 64
        // bytes for each draw.
        gl.NamedBufferData(ubo, 256 * 16, nullptr, GL_DYNAMIC_DRAW);
        gl.CreateBuffers(1, &stateUbo);
        std::vector<u8> zeros(sizeof(GlStateBlock), 0);
        gl.NamedBufferData(stateUbo, (GLsizeiptr)zeros.size(), zeros.data(), GL_STATIC_DRAW);
    }
};

Scene &GetScene() {
    static Scene s_scene;
    return s_scene;
}

void BM_DeviceFrame(benchmark::State &state) {
    Scene &s = GetScene();
    if (!s.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    IGfxDevice *d = s.device;
    d->SetFVF(GFX_FVF_XYZ | GFX_FVF_DIFFUSE);
    d->SetVertexShader(s.vs);
    d->SetIndices(s.ib);
    d->SetRenderState(GFX_RS_ZENABLE, 0);
    d->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE);  // as the plain loop
    for (auto _ : state) {
        d->Clear(0, nullptr, GFX_CLEAR_TARGET, 0, 1.0f, 0);
        // Moves on by 16 floats a draw and isn't reset between geosets, so geoset 2, instance 5
        // uses matrix 205. It starts over each frame.
        const float *m = s.matrices.data();
        for (u32 g = 0; g < kGeosets; ++g) {
            d->SetStreamSource(0, s.vbs[g], 0, sizeof(Vtx));
            for (u32 i = 0; i < kInstances; ++i, m += 16) {
                // Four constants of four floats, the 16 floats of one matrix.
                d->SetVertexShaderConstantF(0, m, 4);
                d->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 0, 0, kVerts, 0, kTris);
            }
        }
        // Waits until GL has carried out the frame; without it the time would cover little more
        // than queuing the draws.
        s.gl.Finish();
    }
    state.counters["draws/s"] = benchmark::Counter((double)state.iterations() * kGeosets * kInstances,
                                                   benchmark::Counter::kIsRate);
    // Takes the last geoset's buffer off the stream so that it doesn't stay bound after the run.
    d->SetStreamSource(0, nullptr, 0, 0);
}

void BM_PlainGlFrame(benchmark::State &state) {
    Scene &s = GetScene();
    if (!s.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    GlFuncs &gl = s.gl;
    // The names are looked up ahead of the loop, which keeps that cost out of the timing.
    GLuint names[kGeosets];
    for (u32 g = 0; g < kGeosets; ++g)
        names[g] = GfxGlBufferName(s.vbs[g]);
    for (auto _ : state) {
        // The device's clear, so both loops draw into the same target.
        s.device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0, 1.0f, 0);
        // The clear above goes through the device on this same context, so the loop sets its own
        // program, vertex array and uniform buffers again each frame.
        gl.UseProgram(s.program);
        gl.BindVertexArray(s.vao);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, s.ubo);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 1, s.stateUbo);
        gl.Disable(GL_DEPTH_TEST);
        const float *m = s.matrices.data();
        for (u32 g = 0; g < kGeosets; ++g) {
            gl.VertexArrayVertexBuffer(s.vao, 0, names[g], 0, sizeof(Vtx));
            for (u32 i = 0; i < kInstances; ++i, m += 16) {
                gl.NamedBufferSubData(s.ubo, 0, 64, m);
                // With an index buffer in the vertex array, the null pointer is a byte offset of 0
                // into it, not client memory.
                gl.DrawElementsBaseVertex(GL_TRIANGLES, kTris * 3, GL_UNSIGNED_SHORT, nullptr, 0);
            }
        }
        gl.Finish();
    }
    state.counters["draws/s"] = benchmark::Counter((double)state.iterations() * kGeosets * kInstances,
                                                   benchmark::Counter::kIsRate);
}

// Registration order is the default running order, so the device frames are drawn before the plain
// loop changes bindings in the context they share.
BENCHMARK(BM_DeviceFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
