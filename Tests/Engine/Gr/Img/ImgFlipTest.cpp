// Image flips: texel and block mirrors, in-block flips and the routing of levels.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// The two axes are flipped independently, so both set is a turn by 180 degrees.
struct Mode {
    BOOL x;
    BOOL y;
};
constexpr Mode MODES[] = {{TRUE, FALSE}, {FALSE, TRUE}, {TRUE, TRUE}};

// A side stops at 1 instead of reaching 0, so an oblong chain goes on along its longer side: 8 x
// 2, 4 x 1, 2 x 1, 1 x 1.
u32 Half(u32 side) {
    return side > 1 ? side / 2 : 1;
}

// Rounds both sides up to whole blocks before counting bits, so a small block level still takes a
// full block. DXT1 at 2 x 2 counts as 4 x 4 texels of 4 bits, 8 bytes; with 1 x 1 blocks the
// result is simply the size of w * h texels.
size_t LevelBytes(unsigned format, u32 w, u32 h) {
    Coord2u b;
    ImgFmtGetBlockDims(&b, format);
    return (size_t)((w + b.x - 1) / b.x) * ((h + b.y - 1) / b.y) * b.x * b.y *
           ImgFmtGetBitsPerPixel(format) / 8;
}

// A packed image of random bytes.
struct Image {
    // n = 0 gives the full chain.
    Image(unsigned f, u32 w, u32 h, u32 n, u32 seed) : format(f), dims{w, h} {
        ImgRegisterAll();
        levels = ImgMemChooseLevels(&dims, n);
        bits = ImgMemAlloc(format, &dims, levels, nullptr);
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        std::mt19937 rng(seed);
        for (u32 j = 0; j < levels; ++j) {
            u8 *p = (u8 *)bits[j];
            for (size_t i = 0, n = LevelBytes(format, Side(j).x, Side(j).y); i < n; ++i)
                p[i] = (u8)rng();
        }
    }
    // The slots and the level data share one allocation, so a single FREE returns the whole chain.
    ~Image() { FREE(bits); }
    Coord2u Side(u32 level) const {
        Coord2u d = dims;
        for (u32 j = 0; j < level; ++j)
            d = {Half(d.x), Half(d.y)};
        return d;
    }
    // Copies the level out, so the result keeps the old bytes when Flip later changes the level in
    // place.
    std::vector<u8> Level(u32 j) const {
        const u8 *p = (const u8 *)bits[j];
        return std::vector<u8>(p, p + LevelBytes(format, Side(j).x, Side(j).y));
    }
    void Flip(Mode m) { ImgFlip(bits, format, dims.x, dims.y, levels, m.x, m.y); }

    unsigned format;
    Coord2u dims;
    u32 levels;
    void **bits;
};

// Every texel of a block level, decoded block by block over whole blocks.
std::vector<u32> DecodeBlocks(unsigned format, const u8 *p, Coord2u d) {
    unsigned alphaEnc = 0, colorMode = 0;
    EXPECT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    // Partial blocks count as whole ones: 8 x 6 has 2 x 2 blocks and yields 64 texels, of which
    // rows 6 and 7 are padding.
    u32 cols = (d.x + 3) / 4, rows = (d.y + 3) / 4, blockBytes = format == GR_FORMAT_DXT1 ||
                                                                         format == GR_FORMAT_DXTA
                                                                     ? 8
                                                                     : 16;
    std::vector<u32> out(cols * 4 * rows * 4);
    for (u32 by = 0; by < rows; ++by)
        for (u32 bx = 0; bx < cols; ++bx) {
            u32 words[4], pixels[16];
            memcpy(words, p + (by * cols + bx) * blockBytes, blockBytes);
            ImgDxtDecodeBlock(pixels, words, alphaEnc, colorMode);
            // Texels come out of a block row by row, so t / 4 is the row inside it and t % 4 the
            // column. In a level two blocks wide, texel 5 of block (1, 1) goes to (4 + 1) * 8 + 4
            // + 1 = 45.
            for (u32 t = 0; t < 16; ++t)
                out[(by * 4 + t / 4) * cols * 4 + bx * 4 + t % 4] = pixels[t];
        }
    return out;
}

