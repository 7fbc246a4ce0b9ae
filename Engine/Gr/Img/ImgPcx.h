// PCX files (8-bit run-length images of one or three planes) and DCX files, whose PCX pages
// hold the levels of a mip chain.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

BOOL ImgPcxProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels);
void ImgPcxRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
BOOL ImgPcxWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);

constexpr u32 IMG_DCX_MAX_PAGES = 1024;

BOOL ImgDcxProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels);
void ImgDcxRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
BOOL ImgDcxWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);
