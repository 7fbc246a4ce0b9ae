// A frame of the GL device (clear, present, capture) at 1280 x 720 on the software rasteriser,
// against the floor: a raw GL loop doing the same clear, flipped blit to the window and
// read-back, in the same run. The ratio of the two frame rates is the device core's cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include <SDL2/SDL.h>

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlConventions.h"

namespace {

// Two benchmarks draw the same kind of frame into one hidden window that is created on first use
// and shared. One goes through a device made by the factory, the other through its own GL context
// with an off-screen texture standing in for the back buffer. Each clears, shows the result in the
// window and copies the pixels to memory, with waiting for the display refresh turned off on both
// sides. An iteration is one frame, so items per second reads as frames per second.
constexpr int kW = 1280, kH = 720;

// A null window is the sign that GL can't be used; both benchmarks test it and skip.
struct Video {
    IGfxFactory *factory = nullptr;
    SDL_Window *window = nullptr;
    Video() {
        // The last argument 0 keeps a driver already chosen in the environment. It has to be set
        // before SDL starts its video system.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        factory = GfxGlCreateFactory();
        if (factory && factory->GetAdapterCount())
            window = SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
};
Video &GetVideo() {
    static Video s_video;
    return s_video;
}

void BM_DeviceFrame(benchmark::State &state) {
    Video &v = GetVideo();
    if (!v.window) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    GfxPresentParameters p{};
    p.BackBufferWidth = kW;
    p.BackBufferHeight = kH;
    p.BackBufferFormat = GFX_FMT_X8R8G8B8;
    p.hDeviceWindow = v.window;
    p.Windowed = TRUE;
    p.PresentationInterval = GFX_PRESENT_INTERVAL_IMMEDIATE;
    IGfxDevice *device = nullptr;
    // A nonzero result means failure.
    if (v.factory->CreateDevice(0, GFX_DEVTYPE_HAL, v.window, 0, &p, &device)) {
        state.SkipWithError("no device");
        return;
    }
    IGfxSurface *bb = nullptr, *copy = nullptr;
    device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb);
    device->CreateOffscreenPlainSurface(kW, kH, GFX_FMT_X8R8G8B8, GFX_POOL_SYSTEMMEM, &copy,
                                        nullptr);
    // Counts up by one a frame, so successive clears differ: 0xFF000000, then 0xFF000001.
    u32 colour = 0xFF000000;
    for (auto _ : state) {
        device->Clear(0, nullptr, GFX_CLEAR_TARGET, colour++, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        device->GetRenderTargetData(bb, copy);
    }
    state.SetItemsProcessed(state.iterations());
    // The surfaces came from the device, so they are released before it.
    copy->Release();
    bb->Release();
    device->Release();
}
BENCHMARK(BM_DeviceFrame)->Unit(benchmark::kMillisecond);

void BM_RawGlFrame(benchmark::State &state) {
    Video &v = GetVideo();
    if (!v.window) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    // SDL makes the new context current, which loading the entry points on the next lines relies
    // on.
    SDL_GLContext ctx = SDL_GL_CreateContext(v.window);
    GlFuncs gl{};
    if (!ctx || !GlFuncsLoad(&gl)) {
        state.SkipWithError("no context");
        return;
    }
    GfxGlApplyConventions(gl);
    // Matches the immediate presentation interval of the device benchmark; otherwise swaps could
    // wait for the display.
    SDL_GL_SetSwapInterval(0);
    GLuint tex = 0, fbo = 0;
    gl.GenTextures(1, &tex);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // 1280 * 720 * 4 = 3,686,400 bytes. A row is 5120 bytes, a multiple of GL's default pack
    // alignment of 4, so no padding is added.
    std::vector<u8> pixels((size_t)kW * kH * 4);
    float shade = 0;
    for (auto _ : state) {
        // The blit of the round before left the window as draw target, so the texture must be
        // bound again before clearing.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.ClearColor(shade, 0, 0, 1);
        shade = shade > 1 ? 0 : shade + 0.01f;
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The destination runs from y = 720 down to 0, which turns the picture upside down. Sizes
        // are equal, so nearest filtering loses nothing.
        gl.BlitFramebuffer(0, 0, kW, kH, 0, kH, kW, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(v.window);
        // The texture's framebuffer is still the read target, so this reads the cleared image
        // rather than the window, and waits until it is drawn.
        gl.ReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &tex);
    SDL_GL_DeleteContext(ctx);
}
BENCHMARK(BM_RawGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
