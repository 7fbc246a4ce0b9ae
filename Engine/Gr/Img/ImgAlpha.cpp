// The alpha tables, the blending converters of formats over themselves and of ARGB 8888 over
// every format, and the writes of ARGB 8888 onto itself that keep one side of the destination.
#include "Engine/Gr/Img/ImgAlpha.h"

#include "Engine/Gr/Img/ImgBlendInt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

namespace {

constexpr std::array<std::array<u32, 256>, 16> BuildBlendTable() {
    std::array<std::array<u32, 256>, 16> t{};
    for (u32 alpha = 0; alpha < 8; ++alpha)
        for (u32 value = 0; value < 256; ++value) {
            t[alpha][value] = (value * alpha + 8) / 15;
            t[15 - alpha][value] = value - t[alpha][value];
        }
    return t;
}

}  // namespace

constinit const std::array<std::array<u32, 256>, 16> g_alphaBlendTable = BuildBlendTable();

void ImgAlphaCheck() {
    for (u32 alpha = 0; alpha < 8; ++alpha)
        for (u32 value = 0; value < 256; ++value) {
            ASSERT(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf);
            ASSERT(g_alphaBlendTable[0xf - alpha][value] ==
                   value - g_alphaBlendTable[alpha][value]);
        }
    for (u32 alpha = 0; alpha < 16; ++alpha)
        ASSERT(g_alphaExpandTable[alpha] == 0x11000000 * alpha);
}

namespace {

// What a pixel operation may read besides the two pixels.
struct BlendContext {
    const u32 *destPalette;
    const u32 *sourcePalette;
    const unsigned char *inverse;
};

// Pixel by pixel: Op::Apply(dest word, source word, context) gives the new destination word.
template <u32 kDestBytes, u32 kSourceBytes, class Op>
class CPixelBlend final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *destPalette, const unsigned char *destInverse,
                 unsigned destPitch, const void *sourceBits, const u32 *sourcePalette,
                 unsigned sourcePitch, const Coord2u *dims) override {
        const BlendContext ctx = {destPalette, sourcePalette, destInverse};
        u8 *d = (u8 *)destBits;
        const u8 *s = (const u8 *)sourceBits;
        for (u32 y = 0; y < dims->y; ++y, d += destPitch, s += sourcePitch)
            for (size_t x = 0; x < dims->x; ++x) {
                u8 *dp = d + x * kDestBytes;
                u32 v = Op::Apply(ImgLoadPixel(dp, kDestBytes),
                                  ImgLoadPixel(s + x * kSourceBytes, kSourceBytes), ctx);
                ImgStorePixel(dp, kDestBytes, v);
            }
    }
};

// A plain pixel rule as a rule that may read the context.
template <u32 (*kFunc)(u32)>
u32 Plain(u32 v, const BlendContext &) {
    return kFunc(v);
}
u32 Identity(u32 v) {
    return v;
}
// XRGB 8888 keeps its top byte as alpha.
constexpr auto WidenArgb = Plain<Identity>;
constexpr auto StoreArgb = Plain<Identity>;
u32 WidenP8(u32 v, const BlendContext &ctx) {
    return ctx.destPalette[v];
}
// An opaque colour becomes the index of its RGB 565 value, any other the transparent index.
u32 StoreP8(u32 v, const BlendContext &ctx) {
    return ctx.inverse[(v >> 24) >= 128 ? ImgPixTo565(v) : IMG_PAL_INVERSE_TRANSPARENT];
}

using WidenFunc = u32 (*)(u32, const BlendContext &);

// The shared rule: colour mixed by the source's 4-bit factor (the two scaled bytes never carry),
// alpha the larger of the two.
template <WidenFunc kWidenDest, WidenFunc kWidenSource, WidenFunc kStore>
struct MixOp {
    static u32 Apply(u32 d, u32 s, const BlendContext &ctx) {
        u32 source = kWidenSource(s, ctx), dest = kWidenDest(d, ctx);
        u32 f = ImgAlphaFactor(source >> 24);
        u32 rgb = ImgAlphaScale(source, f) + ImgAlphaScale(dest, 15 - f);
        return kStore(ImgAlphaMax(source, dest) | rgb, ctx);
    }
};

