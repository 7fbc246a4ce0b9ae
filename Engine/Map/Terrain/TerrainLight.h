// Light intensity of terrain samples: the diffuse light of the ground for the sun direction,
// one byte per sample.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

// points: up, left, middle, right, down (x along columns, y along rows, z the height); the
// neighbours lie 96 units from the middle.
u8 TerrainLightSample(const Coord3f points[5], const float lightDir[3]);
// Lights a row-major dims.x x dims.y height array; missing neighbours take the centre height.
void TerrainLightArray(const Coord2u *dims, const float lightDir[3], const float *heights, u8 *out);
// Decodes a packed height record, lights it and appends the bytes in 32 x 32 blocks (block rows
// top to bottom, blocks left to right, each as 32 rows of 32). FALSE when the heights do not
// decode. lightDir's y must be 0.
BOOL TerrainLightBloat(const Coord2u *dims, const float lightDir[3], u32 bytes, const u8 *coded,
                       TArray<u8> *out);
// The same over heights already decoded, in chunk order (each chunk 32 rows of 32).
void TerrainLightChunked(const Coord2u *dims, const float lightDir[3], const float *chunked,
                         TArray<u8> *out);
