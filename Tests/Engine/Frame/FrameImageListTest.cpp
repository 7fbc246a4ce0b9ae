/*
 * Checks how an image list hands out indexes, places images on pages, builds materials and copies
 * pixels. The fixture creates lists and closes them at the end; textures and materials are closed
 * where they are used. Expected texture windows are inset by half a texel on each side. Misuse is
 * tested with exit checks, which run in a child process and match the failed condition's text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/FrameTestHost.h"

namespace {

class FrameImageListTest : public FrameTestHost {
protected:
    void TearDown() override {
        // The lists are closed while the host is still up, since closing them after the base
        // TearDown would come too late.
        for (HFrameImageList list : m_lists)
            HandleClose(list);
        FrameTestHost::TearDown();
    }
    HFrameImageList Blank(u32 w, u32 h) {
        const Coord2u dims = {w, h};
        m_lists.push_back(FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &dims));
        return m_lists.back();
    }
    // Cuts square art into square images, artSide / imgSide to a row, with count limiting the
    // valid indexes.
    HFrameImageList Art(u32 artSide, u32 imgSide, u32 count) {
        const Coord2u img = {imgSide, imgSide}, art = {artSide, artSide};
        m_lists.push_back(FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, &img, &art, u"missing.tga", count));
        return m_lists.back();
    }
    // A square ARGB texture of the pixels that stays a blit source.
    static HGrTexture Source(std::vector<u32> &bits, u32 side) {
        // The vector must hold side * side pixels, one u32 for each.
        const Coord2u dims = {side, side};
        void *levels[1] = {bits.data()};
        return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, GR_TEXTURE_BLIT_SOURCE);
    }
    static CRefObj *MaterialObject(HFrameImageList list, u32 index) {
        // Returns the object behind the material handle for comparing identity. The handle is
        // closed before returning, so the pointer should be compared and not followed.
        Coord2f dims, pos;
        HGrMaterial m = FrameImageListGetMaterial(list, index, &dims, &pos);
        CRefObj *object = HandleGetObject(m, GR_MATERIAL_KEY);
        HandleClose(m);
        return object;
    }

    std::vector<HFrameImageList> m_lists;
};

TEST_F(FrameImageListTest, PositionsAndTextureWindows) {
    // A blank list of 40 x 40 images: one a 64 x 64 page.
    HFrameImageList blank = Blank(40, 40);
    // Two images of 40 would need 80 texels, so a 64 page holds one. Index 3 is therefore on page
    // 3 at its origin.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(FrameImageListAllocIndex(blank), i);
    Coord2u pos;
    EXPECT_EQ(FrameImageListImagePos(blank, 3, &pos), 3u);
    EXPECT_EQ(pos.x, 0u);
    EXPECT_EQ(pos.y, 0u);
    Coord2f texDims, texPos;
    HGrMaterial m = FrameImageListGetMaterial(blank, 3, &texDims, &texPos);
    ASSERT_NE(m, nullptr);
    HandleClose(m);
    // The window runs between the centres of the outer texels: it starts at 0.5 and spans 40 - 1 =
    // 39 of the page's 64 texels.
    EXPECT_FLOAT_EQ(texDims.x, 39.0f / 64);
    EXPECT_FLOAT_EQ(texDims.y, 39.0f / 64);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 64);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 64);
    Coord2f imgDims;
    EXPECT_EQ(FrameImageListGetImageDims(&imgDims, blank), &imgDims);
    EXPECT_EQ(imgDims.x, 40);

    // Art of 256 x 256 cut into 32 x 32 images: eight to a row.
    HFrameImageList art = Art(256, 32, 64);
    // Index 9 is row 1, column 1 of an eight-wide grid, hence (32, 32) on page 0.
    EXPECT_EQ(FrameImageListImagePos(art, 9, &pos), 0u);
    EXPECT_EQ(pos.x, 32u);
    EXPECT_EQ(pos.y, 32u);
    m = FrameImageListGetMaterial(art, 9, &texDims, &texPos);
    HandleClose(m);
    EXPECT_FLOAT_EQ(texPos.x, 32.0f / 256 + 0.5f / 256);
    EXPECT_FLOAT_EQ(texDims.x, 31.0f / 256);
    // The 64 images are indexes 0 to 63, so 64 is the first one refused.
    EXPECT_EXIT(FrameImageListGetMaterial(art, 64, &texDims, &texPos), testing::ExitedWithCode(1),
                "index < m_nextIndex");
}

TEST_F(FrameImageListTest, FreedIndexesComeBackLastFirst) {
    HFrameImageList list = Blank(16, 16);
    for (u32 i = 0; i < 8; ++i)
        FrameImageListAllocIndex(list);
    // Freed as 5 then 7, they return as 7 then 5. With the free list empty the next index is a new
    // one, 8.
    FrameImageListFreeIndex(list, 5);
    FrameImageListFreeIndex(list, 7);
    EXPECT_EQ(FrameImageListAllocIndex(list), 7u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 5u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
    FrameImageListFreeIndex(list, 2);
    // Freeing index 2 again is caught, and so is asking for its material below. The pattern is a
    // regular expression, so the asterisk is escaped.
    EXPECT_EXIT(FrameImageListFreeIndex(list, 2), testing::ExitedWithCode(1), "index != \\*ptr");
    Coord2f dims, pos;
    EXPECT_EXIT(FrameImageListGetMaterial(list, 2, &dims, &pos), testing::ExitedWithCode(1), "index != \\*ptr");
}

TEST_F(FrameImageListTest, MisuseIsFatal) {
    HFrameImageList a = Blank(16, 16), b = Blank(32, 16);
    // Index 0 is made valid in both lists, so the size comparison is what stops the copy.
    FrameImageListAllocIndex(a);
    FrameImageListAllocIndex(b);
    EXPECT_EXIT(FrameImageListCopy(a, 0, b, 0, 0), testing::ExitedWithCode(1), "m_imgDims == srcList.m_imgDims");
    EXPECT_EXIT(FrameImageListCopy(a, 0, nullptr, 0, 0), testing::ExitedWithCode(1), "srcList");
    Coord2f dims;
    EXPECT_EXIT(FrameImageListGetImageDims(&dims, nullptr), testing::ExitedWithCode(1), "imgList");
    // This added layer is accepted and the next is refused: a list has room for one layer beyond
    // the one it was created with.
    FrameImageListAddLayer(a, GR_FORMAT_ARGB8888, 0, 0);
    EXPECT_EXIT(FrameImageListAddLayer(a, GR_FORMAT_ARGB8888, 0, 0), testing::ExitedWithCode(1), "layer < LAYERS");
    // Each size is wrong in x alone: zero width with height 8, and art 16 wide but 64 tall for
    // images of 32.
    const Coord2u zero = {0, 8}, img = {32, 32}, art = {16, 64};
    EXPECT_EXIT(FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &zero), testing::ExitedWithCode(1), "imgDims.x");
    EXPECT_EXIT(FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, &img, &art, u"a.tga", 1), testing::ExitedWithCode(1),
                "artDims.x >= imgDims.x");
    // A closed list's handle is stale.
    HFrameImageList gone = FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &img);
    HandleClose(gone);
    EXPECT_EXIT(FrameImageListAllocIndex(gone), testing::ExitedWithCode(1), "");
}

TEST_F(FrameImageListTest, PageMaterialIsRebuiltOnlyForANewPageTexture) {
    HFrameImageList list = Blank(16, 16);
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 0, 0);
    FrameImageListAllocIndex(list);
    const Coord2u origin = {0, 0};
    std::vector<u32> bits(16 * 16, 0xFF00FF00u);
    HGrTexture source = Source(bits, 16);

    CRefObj *first = MaterialObject(list, 0);
    // Layer 0's page texture exists since the material was made: the same material.
    FrameImageListSetImage(list, 0, source, &origin, 0, 0);
    // Comparing object identity shows that the material was reused, which equal contents would not
    // prove.
    EXPECT_EQ(MaterialObject(list, 0), first);
    // Layer 1 needs a new page texture: the material is made again with both layers.
    FrameImageListSetImage(list, 0, source, &origin, 0, FRAME_IMAGE_LAYER1);
    CRefObj *second = MaterialObject(list, 0);
    EXPECT_NE(second, first);
    const Rect2u corner = {0, 0, 4, 4};
    // Layer 1's page texture exists by now, so drawing a 4 x 4 corner into it keeps the material.
    FrameImageListBlit(list, 0, &origin, source, &corner, 0, FRAME_IMAGE_LAYER1);
    EXPECT_EQ(MaterialObject(list, 0), second);
    HandleClose(source);
}

TEST_F(FrameImageListTest, CopyToTextureHoldsTheImage) {
    // Image 1 of a blank list of 4 x 4 images comes from a source texture's texels at (2, 2).
    const Coord2u srcDims = {8, 8};
    std::vector<u32> bits(64);
    // A texel's low bits hold its own index, so a copy shifted by even one texel gives different
    // values.
    for (u32 i = 0; i < 64; ++i)
        bits[i] = 0xFF000000u | i;
    HGrTexture source = Source(bits, srcDims.x);
    HFrameImageList list = Blank(4, 4);
    FrameImageListAllocIndex(list);
    // The second index is used so that the copy must honour the image's place in the list.
    FrameImageListAllocIndex(list);
    const Coord2u srcPos = {2, 2};
    FrameImageListSetImage(list, 1, source, &srcPos, 0, 0);
    Coord2f uvSize, uvPos;
    HGrTexture copy = FrameImageListCopyToTexture(list, 1, &uvSize, &uvPos);
    // The copy is a 4 x 4 texture of its own, so the window is 0.5 / 4 and 3 / 4 rather than
    // fractions of a page.
    EXPECT_FLOAT_EQ(uvPos.x, 0.5f / 4);
    EXPECT_FLOAT_EQ(uvSize.x, 3.0f / 4);
    std::vector<u32> out(16);
    // Runs the texture system's frame step before the pixels are read back.
    GrTextureProcessFrame();
    DdiTextureBlt(IGrTextureGetId(IGrTextureFromHandle(copy)), out.data(), GR_FORMAT_ARGB8888, 16, 0);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], bits[(y + 2) * 8 + x + 2]) << x << "," << y;
    HandleClose(copy);
    HandleClose(source);
}

}  // namespace
