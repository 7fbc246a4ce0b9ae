// The back end over the OpenGL device on Mesa's software rasteriser (SDL's off-screen driver):
// the game window, device creation through the settings application, clears and captures.
// Without GL here the tests skip with the reason.
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"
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

}  // namespace
