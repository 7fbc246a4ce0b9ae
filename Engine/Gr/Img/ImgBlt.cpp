/*
 * Holds the lookup tables for image converters, adjusters, flippers, shrinkers and unpackers, and
 * runs format-converting copies on top of them. A copy first settles its converters, pitches,
 * scratch memory and inverse palette in one run object, then converts level by level, either
 * straight or through an ARGB 8888 scratch image. Whole-image conversion treats every level alike.
 * The rectangle copy converts only the destination blocks that the rectangle covers entirely and
 * regenerates partly covered ones from the level above, so levels must be finished in ascending
 * order. Registration has to come before any lookup, because a run asserts that its converters
 * exist.
 */
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgSample.h"

// Registries. Each table is built on first use, so a registration never meets an unbuilt table
// whatever order the program starts its units in.
namespace {

TImgRegistry<CImgBltConverter> &BltTable() {
    static TImgRegistry<CImgBltConverter> s_imgBltTable;
    return s_imgBltTable;
}
TImgRegistry<CImgAdjuster> &AdjTable() {
    static TImgRegistry<CImgAdjuster> s_imgAdjTable;
    return s_imgAdjTable;
}
TImgRegistry<CImgFlipper> &FlipTable() {
    static TImgRegistry<CImgFlipper> s_imgFlipTable;
    return s_imgFlipTable;
}
TImgRegistry<CImgMipShrinker> &MipTable() {
    static TImgRegistry<CImgMipShrinker> s_imgMipTable;
    return s_imgMipTable;
}
TImgRegistry<CImgUnpacker> &UnpackTable() {
    static TImgRegistry<CImgUnpacker> s_imgUnpackTable;
    return s_imgUnpackTable;
}

// Returns a value only so that the call can initialise a static in ImgRegisterAll.
BOOL RegisterAllOnce() {
    ImgPrecCheck();
    ImgBltRegisterPixelConverters();
    ImgBltRegisterDxtConverters();
    ImgBltRegisterBlendConverters();
    ImgBltRegisterDxtBlendConverters();
    ImgMipRegisterShrinkers();
    ImgFlipRegisterFlippers();
    ImgAdjRegisterAdjusters();
    ImgUnpackRegisterUnpackers();
    return TRUE;
}

}  // namespace

void ImgRegisterAll() {
    // The initialiser of a function-local static runs once, and C++ makes other threads arriving
    // during it wait until it is done, so no caller returns with the tables half filled.
    static const BOOL s_registered = RegisterAllOnce();
    (void)s_registered;
}

void ImgBltRegister(CImgBltConverter *converter, u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    // The key is stored in the object because ImgBltFind compares against it. The object also
    // carries its own hash link, so it can sit under one key at a time and must stay alive while
    // registered.
    converter->m_key = {destFormat, sourceFormat, bltFlags};
    BltTable().Add(converter, ImgBltHash(destFormat, sourceFormat, bltFlags));
}

void ImgBltUnregisterForTest(CImgBltConverter *converter) {
    // Checks that the lookup leads to this very object, so a converter that was not registered, or
    // that shares its key with another one found first, is caught before the removal.
    ASSERT(ImgBltFind(&converter->m_key) == converter);
    BltTable().Remove(converter);
}

CImgBltConverter *ImgBltFind(const ImgBltKey *key) {
    // Different keys can give the same hash, so all three fields are compared. The flags must
    // match exactly: a converter registered with flags 0 is not found for a blending request.
    return BltTable().Find(ImgBltHash(key->destFormat, key->sourceFormat, key->bltFlags),
                           [key](const CImgBltConverter *c) {
                               return c->m_key.destFormat == key->destFormat &&
                                      c->m_key.sourceFormat == key->sourceFormat &&
                                      c->m_key.bltFlags == key->bltFlags;
                           });
}

unsigned ImgBltCount() {
    return BltTable().Count();
}

