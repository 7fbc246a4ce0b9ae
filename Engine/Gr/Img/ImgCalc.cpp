/*
 * Does the mip chain arithmetic the codecs size their copies and files by: sides halve per level
 * down to 1, and byte counts first round both sides up to whole blocks.
 */
#include "Engine/Gr/Img/ImgCalc.h"

#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// The mask works only for powers of two: 5 with multiple 4 gives 8 & ~3 = 8.
u64 NextMultiple(u64 value, u32 multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(u64)(multiple - 1);
}

u32 LevelSide(u32 side, u32 level) {
    // Shifting a u32 by 32 or more is undefined, so such levels skip the shift.
    u32 v = level < 32 ? side >> level : 0;
    return v ? v : 1;
}

}  // namespace

u32 ImgCalcLevelCount(const Coord2u *pDims) {
    const Coord2u &dims = *pDims;
    ASSERT(dims.x);
    ASSERT(dims.y);
    u32 m = dims.x > dims.y ? dims.x : dims.y;
    u32 h = MathHighBitPos(m);
    // Side 6 has high bit 2 and bit 1 set, so it gets 4 levels; side 5 gets 3.
    if (h > 0 && !MathIsPow2(m) && (m & (1u << (h - 1))))
        return h + 2;
    return h + 1;
}

Coord2u *ImgCalcLevelDims(Coord2u *out, const Coord2u *dims, u32 level) {
    *out = {LevelSide(dims->x, level), LevelSide(dims->y, level)};
    return out;
}

u64 ImgCalcLevelSize(u32 bitsPerPixel, const Coord2u *blockDims, const Coord2u *dims, u32 level) {
    u64 w = NextMultiple(LevelSide(dims->x, level), blockDims->x);
    u64 h = NextMultiple(LevelSide(dims->y, level), blockDims->y);
    // Sides near 2^32 would overflow 64 bits; such sizes saturate (no cap lets them through).
    unsigned __int128 bytes = (unsigned __int128)w * h * bitsPerPixel / 8;
    return bytes > ~(u64)0 ? ~(u64)0 : (u64)bytes;
}

u64 ImgCalcLevelBytes(unsigned format, const Coord2u *dims, u32 level) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    return ImgCalcLevelSize(ImgFmtGetBitsPerPixel(format), &block, dims, level);
}
