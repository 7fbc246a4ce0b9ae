// Converters with a block side that do more than decode or encode: transcodes between block
// formats (mostly moving sub-blocks unchanged), writes of one part of a destination block, direct
// decodes into 16- and 8-bit formats, and blends of block formats onto other block formats.
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlendInt.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

namespace {

// Block to block, one pair of blocks at a time: Op::Apply(dest block, source block).
template <unsigned kDest, unsigned kSource, class Op>
class CBlockPair final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        ImgForBlocks(destBits, destPitch, ImgDxtBlockBytes(kDest), sourceBits, sourcePitch,
                     ImgDxtBlockBytes(kSource), dims,
                     [](u8 *d, const u8 *s, u32, u32) { Op::Apply(d, s); });
    }
};

void StoreAlpha4(u8 *dest, const u32 pixels[16]) {
    u32 words[2];
    ImgDxtEncodeAlpha4(words, pixels);
    memcpy(dest, words, 8);
}

// An interpolated sub-block as a 4-bit explicit one: (a * 15 + 128) / 255 per pixel.
void InterpolatedToExplicit(u8 *dest, const u8 *part) {
    u32 pixels[16] = {};
    ImgDxtDecodeAlpha8(pixels, (const u32 *)part);
    StoreAlpha4(dest, pixels);
}

// Encodes 16 pixels into a DXT1 block.
void EncodeDxt1(u8 *dest, u32 pixels[16], unsigned alphaEnc, unsigned colorMode) {
    u32 words[4];
    unsigned resultCount = 0;
    ImgDxtEncodeBlock(words, &resultCount, pixels, alphaEnc, colorMode);
    ASSERT(resultCount == 2);
    memcpy(dest, words, 8);
}

// Transcodes.

struct Dxt1ToDxt3 {
    static void Apply(u8 *d, const u8 *s) {
        memcpy(d + 8, s, 8);
        if (ImgDxtFourColor(s)) {
            memset(d, 0xFF, 8);
            return;
        }
        u32 pixels[16];
        Alphas(pixels, s);
        StoreAlpha4(d, pixels);
    }
    // Alpha 0 at the transparent index of a three-colour block, 255 elsewhere.
    static void Alphas(u32 pixels[16], const u8 *s) {
        u32 indices = ImgDxtIndexWord(s);
        for (u32 i = 0; i < 16; ++i, indices >>= 2)
            pixels[i] = (indices & 3) == 3 ? 0 : 0xFF000000;
    }
};

struct Dxt1ToDxt5 {
    static void Apply(u8 *d, const u8 *s) {
        memcpy(d + 8, s, 8);
        if (ImgDxtFourColor(s)) {
            memset(d, 0xFF, 8);
            return;
        }
        u32 pixels[16], words[2];
        Dxt1ToDxt3::Alphas(pixels, s);
        ImgDxtEncodeAlpha8(words, pixels);
        memcpy(d, words, 8);
    }
};

