// Layered-image files read for their flat 8-bit image data (raw or PackBits rows), and the raw
// writer that dumps level 0 as it lies in memory.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

BOOL ImgPsdProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels);
void ImgPsdRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
BOOL ImgPsdWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);

// Writer only: there is no raw reader.
BOOL ImgRawWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);