// ARGB 8888 onto itself keeping one side of the destination: the colour mixed as above under the
// destination's own alpha, or the destination's colour under the source's alpha (the masked
// write that gives a texture another one's alpha).
struct KeepAlphaMixOp {
    static u32 Apply(u32 d, u32 s, const BlendContext &) {
        return (d & 0xFF000000) | ImgAlphaMixRgb(s, d, ImgAlphaFactor(s >> 24));
    }
};
struct TakeAlphaOp {
    static u32 Apply(u32 d, u32 s, const BlendContext &) {
        return (s & 0xFF000000) | (d & 0xFFFFFF);
    }
};

// One-bit alpha: the source where it is opaque, else the destination, bit for bit.
struct Over1555Op {
    static u32 Apply(u32 d, u32 s, const BlendContext &) { return s & 0x8000 ? s : d; }
};

// Palette colours: the source's where it is opaque, else the destination's, then looked up again.
struct OverP8Op {
    static u32 Apply(u32 d, u32 s, const BlendContext &ctx) {
        u32 taken = (ctx.sourcePalette[s] >> 24) >= 128 ? ctx.sourcePalette[s] : ctx.destPalette[d];
        return StoreP8(taken, ctx);
    }
};

template <u32 kBytes, WidenFunc kWiden, WidenFunc kStore>
using SameBlend = CPixelBlend<kBytes, kBytes, MixOp<kWiden, kWiden, kStore>>;
template <u32 kBytes, WidenFunc kWiden, WidenFunc kStore>
using OverBlend = CPixelBlend<kBytes, 4, MixOp<kWiden, WidenArgb, kStore>>;

// ARGB 8888 (or ARGB 4444) over a block format: each destination block is decoded, the source
// pixels inside the rectangle mixed in, and the block encoded again in the format's modes.
template <unsigned kFormat, u32 kSourceBytes, BOOL kKeepDestAlpha>
class COverBlock final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        ImgForBlocks(destBits, destPitch, ImgDxtBlockBytes(kFormat), sourceBits, 0, 0, dims,
                     [&](u8 *block, const u8 *, u32 bx, u32 by) {
                         u32 pixels[16];
                         ImgDxtDecodeAs(pixels, block, kFormat);
                         for (u32 i = 0; i < 16; ++i) {
                             u32 x = bx * DXT_BLOCK_CX + i % 4, y = by * DXT_BLOCK_CY + i / 4;
                             if (x >= dims->x || y >= dims->y)
                                 continue;
                             const u8 *p = (const u8 *)sourceBits + (size_t)y * sourcePitch +
                                           (size_t)x * kSourceBytes;
                             u32 s = kSourceBytes == 2 ? ImgPixDecodeArgb4444(ImgLoad<u16>(p))
                                                       : ImgLoad<u32>(p);
                             u32 d = pixels[i];
                             u32 alpha = kKeepDestAlpha ? d & 0xFF000000 : ImgAlphaMax(s, d);
                             pixels[i] = alpha | ImgAlphaMixRgb(s, d, ImgAlphaFactor(s >> 24));
                         }
                         ImgDxtEncodeAs(block, pixels, kFormat);
                     });
    }
};

// A block format over itself. Wholly clear source blocks leave the destination; wholly opaque
// ones are copied (all of it, its colour part or its alpha part, by the flags); the others are
// mixed pixel by pixel and encoded again.
template <unsigned kFormat, u32 kFlags>
class CSameBlock final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        const u32 bytes = ImgDxtBlockBytes(kFormat);
        ImgForBlocks(destBits, destPitch, bytes, sourceBits, sourcePitch, bytes, dims,
                     [](u8 *d, const u8 *s, u32, u32) { Blend(d, s); });
    }