void ImgAdjRegister(CImgAdjuster *adjuster, u32 format) {
    adjuster->m_format = format;
    AdjTable().Add(adjuster, format);
}

CImgAdjuster *ImgAdjFind(u32 format) {
    return AdjTable().Find(format, [format](const CImgAdjuster *a) { return a->m_format == format; });
}

unsigned ImgAdjCount() {
    return AdjTable().Count();
}

unsigned ImgFlipHash(const ImgFlipKey *key) {
    // Flipping only in x and only in y give the same sum and so the same hash: with kind 2 both
    // yield 1 ^ 8 ^ 0 = 9. The key comparison in ImgFlipFind tells them apart.
    unsigned high = key->kind < 8 ? 0 : MathHighBitPos(key->kind);
    return ((unsigned)(key->flipX + key->flipY)) ^ (key->kind << 2) ^ high;
}

void ImgFlipRegister(CImgFlipper *flipper, u32 kind, BOOL flipX, BOOL flipY) {
    flipper->m_key = {kind, flipX, flipY};
    FlipTable().Add(flipper, ImgFlipHash(&flipper->m_key));
}

CImgFlipper *ImgFlipFind(const ImgFlipKey *key) {
    return FlipTable().Find(ImgFlipHash(key), [key](const CImgFlipper *f) {
        // The BOOLs are compared as numbers and also summed in the hash, so registration and
        // lookup must use the same nonzero value for true.
        return f->m_key.kind == key->kind && f->m_key.flipX == key->flipX &&
               f->m_key.flipY == key->flipY;
    });
}

unsigned ImgFlipCount() {
    return FlipTable().Count();
}

void ImgMipRegister(CImgMipShrinker *shrinker, u32 format) {
    shrinker->m_format = format;
    MipTable().Add(shrinker, format);
}

CImgMipShrinker *ImgMipFind(u32 format) {
    return MipTable().Find(format,
                           [format](const CImgMipShrinker *s) { return s->m_format == format; });
}

unsigned ImgMipCount() {
    return MipTable().Count();
}

void ImgUnpackRegister(CImgUnpacker *unpacker, u32 format, BOOL mode) {
    unpacker->m_format = format;
    unpacker->m_mode = mode;
    // The mode shifts the format instead of adding a bit, so format 3 with the mode set and format
    // 6 without it both hash to 6. ImgUnpackFind must use the same formula and compare both
    // fields.
    UnpackTable().Add(unpacker, format << (mode ? 1 : 0));
}

CImgUnpacker *ImgUnpackFind(u32 format, BOOL mode) {
    return UnpackTable().Find(format << (mode ? 1 : 0), [format, mode](const CImgUnpacker *u) {
        // The negations reduce both modes to 0 or 1, so any nonzero mode matches any other.
        return u->m_format == format && !u->m_mode == !mode;
    });
}

unsigned ImgUnpackCount() {
    return UnpackTable().Count();
}

// The passes of ImgBltFindPasses; false when one is missing.
static bool LookUpPasses(u32 destFormat, u32 sourceFormat, u32 bltFlags, BOOL samePalette,
                         CImgBltConverter **passOne, CImgBltConverter **passTwo) {
    *passOne = nullptr;
    *passTwo = nullptr;
    // The one case that skips the direct converter is a plain copy within one format between
    // different palettes: the indices would keep their values but mean other colours. Such a copy
    // goes through real colours below.
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_ALPHA_BLEND) || samePalette) {
        ImgBltKey key = {destFormat, sourceFormat, bltFlags};
        if ((*passOne = ImgBltFind(&key)) != nullptr)
            return true;
    }
    // The first pass fills scratch memory and takes no flags; blending and preserving concern the
    // real destination, so they go to the second pass. When an ARGB 8888 source has no direct
    // converter to another format, the second key equals the one that just failed and the lookup
    // fails as a whole.
    ImgBltKey first = {GR_FORMAT_ARGB8888, sourceFormat, 0};
    ImgBltKey second = {destFormat, GR_FORMAT_ARGB8888, bltFlags};
    *passOne = ImgBltFind(&first);
    *passTwo = ImgBltFind(&second);
    // On failure the pointer of a pass that was found stays set, which lets ImgBltFindPasses
    // assert on the one that is missing.
    return *passOne && *passTwo;
}

