// Colour adjustment: matrix builders, the fixed-point channel rule and every applier.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Runs small images and single DXT blocks through ImgAdjApply and compares the bytes or decoded
// pixels with expected values. A test builds a matrix, often starting from Identity, hands it to
// Apply, which registers the image code and adjusts one level in place, and then looks at the
// buffer. The matrix has one row per output channel in the order blue, green, red; columns 0 to 2
// weight the same input channels and column 3 is an offset in 0 to 255 units. Where alpha is
// checked, it must come through unchanged.
u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}
u32 Chan(u32 v, u32 shift) {
    return (v >> shift) & 0xFF;
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> out(n);
    for (u8 &b : out)
        b = (u8)rng();
    return out;
}

// One level adjusted in place.
void Apply(std::vector<u8> &level, unsigned format, Coord2u dims, const ImgAdjMatrix &m) {
    // Runs on each call, so registration has to tolerate being repeated within one process.
    ImgRegisterAll();
    void *bits[1] = {level.data()};
    ImgAdjApply(bits, format, &dims, 1, &m);
}

ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjIdentity(&m);
    return m;
}

// Lays out a DXT colour block: colour 0, colour 1, then sixteen 2-bit indices with pixel 0 in the
// lowest bits. The copies use host byte order, which matches the stored order on a little-endian
// machine.
std::vector<u8> Block(u16 c0, u16 c1, u32 indices) {
    std::vector<u8> b(8);
    memcpy(&b[0], &c0, 2);
    memcpy(&b[2], &c1, 2);
    memcpy(&b[4], &indices, 4);
    return b;
}

std::vector<u32> Decode(const std::vector<u8> &block, unsigned format) {
    unsigned alphaEnc = 0, colorMode = 0;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    u32 words[4], pixels[16];
    memcpy(words, block.data(), block.size());
    ImgDxtDecodeBlock(pixels, words, alphaEnc, colorMode);
    return std::vector<u32>(pixels, pixels + 16);
}

TEST(ImgAdj, IdentityKeepsEveryUncompressedFormat) {
    const unsigned formats[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444,
                                GR_FORMAT_ARGB1555, GR_FORMAT_RGB888,   GR_FORMAT_RGB565,
                                GR_FORMAT_AL88,     GR_FORMAT_AL44,     GR_FORMAT_AL8,
                                GR_FORMAT_L8};
    for (unsigned f : formats) {
        std::vector<u8> level = RandomBytes(7 * 5 * ImgFmtGetBitsPerPixel(f) / 8, f), was = level;
        Apply(level, f, {7, 5}, Identity());
        EXPECT_EQ(level, was) << f;
    }
    // RGB 555 writes bit 15 as 0.
    std::vector<u8> level = {0x34, 0x92, 0xFF, 0x7F};
    // Read little-endian, the pixels are 0x9234 and 0x7FFF. Only the first has bit 15 set, so
    // 0x9234 becomes 0x1234 and the other stays.
    Apply(level, GR_FORMAT_RGB555, {2, 1}, Identity());
    EXPECT_EQ(level, (std::vector<u8>{0x34, 0x12, 0xFF, 0x7F}));
}

// Endpoint order: four-colour blocks stay, other orders are stored in the applier's order with
// their indices remapped.
TEST(ImgAdj, IdentityEndpointOrder) {
    std::vector<u8> four = Block(0xF000, 0x0123, 0x1B2C3D4E), was = four;
    Apply(four, GR_FORMAT_DXT1, {4, 4}, Identity());
    EXPECT_EQ(four, was);

    // DXT1 with equal endpoints is a three-colour block: 0 and 1 trade, 2 and 3 stay.
    std::vector<u8> equal = Block(0x1234, 0x1234, 0xE4E4E4E4);
    // The index byte 0xE4 holds 0, 1, 2, 3 from the low bits up; trading 0 and 1 gives 1, 0, 2, 3,
    // which is 0xE1.
    Apply(equal, GR_FORMAT_DXT1, {4, 4}, Identity());
    EXPECT_EQ(equal, Block(0x1234, 0x1234, 0xE1E1E1E1));

    // DXT3 stored with colour0 < colour1 comes back in four-colour order.
    std::vector<u8> dxt3 = RandomBytes(8, 1), colour = Block(0x0100, 0x8000, 0x12345678);
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    // Swapping the endpoints needs the low bit of each index flipped to keep the picture: 0 with
    // 1, and 2 with 3. The xor with 0x55555555 does that for all sixteen at once. The eight alpha
    // bytes in front must not change.
    std::vector<u8> expect(dxt3.begin(), dxt3.begin() + 8), swapped = Block(0x8000, 0x0100,
                                                                            0x12345678 ^ 0x55555555);
    expect.insert(expect.end(), swapped.begin(), swapped.end());
    Apply(dxt3, GR_FORMAT_DXT3, {4, 4}, Identity());
    EXPECT_EQ(dxt3, expect);
}

