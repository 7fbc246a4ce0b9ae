/*
 * Lays out, allocates, resizes and checks the single memory block of an image: an array of level
 * pointers, an optional palette, then the levels from smallest to largest. ImgMemCalcLayout fixes
 * the offsets for allocation and checking alike. The pointer array ends in at least one NULL,
 * which gives the level count, and the offset of the smallest level gives the number of slots, so
 * no header is stored. The format forms at the end turn a format into bits per pixel and block
 * size for the functions above them.
 */
#include "Engine/Gr/Img/ImgMem.h"

#include <stdint.h>
#include <string.h>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr u64 SLOT_BYTES = sizeof(void *);
// A validated block may be this much larger than its layout.
constexpr u64 VALIDATE_SLACK = 4096;

// At least one slot past the levels is needed for the closing NULL; more spare slots let
// ImgMemSetLevelCountBlock add levels without moving the block.
u32 ChooseLevelSlots(u32 levels) {
    return levels + IMG_SPARE_LEVEL_SLOTS > IMG_MIN_LEVEL_SLOTS ? levels + IMG_SPARE_LEVEL_SLOTS
                                                                : IMG_MIN_LEVEL_SLOTS;
}

void CheckBlockSize(const Coord2u &blockSize) {
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
}

// Face blocks follow each other; each must start where its pointer slots are aligned.
u64 CubeFaceBytes(const ImgMemLayout &layout) {
    // Levels are padded to 4 bytes only: with 8-byte slots, a total of 100 is rounded up to 104.
    return (layout.totalBytes + SLOT_BYTES - 1) & ~(SLOT_BYTES - 1);
}

// A pointer below the block wraps round to a huge offset, so the upper bound in FindLevelSlots
// refuses it too.
u64 OffsetIn(const void *block, const void *p) {
    return (u64)((uintptr_t)p - (uintptr_t)block);
}

// Slots of a block laid out at base: levels point where the layout says, the rest are NULL.
BOOL SlotsMatch(void *const *slots, const u8 *base, const ImgMemLayout &layout, u32 levels,
                u32 levelSlots) {
    for (u32 i = 0; i < levels; ++i)
        if (slots[i] != base + layout.levelOffset[i])
            return FALSE;
    for (u32 i = levels; i < levelSlots; ++i)
        if (slots[i])
            return FALSE;
    return TRUE;
}

// levelSlots of an existing block, from where its smallest level lies; 0 when that is not inside
// the block past its palette.
u32 FindLevelSlots(const void *block, const void *smallest, u64 paletteBytes, u64 blockBytes) {
    u64 offset = OffsetIn(block, smallest);
    if (offset >= blockBytes || offset < paletteBytes)
        return 0;
    // Rounds down, so a misplaced level still yields a count: offset 132 with 8-byte slots and no
    // palette gives 16, whose layout starts at 128, and SlotsMatch then refuses the block.
    u64 slots = (offset - paletteBytes) / SLOT_BYTES;
    return slots > ~(u32)0 ? 0 : (u32)slots;
}

}  // namespace

// A count of 0 asks for the full chain and a larger one is cut to it: where 9 levels are possible,
// 0 and 20 both give 9.
u32 ImgMemChooseLevels(const Coord2u *dims, u32 levels) {
    u32 full = ImgCalcLevelCount(dims);
    ASSERT(full);
    return !levels || levels > full ? full : levels;
}

void ImgMemCalcLayout(ImgMemLayout *out, u32 bitsPerPixel, const Coord2u *blockDims,
                      const Coord2u *dims, u32 levels, u32 levelSlots, BOOL withPalette) {
    ASSERT(levelSlots > levels);
    ASSERT(levels <= IMG_MAX_CHAIN);
    out->slotBytes = levelSlots * SLOT_BYTES;
    out->paletteBytes = withPalette ? IMG_PALETTE_BYTES : 0;
    u64 start = out->slotBytes + out->paletteBytes;
    u64 offset = start;
    // Smallest first, so that with an unchanged slot count larger levels can be added or dropped
    // at the end while the small ones keep their offsets. Each end is rounded up to 4 bytes: a
    // level of 3 bytes at offset 128 puts the next at 132.
    for (u32 level = levels; level-- > 0;) {
        out->levelOffset[level] = offset;
        offset = (offset + ImgCalcLevelSize(bitsPerPixel, blockDims, dims, level) + 3) & ~(u64)3;
    }
    out->levelBytes = offset - start;
    out->totalBytes = offset;
}

