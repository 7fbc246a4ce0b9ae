// Helpers shared by the DXT decoder, encoder and block converters.
#pragma once

#include <string.h>

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"

// Bytes of one block of a block format.
inline u32 ImgDxtBlockBytes(unsigned format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

inline u64 ImgDxtLoad64(const void *p) {
    u64 v;
    memcpy(&v, p, 8);
    return v;
}

// An RGB 565 value widened by bit replication to three 10-bit lanes: red in bits 20-29, green
// in 10-19, blue in 0-9. The lanes leave room for sums of a few channels without carries.
inline u32 ImgDxtWidenLanes(u32 c565) {
    return (ImgPrecUp5To8(c565 >> 11) << 20) | (ImgPrecUp6To8((c565 >> 5) & 63) << 10) |
           ImgPrecUp5To8(c565 & 31);
}

// Each lane (at most 1023) divided by 3: the product with ceil(2^33 / 3), shifted by 33.
inline u32 ImgDxtLanesDiv3ToRgb(u32 lanes) {
    constexpr u64 kInv3 = 2863311531u;
    u32 r = (u32)(((lanes >> 20) & 0x3FF) * kInv3 >> 33);
    u32 g = (u32)(((lanes >> 10) & 0x3FF) * kInv3 >> 33);
    u32 b = (u32)((lanes & 0x3FF) * kInv3 >> 33);
    return (r << 16) | (g << 8) | b;
}

inline u32 ImgDxtLanesToRgb(u32 lanes) {
    return (((lanes >> 20) & 0x3FF) << 16) | (((lanes >> 10) & 0x3FF) << 8) | (lanes & 0x3FF);
}

// The four colours (0x00RRGGBB) of an endpoint pair: a, b, (2a + b + 1) / 3, (a + 2b + 1) / 3
// when color0 > color1, else a, b and twice (a + b + 1) / 2.
inline void ImgDxtPaletteRgb(u32 rgb[4], u32 color0, u32 color1) {
    constexpr u32 kOnes = (1u << 20) | (1u << 10) | 1u;
    u32 a = ImgDxtWidenLanes(color0), b = ImgDxtWidenLanes(color1);
    rgb[0] = ImgDxtLanesToRgb(a);
    rgb[1] = ImgDxtLanesToRgb(b);
    if (color0 > color1) {
        rgb[2] = ImgDxtLanesDiv3ToRgb(2 * a + b + kOnes);
        rgb[3] = ImgDxtLanesDiv3ToRgb(a + 2 * b + kOnes);
    } else {
        // The bit shifted down out of each lane is masked off.
        constexpr u32 kLaneLow9 = (0x1FFu << 20) | (0x1FFu << 10) | 0x1FFu;
        rgb[2] = rgb[3] = ImgDxtLanesToRgb(((a + b + kOnes) >> 1) & kLaneLow9);
    }
}

// Divides each colour channel back by the pixel's alpha: min(255, (c * 255 + a / 2) / a); pixels
// of alpha 0 keep their colour.
inline u32 ImgDxtUnpremultiply(u32 p) {
    u32 a = p >> 24;
    if (!a)
        return p;
    u32 out = p & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c = (((p >> shift) & 0xFF) * 255 + a / 2) / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}
