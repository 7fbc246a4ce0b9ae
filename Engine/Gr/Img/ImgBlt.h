// Format families and the converting blit.
//
// Pixel work is done by small stateless objects, one per key, kept in one hash registry per
// family: converters (destination, source, blit flags), colour adjusters (format), flips (kind,
// flipX, flipY), mip shrinkers (format) and unpackers (format, mode). Each family's table is
// built on first use; ImgRegisterAll fills every family once, before any image work, and the
// tables are only read afterwards, from any thread.
//
// ImgConvert converts whole images over their levels and ImgBlt a rectangle of one image into
// another at a position; where no converter joins two formats they go through ARGB 8888.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

// Blit flags.
enum : u32 {
    GR_BLT_ALPHA_BLEND         = 1,  // blend the source over the destination by source alpha
    GR_BLT_PRESERVE_DEST_ALPHA = 2,  // keep the destination's alpha
    GR_BLT_PRESERVE_DEST_RGB   = 4,  // keep the destination's colour; never with 2
};

// The drivers take at most MAX_LEVEL_COUNT - 1 levels.
constexpr unsigned MAX_LEVEL_COUNT = 13;

// Registers every family and checks the precision table; later calls do nothing. Every program
// runs it at start-up (ProgramRegisterModules).
void ImgRegisterAll();

// One family's registry: nodes hang in a hash table by their key's hash; a lookup compares every
// key field, the hash only picks the slot.
template <class T>
class TImgRegistry {
public:
    TImgRegistry() : m_table(LINK_OFFSET(T, m_hashLink)) { m_table.SetSlotCount(8); }
    void Add(T *node, unsigned hash) {
        m_table.Add(node, hash);
        ++m_count;
    }
    void Remove(T *node) {
        m_table.Remove(node);
        --m_count;
    }
    template <class Match>
    T *Find(unsigned hash, Match match) const {
        return m_table.FindMatch(hash, match);
    }
    unsigned Count() const { return m_count; }

private:
    THashTable<T, T> m_table;
    unsigned m_count = 0;
};

// Converters.
struct ImgBltKey {
    u32 destFormat;
    u32 sourceFormat;
    u32 bltFlags;
};

class CImgBltConverter {
public:
    // Converts dims (destination pixels) from sourceBits to destBits. Pitches are the bytes from
    // one row of pixels (of blocks, for block formats) to the next; destInverse is the inverse of
    // destPalette (paletted destinations only).
    virtual void Convert(void *destBits, const u32 *destPalette, const unsigned char *destInverse,
                         unsigned destPitch, const void *sourceBits, const u32 *sourcePalette,
                         unsigned sourcePitch, const Coord2u *dims) = 0;

    ImgBltKey m_key{};
    THashLink<CImgBltConverter> m_hashLink;

protected:
    ~CImgBltConverter() = default;
};

inline unsigned ImgBltHash(u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    return (sourceFormat << 6) | (destFormat << 3) | bltFlags;
}
void ImgBltRegister(CImgBltConverter *converter, u32 destFormat, u32 sourceFormat, u32 bltFlags);
CImgBltConverter *ImgBltFind(const ImgBltKey *key);
unsigned ImgBltCount();
// Tests that register converters of their own take them out again.
void ImgBltUnregisterForTest(CImgBltConverter *converter);
// One pass when a converter joins the pair (and the palettes agree), else two through
// ARGB 8888; both passes must exist.
void ImgBltFindPasses(u32 destFormat, u32 sourceFormat, u32 bltFlags, BOOL samePalette,
                      CImgBltConverter **passOne, CImgBltConverter **passTwo);
// TRUE when the flags suit the destination format and its passes exist: what the drivers
// (ImgConvert, ImgBlt) assert of formats and flags.
BOOL ImgBltCanConvert(u32 destFormat, u32 sourceFormat, u32 bltFlags, BOOL samePalette);
// One pitch per level from the level-0 width: whole blocks of a level row.
void ImgBltCalcPitches(unsigned format, u32 width, u32 levels, u32 *pitches);

// Colour adjusters.
struct ImgAdjFixedMatrix;
class CImgAdjuster {
public:
    virtual void Adjust(void *bits, const Coord2u *dims, const ImgAdjFixedMatrix *m) = 0;