struct Dxt3ToDxt1 {
    static void Apply(u8 *d, const u8 *s) {
        if (ImgDxtExplicitOpaque(s)) {
            memcpy(d, s + 8, 8);
        } else if (ImgDxtExplicitClear(s)) {
            // colour0 twice and every index 3: wholly transparent.
            memcpy(d, s + 8, 2);
            memcpy(d + 2, s + 8, 2);
            memset(d + 4, 0xFF, 4);
        } else {
            u32 pixels[16];
            ImgDxtDecodeAs(pixels, s, GR_FORMAT_DXT3);
            EncodeDxt1(d, pixels, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
        }
    }
};

struct Dxt5ToDxt3 {
    static void Apply(u8 *d, const u8 *s) {
        memcpy(d + 8, s + 8, 8);
        InterpolatedToExplicit(d, s);
    }
};

struct DxtlToDxt1 {
    static void Apply(u8 *d, const u8 *s) {
        if (ImgDxtInterpolatedOpaque(s)) {
            memcpy(d, s + 8, 8);
        } else if (ImgDxtInterpolatedClear(s)) {
            static const u8 kBlack[8] = {0x01, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55};
            memcpy(d, kBlack, 8);
        } else {
            // The colour entry with its scale as alpha, multiplied out by the encoder.
            u32 pixels[16];
            ImgDxtDecodeBlock(pixels, (const u32 *)s, IMG_DXT_ALPHA_INTERPOLATED,
                              IMG_DXT_COLOR_PLAIN);
            EncodeDxt1(d, pixels, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PREMULTIPLIED);
        }
    }
};

struct DxtaToDxt5 {
    static void Apply(u8 *d, const u8 *s) {
        static const u8 kWhite[8] = {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
        memcpy(d, s, 8);
        memcpy(d + 8, kWhite, 8);
    }
};

// Writes of the alpha part only.

struct AlphaPartCopy {
    static void Apply(u8 *d, const u8 *s) { memcpy(d, s, 8); }
};

struct DxtaToDxt3Alpha {
    static void Apply(u8 *d, const u8 *s) { InterpolatedToExplicit(d, s); }
};

// DXT1 has no alpha part: the destination keeps its colours and takes the source's transparency.
struct Dxt1KeepColor {
    static void Apply(u8 *d, const u8 *s) {
        BOOL sourceClear = !ImgDxtFourColor(s) && ImgDxtIndexWord(s) == 0xFFFFFFFF;
        BOOL destClear = !ImgDxtFourColor(d) && ImgDxtIndexWord(d) == 0xFFFFFFFF;
        if ((ImgDxtFourColor(s) && ImgDxtFourColor(d)) || (sourceClear && destClear))
            return;
        u32 c0 = ImgDxtColor0(d), c1 = ImgDxtColor1(d);
        u32 lo = c0 < c1 ? c0 : c1, hi = c0 < c1 ? c1 : c0;
        u32 indices = ImgDxtIndexWord(s), out = 0;
        for (u32 i = 0; i < 16; ++i)
            if (((indices >> (2 * i)) & 3) == 3)
                out |= 3u << (2 * i);
        u32 words[2] = {lo | hi << 16, out};
        memcpy(d, words, 8);
    }
};

// Blends of one block format onto another. The source's 4-bit alpha s weighs the colours.
struct Dxt2OverDxt3 {
    static void Apply(u8 *d, const u8 *s) {
        if (ImgDxtExplicitClear(s))
            return;
        if (ImgDxtExplicitOpaque(s)) {
            memcpy(d, s, 16);
            return;
        }
        Mix<FALSE>(d, s);
    }
    // Destination colour scaled by (15 - s) / 15 plus the premultiplied source colour as stored.
    template <BOOL kKeepDestAlpha>
    static void Mix(u8 *d, const u8 *s) {
        u32 dest[16], source[16];
        ImgDxtDecodeAs(dest, d, GR_FORMAT_DXT3);
        ImgDxtDecodeAs(source, s, GR_FORMAT_DXT3);
        for (u32 i = 0; i < 16; ++i) {
            u32 a = ImgAlphaFactor(source[i] >> 24);
            u32 rgb = ImgAlphaAddSaturate(ImgAlphaScale(dest[i] & 0xFFFFFF, 15 - a),
                                          source[i] & 0xFFFFFF);
            dest[i] =
                (kKeepDestAlpha ? dest[i] & 0xFF000000 : ImgAlphaMax(source[i], dest[i])) | rgb;
        }
        ImgDxtEncodeAs(d, dest, GR_FORMAT_DXT3);
    }
};

struct Dxt2OverDxt3KeepAlpha {
    static void Apply(u8 *d, const u8 *s) {
        if (ImgDxtExplicitClear(s))
            return;
        if (ImgDxtExplicitOpaque(s)) {
            memcpy(d + 8, s + 8, 8);
            return;
        }
        Dxt2OverDxt3::Mix<TRUE>(d, s);
    }
};

// A 16-byte source over DXT1. Premultiplied sources add their colour as stored; the others are
// scaled by s / 15. The alpha is the source's expanded 4-bit alpha OR the destination's, or the
// destination's alone; the one-bit encoding makes alphas below 128 transparent.
template <unsigned kSource, BOOL kKeepDestAlpha>
struct OverDxt1 {
    static constexpr BOOL kExplicit = kSource != GR_FORMAT_DXT5;

