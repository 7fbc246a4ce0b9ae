// A GL device on Mesa's software rasteriser through SDL's off-screen video driver, drawing into a
// back buffer of kW x kH with a D24S8 depth surface; without GL here the test skips with the
// reason.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"

class CGlDeviceTest : public ::testing::Test {
protected:
    static constexpr u32 kW = 64, kH = 32;

    void SetUp() override {
        Open();
        if (IsSkipped() || HasFatalFailure())
            return;
        GfxPresentParameters p = Params(kW, kH);
        ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, m_window, 0, &p, &m_device), GFX_OK);
        ASSERT_TRUE(GlFuncsLoad(&m_gl));
        const char *renderer = (const char *)m_gl.GetString(GL_RENDERER);
        const char *version = (const char *)m_gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
    }
    // The factory and a hidden OpenGL window of kW x kH, or a skip.
    void Open() {
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        m_factory = GfxGlCreateFactory();
        if (!m_factory)
            GTEST_SKIP() << "OpenGL is not installed";
        if (!m_factory->GetAdapterCount())
            GTEST_SKIP() << "no OpenGL 4.5 adapter on the off-screen video driver";
        m_window = SDL_CreateWindow("GlDeviceTest", 0, 0, kW, kH,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(m_window) << SDL_GetError();
    }
    GfxPresentParameters Params(u32 w, u32 h, u32 ms = GFX_MULTISAMPLE_NONE) {
        GfxPresentParameters p{};
        p.BackBufferWidth = w;
        p.BackBufferHeight = h;
        p.BackBufferFormat = GFX_FMT_X8R8G8B8;
        p.MultiSampleType = ms;
        p.SwapEffect = GFX_SWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = GFX_FMT_D24S8;
        p.PresentationInterval = GFX_PRESENT_INTERVAL_IMMEDIATE;
        return p;
    }
    void TearDown() override {
        if (m_device)
            m_device->Release();
        if (m_window)
            SDL_DestroyWindow(m_window);
        if (m_factory)
            m_factory->Release();
    }

    // The back buffer as ARGB words (alpha 0xFF), top row first.
    std::vector<u32> Capture() {
        IGfxSurface *bb = nullptr, *copy = nullptr;
        std::vector<u32> pixels;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(kW, kH, GFX_FMT_X8R8G8B8,
                                                        GFX_POOL_SYSTEMMEM, &copy, nullptr),
                  GFX_OK);
        if (bb && copy && m_device->GetRenderTargetData(bb, copy) == GFX_OK) {
            GfxLockedRect locked;
            if (copy->LockRect(&locked, nullptr, GFX_LOCK_READONLY) == GFX_OK) {
                for (u32 y = 0; y < kH; ++y) {
                    const u32 *row = (const u32 *)((const u8 *)locked.pBits + (size_t)y * locked.Pitch);
                    for (u32 x = 0; x < kW; ++x)
                        pixels.push_back(row[x] | 0xFF000000);
                }
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        if (bb)
            bb->Release();
        return pixels;
    }

    IGfxFactory *m_factory = nullptr;
    SDL_Window *m_window = nullptr;
    IGfxDevice *m_device = nullptr;
    GlFuncs m_gl{};
    std::string m_glVersion;
};

// Tokens of version 1.1 vertex programs, for tests that write their own.
namespace vs {
enum : u32 { R = 0, V = 1, C = 2, A = 3, RAST = 4, OD = 5, OT = 6 };
inline u32 Dst(u32 type, u32 n, u32 mask = 0xF) {
    return 0x80000000 | type << 28 | mask << 16 | n;
}
inline u32 Src(u32 type, u32 n, u32 swizzle = 0xE4, bool negate = false, bool relative = false) {
    return 0x80000000 | type << 28 | swizzle << 16 | (negate ? 0x01000000u : 0) |
           (relative ? 0x2000u : 0) | n;
}
// DCL of input register n with a usage.
inline void Dcl(std::vector<u32> *t, u32 n, u32 usage, u32 index = 0) {
    t->insert(t->end(), {31, 0x80000000 | usage | index << 16, Dst(V, n)});
}
}  // namespace vs
