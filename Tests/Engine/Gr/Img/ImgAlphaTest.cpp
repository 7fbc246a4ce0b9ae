// Blending converters, transcodes between block formats and direct block decodes, against a plain
// reference written here from the shared arithmetic (the blend table from its rule, the decoders
// and encoders of the plain converters, the block codec).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"

namespace {

// Checks the image converters by computing the expected bytes a second time and comparing buffers,
// with hand-made cases beside the random ones. Find looks a converter up by destination format,
// source format and flags. The reference widens both sides to ARGB 8888, mixes them with Factor,
// Scale and Larger, and narrows the result with a plain converter or the block encoder. For
// blocks, AlphaShape first picks out sources that are wholly opaque or clear, which are mostly
// copied or skipped instead of mixed. In the references flags 1 takes the larger alpha, 3 keeps
// the destination's alpha and 5 its colour.
u32 Pixel(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Registration comes before the lookup on each call, so a test may run alone or in a different
// order.
CImgBltConverter *Find(u32 dest, u32 source, u32 flags) {
    ImgRegisterAll();
    ImgBltKey key = {dest, source, flags};
    CImgBltConverter *c = ImgBltFind(&key);
    EXPECT_NE(c, nullptr) << dest << " <- " << source << " /" << flags;
    return c;
}

// The blend table by its rule, and the mix of source over destination with the larger alpha.
u32 Scale(u32 s, u32 v) {
    // Rounds v * s / 15, but takes the upper half as v less the complementary share, so Scale(s,
    // v) + Scale(15 - s, v) is exactly v and blending a colour over itself changes nothing. With v
    // = 7, s = 1 gives 15 / 15 = 1 and s = 14 gives 7 - 1 = 6.
    return s <= 7 ? (v * s + 8) / 15 : v - (v * (15 - s) + 8) / 15;
}
// Rounds an 8-bit alpha to 0..15. Alpha 119 gives 1913 / 255 = 7, 128 gives 2048 / 255 = 8 and 255
// gives 3953 / 255 = 15.
u32 Factor(u32 alpha) {
    return (alpha * 15 + 128) / 255;
}
// Works on the three colour bytes only; the top byte comes out 0 so that callers can put in the
// alpha they want.
u32 MixColor(u32 source, u32 dest, u32 s) {
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c = Scale(s, (source >> shift) & 0xFF) + Scale(15 - s, (dest >> shift) & 0xFF);
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}
// A premultiplied source as stored plus the destination scaled by (15 - s) / 15, clamped.
u32 AddScaled(u32 source, u32 dest, u32 s) {
    u32 out = 0;
    // The source already carries its share of alpha, so only the destination is scaled. That makes
    // the clamp necessary: 200 at s = 7 over 255 is 200 + 136 = 336, stored as 255.
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 c = ((source >> shift) & 0xFF) + Scale(15 - s, (dest >> shift) & 0xFF);
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}
u32 Larger(u32 a, u32 b) {
    return ((a >> 24) > (b >> 24) ? a : b) & 0xFF000000;
}
// The weight comes from the source alpha alone; the destination's alpha matters only for the alpha
// of the result.
u32 Mix(u32 source, u32 dest) {
    return Larger(source, dest) | MixColor(source, dest, Factor(source >> 24));
}

// One pixel through a plain converter.
u32 Convert1(u32 dest, u32 source, u32 v, const u32 *palette, const u8 *inverse) {
    if (dest == source)
        return v;
    // Starts at zero because a narrow format fills fewer than four bytes and the rest of the word
    // must be defined. The same palette is passed for both sides, so one helper serves conversions
    // from P8 and to it.
    u32 out = 0;
    Coord2u one = {1, 1};
    Find(dest, source, 0)->Convert(&out, palette, inverse, 4, &v, palette, 4, &one);
    return out;
}

u32 Bytes(u32 format) {
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// Alphas that matter to the factor (8 gives 0, 9 gives 1) and to one-bit formats.
u32 RandomArgb(std::mt19937 &rng) {
    // About two pixels in three take an alpha from the table, where 255 is listed twice and so
    // comes up more often; the rest get a random one.
    static const u32 kAlphas[] = {0, 8, 9, 127, 128, 255, 255};
    u32 a = rng() % 3 ? kAlphas[rng() % 7] : rng() & 0xFF;
    return a << 24 | (rng() & 0xFFFFFF);
}

}  // namespace

TEST(ImgAlpha, Tables) {
    ImgRegisterAll();  // runs the start-up check of both tables
    // Rounding makes these two run backwards: at s = 7, (1 * 7 + 8) / 15 = 1, while at s = 8 the
    // result is 1 - (1 * 7 + 8) / 15 = 0. A table that rounded v * s / 15 directly in both halves
    // would fail here.
    EXPECT_EQ(g_alphaBlendTable[8][1], 0u);
    EXPECT_EQ(g_alphaBlendTable[7][1], 1u);
    for (u32 v = 0; v < 256; ++v) {
        EXPECT_EQ(g_alphaBlendTable[0][v], 0u);
        EXPECT_EQ(g_alphaBlendTable[15][v], v);
        for (u32 s = 0; s < 16; ++s)
            EXPECT_EQ(g_alphaBlendTable[s][v], Scale(s, v));
    }
    EXPECT_EQ(ImgAlphaFactor(8), 0u);
    EXPECT_EQ(ImgAlphaFactor(9), 1u);
    EXPECT_EQ(g_alphaExpandTable[15], 0xFF000000u);
}

// ARGB 8888 over itself for every factor, source value and destination value (grey pixels, so
// each channel meets every pair).
TEST(ImgAlpha, ArgbBlendEveryFactorAndValue) {
    // 16 factors times 256 source values go down the rows and 256 destination values across, about
    // a million pixels in one call.
    const Coord2u dims = {256, 16 * 256};
    std::vector<u32> dest(dims.x * dims.y), source(dims.x * dims.y), want(dims.x * dims.y);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < 256; ++x) {
            // Row 291 has factor 1 and source value 35. Alpha f * 17 maps back to exactly f, since
            // (255 * f + 128) / 255 truncates to f.
            u32 f = y / 256, u = y % 256, i = y * 256 + x;
            // The xor spreads the destination's alphas so that either side can hold the larger
            // one.
            dest[i] = Pixel(x ^ 0x5A, x, x, x);
            source[i] = Pixel(f * 17, u, u, u);
            want[i] = Mix(source[i], dest[i]);
        }
    Find(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_ALPHA_BLEND)
        ->Convert(dest.data(), nullptr, nullptr, 1024, source.data(), nullptr, 1024, &dims);
    EXPECT_TRUE(dest == want);
}

// Every uncompressed blend: both pixels widened by the plain decoders, mixed, and narrowed by the
// plain encoders (XRGB 8888 keeps its top byte as alpha); one-bit and paletted formats by their
// own rules. Rectangles with row gaps, which must stay untouched.
TEST(ImgAlpha, PixelBlendsMatchReference) {
    struct Key {
        u32 dest, source;
    };
    const Key keys[] = {{GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888},
                        {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888},
                        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444},
                        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555},
                        {GR_FORMAT_AL88, GR_FORMAT_AL88},
                        {GR_FORMAT_AL44, GR_FORMAT_AL44},
                        {GR_FORMAT_AL8, GR_FORMAT_AL8},
                        {GR_FORMAT_A8, GR_FORMAT_A8},
                        {GR_FORMAT_P8, GR_FORMAT_P8}};
    std::vector<Key> all(std::begin(keys), std::end(keys));
    for (u32 f : {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888,
                  GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_AL88, GR_FORMAT_AL44, GR_FORMAT_AL8,
                  GR_FORMAT_L8, GR_FORMAT_A8, GR_FORMAT_P8})
        all.push_back({f, GR_FORMAT_ARGB8888});

    std::mt19937 rng(17);
    u32 destPalette[256], sourcePalette[256];
    for (u32 i = 0; i < 256; ++i) {
        destPalette[i] = RandomArgb(rng);
        sourcePalette[i] = RandomArgb(rng);
    }
    // Maps colours back to indices of the destination palette, so it is built from that one and
    // not from the source's. The test owns it and frees it after the loop.
    u8 *inverse = ImgPalBuildInverse(destPalette);
    const Coord2u dims = {5, 3};
    for (const Key &k : all) {
        u32 db = Bytes(k.dest), sb = Bytes(k.source);
        // The odd padding puts later rows at unaligned addresses: a 32-bit destination row is 5 *
        // 4 + 3 = 23 bytes. The gaps start out random in dest and are compared with everything
        // else.
        u32 dp = dims.x * db + 3, sp = dims.x * sb + 1;
        std::vector<u8> dest(dp * dims.y), source(sp * dims.y);
        for (u8 &b : dest)
            b = (u8)rng();
        for (u32 i = 0; i + 4 <= source.size(); i += 4) {
            u32 v = RandomArgb(rng);
            memcpy(&source[i], &v, 4);
        }
        std::vector<u8> want = dest;
        // XRGB 8888 goes in raw, top byte included, because that byte acts as the pixel's alpha in
        // these blends.
        auto widen = [&](u32 format, u32 v, const u32 *palette) {
            return format == GR_FORMAT_XRGB8888
                       ? v
                       : Convert1(GR_FORMAT_ARGB8888, format, v, palette, nullptr);
        };
        for (u32 y = 0; y < dims.y; ++y)
            for (u32 x = 0; x < dims.x; ++x) {
                u32 d = 0, s = 0;
                memcpy(&d, &want[y * dp + x * db], db);
                memcpy(&s, &source[y * sp + x * sb], sb);
                u32 out;
                if (k.dest == GR_FORMAT_ARGB1555 && k.source == GR_FORMAT_ARGB1555) {
                    // One alpha bit leaves nothing to mix: a source pixel with bit 15 set replaces
                    // the destination whole, otherwise nothing changes.
                    out = s & 0x8000 ? s : d;
                } else if (k.dest == GR_FORMAT_P8 && k.source == GR_FORMAT_P8) {
                    // The two palettes differ, so the index can't be copied. Source entries with
                    // alpha 128 or more win, and the chosen colour is looked up again in the
                    // destination palette.
                    u32 taken = sourcePalette[s] >> 31 ? sourcePalette[s] : destPalette[d];
                    out = Convert1(GR_FORMAT_P8, GR_FORMAT_ARGB8888, taken, nullptr, inverse);
                } else {
                    u32 mixed =
                        Mix(widen(k.source, s, sourcePalette), widen(k.dest, d, destPalette));
                    out = k.dest == GR_FORMAT_XRGB8888
                              ? mixed
                              : Convert1(k.dest, GR_FORMAT_ARGB8888, mixed, nullptr, inverse);
                }
                memcpy(&want[y * dp + x * db], &out, db);
            }
        Find(k.dest, k.source, GR_BLT_ALPHA_BLEND)
            ->Convert(dest.data(), destPalette, inverse, dp, source.data(), sourcePalette, sp,
                      &dims);
        EXPECT_EQ(dest, want) << k.dest << " <- " << k.source;
    }
    ImgPalFreeInverse(inverse);
}