private:
    static constexpr BOOL kDxt1 = kFormat == GR_FORMAT_DXT1;
    static constexpr BOOL kExplicit = kFormat == GR_FORMAT_DXT2 || kFormat == GR_FORMAT_DXT3;
    static constexpr BOOL kPremultiplied = kFormat == GR_FORMAT_DXT2 || kFormat == GR_FORMAT_DXT4;

    static BOOL Opaque(const u8 *s) {
        if constexpr (kDxt1)
            return ImgDxtFourColor(s);
        else if constexpr (kExplicit)
            return ImgDxtExplicitOpaque(s);
        else
            return ImgDxtInterpolatedOpaque(s);
    }
    static BOOL Clear(const u8 *s) {
        if constexpr (kDxt1)
            return !ImgDxtFourColor(s) && ImgDxtIndexWord(s) == 0xFFFFFFFF;
        else if constexpr (kExplicit)
            return ImgDxtExplicitClear(s);
        else
            return ImgDxtInterpolatedClear(s);
    }

    static void Blend(u8 *d, const u8 *s) {
        if (Clear(s))
            return;
        if (Opaque(s)) {
            if constexpr (kFlags == GR_BLT_ALPHA_BLEND) {
                memcpy(d, s, ImgDxtBlockBytes(kFormat));
                return;
            } else if constexpr (kFlags == (GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB)) {
                memcpy(d, s, 8);
                return;
            } else if constexpr (!kDxt1) {
                memcpy(d + 8, s + 8, 8);
                return;
            }
        }
        u32 dest[16], source[16];
        ImgDxtDecodeAs(dest, d, kFormat);
        unsigned alphaEnc = 0, colorMode = 0;
        ImgDxtGetModes(kFormat, &alphaEnc, &colorMode);
        // Premultiplied sources are mixed in as stored.
        ImgDxtDecodeBlock(source, (const u32 *)s, alphaEnc,
                          kPremultiplied ? IMG_DXT_COLOR_PLAIN : colorMode);
        for (u32 i = 0; i < 16; ++i)
            dest[i] = Mix(dest[i], source[i]);
        ImgDxtEncodeAs(d, dest, kFormat);
    }

    static u32 Mix(u32 d, u32 s) {
        if constexpr (kDxt1) {
            BOOL transparent = !(s >> 24);
            if constexpr (kFlags == GR_BLT_ALPHA_BLEND)
                return transparent ? d : s;
            else
                return (d & 0xFF000000) | ((transparent ? d : s) & 0xFFFFFF);
        } else {
            u32 alpha = kFlags == (GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA)
                            ? d & 0xFF000000
                            : ImgAlphaMax(s, d);
            if constexpr (kFlags == (GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB))
                return alpha | (d & 0xFFFFFF);
            u32 a = ImgAlphaFactor(s >> 24);
            if constexpr (kPremultiplied)
                return alpha |
                       ImgAlphaAddSaturate(s & 0xFFFFFF, ImgAlphaScale(d & 0xFFFFFF, 15 - a));
            else
                return alpha | ImgAlphaMixRgb(s, d, a);
        }
    }
};

constexpr u32 kBlend = GR_BLT_ALPHA_BLEND;
constexpr u32 kBlendKeepAlpha = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr u32 kBlendKeepColor = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB;

template <unsigned kFormat>
void RegisterOverBlock() {
    ImgBltRegisterKey<COverBlock<kFormat, 4, FALSE>, kFormat, GR_FORMAT_ARGB8888, kBlend>();
    ImgBltRegisterKey<COverBlock<kFormat, 4, TRUE>, kFormat, GR_FORMAT_ARGB8888, kBlendKeepAlpha>();
}

template <unsigned kFormat>
void RegisterSameBlock() {
    ImgBltRegisterKey<CSameBlock<kFormat, kBlend>, kFormat, kFormat, kBlend>();
    ImgBltRegisterKey<CSameBlock<kFormat, kBlendKeepAlpha>, kFormat, kFormat, kBlendKeepAlpha>();
}

}  // namespace

