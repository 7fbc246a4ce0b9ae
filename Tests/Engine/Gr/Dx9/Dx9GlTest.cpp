// The back end over the OpenGL device on Mesa's software rasteriser (SDL's off-screen driver):
// the game window, device creation through the settings application, clears and captures.
// Without GL here the tests skip with the reason.
#include <vector>

#include "Platform/Gfx/Gl/GfxGl.h"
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

}  // namespace
