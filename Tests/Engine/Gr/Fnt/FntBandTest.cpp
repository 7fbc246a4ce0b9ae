/*
 * Checks how a line of text is cut into bands, packed onto pages and turned into quads, then how
 * colour ramps are computed and cached and how FontConvert writes band pixels through them. The
 * band tests call FntBand::Init and compare its rectangles, page positions and the vertices from
 * FntGeoBuild with worked numbers. The ramp cache and the converter are shared by the whole
 * process, so the colour tests begin by setting the state they rely on, with FntColorFrame(TRUE)
 * emptying the cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Tests/TestSupport.h"

namespace {

// World clip as left, bottom, right, top, wide enough to trim nothing.
const float kOpen[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
const float kOrigin[3] = {0, 0, 0};

struct Layout {
    u32 pageCount, pageDims[2], lastPageDims[2], levels, lastLevels;
};

Layout PagesOf(const FntBand &band) {
    Layout l;
    band.PageLayout(&l.pageCount, l.pageDims, l.lastPageDims, &l.levels, &l.lastLevels);
    return l;
}

TEST(FntBandTest, AWideLineMakesThreeBandsOnOnePage) {
    FntBand band;
    const u32 text[2] = {600, 20};
    band.Init(20.0f, kOrigin, kOpen, text);
    EXPECT_EQ(band.m_bandDims[0], 256u);
    EXPECT_EQ(band.m_bandDims[1], 32u);
    // Left, top, right, bottom in text pixels, right and bottom exclusive. The first left edge is
    // -1 stored unsigned, one column before the text. Each later band starts one column before the
    // previous right edge (255 - 1 = 254, 510 - 1 = 509), so neighbours share a column.
    const u32 wantClip[3][4] = {{0xFFFFFFFF, 0, 255, 20}, {254, 0, 510, 20}, {509, 0, 601, 20}};
    for (u32 i = 0; i < 3; ++i) {
        u32 dims[2], clip[4], nextLeft;
        ASSERT_TRUE(band.GetRect(i, dims, clip, &nextLeft));
        EXPECT_EQ(std::vector<u32>(clip, clip + 4), std::vector<u32>(wantClip[i], wantClip[i] + 4));
        // The last band holds 601 - 509 = 92 columns, which fit a width of 128.
        EXPECT_EQ(dims[0], i < 2 ? 256u : 128u);
        EXPECT_EQ(nextLeft, clip[2] - 1);
        u32 page, pos[2];
        band.GetPage(i, &page, pos);
        EXPECT_EQ(page, 0u);
        // Bands are stacked 32 rows apart; three need 96 rows, and the page is 128 high.
        EXPECT_EQ(pos[1], 32 * i);
    }
    u32 nextLeft;
    // Past the last band GetRect answers false, and the unneeded outputs may be null.
    EXPECT_FALSE(band.GetRect(3, nullptr, nullptr, &nextLeft));
    Layout l = PagesOf(band);
    EXPECT_EQ(l.pageCount, 1u);
    EXPECT_EQ(l.lastPageDims[0], 256u);
    EXPECT_EQ(l.lastPageDims[1], 128u);

    // Consecutive quads meet exactly and share the line's height.
    std::vector<FntVertex> vertices;
    std::vector<u16> indices;
    std::vector<u32> pageEnds;
    band.Init(20.0f, kOrigin, kOpen, text);
    FntGeoBuild(20.0f, kOrigin, kOpen, text, &band, 3, &vertices, &indices, &pageEnds);
    ASSERT_EQ(vertices.size(), 12u);
    EXPECT_EQ(pageEnds, (std::vector<u32>{0, 12}));
    // Each quad is top left, top right, bottom left, bottom right. The second band's pixels begin
    // at column 254 but its quad begins at 255, where the first one ends, so the shared column is
    // not drawn twice.
    EXPECT_EQ(vertices[1].x, vertices[4].x);
    EXPECT_EQ(vertices[5].x, vertices[8].x);
    EXPECT_EQ(vertices[1].x, 255.0f);
    EXPECT_EQ(vertices[11].x, 600.0f + 1);  // the last band reaches column 601 (one past W)
    EXPECT_EQ(vertices[0].y, 20.0f);
    EXPECT_EQ(vertices[2].y, 0.0f);
    EXPECT_EQ(std::vector<u16>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<u16>{4, 5, 6, 6, 5, 7}));
    // Vertex 8 is the third band's top left, at row 64 of 128; vertex 11 is its bottom right, 92
    // columns into a page 256 wide.
    EXPECT_EQ(vertices[8].v, 64.0f / 128);
    EXPECT_EQ(vertices[11].u, 92.0f / 256);
}

TEST(FntBandTest, ANarrowLineIsOneSquareBand) {
    FntBand band;
    const u32 text[2] = {30, 20};
    band.Init(40.0f, kOrigin, kOpen, text);
    u32 dims[2], clip[4];
    ASSERT_TRUE(band.GetRect(0, dims, clip, nullptr));
    EXPECT_EQ(dims[0], 32u);
    EXPECT_EQ(dims[1], 32u);
    // From -1 to 31 is 32 columns, exactly the band's width, so a second band is not needed.
    EXPECT_EQ((i32)clip[0], -1);
    EXPECT_EQ(clip[2], 31u);
    EXPECT_FALSE(band.GetRect(1, dims, nullptr, nullptr));
    Layout l = PagesOf(band);
    EXPECT_EQ(l.pageCount, 1u);
    EXPECT_EQ(l.lastPageDims[0], 32u);
    EXPECT_EQ(l.lastPageDims[1], 32u);
    std::vector<FntVertex> vertices;
    std::vector<u16> indices;
    std::vector<u32> pageEnds;
    FntGeoBuild(40.0f, kOrigin, kOpen, text, &band, 1, &vertices, &indices, &pageEnds);
    // Twice the pixel size: 31 columns of 2 units.
    EXPECT_EQ(vertices[1].x - vertices[0].x, 62.0f);
}

TEST(FntBandTest, TheWorldClipTrimsTheTextRectangle) {
    FntBand band;
    const u32 text[2] = {100, 20};
    const float origin[2] = {10, 5};
    // 1 world unit per pixel: x from 30 to 60.5, y from 9 to 20 (text rows 5 to 15 from the top).
    const float clip[4] = {30, 9, 60.5f, 20};
    band.Init(20.0f, origin, clip, text);
    // Columns count from the origin: 30 - 10 = 20, and 60.5 - 10 = 50.5 rounds up to 51. Rows
    // count down from the line's top at y = 25: 25 - 20 = 5 and 25 - 9 = 16, the exclusive end.
    EXPECT_EQ(std::vector<u32>(band.m_clip, band.m_clip + 4), (std::vector<u32>{20, 5, 51, 16}));
    // Nothing visible: the layout is empty.
    const float away[4] = {500, 0, 600, 100};
    band.Init(20.0f, origin, away, text);
    EXPECT_EQ(std::vector<u32>(band.m_clip, band.m_clip + 4), (std::vector<u32>{0, 0, 0, 0}));
}

TEST(FntColorTest, RampsFollowTheirClosedForm) {
    FntColorSetConverter(nullptr);  // entries stay ARGB 8888
    FntColorFrame(TRUE);
    const u8 colour[4] = {40, 120, 200, 230};  // blue, green, red, alpha
    const u8 levelsA[2] = {10, 100}, levelsB[2] = {150, 220};
    const u32 *ramp = FntColorGetRamp(1, colour, levelsA, levelsB);
    auto alpha = [](int i) { return i <= 10 ? 0 : i < 100 ? 230 * (i - 10) / 90 : 230; };
    const int c[3] = {40, 120, 200};
    // Each channel is weighted five to one with the largest other channel and capped: blue (200 +
    // 200) / 3 = 133, green and red reach 255.
    const int bright[3] = {std::min(255, (5 * 40 + 200) / 3), std::min(255, (5 * 120 + 200) / 3),
                           std::min(255, (5 * 200 + 120) / 3)};
    // Four stretches, joined at 100, 150 and 220: constant dark, a rise to the plain colour, a
    // rise to the bright one, constant bright. Dark is two thirds of the colour, 26, 80 and 133.
    // Red at 125 is 133 + 67 * 25 / 50 = 166. The divisions truncate, so their order matters for
    // an exact match.
    auto component = [&](int j, int k) {
        int dark = c[k] * 100 / 150;
        if (j <= 100)
            return dark;
        if (j <= 150)
            return dark + (c[k] - dark) * (j - 100) / 50;
        if (j < 220)
            return c[k] + (bright[k] - c[k]) * (j - 150) / 70;
        return bright[k];
    };
    for (int j = 0; j < 256; ++j) {
        u32 want = (u32)alpha(j) << 24 | (u32)component(j, 2) << 16 | (u32)component(j, 1) << 8 |
                   (u32)component(j, 0);
        ASSERT_EQ(ramp[FONT_RAMP_NORMAL + j], want) << j;
        ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + j], want) << j;
    }
    // Block 15: over black of the alpha at 240 (230): a = 255 - 25 (255 - g) / 255.
    int j = 50, g = alpha(50), a = 255 - 25 * (255 - g) / 255;
    // Here g = 230 * 40 / 90 = 102 and a = 255 - 25 * 153 / 255 = 240. The colour is scaled by g /
    // a, because blending multiplies by a again: red 133 becomes 56.
    u32 want = (u32)a << 24 | (u32)(component(j, 2) * g / a) << 16 |
               (u32)(component(j, 1) * g / a) << 8 | (u32)(component(j, 0) * g / a);
    EXPECT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + 15 * 256 + j], want);
}

TEST(FntColorTest, RampsAreSharedAndAgeOut) {
    FntColorFrame(TRUE);
    const u8 colour[4] = {1, 2, 3, 255}, levelsA[2] = {0, 255}, levelsB[2] = {255, 255};
    const u32 *first = FntColorGetRamp(1, colour, levelsA, levelsB);
    // The same request returns the same pointer, not a second ramp.
    EXPECT_EQ(FntColorGetRamp(1, colour, levelsA, levelsB), first);
    EXPECT_EQ(FntColorGetCachedCount(), 1u);
    for (u32 frame = 0; frame < FONT_RAMP_MAX_AGE - 1; ++frame)
        FntColorFrame(FALSE);
    EXPECT_EQ(FntColorGetCachedCount(), 1u);
    // A request resets the age.
    FntColorGetRamp(1, colour, levelsA, levelsB);
    for (u32 frame = 0; frame < FONT_RAMP_MAX_AGE - 1; ++frame)
        FntColorFrame(FALSE);
    EXPECT_EQ(FntColorGetCachedCount(), 1u);
    // This is the frame that completes FONT_RAMP_MAX_AGE frames without a request, so the ramp is
    // dropped.
    FntColorFrame(FALSE);
    EXPECT_EQ(FntColorGetCachedCount(), 0u);
    FntColorGetRamp(1, colour, levelsA, levelsB);
    EXPECT_EQ(FntColorGetCachedCount(), 1u);
    // TRUE empties the cache at once, whatever the age of its ramps.
    FntColorFrame(TRUE);
    EXPECT_EQ(FntColorGetCachedCount(), 0u);
}

TEST(FntConvTest, EffectsWithoutAConverterAreLoggedAndDrawnPlain) {
    // Starting from a clean registration keeps the result independent of tests that ran before.
    FntConvResetRegistrations();
    FntConvRegisterAll();
    FntColorSetConverter(nullptr);
    FntColorFrame(TRUE);
    const u8 colour[4] = {255, 255, 255, 255}, levelsA[2] = {0, 255}, levelsB[2] = {255, 255};
    const u32 *ramp = FntColorGetRamp(1, colour, levelsA, levelsB);
    // A 4 x 4 band with one lit pixel at (1, 1), into an 8-wide page at (4, 2).
    u8 bandPixels[16] = {};
    // Index 5 is row 1, column 1 of a band 4 wide; at (4, 2) on the page it lands on row 3, column
    // 5.
    bandPixels[5] = 0x80;
    void *bandLevels[1] = {bandPixels};
    const u32 bandDims[2] = {4, 4}, pos[2] = {4, 2};
    auto convert = [&](u32 effects) {
        // The fill value shows which page pixels were left untouched.
        std::vector<u16> page(8 * 8, 0xABCD);
        void *dest[1] = {page.data()};
        FontConvert(dest, pos, 8, bandLevels, bandDims, 1, effects, ramp, 2);
        return page;
    };
    CTestLog log;
    std::vector<u16> plain = convert(0);
    // Without a converter the ramp holds 32-bit entries, so a 16-bit page receives their low half.
    EXPECT_EQ(plain[3 * 8 + 5], (u16)ramp[0x80]);
    EXPECT_EQ(plain[2 * 8 + 4], (u16)ramp[0]);
    EXPECT_EQ(plain[0], 0xABCD);  // outside the band
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(convert(0x18), plain);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"FontConvert(): No converter available for effects 0x18"});
    // Bits outside the effect mask (mnemonics, strike-through) do not count.
    EXPECT_EQ(convert(0x82), plain);
    EXPECT_TRUE(log.Take().empty());
    // The lower-right shadow darkens the upper-left neighbour of a lit pixel.
    std::vector<u16> shadow = convert(0x20);
    // The block number 8 is the high four bits of the lit neighbour's 0x80; the offset 0 is this
    // pixel's own intensity.
    EXPECT_EQ(shadow[2 * 8 + 4], (u16)ramp[FONT_RAMP_BLENDED_BLACK + 8 * 256 + 0]);
    EXPECT_EQ(shadow[3 * 8 + 5], plain[3 * 8 + 5]);
    // Inverted: 255 - s.
    EXPECT_EQ(convert(0x4)[3 * 8 + 5], (u16)ramp[0x7F]);
}

}  // namespace
