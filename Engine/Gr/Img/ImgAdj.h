// Colour adjustment: one affine colour transform applied in place to every level of an image.
// Build the matrix from the identity by adding steps in the order they are to act, then apply it
// once. Stateless; any thread may call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Rows and the first three columns in the order blue, green, red; column 3 is an offset in 8-bit
// channel units. out[r] = m[r][0] B + m[r][1] G + m[r][2] R + m[r][3]. Alpha is never touched.
struct ImgAdjMatrix {
    float m[3][4];
};
// The same in 16.16 fixed point.
struct ImgAdjFixedMatrix {
    i32 m[3][4];
};

void ImgAdjIdentity(ImgAdjMatrix *out);
// inOut = step after inOut.
void ImgAdjMultiply(const ImgAdjMatrix *step, ImgAdjMatrix *inOut);
// out = contrast (v - 128) + 128 + 256 brightness, per channel.
void ImgAdjBrightnessContrastRgb(float b, float g, float r, float contrast, ImgAdjMatrix *inOut);
void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix *inOut);
void ImgAdjScale(float b, float g, float r, ImgAdjMatrix *inOut);
// Rotates the chroma plane by hue (radians), scales chroma by saturation and grey by value.
void ImgAdjHueSaturation(float hue, float saturation, float value, ImgAdjMatrix *inOut);

// Each value times 65536, truncated toward zero and saturated to 32 bits.
void ImgAdjToFixed(const ImgAdjMatrix *m, ImgAdjFixedMatrix *out);
// One colour through the fixed matrix: rgb is 0x00RRGGBB, each new channel the integer part of
// its row's sum clamped to 0 to 255.
u32 ImgAdjTransformRgb(const ImgAdjFixedMatrix *m, u32 rgb);

// Applies m to levels 0 to levels - 1 (packed; dims are those of level 0). Colour and luminance
// formats except R 32F, VU 88 and DXTN. Block formats but DXTL change only their endpoints.
void ImgAdjApply(void *const *levelBits, unsigned format, const Coord2u *dims, unsigned levels,
                 const ImgAdjMatrix *m);

// The 17 appliers (ImgRegisterAll).
void ImgAdjRegisterAdjusters();
