/*
 * Looks up the alpha of a single texel and remaps the alpha of whole images in place. Sampling
 * reads ARGB 8888 and DXT5 directly and sends other formats with alpha through ImgConvert, one
 * block at a time. Unpacking finds an unpacker by format and mode, so ImgUnpackRegisterUnpackers
 * must have run before ImgUnpack.
 */
#include "Engine/Gr/Img/ImgSample.h"

#include <string.h>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

u32 UnpackAlpha(u32 a, BOOL mode) {
    // The two modes split one byte into two ranges. TRUE stretches 0 to 127 over 0 to 254 and
    // holds 255 above; FALSE gives 0 below 128 and stretches the upper half. So 64 gives 128 or 0,
    // and 192 gives 255 or 128.
    if (mode)
        return a >= 128 ? 255 : 2 * a;
    return a >= 128 ? 2 * (a - 128) : 0;
}

class CUnpackArgb : public CImgUnpacker {
public:
    explicit CUnpackArgb(BOOL mode) : m_unpackMode(mode) {}
    void Unpack(void *levelBits, const Coord2u *dims) override {
        u8 *p = (u8 *)levelBits;
        size_t n = (size_t)dims->x * dims->y;
        for (size_t i = 0; i < n; ++i)
            p[4 * i + 3] = (u8)UnpackAlpha(p[4 * i + 3], m_unpackMode);
    }

private:
    BOOL m_unpackMode;
};

class CUnpackDxt5 : public CImgUnpacker {
public:
    explicit CUnpackDxt5(BOOL mode) : m_unpackMode(mode) {}
    void Unpack(void *levelBits, const Coord2u *dims) override {
        u8 *p = (u8 *)levelBits;
        // Partial blocks at the edges count as whole ones: 10 x 4 texels are 3 blocks.
        size_t n = (size_t)((dims->x + 3) / 4) * ((dims->y + 3) / 4);
        for (size_t i = 0; i < n; ++i, p += 16) {
            if (!p[0])
                continue;
            // Only the first 8 bytes of the 16-byte block hold alpha; the colour half stays as it
            // is.
            u32 part[2];
            memcpy(part, p, 8);
            u32 pixels[16] = {};
            // The mapping clamps, so scaling the two endpoints would give wrong values in between.
            // The 16 alphas are decoded, mapped one by one and encoded again.
            ImgDxtDecodeAlpha8(pixels, part);
            for (u32 &px : pixels)
                px = UnpackAlpha(px >> 24, m_unpackMode) << 24;
            ImgDxtEncodeAlpha8(part, pixels);
            memcpy(p, part, 8);
        }
    }

private:
    BOOL m_unpackMode;
};

}  // namespace

namespace {

// The alpha of texel (x, y) of a level in any other format, through its block (or pixel) in
// ARGB 8888.
u32 SampleConverted(const void *bits, unsigned format, const Coord2u *dims, unsigned x,
                    unsigned y) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    unsigned bx = x / block.x, by = y / block.y;
    // Bytes in one row of blocks. The division by 8 comes last because formats may have less than
    // a byte per pixel: at 4 bits, a width of 10 gives 3 * 4 * 4 * 4 / 8 = 24.
    u32 pitch = (u32)((size_t)((dims->x + block.x - 1) / block.x) * block.x * block.y *
                      ImgFmtGetBitsPerPixel(format) / 8);
    const u8 *p = (const u8 *)bits + (size_t)by * pitch +
                  (size_t)bx * block.x * block.y * ImgFmtGetBitsPerPixel(format) / 8;
    // The part of the block inside the level.
    Coord2u part{dims->x - bx * block.x, dims->y - by * block.y};
    if (part.x > block.x)
        part.x = block.x;
    if (part.y > block.y)
        part.y = block.y;
    u32 texels[DXT_BLOCK_CX * DXT_BLOCK_CY] = {};
    void *dest[1] = {texels};
    void *source[1] = {(void *)p};
    // The row length stays a full block even when part is narrower, which the index below relies
    // on.
    const u32 destPitch[1] = {DXT_BLOCK_CX * 4};
    ImgConvert(dest, nullptr, GR_FORMAT_ARGB8888, destPitch, source, nullptr, format, nullptr,
               &part, 1, 0, nullptr);
    return texels[(y - by * block.y) * DXT_BLOCK_CX + (x - bx * block.x)] >> 24;
}

}  // namespace

