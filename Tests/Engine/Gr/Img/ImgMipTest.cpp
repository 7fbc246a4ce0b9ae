#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

u32 Pixel(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

CImgMipShrinker *Shrinker(unsigned format) {
    ImgRegisterAll();
    CImgMipShrinker *s = ImgMipFind(format);
    EXPECT_NE(s, nullptr) << format;
    return s;
}

std::vector<u8> Words(const std::vector<u32> &words, u32 bytes) {
    std::vector<u8> out(words.size() * bytes);
    for (size_t i = 0; i < words.size(); ++i)
        memcpy(&out[i * bytes], &words[i], bytes);
    return out;
}

// Runs one operation over packed levels.
std::vector<u32> Shrink(unsigned format, char op, Coord2u destDims,
                        const std::vector<u32> &source) {
    u32 bytes = ImgFmtGetBitsPerPixel(format) / 8;
    std::vector<u8> src = Words(source, bytes), dst(destDims.x * destDims.y * bytes);
    CImgMipShrinker *s = Shrinker(format);
    if (op == 'B')
        s->ShrinkXY(dst.data(), 0, &destDims, src.data(), 0);
    else if (op == 'X')
        s->ShrinkX(dst.data(), 0, &destDims, src.data(), 0);
    else
        s->ShrinkY(dst.data(), 0, &destDims, src.data(), 0);
    std::vector<u32> out(destDims.x * destDims.y);
    for (size_t i = 0; i < out.size(); ++i)
        memcpy(&out[i], &dst[i * bytes], bytes);
    return out;
}

u32 ShrinkOne(unsigned format, char op, std::vector<u32> source) {
    return Shrink(format, op, {1, 1}, source)[0];
}

std::vector<u32> Encode(std::vector<u32> texels, unsigned alphaEnc, unsigned colorMode) {
    u32 words[4];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels.data(), alphaEnc, colorMode);
    return std::vector<u32>(words, words + count);
}

}  // namespace

// Every uncompressed format with a shrinker, every operation, against the rules as a small
// Python program computes them (Tools/ImgMipReference.py, its output committed).
TEST(ImgMip, ReductionsMatchReference) {
    std::ifstream in(std::string(getenv("VY_TEST_DATA")) + "/Img/MipReference.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    unsigned cases = 0;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        unsigned format;
        std::string op, word;
        Coord2u dims;
        ss >> format >> op >> dims.x >> dims.y;
        std::vector<u32> source, want;
        std::vector<u32> *into = &source;
        while (ss >> word) {
            if (word == ":")
                into = &want;
            else
                into->push_back((u32)std::stoul(word, nullptr, 16));
        }
        char kind = op == "XY" ? 'B' : op[0];
        EXPECT_EQ(Shrink(format, kind, dims, source), want) << line.substr(0, 8);
        ++cases;
    }
    EXPECT_EQ(cases, 144u);
}