void ImgBltFindPasses(u32 destFormat, u32 sourceFormat, u32 bltFlags, BOOL samePalette,
                      CImgBltConverter **passOne, CImgBltConverter **passTwo) {
    // Success has to return before the asserts, since a one-pass result leaves passTwo null.
    if (LookUpPasses(destFormat, sourceFormat, bltFlags, samePalette, passOne, passTwo))
        return;
    ASSERT(*passOne);
    ASSERT(*passTwo);
}

// Asks the same lookup as ImgBltFindPasses but reports a missing pass as FALSE instead of
// asserting, so callers can test a combination before starting a copy.
BOOL ImgBltCanConvert(u32 destFormat, u32 sourceFormat, u32 bltFlags, BOOL samePalette) {
    u32 dest = ImgFmtClassify(destFormat);
    // Refuses both preserve flags together, and either flag when the destination lacks the channel
    // it would keep. ImgBlt asserts the same three conditions.
    if (((bltFlags & GR_BLT_PRESERVE_DEST_RGB) && (bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)) ||
        ((bltFlags & GR_BLT_PRESERVE_DEST_RGB) && !(dest & IMG_FMT_COLOR)) ||
        ((bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) && !(dest & IMG_FMT_ALPHA)))
        return FALSE;
    CImgBltConverter *passOne, *passTwo;
    return LookUpPasses(destFormat, sourceFormat, bltFlags, samePalette, &passOne, &passTwo);
}

void ImgBltCalcPitches(unsigned format, u32 width, u32 levels, u32 *pitches) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    for (u32 level = 0; level < levels; ++level) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, hence the guard. A width
        // shifted down to 0 counts as 1 pixel below.
        u32 w = level < 32 ? width >> level : 0;
        // The bytes of one row of blocks. For 4 by 4 blocks at 4 bits per pixel, width 16 is 2
        // pixels at level 3, rounds up to 4, and gives 4 * 4 * 4 / 8 = 8 bytes, one block.
        pitches[level] = MathNextMultiplePow2(w ? w : 1, block.x) * block.y * bpp / 8;
    }
}

// The two drivers.
namespace {

// What both drivers settle before converting: passes, pitches, scratch and inverse palette.
class CBltRun {
public:
    CBltRun(const u32 *destPalette, unsigned destFormat, const u32 *destPitches, u32 destWidth,
            const u32 *sourcePalette, unsigned sourceFormat, const u32 *sourcePitches,
            u32 sourceWidth, u32 levels, u32 bltFlags) {
        // Palettes only mean something to paletted formats.
        if (!(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED))
            destPalette = nullptr;
        else
            ASSERT(destPalette);
        // Clearing unused palettes also matters for the comparison at the end of this constructor,
        // where two unpaletted images must come out as sharing a palette.
        if (!(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED))
            sourcePalette = nullptr;
        else
            ASSERT(sourcePalette);
        m_destPalette = destPalette;
        m_sourcePalette = sourcePalette;
        // The pitch stores hold MAX_LEVEL_COUNT entries, so this bound also keeps the computed
        // pitches inside them.
        ASSERT(levels < MAX_LEVEL_COUNT);
        m_destPitches = destPitches;
        // A caller's pitch array is used in place, not copied, so it has to outlive the run.
        if (!m_destPitches) {
            ImgBltCalcPitches(destFormat, destWidth, levels, m_destPitchStore);
            m_destPitches = m_destPitchStore;
        }
        m_sourcePitches = sourcePitches;
        if (!m_sourcePitches) {
            ImgBltCalcPitches(sourceFormat, sourceWidth, levels, m_sourcePitchStore);
            m_sourcePitches = m_sourcePitchStore;
        }
        // Palettes are compared by address. Two null pointers count as equal, so a same-format
        // copy of unpaletted images may take a one-pass converter, while equal palettes at
        // different addresses count as different.
        ImgBltFindPasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette,
                         &m_passOne, &m_passTwo);
    }
    ~CBltRun() {
        FREE(m_scratch);
        if (m_inverse)
            ImgPalFreeInverse(m_inverse);
    }
    // A copy could point into the other object's pitch stores, and both destructors would release
    // the same scratch and inverse palette.
    CBltRun(const CBltRun &) = delete;
    CBltRun &operator=(const CBltRun &) = delete;

