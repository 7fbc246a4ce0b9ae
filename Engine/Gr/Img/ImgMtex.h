// The program's own texture file: a 12-byte header ("MTEX" or "MTTX", the block format's
// four characters, u16 width and height), then the levels, largest first. Each level is a u32
// size, a u32 section mask, a most-significant-bit-first stream of runs that rebuild solid and
// transparent blocks, and the raw words of every other block (alpha words, then endpoint
// words, then index words). "MTTX" levels of 256 x 256 DXT2/DXT3 may also leave out the
// border blocks of four tiles, which the reader rebuilds by mirroring.
//
// The probe is the guard against hostile files: it answers FALSE (never asserts) for anything
// the reader could not decode within the image memory of the probed format, dims and levels.
// The reader trusts its probe. Functions follow the image codec interface.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Level section mask.
enum : u32 {
    MTEX_LEVEL_TRANSPARENT     = 0x01,  // DXT1: runs of fully transparent blocks
    MTEX_LEVEL_ALPHA4          = 0x02,  // DXT2, DXT3: runs of one explicit alpha
    MTEX_LEVEL_ALPHA8          = 0x04,  // DXT4, DXT5, DXTA, DXTL: runs of one interpolated alpha
    MTEX_LEVEL_SOLID_COLOR     = 0x08,  // every format with colour: runs of one colour
    MTEX_LEVEL_TERRAIN_BORDERS = 0x10,  // 256 x 256 DXT2/DXT3: border blocks left out
};

// Block columns and rows (mod 32) of the left-out borders.
constexpr u32 TERRAIN_BORDERS = 0xC0000003;
constexpr u32 MTEX_MAX_RUN = 18;

struct MtexLevel {
    u32 bytes;  // including this header; always more than 8
    u32 flags;
};

BOOL ImgMtexProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                  unsigned *levels);
// Decodes levels levels into levelBits (image memory of format and dims); palette must be NULL.
void ImgMtexRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                 unsigned levels, void **levelBits, u32 *palette);