u32 ImgSampleAlpha(const void *bits, unsigned format, const Coord2u *dims, const float uv[2]) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(dims->x && dims->y);
    ASSERT(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1);
    // Scaling by side - 1 puts 1.0 on the last texel and not beyond it. The result is rounded down
    // without blending: in a width of 5, 0.5 gives texel 2.
    unsigned x = MathFloorToUnsigned(uv[0] * (float)(dims->x - 1));
    unsigned y = MathFloorToUnsigned(uv[1] * (float)(dims->y - 1));
    if (!(ImgFmtClassify(format) & IMG_FMT_ALPHA))
        return 255;
    if (format == GR_FORMAT_ARGB8888)
        return ((const u8 *)bits)[((size_t)y * dims->x + x) * 4 + 3];
    if (format != GR_FORMAT_DXT5)
        return SampleConverted(bits, format, dims, x, y);
    // Blocks per row round up: a width that is not whole blocks still has its last block.
    size_t block = (size_t)(y / 4) * ((dims->x + 3) / 4) + x / 4;
    const u8 *p = (const u8 *)bits + block * 16;
    u64 codes = 0;
    // Sixteen 3-bit codes fill 48 bits, with texel 0 lowest. Texel (6, 1) is number 6 of its
    // block, at bits 18 to 20.
    memcpy(&codes, p + 2, 6);
    u32 t = (y & 3) * 4 + (x & 3);
    u32 c = (codes >> (3 * t)) & 7;
    u32 a0 = p[0], a1 = p[1];
    if (c == 0)
        return a0;
    if (c == 1)
        return a1;
    // The order of the endpoints selects the scheme. With a0 larger, codes 2 to 7 are six steps
    // between them: 255 and 0 with code 2 give (6 * 255 + 3) / 7 = 219. Otherwise there are four
    // steps, and codes 6 and 7 mean 0 and 255.
    if (a0 > a1)
        return ((c - 1) * a1 + (8 - c) * a0 + 3) / 7;
    if (c == 6)
        return 0;
    if (c == 7)
        return 255;
    return ((c - 1) * a1 + (6 - c) * a0 + 3) / 5;
}

void ImgUnpack(void **levelBits, unsigned format, const Coord2u *dims, unsigned levels,
               BOOL mode) {
    CImgUnpacker *unpacker = ImgUnpackFind(format, mode);
    if (!unpacker)
        FATAL("unpack");
    Coord2u size = *dims;
    for (unsigned l = 0; l < levels; ++l) {
        // Works in place, so a second run would map the result again: 64 becomes 128, then 255.
        unpacker->Unpack(levelBits[l], &size);
        size.x = size.x > 1 ? size.x >> 1 : 1;
        size.y = size.y > 1 ? size.y >> 1 : 1;
    }
}

void ImgUnpackRegisterUnpackers() {
    // Registration takes pointers, so the objects are static and outlive this call.
    static CUnpackArgb s_argbTrue(TRUE), s_argbFalse(FALSE);
    static CUnpackDxt5 s_dxt5True(TRUE), s_dxt5False(FALSE);
    ImgUnpackRegister(&s_argbTrue, GR_FORMAT_ARGB8888, TRUE);
    ImgUnpackRegister(&s_argbFalse, GR_FORMAT_ARGB8888, FALSE);
    ImgUnpackRegister(&s_dxt5True, GR_FORMAT_DXT5, TRUE);
    ImgUnpackRegister(&s_dxt5False, GR_FORMAT_DXT5, FALSE);
}
