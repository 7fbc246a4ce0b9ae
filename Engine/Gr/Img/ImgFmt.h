// Pixel formats: what each of the 23 formats holds, where its channels lie, and single packed
// pixel values converted between formats. Stateless; any thread may call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Format indices; GR_FORMATS also means "no format".
enum : unsigned {
    GR_FORMAT_ARGB8888,
    GR_FORMAT_XRGB8888,
    GR_FORMAT_ARGB4444,
    GR_FORMAT_ARGB1555,
    GR_FORMAT_RGB888,
    GR_FORMAT_RGB565,
    GR_FORMAT_RGB555,
    GR_FORMAT_R32F,
    GR_FORMAT_AL88,
    GR_FORMAT_AL44,
    GR_FORMAT_AL8,
    GR_FORMAT_L8,
    GR_FORMAT_A8,
    GR_FORMAT_P8,
    GR_FORMAT_VU88,
    GR_FORMAT_DXT1,
    GR_FORMAT_DXT2,
    GR_FORMAT_DXT3,
    GR_FORMAT_DXT4,
    GR_FORMAT_DXT5,
    GR_FORMAT_DXTA,
    GR_FORMAT_DXTL,
    GR_FORMAT_DXTN,
    GR_FORMATS
};

// The flag word of a format.
enum : u32 {
    IMG_FMT_COMPRESSED       = 0x001,  // stored in 4 x 4 blocks
    IMG_FMT_PACKED_COLOR     = 0x002,  // packed colour and/or alpha channels
    IMG_FMT_PACKED_LUMINANCE = 0x004,  // packed luminance (red slot) and alpha
    IMG_FMT_PALETTED         = 0x008,  // one byte index into 256 ARGB 8888 entries
    IMG_FMT_COLOR            = 0x010,
    IMG_FMT_ALPHA            = 0x020,
    IMG_FMT_ALPHA_1BIT       = 0x040,
    IMG_FMT_ALPHA_FULL       = 0x080,
    IMG_FMT_LUMINANCE        = 0x100,
    IMG_FMT_DXTN             = 0x200,
    IMG_FMT_VU               = 0x400,
};

constexpr u32 DXT_BLOCK_CX = 4;
constexpr u32 DXT_BLOCK_CY = 4;

// Channel bit masks, in the order the channels lie from bit 0 upward.
struct ImgFmtMasks {
    u32 blue;
    u32 green;
    u32 red;
    u32 alpha;
};

u32 ImgFmtClassify(unsigned format);
u32 ImgFmtGetBitsPerPixel(unsigned format);
u32 ImgFmtGetAlphaBits(unsigned format);
Coord2u *ImgFmtGetBlockDims(Coord2u *out, unsigned format);
const char16_t *ImgFmtGetName(unsigned format);
// Channels of 32 bits or more have no usable masks: such a format answers four zeros.
ImgFmtMasks *ImgFmtGetChannelMasks(ImgFmtMasks *out, unsigned format);
constexpr u32 IMG_FMT_ANY_BITS = ~0u;
// The first format in index order whose masks equal these, or GR_FORMATS. A bitCount other than
// IMG_FMT_ANY_BITS also asks for exactly that many bits per pixel: files state their width, and
// a format of another width would copy the wrong number of bytes per pixel.
unsigned ImgFmtFromMasks(const ImgFmtMasks *masks, BOOL luminance, u32 bitCount = IMG_FMT_ANY_BITS);
// Both formats must have packed colour or packed luminance channels.
u32 ImgFmtConvertPixel(unsigned destFormat, unsigned sourceFormat, u32 value);
