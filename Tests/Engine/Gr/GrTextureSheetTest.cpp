#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureSheetInt.h"
#include "Tests/Engine/Gr/GrTextureFixture.h"

namespace {

class GrTextureSheetTest : public GrTextureTest {
protected:
    HGrTextureSheet Sheet(u32 w, u32 h) {
        Coord2u dims{w, h};
        m_sheet = GrTextureSheetCreate(&dims);
        return m_sheet;
    }
    void TearDown() override {
        if (m_sheet)
            HandleClose(m_sheet);
        GrTextureTest::TearDown();
    }
    HGrTexture Alloc(u32 w, u32 h, Rect2u *rect) {
        Coord2u dims{w, h};
        return GrTextureSheetAlloc(m_sheet, &dims, rect);
    }
    BOOL HasRoom(u32 w, u32 h) {
        Coord2u dims{w, h};
        return GrTextureSheetHasRoom(m_sheet, &dims);
    }
    HGrTextureSheet m_sheet = nullptr;
};

TEST_F(GrTextureSheetTest, TakesExactly256TilesAndReusesAFreedOne) {
    Sheet(256, 256);
    std::vector<HGrTexture> tiles;
    std::vector<Rect2u> rects;
    std::vector<bool> covered(256 * 256, false);
    for (u32 i = 0; i < 256; ++i) {
        Rect2u rect;
        HGrTexture tile = Alloc(16, 16, &rect);
        ASSERT_TRUE(tile) << i;
        ASSERT_EQ(rect.x1 - rect.x0, 16u);
        ASSERT_EQ(rect.y1 - rect.y0, 16u);
        for (u32 y = rect.y0; y < rect.y1; ++y)
            for (u32 x = rect.x0; x < rect.x1; ++x) {
                ASSERT_FALSE(covered[y * 256 + x]);
                covered[y * 256 + x] = true;
            }
        tiles.push_back(tile);
        rects.push_back(rect);
        EXPECT_EQ(GrTextureSheetIsFull(m_sheet), i == 255);
    }
    Rect2u rect;
    EXPECT_FALSE(Alloc(16, 16, &rect));
    EXPECT_FALSE(HasRoom(1, 1));

    HandleClose(tiles[77]);
    EXPECT_FALSE(GrTextureSheetIsFull(m_sheet));
    tiles[77] = Alloc(16, 16, &rect);
    ASSERT_TRUE(tiles[77]);
    EXPECT_EQ(rect.x0, rects[77].x0);
    EXPECT_EQ(rect.y0, rects[77].y0);
    for (HGrTexture tile : tiles)
        HandleClose(tile);
    // Everything merged back: the whole sheet fits again.
    HGrTexture whole = Alloc(256, 256, &rect);
    EXPECT_TRUE(whole);
    HandleClose(whole);
}

TEST_F(GrTextureSheetTest, SplitsAlongTheSideThatDiffersAndMergesSiblings) {
    Sheet(64, 32);
    Rect2u a, b;
    // As wide as the sheet: one split across y.
    HGrTexture top = Alloc(64, 8, &a);
    ASSERT_TRUE(top);
    EXPECT_EQ(a.x0, 0u);
    EXPECT_EQ(a.y1, 8u);
    // As high as the rest: split across x.
    HGrTexture left = Alloc(40, 24, &b);
    ASSERT_TRUE(left);
    EXPECT_EQ(b.y0, 8u);
    EXPECT_EQ(b.x1, 40u);
    Rect2u c;
    EXPECT_FALSE(Alloc(64, 24, &c));
    HandleClose(left);
    // The split sibling merged: the joint area fits again.
    HGrTexture bottom = Alloc(64, 24, &c);
    EXPECT_TRUE(bottom);
    HandleClose(bottom);
    HandleClose(top);
}

TEST_F(GrTextureSheetTest, QuarterRuleAnswersWithoutSearchingAndOversizeIsRefused) {
    Sheet(64, 64);
    Rect2u rect;
    // A column of 16 x 64 taken from the middle leaves two 24-wide strips: 3,072 texels free.
    HGrTexture left = Alloc(24, 64, &rect);
    HGrTexture middle = Alloc(16, 64, &rect);
    ASSERT_TRUE(left && middle);
    HandleClose(left);
    // 32 x 32 is a quarter of the sheet and 1,024 texels are free, so HasRoom answers TRUE even
    // though no free rectangle is 32 wide.
    EXPECT_TRUE(HasRoom(32, 32));
    EXPECT_FALSE(Alloc(32, 32, &rect));
    // Below a quarter the tree is searched (and left as it was).
    EXPECT_FALSE(HasRoom(30, 8));
    EXPECT_TRUE(HasRoom(24, 8));
    HGrTexture strip = Alloc(24, 64, &rect);
    EXPECT_TRUE(strip);
    // Larger than the sheet on one side: refused before the area is worked out (65536 x 65536
    // would wrap to 0 texels).
    EXPECT_FALSE(HasRoom(65536, 65536));
    EXPECT_FALSE(Alloc(65536, 65536, &rect));
    EXPECT_FALSE(Alloc(65, 1, &rect));
    HandleClose(strip);
    HandleClose(middle);
}

TEST_F(GrTextureSheetTest, DataIsCopiedInAndOutlivesTheSheet) {
    Create();
    Coord2u side{32, 32};
    CIGrTextureSheet *sheet =
        IGrTextureSheetCreate(&side, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIP_LEVELS);
    Coord2u imageDims{8, 4}, area{4, 2};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &imageDims, 1, nullptr);
    u32 *pixels = (u32 *)((void **)image)[0];
    for (u32 i = 0; i < 32; ++i)
        pixels[i] = 0xFF000000 | i;
    Rect2u r1, r2;
    CIGrTexture *first = IGrTextureSheetAllocData(sheet, &area, image, GR_FORMAT_ARGB8888,
                                                  &imageDims, 1, &r1);
    CIGrTexture *second = IGrTextureSheetAllocData(sheet, &area, image, GR_FORMAT_ARGB8888,
                                                   &imageDims, 1, &r2);
    GrImageFree(image);
    ASSERT_TRUE(first && second);
    HGrTexture handle = Keep(IGrTextureMakeHandle(first));
    first->Release();
    // The sheet goes first; the allocations keep the backing data.
    IGrTextureSheetDestroy(sheet);
    std::vector<u32> back = Pixels(handle, 32, 32);
    for (const Rect2u &r : {r1, r2}) {
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 4; ++x)
                EXPECT_EQ(back[(r.y0 + y) * 32 + r.x0 + x], 0xFF000000 | (y * 8 + x));
    }
    // Outside the allocations the texture is clear.
    EXPECT_EQ(back[31 * 32 + 31], 0u);
    second->Release();
}

}  // namespace
