// Block encoding: the worked blocks, and a committed set of blocks whose encodings in every
// format come from an independent transcription (Tools/dxt.py), equal word for word.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/TestSupport.h"

namespace ImgDxtEncodeTestNs {

namespace {

u32 Pixel(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Encodes a copy, so a caller's pixels stay unchanged between calls. The result is as long as the
// word count the encoder reports, so comparing it with an expected vector checks the block size
// too: two words without an alpha part, four with one.
std::vector<u32> Encode(const u32 (&source)[16], unsigned alphaEnc, unsigned colorMode) {
    u32 pixels[16], out[4] = {};
    memcpy(pixels, source, sizeof pixels);
    unsigned words = 99;
    ImgDxtEncodeBlock(out, &words, pixels, alphaEnc, colorMode);
    return std::vector<u32>(out, out + words);
}

void Fill(u32 (&pixels)[16], u32 value) {
    for (u32 &p : pixels)
        p = value;
}

TEST(ImgDxtEncode, WorkedBlocks) {
    u32 px[16];
    Fill(px, Pixel(255, 255, 255, 255));
    // White gives endpoints 0xFFFF and 0xFFFE with index 0 throughout. The second endpoint is one
    // lower so that the order still selects four-colour mode.
    EXPECT_EQ(Encode(px, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PLAIN),
              (std::vector<u32>{0xFFFEFFFF, 0x00000000}));
    Fill(px, Pixel(255, 0, 0, 0));
    // Black cannot have a lower second endpoint, so the first is 1, the second is 0, and every
    // pixel uses index 1.
    EXPECT_EQ(Encode(px, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PLAIN),
              (std::vector<u32>{0x00000001, 0x55555555}));

    // All transparent: pixel 0's colour c as the second endpoint, c - 1 the first.
    for (u32 i = 0; i < 16; ++i)
        px[i] = Pixel(127, 8 * i, 4 * i, 8 * i);
    px[0] = Pixel(0, 255, 0, 8);
    // Red 255 and blue 8 reduce to 31 and 1, so c is 0xF801 and the first endpoint is 0xF800.
    u32 c = (31u << 11) | 1;
    EXPECT_EQ(Encode(px, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN),
              (std::vector<u32>{(c - 1) | (c << 16), 0xFFFFFFFF}));
    // Colour 0 has no c - 1, so the endpoints become 0 and 1, which keeps the three-colour order
    // that index 3 needs to be transparent.
    px[0] = Pixel(0, 0, 0, 0);
    EXPECT_EQ(Encode(px, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN),
              (std::vector<u32>{0x00010000, 0xFFFFFFFF}));

    // Some transparent pixels: three-colour order, index 3 exactly where transparent.
    for (u32 i = 0; i < 16; ++i)
        px[i] = Pixel(i % 3 ? 255 : 40, 16 * i, 255 - 16 * i, 100);
    std::vector<u32> w = Encode(px, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    ASSERT_EQ(w.size(), 2u);
    // The first endpoint must not exceed the second; otherwise index 3 would decode as an opaque
    // colour.
    EXPECT_LE(w[0] & 0xFFFF, w[0] >> 16);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(((w[1] >> (2 * i)) & 3) == 3, i % 3 == 0) << i;
}

TEST(ImgDxtEncode, InterpolatedAlphaModes) {
    u32 px[16], out[2];
    // With only 0 and 255 present, the endpoints 254 and 255 are in rising order and select the
    // six-value palette, whose indices 6 and 7 are exactly 0 and 255.
    for (u32 i = 0; i < 16; ++i)
        px[i] = Pixel(i % 2 ? 255 : 0, 1, 2, 3);
    ImgDxtEncodeAlpha8(out, px);
    EXPECT_EQ(out[0] & 0xFFFF, 254u | (255u << 8));
    for (u32 i = 0; i < 16; ++i) {
        u64 part = out[0] | ((u64)out[1] << 32);
        EXPECT_EQ((part >> (16 + 3 * i)) & 7, i % 2 ? 7u : 6u);
    }

    for (u32 i = 0; i < 16; ++i)
        px[i] = Pixel(10 + i * 190 / 15, 0, 0, 0);
    ImgDxtEncodeAlpha8(out, px);
    EXPECT_EQ(out[0] & 0xFFFF, 200u | (10u << 8));

    Fill(px, Pixel(77, 0, 0, 0));
    ImgDxtEncodeAlpha8(out, px);
    // A constant alpha is stored as the first endpoint with index 0 for every pixel; the second
    // endpoint is one higher and no pixel uses it.
    EXPECT_EQ(out[0], 77u | (78u << 8));
    EXPECT_EQ(out[1], 0u);

    ImgDxtSolidAlphaBlock(out, 255);
    EXPECT_EQ(out[0], 0x0000FFFFu);
    EXPECT_EQ(out[1], 0u);
}

TEST(ImgDxtEncode, SolidColourBlocks) {
    // With the three-colour mode allowed, white uses equal endpoints and index 2, their average.
    // Without it the endpoints must differ, giving the same words as the worked blocks.
    struct Case {
        u32 rgb;
        BOOL dxt1;
        u32 endpoints, indices;
    } cases[] = {
        {0xFFFFFF, TRUE, 0xFFFFFFFF, 0xAAAAAAAA},
        {0xFFFFFF, FALSE, 0xFFFEFFFF, 0x00000000},
        {0x000000, FALSE, 0x00000001, 0x55555555},
    };
    for (const Case &c : cases) {
        u32 block[2];
        // The return value repeats the index word that is also written to block[1], and both are
        // checked.
        EXPECT_EQ(ImgDxtSolidColorBlock(block, c.rgb, c.dxt1), c.indices);
        EXPECT_EQ(block[0], c.endpoints);
        EXPECT_EQ(block[1], c.indices);
    }

    // Exact 565 colours decode back to themselves; every other colour settles within one
    // further rebuild (two with the three-colour mode).
    for (u32 n = 0; n < 4096; ++n) {
        // Multiplying by an odd number modulo 2^24 never maps two values of n to the same colour,
        // so 4096 different colours are tried.
        u32 rgb = (n * 2654435761u) & 0xFFFFFF;
        for (BOOL dxt1 : {FALSE, TRUE}) {
            u32 block[2], pixels[16];
            u32 colour = rgb;
            // Each step encodes the colour the last step decoded to, until it stops changing. A
            // change is allowed in step 0, and in step 1 only with the three-colour mode; a later
            // one fails.
            for (u32 step = 0; step < 4; ++step) {
                ImgDxtSolidColorBlock(block, colour, dxt1);
                // Decoding with 1-bit alpha makes a stray index 3 in three-colour mode visible as
                // alpha 0, which the opacity check below catches.
                ImgDxtDecodeBlock(pixels, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
                u32 next = pixels[0] & 0xFFFFFF;
                if (next == colour)
                    break;
                ASSERT_LT(step, dxt1 ? 2u : 1u) << std::hex << rgb;
                colour = next;
            }
            // Opaque whatever the mode.
            EXPECT_EQ(pixels[0] >> 24, 255u);
        }
    }
}

TEST(ImgDxtEncode, LuminanceDividesByTheCodedScale) {
    u32 px[16];
    // The scale comes from the largest channel, 100, and not from the pixel's alpha of 9. Green
    // then becomes 50 * 255 / 100 = 127.5, rounded to 128.
    Fill(px, Pixel(9, 100, 50, 0));
    std::vector<u32> w = Encode(px, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
    ASSERT_EQ(w.size(), 4u);
    // Scale 100 for every pixel, colour (255, 128, 0) before quantisation.
    EXPECT_EQ(w[0] & 0xFFFF, 100u | (101u << 8));
    u32 colour[16];
    for (u32 &p : colour)
        p = Pixel(255, 255, 128, 0);
    u32 endpoints[2], indices;
    // The expected colour part comes from encoding the already divided colour directly, so this
    // checks the division and the word layout, not the endpoint search.
    ImgDxtEncodeColor(endpoints, &indices, colour, 0);
    EXPECT_EQ(w[2], endpoints[0] | (endpoints[1] << 16));
    EXPECT_EQ(w[3], indices);
}

TEST(ImgDxtEncode, YccRoundTrip) {
    // Covers 32768 different colours, since the multiplier is odd. Rounding in the two conversions
    // may move a channel by one at most.
    for (u32 n = 0; n < 1 << 15; ++n) {
        u32 rgb = (n * 40503u * 977u) & 0xFFFFFF, ycc[3];
        ImgDxtRgbToYcc(ycc, rgb);
        u32 back = ImgDxtYccToRgb(ycc);
        for (u32 shift : {0u, 8u, 16u})
            ASSERT_LE(abs((int)((back >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)), 1)
                << std::hex << rgb;
    }
}

TEST(ImgDxtEncode, MatchesIndependentTranscription) {
    std::ifstream in(TestDataPath("Img/DxtBlocks.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    // Lives outside the loop because one "pixels" line serves all the format lines that follow it,
    // up to the next one.
    u32 pixels[16] = {};
    unsigned blocks = 0, encodings = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "pixels") {
            for (u32 &p : pixels)
                fields >> std::hex >> p;
            ++blocks;
            continue;
        }
        std::vector<u32> expect;
        u32 w;
        // Reading stops at the end of the line, so the number of words is part of the expectation
        // as well.
        while (fields >> std::hex >> w)
            expect.push_back(w);
        // GR_FORMATS stands for "no match" here, so an unknown name in the data fails the test
        // instead of being skipped.
        unsigned format = GR_FORMATS;
        for (unsigned f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f) {
            std::u16string n16(ImgFmtGetName(f));
            // The name is narrowed one character at a time, which is enough for plain ASCII names.
            if (std::string(n16.begin(), n16.end()) == name)
                format = f;
        }
        ASSERT_NE(format, GR_FORMATS) << name;
        unsigned alphaEnc, colorMode;
        ASSERT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
        ASSERT_EQ(Encode(pixels, alphaEnc, colorMode), expect) << "block " << blocks << " " << name;
        ++encodings;
    }
    // Without these counts an empty or shortened data file would pass; each block must come with
    // eight encodings on average.
    EXPECT_GT(blocks, 200u);
    EXPECT_EQ(encodings, 8 * blocks);
}

}  // namespace

}  // namespace ImgDxtEncodeTestNs
