// Mirroring images in place: horizontally, vertically or both (a half turn). Uncompressed levels
// move texels; block levels move whole blocks and permute the index fields inside each block, so
// endpoints and palettes keep their bits. Stateless; any thread may call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Flipper kinds of the block formats; an uncompressed format's kind is its bits per texel.
enum : unsigned {
    IMG_FLIP_DXT1 = 0,  // DXT1
    IMG_FLIP_DXT3 = 1,  // DXT2, DXT3
    IMG_FLIP_DXT5 = 2,  // DXT4, DXT5, DXTL
    IMG_FLIP_DXTA = 3,  // DXTA
};

// Flips levels 0 to levels - 1 of a packed image whose level 0 is width x height. flipX and flipY
// are 0 or 1. Any format but DXTN. Block levels that are not whole blocks on a flipped side go
// through ARGB 8888 and are encoded again; every other level is only permuted.
void ImgFlip(void **levelBits, unsigned format, unsigned width, unsigned height, unsigned levels,
             BOOL flipX, BOOL flipY);

// How ImgFlip treats each level: flipped as whole texels or blocks, inside its single block, or
// through an ARGB 8888 buffer. Writes levels entries to routes.
enum : u8 {
    IMG_FLIP_ROUTE_FULL,
    IMG_FLIP_ROUTE_IN_BLOCK,
    IMG_FLIP_ROUTE_BUFFERED,
};
void ImgFlipPlan(unsigned format, unsigned width, unsigned height, unsigned levels, BOOL flipX,
                 BOOL flipY, u8 *routes);

// A level of dims (each side 1 to 3) in the top left of one block: texel (x, y) inside dims takes
// the index fields of its mirror inside dims; other texels and the endpoints keep their bits.
void ImgFlipBlockDxt1(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY);
void ImgFlipBlockDxt3(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY);
void ImgFlipBlockDxt5(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY);
void ImgFlipBlockDxta(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY);

// The 24 flippers (ImgRegisterAll).
void ImgFlipRegisterFlippers();
