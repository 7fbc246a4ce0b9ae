// Alpha sampling of DXT5 levels and the alpha unpackers.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgSample.h"

namespace {

// A DXT5 block with these alpha endpoints and one code at texel t, 0 elsewhere.
void SetAlpha(u8 *block, u8 a0, u8 a1, u32 t, u32 code) {
    block[0] = a0;
    block[1] = a1;
    // Each texel has a 3-bit code, lowest bits first, so texel 15 starts at bit 45 and all sixteen
    // fill 48 bits. The copy takes the low six bytes of the little-endian value.
    u64 codes = (u64)code << (3 * t);
    memcpy(block + 2, &codes, 6);
}

TEST(ImgSample, AlphaAtCoordinates) {
    Coord2u dims = {16, 16};
    std::vector<u8> level(16 * 16);
    SetAlpha(&level[0], 200, 100, 0, 2);
    // With the first endpoint below the second, the block has six-value alpha and code 2 gives
    // (200 + 400 + 3) / 5 = 120. The block at the origin has them the other way round: eight
    // values, (100 + 1200 + 3) / 7 = 186.
    SetAlpha(&level[15 * 16], 100, 200, 15, 2);
    float origin[2] = {0, 0}, corner[2] = {1, 1};
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, &dims, origin), (100u + 6 * 200 + 3) / 7);
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, &dims, corner), (200u + 4 * 100 + 3) / 5);
}

// Width 6 has two blocks per row: the texel (5, 4) is in block 3, not block 2.
TEST(ImgSample, WidthNotWholeBlocks) {
    Coord2u dims = {6, 9};
    // 6 x 9 pixels round up to 2 x 3 blocks of 16 bytes.
    std::vector<u8> level(2 * 3 * 16);
    SetAlpha(&level[3 * 16], 77, 0, 1, 0);
    SetAlpha(&level[2 * 16], 11, 0, 1, 0);
    // u = 1 gives x = 5 and v = 0.5 gives y = 0.5 * 8 = 4: block row 1, column 1, so 1 * 2 + 1 =
    // 3. Rounding the width down to one block per row would give 1 * 1 + 1 = 2 and read 11.
    float uv[2] = {1.0f, 0.5f};
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, &dims, uv), 77u);
}

// 32-bit levels: the texel's own alpha byte, or opaque without an alpha channel.
TEST(ImgSample, UncompressedLevels) {
    Coord2u dims = {4, 2};
    std::vector<u32> level(8, 0x00808080u);
    level[0] = 0x11000000u;
    level[7] = 0xC3000000u;
    level[2] = 0x5A000000u;
    const struct {
        float u, v;
        // The same bits are read both ways. u = 0.7 gives 0.7 * 3 = 2.1, texel 2, whose alpha is
        // 0x5A; as XRGB the top byte is ignored and the answer is 255.
        u32 argb, xrgb;
    } cases[] = {{0, 0, 0x11, 255}, {1, 1, 0xC3, 255}, {0.7f, 0, 0x5A, 255}, {0.2f, 1, 0, 255}};
    for (const auto &c : cases) {
        float uv[2] = {c.u, c.v};
        EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_ARGB8888, &dims, uv), c.argb) << c.u;
        EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_XRGB8888, &dims, uv), c.xrgb) << c.u;
    }
}

