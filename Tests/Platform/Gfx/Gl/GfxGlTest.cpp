// The OpenGL device on Mesa's software rasteriser through SDL's off-screen video driver. Without
// GL here the tests skip with the reason.
#include <stdlib.h>

#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"

namespace {

// Checks the OpenGL device from adapter queries to presentation by making it do small pieces of
// work and comparing the results with exact values. A test opens the fixture, creates a device
// with MakeDevice or with parameters of its own, and produces colours by clears, surface copies
// and locked writes rather than by drawing primitives. Capture and CaptureBackBuffer then bring a
// render target back through a system-memory copy, since that copy can be locked for reading. The
// tests share the fixture's factory, window and device pointer, so a device must exist before
// either capture helper is called.
class GfxGl : public CGlDeviceTest {
protected:
    // Each test makes the device it needs.
    void SetUp() override { Open(); }

    // Fills the fixture's m_device, so it comes before any use of that pointer. Tests that need
    // other presentation parameters, such as full screen, call CreateDevice themselves.
    void MakeDevice(u32 ms = GFX_MULTISAMPLE_NONE) {
        GfxPresentParameters p = Params(kW, kH, ms);
        ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, m_window, 0, &p, &m_device), GFX_OK);
    }

    // The pixels of a render target as ARGB words, top row first.
    std::vector<u32> Capture(IGfxSurface *target) {
        // The copy takes its size and format from the target itself, so one helper serves the back
        // buffer and smaller targets alike. The checks here are EXPECT rather than ASSERT because
        // gtest's fatal assertions only compile in functions returning void.
        GfxSurfaceDesc d;
        target->GetDesc(&d);
        IGfxSurface *copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format,
                                                        GFX_POOL_SYSTEMMEM, &copy, nullptr),
                  GFX_OK);
        // Stays empty when the copy could not be created, which a caller sees as a size of 0.
        std::vector<u32> pixels;
        if (!copy)
            return pixels;
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), GFX_OK);
        GfxLockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, GFX_LOCK_READONLY), GFX_OK);
        for (u32 y = 0; y < d.Height; ++y) {
            // Rows are found through Pitch, the distance in bytes between row starts, which need
            // not equal Width * 4.
            const u8 *row = (const u8 *)locked.pBits + (size_t)y * locked.Pitch;
            // Reads four bytes a pixel, blue first, and drops the fourth, so a target cleared to
            // 0xFF336699 yields 0x336699 and expected values carry no alpha. Only 32-bit formats
            // can be read this way; a 16-bit target has to be read by hand, as the reset test
            // does.
            for (u32 x = 0; x < d.Width; ++x)
                pixels.push_back((u32)row[x * 4] | (u32)row[x * 4 + 1] << 8 |
                                 (u32)row[x * 4 + 2] << 16);
        }
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }
    std::vector<u32> CaptureBackBuffer() {
        IGfxSurface *bb = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
        // The reference from GetBackBuffer is held until Capture has finished and is then given
        // back here, so callers have nothing to release.
        std::vector<u32> pixels = bb ? Capture(bb) : std::vector<u32>();
        if (bb)
            bb->Release();
        return pixels;
    }
};

