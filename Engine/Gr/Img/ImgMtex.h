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
#include "Base/Rtl/Array.h"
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

// Writer: DXT1 to DXTN levels into a file with signature "MTEX" or "MTTX" (as its 4 bytes read
// little-endian). FALSE, writing nothing, for other formats, a side of 65536 or more or no
// levels. Deterministic: the same blocks always give the same bytes.
BOOL ImgMtexEncode(void **levelBits, unsigned format, const Coord2u *dims, unsigned levels,
                   u32 signature, TArray<u8> *out);
// ARGB of pixel 0 of a colour part by the DXT1 rules, whatever the format.
u32 ImgMtexGetBlockColor(const u32 block[2]);
// Pixel 0 of an interpolated alpha part.
u32 ImgMtexGetBlockAlpha(const u8 block[8]);
// All sixteen 3-bit indices of an interpolated alpha part are equal.
BOOL ImgMtexIsUniformAlpha8(const u8 block[8]);

// Re-encoder: completes a received file (its top level; DXTN may bring more) with mip levels
// built from the top level and writes it as "MTEX" into out, emptied first. With state NULL it
// runs whole; otherwise each call does one step and returns IMG_MTEX_STEP_MORE while work
// remains, and the last returns the writer's result (TRUE, or 0) with *state cleared to NULL.
// 0 when the file does not decode (the state is then cleared).
constexpr int IMG_MTEX_STEP_MORE = 2;
struct MtexEncodeState;
int ImgMtexEncodeStep(unsigned bytes, const void *data, TArray<u8> *out,
                      MtexEncodeState **state);