TEST(ImgFlip, SpecExample8Bit) {
    Image img(GR_FORMAT_L8, 5, 3, 1, 0);
    // Each texel holds its row in the high four bits and its column in the low four, so a
    // misplaced byte tells where it came from: 18 is row 1, column 2.
    auto fill = [&] {
        for (u32 i = 0; i < 15; ++i)
            ((u8 *)img.bits[0])[i] = (u8)(16 * (i / 5) + i % 5);
    };
    const std::vector<u8> expect[] = {
        {4, 3, 2, 1, 0, 20, 19, 18, 17, 16, 36, 35, 34, 33, 32},
        {32, 33, 34, 35, 36, 16, 17, 18, 19, 20, 0, 1, 2, 3, 4},
        {36, 35, 34, 33, 32, 20, 19, 18, 17, 16, 4, 3, 2, 1, 0},
    };
    for (int m = 0; m < 3; ++m) {
        // The flip works in place, so without a refill the second mode would start from the first
        // one's result.
        fill();
        img.Flip(MODES[m]);
        EXPECT_EQ(img.Level(0), expect[m]) << m;
    }
}

// Every uncompressed texel size against a per-texel mirror, odd and even sides, full chains.
TEST(ImgFlip, TexelsMatchReference) {
    const unsigned formats[] = {GR_FORMAT_A8, GR_FORMAT_RGB565, GR_FORMAT_RGB888,
                                GR_FORMAT_ARGB8888};
    const Coord2u sizes[] = {{1, 1}, {7, 5}, {6, 4}, {16, 3}, {1, 9}};
    for (unsigned f : formats)
        for (Coord2u s : sizes)
            for (Mode m : MODES) {
                Image img(f, s.x, s.y, 0, s.x * 31 + s.y);
                u32 n = ImgFmtGetBitsPerPixel(f) / 8;
                std::vector<std::vector<u8>> before;
                for (u32 j = 0; j < img.levels; ++j)
                    before.push_back(img.Level(j));
                img.Flip(m);
                for (u32 j = 0; j < img.levels; ++j) {
                    Coord2u d = img.Side(j);
                    std::vector<u8> after = img.Level(j), expect(after.size());
                    for (u32 y = 0; y < d.y; ++y)
                        for (u32 x = 0; x < d.x; ++x) {
                            // The reference pulls each texel from its mirrored place: in a row of
                            // 7, x = 0 reads 6 and x = 3 reads itself, the middle texel an odd
                            // side leaves alone.
                            u32 sx = m.x ? d.x - 1 - x : x, sy = m.y ? d.y - 1 - y : y;
                            memcpy(&expect[(y * d.x + x) * n], &before[j][(sy * d.x + sx) * n], n);
                        }
                    EXPECT_EQ(after, expect) << f << " " << s.x << "x" << s.y << " " << j;
                }
            }
}

