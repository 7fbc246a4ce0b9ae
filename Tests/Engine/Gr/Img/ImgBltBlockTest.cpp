// The blit's walk between formats of different block sizes, seen through recording converters
// registered under keys no unit uses (flag 2 onto DXT3 and onto ARGB 8888 from DXT1).
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

struct Call {
    const void *dest;
    unsigned destPitch;
    const void *source;
    unsigned sourcePitch;
    Coord2u dims;
};

std::vector<Call> g_calls;

class CRecorder final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        g_calls.push_back({destBits, destPitch, sourceBits, sourcePitch, *dims});
    }
};

constexpr u32 FLAGS = GR_BLT_PRESERVE_DEST_ALPHA;
CRecorder s_encodeDxt3, s_decodeDxt1;

class ImgBltBlock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ImgBltRegister(&s_encodeDxt3, GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, FLAGS);
        ImgBltRegister(&s_decodeDxt1, GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, FLAGS);
    }
    // The registry's own test counts every converter the program holds.
    static void TearDownTestSuite() {
        ImgBltUnregisterForTest(&s_encodeDxt3);
        ImgBltUnregisterForTest(&s_decodeDxt1);
    }
    void SetUp() override { g_calls.clear(); }
};

u8 g_dest[4][4096];
u8 g_source[4][4096];

}  // namespace

// A 4 x 4 region onto (4, 8) of a 16 x 16 DXT3 image: the block at column 1, row 2.
TEST_F(ImgBltBlock, BlockDestination) {
    void *dest[1] = {g_dest[0]}, *source[1] = {g_source[0]};
    Coord2u pos = {4, 8}, destDims = {16, 16}, sourceDims = {4, 4};
    Rect2u rect = {0, 0, 4, 4};
    unsigned passes = 0;
    ImgBlt(dest, nullptr, GR_FORMAT_DXT3, &pos, &destDims, nullptr, source, nullptr,
           GR_FORMAT_ARGB8888, &rect, &sourceDims, nullptr, 1, FLAGS, &passes);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ((const u8 *)g_calls[0].dest - g_dest[0], 1 * 16 + 2 * 64);
    EXPECT_EQ(g_calls[0].destPitch, 64u);
    EXPECT_EQ(g_calls[0].source, g_source[0]);
    EXPECT_EQ(g_calls[0].sourcePitch, 16u);
    EXPECT_EQ(g_calls[0].dims.x, 4u);
    EXPECT_EQ(g_calls[0].dims.y, 4u);
}

// A block source into a pixel destination keeps converting while whole source blocks line up:
// levels 0 and 1 of a 16 x 16 DXT1 image onto (4, 0) of a 32 x 16 image.
TEST_F(ImgBltBlock, BlockSourceOverLevels) {
    void *dest[2] = {g_dest[0], g_dest[1]}, *source[2] = {g_source[0], g_source[1]};
    Coord2u pos = {4, 0}, destDims = {32, 16}, sourceDims = {16, 16};
    Rect2u rect = {0, 0, 16, 16};
    ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, &pos, &destDims, nullptr, source, nullptr,
           GR_FORMAT_DXT1, &rect, &sourceDims, nullptr, 2, FLAGS, nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ((const u8 *)g_calls[0].dest - g_dest[0], 4 * 4);
    EXPECT_EQ(g_calls[0].dims.x, 16u);
    EXPECT_EQ(g_calls[0].dims.y, 16u);
    EXPECT_EQ(g_calls[0].sourcePitch, 4u * 8);
    EXPECT_EQ((const u8 *)g_calls[1].dest - g_dest[1], 2 * 4);
    EXPECT_EQ(g_calls[1].destPitch, 16u * 4);
    EXPECT_EQ(g_calls[1].source, g_source[1]);
    EXPECT_EQ(g_calls[1].sourcePitch, 2u * 8);
    EXPECT_EQ(g_calls[1].dims.x, 8u);
    EXPECT_EQ(g_calls[1].dims.y, 8u);
}

// A source rectangle starting one block in: the region starts at that block's first pixel.
TEST_F(ImgBltBlock, BlockSourceOffset) {
    void *dest[1] = {g_dest[0]}, *source[1] = {g_source[0]};
    Coord2u pos = {0, 0}, destDims = {16, 16}, sourceDims = {16, 16};
    Rect2u rect = {4, 8, 16, 16};
    ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, &pos, &destDims, nullptr, source, nullptr,
           GR_FORMAT_DXT1, &rect, &sourceDims, nullptr, 1, FLAGS, nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ((const u8 *)g_calls[0].source - g_source[0], 1 * 8 + 2 * 32);
    EXPECT_EQ(g_calls[0].dims.x, 12u);
    EXPECT_EQ(g_calls[0].dims.y, 8u);
}