// Against the same transform in double, truncated: each channel within 1 (plus half a step of a narrow
// channel), alpha bits untouched.
TEST(ImgAdj, MatchesFloatReference) {
    struct Case {
        unsigned format;
        // A 4-bit channel widens in steps of 255 / 15 = 17, so half a step is 8.5; for 5 bits it
        // is about 4.1. Luminance formats start from 2 instead of 1.
        double tolerance;
    } cases[] = {
        {GR_FORMAT_ARGB8888, 1}, {GR_FORMAT_RGB888, 1},  {GR_FORMAT_ARGB4444, 1 + 8.5},
        {GR_FORMAT_ARGB1555, 1 + 4.2}, {GR_FORMAT_RGB565, 1 + 4.2}, {GR_FORMAT_AL88, 2},
        {GR_FORMAT_L8, 2}, {GR_FORMAT_AL44, 2 + 8.5},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> entry(-0.8f, 1.6f), offset(-80, 80);
    for (int trial = 0; trial < 6; ++trial) {
        ImgAdjMatrix m;
        for (auto &row : m.m)
            for (u32 c = 0; c < 4; ++c)
                row[c] = c < 3 ? entry(rng) : offset(rng);
        for (const Case &k : cases) {
            u32 bytes = ImgFmtGetBitsPerPixel(k.format) / 8;
            std::vector<u8> level = RandomBytes(64 * bytes, trial * 31 + k.format), was = level;
            Apply(level, k.format, {8, 8}, m);
            BOOL lum = ImgFmtClassify(k.format) & IMG_FMT_LUMINANCE;
            for (u32 i = 0; i < 64; ++i) {
                u32 before = 0, after = 0;
                memcpy(&before, &was[i * bytes], bytes);
                memcpy(&after, &level[i * bytes], bytes);
                u32 in = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, k.format, before);
                u32 out = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, k.format, after);
                EXPECT_EQ(out >> 24, in >> 24) << k.format;
                double rgb[3];
                for (u32 r = 0; r < 3; ++r) {
                    // Row r yields the channel at bit 8 * r, so m[0][2] is the share of red that
                    // goes into blue.
                    double t = m.m[r][3];
                    for (u32 c = 0; c < 3; ++c)
                        t += m.m[r][c] * Chan(in, 8 * c);
                    rgb[r] = t < 0 ? 0 : t > 255 ? 255 : t;
                }
                if (lum) {
                    // The weights add up to 65793, not 65536, so truncation keeps white: 65793 *
                    // 255 = 16777215, which divided by 65536 is just under 256 and gives 255. The
                    // mix comes after the clamp of each channel.
                    double l = (14443 * rgb[2] + 46649 * rgb[1] + 4701 * rgb[0]) / 65536;
                    rgb[0] = rgb[1] = rgb[2] = l;
                }
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_NEAR((double)Chan(out, 8 * c), floor(rgb[c]), k.tolerance)
                        << "format " << k.format << " pixel " << i << " channel " << c;
            }
        }
    }
}

