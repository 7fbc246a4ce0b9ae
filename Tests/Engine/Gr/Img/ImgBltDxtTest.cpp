// The block converters: what they do around the block codec (gathering small rectangles, the
// DXTN channel move, DXTA's white, the keys that keep part of the destination block).
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace ImgBltDxtTestNs {

namespace {

u32 Pixel(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Registers first, so that a test run on its own also finds its converter. The flags are part of
// the key, so a masked conversion is a different converter from the plain one.
CImgBltConverter *Find(u32 dest, u32 source, u32 flags) {
    ImgRegisterAll();
    ImgBltKey key = {dest, source, flags};
    CImgBltConverter *c = ImgBltFind(&key);
    EXPECT_NE(c, nullptr);
    return c;
}

// The reference the converters are held against: the codec called on sixteen ready pixels. count
// comes back in 32-bit words, 2 for a DXT1 block and 4 for DXT5. The pixels go in as a writable
// array, so a caller that needs them again passes a copy.
std::vector<u32> EncodeDirect(u32 pixels[16], unsigned format) {
    unsigned alphaEnc, colorMode, count;
    EXPECT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    u32 out[4];
    ImgDxtEncodeBlock(out, &count, pixels, alphaEnc, colorMode);
    return std::vector<u32>(out, out + count);
}

TEST(ImgBltDxt, SmallRectangleIsGatheredByRepetition) {
    // A 2 x 2 source (pitch 3 pixels, so the third column must not be read).
    u32 source[6] = {Pixel(255, 10, 20, 30), Pixel(255, 200, 0, 0), 0xDEADBEEF,
                     Pixel(255, 0, 90, 0), Pixel(100, 0, 0, 250), 0xDEADBEEF};
    u32 gathered[16] = {source[0], source[1], source[1], source[1],
                        source[3], source[4], source[4], source[4]};
    // Missing rows do not repeat the row above: they are filled with the last pixel gathered, so
    // pixel 8 in column 0 is source[4] and not source[3].
    for (u32 i = 8; i < 16; ++i)
        gathered[i] = source[4];
    Coord2u dims = {2, 2};
    for (unsigned format : {GR_FORMAT_DXT1, GR_FORMAT_DXT5}) {
        u32 dest[4] = {1, 2, 3, 4};
        Find(format, GR_FORMAT_ARGB8888, 0)->Convert(dest, nullptr, nullptr, 16, source, nullptr,
                                                     12, &dims);
        u32 copy[16];
        memcpy(copy, gathered, sizeof copy);
        std::vector<u32> expect = EncodeDirect(copy, format);
        EXPECT_EQ(std::vector<u32>(dest, dest + expect.size()), expect) << format;
    }

    // And decoding a 2 x 2 rectangle writes the block's top-left 2 x 2 pixels only.
    u32 block[2] = {0xF800 | (0x001Fu << 16), 0xE4E4E4E4};  // indices 0 1 2 3 per row
    u32 pixels[16];
    // Colour 0 (0xF800, red) is above colour 1 (0x001F, blue), which selects DXT1's four-colour
    // mode, so index 3 is a blend here and not transparent.
    ImgDxtDecodeBlock(pixels, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    u32 out[3 * 3];
    for (u32 &p : out)
        p = 0x12345678;
    Find(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0)->Convert(out, nullptr, nullptr, 12, block,
                                                         nullptr, 8, &dims);
    EXPECT_EQ(out[0], pixels[0]);
    EXPECT_EQ(out[1], pixels[1]);
    EXPECT_EQ(out[3], pixels[4]);
    EXPECT_EQ(out[4], pixels[5]);
    for (u32 i : {2u, 5u, 6u, 7u, 8u})
        EXPECT_EQ(out[i], 0x12345678u) << i;
}

TEST(ImgBltDxt, OneByOneFromEveryBlockFormat) {
    Coord2u dims = {1, 1};
    u32 block[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Walks the format numbers from DXT1 to DXTN, so each number in between needs a decoder to
    // ARGB 8888. out[1] lies just past the 1 x 1 rectangle and would change if a whole row of the
    // block were written.
    for (unsigned f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f) {
        u32 out[2] = {0, 0x12345678};
        Find(GR_FORMAT_ARGB8888, f, 0)->Convert(out, nullptr, nullptr, 4, block, nullptr, 16,
                                                &dims);
        EXPECT_EQ(out[1], 0x12345678u) << f;
    }
}

TEST(ImgBltDxt, OwnFormatsMoveChannels) {
    u32 source[16];
    for (u32 i = 0; i < 16; ++i)
        source[i] = Pixel(i * 7, 16 * i, 255 - 16 * i, 3 * i);
    Coord2u dims = {4, 4};

    // DXTN keeps red in the interpolated sub-block and decodes opaque, whatever the alpha.
    u32 dxtn[4], back[16];
    Find(GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0)->Convert(dxtn, nullptr, nullptr, 16, source,
                                                         nullptr, 16, &dims);
    u32 moved[16];
    // Red moves to the alpha byte, 0x80 takes its place, and green and blue stay: pixel 3 goes
    // from 0x1530CF09 to 0x3080CF09. The source's own alpha is lost.
    for (u32 i = 0; i < 16; ++i)
        moved[i] = ((source[i] & 0x00FF0000) << 8) | 0x00800000 | (source[i] & 0xFFFF);
    std::vector<u32> expect = EncodeDirect(moved, GR_FORMAT_DXT5);
    EXPECT_EQ(std::vector<u32>(dxtn, dxtn + 4), expect);
    Find(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0)->Convert(back, nullptr, nullptr, 16, dxtn,
                                                         nullptr, 16, &dims);
    u32 dxt5[16];
    ImgDxtDecodeBlock(dxt5, dxtn, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(back[i] >> 24, 255u);
        EXPECT_EQ((back[i] >> 16) & 0xFF, dxt5[i] >> 24);
        EXPECT_EQ(back[i] & 0xFFFF, dxt5[i] & 0xFFFF);
        // Red runs from 0 to 240 and the sub-block has eight levels, about 34 apart, so the
        // nearest level can be 17 away; 20 leaves a little room.
        EXPECT_LE(abs((int)((back[i] >> 16) & 0xFF) - (int)((source[i] >> 16) & 0xFF)), 20);
    }

    // DXTA decodes white with its alpha.
    u32 dxta[2];
    Find(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, 0)->Convert(dxta, nullptr, nullptr, 8, source,
                                                         nullptr, 16, &dims);
    Find(GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0)->Convert(back, nullptr, nullptr, 16, dxta,
                                                         nullptr, 8, &dims);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(back[i] & 0xFFFFFF, 0xFFFFFFu);
        // Alpha runs from 0 to 105 here: eight levels 15 apart put the nearest one within 7.5.
        EXPECT_LE(abs((int)(back[i] >> 24) - (int)(source[i] >> 24)), 8);
    }

    // ARGB 4444 nibbles widen by 17 before encoding.
    u16 argb4444[16];
    u32 widened[16];
    for (u32 i = 0; i < 16; ++i) {
        // Pixel 10 is 0xA559, which widens to alpha 170, red 85, green 85 and blue 153.
        argb4444[i] = (u16)(i << 12 | (15 - i) << 8 | (i / 2) << 4 | 9);
        widened[i] = Pixel(17 * i, 17 * (15 - i), 17 * (i / 2), 17 * 9);
    }
    u32 fromNibbles[4];
    Find(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0)->Convert(fromNibbles, nullptr, nullptr, 16,
                                                         argb4444, nullptr, 8, &dims);
    EXPECT_EQ(std::vector<u32>(fromNibbles, fromNibbles + 4), EncodeDirect(widened, GR_FORMAT_DXT5));
}

TEST(ImgBltDxt, MaskedKeysKeepTheOtherPart) {
    u32 source[16];
    // The top two rows are opaque and the bottom two clear, so a 1-bit alpha splits the block at
    // pixel 8.
    for (u32 i = 0; i < 16; ++i)
        source[i] = Pixel(i < 8 ? 255 : 0, 200, 10 * i, 40);
    Coord2u dims = {4, 4};

    for (unsigned f : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        // Words 0 and 1 are the block's alpha half and words 2 and 3 its colour half, so the
        // marker values sit in the part that has to survive.
        u32 dest[4] = {0, 0, 0xCAFEF00D, 0x0BADC0DE};
        Find(f, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB)
            ->Convert(dest, nullptr, nullptr, 16, source, nullptr, 16, &dims);
        u32 copy[16];
        memcpy(copy, source, sizeof copy);
        std::vector<u32> full = EncodeDirect(copy, f);
        EXPECT_EQ(dest[0], full[0]);
        EXPECT_EQ(dest[1], full[1]);
        EXPECT_EQ(dest[2], 0xCAFEF00Du);
        EXPECT_EQ(dest[3], 0x0BADC0DEu);
    }

    // DXT1 keeping colour: the destination's colours with the source's alpha.
    u32 destBlock[2] = {0x001F | (0x07E0u << 16), 0x00000000};  // opaque blue everywhere
    // Colour 0 (0x001F) is below colour 1 (0x07E0), which is DXT1's three-colour mode, where index
    // 3 means transparent.
    u32 dest[2] = {destBlock[0], destBlock[1]};
    Find(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB)
        ->Convert(dest, nullptr, nullptr, 8, source, nullptr, 16, &dims);
    u32 decoded[16];
    ImgDxtDecodeBlock(decoded, dest, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    for (u32 i = 0; i < 16; ++i) {
        if (i < 8)
            EXPECT_EQ(decoded[i], Pixel(255, 0, 0, 255)) << i;
        else
            EXPECT_EQ(decoded[i] >> 24, 0u) << i;
    }

    // DXT1 keeping alpha: the source's colours with the destination's transparency.
    u32 transparentTop[2] = {0x0000 | (0x0000u << 16), 0x000000FF};  // pixels 0-3 index 3
    // Equal end colours also select the mode with a transparent index 3. Source pixels 8 to 15
    // have alpha 0 yet must come out opaque, since the alpha kept is the destination's.
    Find(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA)
        ->Convert(transparentTop, nullptr, nullptr, 8, source, nullptr, 16, &dims);
    ImgDxtDecodeBlock(decoded, transparentTop, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(decoded[i] >> 24, i < 4 ? 0u : 255u) << i;
        if (i >= 4) {
            EXPECT_GE((decoded[i] >> 16) & 0xFF, 180u) << i;
        }
    }
}

}  // namespace

}  // namespace ImgBltDxtTestNs
