/*
 * Checks the code that writes and combines DXT blocks for terrain textures, by decoding its output
 * with squish and comparing the pixels with a plain reference calculation. Small helpers build
 * source blocks from endpoints, 2-bit codes and 4-bit alphas. The tests then cover encoding an
 * alpha block, blending three layers into one DXT1 block, and reducing four blocks to one, up to a
 * whole chain of levels. Where a result must be exact, the block's bytes are compared instead.
 */
#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/TerrainTex.h"
#include "Engine/Map/Terrain/TerrainTexBlock.h"

namespace {

struct Rgba {
    u8 px[16][4];
};

// The flag chooses the format and with it how much is read: 8 bytes for DXT1, 16 for DXT3 and
// DXT5. The output is 16 RGBA pixels, row by row.
Rgba Decode(const u8 *block, int flags) {
    Rgba r;
    squish::Decompress(&r.px[0][0], block, flags);
    return r;
}

// A DXT1 colour block with the given endpoints and per-pixel codes.
void MakeColor(u16 c0, u16 c1, const u8 codes[16], u8 out[8]) {
    // Endpoints are stored low byte first, c0 before c1.
    out[0] = (u8)c0, out[1] = (u8)(c0 >> 8), out[2] = (u8)c1, out[3] = (u8)(c1 >> 8);
    u32 bits = 0;
    // Pixel 0 takes the lowest two bits. Without codes each pixel gets code 0 and so shows c0.
    for (u32 i = 0; i < 16; ++i)
        bits |= (u32)(codes ? codes[i] : 0) << (2 * i);
    std::memcpy(out + 4, &bits, 4);
}

// A DXT3 layer: 4-bit alphas over a colour block.
struct Layer {
    u8 b[16];
};
Layer MakeLayer(const u8 alpha[16], u16 c0, u16 c1, const u8 *codes) {
    // The zero fill matters, because the loop below only ORs bits in.
    Layer l{};
    // Two pixels share a byte, the even one in the low half: alphas 5 and 10 for pixels 0 and 1
    // give 0xA5.
    for (u32 i = 0; i < 16; ++i)
        l.b[i / 2] |= (u8)((alpha[i] & 15) << (4 * (i & 1)));
    MakeColor(c0, c1, codes, l.b + 8);
    return l;
}
Layer SolidLayer(u8 alpha, u16 colour) {
    u8 a[16];
    std::memset(a, alpha, 16);
    return MakeLayer(a, colour, colour, nullptr);
}

TEST(TerrainTexBlock, AlphaBlocksDecodeToTheInvertedBytes) {
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    struct Case {
        const char *name;
        u8 lo, hi;
    } cases[] = {{"equal", 90, 90}, {"one apart", 40, 41}, {"narrow", 100, 113},
                 {"wide", 0, 255},  {"upper", 200, 255}};
    for (const Case &c : cases) {
        // Rows 6 bytes apart: the stride is honoured for the source and the averages.
        const u32 stride = 6;
        u8 src[4 * stride], avg[2 * stride];
        // The filler marks the gap between rows: reading it would upset the averages or pixels,
        // and writing over it in avg is caught at the end of the loop.
        std::memset(src, 0xEE, sizeof src);
        std::memset(avg, 0xEE, sizeof avg);
        std::uniform_int_distribution<int> d(c.lo, c.hi);
        for (u32 k = 0; k < 16; ++k)
            src[(k / 4) * stride + k % 4] = (u8)d(rng);
        // Pins both ends of the range, so the block really spans lo to hi whatever the generator
        // drew.
        src[0] = c.lo, src[stride + 3] = c.hi;
        u8 block[16];
        // The low half of the colour word is the first endpoint, pure green, and the high half is
        // 0. The pixels use code 0, so the decoded colour is green throughout.
        TerrainEncodeAlphaBlock(src, stride, 0x07E0, block, avg);
        const Rgba r = Decode(block, squish::kDxt5);
        // Eight alpha levels over the range lie (hi - lo) / 7 apart, so the nearest is at most
        // half of that away, plus 1 for rounding. The range 0 to 255 gives 18 + 1 = 19.
        const int tol = (c.hi - c.lo) / 14 + 1;
        for (u32 k = 0; k < 16; ++k) {
            const int want = 255 - src[(k / 4) * stride + k % 4];
            EXPECT_NEAR(r.px[k][3], want, tol) << c.name << " pixel " << k;
            EXPECT_EQ(r.px[k][0], 0) << c.name;
            EXPECT_EQ(r.px[k][1], 255) << c.name;
            EXPECT_EQ(r.px[k][2], 0) << c.name;
        }
        for (u32 j = 0; j < 2; ++j)
            for (u32 i = 0; i < 2; ++i) {
                // The averages come from the source bytes as they are, not the inverted ones, and
                // the division rounds down. They are laid out with the same stride as the source.
                const u8 *s = src + 2 * j * stride + 2 * i;
                EXPECT_EQ(avg[j * stride + i], (s[0] + s[1] + s[stride] + s[stride + 1]) / 4)
                    << c.name;
            }
        EXPECT_EQ(avg[2], 0xEE) << c.name;
        EXPECT_EQ(avg[stride + 2], 0xEE) << c.name;
    }
}

TEST(TerrainTexBlock, AlphaBlockExamples) {
    u8 src[16], avg[8], block[16];
    std::memset(src, 77, 16);
    // The colour word's halves are the two endpoint colours.
    TerrainEncodeAlphaBlock(src, 4, 0x5678'1234, block, avg);
    // A flat block stores the inverted value, 178, at both ends and leaves the index bytes at
    // zero.
    EXPECT_EQ(block[0], 255 - 77);
    EXPECT_EQ(block[1], 255 - 77);
    for (u32 b = 2; b < 8; ++b)
        EXPECT_EQ(block[b], 0);
    EXPECT_EQ(block[8] | block[9] << 8, 0x1234);
    EXPECT_EQ(block[10] | block[11] << 8, 0x5678);
    for (u32 b = 12; b < 16; ++b)
        EXPECT_EQ(block[b], 0);

    // Multiples of 3 get 0 and the rest 255. Inverted, the zeros become 255, the first endpoint
    // with code 0, and the others become 0, the second endpoint with code 1.
    for (u32 k = 0; k < 16; ++k)
        src[k] = (k * 5 % 3) ? 255 : 0;
    TerrainEncodeAlphaBlock(src, 4, 0, block, avg);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    // Only six of the eight bytes are copied in, so the rest must start at zero. They hold 3 bits
    // per pixel, pixel 0 lowest.
    u64 codes = 0;
    std::memcpy(&codes, block + 2, 6);
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(codes >> (3 * k) & 7, src[k] ? 1u : 0u) << k;
}

// Colours on one line, the only ones a DXT1 block holds exactly; some pairs only one or two steps
// apart, whose thirds are no colours of their own.
const struct Pair {
    u16 a, b;
    bool thirds;
} s_pairs[] = {{0xF800, 0x001F, true},  {0x001F, 0xF800, true},  {0x0000, 0xFFFF, true},
               {0x4208, 0x8410, true},  {0x0000, 0x0001, false}, {0x0002, 0x0000, false},
               {0x0020, 0x0000, false}, {0x7BEF, 0x7BEF, true}};

// Floats, so that a reference colour can keep the fractions of a blend or an average.
struct Rgb8 {
    float c[3];
};
Rgb8 Px(const Rgba &r, u32 i) { return {{(float)r.px[i][0], (float)r.px[i][1], (float)r.px[i][2]}}; }

void ExpectNear(const u8 out[8], const Rgb8 ref[16], const char *what, u32 n) {
    const Rgba r = Decode(out, squish::kDxt1);
    for (u32 i = 0; i < 16; ++i)
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(r.px[i][k], ref[i].c[k], 2.0f) << what << " case " << n << " pixel " << i;
    // DXT1 has four colours only when c0 is greater than c1; otherwise code 2 is the midpoint and
    // code 3 is black. Equal endpoints are let through for blocks of a single colour.
    const u16 c0 = (u16)(out[0] | out[1] << 8), c1 = (u16)(out[2] | out[3] << 8);
    EXPECT_GE(c0, c1) << what << " case " << n << ": four-colour mode";
}

TEST(TerrainTexBlock, BlendsFollowTheDrawingOrder) {
    // Alphas 0, 5, 10 and 15 are 0, 1/3, 2/3 and 1 of full cover, the same spacing as a DXT1
    // palette. Blue at alpha 5 over red gives (170, 0, 85).
    const u8 steps[16] = {0, 5, 10, 15, 15, 10, 5, 0, 0, 0, 15, 15, 5, 10, 5, 10};
    const u8 halves[16] = {15, 15, 0, 0, 15, 15, 0, 0, 0, 0, 15, 15, 0, 0, 15, 15};
    const u8 top[16] = {15, 15, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 n = 0; n < std::size(s_pairs); ++n) {
        const u16 a = s_pairs[n].a, b = s_pairs[n].b;
        // Two layers: the upper one in alpha thirds, which land on the palette exactly.
        Layer l0 = SolidLayer(15, a), l1 = MakeLayer(steps, b, b, nullptr),
              l2 = SolidLayer(0, 0x1234);
        u8 out[8];
        TerrainBlendLayerBlocks(l0.b, l1.b, l2.b, out);
        Rgba d0 = Decode(l0.b, squish::kDxt3), d1 = Decode(l1.b, squish::kDxt3);
        Rgb8 ref[16];
        for (u32 i = 0; i < 16; ++i) {
            const float t = (float)steps[i] / 15.0f;
            for (u32 k = 0; k < 3; ++k)
                ref[i].c[k] = t * Px(d1, i).c[k] + (1 - t) * Px(d0, i).c[k];
        }
        if (s_pairs[n].thirds)
            ExpectNear(out, ref, "two layers", n);

        // Three layers: the third over the second.
        l1 = MakeLayer(halves, b, b, nullptr);
        l2 = MakeLayer(top, a, a, nullptr);
        TerrainBlendLayerBlocks(l0.b, l1.b, l2.b, out);
        for (u32 i = 0; i < 16; ++i)
            ref[i] = Px(d0, i);
        // The second layer shows only where the third leaves it free: pixels 0 and 1 are covered
        // by the top row and stay a, pixels 4 and 5 become b. Each pixel is exactly a or b, so the
        // close pairs can be checked here too.
        for (u32 i = 0; i < 16; ++i)
            if (halves[i] && !top[i])
                ref[i] = Px(Decode(l1.b, squish::kDxt3), i);
        ExpectNear(out, ref, "three layers", n);
    }
}

// When one layer decides the whole block, its colour half must come through byte for byte, without
// being encoded again. An opaque third layer wins over the second, an opaque second wins under a
// clear third, and with both clear the bottom layer is taken even though its own alphas are
// partial.
TEST(TerrainTexBlock, CoveringLayersAreCopied) {
    const u8 codes[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0};
    const u8 part[16] = {15, 0, 3, 9, 15, 0, 3, 9, 15, 0, 3, 9, 15, 0, 3, 9};
    const Layer l0 = MakeLayer(part, 0x1111, 0x0101, codes);
    const Layer opaque1 = MakeLayer(std::array<u8, 16>{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                       15, 15, 15, 15}.data(),
                                    0x2222, 0x0202, codes);
    const Layer clear1 = MakeLayer(std::array<u8, 16>{}.data(), 0x3333, 0x0303, codes);
    const Layer opaque2 = MakeLayer(std::array<u8, 16>{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                       15, 15, 15, 15, 15}.data(),
                                    0x4444, 0x0404, codes);
    const Layer clear2 = MakeLayer(std::array<u8, 16>{}.data(), 0x5555, 0x0505, codes);
    struct Case {
        const Layer *l1, *l2, *want;
    } cases[] = {{&clear1, &opaque2, &opaque2},
                 {&opaque1, &opaque2, &opaque2},
                 {&opaque1, &clear2, &opaque1},
                 {&clear1, &clear2, &l0}};
    for (const Case &c : cases) {
        u8 out[8];
        TerrainBlendLayerBlocks(l0.b, c.l1->b, c.l2->b, out);
        EXPECT_EQ(std::memcmp(out, c.want->b + 8, 8), 0) << (c.want - &l0);
    }
}

TEST(TerrainTexBlock, ReductionsAverageTheQuadrants) {
    for (u32 n = 0; n < std::size(s_pairs); ++n) {
        const u16 a = s_pairs[n].a, b = s_pairs[n].b;
        // 2 x 2 blocks, two blocks apart a row: a solid, b solid, 2 x 2 checks of a and b, a solid.
        const u8 checks[16] = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0};
        u8 blocks[4][8];
        MakeColor(a, a, nullptr, blocks[0]);
        MakeColor(b, b, nullptr, blocks[1]);
        u8 grid[2][2][8];
        std::memcpy(grid[0][0], blocks[0], 8);
        std::memcpy(grid[0][1], blocks[1], 8);
        // Codes 0 and 1 are the plain endpoints in both DXT1 modes, so this block decodes
        // correctly even for pairs with a below b.
        MakeColor(a, b, checks, grid[1][0]);
        std::memcpy(grid[1][1], blocks[0], 8);
        // Rows of the source two blocks wide: the stride is in blocks.
        u8 rows[2][2][2][8];
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x) {
                std::memcpy(rows[y][0][x], grid[y][x], 8);
                // Filler blocks follow the two real ones in each row. A stride of 4 steps over
                // them, and a wrong one would pull them into the result.
                std::memset(rows[y][1][x], 0xA5, 8);
            }
        u8 out[8];
        TerrainReduceColorBlocks(rows[0][0][0], 4, out);
        Rgba q[2][2];
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x)
                q[y][x] = Decode(grid[y][x], squish::kDxt1);
        Rgb8 ref[16];
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                const Rgba &s = q[y / 2][x / 2];
                // Each source block shrinks to one quadrant, and each output pixel averages a 2 x
                // 2 group. Output pixel (3, 0) reads the top right block from sx = 2, sy = 0,
                // which is its pixels 2, 3, 6 and 7.
                const u32 sx = (x % 2) * 2, sy = (y % 2) * 2;
                for (u32 k = 0; k < 3; ++k)
                    ref[y * 4 + x].c[k] = (Px(s, sy * 4 + sx).c[k] + Px(s, sy * 4 + sx + 1).c[k] +
                                           Px(s, sy * 4 + sx + 4).c[k] + Px(s, sy * 4 + sx + 5).c[k]) /
                                          4;
            }
        ExpectNear(out, ref, "reduction", n);
    }
    // One colour everywhere: equal endpoints.
    u8 same[4][8], out[8];
    for (auto &blk : same)
        MakeColor(0x39C7, 0x39C7, nullptr, blk);
    TerrainReduceColorBlocks(same[0], 2, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0x39C7);
    EXPECT_EQ(out[2] | out[3] << 8, 0x39C7);
}

