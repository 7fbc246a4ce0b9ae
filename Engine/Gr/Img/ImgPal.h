// Inverse palettes: RGB 565 colour to the nearest palette index, for writing paletted images.
#pragma once

#include "Base/Os/OsTypes.h"

// Entry c < 65,536 (c = r5 << 11 | g6 << 5 | b5) is the index for that opaque colour; the last
// entry is the index for transparent pixels.
constexpr u32 IMG_PAL_INVERSE_ENTRIES     = 65537;
constexpr u32 IMG_PAL_INVERSE_TRANSPARENT = 65536;

// Only entries with alpha 128 or more match colours; a palette without any maps every colour to
// index 0. Free the table with ImgPalFreeInverse.
u8 *ImgPalBuildInverse(const u32 palette[256]);
void ImgPalFreeInverse(u8 *inverse);
// Any entry with an alpha other than 255.
BOOL ImgPalHasAlpha(const u32 palette[256]);