TEST_F(GfxGl, FactoryDescribesTheAdapterFromGl) {
    GfxAdapterIdentifier id;
    ASSERT_EQ(m_factory->GetAdapterIdentifier(0, 0, &id), GFX_OK);
    EXPECT_STRNE(id.Description, "");
    EXPECT_STRNE(id.Description, "Null device");
    GfxCaps caps;
    ASSERT_EQ(m_factory->GetDeviceCaps(0, GFX_DEVTYPE_HAL, &caps), GFX_OK);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    // On a software rasteriser the anisotropic filter is not offered.
    const u32 aniso = GFX_PTFILTERCAPS_MINFANISOTROPIC | GFX_PTFILTERCAPS_MAGFANISOTROPIC;
    // The adapter's description doubles as the renderer name here, so the capability checks follow
    // whichever GL is actually running.
    if (GfxGlIsSoftwareRenderer(id.Description)) {
        EXPECT_EQ(caps.MaxAnisotropy, 1u);
        EXPECT_EQ(caps.TextureFilterCaps & aniso, 0u);
        EXPECT_EQ(caps.CubeTextureFilterCaps & aniso, 0u);
    }
    EXPECT_NE(caps.TextureFilterCaps & GFX_PTFILTERCAPS_MINFLINEAR, 0u);
    GfxDisplayMode mode;
    ASSERT_EQ(m_factory->GetAdapterDisplayMode(0, &mode), GFX_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(mode.Format, (u32)GFX_FMT_X8R8G8B8);
    EXPECT_GE(m_factory->GetAdapterModeCount(0, GFX_FMT_X8R8G8B8), 1u);
    // The form is reachable by name once registered.
    GfxGlRegister();
    // GfxCreateFactory picks the implementation from this variable, so it has to be set before the
    // call.
    setenv("VY_GFX", "gl", 1);
    IGfxFactory *named = GfxCreateFactory();
    // Switched to the null form before the assertion below: a failed ASSERT leaves the test at
    // once and would otherwise keep "gl" selected for later tests in the process.
    setenv("VY_GFX", "null", 1);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->GetAdapterCount(), 1u);
    named->Release();
}

TEST_F(GfxGl, DeviceNeedsAnOpenGlWindow) {
    // Created without SDL_WINDOW_OPENGL, which SDL requires of a window that is to carry a GL
    // context.
    SDL_Window *plain = SDL_CreateWindow("plain", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(plain);
    GfxPresentParameters p = Params(8, 8);
    p.hDeviceWindow = plain;
    // A local pointer keeps the refused creation away from m_device, and starting from null lets
    // the test see that no device was handed out.
    IGfxDevice *device = nullptr;
    EXPECT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, plain, 0, &p, &device),
              (u32)GFX_ERR_INVALIDCALL);
    EXPECT_FALSE(device);
    SDL_DestroyWindow(plain);
}

TEST_F(GfxGl, ClearThenCaptureGivesTheColourInBgraOrder) {
    MakeDevice();
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL,
                              0xFF336699, 1.0f, 0),
              GFX_OK);
    IGfxSurface *bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
    IGfxSurface *copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kW, kH, GFX_FMT_X8R8G8B8, GFX_POOL_SYSTEMMEM,
                                                    &copy, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(bb, copy), GFX_OK);
    GfxLockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, GFX_LOCK_READONLY), GFX_OK);
    // The word 0xFF336699 lies in memory as 99 66 33, lowest byte first. The fourth byte is left
    // unchecked because the X8 format gives it no meaning.
    const u8 *first = (const u8 *)locked.pBits;
    EXPECT_EQ(first[0], 0x99);
    EXPECT_EQ(first[1], 0x66);
    EXPECT_EQ(first[2], 0x33);
    EXPECT_EQ(locked.Pitch, (int)(kW * 4));
    copy->UnlockRect();
    copy->Release();
    bb->Release();
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

