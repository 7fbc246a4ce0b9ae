// How the OpenGL device keeps the device layer's memory and coordinate rules, fixed once:
//
// - Every draw and clear goes into a framebuffer object of ours, never the window, and clip space
//   is set with glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE). Window row 0 is then the top row,
//   so surfaces, textures and read-backs keep the top-row-first memory the callers expect, and
//   viewports and scissors pass through with their top-left origin unchanged.
// - Depth runs from 0 to 1.
// - Colours are BGRA in memory (the byte order of an ARGB word on this little-endian machine):
//   32-bit surfaces are read and written as GL_BGRA / GL_UNSIGNED_BYTE, 16-bit 565 ones as
//   GL_RGB / GL_UNSIGNED_SHORT_5_6_5.
// - Pixel centres are on integers for callers, on halves for GL: positions move half a pixel right
//   and down. An edge then often falls exactly on a pixel centre, and GL settles such ties by its
//   own window axis, which runs up: the pixel on a bottom edge would be drawn and the one on a top
//   edge not, the opposite of the device layer's top-left rule. Vertical positions therefore move
//   down by kGfxGlTieNudge pixels less, so such a tie goes to the top edge's pixel: far below any
//   position a caller means, and still a whole sub-pixel step on a rasteriser with 8 or more
//   sub-pixel bits (Mesa's software one has 8).
// - The one vertical flip is the blit of the back buffer to the window at Present, whose own
//   framebuffer has its first row at the bottom.
#pragma once

#include "Platform/Gfx/Gl/GlFuncs.h"

inline constexpr float kGfxGlTieNudge = 1.0f / 256;

// Puts the rules above into effect on the current context.
inline void GfxGlApplyConventions(const GlFuncs &gl) {
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.DepthRange(0.0, 1.0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
}