TEST(ImgAlpha, PixelBlendCases) {
    Coord2u one = {1, 1};
    auto blend = [&](u32 dest, u32 source, u32 d, u32 s) {
        Find(dest, source, GR_BLT_ALPHA_BLEND)
            ->Convert(&d, nullptr, nullptr, 4, &s, nullptr, 4, &one);
        return d;
    };
    // Alpha 8 leaves the colour (factor 0) but still raises the alpha; 9 moves it by 1 / 15.
    EXPECT_EQ(blend(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, Pixel(3, 10, 20, 30),
                    Pixel(8, 255, 255, 255)),
              Pixel(8, 10, 20, 30));
    // Factor 1 gives (255 * 1 + 8) / 15 = 17 over black, and 9 is the larger alpha.
    EXPECT_EQ(
        blend(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, Pixel(3, 0, 0, 0), Pixel(9, 255, 255, 255)),
        Pixel(9, 17, 17, 17));
    EXPECT_EQ(blend(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0x1234, 0xFFFF), 0xFFFFu);
    // An XRGB 8888 destination keeps four bytes per pixel.
    u32 row[2] = {0x01020304, 0xAABBCCDD}, src[2] = {Pixel(255, 1, 1, 1), Pixel(255, 2, 2, 2)};
    Coord2u wide = {1, 1};
    // The buffers hold two pixels but the size covers one, so a write that is too wide would show
    // up in row[1].
    Find(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 1)
        ->Convert(row, nullptr, nullptr, 8, src, nullptr, 8, &wide);
    EXPECT_EQ(row[0], Pixel(255, 1, 1, 1));
    EXPECT_EQ(row[1], 0xAABBCCDDu);
    // Both palette colours below alpha 128 give the transparent index.
    u32 palette[256] = {};
    palette[1] = Pixel(255, 255, 0, 0);
    palette[2] = Pixel(100, 0, 255, 0);
    u8 *inverse = ImgPalBuildInverse(palette);
    u8 d = 0, s = 2;
    Find(GR_FORMAT_P8, GR_FORMAT_P8, 1)->Convert(&d, palette, inverse, 1, &s, palette, 1, &one);
    EXPECT_EQ(d, inverse[IMG_PAL_INVERSE_TRANSPARENT]);
    ImgPalFreeInverse(inverse);
}