    static void Apply(u8 *d, const u8 *s) {
        BOOL clear = kExplicit ? ImgDxtExplicitClear(s) : ImgDxtInterpolatedClear(s);
        BOOL opaque = kExplicit ? ImgDxtExplicitOpaque(s) : ImgDxtInterpolatedOpaque(s);
        if (clear)
            return;
        if (opaque && (!kKeepDestAlpha || ImgDxtFourColor(d))) {
            memcpy(d, s + 8, 8);
            return;
        }
        u32 dest[16], source[16];
        ImgDxtDecodeAs(dest, d, GR_FORMAT_DXT1);
        // DXT2 is read as stored (premultiplied).
        ImgDxtDecodeAs(source, s, kSource == GR_FORMAT_DXT2 ? GR_FORMAT_DXT3 : kSource);
        for (u32 i = 0; i < 16; ++i) {
            u32 a = ImgAlphaFactor(source[i] >> 24);
            u32 rgb = kSource == GR_FORMAT_DXT2
                          ? ImgAlphaAddSaturate(ImgAlphaScale(dest[i] & 0xFFFFFF, 15 - a),
                                                source[i] & 0xFFFFFF)
                          : ImgAlphaMixRgb(source[i], dest[i], a);
            u32 alpha = kKeepDestAlpha ? dest[i] & 0xFF000000
                                       : (g_alphaExpandTable[a] | dest[i]) & 0xFF000000;
            dest[i] = alpha | rgb;
        }
        EncodeDxt1(d, dest, IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN);
    }
};

// Direct decodes: every block decoded once, then only the pixels inside the rectangle written.
template <unsigned kSource, u32 kDestBytes, class Op>
class CBlockDecode final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        ImgForBlocks(destBits, 0, 0, sourceBits, sourcePitch, ImgDxtBlockBytes(kSource), dims,
                     [&](u8 *, const u8 *s, u32 bx, u32 by) {
                         u32 values[16];
                         Op::Decode(values, s);
                         for (u32 i = 0; i < 16; ++i) {
                             u32 x = bx * DXT_BLOCK_CX + i % 4, y = by * DXT_BLOCK_CY + i / 4;
                             if (x < dims->x && y < dims->y)
                                 ImgStorePixel((u8 *)destBits + (size_t)y * destPitch +
                                                   (size_t)x * kDestBytes,
                                               kDestBytes, values[i]);
                         }
                     });
    }
};

// DXT1 through its palette: the four entries mapped once, then looked up by index.
template <u32 (*kMap)(u32)>
struct Dxt1Palette {
    static void Decode(u32 values[16], const u8 *s) {
        u32 palette[4];
        ImgDxtColorPalette(palette, ImgDxtColor0(s), ImgDxtColor1(s), TRUE);
        for (u32 &entry : palette)
            entry = kMap(entry);
        u32 indices = ImgDxtIndexWord(s);
        for (u32 i = 0; i < 16; ++i, indices >>= 2)
            values[i] = palette[indices & 3];
    }
};

u32 ToAlpha4444(u32 argb) {
    return ImgPixA8ToArgb4444(argb >> 24);
}

// Any block format decoded by its own rules, then each pixel narrowed.
template <unsigned kSource, u32 (*kMap)(u32)>
struct DecodeThen {
    static void Decode(u32 values[16], const u8 *s) {
        ImgDxtDecodeAs(values, s, kSource);
        for (u32 i = 0; i < 16; ++i)
            values[i] = kMap(values[i]);
    }
};