// A clear fills the viewport only (and within it the rectangles given), with the viewport's
// top-left origin landing in the capture's first rows.
TEST_F(GfxGl, ClearIsLimitedToViewportAndRects) {
    struct Case {
        const char *name;
        GfxViewport viewport;
        std::vector<GfxRect> rects;
        GfxRect expect;  // where the second colour lands
    };
    // Clear rectangles are in target coordinates, not relative to the viewport. In "rect cut by
    // viewport" the viewport spans (8, 4) to (24, 12) and the rectangle (0, 0) to (12, 6), so the
    // overlap is (8, 4) to (12, 6); a relative rectangle would have reached (20, 10). An expected
    // rectangle of zeros matches no pixel, as right and bottom are exclusive.
    const Case cases[] = {
        {"top half", {0, 0, kW, kH / 2, 0, 1}, {}, {0, 0, (i32)kW, (i32)kH / 2}},
        {"inner viewport", {8, 4, 16, 8, 0, 1}, {}, {8, 4, 24, 12}},
        {"rect cut by viewport", {8, 4, 16, 8, 0, 1}, {{0, 0, 12, 6}}, {8, 4, 12, 6}},
        {"rect outside viewport", {0, 0, 8, 8, 0, 1}, {{20, 20, 30, 30}}, {0, 0, 0, 0}},
    };
    MakeDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's viewport is still set, and the black clear would be confined to it,
        // leaving old green pixels outside. The whole target is therefore selected again first.
        GfxViewport whole = {0, 0, kW, kH, 0, 1};
        ASSERT_EQ(m_device->SetViewport(&whole), GFX_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF000000, 1, 0), GFX_OK);
        ASSERT_EQ(m_device->SetViewport(&c.viewport), GFX_OK);
        // A count of 0 with a null pointer means the whole viewport, which is what the cases
        // without rectangles test.
        ASSERT_EQ(m_device->Clear((u32)c.rects.size(), c.rects.empty() ? nullptr : c.rects.data(),
                                  GFX_CLEAR_TARGET, 0xFF00FF00, 1, 0),
                  GFX_OK);
        std::vector<u32> pixels = CaptureBackBuffer();
        ASSERT_EQ(pixels.size(), (size_t)kW * kH);
        for (u32 y = 0; y < kH; ++y) {
            for (u32 x = 0; x < kW; ++x) {
                bool in = (i32)x >= c.expect.left && (i32)x < c.expect.right &&
                          (i32)y >= c.expect.top && (i32)y < c.expect.bottom;
                ASSERT_EQ(pixels[y * kW + x], in ? 0x00FF00u : 0u) << x << "," << y;
            }
        }
    }
    // A viewport reaching past the target is refused outright, unlike a clear rectangle, which is
    // cut to fit.
    GfxViewport outside = {60, 0, 8, 8, 0, 1};
    EXPECT_EQ(m_device->SetViewport(&outside), (u32)GFX_ERR_INVALIDCALL);
}

TEST_F(GfxGl, MultisampledBackBufferIsResolvedForCapture) {
    GfxCaps caps;
    m_factory->GetDeviceCaps(0, GFX_DEVTYPE_HAL, &caps);
    u32 levels = 0;
    // Support is asked for before the device is made, so a GL without 4x sampling skips the test
    // instead of failing in MakeDevice.
    if (GfxFailed(m_factory->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8, TRUE,
                                                         GFX_MULTISAMPLE_4_SAMPLES, &levels)))
        GTEST_SKIP() << "no 4x multisampling on this GL";
    MakeDevice(GFX_MULTISAMPLE_4_SAMPLES);
    IGfxSurface *bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
    GfxSurfaceDesc d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.MultiSampleType, (u32)GFX_MULTISAMPLE_4_SAMPLES);
    GfxLockedRect locked;
    // The multisampled buffer cannot be locked directly; its pixels are reached only through the
    // GetRenderTargetData copy further down.
    EXPECT_EQ(bb->LockRect(&locked, nullptr, 0), (u32)GFX_ERR_INVALIDCALL);
    bb->Release();
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, 0xFF102030, 1, 0),
              GFX_OK);
    std::vector<u32> pixels = CaptureBackBuffer();
    ASSERT_EQ(pixels.size(), (size_t)kW * kH);
    // After a full clear all samples of a pixel hold the same colour, so resolving them must give
    // exactly that colour, with no rounding allowance.
    EXPECT_EQ(pixels.front(), 0x102030u);
    EXPECT_EQ(pixels.back(), 0x102030u);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

