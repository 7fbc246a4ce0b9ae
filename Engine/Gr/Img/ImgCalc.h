// Level arithmetic of mip chains. Sizes are 64-bit: a single level can reach 4 GiB.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Levels of a full chain; a side of 1.5 x 2^h or more counts as the next power of two.
u32 ImgCalcLevelCount(const Coord2u *dims);
// Bytes of one level; a level smaller than a block still fills one block. Block sides are
// nonzero powers of two.
u64 ImgCalcLevelSize(u32 bitsPerPixel, const Coord2u *blockDims, const Coord2u *dims, u32 level);
u64 ImgCalcLevelBytes(unsigned format, const Coord2u *dims, u32 level);
// Side of a level: each side shifted right by level, at least 1.
Coord2u *ImgCalcLevelDims(Coord2u *out, const Coord2u *dims, u32 level);