// Every other format answers what the whole level reads as in ARGB 8888 (formats without alpha
// 255), at every texel of levels whose sides are not whole blocks. DXT5 keeps its own rounding.
TEST(ImgSample, AnyFormatReadsTheTexelsAlpha) {
    ImgRegisterAll();
    std::mt19937 rng(5);
    const Coord2u sizes[] = {{7, 5}, {2, 1}, {8, 8}};
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        // Paletted formats are left out because the sampler takes no palette.
        if ((ImgFmtClassify(format) & IMG_FMT_PALETTED) || format == GR_FORMAT_DXT5)
            continue;
        for (const Coord2u &dims : sizes) {
            void **bits = ImgMemAlloc(format, &dims, 1, nullptr);
            u8 *p = (u8 *)bits[0];
            size_t bytes = (size_t)ImgCalcLevelBytes(format, &dims, 0);
            for (size_t i = 0; i < bytes; ++i)
                p[i] = (u8)rng();
            // Byte 3 holds the sign and the upper exponent bits. Clearing its top two bits keeps
            // the exponent from being all ones, so neither infinities nor NaNs arise.
            if (format == GR_FORMAT_R32F)  // finite floats
                for (size_t i = 3; i < bytes; i += 4)
                    p[i] &= 0x3F;
            std::vector<u32> argb((size_t)dims.x * dims.y);
            void *dest[1] = {argb.data()};
            ImgConvert(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, nullptr, format, nullptr,
                       &dims, 1, 0, nullptr);
            BOOL alpha = (ImgFmtClassify(format) & IMG_FMT_ALPHA) != 0;
            for (u32 y = 0; y < dims.y; ++y)
                for (u32 x = 0; x < dims.x; ++x) {
                    // uv that land exactly on texel (x, y).
                    float uv[2] = {dims.x > 1 ? (x + 0.25f) / (float)(dims.x - 1) : 0,
                                   dims.y > 1 ? (y + 0.25f) / (float)(dims.y - 1) : 0};
                    // The quarter added above keeps x + 0.25 clear of the texel's lower edge, so
                    // float rounding cannot slip to the one before. For the last texel it passes 1
                    // (6.25 / 6 at width 7) and is cut back to 1, which is that texel exactly.
                    uv[0] = uv[0] > 1 ? 1 : uv[0];
                    uv[1] = uv[1] > 1 ? 1 : uv[1];
                    u32 want = alpha ? argb[y * dims.x + x] >> 24 : 255;
                    EXPECT_EQ(ImgSampleAlpha(bits[0], format, &dims, uv), want)
                        << "format " << format << " " << dims.x << "x" << dims.y << " at " << x
                        << "," << y;
                }
            MemFree(bits);
        }
    }
}

TEST(ImgUnpack, ArgbMappings) {
    ImgRegisterAll();
    struct {
        // TRUE doubles the lower half and saturates: 127 gives 254, 128 gives 255. FALSE spreads
        // the upper half: 129 gives (129 - 128) * 2 = 2, and 128 or less gives 0.
        u8 in, upTrue, upFalse;
    } cases[] = {{0, 0, 0}, {1, 2, 0}, {127, 254, 0}, {128, 255, 0}, {129, 255, 2}, {255, 255, 254}};
    for (auto &c : cases) {
        for (BOOL mode : {TRUE, FALSE}) {
            u32 pixel = ((u32)c.in << 24) | 0x123456;
            void *bits[1] = {&pixel};
            Coord2u dims = {1, 1};
            ImgUnpack(bits, GR_FORMAT_ARGB8888, &dims, 1, mode);
            // The colour bits 0x123456 must come through both modes unchanged.
            EXPECT_EQ(pixel, ((u32)(mode ? c.upTrue : c.upFalse) << 24 | 0x123456)) << (int)c.in;
        }
    }
}

TEST(ImgUnpack, Dxt5Blocks) {
    ImgRegisterAll();
    // Block 0 starts with endpoint 0: left alone. Block 1 is uniform alpha 100.
    std::vector<u8> level(2 * 16, 0);
    // Texel 3 has code 1, so the block is not uniform. Its colour half gets its own fill, which
    // lets the comparison of 16 bytes cover both halves.
    SetAlpha(&level[0], 0, 255, 3, 1);
    memset(&level[8], 0xAB, 8);
    u32 solid[2];
    ImgDxtSolidAlphaBlock(solid, 100);
    memcpy(&level[16], solid, 8);
    memset(&level[24], 0xCD, 8);
    std::vector<u8> before = level;
    void *bits[1] = {level.data()};
    Coord2u dims = {8, 4};
    ImgUnpack(bits, GR_FORMAT_DXT5, &dims, 1, TRUE);
    EXPECT_EQ(0, memcmp(level.data(), before.data(), 16));
    // The unpacker may rewrite just the alpha half of block 1; the colour bytes must stay.
    EXPECT_EQ(0, memcmp(&level[24], &before[24], 8));
    u32 pixels[16] = {};
    u32 part[2];
    memcpy(part, &level[16], 8);
    // Checks decoded values because one uniform alpha can be stored in several ways. 100 doubled
    // is 200 for all 16 texels.
    ImgDxtDecodeAlpha8(pixels, part);
    for (u32 p : pixels)
        EXPECT_EQ(p >> 24, 200u);
}

// An unsupported format ends the process with a message containing "unpack"; it is not skipped
// silently.
TEST(ImgUnpackDeathTest, OtherFormatsFail) {
    ImgRegisterAll();
    u32 pixel = 0;
    void *bits[1] = {&pixel};
    Coord2u dims = {1, 1};
    EXPECT_DEATH(ImgUnpack(bits, GR_FORMAT_DXT1, &dims, 1, TRUE), "unpack");
}

}  // namespace
