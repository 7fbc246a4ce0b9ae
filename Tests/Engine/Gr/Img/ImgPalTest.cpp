/*
 * Checks the table that maps each 16-bit 565 colour, plus one extra slot for transparent, to an
 * index of a 256-entry palette. The tests build a palette, let a small owner object make and free
 * the table, and compare lookups with a full search or with known answers. Entries with alpha
 * below 128 take no part in colour matching, and the transparent slot names the entry of lowest
 * alpha. Equal candidates go to the lower index.
 */
#include <gtest/gtest.h>

#include <random>

#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// Owns the table for one scope: the destructor frees it even when an ASSERT leaves the test early.
// It must not be copied, or the table would be freed twice.
struct Inverse {
    explicit Inverse(const u32 *palette) : table(ImgPalBuildInverse(palette)) {}
    ~Inverse() { ImgPalFreeInverse(table); }
    u8 *table;
};

// Nothing is masked: r and b must stay within 31 and g within 63.
u32 Rgb565(u32 r, u32 g, u32 b) {
    return r << 11 | g << 5 | b;
}

// Stops before bit 24, so alpha does not count towards the distance.
int DistSq(u32 a, u32 b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int x = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        d += x * x;
    }
    return d;
}

}  // namespace

// Every colour whose nearest entry lies within 8 of it in each channel finds that entry in its own
// bucket, so there the table equals an exhaustive search. Entries 40 apart keep most colours of
// the grid near one.
TEST(ImgPal, MatchesNearestSearchNearEntries) {
    std::mt19937 rng(7);
    u32 palette[256];
    u32 levels[7] = {0, 40, 80, 120, 160, 200, 240};
    for (u32 i = 0; i < 200; ++i) {
        // 343 is 7 * 7 * 7 and shares no factor with 37, so the 200 values of n differ. Their
        // base-7 digits choose the three channel levels, which gives 200 distinct colours.
        u32 n = (i * 37) % 343;
        palette[i] = 0xFF000000 | levels[n % 7] << 16 | levels[n / 7 % 7] << 8 | levels[n / 49];
    }
    // Entries below alpha 128 never match a colour.
    for (u32 i = 200; i < 256; ++i)
        palette[i] = (rng() & 0x7F) << 24 | (rng() & 0xFFFFFF);
    Inverse inv(palette);
    unsigned checked = 0;
    for (u32 c = 0; c < 65536; ++c) {
        u32 want = ImgPrecUp5To8(c >> 11) << 16 | ImgPrecUp6To8((c >> 5) & 63) << 8 |
                   ImgPrecUp5To8(c & 31);
        int best = 0x7FFFFFFF;
        u32 bestEntry = 0;
        for (u32 i = 0; i < 200; ++i)
            if (DistSq(palette[i], want) < best) {
                best = DistSq(palette[i], want);
                bestEntry = i;
            }
        u8 got = inv.table[c];
        ASSERT_LT(got, 200) << c;
        BOOL near = TRUE;
        for (int shift = 0; shift < 24; shift += 8)
            near &= std::abs((int)((palette[bestEntry] >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) <= 8;
        if (!near)
            continue;
        ++checked;
        // Compares distances, not indices, because two entries can be equally far from a colour.
        ASSERT_EQ(DistSq(palette[got], want), best) << c;
    }
    // Guards against the distance filter skipping nearly all colours and the test passing without
    // comparing anything.
    EXPECT_GT(checked, 1000u);
}

TEST(ImgPal, TransparentIndexAndTies) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 0x010101);
    {
        Inverse inv(palette);
        EXPECT_EQ(inv.table[IMG_PAL_INVERSE_TRANSPARENT], 0);
        EXPECT_EQ(inv.table[Rgb565(31, 63, 31)], 255);
        EXPECT_EQ(inv.table[0], 0);
    }
    palette[7] = 0x00123456;
    palette[9] = 0x00ABCDEF;
    {
        Inverse inv(palette);
        // Entries 7 and 9 both have alpha 0; the lower index is taken.
        EXPECT_EQ(inv.table[IMG_PAL_INVERSE_TRANSPARENT], 7);
    }
    // Two entries of the same colour: the lower index wins.
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000;
    palette[30] = palette[90] = 0xFF8080FF;
    {
        Inverse inv(palette);
        EXPECT_EQ(inv.table[Rgb565(16, 32, 31)], 30);
        EXPECT_EQ(inv.table[Rgb565(15, 30, 30)], 30);
        EXPECT_EQ(inv.table[Rgb565(0, 0, 0)], 0);
    }
}

// No entry takes part in colour matching: every colour gets index 0.
TEST(ImgPal, PaletteWithoutOpaqueEntries) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = (127 - i / 2) << 24 | (i * 0x010203);
    Inverse inv(palette);
    for (u32 c = 0; c < 65536; ++c)
        ASSERT_EQ(inv.table[c], 0) << c;
    // Alpha falls to 127 - 127 = 0 at entry 254. At entry 255 the product 255 * 0x010203 =
    // 0x010100FD carries into the alpha byte and makes it 1, so 254 alone is lowest.
    EXPECT_EQ(inv.table[IMG_PAL_INVERSE_TRANSPARENT], 254);
}

TEST(ImgPal, HasAlpha) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    EXPECT_FALSE(ImgPalHasAlpha(palette));
    // One step below opaque, in the last entry, is already enough.
    palette[255] = 0xFE000000;
    EXPECT_TRUE(ImgPalHasAlpha(palette));
}

// Freeing null is a fatal error, not a no-op: the process must exit with code 1 and a message
// containing "inverse".
TEST(ImgPalDeathTest, FreeNull) {
    EXPECT_EXIT(ImgPalFreeInverse(nullptr), ::testing::ExitedWithCode(1), "inverse");
}