// The end-of-frame copy: the back buffer (or a part of it) stretched into a target of its own;
// the new target gets a whole viewport when it is set.
TEST_F(GfxGl, StretchRectCopiesAndSetRenderTargetResetsTheViewport) {
    MakeDevice();
    GfxViewport left = {0, 0, kW / 2, kH, 0, 1};
    // Paints the whole buffer blue and then the left half red through the viewport, so each copy
    // below shows by colour which part it read.
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF0000FF, 1, 0), GFX_OK);
    ASSERT_EQ(m_device->SetViewport(&left), GFX_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFFFF0000, 1, 0), GFX_OK);
    IGfxSurface *bb = nullptr, *rt = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
    ASSERT_EQ(m_device->CreateRenderTarget(kW / 2, kH / 2, GFX_FMT_X8R8G8B8,
                                           GFX_MULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
              GFX_OK);
    // Null rectangles mean the whole of each surface. Halving both sides keeps the layout: the
    // first column of the result comes from the red half and column kW / 2 - 1 from the blue one.
    ASSERT_EQ(m_device->StretchRect(bb, nullptr, rt, nullptr, GFX_TEXF_POINT), GFX_OK);
    std::vector<u32> half = Capture(rt);
    ASSERT_EQ(half.size(), (size_t)kW * kH / 4);
    EXPECT_EQ(half[0], 0xFF0000u);
    EXPECT_EQ(half[kW / 2 - 1], 0x0000FFu);

    // Takes the upper right quarter, which is all blue, into the left half of the target, where
    // pixel 0 was red until now. The width is halved, so the linear filter for that pixel blends
    // the source's first two columns, both blue, and the exact comparison holds.
    GfxRect source = {kW / 2, 0, kW, kH / 2};
    GfxRect dest = {0, 0, kW / 4, kH / 2};
    ASSERT_EQ(m_device->StretchRect(bb, &source, rt, &dest, GFX_TEXF_LINEAR), GFX_OK);
    half = Capture(rt);
    EXPECT_EQ(half[0], 0x0000FFu);
    // One column wider than the back buffer: an oversized source is refused, not clamped.
    GfxRect tooBig = {0, 0, (i32)kW + 1, 1};
    EXPECT_EQ(m_device->StretchRect(bb, &tooBig, rt, nullptr, GFX_TEXF_POINT),
              (u32)GFX_ERR_INVALIDCALL);

    // A clear on the new target covers all of it, though the old viewport was half the back
    // buffer.
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), GFX_OK);
    // With the depth surface detached a colour clear still works, while the depth clear two lines
    // on has nothing to act on and must fail.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), GFX_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF00FF00, 1, 0), GFX_OK);
    EXPECT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_ZBUFFER, 0, 1, 0), (u32)GFX_ERR_INVALIDCALL);
    half = Capture(rt);
    EXPECT_EQ(half.front(), 0x00FF00u);
    EXPECT_EQ(half.back(), 0x00FF00u);
    rt->Release();
    bb->Release();
}

TEST_F(GfxGl, LockedSurfacesAndUpdatesReachTheGpu) {
    MakeDevice();
    IGfxSurface *rt = nullptr, *sys = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(4, 2, GFX_FMT_A8R8G8B8, GFX_MULTISAMPLE_NONE, 0, TRUE,
                                           &rt, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), GFX_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF111111, 1, 0), GFX_OK);
    GfxLockedRect locked;
    // Covers the single pixel (1, 1), since right and bottom are exclusive. pBits then points at
    // that pixel and not at the start of the surface.
    GfxRect one = {1, 1, 2, 2};
    ASSERT_EQ(rt->LockRect(&locked, &one, 0), GFX_OK);
    EXPECT_EQ(*(u32 *)locked.pBits, 0xFF111111u);
    *(u32 *)locked.pBits = 0xFFABCDEF;
    ASSERT_EQ(rt->UnlockRect(), GFX_OK);
    std::vector<u32> pixels = Capture(rt);
    ASSERT_EQ(pixels.size(), 8u);
    // In a target 4 wide, pixel (1, 1) has index 1 * 4 + 1 = 5. Index 4 is its left neighbour,
    // which must keep the clear colour.
    EXPECT_EQ(pixels[5], 0xABCDEFu);
    EXPECT_EQ(pixels[4], 0x111111u);

    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(2, 1, GFX_FMT_A8R8G8B8, GFX_POOL_SYSTEMMEM,
                                                    &sys, nullptr),
              GFX_OK);
    ASSERT_EQ(sys->LockRect(&locked, nullptr, 0), GFX_OK);
    ((u32 *)locked.pBits)[0] = 0xFF010203;
    ((u32 *)locked.pBits)[1] = 0xFF040506;
    sys->UnlockRect();
    // The two source pixels land in columns 2 and 3, the last that fit in a width of 4. From
    // column 3 they would need columns 3 and 4, so the second update is refused.
    const i32 at[2] = {2, 0};
    ASSERT_EQ(m_device->UpdateSurface(sys, nullptr, rt, at), GFX_OK);
    const i32 off[2] = {3, 0};
    EXPECT_EQ(m_device->UpdateSurface(sys, nullptr, rt, off), (u32)GFX_ERR_INVALIDCALL);
    pixels = Capture(rt);
    EXPECT_EQ(pixels[2], 0x010203u);
    // Also shows that the refused update wrote nothing: it would have put 0x010203 in this column.
    EXPECT_EQ(pixels[3], 0x040506u);
    sys->Release();
    rt->Release();
}