// Block levels flipped without decoding must decode to the exact mirror of what they held; the
// in-block flips leave the texels outside the level alone. Flipping twice restores every bit.
TEST(ImgFlip, BlocksMatchDecodedMirror) {
    const unsigned formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};
    const Coord2u sizes[] = {{16, 16}, {12, 12}, {8, 6}, {3, 2}, {4, 4}};
    for (unsigned f : formats)
        for (Coord2u s : sizes)
            for (Mode m : MODES) {
                Image img(f, s.x, s.y, 0, f * 7 + s.x);
                std::vector<u8> routes(img.levels);
                // The plan gets the same arguments as the flip below, so routes[j] tells how level
                // j will be treated and thus how strictly it can be checked.
                ImgFlipPlan(f, s.x, s.y, img.levels, m.x, m.y, routes.data());
                std::vector<std::vector<u8>> before;
                for (u32 j = 0; j < img.levels; ++j)
                    before.push_back(img.Level(j));
                img.Flip(m);
                for (u32 j = 0; j < img.levels; ++j) {
                    // Encoding random blocks again can change their texels, so an exact match is
                    // asked only of levels that are flipped without it.
                    if (routes[j] == IMG_FLIP_ROUTE_BUFFERED)
                        continue;
                    Coord2u d = img.Side(j);
                    std::vector<u32> was = DecodeBlocks(f, before[j].data(), d);
                    std::vector<u32> now = DecodeBlocks(f, img.Level(j).data(), d);
                    // Both are rounded up to whole blocks to match the array DecodeBlocks returns,
                    // not the size of the level.
                    u32 stride = (d.x + 3) / 4 * 4, rows = (d.y + 3) / 4 * 4;
                    BOOL inBlock = routes[j] == IMG_FLIP_ROUTE_IN_BLOCK;
                    for (u32 y = 0; y < rows; ++y)
                        for (u32 x = 0; x < stride; ++x) {
                            u32 sx = x, sy = y;
                            // Outside the level sx and sy stay x and y, which demands that an
                            // in-block flip keeps the texel. In a 2 x 2 level flipped both ways,
                            // (0, 0) must show the old (1, 1), while (2, 0) must show its own old
                            // value.
                            if (x < d.x && y < d.y) {
                                sx = m.x ? d.x - 1 - x : x;
                                sy = m.y ? d.y - 1 - y : y;
                            } else if (!inBlock) {
                                // Whole blocks take their padding along: an 8 x 2 level flipped in
                                // x mirrors rows 2 and 3 too, so the demand that padding stays put
                                // does not apply.
                                continue;  // padding of a whole-block flip
                            }
                            ASSERT_EQ(now[y * stride + x], was[sy * stride + sx])
                                << f << " " << s.x << "x" << s.y << " level " << j << " (" << x
                                << "," << y << ")";
                        }
                }
                img.Flip(m);
                // Compares raw bytes, which is stricter than comparing decoded texels, as two
                // different blocks can decode to the same picture.
                for (u32 j = 0; j < img.levels; ++j) {
                    if (routes[j] != IMG_FLIP_ROUTE_BUFFERED) {
                        EXPECT_EQ(img.Level(j), before[j]) << f << " level " << j;
                    }
                }
            }
}