    // Scratch for the largest region and the destination's inverse palette.
    void Prepare(u64 scratchPixels) {
        // Only a two-pass run needs scratch, at 4 bytes per ARGB 8888 pixel. Call this once,
        // before Convert: a second call would overwrite the pointers that the destructor releases.
        if (m_passTwo && scratchPixels)
            m_scratch = (u32 *)ALLOC(scratchPixels * 4);
        // Built once here and handed to each Convert call, so the levels share it.
        if (m_destPalette)
            m_inverse = ImgPalBuildInverse(m_destPalette);
    }

    void Convert(void *dest, unsigned destPitch, const void *source, unsigned sourcePitch,
                 const Coord2u *dims) const {
        if (!m_passTwo) {
            m_passOne->Convert(dest, m_destPalette, m_inverse, destPitch, source, m_sourcePalette,
                               sourcePitch, dims);
            return;
        }
        // Scratch rows are packed to the width of the current region, so each smaller level reuses
        // the start of the same buffer.
        unsigned scratchPitch = dims->x * 4;
        // The scratch image is ARGB 8888, so it has no palette: the first pass gets only the
        // source's and the second only the destination's.
        m_passOne->Convert(m_scratch, nullptr, nullptr, scratchPitch, source, m_sourcePalette,
                           sourcePitch, dims);
        m_passTwo->Convert(dest, m_destPalette, m_inverse, destPitch, m_scratch, nullptr,
                           scratchPitch, dims);
    }

    unsigned Passes() const { return m_passTwo ? 2 : 1; }
    const u32 *DestPitches() const { return m_destPitches; }
    const u32 *SourcePitches() const { return m_sourcePitches; }

private:
    const u32 *m_destPalette = nullptr;
    const u32 *m_sourcePalette = nullptr;
    // Points either at the caller's array or at the store below, as does its source counterpart.
    const u32 *m_destPitches = nullptr;
    const u32 *m_sourcePitches = nullptr;
    u32 m_destPitchStore[MAX_LEVEL_COUNT];
    u32 m_sourcePitchStore[MAX_LEVEL_COUNT];
    // Both converters belong to the registry and are not released here. A null second pass marks a
    // one-pass run.
    CImgBltConverter *m_passOne = nullptr;
    CImgBltConverter *m_passTwo = nullptr;
    u32 *m_scratch = nullptr;
    u8 *m_inverse = nullptr;
};

// Rounds up: 5 over 4 gives (5 + 3) / 4 = 2, while 8 over 4 stays 2. The unit must not be 0.
u64 CeilDiv(u64 value, u64 unit) {
    return (value + unit - 1) / unit;
}

u32 BytesPerBlock(unsigned format, const Coord2u &block) {
    return ImgFmtGetBitsPerPixel(format) * block.x * block.y / 8;
}

// One axis of the blit in level-0 pixels: destination start and end, source start, and the block
// sides of both images.
struct BltAxis {
    u64 destStart;
    u64 destEnd;
    u64 sourceStart;
    u32 destBlock;
    u32 sourceBlock;

