// Surface files: 2-D textures with mip levels, volumes (read as their first slice chain) and
// cube maps, in packed or block formats.
#pragma once

#include "Engine/Gr/Img/ImgCodec.h"

enum : unsigned {
    IMG_DDS_KIND_2D     = 0,
    IMG_DDS_KIND_VOLUME = 1,
    IMG_DDS_KIND_CUBE   = 2,
};

// A truncated file answers with the levels it holds whole.
BOOL ImgDdsProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels, unsigned *kind);
void ImgDdsRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette);
// faces: a cube block (ImgMemAllocCube) of the probed format, dims and levels.
void ImgDdsReadCube(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                    unsigned levels, void **faces);
BOOL ImgDdsWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out);