TEST(ImgMip, RuleCases) {
    auto red = [](u32 v) { return (v >> 16) & 0xFF; };
    auto alpha = [](u32 v) { return v >> 24; };
    // Transparent texels' colours do not count.
    u32 v = ImgMipAverageQuad(Pixel(255, 200, 0, 0), Pixel(255, 100, 0, 0), Pixel(0, 50, 0, 0),
                              Pixel(0, 10, 0, 0));
    EXPECT_EQ(alpha(v), 127u);
    EXPECT_EQ(red(v), 150u);
    v = ImgMipAverageQuad(Pixel(128, 1, 0, 0), Pixel(128, 2, 0, 0), Pixel(128, 2, 0, 0),
                          Pixel(128, 2, 0, 0));
    EXPECT_EQ(v, Pixel(128, 2, 0, 0));
    EXPECT_EQ(ImgMipAveragePair(Pixel(255, 9, 8, 7), Pixel(0, 200, 200, 200)), Pixel(127, 9, 8, 7));
    EXPECT_EQ(ShrinkOne(GR_FORMAT_ARGB8888, 'X', {Pixel(255, 9, 8, 7), Pixel(0, 200, 200, 200)}),
              Pixel(127, 9, 8, 7));

    EXPECT_EQ(ShrinkOne(GR_FORMAT_ARGB4444, 'B', {0xF800, 0xF400, 0x0FFF, 0x0FFF}), 0x7600u);
    // One-bit alpha: the opaque texels' mean; a lone opaque texel stays transparent.
    EXPECT_EQ(ShrinkOne(GR_FORMAT_ARGB1555, 'B', {0xFC00, 0x83E0, 0x801F, 0x7FFF}),
              0x8000u | 10u << 10 | 10u << 5 | 10u);
    EXPECT_EQ(ShrinkOne(GR_FORMAT_ARGB1555, 'B', {30u << 10 | 0x8000, 0x7FFF, 0x1234, 0}),
              30u << 10);
    EXPECT_EQ(ShrinkOne(GR_FORMAT_ARGB1555, 'X', {0x7FFF, 0x8123}), 0x8123u);
    EXPECT_EQ(ShrinkOne(GR_FORMAT_RGB565, 'B', {0xFFFF, 0, 0, 0}), 8u << 11 | 16u << 5 | 8u);
    EXPECT_EQ(ShrinkOne(GR_FORMAT_RGB565, 'B', {0xFFFF, 0xFFFF, 0, 0}), 16u << 11 | 32u << 5 | 16u);
    EXPECT_EQ(ShrinkOne(GR_FORMAT_RGB555, 'B', {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), 0x7FFFu);

    EXPECT_EQ(ImgMipUnpremultiply(Pixel(128, 64, 64, 64)), Pixel(128, 127, 127, 127));
    EXPECT_EQ(ImgMipUnpremultiply(Pixel(0, 64, 3, 200)), Pixel(0, 64, 3, 200));
    EXPECT_EQ(ImgMipUnpremultiply(Pixel(10, 200, 0, 0)), Pixel(10, 255, 0, 0));
}

// Each level is made by the operation that halves its sides: 8 x 2 -> 4 x 1 both ways, then
// 2 x 1 the width only; 1 x 4 -> 1 x 2 the height only. Pitched levels keep their row gaps.
TEST(ImgMip, RegenerateChooseOperationAndPitches) {
    std::mt19937 rng(3);
    std::vector<u32> l0(16 * 2, 0xEEEEEEEE);  // 8 x 2 at a pitch of 16 texels
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 8; ++x)
            l0[y * 16 + x] =
                Pixel(rng() % 2 ? 255 : rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
    std::vector<u32> l1(4, 0), l2(2, 0), l3(1, 0);
    void *levels[4] = {l0.data(), l1.data(), l2.data(), l3.data()};
    Coord2u dims = {8, 2};
    unsigned pitches[4] = {64, 0, 0, 0};
    ImgRegisterAll();
    ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &dims, pitches, 1, 4);
    for (u32 x = 0; x < 4; ++x)
        EXPECT_EQ(l1[x],
                  ImgMipAverageQuad(l0[2 * x], l0[2 * x + 1], l0[16 + 2 * x], l0[16 + 2 * x + 1]));
    for (u32 x = 0; x < 2; ++x)
        EXPECT_EQ(l2[x], ImgMipAveragePair(l1[2 * x], l1[2 * x + 1]));
    EXPECT_EQ(l3[0], ImgMipAveragePair(l2[0], l2[1]));

    // Provided = requested: nothing is written.
    l3[0] = 0x12345678;
    ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &dims, pitches, 4, 4);
    EXPECT_EQ(l3[0], 0x12345678u);

    u8 tall[4] = {10, 20, 30, 41}, half[2] = {}, one[1] = {};
    void *tallLevels[3] = {tall, half, one};
    Coord2u tallDims = {1, 4};
    ImgMipRegenerate(tallLevels, GR_FORMAT_L8, &tallDims, nullptr, 1, 3);
    EXPECT_EQ(half[0], 15);
    EXPECT_EQ(half[1], 36);
    EXPECT_EQ(one[0], 26);
}