    // How many level-0 pixels one destination block spans at a level: a side of 4 at level 2 spans
    // 16. Widening before the shift keeps high levels from overflowing 32 bits.
    u64 DestUnit(u32 level) const { return (u64)destBlock << level; }
    // Rounding down the start and up the end bounds all blocks touched, while rounding down the
    // end drops a last block covered in part. For pixels 8 to 40 and a unit of 16, FloorStart is
    // 0, FloorEnd 2 and CeilEnd 3.
    u64 FloorStart(u32 level) const { return destStart / DestUnit(level); }
    u64 FloorEnd(u32 level) const { return destEnd / DestUnit(level); }
    u64 CeilEnd(u32 level) const { return CeilDiv(destEnd, DestUnit(level)); }

    // Start of the directly converted region at a level, in blocks of each image. Where block
    // sides differ, the side with larger blocks moves to its next whole block and the other side
    // moves the same distance.
    void RegionStart(u32 level, u64 *dest, u64 *source) const {
        // With destination blocks of 4, source blocks of 1, level 1 and starts 4 and 12, ud is 8
        // and us is 2. The destination moves 4 pixels to block 1, and the source moves as far, to
        // (12 + 8 - 4) / 2 = 8. The divisions are exact as long as InPhase holds.
        u64 ud = DestUnit(level), us = (u64)sourceBlock << level;
        u64 cd = CeilDiv(destStart, ud), cs = CeilDiv(sourceStart, us);
        // With equal sides, starts that are in phase leave the same remainder, so rounding each up
        // moves both by the same distance.
        if (destBlock == sourceBlock) {
            *dest = cd;
            *source = cs;
        } else if (destBlock > sourceBlock) {
            *dest = cd;
            *source = (sourceStart + cd * ud - destStart) / us;
        } else {
            *source = cs;
            *dest = (destStart + cs * us - sourceStart) / ud;
        }
    }

    // Destination and source stay in phase: their starts differ by whole units of this level.
    BOOL InPhase(u32 level) const {
        // The smaller side decides, because the image with the larger blocks is the one that picks
        // the start. With sides of 4 and starts 4 and 12, the difference of 8 fits the unit 8 at
        // level 1 but not 16 at level 2.
        u64 unit = (u64)(destBlock < sourceBlock ? destBlock : sourceBlock) << level;
        // Subtracts the smaller from the larger because unsigned values would wrap below zero.
        u64 diff = destStart > sourceStart ? destStart - sourceStart : sourceStart - destStart;
        return diff % unit == 0;
    }
};

}  // namespace

void ImgConvert(void **destBits, const u32 *destPalette, unsigned destFormat,
                const u32 *destPitches, void **sourceBits, const u32 *sourcePalette,
                unsigned sourceFormat, const u32 *sourcePitches, const Coord2u *dims, u32 levels,
                u32 bltFlags, unsigned *passes) {
    CBltRun run(destPalette, destFormat, destPitches, dims->x, sourcePalette, sourceFormat,
                sourcePitches, dims->x, levels, bltFlags);
    // Level 0 is the largest, so its pixel count covers the scratch need of every level.
    run.Prepare((u64)dims->x * dims->y);
    for (u32 level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        Coord2u levelDims;
        ImgCalcLevelDims(&levelDims, dims, level);
        run.Convert(destBits[level], run.DestPitches()[level], sourceBits[level],
                    run.SourcePitches()[level], &levelDims);
    }
    if (passes)
        *passes = run.Passes();
}