TEST(ImgAdj, BuilderCases) {
    const std::vector<u8> pixels = {0x10, 0x80, 0xF0, 0x77, 0x00, 0xFF, 0x40, 0x01};
    struct Case {
        // Brightness is an offset in units of 256 and contrast scales about 128: 0.5 turns 0x10
        // into 0x90 and clamps 0x80 + 0x80 to 0xFF, while contrast 0 leaves 0x80 in the colour
        // bytes. Bytes run blue, green, red, alpha.
        float brightness, contrast;
        std::vector<u8> expect;
    } cases[] = {
        {0, 1, pixels},
        {0.5f, 1, {0x90, 0xFF, 0xFF, 0x77, 0x80, 0xFF, 0xC0, 0x01}},
        {0, 0, {0x80, 0x80, 0x80, 0x77, 0x80, 0x80, 0x80, 0x01}},
        {-1, 1, {0, 0, 0, 0x77, 0, 0, 0, 0x01}},
    };
    for (const Case &c : cases) {
        ImgAdjMatrix m = Identity();
        ImgAdjBrightnessContrast(c.brightness, c.contrast, &m);
        std::vector<u8> level = pixels;
        Apply(level, GR_FORMAT_ARGB8888, {2, 1}, m);
        EXPECT_EQ(level, c.expect) << c.brightness << " " << c.contrast;
    }

    // Steps act in the order added: scale by 2, then brightness 0.25 adds 64.
    ImgAdjMatrix m = Identity();
    // The first factor goes to blue and the third to red: 10 * 2 + 64 = 84, 10 + 64 = 74, 10 * 0.5
    // + 64 = 69. In the other order blue would be (10 + 64) * 2 = 148.
    ImgAdjScale(2, 1, 0.5f, &m);
    ImgAdjBrightnessContrast(0.25f, 1, &m);
    std::vector<u8> level = {10, 10, 10, 0};
    Apply(level, GR_FORMAT_ARGB8888, {1, 1}, m);
    EXPECT_EQ(level, (std::vector<u8>{84, 74, 69, 0}));

    // The hue basis round trip is a hair off the identity: blue and red 255 lose one.
    m = Identity();
    ImgAdjHueSaturation(0, 1, 1, &m);
    ImgAdjFixedMatrix fixed;
    ImgAdjToFixed(&m, &fixed);
    EXPECT_EQ(fixed.m[0][0], 65535);
    EXPECT_EQ(fixed.m[1][1], 65536);
    EXPECT_EQ(fixed.m[2][2], 65535);
    // 65536 stands for 1.0, and 255 * 65535 / 65536 truncates to 254, hence 0xFE in red and blue.
    EXPECT_EQ(ImgAdjTransformRgb(&fixed, 0xFFFFFF), 0xFEFFFEu);

    // Saturation 0 keeps only the grey axis: every channel becomes the mean.
    m = Identity();
    ImgAdjHueSaturation(0, 0, 1, &m);
    level = {0, 0, 255, 0};
    Apply(level, GR_FORMAT_ARGB8888, {1, 1}, m);
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR(level[c], 85, 1);
}

// Entries far past the 32-bit sum clamp instead of wrapping.
TEST(ImgAdj, LargeEntriesClamp) {
    ImgAdjMatrix m;
    // 100 is 6553600 in fixed point; three channels of 255 make about 5.01 billion, which does not
    // fit 32 bits. The second pixel sums to 2 * 100 + 100 = 300 and shows the plain clamp.
    for (auto &row : m.m)
        for (float &v : row)
            v = 100;
    std::vector<u8> level = {255, 255, 255, 9, 2, 0, 0, 9};
    Apply(level, GR_FORMAT_ARGB8888, {2, 1}, m);
    EXPECT_EQ(level, (std::vector<u8>{255, 255, 255, 9, 255, 255, 255, 9}));
    for (auto &row : m.m)
        for (float &v : row)
            v = -1e9f;
    Apply(level, GR_FORMAT_ARGB8888, {2, 1}, m);
    EXPECT_EQ(level, (std::vector<u8>{0, 0, 0, 9, 0, 0, 0, 9}));
}

TEST(ImgAdj, Dxt1Blocks) {
    // Red and blue trade channels: a four-colour block's endpoints change order and every pixel
    // still decodes to the transformed colour.
    ImgAdjMatrix swap = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}};
    std::vector<u8> block = Block(0xF800, 0x001F, 0x9C63B1E4);
    std::vector<u32> was = Decode(block, GR_FORMAT_DXT1);
    // The transformed endpoints are 0x001F and 0xF800, now ascending, which DXT1 would read as
    // three colours plus transparent. They have to be stored the other way round with the indices
    // remapped.
    Apply(block, GR_FORMAT_DXT1, {4, 4}, swap);
    std::vector<u32> now = Decode(block, GR_FORMAT_DXT1);
    u16 c0, c1;
    memcpy(&c0, &block[0], 2);
    memcpy(&c1, &block[2], 2);
    EXPECT_GT(c0, c1);
    for (u32 t = 0; t < 16; ++t)
        EXPECT_EQ(now[t], Argb(was[t] >> 24, Chan(was[t], 0), Chan(was[t], 8), Chan(was[t], 16)))
            << t;

    // Endpoints that become equal: 16 opaque pixels of that colour.
    ImgAdjMatrix flat = {{{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}}};
    // Each index is 3, which would decode as transparent once equal endpoints put the block in
    // three-colour mode, so the indices must be rewritten too.
    block = Block(0xF800, 0x001F, 0xFFFFFFFF);
    Apply(block, GR_FORMAT_DXT1, {4, 4}, flat);
    for (u32 px : Decode(block, GR_FORMAT_DXT1))
        EXPECT_EQ(px, 0xFF00FF00u);

    // A three-colour block keeps its transparent pixels whatever the new order.
    for (const ImgAdjMatrix &m : {swap, Identity()}) {
        // Ascending endpoints make index 3 transparent, and the indices used are just 0 and 3. The
        // swap matrix turns the endpoints descending; stored in that order they would make the
        // transparent pixels opaque.
        block = Block(0x001F, 0xF800, 0xC0F03C0Fu);
        was = Decode(block, GR_FORMAT_DXT1);
        Apply(block, GR_FORMAT_DXT1, {4, 4}, m);
        now = Decode(block, GR_FORMAT_DXT1);
        for (u32 t = 0; t < 16; ++t)
            EXPECT_EQ(now[t] >> 24, was[t] >> 24) << t;
    }
}

