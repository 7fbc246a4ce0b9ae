// Bitmap files: uncompressed, bit-field and 8-bit run-length data, through the codec interface.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

BOOL ImgBmpProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels);
void ImgBmpRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
// rle: write 8-bit run-length data when that is smaller (paletted images only).
BOOL ImgBmpWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, BOOL rle, TArray<u8> *out);

// Decodes into a packed P 8 level of dims; never writes outside it nor reads past end.
void ImgBmpRle8Decode(u8 *out, const u8 *data, const u8 *end, const Coord2u *dims);
// Codes the image whose last row starts at lastRow (rows from the last to the first). Writes
// only what fits before outEnd and returns the length of all the codes, so a result larger than
// the space means they didn't fit.
u64 ImgBmpRle8Encode(u8 *out, const u8 *outEnd, const u8 *lastRow, const Coord2u *dims);
