// Helpers shared by the blending and block-to-block converters.
#pragma once

#include <string.h>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPixelCodec.h"
#include "Engine/Gr/Img/ImgPrec.h"

// Calls f(destBlock, sourceBlock, bx, by) for every block the rectangle dims (pixels) covers;
// blocks of a row lie the given bytes apart, rows one pitch apart. A side with unit 0 is not a
// block image and its pointer is passed as it is.
template <class F>
void ImgForBlocks(void *dest, unsigned destPitch, u32 destUnit, const void *source,
                  unsigned sourcePitch, u32 sourceUnit, const Coord2u *dims, F f) {
    u32 cols = (dims->x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
    u32 rows = (dims->y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
    for (u32 by = 0; by < rows; ++by) {
        u8 *d = (u8 *)dest + (size_t)by * destPitch;
        const u8 *s = (const u8 *)source + (size_t)by * sourcePitch;
        for (u32 bx = 0; bx < cols; ++bx, d += destUnit, s += sourceUnit)
            f(d, s, bx, by);
    }
}

// Stores the encoder's words at a block.
inline void ImgDxtStoreWords(u8 *block, const u32 *words, unsigned count) {
    memcpy(block, words, count * 4);
}

// Decodes a block of format into 16 pixels with the format's own modes.
inline void ImgDxtDecodeAs(u32 pixels[16], const u8 *block, unsigned format) {
    unsigned alphaEnc = 0, colorMode = 0;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    ImgDxtDecodeBlock(pixels, (const u32 *)block, alphaEnc, colorMode);
}

// Encodes 16 pixels (changed in place) with the format's own modes and stores the block.
inline unsigned ImgDxtEncodeAs(u8 *block, u32 pixels[16], unsigned format) {
    unsigned alphaEnc = 0, colorMode = 0, count = 0;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    u32 words[4];
    ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorMode);
    ImgDxtStoreWords(block, words, count);
    return count;
}

// Whole-block shapes of the alpha sub-blocks: an explicit part is opaque when both words are all
// ones and clear when both are 0; an interpolated part by its endpoints and indices.
inline BOOL ImgDxtExplicitOpaque(const u8 *part) {
    return ImgDxtLoad64(part) == ~0ull;
}
inline BOOL ImgDxtExplicitClear(const u8 *part) {
    return ImgDxtLoad64(part) == 0;
}
inline u64 ImgDxtAlphaIndices(const u8 *part) {
    return ImgDxtLoad64(part) >> 16;
}
inline BOOL ImgDxtInterpolatedOpaque(const u8 *part) {
    u64 idx = ImgDxtAlphaIndices(part);
    return (part[0] == 255 && idx == 0) || (part[1] >= part[0] && idx == 0xFFFFFFFFFFFFull);
}
inline BOOL ImgDxtInterpolatedClear(const u8 *part) {
    u64 idx = ImgDxtAlphaIndices(part);
    return (part[1] == 0 && idx == 0x249249249249ull) || (part[0] == 0 && idx == 0);
}

// A colour sub-block's endpoints and index word.
inline u32 ImgDxtColor0(const u8 *part) {
    return (u32)part[0] | (u32)part[1] << 8;
}
inline u32 ImgDxtColor1(const u8 *part) {
    return (u32)part[2] | (u32)part[3] << 8;
}
inline u32 ImgDxtIndexWord(const u8 *part) {
    u32 v;
    memcpy(&v, part + 4, 4);
    return v;
}
inline BOOL ImgDxtFourColor(const u8 *part) {
    return ImgDxtColor0(part) > ImgDxtColor1(part);
}

// One static object per key.
template <class T, u32 kDest, u32 kSource, u32 kFlags>
void ImgBltRegisterKey() {
    static T s_object;
    ImgBltRegister(&s_object, kDest, kSource, kFlags);
}