TEST(ImgFlip, BlockFieldExamples) {
    // DXT1 8 x 8 under flipY: block rows exchange, endpoints kept, index bytes reversed.
    Image d1(GR_FORMAT_DXT1, 8, 8, 1, 5);
    std::vector<u8> was = d1.Level(0);
    d1.Flip({FALSE, TRUE});
    std::vector<u8> now = d1.Level(0);
    for (u32 b = 0; b < 4; ++b) {
        // With two blocks to a row, (b + 2) % 4 is the block above or below: 0 pairs with 2 and 1
        // with 3.
        const u8 *src = &was[((b + 2) % 4) * 8];
        const u8 *dst = &now[b * 8];
        // Bytes 0 to 3 are the two 16-bit endpoints. Bytes 4 to 7 hold one row of 2-bit indices
        // each, so turning the block upside down only reverses these four, and byte 4 takes the
        // old byte 7.
        EXPECT_EQ(memcmp(dst, src, 4), 0);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(dst[4 + i], src[7 - i]);
    }
    // DXT5 4 x 4 under flipX: alpha values and colour endpoints kept, texel 0's alpha index at
    // texel 3 and texel 4's at texel 7.
    Image d5(GR_FORMAT_DXT5, 4, 4, 1, 6);
    was = d5.Level(0);
    d5.Flip({TRUE, FALSE});
    now = d5.Level(0);
    // Bytes 2 to 7 hold sixteen 3-bit codes, with texel t at bit 3 * t. Both variables start at
    // zero because the copies fill only 6 of their 8 bytes.
    u64 wasCodes = 0, nowCodes = 0;
    memcpy(&wasCodes, &was[2], 6);
    memcpy(&nowCodes, &now[2], 6);
    EXPECT_EQ(memcmp(&now[0], &was[0], 2), 0);
    EXPECT_EQ(memcmp(&now[8], &was[8], 4), 0);
    // Texel 3 sits at bit 9 and texel 7 at bit 21; texel 4, the first of the second row, sits at
    // bit 12.
    EXPECT_EQ((nowCodes >> 9) & 7, wasCodes & 7);
    EXPECT_EQ((nowCodes >> 21) & 7, (wasCodes >> 12) & 7);
    // DXT3 2 x 2 under flipY: the 4-bit alphas of texels 0 and 4, 1 and 5 exchange.
    u8 block[16];
    // The 16 bytes all differ, so any exchange shows: byte 0 is 0x03 and byte 2 is 0x25.
    for (u32 i = 0; i < 16; ++i)
        block[i] = (u8)(i * 17 + 3);
    u8 orig[16];
    memcpy(orig, block, 16);
    Coord2u two = {2, 2};
    ImgFlipBlockDxt3(block, &two, FALSE, TRUE);
    u64 a = 0, b = 0;
    memcpy(&a, orig, 8);
    memcpy(&b, block, 8);
    // A row of four alphas takes 16 bits, so texels 0 and 1 fill byte 0 and texels 4 and 5 fill
    // byte 2. The expected value swaps these two bytes and keeps the other six, which belong to
    // texels outside the 2 x 2 level.
    EXPECT_EQ(b, (a & ~0xFF00FFull) | ((a & 0xFF) << 16) | ((a >> 16) & 0xFF));
    // A 1 x 1 level is left alone.
    Coord2u one = {1, 1};
    memcpy(block, orig, 16);
    ImgFlipBlockDxt5(block, &one, TRUE, TRUE);
    EXPECT_EQ(memcmp(block, orig, 16), 0);
}

// A level's own size does not settle its route: 1 x 1 is flipped in the block at the end of the 16
// x 16 chain, but goes through the buffer at the end of the 12 x 12 one, which has 6 x 6 and 3 x 3
// above it.
TEST(ImgFlip, LevelRouting) {
    constexpr u8 F = IMG_FLIP_ROUTE_FULL, I = IMG_FLIP_ROUTE_IN_BLOCK, B = IMG_FLIP_ROUTE_BUFFERED;
    struct Case {
        unsigned format;
        Coord2u dims;
        Mode mode;
        // One route per level, largest level first. The length of the list is also the level count
        // handed to the plan.
        std::vector<u8> routes;
    } cases[] = {
        {GR_FORMAT_DXT1, {16, 16}, {TRUE, TRUE}, {F, F, F, I, I}},
        {GR_FORMAT_DXT5, {12, 12}, {TRUE, FALSE}, {F, B, B, B}},
        // A vertical flip of a level that is not whole blocks wide, and a side of one block
        // flipped beside a shorter one, go through the buffer.
        {GR_FORMAT_DXT1, {2, 8}, {FALSE, TRUE}, {B, B, B, B}},
        {GR_FORMAT_DXT3, {4, 2}, {FALSE, TRUE}, {B, B, B}},
        {GR_FORMAT_DXTA, {2, 4}, {TRUE, FALSE}, {B, B, B}},
        {GR_FORMAT_DXT1, {8, 2}, {TRUE, FALSE}, {F, F, I, I}},
        {GR_FORMAT_RGB565, {5, 3}, {TRUE, TRUE}, {F, F, F}},
    };
    for (const Case &c : cases) {
        std::vector<u8> routes(c.routes.size());
        ImgFlipPlan(c.format, c.dims.x, c.dims.y, (unsigned)routes.size(), c.mode.x, c.mode.y,
                    routes.data());
        EXPECT_EQ(routes, c.routes) << c.format << " " << c.dims.x << "x" << c.dims.y;
    }
}

