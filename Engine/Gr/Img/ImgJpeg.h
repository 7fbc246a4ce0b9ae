// JPEG output (screenshots). The system never reads JPEG files.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

constexpr int IMG_JPEG_QUALITY = 95;

// XRGB 8888, one level, both sides at least 1; the palette is ignored. Level 0 is compressed in
// place, without a copy.
BOOL ImgJpegWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                  unsigned levels, TArray<u8> *out);