// Block destinations.
namespace {

void Modes(u32 format, unsigned *alphaEnc, unsigned *colorMode) {
    EXPECT_TRUE(ImgDxtGetModes(format, alphaEnc, colorMode));
}

// DXT1 holds only a colour part and DXTA only an alpha part, 8 bytes each; the other block formats
// store 8 bytes of alpha followed by 8 of colour.
u32 BlockBytes(u32 format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

// The encoder reports how many 32-bit words it wrote, two or four, and the result is sized by
// that. It needs 16 pixels, row by row.
std::vector<u8> EncodeBlock(u32 format, std::vector<u32> pixels) {
    unsigned alphaEnc, colorMode, count = 0;
    Modes(format, &alphaEnc, &colorMode);
    u32 words[4];
    ImgDxtEncodeBlock(words, &count, pixels.data(), alphaEnc, colorMode);
    std::vector<u8> out(count * 4);
    memcpy(out.data(), words, out.size());
    return out;
}

std::vector<u32> DecodeBlock(u32 format, const u8 *block, BOOL asStored = FALSE) {
    unsigned alphaEnc, colorMode;
    Modes(format, &alphaEnc, &colorMode);
    // With asStored a premultiplied colour is read as plain, which gives it as the block holds it.
    // AddScaled needs the source in that form.
    if (asStored && colorMode == IMG_DXT_COLOR_PREMULTIPLIED)
        colorMode = IMG_DXT_COLOR_PLAIN;
    std::vector<u32> p(16);
    ImgDxtDecodeBlock(p.data(), (const u32 *)block, alphaEnc, colorMode);
    return p;
}

// Random blocks of a format, some forced into the shapes the fast paths look for.
enum Shape { SHAPE_ANY, SHAPE_OPAQUE, SHAPE_CLEAR, SHAPE_THREE_COLOR };

std::vector<u8> RandomBlock(std::mt19937 &rng, u32 format, Shape shape) {
    std::vector<u32> pixels(16);
    for (u32 &p : pixels) {
        p = RandomArgb(rng);
        // The shape acts on alpha before encoding, so it is the encoder that produces the bit
        // patterns. SHAPE_THREE_COLOR pushes about half the pixels below alpha 128.
        if (shape == SHAPE_OPAQUE)
            p |= 0xFF000000;
        else if (shape == SHAPE_CLEAR)
            p &= 0xFFFFFF;
        else if (shape == SHAPE_THREE_COLOR && rng() % 2)
            p &= 0x7FFFFFFF;
    }
    // One pixel is kept opaque so that the block can't end up wholly transparent, which is the
    // case of SHAPE_CLEAR.
    if (shape == SHAPE_THREE_COLOR)
        pixels[0] |= 0xFF000000;
    std::vector<u8> block = EncodeBlock(format, pixels);
    if (format == GR_FORMAT_DXT1 && shape == SHAPE_OPAQUE &&
        block[0] + 256 * block[1] == block[2] + 256 * block[3])
        block[0] ^= 1;  // keep four-colour mode
    return block;
}

Shape PickShape(std::mt19937 &rng) {
    return (Shape)(rng() % 4);
}

}  // namespace

// ARGB 8888 (and ARGB 4444) over every block format: each block decoded, the pixels inside the
// rectangle mixed in (alpha the larger, or the destination's), encoded in the format's modes.
TEST(ImgAlpha, OverBlocksMatchReference) {
    struct Key {
        u32 dest, source, flags;
    };
    std::vector<Key> keys;
    for (u32 f : {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5,
                  GR_FORMAT_DXTA, GR_FORMAT_DXTL})
        for (u32 flags : {1u, 3u})
            keys.push_back({f, GR_FORMAT_ARGB8888, flags});
    keys.push_back({GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 1});
    std::mt19937 rng(23);
    const Coord2u dims = {6, 7};  // partial blocks on the right and at the bottom
    for (const Key &k : keys) {
        u32 bb = BlockBytes(k.dest), sbytes = Bytes(k.source);
        std::vector<u8> dest;
        // 6 x 7 pixels touch two blocks across and two down, so there are four blocks, stored row
        // by row.
        for (u32 i = 0; i < 4; ++i) {
            std::vector<u8> b = RandomBlock(rng, k.dest, PickShape(rng));
            dest.insert(dest.end(), b.begin(), b.end());
        }
        u32 sp = dims.x * sbytes;
        std::vector<u8> source(sp * dims.y);
        for (u8 &b : source)
            b = (u8)rng();
        std::vector<u8> want;
        for (u32 b = 0; b < 4; ++b) {
            u32 bx = b % 2, by = b / 2;
            // All 16 pixels are decoded, also those outside the rectangle. They pass through the
            // encoder unmixed, so the whole block is rewritten even at the edges.
            std::vector<u32> p = DecodeBlock(k.dest, &dest[b * bb]);
            for (u32 i = 0; i < 16; ++i) {
                u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x >= dims.x || y >= dims.y)
                    continue;
                u32 s = 0;
                memcpy(&s, &source[y * sp + x * sbytes], sbytes);
                if (sbytes == 2)
                    s = Convert1(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, s, nullptr, nullptr);
                u32 alpha = k.flags == 3 ? p[i] & 0xFF000000 : Larger(s, p[i]);
                p[i] = alpha | MixColor(s, p[i], Factor(s >> 24));
            }
            std::vector<u8> e = EncodeBlock(k.dest, p);
            want.insert(want.end(), e.begin(), e.end());
        }
        Find(k.dest, k.source, k.flags)
            ->Convert(dest.data(), nullptr, nullptr, 2 * bb, source.data(), nullptr, sp, &dims);
        EXPECT_EQ(dest, want) << k.dest << " <- " << k.source << " /" << k.flags;
    }
}

