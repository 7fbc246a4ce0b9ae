// The back end over the OpenGL device on Mesa's software rasteriser (SDL's off-screen driver):
// the game window, device creation through the settings application, clears and captures, and
// whole scenes drawn as batches against golden images. Without GL here the tests skip with the
// reason.
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Engine/Gr/Dx9/Dx9Batch.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"

namespace {

struct Captured {
    u32 width = 0, height = 0, pitch = 0, format = 0;
    std::vector<u8> bytes;
};
Captured s_captured;

void CopyCapture(const DdiCaptureArgs *args) {
    s_captured = {};
    if (!args->sourceBits)
        return;
    s_captured.width = args->sourceDims[0];
    s_captured.height = args->sourceDims[1];
    s_captured.pitch = args->sourcePitch;
    s_captured.format = args->sourceFormat;
    const u8 *bits = static_cast<const u8 *>(args->sourceBits);
    s_captured.bytes.assign(bits, bits + (size_t)args->sourcePitch * s_captured.height);
}

class Dx9Gl : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        if (Create() != DDI_OK)
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
    }
    void TearDown() override {
        Dx9Test::TearDown();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    DxContext *Ctx() { return DdiContextGet(0); }
    u32 Dispatch(const CDdiBuffer &b) {
        u32 advance;
        return DdiDispatchCommand(0, Ctx(), b.Data(), &advance);
    }
    u32 Apply(u32 mask) {
        CDdiBuffer b;
        b.U32(b.Add(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_BYTES), DDI_APPLY_MASK, mask);
        return Dispatch(b);
    }
    void MakeDevice(u32 width, u32 height) {
        m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        ASSERT_EQ(Apply(GR_PENDING_ALL), DDI_OK);
        ASSERT_TRUE(Ctx()->device);
    }
    u32 Clear(u32 color) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_CLEAR, DDI_CLEAR_BYTES);
        b.U32(at, DDI_CLEAR_FLAGS, 3);
        b.U32(at, DDI_CLEAR_COLOR, color);
        return Dispatch(b);
    }
    u32 Viewport(float x0, float y0, float x1, float y1) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_SET_VIEWPORT, DDI_VIEWPORT_BYTES);
        b.Float(at, DDI_VIEWPORT_X0, x0);
        b.Float(at, DDI_VIEWPORT_Y0, y0);
        b.Float(at, DDI_VIEWPORT_X1, x1);
        b.Float(at, DDI_VIEWPORT_Y1, y1);
        b.U32(at, DDI_VIEWPORT_APPLY_NOW, 1);
        return Dispatch(b);
    }
    u32 Capture(u32 width, u32 height) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_CAPTURE, DDI_CAPTURE_BYTES);
        b.Addr(at, DDI_CAPTURE_COPY, (const void *)&CopyCapture);
        b.U32(at, DDI_CAPTURE_WIDTH, width);
        b.U32(at, DDI_CAPTURE_HEIGHT, height);
        return Dispatch(b);
    }
    // Blue, green, red, alpha of a captured pixel.
    std::vector<u8> Pixel(u32 x, u32 y) {
        const u8 *p = s_captured.bytes.data() + (size_t)y * s_captured.pitch + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(Dx9Gl, ClearThenCaptureGivesTheColourInBgraOrder) {
    MakeDevice(64, 32);
    ASSERT_EQ(Clear(0xFF336699), DDI_OK);
    ASSERT_EQ(Capture(64, 32), DDI_OK);
    ASSERT_EQ(s_captured.width, 64u);
    ASSERT_EQ(s_captured.height, 32u);
    EXPECT_EQ(Pixel(0, 0), (std::vector<u8>{0x99, 0x66, 0x33, 0xFF}));
    EXPECT_EQ(Pixel(63, 31), (std::vector<u8>{0x99, 0x66, 0x33, 0xFF}));
}

TEST_F(Dx9Gl, ViewportLimitsTheClearAndTheTopHalfComesFirst) {
    MakeDevice(64, 32);
    ASSERT_EQ(Clear(0xFF0000FF), DDI_OK);
    // The fractions' y runs upward: 0.5 to 1 is the upper half of the picture.
    ASSERT_EQ(Viewport(0, 0.5f, 1, 1), DDI_OK);
    ASSERT_EQ(Clear(0xFFFF0000), DDI_OK);
    ASSERT_EQ(Capture(64, 32), DDI_OK);
    EXPECT_EQ(Pixel(10, 0), (std::vector<u8>{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Pixel(10, 15), (std::vector<u8>{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Pixel(10, 16), (std::vector<u8>{0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(Pixel(10, 31), (std::vector<u8>{0xFF, 0x00, 0x00, 0xFF}));
}

TEST_F(Dx9Gl, MultisampledBackBufferIsResolvedForTheCapture) {
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 3);
    MakeDevice(64, 32);
    GfxSurfaceDesc d;
    IGfxSurface *bb = nullptr;
    ASSERT_EQ(Ctx()->device->GetBackBuffer(0, 0, 0, &bb), GFX_OK);
    bb->GetDesc(&d);
    bb->Release();
    if (d.MultiSampleType == GFX_MULTISAMPLE_NONE)
        GTEST_SKIP() << "the driver offers no four-sample back buffer";
    ASSERT_EQ(Clear(0xFF20A040), DDI_OK);
    ASSERT_EQ(Capture(64, 32), DDI_OK);
    EXPECT_EQ(Pixel(5, 5), (std::vector<u8>{0x40, 0xA0, 0x20, 0xFF}));
}

TEST_F(Dx9Gl, ResizeRebuildsTheBackBuffer) {
    MakeDevice(64, 32);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 48);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 24);
    ASSERT_EQ(Apply(GR_PENDING_SIZE), DDI_OK);
    ASSERT_EQ(Clear(0xFF010203), DDI_OK);
    ASSERT_EQ(Capture(48, 24), DDI_OK);
    EXPECT_EQ(s_captured.width, 48u);
    EXPECT_EQ(s_captured.height, 24u);
    EXPECT_EQ(Pixel(47, 23), (std::vector<u8>{0x03, 0x02, 0x01, 0xFF}));
    // A present runs on the window.
    CDdiBuffer present;
    present.Add(DDI_CMD_PRESENT, DDI_PRESENT_BYTES);
    EXPECT_EQ(Dispatch(present), DDI_OK);
}

// A render-target texture is read back through a system-memory staging texture, and the end of
// a frame copies the back buffer into a block-format texture (GL encodes it).
TEST_F(Dx9Gl, RenderTargetTextureCaptureAndEndFrameCopyIntoABlockFormat) {
    MakeDevice(64, 32);
    auto define = [&](u32 id, u32 format, u32 bits, u32 flags) {
        CFakeGrCore::Texture &t = m_core.textures[id];
        t.width = 64;
        t.height = 32;
        t.formats = {{format, bits}};
        t.flags = flags;
        t.block = format >= GR_FORMAT_DXT1;
    };
    define(3, GR_FORMAT_XRGB8888, 32, DDI_TEXTURE_RENDER_TARGET);
    define(4, GR_FORMAT_DXT1, 4, 0);
    auto target = [&](u32 id) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_SET_RENDER_TARGET, DDI_TARGET_BYTES);
        b.U32(at, DDI_TARGET_TEXTURE, id);
        b.U32(at, DDI_TARGET_USE_DEPTH, 1);
        return Dispatch(b);
    };
    ASSERT_EQ(target(3), DDI_OK);
    ASSERT_EQ(Clear(0xFF336699), DDI_OK);
    ASSERT_EQ(Capture(64, 32), DDI_OK);
    ASSERT_EQ(s_captured.width, 64u);
    EXPECT_EQ(s_captured.format, (u32)GR_FORMAT_XRGB8888);
    std::vector<u8> pixel = Pixel(63, 31);
    EXPECT_EQ(std::vector<u8>(pixel.begin(), pixel.begin() + 3), (std::vector<u8>{0x99, 0x66, 0x33}));

    ASSERT_EQ(target(DDI_INVALID_ID), DDI_OK);
    ASSERT_EQ(Clear(0xFF00FF00), DDI_OK);
    CDdiBuffer end;
    end.U32(end.Add(DDI_CMD_END_FRAME, DDI_END_FRAME_BYTES), DDI_END_FRAME_TEXTURE, 4);
    EXPECT_EQ(Dispatch(end), DDI_OK);
    ASSERT_GT(Ctx()->textures.Count(), 4u);
    EXPECT_EQ(Ctx()->textures[4]->m_format, (u32)GR_FORMAT_DXT1);
}

// The overlay over a cleared 256 x 192 frame, halved to 128 x 96 (2 x 2 averages) for the golden.
// Its text comes from FreeType, so the golden records that version beside the GL one.
TEST_F(Dx9Gl, PerformanceOverlayOverAClearedFrame) {
    MakeDevice(256, 192);
    CFakeGrCore::Graph &g = m_core.graphs[1];
    g.title = u"Frame Time (ms)";
    g.series = {u"cpu", u"gpu"};
    g.colors = {0xFFFF4040, 0xFF40FF40};
    g.range[0] = 0;
    g.range[1] = 100;
    g.toggleNames = {u"wire", u"bounds"};
    g.toggles = 1;
    CDdiBuffer show;
    show.U32(show.Add(DDI_CMD_ENABLE_PERF_HUD, DDI_PERF_HUD_BYTES), DDI_PERF_HUD_ON, 1);
    ASSERT_EQ(Dispatch(show), DDI_OK);
    auto sample = [&](float a, float b) {
        const float values[2] = {a, b};
        CDdiBuffer buffer;
        u32 at = buffer.Add(DDI_CMD_PERF_GRAPH_SAMPLE, DDI_GRAPH_BYTES);
        buffer.U32(at, DDI_GRAPH_ID, 1);
        buffer.Addr(at, DDI_GRAPH_VALUES, values);
        ASSERT_EQ(Dispatch(buffer), DDI_OK);
    };
    sample(0, 0);
    ASSERT_EQ(Clear(0xFF000000), DDI_OK);
    ASSERT_EQ(Capture(256, 192), DDI_OK);  // lays the graph out
    for (int i = 0; i < 32; ++i)
        sample((float)(i * 3), (float)(90 - i * 2));
    ASSERT_EQ(Clear(0xFF000000), DDI_OK);
    ASSERT_EQ(Capture(256, 192), DDI_OK);
    ASSERT_EQ(s_captured.width, 256u);
    ASSERT_EQ(s_captured.height, 192u);

    std::vector<u32> image(128 * 96);
    for (u32 y = 0; y < 96; ++y)
        for (u32 x = 0; x < 128; ++x) {
            u32 sum[3] = {};
            for (u32 dy = 0; dy < 2; ++dy)
                for (u32 dx = 0; dx < 2; ++dx) {
                    std::vector<u8> p = Pixel(2 * x + dx, 2 * y + dy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            image[y * 128 + x] =
                0xFF000000 | ((sum[2] / 4) << 16) | ((sum[1] / 4) << 8) | (sum[0] / 4);
        }
    GlFuncs gl;
    ASSERT_TRUE(GlFuncsLoad(&gl));
    const char *renderer = (const char *)gl.GetString(GL_RENDERER);
    const char *version = (const char *)gl.GetString(GL_VERSION);
    char freetype[64];
    snprintf(freetype, sizeof(freetype), " | FreeType %d.%d.%d", FREETYPE_MAJOR, FREETYPE_MINOR,
             FREETYPE_PATCH);
    const std::string versions = std::string(renderer ? renderer : "") + " | " +
                                 (version ? version : "") + freetype;
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/PerfHud/",
                                   "PerfHud", image, 128, 96, versions));
}

// Scenes: batches through the draw code, the generated vertex programs and the stage fragment
// shaders, on a 64 x 64 back buffer.
class Dx9Scene : public Dx9Gl {
protected:
    static constexpr u32 kSize = 64;
    void SetUp() override {
        Dx9Gl::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeDevice(kSize, kSize);
        ASSERT_EQ(Viewport(0, 0, 1, 1), DDI_OK);
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
        m_core.views[1];  // identity view, orthographic: z 0..1 as it is
        Model(1, {Translate(0, 0, 0)});
    }
    static std::vector<float> Translate(float x, float y, float z) {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }
    void Model(u32 id, std::vector<std::vector<float>> bones) {
        std::vector<float> &out = m_core.models[id].bones4x4;
        out.clear();
        for (auto &b : bones)
            out.insert(out.end(), b.begin(), b.end());
    }
    // A texture of 8 x 8 texels (six faces for a cube).
    void Texture(u32 id, std::function<u32(u32, u32, u32)> texel, bool cube = false) {
        CFakeGrCore::Texture &t = m_core.textures[id];
        t.width = t.height = 8;
        t.formats = {{GR_FORMAT_ARGB8888, 32}};
        t.type = cube ? DDI_TEXTURE_CUBE : DDI_TEXTURE_2D;
        t.texel = std::move(texel);
    }
    // One pass: stage records, then the frame record with the blend mode.
    void Material(u32 id, std::vector<GrStageDef> stages, i32 blend, u32 flags = 0) {
        stages.push_back({0, blend, 24, 0, -1, -1, -1, -1, -1});
        m_core.materials[id].flags = flags;
        m_core.materials[id].stages = [stages](unsigned, unsigned, std::vector<GrStageDef> *out) {
            *out = stages;
            return true;
        };
    }
    // Vertices: position, then what fvf adds in its order (group, normal, diffuse, u v).
    struct Vertex {
        float x, y, z;
        u32 group = 0;
        float nx = 0, ny = 0, nz = -1;
        u32 color = 0xFFFFFFFF;
        float u = 0, v = 0;
    };
    void Geoset(u32 id, u32 fvf, const std::vector<Vertex> &vs, const std::vector<u16> &indices) {
        CFakeGrCore::Geometry &g = m_core.geosets[id];
        g.fvf = fvf;
        g.vertexCount = (u32)vs.size();
        g.vertices.clear();
        auto put = [&](const void *p, size_t n) {
            g.vertices.insert(g.vertices.end(), (const u8 *)p, (const u8 *)p + n);
        };
        for (const Vertex &v : vs) {
            put(&v.x, 12);
            if (fvf & GR_FVF_GROUP)
                put(&v.group, 4);
            if (fvf & GR_FVF_NORMAL)
                put(&v.nx, 12);
            if (fvf & GR_FVF_DIFFUSE)
                put(&v.color, 4);
            if (fvf & GR_FVF_TEXCOORD0)
                put(&v.u, 8);
        }
        ASSERT_EQ(g.vertices.size(), vs.size() * GrFvfGetVertexSize(fvf));
        g.indices = indices;
    }
    // A rectangle of two triangles.
    void Quad(u32 id, u32 fvf, float x0, float y0, float x1, float y1, float z, u32 color) {
        std::vector<Vertex> vs;
        for (int k = 0; k < 4; ++k) {
            Vertex v{k & 1 ? x1 : x0, k & 2 ? y0 : y1, z};
            v.color = color;
            v.u = k & 1 ? 1.0f : 0.0f;
            v.v = k & 2 ? 1.0f : 0.0f;
            vs.push_back(v);
        }
        Geoset(id, fvf, vs, {0, 1, 2, 2, 1, 3});
    }
    // The facing half of a sphere of radius r at the origin as an n x n grid, normals outward;
    // group(x) numbers each vertex's transform group.
    void Dome(u32 id, u32 fvf, float r, unsigned n, std::function<u32(float)> group = {}) {
        std::vector<Vertex> vs;
        for (unsigned j = 0; j <= n; ++j)
            for (unsigned i = 0; i <= n; ++i) {
                float x = r * (2.0f * i / n - 1), y = r * (1 - 2.0f * j / n);
                float d = std::sqrt(x * x + y * y);
                if (d > r) {
                    x *= r / d;
                    y *= r / d;
                }
                float z = -std::sqrt(std::max(0.0f, r * r - x * x - y * y));
                Vertex v{x, y, z};
                v.nx = x / r;
                v.ny = y / r;
                v.nz = z / r;
                v.u = (float)i / n;
                v.v = (float)j / n;
                v.group = group ? group(x) : 0;
                vs.push_back(v);
            }
        std::vector<u16> idx;
        for (unsigned j = 0; j < n; ++j)
            for (unsigned i = 0; i < n; ++i) {
                u16 a = (u16)(j * (n + 1) + i), b = (u16)(a + 1), c = (u16)(a + n + 1),
                    d = (u16)(c + 1);
                idx.insert(idx.end(), {a, b, c, c, b, d});
            }
        Geoset(id, fvf, vs, idx);
    }
    void Light(u32 slot, u32 type, std::array<float, 11> data) {
        CDdiBuffer b;
        b.Light(slot, type, data);
        ASSERT_EQ(Dispatch(b), DDI_OK);
    }
    // Clears colour, depth and stencil, then runs the batch through DdiExecute.
    void Draw(CBatch &batch, u32 background = 0xFF203040) {
        CDdiBuffer clear;
        u32 at = clear.Add(DDI_CMD_CLEAR, DDI_CLEAR_BYTES);
        clear.U32(at, DDI_CLEAR_FLAGS, 7);
        clear.U32(at, DDI_CLEAR_COLOR, background);
        ASSERT_EQ(Run(clear), DDI_OK);
        ASSERT_EQ(Run(batch.Finish()), DDI_OK);
    }
    // The back buffer as ARGB words against the golden of that name.
    ::testing::AssertionResult Golden(const char *name) {
        if (Capture(kSize, kSize) != DDI_OK || s_captured.width != kSize)
            return ::testing::AssertionFailure() << "no capture";
        std::vector<u32> image(kSize * kSize);
        for (u32 y = 0; y < kSize; ++y)
            memcpy(&image[y * kSize], &s_captured.bytes[(size_t)y * s_captured.pitch], 4 * kSize);
        return GfxGoldenCompare(name, image, kSize, kSize, m_glVersion);
    }
    // The one-stage record: colour and alpha from argument bits, texture layer and coordinates.
    static GrStageDef Stage(i32 args, i32 colorOp, i32 alphaOp, i32 layer, i32 texFlags = 0,
                            i32 texArray = 0) {
        return {args, colorOp, alphaOp, texFlags, layer, texArray, -1, -1, -1};
    }

    std::string m_glVersion;
};

// Stage argument bits and operations the scenes use.
constexpr i32 kColorTex = 0x1, kAlphaTex = 0x2, kColorBDiffuse = 0x400, kAlphaBDiffuse = 0x800,
              kAlphaDiffuse = 0x20, kOpSelect = 0, kOpModulate = 13, kOpKeepAlpha = 16;
constexpr i32 kUsesDiffuse = 0x20;  // texFlags: the stage reads the vertex colour

u32 Checker(u32, u32 x, u32 y) { return ((x ^ y) & 1) ? 0xFFE0E0E0 : 0xFF909090; }

TEST_F(Dx9Scene, LitSkinnedGeoset) {
    // The right half of the dome follows bone 1, raised by a quarter; one directional light
    // from the upper left with a little ambient.
    Model(1, {Translate(0, 0, 0.7f), Translate(0, 0.25f, 0.7f)});
    Light(0, 0, {0.9f, 0.9f, 0.9f, 0, 0, 0, 0.6f, -0.6f, 0.5f, 0, 0});
    Texture(10, Checker);
    m_core.textureSets[1] = {10};
    Material(1, {Stage(kColorTex | kAlphaTex | kColorBDiffuse | kAlphaBDiffuse, kOpModulate,
                       kOpModulate, 0, kUsesDiffuse)},
             0);
    constexpr u32 fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
    Dome(1, fvf, 0.6f, 8, [](float x) { return x > 0.01f ? 1u : 0u; });
    CBatch batch(0xFF303030);
    batch.Material(1, DX_MATERIAL_LIT).Textures(1).Geoset({1, 0, 0, 0x1});
    Draw(batch);
    EXPECT_TRUE(Golden("SceneLitSkinned"));
}

TEST_F(Dx9Scene, ASkinnedDrawAfterAnotherShaderUnderTheSameViewLandsWhereItWouldAlone) {
    // A skinned program reads the view from its own registers: after an unskinned draw of a
    // moved model under the same view it must not take that draw's leftovers.
    Texture(10, Checker);
    m_core.textureSets[1] = {10};
    Material(1, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0)}, 0);
    Material(2, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0)}, 0);
    Model(1, {Translate(0, 0, 0.7f)});
    Model(2, {Translate(0.5f, 0.5f, 0)});
    Quad(1, GR_FVF_POSITION | GR_FVF_TEXCOORD0, 0.3f, 0.3f, 0.45f, 0.45f, 0.5f, 0xFFFFFFFF);
    Dome(2, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, 0.4f, 8);
    auto picture = [&](bool quadFirst) {
        CBatch batch;
        if (quadFirst)
            batch.Material(1).Textures(1).Geoset({.geoset = 1, .model = 2});
        batch.Material(2).Textures(1).Geoset(2);
        Draw(batch);
        EXPECT_EQ(Capture(kSize, kSize), DDI_OK);
        std::vector<u32> dome;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                u32 p;
                memcpy(&p, &s_captured.bytes[(size_t)y * s_captured.pitch + 4 * x], 4);
                // The moved quad covers the upper right corner.
                dome.push_back(x >= 48 && y < 16 ? 0 : p);
            }
        return dome;
    };
    const std::vector<u32> after = picture(true);
    const std::vector<u32> alone = picture(false);
    EXPECT_NE(alone[32 * kSize + 32], 0xFF203040u) << "the dome is drawn in the middle";
    EXPECT_TRUE(after == alone);
}

