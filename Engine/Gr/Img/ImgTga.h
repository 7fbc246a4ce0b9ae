// Truevision image files: raw and run-length pixels, colour maps, the optional footer and both
// row orders.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

BOOL ImgTgaProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels);
void ImgTgaRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
BOOL ImgTgaWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);

// Codes the pixels from the row at lastRow back to the first. Writes only what fits before
// outEnd and returns the length of all the packets.
u64 ImgTgaRleEncode(u8 *out, const u8 *outEnd, const u8 *lastRow, unsigned bytesPerPixel,
                    const Coord2u *dims);
// entrySize 15, 16, 24 or 32 bits; first + length at most 256.
void ImgTgaReadPalette(u32 palette[256], const u8 *map, unsigned first, unsigned length,
                       unsigned entrySize);
