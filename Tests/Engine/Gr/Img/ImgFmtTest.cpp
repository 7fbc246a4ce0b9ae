/*
 * Pins the pixel format tables and the arithmetic built on them: converting single pixels,
 * widening and narrowing channels, level counts, byte sizes and the size cap. The tests mostly
 * walk a table of inputs and expected results and print the row that fails. Channel precision
 * comes from one flat array, where each conversion has a start offset to which the channel value
 * is added. Masks are checked in both directions, from format to masks and from masks back to the
 * format. Calls that break a precondition are expected to end the process with the failed
 * condition in the output.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPrec.h"

// In the first two rows 0x80 becomes 16 in 5 bits and 32 in 6, packed as 0x8410, and widening
// gives 0x84 and 0x82, not 0x80 again. The 4444 row turns 7F, 08, FF, 00 into 8, 1, F, 0: a value
// of 8 is half a step of 16 and rounds up. Rows with plain numeric offsets fix the layout of the
// precision table, so moving one of its sections breaks them.
TEST(ImgFmt, ExampleValues) {
    struct Case {
        const char *what;
        u32 got;
        u32 want;
    } cases[] = {
        {"565 <- 8888", ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFF808080), 0x8410},
        {"8888 <- 565", ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0x8410), 0xFF848284},
        {"L8 is the plain average", ImgFmtConvertPixel(GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x00FF0000), 85},
        {"AL8 byte is alpha too", ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x40), 0x40404040},
        {"1555 alpha is the top bit",
         ImgFmtConvertPixel(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7FFFFFFF) & 0x8000, 0},
        {"1555 alpha from 128", ImgFmtConvertPixel(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80000000),
         0x8000},
        {"4444 narrows by rounding", ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x7F08FF00),
         0x81F0},
        {"A8 gives white", ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x12), 0x12FFFFFF},
        {"L8 to colour", ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_L8, 0xFF), 0xFFFF},
        {"AL44 to AL88", ImgFmtConvertPixel(GR_FORMAT_AL88, GR_FORMAT_AL44, 0x5A), 0x55AA},
        {"prec 32 + 15", g_imgPrecTable[32 + 15], 255},
        {"prec 336 + 7", g_imgPrecTable[336 + 7], 0},
        {"prec 336 + 8", g_imgPrecTable[336 + 8], 1},
        {"prec 112 + 31", g_imgPrecTable[112 + 31], 255},
        {"prec 592 + 255", g_imgPrecTable[592 + 255], 31},
        {"6-bit 15 widens to 60", g_imgPrecTable[IMG_PREC_UP_6_TO_8 + 15], 60},
        {"8 narrows to 4-bit 1", g_imgPrecTable[IMG_PREC_DN_8_TO_4 + 8], 1},
        {"127 narrows to 4-bit 8", g_imgPrecTable[IMG_PREC_DN_8_TO_4 + 127], 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// Narrowing undoes widening, and both ends map exactly, for every table pair.
TEST(ImgFmt, PrecisionRoundTrips) {
    ImgPrecCheck();
    // The field bits is the width of the narrower side and bounds the loop, since only that
    // direction loses nothing: 5-bit 16 widens to 0x84 and must come back as 16, while many 8-bit
    // values share one 5-bit value.
    struct Pair {
        unsigned up, down, bits;
    } pairs[] = {{IMG_PREC_UP_4_TO_8, IMG_PREC_DN_8_TO_4, 4},
                 {IMG_PREC_UP_5_TO_8, IMG_PREC_DN_8_TO_5, 5},
                 {IMG_PREC_UP_6_TO_8, IMG_PREC_DN_8_TO_6, 6},
                 {IMG_PREC_UP_4_TO_5, IMG_PREC_DN_5_TO_4, 4},
                 {IMG_PREC_UP_4_TO_6, IMG_PREC_DN_6_TO_4, 4},
                 {IMG_PREC_UP_5_TO_6, IMG_PREC_DN_6_TO_5, 5}};
    for (const Pair &p : pairs)
        for (u32 a = 0; a < (1u << p.bits); ++a)
            EXPECT_EQ(g_imgPrecTable[p.down + g_imgPrecTable[p.up + a]], a) << p.up << " " << a;
}

// The count is not simply that of sides halved and rounded down: 5 x 5 gives 3, as in 5, 2, 1, but
// 6 x 2 gives 4 and 3 x 1 gives 3, one more than such halving. The largest side gives 33, more
// than the 32 bits it is stored in.
TEST(ImgFmt, LevelArithmetic) {
    struct Count {
        Coord2u dims;
        u32 levels;
    } counts[] = {{{1, 1}, 1}, {{4096, 16}, 13}, {{3, 1}, 3}, {{5, 5}, 3},
                  {{6, 2}, 4}, {{4, 4}, 3},      {{1, 4096}, 13}, {{0xFFFFFFFF, 1}, 33}};
    for (const Count &c : counts)
        EXPECT_EQ(ImgCalcLevelCount(&c.dims), c.levels) << c.dims.x << "x" << c.dims.y;

    // Block formats round each level up to whole blocks, so level 2 of 8 x 8 DXT1, 2 x 2 texels,
    // still takes 8 bytes. Levels past the end of the chain stay at 1 x 1, even level 40, which is
    // more than the bit width of a side. The results of 4 and 16 GiB do not fit in 32 bits, so the
    // product must be formed in 64.
    struct Size {
        unsigned format;
        Coord2u dims;
        u32 level;
        u64 bytes;
    } sizes[] = {
        {GR_FORMAT_DXT1, {8, 8}, 2, 8},
        {GR_FORMAT_DXT5, {8, 8}, 0, 64},
        {GR_FORMAT_RGB888, {3, 1}, 0, 9},
        {GR_FORMAT_ARGB8888, {4, 4}, 5, 4},
        {GR_FORMAT_DXT5, {65535, 65535}, 0, 4ull << 30},
        {GR_FORMAT_ARGB8888, {65536, 65536}, 0, 16ull << 30},
        {GR_FORMAT_ARGB8888, {16, 16}, 40, 4},
    };
    for (const Size &s : sizes)
        EXPECT_EQ(ImgCalcLevelBytes(s.format, &s.dims, s.level), s.bytes)
            << s.format << " " << s.dims.x << "x" << s.dims.y << " level " << s.level;
}

TEST(ImgFmt, ChannelMasks) {
    // The masks are listed as blue, green, red, alpha. Luminance is reported in the red mask, AL8
    // gives the same bits to luminance and alpha, and formats that are not packed, such as R32F
    // and DXT5, have no masks at all.
    struct Case {
        unsigned format;
        ImgFmtMasks masks;
    } cases[] = {
        {GR_FORMAT_ARGB8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {GR_FORMAT_RGB565, {0x1F, 0x7E0, 0xF800, 0}},
        {GR_FORMAT_ARGB1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {GR_FORMAT_AL44, {0, 0, 0xF, 0xF0}},
        {GR_FORMAT_AL8, {0, 0, 0xFF, 0xFF}},
        {GR_FORMAT_VU88, {0, 0xFF00, 0xFF, 0}},
        {GR_FORMAT_R32F, {0, 0, 0, 0}},
        {GR_FORMAT_DXT5, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        ImgFmtMasks m;
        ImgFmtGetChannelMasks(&m, c.format);
        EXPECT_EQ(m.blue, c.masks.blue) << c.format;
        EXPECT_EQ(m.green, c.masks.green) << c.format;
        EXPECT_EQ(m.red, c.masks.red) << c.format;
        EXPECT_EQ(m.alpha, c.masks.alpha) << c.format;
    }
}

// Masks alone are ambiguous, as luminance uses the red mask: 0xFF there is L8 with the flag set
// and matches nothing without it. GR_FORMATS, one past the last format, stands for no match.
TEST(ImgFmt, FromMasksTakesTheFirstInIndexOrder) {
    struct Case {
        ImgFmtMasks masks;
        BOOL luminance;
        unsigned format;
    } cases[] = {
        {{0x1F, 0x7E0, 0xF800, 0}, FALSE, GR_FORMAT_RGB565},
        {{0x1F, 0x3E0, 0x7C00, 0x8000}, FALSE, GR_FORMAT_ARGB1555},
        {{0xFF, 0xFF00, 0xFF0000, 0}, FALSE, GR_FORMAT_XRGB8888},
        {{0, 0, 0, 0xFF}, FALSE, GR_FORMAT_A8},
        {{0, 0, 0xFF, 0}, TRUE, GR_FORMAT_L8},
        {{0, 0, 0xFF, 0xFF}, TRUE, GR_FORMAT_AL8},
        {{0, 0, 0xFF, 0xFF00}, TRUE, GR_FORMAT_AL88},
        {{0, 0, 0xFF, 0}, FALSE, GR_FORMATS},
        {{0, 0, 0, 0}, FALSE, GR_FORMATS},
        {{0x1F, 0x7E0, 0xF800, 0}, TRUE, GR_FORMATS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImgFmtFromMasks(&c.masks, c.luminance), c.format) << c.format;
    // Every packed format is found again from its own masks, unless an earlier one shares them.
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        u32 flags = ImgFmtClassify(f);
        if (!(flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)))
            continue;
        ImgFmtMasks m;
        ImgFmtGetChannelMasks(&m, f);
        unsigned found = ImgFmtFromMasks(&m, (flags & IMG_FMT_PACKED_LUMINANCE) != 0);
        // A format matches its own masks, so the first match can't come after it. A result of
        // GR_FORMATS, no match, would fail here too.
        EXPECT_LE(found, f);
        // RGB888 has the masks of XRGB8888, which comes first in index order and is found in its
        // place.
        if (f != GR_FORMAT_RGB888) {
            EXPECT_EQ(found, f);
        }
    }
}

TEST(ImgFmt, Descriptions) {
    Coord2u block;
    // The function returns the pointer it was given, so the result can be read in the same
    // expression.
    EXPECT_EQ(ImgFmtGetBlockDims(&block, GR_FORMAT_DXTA)->x, 4u);
    EXPECT_EQ(block.y, 4u);
    EXPECT_EQ(ImgFmtGetBlockDims(&block, GR_FORMAT_P8)->x, 1u);
    // Wrapping the name in a string compares the characters; two bare pointers would be compared
    // by address.
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_RGB565)), u"RGB 565");
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_DXTN)), u"DXTN");
    // The unused X byte counts as alpha bits here, although the alpha mask of this format is 0.
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_XRGB8888), 8u);
    EXPECT_EQ(ImgFmtGetBitsPerPixel(GR_FORMAT_DXT1), 4u);
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_P8), 0x078u);
}

TEST(ImgFmt, SizeCap) {
    // Two limits are at work. A side of 16385 is refused although its single level is only about
    // 256 KiB, and 16384 x 8192 at 4 bytes is exactly 512 MiB, so the slots alone push it over the
    // byte limit. A zero side is refused in either direction.
    struct Case {
        unsigned format;
        Coord2u dims;
        u32 levels;
        BOOL allowed;
    } cases[] = {
        {GR_FORMAT_ARGB8888, {4096, 4096}, 0, TRUE},
        {GR_FORMAT_DXT5, {16384, 16384}, 0, TRUE},  // 256 MiB of levels
        {GR_FORMAT_DXT5, {16385, 16}, 1, FALSE},
        {GR_FORMAT_ARGB8888, {16384, 16384}, 1, FALSE},  // 1 GiB
        {GR_FORMAT_ARGB8888, {16384, 8192}, 1, FALSE},   // 512 MiB of pixels and the slots
        {GR_FORMAT_ARGB8888, {0, 16}, 0, FALSE},
        {GR_FORMAT_ARGB8888, {16, 0}, 0, FALSE},
        {GR_FORMAT_P8, {1, 1}, 0, TRUE},
        {GR_FORMAT_DXT5, {65535, 65535}, 1, FALSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImgSizeAllowed(c.format, &c.dims, c.levels), c.allowed)
            << c.format << " " << c.dims.x << "x" << c.dims.y;
    // The first level takes 256 MiB and the smaller ones add about a third, so the full chain
    // still fits.
    Coord2u wide = {16384, 4096};
    EXPECT_TRUE(ImgSizeAllowed(GR_FORMAT_ARGB8888, &wide, 0));
}

// The expected texts are regular expressions over the printed condition, hence the escaped
// brackets; rewording a checked condition means changing them too. Each call must also exit with
// code 1.
TEST(ImgFmtDeathTest, Preconditions) {
    Coord2u zero = {0, 4}, block = {3, 4}, dims = {4, 4};
    EXPECT_EXIT(ImgFmtClassify(GR_FORMATS), ::testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtConvertPixel(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0), ::testing::ExitedWithCode(1),
                "s_flags\\[destFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
    EXPECT_EXIT(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0), ::testing::ExitedWithCode(1),
                "s_flags\\[sourceFormat\\]");
    EXPECT_EXIT(ImgCalcLevelCount(&zero), ::testing::ExitedWithCode(1), "dims.x");
    EXPECT_EXIT(ImgCalcLevelSize(32, &block, &dims, 0), ::testing::ExitedWithCode(1),
                "MathIsPow2\\(multiple\\)");
}