TEST_F(Dx9Scene, TwoStagesWithAlphaTest) {
    // Stage 0: a texture whose alpha cuts diagonal stripes; stage 1 modulates by a second
    // texture and keeps the alpha; the frame tests alpha against 0x80.
    Texture(10, [](u32, u32 x, u32 y) { return ((x + y) & 2) ? 0xFFFFFFFF : 0x40FFFFFF; });
    Texture(11, [](u32, u32 x, u32) { return x < 4 ? 0xFFFF4040 : 0xFF40FF40; });
    m_core.textureSets[1] = {10, 11};
    Material(1, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0),
                 Stage(kColorTex, kOpModulate, kOpKeepAlpha, 1)},
             1);
    Quad(1, GR_FVF_POSITION | GR_FVF_TEXCOORD0, -0.8f, -0.8f, 0.8f, 0.8f, 0.5f, 0xFFFFFFFF);
    CBatch batch;
    batch.Material(1).Textures(1).Geoset(1);
    Draw(batch);
    EXPECT_TRUE(Golden("SceneAlphaTest"));
}

TEST_F(Dx9Scene, BlendedPass) {
    // An opaque checker, then a half-transparent red quad over part of it (source alpha from
    // the vertex colour).
    Texture(10, Checker);
    Texture(11, [](u32, u32, u32) { return 0xFFFFFFFF; });
    m_core.textureSets[1] = {10};
    m_core.textureSets[2] = {11};
    constexpr u32 fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
    Material(1, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0)}, 0);
    Material(2, {Stage(kColorTex | kColorBDiffuse | kAlphaDiffuse, kOpModulate, kOpSelect, 0,
                       kUsesDiffuse)},
             7);
    Quad(1, fvf, -0.8f, -0.8f, 0.4f, 0.4f, 0.6f, 0xFFFFFFFF);
    Quad(2, fvf, -0.4f, -0.4f, 0.8f, 0.8f, 0.4f, 0x80FF2020);
    CBatch batch;
    batch.Material(1).Textures(1).Geoset(1).Material(2).Textures(2).Geoset(2);
    Draw(batch);
    EXPECT_TRUE(Golden("SceneBlended"));
}