// Block formats: the source blocks feeding each part of a destination block, the parts that
// begin outside the level repeating the part read last, and the encoder's modes per format.
namespace {

// The block path as the rules tell it, one destination block of a 2 x 2 halving.
std::vector<u32> ExpectedBlock(const u32 *const sources[4], const Coord2u &destDims, u32 bx, u32 by,
                               unsigned format) {
    unsigned alphaEnc, colorMode;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    u32 out[16], part[4] = {};
    for (u32 q = 0; q < 4; ++q) {
        if (bx * 4 + (q % 2) * 2 < destDims.x && by * 4 + (q / 2) * 2 < destDims.y) {
            u32 t[16];
            ImgDxtDecodeBlock(t, sources[q], alphaEnc, IMG_DXT_COLOR_PLAIN);
            for (u32 v = 0; v < 2; ++v)
                for (u32 u = 0; u < 2; ++u) {
                    const u32 *p = &t[2 * v * 4 + 2 * u];
                    part[v * 2 + u] = ImgMipAverageQuad(p[0], p[1], p[4], p[5]);
                }
        }
        for (u32 i = 0; i < 4; ++i)
            out[((q / 2) * 2 + i / 2) * 4 + (q % 2) * 2 + i % 2] = part[i];
    }
    return Encode(std::vector<u32>(out, out + 16), alphaEnc, colorMode);
}

std::vector<u32> RandomBlock(std::mt19937 &rng, unsigned format) {
    unsigned alphaEnc, colorMode;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    std::vector<u32> texels(16);
    for (u32 &t : texels)
        t = rng() | (rng() % 3 == 0 ? 0xFF000000 : 0);
    return Encode(texels, alphaEnc, colorMode);
}

}  // namespace

