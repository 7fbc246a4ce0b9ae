// Single pixel words widened to ARGB 8888 and narrowed from it, the rules every converter of
// uncompressed formats shares. Channels widen and narrow through g_imgPrecTable.
#pragma once

#include <bit>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgPrec.h"

inline u32 ImgPixArgb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline u32 ImgPixA(u32 v) {
    return v >> 24;
}
inline u32 ImgPixR(u32 v) {
    return (v >> 16) & 0xFF;
}
inline u32 ImgPixG(u32 v) {
    return (v >> 8) & 0xFF;
}
inline u32 ImgPixB(u32 v) {
    return v & 0xFF;
}
inline u32 ImgPixGrey(u32 l) {
    return l * 0x010101;
}
// Weighted luminance; grey v gives back v.
inline u32 ImgPixLuminance(u32 v) {
    return (14443 * ImgPixR(v) + 46649 * ImgPixG(v) + 4701 * ImgPixB(v)) >> 16;
}
// The hottest encoder narrows all three channels in one word by the rule itself (which the table
// is checked against): c - (c >> 5) + 4 stays below 256 and never borrows, so no channel spills
// into the next, and the compiler can take several pixels at once.
inline u32 ImgPixTo565(u32 v) {
    u32 t = (v & 0xFFFFFF) - (((v >> 5) & 0x070007) | ((v >> 6) & 0x000300)) + 0x040204;
    return ((t >> 8) & 0xF800) | ((t >> 5) & 0x07E0) | ((t >> 3) & 0x001F);
}
inline u32 ImgPixTo555(u32 v) {
    return ImgPrecDn8To5(ImgPixR(v)) << 10 | ImgPrecDn8To5(ImgPixG(v)) << 5 |
           ImgPrecDn8To5(ImgPixB(v));
}
inline u32 ImgPixFrom555(u32 v) {
    return ImgPrecUp5To8((v >> 10) & 31) << 16 | ImgPrecUp5To8((v >> 5) & 31) << 8 |
           ImgPrecUp5To8(v & 31);
}

// Decoders to ARGB 8888.
inline u32 ImgPixDecodeXrgb8888(u32 v) {
    return v | 0xFF000000;
}
inline u32 ImgPixDecodeArgb4444(u32 v) {
    return ImgPixArgb(ImgPrecUp4To8(v >> 12), ImgPrecUp4To8((v >> 8) & 15),
                      ImgPrecUp4To8((v >> 4) & 15), ImgPrecUp4To8(v & 15));
}
inline u32 ImgPixDecodeArgb1555(u32 v) {
    return (v & 0x8000 ? 0xFF000000 : 0) | ImgPixFrom555(v);
}
inline u32 ImgPixDecodeRgb888(u32 v) {
    return v | 0xFF000000;
}
inline u32 ImgPixDecodeRgb565(u32 v) {
    return ImgPixArgb(255, ImgPrecUp5To8(v >> 11), ImgPrecUp6To8((v >> 5) & 63),
                      ImgPrecUp5To8(v & 31));
}
inline u32 ImgPixDecodeRgb555(u32 v) {
    return 0xFF000000 | ImgPixFrom555(v);
}
// Values outside 0 to 1 are clamped (NaN gives 0): the value may come from a file.
inline u32 ImgPixDecodeR32f(u32 v) {
    float scaled = std::bit_cast<float>(v) * 255.0f;
    if (!(scaled >= 0))
        scaled = 0;
    else if (scaled > 255)
        scaled = 255;
    return 0xFF000000 | ImgPixGrey(MathFloorToUnsigned(scaled) & 0xFF);
}
inline u32 ImgPixDecodeAl88(u32 v) {
    return (v >> 8) << 24 | ImgPixGrey(v & 0xFF);
}
inline u32 ImgPixDecodeAl44(u32 v) {
    return ImgPrecUp4To8(v >> 4) << 24 | ImgPixGrey(ImgPrecUp4To8(v & 15));
}
inline u32 ImgPixDecodeAl8(u32 v) {
    return v * 0x01010101;
}
inline u32 ImgPixDecodeL8(u32 v) {
    return 0xFF000000 | ImgPixGrey(v);
}
inline u32 ImgPixDecodeA8(u32 v) {
    return v << 24 | 0xFFFFFF;
}
inline u32 ImgPixDecodeVu88(u32 v) {
    return ImgPixArgb(255, (v & 0xFF) ^ 0x80, (v >> 8) ^ 0x80, 255);
}

// Encoders from ARGB 8888.
inline u32 ImgPixEncodeXrgb8888(u32 v) {
    return v;
}
inline u32 ImgPixEncodeArgb4444(u32 v) {
    return ImgPrecDn8To4(ImgPixA(v)) << 12 | ImgPrecDn8To4(ImgPixR(v)) << 8 |
           ImgPrecDn8To4(ImgPixG(v)) << 4 | ImgPrecDn8To4(ImgPixB(v));
}
inline u32 ImgPixEncodeArgb1555(u32 v) {
    return (ImgPixA(v) >> 7) << 15 | ImgPixTo555(v);
}
inline u32 ImgPixEncodeRgb888(u32 v) {
    return v & 0xFFFFFF;
}
inline u32 ImgPixEncodeAl88(u32 v) {
    return ImgPixA(v) << 8 | ImgPixLuminance(v);
}
inline u32 ImgPixEncodeAl44(u32 v) {
    return ImgPrecDn8To4(ImgPixA(v)) << 4 | ImgPrecDn8To4(ImgPixLuminance(v));
}
inline u32 ImgPixEncodeA8(u32 v) {
    return ImgPixA(v);
}
inline u32 ImgPixEncodeVu88(u32 v) {
    return (ImgPixR(v) ^ 0x80) | (ImgPixG(v) ^ 0x80) << 8;
}

// Direct pairs.
inline u32 ImgPixA8ToArgb4444(u32 v) {
    return ImgPrecDn8To4(v) << 12 | 0x0FFF;
}
inline u32 ImgPixL8ToRgb565(u32 v) {
    return ImgPrecDn8To5(v) << 11 | ImgPrecDn8To6(v) << 5 | ImgPrecDn8To5(v);
}