    u32 m_format = 0;
    THashLink<CImgAdjuster> m_hashLink;

protected:
    ~CImgAdjuster() = default;
};
void ImgAdjRegister(CImgAdjuster *adjuster, u32 format);
CImgAdjuster *ImgAdjFind(u32 format);
unsigned ImgAdjCount();

// Flips: kind is the bits per pixel of an uncompressed format, or a block kind below 8.
struct ImgFlipKey {
    u32 kind;
    BOOL flipX;
    BOOL flipY;
};
class CImgFlipper {
public:
    virtual void Flip(void *bits, const Coord2u *dims, unsigned pitch) = 0;

    ImgFlipKey m_key{};
    THashLink<CImgFlipper> m_hashLink;

protected:
    ~CImgFlipper() = default;
};
unsigned ImgFlipHash(const ImgFlipKey *key);
void ImgFlipRegister(CImgFlipper *flipper, u32 kind, BOOL flipX, BOOL flipY);
CImgFlipper *ImgFlipFind(const ImgFlipKey *key);
unsigned ImgFlipCount();

// Mip shrinkers: halve both sides, the width only, or the height only.
class CImgMipShrinker {
public:
    virtual void ShrinkXY(void *destBits, unsigned destPitch, const Coord2u *destDims,
                          const void *sourceBits, unsigned sourcePitch) = 0;
    virtual void ShrinkX(void *destBits, unsigned destPitch, const Coord2u *destDims,
                         const void *sourceBits, unsigned sourcePitch) = 0;
    virtual void ShrinkY(void *destBits, unsigned destPitch, const Coord2u *destDims,
                         const void *sourceBits, unsigned sourcePitch) = 0;

    u32 m_format = 0;
    THashLink<CImgMipShrinker> m_hashLink;

protected:
    ~CImgMipShrinker() = default;
};
void ImgMipRegister(CImgMipShrinker *shrinker, u32 format);
CImgMipShrinker *ImgMipFind(u32 format);
unsigned ImgMipCount();

// Unpackers rewrite one level in place.
class CImgUnpacker {
public:
    virtual void Unpack(void *levelBits, const Coord2u *dims) = 0;

    u32 m_format = 0;
    BOOL m_mode = FALSE;
    THashLink<CImgUnpacker> m_hashLink;

protected:
    ~CImgUnpacker() = default;
};
void ImgUnpackRegister(CImgUnpacker *unpacker, u32 format, BOOL mode);
CImgUnpacker *ImgUnpackFind(u32 format, BOOL mode);
unsigned ImgUnpackCount();

// Converts levels 0 to levels - 1 of a whole image. Level arrays are image blocks or any array of
// level pointers; a NULL pitch array means packed levels; passes (may be NULL) receives 1 or 2.
void ImgConvert(void **destBits, const u32 *destPalette, unsigned destFormat,
                const u32 *destPitches, void **sourceBits, const u32 *sourcePalette,
                unsigned sourceFormat, const u32 *sourcePitches, const Coord2u *dims, u32 levels,
                u32 bltFlags, unsigned *passes);

// Copies sourceRect (pixels, x1 and y1 exclusive) of the source to destPos of the destination
// over levels 0 to levels - 1, rebuilding from the level above the parts of smaller levels that
// the rectangle covers only partly. The copy is clipped to both images.
void ImgBlt(void **destBits, const u32 *destPalette, unsigned destFormat, const Coord2u *destPos,
            const Coord2u *destDims, const u32 *destPitches, void **sourceBits,
            const u32 *sourcePalette, unsigned sourceFormat, const Rect2u *sourceRect,
            const Coord2u *sourceDims, const u32 *sourcePitches, u32 levels, u32 bltFlags,
            unsigned *passes);

// Rebuilds rect (in blocks of that level) of level >= 1 from level - 1.
void ImgBltRebuildRect(void **destBits, unsigned format, const Coord2u *destDims,
                       const u32 *destPitches, const Coord2u *blockDims, u32 bytesPerBlock,
                       const Rect2u *rect, u32 level);

// Registration lists of the converter units.
void ImgBltRegisterPixelConverters();