namespace {

// Endpoints that do not descend select three-colour mode, where index 3 is transparent. Both
// conditions are needed, as index 3 is a colour in four-colour mode.
BOOL Dxt1Clear(const u8 *b) {
    u32 c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8, idx;
    memcpy(&idx, b + 4, 4);
    return c0 <= c1 && idx == 0xFFFFFFFF;
}

// Tells whether the alpha has a form that can be handled without mixing. It goes by bit patterns,
// not by decoded alphas, so a block can be fully opaque and still return FALSE, for example a
// three-colour DXT1 block that never uses index 3.
BOOL AlphaShape(u32 format, const u8 *b, BOOL opaque) {
    if (format == GR_FORMAT_DXT1) {
        u32 c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
        return opaque ? c0 > c1 : Dxt1Clear(b);
    }
    u64 part;
    memcpy(&part, b, 8);
    // Sixteen 4-bit alphas fill the 8 bytes, so all ones is opaque and zero is clear.
    if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)
        return part == (opaque ? ~0ull : 0);
    // Two endpoint bytes come first, then sixteen 3-bit indices in 48 bits.
    u64 idx = part >> 16;
    u32 a0 = b[0], a1 = b[1];
    // Index 0 throughout selects a0, so a0 must be 255. Index 7 throughout means 255 only when a0
    // does not exceed a1, the mode with fixed values for 0 and 255.
    if (opaque)
        return (a0 == 255 && idx == 0) || (a1 >= a0 && idx == 0xFFFFFFFFFFFFull);
    // 0x249249249249 is index 1 in all sixteen places and selects a1; index 0 selects a0.
    // Whichever is selected must be 0.
    return (a1 == 0 && idx == 0x249249249249ull) || (a0 == 0 && idx == 0);
}

}  // namespace