TEST_F(Dx9Scene, StencilPass) {
    // A pass that only counts its pixels into the stencil (colour writes off), then a quad
    // across the whole picture drawn where the count is above zero.
    Texture(10, [](u32, u32, u32) { return 0xFF40C0FF; });
    m_core.textureSets[1] = {10};
    constexpr u32 fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    constexpr u32 kStencilIncrement = 0x800000, kStencilLess = 0x2000000;
    Material(1, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0)}, 0, kStencilIncrement);
    Material(2, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0)}, 0, kStencilLess);
    Model(1, {Translate(0, 0, 0.6f)});
    Dome(1, fvf, 0.5f, 8);
    Quad(2, fvf, -1, -1, 1, 1, 0.2f, 0xFFFFFFFF);
    CBatch batch;
    batch.Material(1, kStencilIncrement).Textures(1).Geoset(1);
    batch.Material(2, kStencilLess).Textures(1).Geoset(2);
    Draw(batch);
    EXPECT_TRUE(Golden("SceneStencil"));
}

TEST_F(Dx9Scene, CubeReflection) {
    // A dome in perspective reflecting a cube map with one colour per face.
    static const u32 kFaces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00,
                                  0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    Texture(10, [](u32 face, u32, u32) { return kFaces[face % 6]; }, true);
    m_core.textureSets[1] = {10};
    CFakeGrCore::View &view = m_core.views[1];
    const float zn = 0.5f, zf = 10, q = zf / (zf - zn);
    const float proj[16] = {1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, q, 1, 0, 0, -q * zn, 0};
    memcpy(view.proj, proj, sizeof(proj));
    Model(1, {Translate(0, 0, 2.5f)});
    Material(1, {Stage(kColorTex | kAlphaTex, kOpSelect, kOpSelect, 0, DDI_TEXFLAG_PROCEDURAL_3D,
                       -3)},
             0);
    Dome(1, GR_FVF_POSITION | GR_FVF_NORMAL, 1.0f, 12);
    CBatch batch;
    batch.Material(1).Textures(1).Geoset(1);
    Draw(batch);
    EXPECT_TRUE(Golden("SceneCubeReflection"));
}

}  // namespace
