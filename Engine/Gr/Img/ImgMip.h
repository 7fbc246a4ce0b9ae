// Mip levels rebuilt from the level above by halving, with one shrinker per format.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Makes levels levelsProvided to levelsRequested - 1 of levelBits, each from the one above by
// halving. dims are those of level 0; levelPitches may be NULL (every level packed), and a pitch
// of 0 also means packed. Uncompressed formats are reduced on their stored fields; block formats
// are decoded, reduced and encoded again block by block.
void ImgMipRegenerate(void **levelBits, unsigned format, const Coord2u *dims,
                      const unsigned *levelPitches, unsigned levelsProvided,
                      unsigned levelsRequested);
// TRUE when ImgMipRegenerate has a shrinker for the format. Data from outside that needs levels
// made in a format without one is refused before it reaches a texture.
BOOL ImgMipCanRegenerate(unsigned format);

// The alpha-weighted reduction of four and of two ARGB 8888 texels: the rounded mean where the
// alphas agree, else colours weighted by alpha and the truncated mean alpha.
u32 ImgMipAverageQuad(u32 a, u32 b, u32 c, u32 d);
u32 ImgMipAveragePair(u32 a, u32 b);
// Each colour channel divided back by alpha, truncating: min(255, c * 255 / alpha); a texel of
// alpha 0 comes back unchanged.
u32 ImgMipUnpremultiply(u32 argb);

// The 19 shrinkers (ImgRegisterAll).
void ImgMipRegisterShrinkers();