// Passes two neighbouring levels to the mip code as a small image of its own: entry 0 is the
// region in the level above, entry 1 the blocks to rebuild. The level above must already hold its
// final pixels there.
void ImgBltRebuildRect(void **destBits, unsigned format, const Coord2u *pDestDims,
                       const u32 *destPitches, const Coord2u *blockDims, u32 bytesPerBlock,
                       const Rect2u *pRect, u32 level) {
    const Coord2u &destDims = *pDestDims;
    const Rect2u &rect = *pRect;
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    ASSERT(level);

    u32 above = level - 1;
    void *levelBits[2];
    // Block x, y here corresponds to block 2x, 2y in the level above. With 8-byte blocks and a
    // pitch of 32, block 1, 2 starts at (8 + 64) * 2 = 144 there, which is block 2 of row 4.
    levelBits[0] = (u8 *)destBits[above] +
                   ((size_t)rect.x0 * bytesPerBlock + (size_t)rect.y0 * destPitches[above]) * 2;
    levelBits[1] = (u8 *)destBits[level] + (size_t)rect.x0 * bytesPerBlock +
                   (size_t)rect.y0 * destPitches[level];
    // A region that reaches past the level above is that whole level.
    Coord2u levelAbove;
    ImgCalcLevelDims(&levelAbove, &destDims, above);
    // The region's size in pixels of the level above. For a 16-pixel-wide image with blocks of 4,
    // one block of level 3 gives w = 8, but level 2 is only 4 wide; 8 << 2 = 32 exceeds 16, so 4
    // is used.
    u64 w = 2ull * (rect.x1 - rect.x0) * blockDims->x;
    u64 h = 2ull * (rect.y1 - rect.y0) * blockDims->y;
    Coord2u dims = {(w << above) > destDims.x ? levelAbove.x : (u32)w,
                    (h << above) > destDims.y ? levelAbove.y : (u32)h};
    // The pitch pointer is moved along so that its first two entries belong to the two pointers in
    // levelBits.
    ImgMipRegenerate(levelBits, format, &dims, destPitches + above, 1, 2);
}