TEST(TerrainTexBlock, SmallerLevelsKeepTheQuadrants) {
    // 16 x 16 blocks: red and blue quadrants, checkered by 8 x 8 blocks, down to one block and
    // the two levels below it.
    const u16 red = 0xF800, blue = 0x001F;
    std::vector<u8> level[7];
    u32 blocks = 16;
    // The sides run 16, 8, 4, 2, 1, 1, 1 in blocks, since a level never takes less than one block.
    // The filler shows up in the final check wherever a block was not written.
    for (auto &l : level) {
        l.assign(blocks * blocks * 8, 0xA5);
        blocks = blocks > 1 ? blocks / 2 : 1;
    }
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const u16 c = ((x / 8) ^ (y / 8)) ? blue : red;
            MakeColor(c, c, nullptr, &level[0][(y * 16 + x) * 8]);
        }
    // These pointers go straight into the vectors, so the vectors must not be resized from here
    // on.
    u8 *levels[7];
    for (u32 k = 0; k < 7; ++k)
        levels[k] = level[k].data();
    TerrainTexReduceLevels(levels, 7, 16);
    blocks = 16;
    for (u32 k = 1; k < 7; ++k) {
        blocks = blocks > 1 ? blocks / 2 : 1;
        const u32 texels = blocks * 4;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                const Rgba r = Decode(&level[k][(by * blocks + bx) * 8], squish::kDxt1);
                for (u32 i = 0; i < 16; ++i) {
                    const u32 tx = bx * 4 + i % 4, ty = by * 4 + i / 4;
                    // Each coordinate is reduced to the half it lies in, and the two halves differ
                    // in the blue quadrants. With 4 texels, tx = 3 gives 6 / 4 = 1. The last two
                    // levels are still one block and are held to the same 4 x 4 pattern.
                    const bool isBlue = ((2 * tx / texels) ^ (2 * ty / texels)) != 0;
                    EXPECT_EQ(r.px[i][0], isBlue ? 0 : 255) << "level " << k << " pixel " << i;
                    EXPECT_EQ(r.px[i][2], isBlue ? 255 : 0) << "level " << k << " pixel " << i;
                }
            }
    }
}

}  // namespace
