// The GL device the GL benchmarks draw with: SDL's off-screen video driver, a hidden 64 x 64
// OpenGL window and a device with an X8R8G8B8 back buffer of that size; device stays NULL where
// GL cannot run.
#pragma once

#include <stdlib.h>

#include <utility>

#include <SDL2/SDL.h>

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

struct GfxGlBenchDevice {
    IGfxFactory *factory = nullptr;
    SDL_Window *window = nullptr;
    IGfxDevice *device = nullptr;
    GfxGlBenchDevice() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        factory = GfxGlCreateFactory();
        if (!factory || !factory->GetAdapterCount())
            return;
        window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        GfxPresentParameters p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.BackBufferFormat = GFX_FMT_X8R8G8B8;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        if (!window || factory->CreateDevice(0, GFX_DEVTYPE_HAL, window, 0, &p, &device))
            device = nullptr;
    }
};

// A program linked from vertex and fragment source, for the plain GL loops the benchmarks
// compare with.
inline GLuint GfxGlBenchProgram(const GlFuncs &gl, const char *vs, const char *fs) {
    GLuint program = gl.CreateProgram();
    for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        GLuint s = gl.CreateShader(kind);
        gl.ShaderSource(s, 1, &text, nullptr);
        gl.CompileShader(s);
        gl.AttachShader(program, s);
        gl.DeleteShader(s);
    }
    gl.LinkProgram(program);
    return program;
}
