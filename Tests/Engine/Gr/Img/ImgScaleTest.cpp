#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "Engine/Gr/Img/ImgScale.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<u32> ReadWords(std::istream &in, size_t count) {
    std::vector<u32> words(count);
    for (u32 &w : words)
        in >> std::hex >> w >> std::dec;
    return words;
}

}  // namespace

// Cases from Tools/ImgScaleReference.py, computed in double precision: every channel within 1.
TEST(ImgScale, MatchesDoublePrecisionReference) {
    std::ifstream file(TestDataPath("Img/ScaleReference.txt"));
    ASSERT_TRUE(file.good());
    std::string line;
    unsigned cases = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        Coord2u source, dest;
        float sharpness;
        in >> source.x >> source.y >> dest.x >> dest.y >> sharpness;
        std::vector<u32> pixels = ReadWords(in, (size_t)source.x * source.y);
        std::vector<u32> want = ReadWords(in, (size_t)dest.x * dest.y);
        ASSERT_FALSE(in.fail()) << line;
        std::vector<u32> got(want.size(), 0xDEADBEEF);
        ImgScale(got.data(), &dest, pixels.data(), &source, sharpness);
        for (size_t i = 0; i < want.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                int g = (int)((got[i] >> shift) & 0xFF), w = (int)((want[i] >> shift) & 0xFF);
                ASSERT_LE(std::abs(g - w), 1) << source.x << "x" << source.y << " to " << dest.x
                                              << "x" << dest.y << " pixel " << i << " shift " << shift;
            }
        ++cases;
    }
    EXPECT_EQ(cases, 8u);
}

TEST(ImgScale, ExactCases) {
    // Same size: an exact copy, translucent pixels included.
    u32 src[16];
    for (u32 i = 0; i < 16; ++i)
        src[i] = (i * 17) << 24 | (i * 0x0F0E0D);
    u32 out[16];
    Coord2u four = {4, 4};
    ImgScale(out, &four, src, &four, 0.5f);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], src[i]) << i;

    // Halving without sharpening averages the four pixels.
    u32 quad[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    Coord2u one = {1, 1}, two = {2, 2};
    ImgScale(out, &one, quad, &two, 0.0f);
    EXPECT_EQ(out[0], 0xFF404040u);

    // A source pixel of alpha 0 gives no colour to a translucent result.
    u32 mixed[4] = {0x80FF0000, 0x00FFFFFF, 0x80FF0000, 0x00FFFFFF};
    ImgScale(out, &one, mixed, &two, 0.0f);
    EXPECT_EQ(out[0], 0x40FF0000u);
}
