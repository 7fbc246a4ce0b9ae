// Image memory: one allocation holds a level pointer array, an optional palette and every mip
// level, smallest level first, so a chain grows or shrinks at the level-0 end without moving the
// levels that stay. A cube holds six such faces (no palette) behind six face pointers.
// The pointer returned is the level pointer array; one MemFree releases everything.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// One cap for every image the subsystem accepts from outside: probes refuse anything larger, and
// the allocators treat a larger block as a broken invariant.
constexpr u32 IMG_MAX_SIDE        = 16384;
constexpr u64 IMG_MAX_BLOCK_BYTES = 512ull << 20;

constexpr u32 IMG_PALETTE_ENTRIES   = 256;
constexpr u32 IMG_PALETTE_BYTES     = IMG_PALETTE_ENTRIES * 4;
constexpr u32 IMG_MIN_LEVEL_SLOTS   = 12;
constexpr u32 IMG_SPARE_LEVEL_SLOTS = 5;
constexpr u32 IMG_CUBE_FACES        = 6;
// Longest chain of any 32-bit dimensions.
constexpr u32 IMG_MAX_CHAIN         = 33;

struct ImgMemLayout {
    u64 slotBytes;
    u64 paletteBytes;
    u64 levelBytes;
    u64 totalBytes;
    u64 levelOffset[IMG_MAX_CHAIN];  // from the block start
};

// TRUE when an image of this format, size and level count (0: the full chain) fits the cap.
// A zero side is never allowed.
BOOL ImgSizeAllowed(unsigned format, const Coord2u *dims, u32 levels);

// A requested level count of 0, or more than the full chain, means the full chain.
u32 ImgMemChooseLevels(const Coord2u *dims, u32 levels);
void ImgMemCalcLayout(ImgMemLayout *out, u32 bitsPerPixel, const Coord2u *blockDims,
                      const Coord2u *dims, u32 levels, u32 levelSlots, BOOL withPalette);
void ImgMemFillSlots(void **bits, const ImgMemLayout *layout, u32 levels, u32 levelSlots);

// outPalette may be NULL; given, it receives the palette of a paletted format, else NULL.
void **ImgMemAlloc(unsigned format, const Coord2u *dims, u32 levels, u32 **outPalette);
void **ImgMemAllocCube(unsigned format, const Coord2u *dims, u32 levels);
// A block of a format without palette laid out anew in reuse (NULL allowed) when reuse is large
// enough, else a new block (reuse is freed). Levels hold no data.
void **ImgMemAllocReusing(void **reuse, unsigned format, const Coord2u *dims, u32 levels);
// The same image with another level count; dims are those of the new level 0. Returns bits when
// nothing moved, else a new block (bits is freed). Added levels hold no data.
void **ImgMemSetLevelCount(void **bits, unsigned format, const Coord2u *dims, u32 levels);
// Whether bits (NULL allowed) is a well-formed block of that format, size and level count;
// anything that does not match yields FALSE.
BOOL ImgMemValidate(void **bits, unsigned format, const Coord2u *dims, u32 levels,
                    BOOL withPalette);
BOOL ImgMemValidateCube(void **faces, unsigned format, const Coord2u *dims, u32 levels);

// The same with the format given as bits per pixel and block dimensions.
void **ImgMemAllocBlock(u32 bitsPerPixel, const Coord2u *blockSize, const Coord2u *dims,
                        u32 levels, BOOL withPalette, u32 **outPalette);
void **ImgMemAllocCubeBlock(u32 bitsPerPixel, const Coord2u *blockSize, const Coord2u *dims,
                            u32 levels);
void **ImgMemSetLevelCountBlock(void **bits, u32 bitsPerPixel, const Coord2u *blockSize,
                                const Coord2u *dims, u32 levels);
BOOL ImgMemValidateBlock(void **bits, u32 bitsPerPixel, const Coord2u *blockSize,
                         const Coord2u *dims, u32 levels, BOOL withPalette);
BOOL ImgMemValidateCubeBlock(void **faces, u32 bitsPerPixel, const Coord2u *blockSize,
                             const Coord2u *dims, u32 levels);

// Bytes of the block when bits (NULL allowed) is a well-formed block of that format, size and
// level count (0: the full chain), else 0: whether a block handed over can be adopted.
u64 ImgMemCalcBytes(void **bits, unsigned format, const Coord2u *dims, u32 levels,
                    BOOL withPalette);
u64 ImgMemCalcCubeBytes(void **faces, unsigned format, const Coord2u *dims, u32 levels);
