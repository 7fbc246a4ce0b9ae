// Block decoding: against an independent decoder on random blocks, and the rules the rest of the
// program reads blocks by (three-colour mode, the alpha palettes, premultiplied and DXTL colour).
#include <gtest/gtest.h>
#include <squish.h>
#include <stdlib.h>
#include <string.h>

#include <random>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace ImgDxtDecodeTestNs {

namespace {

// Holds the largest block, four words. DXT1 uses only w[0] and w[1]; the 16-byte formats put the
// alpha part in w[0] and w[1] and the colour part in w[2] and w[3].
struct Block {
    u32 w[4];
};

u32 Pixel(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The reference writes RGBA bytes; its thirds are not rounded, so channels may differ by one.
// It reads colour sub-blocks of DXT3 and DXT5 in four-colour mode whatever the endpoint order,
// where this program uses the three-colour mode then; only four-colour blocks are compared.
TEST(ImgDxtDecode, MatchesReferenceDecoderOnRandomFourColourBlocks) {
    // The fixed seed gives the same blocks on every run, so the block number in a failure message
    // can be reproduced.
    std::mt19937 rng(43);
    struct Case {
        unsigned format;
        int flags;
        // Index of the word that holds the two 565 endpoints: 0 when the block is colour only, 2
        // when an alpha part comes first.
        u32 colourWord;
    } cases[] = {{GR_FORMAT_DXT1, squish::kDxt1, 0},
                 {GR_FORMAT_DXT3, squish::kDxt3, 2},
                 {GR_FORMAT_DXT5, squish::kDxt5, 2}};
    for (const Case &c : cases) {
        unsigned alphaEnc, colorMode;
        ASSERT_TRUE(ImgDxtGetModes(c.format, &alphaEnc, &colorMode));
        for (int n = 0; n < 2000; ++n) {
            Block b;
            for (u32 &w : b.w)
                w = rng();
            u32 c0 = b.w[c.colourWord] & 0xFFFF, c1 = b.w[c.colourWord] >> 16;
            // Equal endpoints select three-colour mode and no swap can change that, so the block
            // is left out.
            if (c0 == c1)
                continue;
            // Swapping the halves puts the larger endpoint first, which selects four-colour mode:
            // 0xF800001F (c0 0x001F, c1 0xF800) becomes 0x001FF800. The indices stay as they are,
            // since any index is valid in either mode.
            if (c0 < c1)
                b.w[c.colourWord] = c1 | (c0 << 16);
            u32 ours[16];
            ImgDxtDecodeBlock(ours, b.w, alphaEnc, colorMode);
            u8 ref[64];
            squish::Decompress(ref, b.w, c.flags);
            for (u32 i = 0; i < 16; ++i) {
                u32 p = ours[i];
                // Our pixels are packed with alpha in the top byte and blue in the lowest, so they
                // are taken apart into the reference's R, G, B, A byte order before comparing.
                int got[4] = {(int)((p >> 16) & 0xFF), (int)((p >> 8) & 0xFF), (int)(p & 0xFF),
                              (int)(p >> 24)};
                for (u32 ch = 0; ch < 4; ++ch)
                    ASSERT_LE(abs(got[ch] - (int)ref[4 * i + ch]), 1)
                        << "format " << c.format << " block " << n << " pixel " << i << " channel "
                        << ch;
            }
        }
    }
}

// The first endpoint goes in the low half of the word, and their order picks the mode. An index
// word of 0xAAAAAAAA gives every pixel index 2, and 0xFFFFFFFF gives index 3.
Block Dxt1(u32 c0, u32 c1, u32 indices) {
    return {{c0 | (c1 << 16), indices, 0, 0}};
}

// An interpolated part with every index idx.
Block Alpha8(u32 a0, u32 a1, u32 idx, u32 c0 = 0xFFFF, u32 c1 = 0, u32 indices = 0) {
    // The endpoints fill the low 16 bits and the 3-bit indices follow, so the part must be built
    // in 64 bits: pixel 5 starts at bit 31 and straddles the two words. The default colour part is
    // white at index 0, so cases about alpha expect 255 in each colour channel.
    u64 part = a0 | (a1 << 8);
    for (u32 i = 0; i < 16; ++i)
        part |= (u64)idx << (16 + 3 * i);
    return {{(u32)part, (u32)(part >> 32), c0 | (c1 << 16), indices}};
}

Block Alpha4(u32 nibble, u32 c0, u32 c1, u32 indices) {
    // The multiplication copies the nibble into all eight positions of the word, so 7 gives
    // 0x77777777.
    u32 w = nibble * 0x11111111u;
    return {{w, w, c0 | (c1 << 16), indices}};
}

// Every block repeats one index for all its pixels, so a single expected value covers the block.
// Example for index 3 with red and blue endpoints: red is (255 + 0 + 1) / 3 = 85 and blue is (0 +
// 2 * 255 + 1) / 3 = 170. With the order reversed, both become (255 + 0 + 1) / 2 = 128 and DXT1
// alpha drops to 0.
TEST(ImgDxtDecode, BlockRules) {
    struct Case {
        const char *what;
        unsigned format;
        Block block;
        u32 pixel0;
    } cases[] = {
        {"four-colour index 3", GR_FORMAT_DXT1, Dxt1(0xF800, 0x001F, 0xFFFFFFFF),
         Pixel(255, 85, 0, 170)},
        {"three-colour index 3 keeps the average", GR_FORMAT_DXT1, Dxt1(0x001F, 0xF800, 0xFFFFFFFF),
         Pixel(0, 128, 0, 128)},
        {"equal endpoints index 2", GR_FORMAT_DXT1, Dxt1(0x1234, 0x1234, 0xAAAAAAAA),
         Pixel(255, 0x10, 0x45, 0xA5)},
        {"equal endpoints index 3", GR_FORMAT_DXT1, Dxt1(0x1234, 0x1234, 0xFFFFFFFF),
         Pixel(0, 0x10, 0x45, 0xA5)},
        {"white to black index 2", GR_FORMAT_DXT1, Dxt1(0xFFFF, 0, 0xAAAAAAAA),
         Pixel(255, 170, 170, 170)},
        {"white to black index 3", GR_FORMAT_DXT1, Dxt1(0xFFFF, 0, 0xFFFFFFFF),
         Pixel(255, 85, 85, 85)},
        {"DXT5 three-colour mode", GR_FORMAT_DXT5, Alpha8(255, 255, 0, 0x001F, 0xF800, 0xFFFFFFFF),
         Pixel(255, 128, 0, 128)},
        {"DXT3 three-colour index 2 and 3 agree", GR_FORMAT_DXT3,
         Alpha4(15, 0x001F, 0xF800, 0xAAAAAAAA), Pixel(255, 128, 0, 128)},
        {"eight-value alpha", GR_FORMAT_DXT5, Alpha8(100, 50, 2), Pixel(93, 255, 255, 255)},
        {"six-value alpha index 2", GR_FORMAT_DXT5, Alpha8(50, 100, 2), Pixel(60, 255, 255, 255)},
        {"six-value alpha index 6", GR_FORMAT_DXT5, Alpha8(50, 100, 6), Pixel(0, 255, 255, 255)},
        {"six-value alpha index 7", GR_FORMAT_DXT5, Alpha8(50, 100, 7), Pixel(255, 255, 255, 255)},
        {"0 to 255 index 2", GR_FORMAT_DXT5, Alpha8(0, 255, 2), Pixel(51, 255, 255, 255)},
        {"255 to 0 index 2", GR_FORMAT_DXT5, Alpha8(255, 0, 2), Pixel(219, 255, 255, 255)},
        {"255 to 0 index 7", GR_FORMAT_DXT5, Alpha8(255, 0, 7), Pixel(36, 255, 255, 255)},
        {"explicit alpha", GR_FORMAT_DXT3, Alpha4(7, 0xFFFF, 0, 0), Pixel(0x77, 255, 255, 255)},
        // Red 8 (565 red 1) at explicit alpha 17 divides back to 120.
        {"premultiplied divides back", GR_FORMAT_DXT2, Alpha4(1, 0x0800, 0, 0),
         Pixel(17, 120, 0, 0)},
        {"premultiplied alpha 0 keeps colour", GR_FORMAT_DXT2, Alpha4(0, 0x0800, 0, 0),
         Pixel(0, 8, 0, 0)},
        {"premultiplied clamps", GR_FORMAT_DXT4, Alpha8(10, 10, 0, 0xFFFF, 0, 0),
         Pixel(10, 255, 255, 255)},
        {"DXTL scale 0 is black", GR_FORMAT_DXTL, Alpha8(0, 0, 0, 0xFFFF, 0, 0),
         Pixel(255, 0, 0, 0)},
        {"DXTL scale 255 keeps the entry", GR_FORMAT_DXTL, Alpha8(255, 255, 0, 0x1234, 0, 0),
         Pixel(255, 0x10, 0x45, 0xA5)},
        {"DXTA has no colour", GR_FORMAT_DXTA, Alpha8(77, 77, 0), Pixel(77, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        unsigned alphaEnc, colorMode;
        ASSERT_TRUE(ImgDxtGetModes(c.format, &alphaEnc, &colorMode));
        u32 pixels[16];
        ImgDxtDecodeBlock(pixels, c.block.w, alphaEnc, colorMode);
        // All 16 pixels are compared, so an index read from the wrong bit position shows up even
        // if pixel 0 is right.
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(pixels[i], c.pixel0) << c.what << " pixel " << i;
    }
}

// The colour division and multiplication by the decoded alpha, against the plain decode of the
// same block.
TEST(ImgDxtDecode, PremultipliedAndLuminanceColour) {
    // Endpoints (90, 44, 0) and black, index 2: colour (60, 29, 0) at alpha 120.
    Block b = Alpha8(120, 120, 0, (11u << 11) | (11u << 5), 0, 0xAAAAAAAA);
    u32 plain[16], premultiplied[16], luminance[16];
    ImgDxtDecodeBlock(plain, b.w, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
    ImgDxtDecodeBlock(premultiplied, b.w, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED);
    ImgDxtDecodeBlock(luminance, b.w, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
    EXPECT_EQ(plain[0], Pixel(120, 60, 29, 0));
    // Division by alpha rounds to nearest: 60 * 255 / 120 = 127.5 gives 128, and 29 * 255 / 120 =
    // 61.6 gives 62.
    EXPECT_EQ(premultiplied[0], Pixel(120, 128, 62, 0));
    // Here the alpha part is a scale for the colour, 60 * 120 / 255 = 28.2 and 29 * 120 / 255 =
    // 13.6, and the pixel itself comes out opaque.
    EXPECT_EQ(luminance[0], Pixel(255, 28, 14, 0));
}

TEST(ImgDxtDecode, AlphaPartsKeepColour) {
    u32 pixels[16];
    // The starting alpha 0x12 must be replaced entirely, while the colour differs per pixel so
    // that a write to the wrong pixel or channel is noticed.
    for (u32 i = 0; i < 16; ++i)
        pixels[i] = Pixel(0x12, i, 2 * i, 3 * i);
    // Pixel i takes nibble i counted from the lowest bit of the first word, so these words give
    // pixel i the alpha 0x11 * i.
    u32 part4[2] = {0x76543210, 0xFEDCBA98};
    ImgDxtDecodeAlpha4(pixels, part4);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[i], Pixel(0x11 * i, i, 2 * i, 3 * i));

    // Indices 0..7 then 7..0; a0 > a1.
    u64 part = 200 | (10 << 8);
    for (u32 i = 0; i < 16; ++i)
        part |= (u64)(i < 8 ? i : 15 - i) << (16 + 3 * i);
    u32 part8[2] = {(u32)part, (u32)(part >> 32)};
    u32 expect[8];
    ImgDxtAlphaPalette(expect, 200, 10);
    // Pins one entry to the formula, 1213 / 7 = 173, because the loop below only compares the
    // decoder with the palette function.
    EXPECT_EQ(expect[2], (6 * 200 + 10 + 3) / 7u);
    u8 values[16];
    ImgDxtDecodeAlpha8Values(values, part8);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], expect[i < 8 ? i : 15 - i]) << i;
}

// The lane arithmetic of the palette against the per-channel formulas, for every endpoint
// whose channels are extremes or midpoints (all pairs of a spread of values).
TEST(ImgDxtDecode, PaletteLanesEqualChannelFormulas) {
    // Channels are numbered by byte position, 0 blue, 1 green, 2 red, so 8 * ch finds them in a
    // palette entry. Copying the high bits into the low ones makes full scale exact: 31 and 63
    // both widen to 255.
    auto widen = [](u32 c, u32 ch) {
        u32 v = ch == 1 ? (c >> 5) & 63 : ch == 2 ? c >> 11 : c & 31;
        return ch == 1 ? (v << 2) | (v >> 4) : (v << 3) | (v >> 2);
    };
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        // Random endpoints would hardly ever be equal, so the early rounds force it; equality must
        // take the three-colour branch. Every third round then overrides this with the complement
        // of c0, which inverts every channel and gives opposing gradients.
        u32 c0 = rng() & 0xFFFF, c1 = n < 100 ? c0 : rng() & 0xFFFF;
        if (n % 3 == 0)
            c1 = 0xFFFF - c0;
        u32 pal[4];
        ImgDxtColorPalette(pal, c0, c1, TRUE);
        for (u32 ch = 0; ch < 3; ++ch) {
            u32 a = widen(c0, ch), b = widen(c1, ch);
            // Both formulas round: endpoints 255 and 0 give 511 / 3 = 170 in four-colour mode, and
            // 0 and 255 give 256 / 2 = 128 in three-colour mode.
            u32 e2 = c0 > c1 ? (2 * a + b + 1) / 3 : (a + b + 1) / 2;
            u32 e3 = c0 > c1 ? (a + 2 * b + 1) / 3 : e2;
            ASSERT_EQ((pal[2] >> (8 * ch)) & 0xFF, e2);
            ASSERT_EQ((pal[3] >> (8 * ch)) & 0xFF, e3);
        }
        // In three-colour mode entry 3 has the same colour as entry 2, and only its alpha of 0
        // tells them apart.
        ASSERT_EQ(pal[3] >> 24, c0 > c1 ? 255u : 0u);
    }
}

// Entries are already shifted into the alpha byte of a pixel, so nibble 10 gives 0xAA000000.
TEST(ImgDxtDecode, AlphaExpandTableWidensNibbles) {
    for (u32 a = 0; a < 16; ++a)
        EXPECT_EQ(g_alphaExpandTable[a], ((a << 4) | a) << 24);
}

TEST(ImgDxtDecode, ReadsUnalignedBlocks) {
    // The alignment of the buffer makes buffer + 1 an odd address for certain; without it the
    // block might happen to land on a word boundary.
    alignas(8) u8 buffer[17];
    Block b = Dxt1(0xF800, 0x001F, 0xFFFFFFFF);
    memcpy(buffer + 1, b.w, 8);
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, (const u32 *)(buffer + 1), IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    // Pixel 15 takes its index from the top two bits of the second word, so the last byte of the
    // shifted block must be read correctly.
    EXPECT_EQ(pixels[15], Pixel(255, 85, 0, 170));
}

// Alpha coding 4 has no case in the decoder, which must stop the program with this message instead
// of returning pixels. The check runs in a child process, so the test run itself survives.
TEST(ImgDxtDecodeDeathTest, UnknownAlphaCodingIsFatal) {
    Block b{};
    u32 pixels[16];
    EXPECT_DEATH(ImgDxtDecodeBlock(pixels, b.w, 4, 0), "No valid case");
}

}  // namespace

}  // namespace ImgDxtDecodeTestNs