// Buffered levels are decoded, mirrored and encoded again: two exact colours survive that.
TEST(ImgFlip, BufferedLevelsMirror) {
    const u32 red = 0xFFFF0000, blue = 0xFF0000FF;
    for (unsigned f : {GR_FORMAT_DXT5, GR_FORMAT_DXT1})
        for (Coord2u s : {Coord2u{12, 12}, Coord2u{2, 8}}) {
            // These are the size and mode pairs that LevelRouting shows going to the buffer, for
            // 12 x 12 from the second level down.
            Mode m = s.x == 2 ? Mode{FALSE, TRUE} : Mode{TRUE, FALSE};
            Image img(f, s.x, s.y, 0, 1);
            auto colour = [&](Coord2u d, u32 x, u32 y) {
                // Red covers one texel more than half, so the larger levels are not their own
                // mirror: at width 12, red is x = 0 to 6 before the flip and 5 to 11 after it. A
                // side of 1 or 2 is red throughout.
                return (m.x ? x < d.x / 2 + 1 : y < d.y / 2 + 1) ? red : blue;
            };
            for (u32 j = 0; j < img.levels; ++j) {
                Coord2u d = img.Side(j);
                std::vector<u32> argb(d.x * d.y);
                for (u32 i = 0; i < argb.size(); ++i)
                    argb[i] = colour(d, i % d.x, i / d.x);
                void *src[1] = {argb.data()};
                // Encodes straight into the chain: the address of slot j is passed as a list of
                // one level, together with that level's own sides.
                ImgConvert(&img.bits[j], nullptr, f, nullptr, src, nullptr, GR_FORMAT_ARGB8888,
                           nullptr, &d, 1, 0, nullptr);
            }
            img.Flip(m);
            for (u32 j = 0; j < img.levels; ++j) {
                Coord2u d = img.Side(j);
                std::vector<u32> argb(d.x * d.y);
                void *dst[1] = {argb.data()};
                ImgConvert(dst, nullptr, GR_FORMAT_ARGB8888, nullptr, &img.bits[j], nullptr, f,
                           nullptr, &d, 1, 0, nullptr);
                for (u32 i = 0; i < argb.size(); ++i) {
                    u32 x = i % d.x, y = i / d.x;
                    u32 mx = m.x ? d.x - 1 - x : x, my = m.y ? d.y - 1 - y : y;
                    // Asks for the colour that the mirrored position had before the flip: at width
                    // 12, x = 0 looks up 11 and must now be blue.
                    ASSERT_EQ(argb[i], colour(d, mx, my)) << f << " level " << j << " " << i;
                }
            }
        }
}

TEST(ImgFlip, NoFlipAndBadFormat) {
    Image img(GR_FORMAT_DXT1, 4, 4, 1, 2);
    // No flip returns before the format is looked at.
    ImgFlip(img.bits, GR_FORMAT_DXTN, 4, 4, 1, FALSE, FALSE);
    // The call that dies runs in a child process, so img stays usable for the checks that follow.
    EXPECT_DEATH(ImgFlip(img.bits, GR_FORMAT_DXTN, 4, 4, 1, TRUE, FALSE), "No valid case");
    // A flip flag must be exactly TRUE or FALSE; 2 is refused although it is non-zero.
    EXPECT_DEATH(ImgFlip(img.bits, GR_FORMAT_DXT1, 4, 4, 1, 2, FALSE), "fullFlip");
    Coord2u four = {4, 2};
    u8 block[8] = {};
    // LevelRouting sends a 4 x 2 level under a vertical flip to the buffer, and the in-block flip
    // stops on such a level instead of handling it.
    EXPECT_DEATH(ImgFlipBlockDxt1(block, &four, FALSE, TRUE), "DXT_BLOCK_CX");
}

}  // namespace
