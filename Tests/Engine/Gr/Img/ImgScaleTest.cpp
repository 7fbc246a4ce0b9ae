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

namespace {

// The filter one channel at a time, as stored files were made: for each of the 4 x 4 source
// pixels, row by row and left to right, alpha and every colour add weight * value and the
// alpha-weighted colours add (weight * alpha) * value, in single precision. The mip levels of
// converted files come from these sums, so the scaler must give exactly these bytes.
u32 ReferencePixel(const std::vector<u32> &src, const Coord2u &dims, const int rows[4],
                   const int cols[4], const float wy[4], const float wx[4]) {
    float a = 0, plain[3] = {0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            u32 p = src[(size_t)rows[r] * dims.x + cols[c]];
            float w = wy[r] * wx[c], pa = (float)(p >> 24);
            a += w * pa;
            for (int ch = 0; ch < 3; ++ch) {
                float v = (float)((p >> (8 * ch)) & 0xFF);
                plain[ch] += w * v;
                weighted[ch] += w * pa * v;
            }
        }
    auto clamp = [](float v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    a = clamp(a);
    u32 alpha = MathRoundToUnsigned(a), out = alpha << 24;
    for (int ch = 0; ch < 3; ++ch)
        out |= MathRoundToUnsigned(clamp(alpha != 0 && alpha != 255 ? weighted[ch] / a : plain[ch]))
               << (8 * ch);
    return out;
}

void ReferenceWeights(float w[4], float t, float s) {
    w[0] = s * (-t * t * t + 2 * t * t - t);
    w[1] = (2 - s) * t * t * t + (s - 3) * t * t + 1;
    w[2] = (s - 2) * t * t * t + (3 - 2 * s) * t * t + s * t;
    w[3] = s * (t * t * t - t * t);
}

int WrapIndex(int i, u32 n) {
    int m = i % (int)n;
    return m < 0 ? m + (int)n : m;
}

std::vector<u32> ReferenceScale(const std::vector<u32> &src, const Coord2u &s, const Coord2u &d,
                                float sharpness) {
    // Halving to powers of two weighs every sample with the kernel's two inner weights at 0.5.
    const bool halve = MathIsPow2(d.x) && MathIsPow2(d.y) && s.x == 2 * d.x && s.y == 2 * d.y;
    auto taps = [&](u32 i, u32 destSize, u32 sourceSize, int index[4], float w[4]) {
        float pos = 1.0f / (float)destSize * (((float)i + 0.5f) * (float)sourceSize) - 0.5f;
        int whole = MathFloorToInt(pos);
        ReferenceWeights(w, pos - (float)whole, sharpness);
        if (halve) {
            w[0] = w[3];
            w[1] = w[2];
        }
        for (int k = 0; k < 4; ++k)
            index[k] = WrapIndex(whole - 1 + k, sourceSize);
    };
    std::vector<u32> out((size_t)d.x * d.y);
    for (u32 i = 0; i < d.y; ++i)
        for (u32 j = 0; j < d.x; ++j) {
            int rows[4], cols[4];
            float wy[4], wx[4];
            taps(i, d.y, s.y, rows, wy);
            taps(j, d.x, s.x, cols, wx);
            out[(size_t)i * d.x + j] = ReferencePixel(src, s, rows, cols, wy, wx);
        }
    return out;
}

}  // namespace

// Halving and general sizes, opaque, keyed and translucent images, several sharpness values:
// every byte as the one-channel-at-a-time sums give it.
TEST(ImgScale, GivesTheBytesOfThePlainSums) {
    u32 seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    const float sharpness[] = {0.0f, 0.5f, 1.0f, 0.3f, 2.0f};
    const Coord2u sizes[][2] = {{{8, 8}, {4, 4}},   {{64, 32}, {32, 16}}, {{2, 16}, {1, 8}},
                                {{2, 2}, {1, 1}},   {{5, 7}, {3, 9}},     {{16, 16}, {7, 5}},
                                {{1, 1}, {4, 2}},   {{33, 3}, {12, 2}}};
    unsigned compared = 0;
    for (const auto &size : sizes)
        for (int alphas = 0; alphas < 3; ++alphas)
            for (float s : sharpness) {
                const Coord2u &source = size[0], &dest = size[1];
                std::vector<u32> pixels((size_t)source.x * source.y);
                for (u32 &p : pixels) {
                    u32 keyed = next() % 3 ? 255 : 0;
                    u32 a = alphas == 0 ? 255 : alphas == 1 ? keyed : next() & 0xFF;
                    p = a << 24 | (next() & 0xFFFFFF);
                }
                std::vector<u32> want = ReferenceScale(pixels, source, dest, s);
                std::vector<u32> got(want.size(), 0xDEADBEEF);
                ImgScale(got.data(), &dest, pixels.data(), &source, s);
                for (size_t i = 0; i < want.size(); ++i, ++compared)
                    ASSERT_EQ(got[i], want[i]) << source.x << "x" << source.y << " to " << dest.x
                                               << "x" << dest.y << " sharpness " << s
                                               << " alphas " << alphas << " pixel " << i;
            }
    EXPECT_GT(compared, 1000u);
}