// A block format over itself: the fast paths by the source's shape, and the per-pixel mix.
TEST(ImgAlpha, SameBlockBlendsMatchReference) {
    struct Key {
        u32 format, flags;
    } keys[] = {{GR_FORMAT_DXT1, 1}, {GR_FORMAT_DXT1, 3}, {GR_FORMAT_DXT2, 1}, {GR_FORMAT_DXT2, 3},
                {GR_FORMAT_DXT3, 1}, {GR_FORMAT_DXT3, 3}, {GR_FORMAT_DXT4, 1}, {GR_FORMAT_DXT4, 3},
                {GR_FORMAT_DXT5, 1}, {GR_FORMAT_DXT5, 3}, {GR_FORMAT_DXT5, 5}};
    std::mt19937 rng(29);
    const Coord2u dims = {16, 4};
    for (const Key &k : keys) {
        u32 bb = BlockBytes(k.format);
        BOOL premultiplied = k.format == GR_FORMAT_DXT2 || k.format == GR_FORMAT_DXT4;
        for (u32 round = 0; round < 4; ++round) {
            std::vector<u8> dest, source;
            // Source block i takes shape i, so each round meets all four shapes, while the
            // destination's shape is random.
            for (u32 i = 0; i < 4; ++i) {
                std::vector<u8> d = RandomBlock(rng, k.format, PickShape(rng));
                std::vector<u8> s = RandomBlock(rng, k.format, (Shape)i);
                dest.insert(dest.end(), d.begin(), d.end());
                source.insert(source.end(), s.begin(), s.end());
            }
            std::vector<u8> want = dest;
            for (u32 b = 0; b < 4; ++b) {
                u8 *d = &want[b * bb];
                const u8 *s = &source[b * bb];
                // A clear source leaves the destination's bytes alone; decoding and encoding them
                // again could change them.
                if (AlphaShape(k.format, s, FALSE))
                    continue;
                // DXT1 with flags 3 is excepted because its transparency sits in the colour
                // indices: copying the colour part would lose the destination's alpha.
                if (AlphaShape(k.format, s, TRUE) &&
                    !(k.format == GR_FORMAT_DXT1 && k.flags == 3)) {
                    if (k.flags == 1)
                        memcpy(d, s, bb);
                    else if (k.flags == 3)
                        memcpy(d + 8, s + 8, 8);
                    else
                        memcpy(d, s, 8);
                    continue;
                }
                std::vector<u32> dp = DecodeBlock(k.format, d), sp = DecodeBlock(k.format, s, TRUE);
                for (u32 i = 0; i < 16; ++i) {
                    u32 sv = sp[i], dv = dp[i];
                    if (k.format == GR_FORMAT_DXT1) {
                        // A decoded DXT1 pixel is either transparent or opaque, so it is chosen
                        // and not mixed; flags 3 takes only the colour from it.
                        BOOL t = !(sv >> 24);
                        dp[i] = k.flags == 1 ? (t ? dv : sv)
                                             : (dv & 0xFF000000) | ((t ? dv : sv) & 0xFFFFFF);
                        continue;
                    }
                    u32 a = Factor(sv >> 24);
                    u32 alpha = k.flags == 3 ? dv & 0xFF000000 : Larger(sv, dv);
                    u32 rgb = k.flags == 5    ? dv & 0xFFFFFF
                              : premultiplied ? AddScaled(sv, dv, a)
                                              : MixColor(sv, dv, a);
                    dp[i] = alpha | rgb;
                }
                std::vector<u8> e = EncodeBlock(k.format, dp);
                memcpy(d, e.data(), bb);
            }
            Find(k.format, k.format, k.flags)
                ->Convert(dest.data(), nullptr, nullptr, 4 * bb, source.data(), nullptr, 4 * bb,
                          &dims);
            EXPECT_EQ(dest, want) << k.format << " /" << k.flags << " round " << round;
        }
    }
}

namespace {

// Blocks of a format in a row, the first few forced into each shape.
std::vector<u8> RandomBlocks(std::mt19937 &rng, u32 format, u32 count) {
    std::vector<u8> out;
    for (u32 i = 0; i < count; ++i) {
        std::vector<u8> b = RandomBlock(rng, format, i < 4 ? (Shape)i : PickShape(rng));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Converts one row of count blocks. d must already hold BlockBytes(dest) * count bytes, and where
// a blend or a masked write reads the destination its old contents matter.
void RunBlocks(u32 dest, u32 source, u32 flags, std::vector<u8> &d, const std::vector<u8> &s,
               u32 count) {
    Coord2u dims = {4 * count, 4};
    Find(dest, source, flags)
        ->Convert(d.data(), nullptr, nullptr, BlockBytes(dest) * count, s.data(), nullptr,
                  BlockBytes(source) * count, &dims);
}

}  // namespace

// The direct decodes write what decoding to ARGB 8888 and encoding again would, inside the
// rectangle only.
TEST(ImgAlpha, DirectDecodesEqualTwoPasses) {
    struct Key {
        u32 dest, source;
    } keys[] = {{GR_FORMAT_RGB565, GR_FORMAT_DXT1},   {GR_FORMAT_L8, GR_FORMAT_DXT1},
                {GR_FORMAT_A8, GR_FORMAT_DXT1},       {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1},
                {GR_FORMAT_ARGB4444, GR_FORMAT_DXT2}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT3},
                {GR_FORMAT_ARGB4444, GR_FORMAT_DXT4}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT5},
                {GR_FORMAT_RGB565, GR_FORMAT_DXTL},   {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA}};
    std::mt19937 rng(31);
    const Coord2u dims = {6, 7};
    for (const Key &k : keys) {
        std::vector<u8> source = RandomBlocks(rng, k.source, 4);
        // Rows are 9 pixels wide and there are 8 of them for a 6 x 7 rectangle. The 0xA5 filling
        // is in both buffers, so a write outside shows as a difference.
        u32 db = Bytes(k.dest), dp = 9 * db;
        std::vector<u8> dest(dp * 8, 0xA5), want = dest;
        std::vector<u32> argb(6 * 7);
        // The reference takes two passes through an ARGB 8888 buffer of 6 * 4 = 24 bytes a row;
        // the direct converter must then produce the same bytes.
        Find(GR_FORMAT_ARGB8888, k.source, 0)
            ->Convert(argb.data(), nullptr, nullptr, 24, source.data(), nullptr,
                      2 * BlockBytes(k.source), &dims);
        Find(k.dest, GR_FORMAT_ARGB8888, 0)
            ->Convert(want.data(), nullptr, nullptr, dp, argb.data(), nullptr, 24, &dims);
        Find(k.dest, k.source, 0)
            ->Convert(dest.data(), nullptr, nullptr, dp, source.data(), nullptr,
                      2 * BlockBytes(k.source), &dims);
        EXPECT_EQ(dest, want) << k.dest << " <- " << k.source;
    }
}

