// Resampling of ARGB 8888 images (rows of width x 4 bytes, no gaps) with a separable cubic kernel
// of adjustable sharpness (0.5 is Catmull-Rom) and wrap-around addressing.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Halves exactly with constant weights when the destination is a power of two and the source
// twice its size; any other pair of sizes takes the general path.
void ImgScale(void *dest, const Coord2u *destDims, const void *source, const Coord2u *sourceDims,
              float sharpness);
void ImgScaleBicubic(void *dest, const Coord2u *destDims, const void *source,
                     const Coord2u *sourceDims, float sharpness);
void ImgScaleHalve(void *dest, const Coord2u *destDims, const void *source,
                   const Coord2u *sourceDims, float sharpness);