TEST(ImgMip, BlockLevels) {
    std::mt19937 rng(5);
    // A 2 x 8 DXT5 level from a packed 4 x 16 one: the source pitch is one block, all four
    // source blocks are read and the two destination blocks lie one block apart.
    std::vector<u32> source;
    for (u32 i = 0; i < 4; ++i) {
        std::vector<u32> b = RandomBlock(rng, GR_FORMAT_DXT5);
        source.insert(source.end(), b.begin(), b.end());
    }
    std::vector<u32> dest(8, 0);
    void *levels[2] = {source.data(), dest.data()};
    Coord2u dims = {4, 16}, destDims = {2, 8};
    ImgRegisterAll();
    ImgMipRegenerate(levels, GR_FORMAT_DXT5, &dims, nullptr, 1, 2);
    for (u32 by = 0; by < 2; ++by) {
        const u32 *block0 = &source[(2 * by) * 4], *block1 = &source[(2 * by + 1) * 4];
        const u32 *feeds[4] = {block0, nullptr, block1, nullptr};
        std::vector<u32> want = ExpectedBlock(feeds, destDims, 0, by, GR_FORMAT_DXT5);
        EXPECT_EQ(std::vector<u32>(dest.begin() + by * 4, dest.begin() + by * 4 + 4), want) << by;
    }

    // A 2 x 2 level holds its four texels in every quadrant of its block.
    std::vector<u32> one = RandomBlock(rng, GR_FORMAT_DXT3), out(4, 0);
    void *small[2] = {one.data(), out.data()};
    Coord2u four = {4, 4};
    ImgMipRegenerate(small, GR_FORMAT_DXT3, &four, nullptr, 1, 2);
    u32 t[16], q[4];
    ImgDxtDecodeBlock(t, one.data(), IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
    for (u32 i = 0; i < 4; ++i) {
        const u32 *p = &t[(i / 2) * 8 + (i % 2) * 2];
        q[i] = ImgMipAverageQuad(p[0], p[1], p[4], p[5]);
    }
    std::vector<u32> texels = {q[0], q[1], q[0], q[1], q[2], q[3], q[2], q[3],
                               q[0], q[1], q[0], q[1], q[2], q[3], q[2], q[3]};
    EXPECT_EQ(out, Encode(texels, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN));
}

// The per-format decoding and reduction of the block classes, on one quadrant's texels.
TEST(ImgMip, BlockClasses) {
    auto shrinkBlock = [](unsigned format, std::vector<u32> texels, unsigned alphaEnc,
                          unsigned colorMode) {
        std::vector<u32> block = Encode(texels, alphaEnc, colorMode), out(block.size(), 0);
        void *levels[2] = {block.data(), out.data()};
        Coord2u dims = {4, 4};
        ImgMipRegenerate(levels, format, &dims, nullptr, 1, 2);
        return out;
    };
    auto repeat = [](u32 v) { return std::vector<u32>(16, v); };
    // The four texels of a 2 x 2 level in every quadrant.
    auto quadrants = [](u32 q0, u32 q1, u32 q2, u32 q3) {
        return std::vector<u32>{q0, q1, q0, q1, q2, q3, q2, q3, q0, q1, q0, q1, q2, q3, q2, q3};
    };
    ImgRegisterAll();
    // DXT1: red and blue opaque and two transparent texels give opaque (127, 0, 127); red with
    // three transparent texels gives transparent red. Transparent texels read as the block's
    // midpoint colour.
    auto transparentOf = [](const std::vector<u32> &texels) {
        std::vector<u32> block = Encode(texels, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        u32 p[16];
        ImgDxtDecodeBlock(p, block.data(), IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        return p[2];
    };
    std::vector<u32> t = repeat(0);
    t[0] = Pixel(255, 255, 0, 0);
    t[1] = Pixel(255, 0, 0, 255);
    u32 m = transparentOf(t);
    EXPECT_EQ(shrinkBlock(GR_FORMAT_DXT1, t, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN),
              Encode(quadrants(Pixel(255, 127, 0, 127), m, m, m), IMG_DXT_ALPHA_1BIT,
                     IMG_DXT_COLOR_PLAIN));
    t[1] = 0;
    m = transparentOf(t);
    EXPECT_EQ(
        shrinkBlock(GR_FORMAT_DXT1, t, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN),
        Encode(quadrants(Pixel(0, 255, 0, 0), m, m, m), IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN));

    // DXTA by the plain mean of its alpha; the 2 x 2 level repeats its quadrant.
    t = repeat(0x40000000);
    t[0] = t[1] = t[4] = t[5] = 0x80000000;
    std::vector<u32> want = repeat(0x40000000);
    want[0] = want[2] = want[8] = want[10] = 0x80000000;
    EXPECT_EQ(shrinkBlock(GR_FORMAT_DXTA, t, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE),
              Encode(want, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE));

    // DXT2 texels are divided back before the mean and multiplied again by the encoder.
    std::vector<u32> block = {0xBBBBBBBB, 0xBBBBBBBB};
    std::vector<u32> colour =
        Encode(repeat(Pixel(255, 16, 16, 16)), IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    block.insert(block.end(), colour.begin(), colour.end());
    std::vector<u32> out(4, 0);
    void *levels[2] = {block.data(), out.data()};
    Coord2u dims = {4, 4};
    ImgMipRegenerate(levels, GR_FORMAT_DXT2, &dims, nullptr, 1, 2);
    EXPECT_EQ(out, Encode(repeat(Pixel(0xBB, 21, 21, 21)), IMG_DXT_ALPHA_EXPLICIT,
                          IMG_DXT_COLOR_PREMULTIPLIED));
}

// The partly covered DXT5 blit: level 0 converts its one block; every smaller level rebuilds the
// block the region touches from the level above, and no other block changes.
TEST(ImgMip, BlitRebuildsBlockLevels) {
    ImgRegisterAll();
    Coord2u destDims = {16, 16}, sourceDims = {4, 4}, pos = {4, 8};
    const u32 levels = 5;
    std::mt19937 rng(9);
    std::vector<std::vector<u32>> dest(levels);
    for (u32 l = 0; l < levels; ++l) {
        u32 blocks = (u32)(ImgCalcLevelBytes(GR_FORMAT_DXT5, &destDims, l) / 16);
        for (u32 b = 0; b < blocks; ++b) {
            std::vector<u32> block = RandomBlock(rng, GR_FORMAT_DXT5);
            dest[l].insert(dest[l].end(), block.begin(), block.end());
        }
    }
    std::vector<u32> source(16);
    for (u32 &p : source)
        p = rng();
    std::vector<std::vector<u32>> before = dest;
    void *destBits[levels], *sourceBits[1] = {source.data()};
    for (u32 l = 0; l < levels; ++l)
        destBits[l] = dest[l].data();
    Rect2u rect = {0, 0, 4, 4};
    ImgBlt(destBits, nullptr, GR_FORMAT_DXT5, &pos, &destDims, nullptr, sourceBits, nullptr,
           GR_FORMAT_ARGB8888, &rect, &sourceDims, nullptr, levels, 0, nullptr);

    // The block at column 1, row 2 of level 0 holds the source; every other block stays.
    std::vector<u32> texels = source;
    std::vector<u32> encoded = Encode(texels, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
    u32 touched0 = (2 * 4 + 1) * 4;
    EXPECT_EQ(std::vector<u32>(dest[0].begin() + touched0, dest[0].begin() + touched0 + 4),
              encoded);
    // Below, the touched block (0, 0) of each level is the reduction of the level above, read
    // in quadrants; the rest is unchanged.
    for (u32 l = 1; l < levels; ++l) {
        Coord2u above, here;
        ImgCalcLevelDims(&above, &destDims, l - 1);
        ImgCalcLevelDims(&here, &destDims, l);
        u32 aboveCols = (above.x + 3) / 4;
        u32 bx = (pos.x >> l) / 4, by = (pos.y >> l) / 4;
        auto at = [&](u32 x, u32 y) -> const u32 * {
            x = x < aboveCols ? x : 0;
            y = y < (above.y + 3) / 4 ? y : 0;
            return &dest[l - 1][(y * aboveCols + x) * 4];
        };
        const u32 *feeds[4] = {at(2 * bx, 2 * by), at(2 * bx + 1, 2 * by), at(2 * bx, 2 * by + 1),
                               at(2 * bx + 1, 2 * by + 1)};
        u32 cols = (here.x + 3) / 4, index = (by * cols + bx) * 4;
        EXPECT_EQ(std::vector<u32>(dest[l].begin() + index, dest[l].begin() + index + 4),
                  ExpectedBlock(feeds, here, bx, by, GR_FORMAT_DXT5))
            << "level " << l;
        for (u32 i = 0; i < dest[l].size(); ++i)
            if (i / 4 * 4 != index) {
                EXPECT_EQ(dest[l][i], before[l][i]) << "level " << l << " word " << i;
            }
    }
    for (u32 i = 0; i < dest[0].size(); ++i)
        if (i / 4 * 4 != touched0) {
            EXPECT_EQ(dest[0][i], before[0][i]) << "level 0 word " << i;
        }
}

TEST(ImgMipDeathTest, Preconditions) {
    ImgRegisterAll();
    u32 bits[64] = {};
    void *levels[3] = {bits, bits + 32, bits + 48};
    Coord2u dims = {4, 4}, odd = {6, 4}, one = {1, 1};
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_R32F, &dims, nullptr, 1, 1),
                testing::ExitedWithCode(1), "shrink");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_DXTN, &dims, nullptr, 1, 2),
                testing::ExitedWithCode(1), "shrink");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_P8, &dims, nullptr, 1, 2),
                testing::ExitedWithCode(1), "IMG_FMT_PALETTED");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &dims, nullptr, 0, 1),
                testing::ExitedWithCode(1), "levelsProvided");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &dims, nullptr, 2, 1),
                testing::ExitedWithCode(1), "levelsProvided <= levelsRequested");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &odd, nullptr, 2, 3),
                testing::ExitedWithCode(1), "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    Coord2u oddY = {4, 6};
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &oddY, nullptr, 2, 3),
                testing::ExitedWithCode(1), "\\(prevDims.y == 1\\) \\|\\| !\\(prevDims.y & 1\\)");
    EXPECT_EXIT(ImgMipRegenerate(levels, GR_FORMAT_ARGB8888, &one, nullptr, 1, 2),
                testing::ExitedWithCode(1), "prevDims.y > nextDims.y");
}