// Transcodes between block formats read back as their source did, or by the rules of the pair.
TEST(ImgAlpha, Transcodes) {
    std::mt19937 rng(37);
    const u32 n = 8;
    auto decodeAll = [](u32 format, const std::vector<u8> &blocks, u32 b) {
        return DecodeBlock(format, &blocks[b * BlockBytes(format)]);
    };
    // DXT1 into DXT3 and DXT5: every pixel decodes the same, transparency included.
    for (u32 to : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        std::vector<u8> s = RandomBlocks(rng, GR_FORMAT_DXT1, n), d(n * 16);
        RunBlocks(to, GR_FORMAT_DXT1, 0, d, s, n);
        for (u32 b = 0; b < n; ++b) {
            std::vector<u32> want = decodeAll(GR_FORMAT_DXT1, s, b), got = decodeAll(to, d, b);
            // The colour under a transparent pixel is taken from the result itself, so for those
            // only the alpha of 0 is compared. Reading a DXT5 block as DXT3 does not matter here
            // because the alpha is masked off.
            for (u32 i = 0; i < 16; ++i)
                if (!(want[i] >> 24))
                    want[i] = DecodeBlock(GR_FORMAT_DXT3, &d[b * 16])[i] & 0xFFFFFF;
            EXPECT_EQ(got, want) << to << " block " << b;
            EXPECT_TRUE(!memcmp(&d[b * 16 + 8], &s[b * 8], 8));
        }
    }
    // DXT5 into DXT3: the colour part moves, each alpha becomes its 4-bit factor.
    {
        std::vector<u8> s = RandomBlocks(rng, GR_FORMAT_DXT5, n), d(n * 16);
        RunBlocks(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, d, s, n);
        for (u32 b = 0; b < n; ++b) {
            // A factor times 0x11000000 is that factor times 17 in the alpha byte, so alpha 128
            // becomes 8 and reads back as 0x88.
            std::vector<u32> want = decodeAll(GR_FORMAT_DXT5, s, b);
            for (u32 &p : want)
                p = (p & 0xFFFFFF) | Factor(p >> 24) * 0x11000000;
            EXPECT_EQ(decodeAll(GR_FORMAT_DXT3, d, b), want);
        }
    }
    // DXTA into DXT5 reads as the DXTA decoder does: white with the alpha.
    {
        std::vector<u8> s = RandomBlocks(rng, GR_FORMAT_DXTA, n), d(n * 16);
        RunBlocks(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, d, s, n);
        for (u32 b = 0; b < n; ++b) {
            std::vector<u32> want = decodeAll(GR_FORMAT_DXTA, s, b);
            for (u32 &p : want)
                p |= 0xFFFFFF;
            EXPECT_EQ(decodeAll(GR_FORMAT_DXT5, d, b), want);
        }
    }
    // DXT3 and DXTL into DXT1: sub-block moves for whole shapes, else through the encoder.
    for (u32 from : {GR_FORMAT_DXT3, GR_FORMAT_DXTL}) {
        std::vector<u8> s = RandomBlocks(rng, from, n), d(n * 8);
        RunBlocks(GR_FORMAT_DXT1, from, 0, d, s, n);
        for (u32 b = 0; b < n; ++b) {
            const u8 *sb = &s[b * 16];
            std::vector<u8> want(8);
            // DXTL has its alpha part in the DXT5 layout, so it is classified as DXT5.
            BOOL opaque = from == GR_FORMAT_DXT3 ? AlphaShape(GR_FORMAT_DXT3, sb, TRUE)
                                                 : AlphaShape(GR_FORMAT_DXT5, sb, TRUE);
            BOOL clear = from == GR_FORMAT_DXT3 ? AlphaShape(GR_FORMAT_DXT3, sb, FALSE)
                                                : AlphaShape(GR_FORMAT_DXT5, sb, FALSE);
            if (opaque) {
                memcpy(want.data(), sb + 8, 8);
            } else if (clear && from == GR_FORMAT_DXT3) {
                // Two equal endpoints force three-colour mode, and index 3 throughout makes all
                // pixels transparent.
                want = {sb[8], sb[9], sb[8], sb[9], 0xFF, 0xFF, 0xFF, 0xFF};
            } else if (clear) {
                // Colour 0 is 1 and colour 1 is 0, descending, so the block is four-colour and
                // index 1 throughout gives opaque black: DXTL to DXT1 carries no transparency.
                want = {0x01, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55};
            } else {
                std::vector<u32> p = DecodeBlock(from, sb, TRUE);
                if (from == GR_FORMAT_DXTL)
                    ImgDxtDecodeBlock(p.data(), (const u32 *)sb, IMG_DXT_ALPHA_INTERPOLATED,
                                      IMG_DXT_COLOR_PLAIN);
                u32 words[4];
                unsigned count = 0;
                // DXT3 keeps a one-bit alpha. DXTL is encoded without alpha but with premultiplied
                // colour, in line with the black used for a clear block.
                if (from == GR_FORMAT_DXT3)
                    ImgDxtEncodeBlock(words, &count, p.data(), IMG_DXT_ALPHA_1BIT,
                                      IMG_DXT_COLOR_PLAIN);
                else
                    ImgDxtEncodeBlock(words, &count, p.data(), IMG_DXT_ALPHA_NONE,
                                      IMG_DXT_COLOR_PREMULTIPLIED);
                ASSERT_EQ(count, 2u);
                memcpy(want.data(), words, 8);
            }
            EXPECT_TRUE(!memcmp(&d[b * 8], want.data(), 8)) << from << " block " << b;
        }
    }
}

