// Blending by source alpha. The alpha is cut to 16 steps and every channel is mixed through
// g_alphaBlendTable, whose rows s and 15 - s add up to the value exactly, so the two weights of a
// mix never overflow a byte.
#pragma once

#include <array>

#include "Base/Os/OsTypes.h"

// Row s holds each value scaled by s / 15: rows 0 to 7 are (value * s + 8) / 15, row 15 - s the
// rest of the value.
extern const std::array<std::array<u32, 256>, 16> g_alphaBlendTable;

// Walks both alpha tables against their rules (fatal on a mismatch). Run once at start-up.
void ImgAlphaCheck();

// The 4-bit blend factor of an 8-bit alpha.
inline u32 ImgAlphaFactor(u32 alpha) {
    return (alpha * 15 + 128) / 255;
}

// Each of the three colour bytes of rgb scaled by s / 15.
inline u32 ImgAlphaScale(u32 rgb, u32 s) {
    const u32 *row = g_alphaBlendTable[s].data();
    return row[(rgb >> 16) & 0xFF] << 16 | row[(rgb >> 8) & 0xFF] << 8 | row[rgb & 0xFF];
}

// Adds two colours byte by byte, each clamped at 255; both are 24-bit colours.
inline u32 ImgAlphaAddSaturate(u32 a, u32 b) {
    ASSERT(!(a & ~0xffffff));
    ASSERT(!(b & ~0xffffff));
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

// The colour of source over dest with factor s: source scaled by s / 15 plus dest scaled by
// (15 - s) / 15. The alpha bytes are left out.
inline u32 ImgAlphaMixRgb(u32 source, u32 dest, u32 s) {
    return ImgAlphaAddSaturate(ImgAlphaScale(source & 0xFFFFFF, s),
                               ImgAlphaScale(dest & 0xFFFFFF, 15 - s));
}

inline u32 ImgAlphaMax(u32 a, u32 b) {
    return (a > b ? a : b) & 0xFF000000;
}

// Blending converters (ImgRegisterAll): formats over themselves and ARGB 8888 over every format
// (ImgAlpha.cpp), and the transcodes, masked writes and blends between block formats
// (ImgBltDxtBlend.cpp).
void ImgBltRegisterBlendConverters();
void ImgBltRegisterDxtBlendConverters();