void ImgMemFillSlots(void **bits, const ImgMemLayout *layout, u32 levels, u32 levelSlots) {
    for (u32 i = 0; i < levels; ++i)
        bits[i] = (u8 *)bits + layout->levelOffset[i];
    // The first NULL ends the level count, and SlotsMatch demands NULL in all the spare slots.
    for (u32 i = levels; i < levelSlots; ++i)
        bits[i] = nullptr;
}

BOOL ImgSizeAllowed(unsigned format, const Coord2u *dims, u32 levels) {
    if (!dims->x || !dims->y || dims->x > IMG_MAX_SIDE || dims->y > IMG_MAX_SIDE)
        return FALSE;
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    levels = ImgMemChooseLevels(dims, levels);
    ImgMemLayout layout;
    ImgMemCalcLayout(&layout, ImgFmtGetBitsPerPixel(format), &block, dims, levels,
                     ChooseLevelSlots(levels), ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return layout.totalBytes <= IMG_MAX_BLOCK_BYTES;
}

namespace {

// The layout of a new block (one face of a cube): its level count and slots. Sizes from outside
// were refused by the probes, so a block past the cap is our own fault.
u32 PlanNewBlock(ImgMemLayout *layout, u32 bitsPerPixel, const Coord2u *blockSize,
                 const Coord2u *dims, u32 *levels, BOOL withPalette) {
    CheckBlockSize(*blockSize);
    *levels = ImgMemChooseLevels(dims, *levels);
    u32 levelSlots = ChooseLevelSlots(*levels);
    ImgMemCalcLayout(layout, bitsPerPixel, blockSize, dims, *levels, levelSlots, withPalette);
    ASSERT(layout->totalBytes <= IMG_MAX_BLOCK_BYTES);
    return levelSlots;
}

}  // namespace

void **ImgMemAllocBlock(u32 bitsPerPixel, const Coord2u *blockSize, const Coord2u *dims,
                        u32 levels, BOOL withPalette, u32 **outPalette) {
    ImgMemLayout layout;
    u32 levelSlots = PlanNewBlock(&layout, bitsPerPixel, blockSize, dims, &levels, withPalette);
    void **bits = (void **)ALLOC(layout.totalBytes);
    ImgMemFillSlots(bits, &layout, levels, levelSlots);
    if (outPalette)
        *outPalette = withPalette ? (u32 *)((u8 *)bits + layout.slotBytes) : nullptr;
    return bits;
}

void **ImgMemAllocCubeBlock(u32 bitsPerPixel, const Coord2u *blockSize, const Coord2u *dims,
                            u32 levels) {
    // The cap bounds what one face may hold, as the probes check it.
    ImgMemLayout layout;
    u32 levelSlots = PlanNewBlock(&layout, bitsPerPixel, blockSize, dims, &levels, FALSE);
    u64 faceBytes = CubeFaceBytes(layout);
    // One allocation holds the face pointers and then each face as a complete block with its own
    // slots, so the faces are released together through the returned pointer, not one by one.
    void **faces = (void **)ALLOC(IMG_CUBE_FACES * SLOT_BYTES + IMG_CUBE_FACES * faceBytes);
    for (u32 f = 0; f < IMG_CUBE_FACES; ++f) {
        faces[f] = (u8 *)faces + IMG_CUBE_FACES * SLOT_BYTES + f * faceBytes;
        ImgMemFillSlots((void **)faces[f], &layout, levels, levelSlots);
    }
    return faces;
}

// dims are those of level 0 after the change, and the chains are matched at their small end. From
// 3 levels to 5, old level 0 becomes level 2, and levels 0 and 1 are left for the caller to fill;
// from 5 to 3, the two largest are dropped. Go on with the returned pointer, as bits may have been
// freed.
void **ImgMemSetLevelCountBlock(void **bits, u32 bitsPerPixel, const Coord2u *blockSize,
                                const Coord2u *dims, u32 levels) {
    CheckBlockSize(*blockSize);
    levels = ImgMemChooseLevels(dims, levels);
    u32 prevLevels = 0;
    while (bits[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    if (levels == prevLevels)
        return bits;

    // A palette before the smallest level would be counted as slots, so the block must not have
    // one.
    u64 smallestOffset = OffsetIn(bits, bits[prevLevels - 1]);
    u32 levelSlots = (u32)(smallestOffset / SLOT_BYTES);
    ImgMemLayout layout;
    // The slot count is kept, so the small levels stay valid where they are and only the pointers
    // change. They are rewritten after the resize has succeeded, because the copy below still
    // needs the old ones if it fails.
    if (levelSlots > levels) {
        ImgMemCalcLayout(&layout, bitsPerPixel, blockSize, dims, levels, levelSlots, FALSE);
        ASSERT(layout.totalBytes <= IMG_MAX_BLOCK_BYTES);
        if (MemRealloc(bits, layout.totalBytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__)) {
            ImgMemFillSlots(bits, &layout, levels, levelSlots);
            return bits;
        }
    }

    void **next = ImgMemAllocBlock(bitsPerPixel, blockSize, dims, levels, FALSE, nullptr);
    u32 shared = levels < prevLevels ? levels : prevLevels;
    u32 newFirst = levels > prevLevels ? levels - prevLevels : 0;
    u32 oldFirst = prevLevels > levels ? prevLevels - levels : 0;
    for (u32 i = 0; i < shared; ++i)
        memcpy(next[newFirst + i], bits[oldFirst + i],
               ImgCalcLevelSize(bitsPerPixel, blockSize, dims, newFirst + i));
    FREE(bits);
    return next;
}

BOOL ImgMemValidateBlock(void **bits, u32 bitsPerPixel, const Coord2u *blockSize,
                         const Coord2u *dims, u32 levels, BOOL withPalette) {
    CheckBlockSize(*blockSize);
    if (!bits)
        return FALSE;
    levels = ImgMemChooseLevels(dims, levels);
    u64 size = MemSize(bits);
    if (size <= (levels + 1) * SLOT_BYTES)
        return FALSE;
    u64 paletteBytes = withPalette ? IMG_PALETTE_BYTES : 0;
    u32 levelSlots = FindLevelSlots(bits, bits[levels - 1], paletteBytes, size);
    // ImgMemCalcLayout asserts more slots than levels, so a bad count has to be refused before the
    // call; this also covers the 0 from FindLevelSlots.
    if (levelSlots <= levels || levelSlots > levels + IMG_MAX_CHAIN + IMG_MIN_LEVEL_SLOTS)
        return FALSE;
    ImgMemLayout layout;
    ImgMemCalcLayout(&layout, bitsPerPixel, blockSize, dims, levels, levelSlots, withPalette);
    if (size < layout.totalBytes || size > layout.totalBytes + VALIDATE_SLACK)
        return FALSE;
    return SlotsMatch(bits, (const u8 *)bits, layout, levels, levelSlots);
}

BOOL ImgMemValidateCubeBlock(void **faces, u32 bitsPerPixel, const Coord2u *blockSize,
                             const Coord2u *dims, u32 levels) {
    CheckBlockSize(*blockSize);
    if (!faces)
        return FALSE;
    levels = ImgMemChooseLevels(dims, levels);
    u64 size = MemSize(faces);
    u64 headBytes = IMG_CUBE_FACES * SLOT_BYTES;
    if (size <= headBytes + (levels + 1) * SLOT_BYTES)
        return FALSE;
    const u8 *face0 = (const u8 *)faces + headBytes;
    if (faces[0] != face0)
        return FALSE;
    void *const *slots0 = (void *const *)face0;
    // The slot count of face 0 stands for all the faces, since they are laid out alike.
    u32 levelSlots = FindLevelSlots(face0, slots0[levels - 1], 0, size - headBytes);
    if (levelSlots <= levels || levelSlots > levels + IMG_MAX_CHAIN + IMG_MIN_LEVEL_SLOTS)
        return FALSE;
    ImgMemLayout layout;
    ImgMemCalcLayout(&layout, bitsPerPixel, blockSize, dims, levels, levelSlots, FALSE);
    u64 faceBytes = CubeFaceBytes(layout);
    u64 need = headBytes + IMG_CUBE_FACES * faceBytes;
    // Must precede the loop, so that reading the slots of later faces stays inside the block.
    if (size < need || size > need + VALIDATE_SLACK)
        return FALSE;
    for (u32 f = 0; f < IMG_CUBE_FACES; ++f) {
        const u8 *face = face0 + f * faceBytes;
        if (faces[f] != face || !SlotsMatch((void *const *)face, face, layout, levels, levelSlots))
            return FALSE;
    }
    return TRUE;
}

// The format forms.
namespace {

struct FormatShape {
    u32 bitsPerPixel;
    Coord2u block;
    // Holds the raw flag bit, so test it against zero, not against TRUE.
    BOOL paletted;
};

FormatShape ShapeOf(unsigned format) {
    ASSERT(format < GR_FORMATS);
    FormatShape shape;
    shape.bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    ImgFmtGetBlockDims(&shape.block, format);
    shape.paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    return shape;
}

}  // namespace

// Palette room takes both a paletted format and a place to return it: P 8 with a null outPalette
// gets none, and such a block must be checked with withPalette FALSE.
void **ImgMemAlloc(unsigned format, const Coord2u *dims, u32 levels, u32 **outPalette) {
    FormatShape s = ShapeOf(format);
    return ImgMemAllocBlock(s.bitsPerPixel, &s.block, dims, levels, s.paletted && outPalette,
                            outPalette);
}

void **ImgMemAllocReusing(void **reuse, unsigned format, const Coord2u *dims, u32 levels) {
    FormatShape s = ShapeOf(format);
    ASSERT(!s.paletted);
    ImgMemLayout layout;
    u32 levelSlots = PlanNewBlock(&layout, s.bitsPerPixel, &s.block, dims, &levels, FALSE);
    // Only the capacity counts: the slots are laid out afresh, old pixels lose their meaning, and
    // a larger block keeps its size.
    if (reuse && MemSize(reuse) >= layout.totalBytes) {
        ImgMemFillSlots(reuse, &layout, levels, levelSlots);
        return reuse;
    }
    // Freed before the new allocation, so the two never exist at once; the caller must go on with
    // the returned pointer.
    if (reuse)
        FREE(reuse);
    void **bits = (void **)ALLOC(layout.totalBytes);
    ImgMemFillSlots(bits, &layout, levels, levelSlots);
    return bits;
}

void **ImgMemAllocCube(unsigned format, const Coord2u *dims, u32 levels) {
    FormatShape s = ShapeOf(format);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemAllocCubeBlock(s.bitsPerPixel, &s.block, dims, levels);
}

void **ImgMemSetLevelCount(void **bits, unsigned format, const Coord2u *dims, u32 levels) {
    FormatShape s = ShapeOf(format);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemSetLevelCountBlock(bits, s.bitsPerPixel, &s.block, dims, levels);
}

BOOL ImgMemValidate(void **bits, unsigned format, const Coord2u *dims, u32 levels,
                    BOOL withPalette) {
    FormatShape s = ShapeOf(format);
    return ImgMemValidateBlock(bits, s.bitsPerPixel, &s.block, dims, levels,
                               s.paletted && withPalette);
}

BOOL ImgMemValidateCube(void **faces, unsigned format, const Coord2u *dims, u32 levels) {
    FormatShape s = ShapeOf(format);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemValidateCubeBlock(faces, s.bitsPerPixel, &s.block, dims, levels);
}

// Gives the size of the whole allocation, slots and palette included, which may exceed what the
// layout needs; 0 means the block failed the check.
u64 ImgMemCalcBytes(void **bits, unsigned format, const Coord2u *dims, u32 levels,
                    BOOL withPalette) {
    return ImgMemValidate(bits, format, dims, levels, withPalette) ? MemSize(bits) : 0;
}

u64 ImgMemCalcCubeBytes(void **faces, unsigned format, const Coord2u *dims, u32 levels) {
    return ImgMemValidateCube(faces, format, dims, levels) ? MemSize(faces) : 0;
}