// Writes of one part of the destination block.
TEST(ImgAlpha, MaskedWrites) {
    std::mt19937 rng(41);
    const u32 n = 6;
    for (u32 f : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        for (u32 from : {f, (u32)GR_FORMAT_DXTA}) {
            std::vector<u8> s = RandomBlocks(rng, from, n), d = RandomBlocks(rng, f, n), before = d;
            RunBlocks(f, from, GR_BLT_PRESERVE_DEST_RGB, d, s, n);
            for (u32 b = 0; b < n; ++b) {
                const u8 *sb = &s[b * BlockBytes(from)], *db = &d[b * 16];
                EXPECT_TRUE(!memcmp(db + 8, &before[b * 16 + 8], 8));
                // DXTA interpolates its alphas and DXT3 stores 4 bits each, so here the values are
                // converted: a factor f reads back as f * 17. The other pairs share a layout and
                // must match byte for byte.
                if (f == GR_FORMAT_DXT3 && from == GR_FORMAT_DXTA) {
                    std::vector<u32> a = DecodeBlock(GR_FORMAT_DXTA, sb), got = DecodeBlock(f, db);
                    for (u32 i = 0; i < 16; ++i)
                        EXPECT_EQ(got[i] >> 24, Factor(a[i] >> 24) * 17);
                } else {
                    EXPECT_TRUE(!memcmp(db, sb, 8)) << f << " <- " << from;
                }
            }
        }
    }

    // DXT1 keeping the destination's colour, for each pairing of modes.
    auto block = [](u32 c0, u32 c1, u32 indices) {
        std::vector<u8> b(8);
        u32 words[2] = {c0 | c1 << 16, indices};
        memcpy(b.data(), words, 8);
        return b;
    };
    // A wanted block has the destination's two colours with the indices to go with them. In the
    // third case pixels 0 to 3 have source index 3 and the destination is three-colour, so
    // 0x000000FF is written. In the fourth the destination's colours descend and are swapped, so
    // that index 3 at pixels 0 and 15 reads as transparent.
    struct Case {
        std::vector<u8> source, dest, want;
        const char *what;
    } cases[] = {
        {block(0x8000, 0x0010, 0x0000FFFF), block(0x4000, 0x0020, 0x12345678),
         block(0x4000, 0x0020, 0x12345678), "both four-colour: destination stays"},
        {block(0x0010, 0x8000, 0xFFFFFFFF), block(0x0020, 0x4000, 0xFFFFFFFF),
         block(0x0020, 0x4000, 0xFFFFFFFF), "both wholly transparent: destination stays"},
        {block(0x8000, 0x0010, 0x000000FF), block(0x0020, 0x4000, 0x12345678),
         block(0x0020, 0x4000, 0x000000FF), "four-colour source marks its index 3"},
        {block(0x0010, 0x8000, 0xC0000003), block(0x4000, 0x0020, 0xFFFFFFFF),
         block(0x0020, 0x4000, 0xC0000003), "colours put in ascending order"},
    };
    for (Case &c : cases) {
        RunBlocks(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, c.dest, c.source, 1);
        EXPECT_EQ(c.dest, c.want) << c.what;
    }
}

// Blends of one block format over another, against the reference.
TEST(ImgAlpha, CrossBlockBlends) {
    struct Key {
        u32 dest, source, flags;
    } keys[] = {{GR_FORMAT_DXT3, GR_FORMAT_DXT2, 1},
                {GR_FORMAT_DXT3, GR_FORMAT_DXT2, 3},
                {GR_FORMAT_DXT1, GR_FORMAT_DXT2, 1},
                {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 1},
                {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 3}};
    std::mt19937 rng(43);
    const u32 n = 8;
    for (const Key &k : keys) {
        std::vector<u8> s = RandomBlocks(rng, k.source, n), d = RandomBlocks(rng, k.dest, n);
        std::vector<u8> want = d;
        u32 db = BlockBytes(k.dest);
        for (u32 b = 0; b < n; ++b) {
            const u8 *sb = &s[b * 16];
            u8 *wb = &want[b * db];
            if (AlphaShape(k.source, sb, FALSE))
                continue;
            if (AlphaShape(k.source, sb, TRUE)) {
                // A four-colour destination has no transparent pixels, so even with its alpha kept
                // the source's colour part can replace it whole. A three-colour one with flags 3
                // falls through to the mix.
                BOOL destFour = (wb[0] | wb[1] << 8) > (wb[2] | wb[3] << 8);
                if (k.dest == GR_FORMAT_DXT3 && k.flags == 1) {
                    memcpy(wb, sb, 16);
                    continue;
                }
                if (k.dest == GR_FORMAT_DXT3) {
                    memcpy(wb + 8, sb + 8, 8);
                    continue;
                }
                if (k.flags == 1 || destFour) {
                    memcpy(wb, sb + 8, 8);
                    continue;
                }
            }
            std::vector<u32> dp = DecodeBlock(k.dest, wb), sp = DecodeBlock(k.source, sb, TRUE);
            for (u32 i = 0; i < 16; ++i) {
                u32 a = Factor(sp[i] >> 24);
                u32 rgb = k.source == GR_FORMAT_DXT2 ? AddScaled(sp[i], dp[i], a)
                                                     : MixColor(sp[i], dp[i], a);
                // DXT1 has one alpha bit with a threshold of 128. Factor 8 expands to 0x88 = 136
                // and factor 7 to 0x77 = 119, so 8 is the first that makes a pixel opaque. The or
                // keeps pixels that were opaque already.
                u32 alpha = k.flags == 3               ? dp[i] & 0xFF000000
                            : k.dest == GR_FORMAT_DXT3 ? Larger(sp[i], dp[i])
                                                       : (a * 0x11000000 | dp[i]) & 0xFF000000;
                dp[i] = alpha | rgb;
            }
            std::vector<u8> e = EncodeBlock(k.dest, dp);
            memcpy(wb, e.data(), db);
        }
        RunBlocks(k.dest, k.source, k.flags, d, s, n);
        EXPECT_EQ(d, want) << k.dest << " <- " << k.source << " /" << k.flags;
    }
}

