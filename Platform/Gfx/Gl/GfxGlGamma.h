// The full-screen gamma ramp, applied as the back buffer is drawn to the window.
#pragma once

#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

struct GlGammaPass {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint rampTexture = 0;
    bool failed = false;  // the program would not build; logged once
};

bool GlGammaIsIdentity(const GfxGammaRamp &ramp);
// Draws image (top row first) over the whole of the bound draw framebuffer of width x height
// (bottom row first) through ramp; false when the pass cannot be built.
bool GlGammaDraw(const GlFuncs &gl, GlGammaPass *pass, const GfxGammaRamp &ramp, GLuint image,
                 bool linear, int width, int height);
void GlGammaFree(const GlFuncs &gl, GlGammaPass *pass);