TEST(ImgAdj, Dxt5EqualEndpointsAndDxtl) {
    ImgAdjMatrix flat = {{{0, 0, 0, 10}, {0, 0, 0, 20}, {0, 0, 0, 30}}};
    std::vector<u8> block = RandomBytes(16, 3), alpha(block.begin(), block.begin() + 8);
    Apply(block, GR_FORMAT_DXT5, {4, 4}, flat);
    EXPECT_EQ(std::vector<u8>(block.begin(), block.begin() + 8), alpha);
    u32 indices;
    memcpy(&indices, &block[12], 4);
    EXPECT_EQ(indices, 0u);

    // DXTL is decoded, transformed and encoded: a brightened block decodes brighter.
    std::vector<u8> dxtl(16);
    u32 pixels[16], words[4];
    for (u32 t = 0; t < 16; ++t)
        pixels[t] = Argb(200, 40 + t, 60, 80);
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
    memcpy(dxtl.data(), words, 16);
    std::vector<u32> was = Decode(dxtl, GR_FORMAT_DXTL);
    ImgAdjMatrix m = Identity();
    ImgAdjBrightnessContrast(0.25f, 1, &m);
    // The result is encoded a second time with loss, so the check below allows 6 around the 64
    // that brightness 0.25 adds.
    Apply(dxtl, GR_FORMAT_DXTL, {4, 4}, m);
    std::vector<u32> now = Decode(dxtl, GR_FORMAT_DXTL);
    for (u32 t = 0; t < 16; ++t)
        for (u32 c = 0; c < 24; c += 8)
            EXPECT_NEAR((double)Chan(now[t], c), Chan(was[t], c) + 64.0, 6) << t;
}

// Each level is adjusted at its own size: 4 x 2, 2 x 1, 1 x 1 (exact buffers).
TEST(ImgAdj, LevelsHalve) {
    // Only the top level's size is passed; each further level halves both sides but not below 1,
    // so the 4 x 2 image takes 32, 8 and 4 bytes.
    std::vector<u8> l0(4 * 2 * 4, 0x99), l1(2 * 4, 0x99), l2(4, 0x99);
    void *bits[3] = {l0.data(), l1.data(), l2.data()};
    ImgAdjMatrix m = Identity();
    ImgAdjBrightnessContrast(-1, 1, &m);
    Coord2u dims = {4, 2};
    ImgRegisterAll();
    ImgAdjApply(bits, GR_FORMAT_ARGB8888, &dims, 3, &m);
    for (const auto *l : {&l0, &l1, &l2})
        for (size_t i = 0; i < l->size(); ++i)
            EXPECT_EQ((*l)[i], i % 4 == 3 ? 0x99 : 0) << i;
}

TEST(ImgAdj, FormatsWithoutApplier) {
    std::vector<u8> level(64);
    ImgAdjMatrix m = Identity();
    // Each statement runs in a child process that has to die with a matching message, so this
    // process goes on to the next format. The three patterns differ because the formats are turned
    // down by different checks.
    EXPECT_DEATH(Apply(level, GR_FORMAT_R32F, {2, 2}, m), "adj");
    EXPECT_DEATH(Apply(level, GR_FORMAT_P8, {2, 2}, m), "PALETTED");
    EXPECT_DEATH(Apply(level, GR_FORMAT_A8, {2, 2}, m), "IMG_FMT_COLOR");
}

}  // namespace