// Cases a reference does not show.
TEST(ImgAlpha, BlockCases) {
    // DXT5 to DXT3 of alpha 128 gives 8, of 119 gives 7.
    for (auto [alpha, want] : {std::pair<u32, u32>{128, 8}, {119, 7}}) {
        u8 s[16] = {(u8)alpha, (u8)alpha, 0, 0, 0, 0, 0, 0}, d[16] = {};
        Coord2u dims = {4, 4};
        Find(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0)
            ->Convert(d, nullptr, nullptr, 16, s, nullptr, 16, &dims);
        EXPECT_EQ(d[0], want * 0x11) << alpha;
    }
    // s = 8 over a transparent DXT1 pixel becomes opaque (136), s = 7 stays transparent; an
    // opaque destination pixel stays opaque.
    for (u32 from : {GR_FORMAT_DXT2, GR_FORMAT_DXT3}) {
        u8 s[16];
        u64 alpha = 0x0000000088887777ull;  // pixels 0-3 alpha 7, 4-7 alpha 8, the rest 0
        memcpy(s, &alpha, 8);
        u32 colour[2] = {0x0000F800, 0};  // red, every index 0
        memcpy(s + 8, colour, 8);
        u32 d[2] = {0x001F | 0x07E0u << 16, 0x0000FFFF};  // three-colour; pixels 0-7 transparent
        Coord2u dims = {4, 4};
        Find(GR_FORMAT_DXT1, from, 1)->Convert(d, nullptr, nullptr, 8, s, nullptr, 16, &dims);
        u32 p[16];
        ImgDxtDecodeBlock(p, d, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        // Pixels 8 to 15 have source alpha 0 over opaque destination pixels and so stay at 255.
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(p[i] >> 24, i < 4 ? 0u : 255u) << from << " pixel " << i;
    }
    // A fully opaque DXT5 source over a three-colour DXT1 block keeps its transparent pixels.
    {
        u8 s[16] = {255, 255, 0, 0, 0, 0, 0, 0};
        u32 colour[2] = {0xF800 | 0x001Fu << 16, 0};
        memcpy(s + 8, colour, 8);
        u32 d[2] = {0x001F | 0x07E0u << 16, 0x000000FF};  // pixels 0-3 transparent
        Coord2u dims = {4, 4};
        // The source qualifies as wholly opaque, but its colour part can't simply be copied: that
        // would set four-colour mode and drop the destination's transparent pixels.
        Find(GR_FORMAT_DXT1, GR_FORMAT_DXT5, 3)
            ->Convert(d, nullptr, nullptr, 8, s, nullptr, 16, &dims);
        u32 p[16];
        ImgDxtDecodeBlock(p, d, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(p[i] >> 24, i < 4 ? 0u : 255u) << i;
    }
    // Fast paths copy exactly: an opaque DXT3 block over DXT3 whole, with the destination's
    // alpha kept its colour part only.
    {
        u8 s[16], d[16], before[16];
        for (u32 i = 0; i < 16; ++i) {
            // Bytes 0 to 7 as 0xFF are sixteen alphas of 15. The colour bytes run from 56 to 105
            // against 108 to 115 in the destination, so a copy can be told from the old contents.
            s[i] = i < 8 ? 0xFF : (u8)(i * 7);
            d[i] = before[i] = (u8)(100 + i);
        }
        Coord2u dims = {4, 4};
        Find(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 1)
            ->Convert(d, nullptr, nullptr, 16, s, nullptr, 16, &dims);
        EXPECT_TRUE(!memcmp(d, s, 16));
        memcpy(d, before, 16);
        Find(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 3)
            ->Convert(d, nullptr, nullptr, 16, s, nullptr, 16, &dims);
        EXPECT_TRUE(!memcmp(d, before, 8));
        EXPECT_TRUE(!memcmp(d + 8, s + 8, 8));
    }
    // A four-colour DXT1 source with the destination's alpha kept gives every pixel the source
    // colour and keeps the destination's transparency.
    {
        u32 s[2] = {0xF800 | 0x001Fu << 16, 0};  // red everywhere
        u32 d[2] = {0x001F | 0x07E0u << 16, 0x0000FFFF};
        Coord2u dims = {4, 4};
        Find(GR_FORMAT_DXT1, GR_FORMAT_DXT1, 3)
            ->Convert(d, nullptr, nullptr, 8, s, nullptr, 8, &dims);
        u32 p[16];
        ImgDxtDecodeBlock(p, d, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(p[i] >> 24, i < 8 ? 0u : 255u) << i;
            if (i >= 8) {
                EXPECT_EQ(p[i] & 0xFFFFFF, 0xFF0000u) << i;
            }
        }
    }
}

// Each argument may use only its low 24 bits: a bit above them must end the process with code 1
// and print the failed condition. The suite name ends in DeathTest, which makes GoogleTest run it
// ahead of the ordinary suites.
TEST(ImgAlphaDeathTest, SaturatingAddTakesColours) {
    EXPECT_EXIT(ImgAlphaAddSaturate(0x01000000, 0), testing::ExitedWithCode(1),
                "!\\(a & ~0xffffff\\)");
    EXPECT_EXIT(ImgAlphaAddSaturate(0, 0x01000000), testing::ExitedWithCode(1),
                "!\\(b & ~0xffffff\\)");
}
