// Alpha of a texture level at a texture coordinate, and in-place unpacking of an alpha range.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Alpha (0 to 255) of one level of dims at uv, each in 0 to 1. Any format but paletted ones:
// formats without alpha answer 255, others read the texel as ARGB 8888.
u32 ImgSampleAlpha(const void *bits, unsigned format, const Coord2u *dims, const float uv[2]);

// Rewrites the alpha of levels 0 to levels - 1 in place: mode TRUE stretches 0 to 127 over the
// full range and saturates the rest; FALSE stretches 128 to 255 and clears the rest. ARGB 8888
// and DXT5 only (DXT5 blocks whose first alpha endpoint is 0 stay as they are).
void ImgUnpack(void **levelBits, unsigned format, const Coord2u *dims, unsigned levels, BOOL mode);

// The four unpackers (ImgRegisterAll).
void ImgUnpackRegisterUnpackers();