void ImgBlt(void **destBits, const u32 *destPalette, unsigned destFormat, const Coord2u *pDestPos,
            const Coord2u *pDestDims, const u32 *destPitches, void **sourceBits,
            const u32 *sourcePalette, unsigned sourceFormat, const Rect2u *pSourceRect,
            const Coord2u *pSourceDims, const u32 *sourcePitches, u32 levels, u32 bltFlags,
            unsigned *passes) {
    const Coord2u &destPos = *pDestPos;
    const Coord2u &destDims = *pDestDims;
    const Coord2u &sourceDims = *pSourceDims;
    const Rect2u &sourceRect = *pSourceRect;
    u32 destFlags = ImgFmtClassify(destFormat);
    u32 sourceFlags = ImgFmtClassify(sourceFormat);
    if (destFlags & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    if (sourceFlags & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);

    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    // These bounds keep the unsigned subtractions of the clipping below from wrapping.
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));

    Coord2u destBlock, sourceBlock;
    ImgFmtGetBlockDims(&destBlock, destFormat);
    ImgFmtGetBlockDims(&sourceBlock, sourceFormat);
    // The masks rely on block sides being powers of two: for a side of 4 the mask is 3 and picks
    // the pixels past a block border.
    u32 destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    u32 sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // Clipped to the space left in the destination and to the source itself, so nothing is read
    // past the source image.
    u32 width = sourceRect.x1 - sourceRect.x0, height = sourceRect.y1 - sourceRect.y0;
    // With a 64-pixel destination, position 48 and a source rectangle 32 wide, 16 pixels remain.
    width = width < destDims.x - destPos.x ? width : destDims.x - destPos.x;
    height = height < destDims.y - destPos.y ? height : destDims.y - destPos.y;
    width = width < sourceDims.x - sourceRect.x0 ? width : sourceDims.x - sourceRect.x0;
    height = height < sourceDims.y - sourceRect.y0 ? height : sourceDims.y - sourceRect.y0;
    Rect2u destRect = {destPos.x, destPos.y, destPos.x + width, destPos.y + height};
    ASSERT(levels);
    // The destination is tested after clipping. Level 0 is written in whole blocks with no strips
    // rebuilt around them, so its edges must lie on block borders.
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));

    // Default pitches follow from the full image widths, not from the width of the rectangle.
    CBltRun run(destPalette, destFormat, destPitches, destDims.x, sourcePalette, sourceFormat,
                sourcePitches, sourceDims.x, levels, bltFlags);
    run.Prepare((u64)width * height);
    const u32 *dp = run.DestPitches();
    const u32 *sp = run.SourcePitches();
    u32 destBytes = BytesPerBlock(destFormat, destBlock);
    u32 sourceBytes = BytesPerBlock(sourceFormat, sourceBlock);

    BltAxis ax = {destRect.x0, destRect.x1, sourceRect.x0, destBlock.x, sourceBlock.x};
    BltAxis ay = {destRect.y0, destRect.y1, sourceRect.y0, destBlock.y, sourceBlock.y};
    // Strips are often empty, and ImgBltRebuildRect asserts that its rectangle is not, so empty
    // ones are dropped here.
    auto rebuild = [&](u64 x0, u64 y0, u64 x1, u64 y1, u32 level) {
        if (x0 >= x1 || y0 >= y1)
            return;
        Rect2u rect = {(u32)x0, (u32)y0, (u32)x1, (u32)y1};
        ImgBltRebuildRect(destBits, destFormat, &destDims, dp, &destBlock, destBytes, &rect, level);
    };

    u32 level = 0;
    for (;;) {
        u64 dx, sx, dy, sy;
        ax.RegionStart(level, &dx, &sx);
        ay.RegionStart(level, &dy, &sy);
        // Rounding the end down leaves a partly covered last block to the strips.
        u64 ex = ax.FloorEnd(level), ey = ay.FloorEnd(level);
        // Above level 0 this leaves the loop without advancing the level, so the loop after it
        // rebuilds this same level.
        if (dx >= ex || dy >= ey) {
            // The blitted rectangle must not be empty.
            ASSERT(level);
            break;
        }
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        // Region starts count blocks, so x scales by the bytes of a block and y by the pitch of a
        // row of blocks.
        void *dest = (u8 *)destBits[level] + dx * destBytes + dy * dp[level];
        const void *source = (const u8 *)sourceBits[level] + sx * sourceBytes + sy * sp[level];
        Coord2u dims = {(u32)((ex - dx) * destBlock.x), (u32)((ey - dy) * destBlock.y)};
        run.Convert(dest, dp[level], source, sp[level], &dims);

        // Blocks the blit covers only partly: top, bottom, left and right strips.
        if (level) {
            // For pixels 8 to 56 and a unit of 16, fx is 0, dx 1, ex 3 and cx 4: blocks 1 and 2
            // were converted, 0 and 3 are rebuilt. The top and bottom strips include the corners,
            // so the left and right ones span only the converted rows. The level above is complete
            // by now, as the rebuild requires.
            u64 fx = ax.FloorStart(level), fy = ay.FloorStart(level);
            u64 cx = ax.CeilEnd(level), cy = ay.CeilEnd(level);
            rebuild(fx, fy, cx, dy, level);
            rebuild(fx, ey, cx, cy, level);
            rebuild(fx, dy, dx, ey, level);
            rebuild(ex, dy, cx, ey, level);
        }

        if (++level == levels)
            break;
        // A quick test that can still pass with no whole block: pixels 4 to 12 with a unit of 8
        // give 0 < 1, yet the region would start at block 1 and end there. The check at the top of
        // the loop catches that case.
        BOOL whole = ax.FloorStart(level) < ax.FloorEnd(level) &&
                     ay.FloorStart(level) < ay.FloorEnd(level);
        // Once the starts are out of phase they stay so, since each further level doubles the
        // unit. Leaving direct conversion for good is therefore right.
        if (!whole || !ax.InPhase(level) || !ay.InPhase(level))
            break;
    }
    // The rest of the levels come from the level above over everything the blit touches.
    for (; level < levels; ++level)
        rebuild(ax.FloorStart(level), ay.FloorStart(level), ax.CeilEnd(level), ay.CeilEnd(level),
                level);

    if (passes)
        *passes = run.Passes();
}