void ImgBltRegisterBlendConverters() {
    ImgAlphaCheck();
    constexpr u32 A = GR_FORMAT_ARGB8888;

    // Formats over themselves.
    ImgBltRegisterKey<SameBlend<4, WidenArgb, StoreArgb>, A, A, kBlend>();
    ImgBltRegisterKey<SameBlend<4, WidenArgb, StoreArgb>, GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888,
                      kBlend>();
    ImgBltRegisterKey<SameBlend<2, Plain<ImgPixDecodeArgb4444>, Plain<ImgPixEncodeArgb4444>>,
                      GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, kBlend>();
    ImgBltRegisterKey<CPixelBlend<2, 2, Over1555Op>, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555,
                      kBlend>();
    ImgBltRegisterKey<SameBlend<2, Plain<ImgPixDecodeAl88>, Plain<ImgPixEncodeAl88>>,
                      GR_FORMAT_AL88, GR_FORMAT_AL88, kBlend>();
    ImgBltRegisterKey<SameBlend<1, Plain<ImgPixDecodeAl44>, Plain<ImgPixEncodeAl44>>,
                      GR_FORMAT_AL44, GR_FORMAT_AL44, kBlend>();
    ImgBltRegisterKey<SameBlend<1, Plain<ImgPixDecodeAl8>, Plain<ImgPixLuminance>>, GR_FORMAT_AL8,
                      GR_FORMAT_AL8, kBlend>();
    ImgBltRegisterKey<SameBlend<1, Plain<ImgPixDecodeA8>, Plain<ImgPixEncodeA8>>, GR_FORMAT_A8,
                      GR_FORMAT_A8, kBlend>();
    ImgBltRegisterKey<CPixelBlend<1, 1, OverP8Op>, GR_FORMAT_P8, GR_FORMAT_P8, kBlend>();
    // Tinting a texture under another's alpha (item colours on uncompressed textures): any
    // source reaches these through ARGB 8888.
    ImgBltRegisterKey<CPixelBlend<4, 4, KeepAlphaMixOp>, A, A, kBlendKeepAlpha>();
    ImgBltRegisterKey<CPixelBlend<4, 4, TakeAlphaOp>, A, A, GR_BLT_PRESERVE_DEST_RGB>();

    // ARGB 8888 over the uncompressed formats.
    ImgBltRegisterKey<OverBlend<4, WidenArgb, StoreArgb>, GR_FORMAT_XRGB8888, A, kBlend>();
    ImgBltRegisterKey<OverBlend<2, Plain<ImgPixDecodeArgb4444>, Plain<ImgPixEncodeArgb4444>>,
                      GR_FORMAT_ARGB4444, A, kBlend>();
    ImgBltRegisterKey<OverBlend<2, Plain<ImgPixDecodeArgb1555>, Plain<ImgPixEncodeArgb1555>>,
                      GR_FORMAT_ARGB1555, A, kBlend>();
    ImgBltRegisterKey<OverBlend<3, Plain<ImgPixDecodeRgb888>, Plain<ImgPixEncodeRgb888>>,
                      GR_FORMAT_RGB888, A, kBlend>();
    ImgBltRegisterKey<OverBlend<2, Plain<ImgPixDecodeRgb565>, Plain<ImgPixTo565>>, GR_FORMAT_RGB565,
                      A, kBlend>();
    ImgBltRegisterKey<OverBlend<2, Plain<ImgPixDecodeRgb555>, Plain<ImgPixTo555>>, GR_FORMAT_RGB555,
                      A, kBlend>();
    ImgBltRegisterKey<OverBlend<2, Plain<ImgPixDecodeAl88>, Plain<ImgPixEncodeAl88>>,
                      GR_FORMAT_AL88, A, kBlend>();
    ImgBltRegisterKey<OverBlend<1, Plain<ImgPixDecodeAl44>, Plain<ImgPixEncodeAl44>>,
                      GR_FORMAT_AL44, A, kBlend>();
    ImgBltRegisterKey<OverBlend<1, Plain<ImgPixDecodeAl8>, Plain<ImgPixLuminance>>, GR_FORMAT_AL8,
                      A, kBlend>();
    ImgBltRegisterKey<OverBlend<1, Plain<ImgPixDecodeL8>, Plain<ImgPixLuminance>>, GR_FORMAT_L8, A,
                      kBlend>();
    ImgBltRegisterKey<OverBlend<1, Plain<ImgPixDecodeA8>, Plain<ImgPixEncodeA8>>, GR_FORMAT_A8, A,
                      kBlend>();
    ImgBltRegisterKey<OverBlend<1, WidenP8, StoreP8>, GR_FORMAT_P8, A, kBlend>();

    // ARGB 8888 (and ARGB 4444) over the block formats.
    RegisterOverBlock<GR_FORMAT_DXT1>();
    RegisterOverBlock<GR_FORMAT_DXT2>();
    RegisterOverBlock<GR_FORMAT_DXT3>();
    RegisterOverBlock<GR_FORMAT_DXT4>();
    RegisterOverBlock<GR_FORMAT_DXT5>();
    RegisterOverBlock<GR_FORMAT_DXTA>();
    RegisterOverBlock<GR_FORMAT_DXTL>();
    ImgBltRegisterKey<COverBlock<GR_FORMAT_DXT5, 2, FALSE>, GR_FORMAT_DXT5, GR_FORMAT_ARGB4444,
                      kBlend>();

    // Block formats over themselves.
    RegisterSameBlock<GR_FORMAT_DXT1>();
    RegisterSameBlock<GR_FORMAT_DXT2>();
    RegisterSameBlock<GR_FORMAT_DXT3>();
    RegisterSameBlock<GR_FORMAT_DXT4>();
    RegisterSameBlock<GR_FORMAT_DXT5>();
    ImgBltRegisterKey<CSameBlock<GR_FORMAT_DXT5, kBlendKeepColor>, GR_FORMAT_DXT5, GR_FORMAT_DXT5,
                      kBlendKeepColor>();
}