template <unsigned kDest, unsigned kSource, u32 kFlags, class Op>
void RegisterPair() {
    ImgBltRegisterKey<CBlockPair<kDest, kSource, Op>, kDest, kSource, kFlags>();
}

template <u32 kDest, unsigned kSource, u32 kDestBytes, class Op>
void RegisterDecode() {
    ImgBltRegisterKey<CBlockDecode<kSource, kDestBytes, Op>, kDest, kSource, 0>();
}

}  // namespace

void ImgBltRegisterDxtBlendConverters() {
    constexpr u32 kKeepColor = GR_BLT_PRESERVE_DEST_RGB;
    constexpr u32 kBlend = GR_BLT_ALPHA_BLEND;
    constexpr u32 kBlendKeepAlpha = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;

    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, Dxt1ToDxt3>();
    RegisterPair<GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, Dxt1ToDxt5>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, Dxt3ToDxt1>();
    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, Dxt5ToDxt3>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, DxtlToDxt1>();
    RegisterPair<GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, DxtaToDxt5>();

    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXT3, kKeepColor, AlphaPartCopy>();
    RegisterPair<GR_FORMAT_DXT5, GR_FORMAT_DXT5, kKeepColor, AlphaPartCopy>();
    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXTA, kKeepColor, DxtaToDxt3Alpha>();
    RegisterPair<GR_FORMAT_DXT5, GR_FORMAT_DXTA, kKeepColor, AlphaPartCopy>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXT1, kKeepColor, Dxt1KeepColor>();

    RegisterDecode<GR_FORMAT_RGB565, GR_FORMAT_DXT1, 2, Dxt1Palette<ImgPixTo565>>();
    RegisterDecode<GR_FORMAT_L8, GR_FORMAT_DXT1, 1, Dxt1Palette<ImgPixLuminance>>();
    RegisterDecode<GR_FORMAT_A8, GR_FORMAT_DXT1, 1, Dxt1Palette<ImgPixEncodeA8>>();
    RegisterDecode<GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, 2, Dxt1Palette<ImgPixEncodeArgb1555>>();
    RegisterDecode<GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, 2,
                   DecodeThen<GR_FORMAT_DXT2, ImgPixEncodeArgb4444>>();
    RegisterDecode<GR_FORMAT_ARGB4444, GR_FORMAT_DXT3, 2,
                   DecodeThen<GR_FORMAT_DXT3, ImgPixEncodeArgb4444>>();
    RegisterDecode<GR_FORMAT_ARGB4444, GR_FORMAT_DXT4, 2,
                   DecodeThen<GR_FORMAT_DXT4, ImgPixEncodeArgb4444>>();
    RegisterDecode<GR_FORMAT_ARGB4444, GR_FORMAT_DXT5, 2,
                   DecodeThen<GR_FORMAT_DXT5, ImgPixEncodeArgb4444>>();
    RegisterDecode<GR_FORMAT_RGB565, GR_FORMAT_DXTL, 2, DecodeThen<GR_FORMAT_DXTL, ImgPixTo565>>();
    RegisterDecode<GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, 2,
                   DecodeThen<GR_FORMAT_DXTA, ToAlpha4444>>();

    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXT2, kBlend, Dxt2OverDxt3>();
    RegisterPair<GR_FORMAT_DXT3, GR_FORMAT_DXT2, kBlendKeepAlpha, Dxt2OverDxt3KeepAlpha>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXT2, kBlend, OverDxt1<GR_FORMAT_DXT2, FALSE>>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXT3, kBlend, OverDxt1<GR_FORMAT_DXT3, FALSE>>();
    RegisterPair<GR_FORMAT_DXT1, GR_FORMAT_DXT5, kBlendKeepAlpha, OverDxt1<GR_FORMAT_DXT5, TRUE>>();
}
