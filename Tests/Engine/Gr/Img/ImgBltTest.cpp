/*
 * Checks whole-image conversion and region blits against results worked out by a second route.
 * ImgConvert is compared with ImgFmtConvertPixel pixel by pixel, and ImgBlt with a model that
 * copies pixels and rebuilds smaller levels through ImgMipAverageQuad. Image supplies the
 * operands: it owns levels filled from a fixed seed, so a run can be repeated and two images of
 * equal shape and seed start out identical. The remaining tests pin down the registry's exact set
 * of keys, palette handling, the bytes between rows, and the assertions that stop bad calls.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <bit>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"

namespace {

// An image block with random contents and packed levels.
struct Image {
    // A level count of 0 leaves the choice to ImgMemChooseLevels, which gives a 16 x 16 image five
    // levels, so the loops below use this->levels and not the argument. The palette is filled only
    // where ImgMemAlloc supplied one.
    Image(unsigned format, Coord2u dims, u32 levels, u32 seed) : format(format), dims(dims) {
        bits = ImgMemAlloc(format, &dims, levels, &palette);
        this->levels = ImgMemChooseLevels(&dims, levels);
        std::mt19937 rng(seed);
        for (u32 l = 0; l < this->levels; ++l) {
            u8 *p = (u8 *)bits[l];
            for (u64 i = 0; i < Bytes(l); ++i)
                p[i] = (u8)rng();
        }
        if (palette)
            for (u32 i = 0; i < 256; ++i)
                palette[i] = rng();
    }
    // Only bits is freed; the level pointers and the palette are never released on their own.
    ~Image() { FREE(bits); }
    // A copied Image would free the same bits a second time.
    Image(const Image &) = delete;

    u64 Bytes(u32 level) const { return ImgCalcLevelBytes(format, &dims, level); }
    // Whole bytes only: a format of fewer than 8 bits a pixel would give 0 here, so Get and Set
    // are for pixel formats and not for blocks.
    u32 BytesPerPixel() const { return ImgFmtGetBitsPerPixel(format) / 8; }
    Coord2u Dims(u32 level) const {
        Coord2u d;
        return *ImgCalcLevelDims(&d, &dims, level);
    }
    // Rows follow each other without a gap, so pixel (5, 2) of a 16 wide RGB 888 level starts at
    // byte (2 * 16 + 5) * 3 = 111. v starts at 0 because narrow formats fill just its low bytes.
    u32 Get(u32 level, u32 x, u32 y) const {
        u32 v = 0, bpp = BytesPerPixel();
        memcpy(&v, (u8 *)bits[level] + ((size_t)y * Dims(level).x + x) * bpp, bpp);
        return v;
    }
    void Set(u32 level, u32 x, u32 y, u32 v) {
        u32 bpp = BytesPerPixel();
        memcpy((u8 *)bits[level] + ((size_t)y * Dims(level).x + x) * bpp, &v, bpp);
    }
    std::vector<u8> Copy(u32 level) const {
        return std::vector<u8>((u8 *)bits[level], (u8 *)bits[level] + Bytes(level));
    }

    unsigned format;
    Coord2u dims;
    // The number of levels really held, which differs from the constructor's argument when that is
    // 0.
    u32 levels;
    void **bits;
    u32 *palette = nullptr;
};

// Formats that Get, Set and ImgFmtConvertPixel can all handle one pixel at a time. P 8, VU 88,
// R32F and the block formats are left to other tests.
const unsigned kPacked[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444,
                            GR_FORMAT_ARGB1555, GR_FORMAT_RGB888,   GR_FORMAT_RGB565,
                            GR_FORMAT_RGB555,   GR_FORMAT_AL88,     GR_FORMAT_AL44,
                            GR_FORMAT_AL8,      GR_FORMAT_L8,       GR_FORMAT_A8};

BOOL IsLuminance(unsigned format) {
    return (ImgFmtClassify(format) & IMG_FMT_PACKED_LUMINANCE) != 0;
}

// What the converters and the single-pixel conversion agree on for one source value: luminance
// encoders weigh the channels where the pixel conversion averages them (so colour that is not
// grey compares on alpha alone), and the XRGB 8888 encoder keeps the alpha byte.
u32 SharedBits(unsigned dest, unsigned source, u32 v) {
    // A copy from XRGB 8888 to itself is excluded, because there all 32 bits have to match.
    if (dest == GR_FORMAT_XRGB8888 && source != GR_FORMAT_XRGB8888)
        return 0x00FFFFFF;
    if (!IsLuminance(dest) || IsLuminance(source))
        return ~0u;
    u32 argb = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, source, v);
    if ((argb & 0xFF) == ((argb >> 8) & 0xFF) && (argb & 0xFF) == ((argb >> 16) & 0xFF))
        return ~0u;
    ImgFmtMasks m;
    ImgFmtGetChannelMasks(&m, dest);
    // Bits that serve as both alpha and luminance are taken out, so a format with no alpha bits of
    // its own compares nothing for such a colour. For AL 88 the mask is 0xFF00.
    return m.alpha & ~m.red;
}

// Mostly grey source values where a luminance destination is made from colour.
u32 ShapeSource(unsigned dest, unsigned source, u32 v) {
    if (!IsLuminance(dest) || IsLuminance(source))
        return v;
    u32 argb = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, source, v);
    // Green stands in for all three channels and alpha is kept. Going back to the source format
    // can round the channels differently, as RGB 565 has 6 bits of green but 5 of red and blue;
    // SharedBits deals with the values that come back not quite grey.
    u32 grey = (argb >> 8) & 0xFF;
    return ImgFmtConvertPixel(source, GR_FORMAT_ARGB8888, (argb & 0xFF000000) | grey * 0x010101);
}

}  // namespace

TEST(ImgBlt, RegistryHoldsEveryConverter) {
    ImgRegisterAll();
    ImgRegisterAll();
    // The second ImgRegisterAll must add nothing. The counts cover the registry of the whole
    // program, so a converter that another test leaves behind makes this one fail.
    EXPECT_EQ(ImgBltCount(), 156u);
    EXPECT_EQ(ImgMipCount(), 19u);
    EXPECT_EQ(ImgAdjCount(), 17u);
    EXPECT_EQ(ImgFlipCount(), 24u);
    EXPECT_EQ(ImgUnpackCount(), 4u);

    enum : u32 {
        A = GR_FORMAT_ARGB8888, X = GR_FORMAT_XRGB8888, C4 = GR_FORMAT_ARGB4444,
        C1 = GR_FORMAT_ARGB1555, C888 = GR_FORMAT_RGB888, C565 = GR_FORMAT_RGB565,
        C555 = GR_FORMAT_RGB555, AL88 = GR_FORMAT_AL88, AL44 = GR_FORMAT_AL44, AL8 = GR_FORMAT_AL8,
        L8 = GR_FORMAT_L8, A8 = GR_FORMAT_A8, P8 = GR_FORMAT_P8, D1 = GR_FORMAT_DXT1,
        D2 = GR_FORMAT_DXT2, D3 = GR_FORMAT_DXT3, D4 = GR_FORMAT_DXT4, D5 = GR_FORMAT_DXT5,
        DA = GR_FORMAT_DXTA, DL = GR_FORMAT_DXTL, VU = GR_FORMAT_VU88,
    };
    std::set<std::tuple<u32, u32, u32>> keys;
    // Each format copies to itself, and each one other than ARGB 8888 is decoded to it and encoded
    // from it, except that nothing encodes to R32F.
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        keys.insert({f, f, 0});
        if (f == A)
            continue;
        if (f != GR_FORMAT_R32F)
            keys.insert({f, A, 0});
        keys.insert({A, f, 0});
    }
    for (u32 f : {C888, C565, C555, L8, VU, DA, DL})
        keys.insert({f, f, GR_BLT_ALPHA_BLEND});
    // Destination comes first: {C565, D1, 0} decodes DXT1 to RGB 565. In the flags 1 blends, 2
    // keeps the destination's alpha and 4 its colour, so 3 is a blend that leaves alpha alone.
    const std::tuple<u32, u32, u32> listed[] = {
        // Transcodes.
        {C888, P8, 0}, {C565, D1, 0}, {L8, D1, 0}, {A8, D1, 0}, {C1, D1, 0}, {D3, D1, 0},
        {D5, D1, 0}, {D1, D3, 0}, {D3, D5, 0}, {D1, DL, 0}, {C565, DL, 0}, {C565, L8, 0},
        {C4, A8, 0}, {C4, D2, 0}, {C4, D3, 0}, {C4, D4, 0}, {C4, D5, 0}, {C4, DA, 0},
        {D5, DA, 0}, {D5, C4, 0},
        // Blends.
        {A, A, 1}, {X, X, 1}, {C4, C4, 1}, {C1, C1, 1}, {AL88, AL88, 1}, {AL44, AL44, 1},
        {AL8, AL8, 1}, {A8, A8, 1}, {P8, P8, 1}, {D1, D1, 1}, {D2, D2, 1}, {D3, D3, 1},
        {D4, D4, 1}, {D5, D5, 1}, {D3, D2, 1}, {D1, D2, 1}, {D1, D3, 1}, {D5, C4, 1},
        {D1, D1, 3}, {D2, D2, 3}, {D3, D3, 3}, {D4, D4, 3}, {D5, D5, 3}, {D3, D2, 3},
        {D1, D5, 3}, {D5, D5, 5}, {A, A, 3},
        // Masked writes.
        {D1, D1, 4}, {D3, D3, 4}, {D5, D5, 4}, {D3, DA, 4}, {D5, DA, 4}, {D1, A, 4}, {D3, A, 4},
        {D5, A, 4}, {D1, A, 2}, {A, A, 4}};
    keys.insert(std::begin(listed), std::end(listed));
    for (u32 f : {X, C4, C1, C888, C565, C555, AL88, AL44, AL8, L8, A8, P8, D1, D2, D3, D4, D5,
                  DA, DL})
        keys.insert({f, A, GR_BLT_ALPHA_BLEND});
    for (u32 f : {D1, D2, D3, D4, D5, DA, DL})
        keys.insert({f, A, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA});
    // With 23 formats the loop gives 23 + 21 + 22 = 66 keys; 7 blends onto the same format, 57
    // listed, 19 blends from ARGB 8888 and 7 that also keep alpha make 156. A key entered twice
    // would collapse in the set and show up here.
    ASSERT_EQ(keys.size(), 156u);
    for (auto [d, s, flags] : keys) {
        ImgBltKey key = {d, s, flags};
        CImgBltConverter *c = ImgBltFind(&key);
        ASSERT_NE(c, nullptr) << d << " <- " << s << " /" << flags;
        EXPECT_EQ(c->m_key.destFormat, d);
        EXPECT_EQ(c->m_key.sourceFormat, s);
        EXPECT_EQ(c->m_key.bltFlags, flags);
    }
    // No other key of the kinds the registry uses.
    for (u32 d = 0; d < GR_FORMATS; ++d)
        for (u32 s = 0; s < GR_FORMATS; ++s)
            for (u32 flags = 0; flags < 6; ++flags) {
                // Flags 0 to 5 take in each combination used above. 6 and 7 would keep both alpha
                // and colour, which ImgBlt refuses.
                ImgBltKey key = {d, s, flags};
                EXPECT_EQ(ImgBltFind(&key) != nullptr, keys.count({d, s, flags}) == 1)
                    << d << " <- " << s << " /" << flags;
            }
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        // These four have no shrinker, which leaves 23 - 4 = 19, the count checked above.
        BOOL none = f == GR_FORMAT_R32F || f == P8 || f == GR_FORMAT_VU88 || f == GR_FORMAT_DXTN;
        CImgMipShrinker *shrinker = ImgMipFind(f);
        EXPECT_EQ(shrinker == nullptr, none) << f;
        if (shrinker) {
            EXPECT_EQ(shrinker->m_format, f);
        }
    }
}

// Two independent paths: whole images through the converters (one or two passes) against the
// single-pixel conversion, for every pair of packed formats, over three levels with padded rows.
TEST(ImgBlt, ConvertAgreesWithPixelConversion) {
    Coord2u dims = {13, 6};
    u32 seed = 1;
    for (unsigned source : kPacked)
        for (unsigned dest : kPacked) {
            Image src(source, dims, 3, seed++);
            for (u32 l = 0; l < 3; ++l)
                for (u32 y = 0; y < src.Dims(l).y; ++y)
                    for (u32 x = 0; x < src.Dims(l).x; ++x)
                        src.Set(l, x, y, ShapeSource(dest, source, src.Get(l, x, y)));
            // The destination starts with random bytes of its own, so a pixel the conversion skips
            // is likely to show.
            Image dst(dest, dims, 3, seed++);
            unsigned passes = 0;
            ImgConvert(dst.bits, nullptr, dest, nullptr, src.bits, nullptr, source, nullptr, &dims,
                       3, 0, &passes);
            // One pass needs a registered converter for the very pair: equal formats, ARGB 8888 at
            // either end, or one of the two direct transcodes between packed formats. That is 12 +
            // 22 + 2 = 36 of the 144 pairs; the other 108 take two passes.
            BOOL direct = source == dest || source == GR_FORMAT_ARGB8888 ||
                          dest == GR_FORMAT_ARGB8888 ||
                          (dest == GR_FORMAT_ARGB4444 && source == GR_FORMAT_A8) ||
                          (dest == GR_FORMAT_RGB565 && source == GR_FORMAT_L8);
            EXPECT_EQ(passes, direct ? 1u : 2u) << dest << " <- " << source;
            for (u32 l = 0; l < 3; ++l)
                for (u32 y = 0; y < src.Dims(l).y; ++y)
                    for (u32 x = 0; x < src.Dims(l).x; ++x) {
                        u32 v = src.Get(l, x, y);
                        // Equal formats are copied, so even bits that carry no channel are
                        // expected back unchanged.
                        u32 want = source == dest ? v : ImgFmtConvertPixel(dest, source, v);
                        u32 shared = SharedBits(dest, source, v);
                        ASSERT_EQ(dst.Get(l, x, y) & shared, want & shared)
                            << dest << " <- " << source << " level " << l << " value " << std::hex << v;
                    }
        }
}

TEST(ImgBlt, ConverterRules) {
    // Single pixels whose results follow a rule of the converter. R32F 0.5 gives 127, the fraction
    // of 127.5 being dropped, and NaN gives black. Red alone has luminance 56, where a plain
    // average would give 85. L 8 value 0x80 becomes 16, 32 and 16 in the 5, 6 and 5 bit fields,
    // which is 0x8410.
    struct Case {
        unsigned dest, source;
        u32 in, out;
        const char *what;
    } cases[] = {
        {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0x7F80, 0xFF00FFFF, "VU bytes 0x80 and 0x7F"},
        {GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0xFF00FFFF, 0x7F80, "VU back"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, std::bit_cast<u32>(1.0f), 0xFFFFFFFF, "R32F 1.0"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, std::bit_cast<u32>(0.5f), 0xFF7F7F7F, "R32F 0.5"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, std::bit_cast<u32>(-3.0f), 0xFF000000, "R32F below 0"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, std::bit_cast<u32>(1e30f), 0xFFFFFFFF, "R32F above 1"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0x7FC00000, 0xFF000000, "R32F NaN"},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x12345678, 0x12345678, "XRGB keeps alpha"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x12345678, 0xFF345678, "XRGB decodes opaque"},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0xFFFF, 0xFFFFFFFF, "RGB 555 ignores bit 15"},
        {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 0x7FFF, "RGB 555 writes bit 15 clear"},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x00FF0000, 56, "weighted luminance"},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x00FFFFFF, 255, "white stays white"},
        {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0x12808080, 128, "AL 8 drops alpha"},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x12000000 | 77 * 0x010101, 0x1200 | 77, "AL 88"},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, 0x80, 0x8410, "L 8 to RGB 565"},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0x80, 0x8FFF, "A 8 to ARGB 4444"},
    };
    for (const Case &c : cases) {
        u32 out = 0;
        // ImgConvert takes an array with one pointer per level, so the address of a single pointer
        // is a one-level image. out starts at 0 because a narrow format writes just its low bytes.
        void *d = &out, *s = (void *)&c.in;
        Coord2u one = {1, 1};
        ImgConvert(&d, nullptr, c.dest, nullptr, &s, nullptr, c.source, nullptr, &one, 1, 0, nullptr);
        EXPECT_EQ(out, c.out) << c.what;
    }
    // The RGB 565 encoder narrows every value of every channel as the pixel conversion does.
    {
        // Red is the low byte of i and green the high byte, so each pair of the two occurs once;
        // blue is i * 7 modulo 256, which reaches every value because 7 is odd. Pixel 258 has red
        // 2, green 1 and blue 14. Alpha varies as well and must not leak into the result.
        std::vector<u32> argb(65536);
        std::vector<u16> rgb(65536);
        for (u32 i = 0; i < 65536; ++i)
            argb[i] = (i * 0x9E3779B9u & 0xFF000000) | (i & 0xFF) << 16 | (i >> 8) << 8 | ((i * 7) & 0xFF);
        void *d = rgb.data(), *s = argb.data();
        Coord2u dims = {256, 256};
        ImgConvert(&d, nullptr, GR_FORMAT_RGB565, nullptr, &s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                   &dims, 1, 0, nullptr);
        for (u32 i = 0; i < 65536; ++i)
            ASSERT_EQ(rgb[i], ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, argb[i])) << i;
    }
    // Grey keeps its value through L 8 for every level.
    for (u32 v = 0; v < 256; ++v) {
        // SharedBits relies on this: it compares all bits of a grey pixel, which works only while
        // weighting and averaging agree on grey.
        u32 argb = 0xFF000000 | v * 0x010101, l8 = 0;
        void *d = &l8, *s = &argb;
        Coord2u one = {1, 1};
        ImgConvert(&d, nullptr, GR_FORMAT_L8, nullptr, &s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                   &one, 1, 0, nullptr);
        ASSERT_EQ(l8, v);
    }
}

TEST(ImgBlt, Palettes) {
    Coord2u dims = {16, 4};
    Image src(GR_FORMAT_P8, dims, 1, 3);
    // Even entries get alpha 127 and odd ones 255, so the source has pixels on both sides of the
    // cut at 128.
    for (u32 i = 0; i < 256; ++i)
        src.palette[i] = (i & 1 ? 0xFF000000 : 0x7F000000) | (i * 0x030507 & 0xFFFFFF);

    // The very same palette: a copy.
    Image same(GR_FORMAT_P8, dims, 1, 4);
    unsigned passes = 0;
    // Passing the same palette pointer for both ends is what allows the indices to be copied as
    // they are.
    ImgConvert(same.bits, src.palette, GR_FORMAT_P8, nullptr, src.bits, src.palette, GR_FORMAT_P8,
               nullptr, &dims, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(same.Copy(0), src.Copy(0));

    // Another palette: decoded with the source's, encoded with the destination's inverse.
    Image other(GR_FORMAT_P8, dims, 1, 5);
    for (u32 i = 0; i < 256; ++i)
        other.palette[i] = src.palette[255 - i];
    other.palette[3] = 0x00000000;  // the only entry below alpha 128
    // The reversal hands the source's even entries, with alpha 127, to the odd entries here.
    // Setting the top bit turns 0x7F into 0xFF, which leaves entry 3 as the one transparent
    // choice.
    for (u32 i = 0; i < 256; ++i)
        if (i != 3 && other.palette[i] < 0x80000000)
            other.palette[i] |= 0x80000000;
    ImgConvert(other.bits, other.palette, GR_FORMAT_P8, nullptr, src.bits, src.palette,
               GR_FORMAT_P8, nullptr, &dims, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    u8 *inverse = ImgPalBuildInverse(other.palette);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 16; ++x) {
            u32 argb = src.palette[src.Get(0, x, y)];
            u32 c565 = ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, argb);
            // The top bit of argb is set from alpha 128 up. A pixel with an odd source index is
            // looked up by its RGB 565 colour, while an even one, at alpha 127, goes to the
            // transparent slot whatever its colour.
            u32 want = argb >> 31 ? inverse[c565] : inverse[IMG_PAL_INVERSE_TRANSPARENT];
            EXPECT_EQ(other.Get(0, x, y), want) << x << "," << y;
        }
    ImgPalFreeInverse(inverse);

    // P 8 to RGB 888 directly, alpha dropped.
    Image rgb(GR_FORMAT_RGB888, dims, 1, 6);
    ImgConvert(rgb.bits, nullptr, GR_FORMAT_RGB888, nullptr, src.bits, src.palette, GR_FORMAT_P8,
               nullptr, &dims, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(rgb.Get(0, 5, 2), src.palette[src.Get(0, 5, 2)] & 0xFFFFFF);
}

// Rows shorter than the pitch: the bytes between rows stay as they were.
TEST(ImgBlt, CopiesKeepGapsBetweenRows) {
    // For block formats rowBytes and rows count rows of blocks: DXT1 at 6 x 5 is two blocks by
    // two, so 2 * 8 = 16 bytes and 2 rows, and DXT5 at 4 x 9 is one block by three.
    struct Case {
        unsigned format;
        Coord2u dims;
        u32 rowBytes, rows;
    } cases[] = {{GR_FORMAT_RGB888, {5, 3}, 15, 3},
                 {GR_FORMAT_ARGB4444, {1, 1}, 2, 1},
                 {GR_FORMAT_DXT1, {6, 5}, 16, 2},
                 {GR_FORMAT_DXT5, {4, 9}, 16, 3}};
    for (const Case &c : cases) {
        // The gap of 7 bytes is not a multiple of any pixel or block size in the table, so a
        // mistaken pitch cannot line up by chance.
        u32 pitch = c.rowBytes + 7;
        std::vector<u8> src(pitch * c.rows), dst(pitch * c.rows, 0xEE);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = (u8)(i * 31 + 1);
        void *d = dst.data(), *s = src.data();
        ImgConvert(&d, nullptr, c.format, &pitch, &s, nullptr, c.format, &pitch, &c.dims, 1, 0,
                   nullptr);
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], i % pitch < c.rowBytes ? src[i] : 0xEE) << c.format << " byte " << i;
    }
}

namespace {

// One step of the expected result; rect excludes its x1 and y1, and from is ignored when direct is
// FALSE.
struct Op {
    u32 level;
    BOOL direct;   // from the source, else rebuilt from the level above
    Rect2u rect;   // destination pixels of that level
    Coord2u from;  // source position of a direct copy
};

// Expected destination: direct copies from the source level, rebuilds as the 2 x 2 reduction of
// the expected level above.
void ApplyOps(std::vector<std::vector<u8>> &levels, const Image &dst, const Image &src,
              const std::vector<Op> &ops) {
    // Order matters: a rebuild reads the expected level above, so the steps that complete that
    // level have to come first.
    for (const Op &op : ops) {
        u32 w = dst.Dims(op.level).x;
        u32 *out = (u32 *)levels[op.level].data();
        for (u32 y = op.rect.y0; y < op.rect.y1; ++y)
            for (u32 x = op.rect.x0; x < op.rect.x1; ++x) {
                if (op.direct) {
                    out[y * w + x] = src.Get(op.level, op.from.x + x - op.rect.x0,
                                             op.from.y + y - op.rect.y0);
                    continue;
                }
                const u32 *above = (const u32 *)levels[op.level - 1].data();
                u32 aw = dst.Dims(op.level - 1).x;
                const u32 *a = above + 2 * y * aw + 2 * x;
                // Pixel (1, 3) averages (2, 6), (3, 6), (2, 7) and (3, 7) of the level above. That
                // level must be at least 2 x 2, or a[aw] would lie past its end.
                out[y * w + x] = ImgMipAverageQuad(a[0], a[1], a[aw], a[aw + 1]);
            }
    }
}

}  // namespace

// The level walk: which levels convert directly, which partly covered blocks are rebuilt, and
// that nothing else changes.
TEST(ImgBlt, LevelWalk) {
    // Direct copying lasts while the position halves evenly. In the first case x goes 8, 4, 2, 1,
    // and level 4 would start at 0.5, so it is rebuilt over 1 to 9 halved and rounded outwards, 0
    // to 5. In the second, 2 to 7 halves to 1 to 3.5: pixels 1 and 2 are copied, and the
    // half-covered row and column 3 are rebuilt as two strips that do not overlap. Level 2 would
    // start at 0.5 and is rebuilt whole.
    struct Case {
        const char *what;
        Coord2u destDims, sourceDims, pos;
        Rect2u rect;
        u32 levels;
        std::vector<Op> ops;
    } cases[] = {
        {"8 is a multiple of 1, 2, 4 and 8",
         {128, 64}, {64, 64}, {8, 0}, {0, 0, 64, 64}, 7,
         {{0, TRUE, {8, 0, 72, 64}, {0, 0}},
          {1, TRUE, {4, 0, 36, 32}, {0, 0}},
          {2, TRUE, {2, 0, 18, 16}, {0, 0}},
          {3, TRUE, {1, 0, 9, 8}, {0, 0}},
          {4, FALSE, {0, 0, 5, 4}, {}},
          {5, FALSE, {0, 0, 3, 2}, {}},
          {6, FALSE, {0, 0, 2, 1}, {}}}},
        {"strips of partly covered pixels",
         {8, 8}, {8, 8}, {2, 2}, {0, 0, 5, 5}, 3,
         {{0, TRUE, {2, 2, 7, 7}, {0, 0}},
          {1, TRUE, {1, 1, 3, 3}, {0, 0}},
          {1, FALSE, {1, 3, 4, 4}, {}},
          {1, FALSE, {3, 1, 4, 3}, {}},
          {2, FALSE, {0, 0, 2, 2}, {}}}},
        {"source offset, clipped to the destination",
         {16, 16}, {32, 8}, {8, 4}, {4, 0, 32, 8}, 2,
         {{0, TRUE, {8, 4, 16, 12}, {4, 0}},
          {1, TRUE, {4, 2, 8, 6}, {2, 0}}}},
        {"clipped to the source",
         {32, 32}, {8, 8}, {0, 0}, {4, 0, 32, 8}, 1,
         {{0, TRUE, {0, 0, 4, 8}, {4, 0}}}},
    };
    for (const Case &c : cases) {
        Image src(GR_FORMAT_ARGB8888, c.sourceDims, 0, 11);
        Image dst(GR_FORMAT_ARGB8888, c.destDims, c.levels, 12);
        std::vector<std::vector<u8>> want;
        // The snapshot has to precede the blit: pixels that no step touches keep these values,
        // which is how a stray write is caught.
        for (u32 l = 0; l < c.levels; ++l)
            want.push_back(dst.Copy(l));
        ApplyOps(want, dst, src, c.ops);
        unsigned passes = 0;
        ImgBlt(dst.bits, nullptr, GR_FORMAT_ARGB8888, &c.pos, &c.destDims, nullptr, src.bits, nullptr,
               GR_FORMAT_ARGB8888, &c.rect, &c.sourceDims, nullptr, c.levels, 0, &passes);
        // Rebuilding the smaller levels does not count as a pass.
        EXPECT_EQ(passes, 1u);
        for (u32 l = 0; l < c.levels; ++l)
            EXPECT_TRUE(dst.Copy(l) == want[l]) << c.what << ": level " << l;
    }
}

// Two passes over a region with its own pitches.
TEST(ImgBlt, TwoPassBlit) {
    Coord2u destDims = {16, 8}, sourceDims = {8, 8}, pos = {4, 2};
    Rect2u rect = {2, 2, 8, 8};
    Image src(GR_FORMAT_RGB565, sourceDims, 1, 21);
    Image dst(GR_FORMAT_ARGB4444, destDims, 1, 22);
    // The same format, size and seed as dst give the same starting pixels, so this is the picture
    // from before the blit.
    Image before(GR_FORMAT_ARGB4444, destDims, 1, 22);
    unsigned passes = 0;
    ImgBlt(dst.bits, nullptr, GR_FORMAT_ARGB4444, &pos, &destDims, nullptr, src.bits, nullptr,
           GR_FORMAT_RGB565, &rect, &sourceDims, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) {
            // The 6 x 6 region goes from (2, 2) to (4, 2), so destination x 4 reads source x 2
            // while y stays the same.
            BOOL inside = x >= 4 && x < 10 && y >= 2 && y < 8;
            u32 want = inside ? ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_RGB565,
                                                   src.Get(0, x - 2, y))
                              : before.Get(0, x, y);
            ASSERT_EQ(dst.Get(0, x, y), want) << x << "," << y;
        }
}

TEST(ImgBltDeathTest, Preconditions) {
    Coord2u d16 = {16, 16}, d12 = {12, 16}, pos0 = {0, 0}, pos2 = {2, 0}, pos20 = {20, 0};
    Rect2u all = {0, 0, 16, 16}, none = {0, 0, 0, 16}, backwards = {8, 0, 4, 16};
    Image argb(GR_FORMAT_ARGB8888, d16, 0, 1);
    Image rgb(GR_FORMAT_RGB565, d16, 0, 2);
    Image pal(GR_FORMAT_P8, d16, 0, 3);
    Image dxt(GR_FORMAT_DXT5, d16, 0, 4);
    Image r32(GR_FORMAT_R32F, d16, 0, 5);
    u32 pitches[MAX_LEVEL_COUNT];
    ImgBltCalcPitches(GR_FORMAT_ARGB8888, 16, 5, pitches);
    // The source size is always passed as 16 x 16, even for the longer images.
    auto blt = [&](Image &dst, const Coord2u &pos, const Coord2u &destDims, Image &src,
                   const Rect2u &rect, u32 levels, u32 flags) {
        ImgBlt(dst.bits, dst.palette, dst.format, &pos, &destDims, nullptr, src.bits, src.palette,
               src.format, &rect, &d16, nullptr, levels, flags, nullptr);
    };
    // Twelve levels are accepted (the chain of 16 x 16 has five: borrow a longer one).
    Coord2u big = {4096, 1};
    // A 4096 x 1 image has 13 levels, 4096 down to 1, enough for the 12 that are accepted here and
    // the 13 refused below.
    Image tall(GR_FORMAT_A8, big, 0, 6), tall2(GR_FORMAT_A8, big, 0, 7);
    Rect2u row = {0, 0, 4096, 1};
    ImgBlt(tall.bits, nullptr, GR_FORMAT_A8, &pos0, &big, nullptr, tall2.bits, nullptr, GR_FORMAT_A8,
           &row, &big, nullptr, 12, 0, nullptr);
    EXPECT_EQ(tall.Copy(0), tall2.Copy(0));

    // text is a regular expression, so brackets, stars and bars of the asserted code are escaped.
    // The line break and file name after "levels" and "level" keep those short conditions from
    // matching a longer one. Each input breaks one rule: position 20 lies beyond a width of 16, 2
    // is not on a 4 pixel block edge, and nothing encodes to R32F, so no second pass can be found.
    struct Case {
        std::function<void()> call;
        const char *text;
    } cases[] = {
        {[&] { blt(tall, pos0, big, tall2, row, 13, 0); }, "levels < MAX_LEVEL_COUNT"},
        {[&] { blt(argb, pos0, d16, argb, all, 0, 0); }, "Assertion: levels\nEngine/Gr/Img/ImgBlt.cpp\\("},
        {[&] { blt(argb, pos0, d12, rgb, all, 1, 0); }, "MathIsPow2\\(destDims.x\\)"},
        {[&] { blt(argb, pos20, d16, rgb, all, 1, 0); }, "destPos.x <= destDims.x"},
        {[&] { blt(argb, pos0, d16, rgb, backwards, 1, 0); }, "sourceRect.x1 >= sourceRect.x0"},
        {[&] { blt(argb, pos0, d16, rgb, none, 1, 0); }, "Assertion: level\nEngine/Gr/Img/ImgBlt.cpp\\("},
        {[&] { blt(rgb, pos0, d16, argb, all, 1, GR_BLT_PRESERVE_DEST_ALPHA); },
         "!\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\) \\|\\| \\(ImgFmtClassify\\(destFormat\\) & IMG_FMT_ALPHA\\)"},
        {[&] { blt(argb, pos0, d16, argb, all, 1, 6); },
         "!\\(bltFlags & GR_BLT_PRESERVE_DEST_RGB\\) \\|\\| !\\(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA\\)"},
        {[&] { blt(dxt, pos2, d16, argb, all, 1, 0); }, "!\\(destRect.x0 & destBlockMaskX\\)"},
        {[&] {
             // The image has a palette of its own, but the call passes null for it, and that is
             // what must be refused.
             Image p(GR_FORMAT_P8, d16, 0, 8);
             ImgBlt(p.bits, nullptr, GR_FORMAT_P8, &pos0, &d16, nullptr, argb.bits, nullptr,
                    GR_FORMAT_ARGB8888, &all, &d16, nullptr, 1, 0, nullptr);
         },
         "destPalette"},
        {[&] { blt(r32, pos0, d16, argb, all, 1, 0); }, "\\*passTwo"},
        {[&] {
             Rect2u empty = {2, 0, 2, 1};
             Coord2u block = {1, 1};
             ImgBltRebuildRect(argb.bits, GR_FORMAT_ARGB8888, &d16, pitches, &block, 4, &empty, 1);
         },
         "rect.x1 > rect.x0"},
        {[&] {
             // The rectangle is valid; level 0 is the mistake, as it has no level above to be
             // rebuilt from.
             Rect2u one = {0, 0, 1, 1};
             Coord2u block = {1, 1};
             ImgBltRebuildRect(argb.bits, GR_FORMAT_ARGB8888, &d16, pitches, &block, 4, &one, 0);
         },
         "Assertion: level\nEngine/Gr/Img/ImgBlt.cpp\\("},
        {[&] { blt(rgb, pos0, d16, pal, all, 1, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB); },
         "\\*passTwo"},
    };
    // Each call runs in a child process that must exit with code 1 and print the text, so this
    // process carries on with the next case.
    for (const Case &c : cases)
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), c.text) << c.text;
}