TEST_F(GfxGl, ResetResizesTheBackBuffer) {
    MakeDevice();
    // The window takes its new size before Reset, so that it matches the back buffer asked for.
    SDL_SetWindowSize(m_window, 40, 20);
    GfxPresentParameters p = Params(40, 20);
    p.BackBufferFormat = GFX_FMT_R5G6B5;
    p.AutoDepthStencilFormat = GFX_FMT_D16;
    ASSERT_EQ(m_device->Reset(&p), GFX_OK);
    IGfxSurface *bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
    GfxSurfaceDesc d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 40u);
    EXPECT_EQ(d.Height, 20u);
    EXPECT_EQ(d.Format, (u32)GFX_FMT_R5G6B5);
    // D16 has no stencil to clear.
    EXPECT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_STENCIL, 0, 1, 0), (u32)GFX_ERR_INVALIDCALL);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, 0xFFFF0000, 1, 0),
              GFX_OK);
    IGfxSurface *copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(40, 20, GFX_FMT_R5G6B5, GFX_POOL_SYSTEMMEM,
                                                    &copy, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(bb, copy), GFX_OK);
    GfxLockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, GFX_LOCK_READONLY), GFX_OK);
    // Full red in 5-6-5 sets the top five bits, 0xF800. A row of 40 pixels at 2 bytes each gives
    // the pitch of 80. Capture is not used because it reads four bytes a pixel.
    EXPECT_EQ(*(const u16 *)locked.pBits, 0xF800);
    EXPECT_EQ(locked.Pitch, 80);
    copy->UnlockRect();
    copy->Release();
    bb->Release();
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

// In full screen a ramp other than the identity is drawn through on the way to the window; the
// back buffer itself keeps its colours.
TEST_F(GfxGl, FullScreenGammaRampPresents) {
    GfxPresentParameters p = Params(kW, kH, GFX_MULTISAMPLE_NONE);
    p.Windowed = FALSE;
    ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, m_window, 0, &p, &m_device), GFX_OK);
    GfxGammaRamp ramp;
    // An inverted ramp: entry 0 is 65535 and entry 255 is 0, the factor 257 spreading 8 bits over
    // 16. Were it applied to the back buffer itself, 0x204060 would read back as 0xDFBF9F, so a
    // leak is plain to see.
    for (unsigned i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (u16)((255 - i) * 257);
    m_device->SetGammaRamp(0, 0, &ramp);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF204060, 1, 0), GFX_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
    // The second present starts from whatever state the ramp pass of the first one left behind.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
    std::vector<u32> pixels = CaptureBackBuffer();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], 0x204060u);
}

TEST(GfxGlRenderer, SoftwareRasterisersAreKnownByName) {
    // Real renderer strings carry versions and other text around the name, so comparing whole
    // strings would not do. An empty or null name counts as not software.
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true},
                 {"Software Rasterizer (swrast)", true}, {"Example Graphics 3000", false},
                 {"", false}, {nullptr, false}};
    for (const auto &c : cases)
        EXPECT_EQ(GfxGlIsSoftwareRenderer(c.renderer), c.software) << (c.renderer ? c.renderer : "null");
}

TEST(GfxGlDummy, VideoDriverWithoutGlGivesNoAdapter) {
    // The Mesa and driver settings go into the environment before the factory is made, because SDL
    // reads the driver name when its video starts.
    PinMesa();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    IGfxFactory *factory = GfxGlCreateFactory();
    // A null factory means GL itself is absent and skips the test; a driver that cannot offer GL
    // must still give a factory, only one with no adapters.
    if (!factory)
        GTEST_SKIP() << "OpenGL is not installed";
    EXPECT_EQ(factory->GetAdapterCount(), 0u);
    factory->Release();
}

}  // namespace
