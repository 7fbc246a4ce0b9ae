/*
 * Builds smaller mip levels by averaging the texels of the level above. ImgMipRegenerate walks
 * down the chain, looks up one shrinker for the format and calls its XY, X or Y operation
 * depending on which sides still halve. Those operations go through TShrinker to a static Walk,
 * which gathers source texels with ReduceAt and merges them with a FieldRule. Pixel formats are
 * merged on their packed fields, while block formats are decoded to ARGB 8888, merged and encoded
 * again. ImgMipRegisterShrinkers has to run before a lookup can find these shrinkers, and they
 * hold no state between calls.
 */
#include "Engine/Gr/Img/ImgMip.h"

#include <type_traits>

#include "Engine/Gr/Img/ImgBlendInt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

// Reductions work on the stored fields of a texel (a 5-bit field is averaged as a 5-bit number).
// Formats with graded alpha weigh their colours by alpha where the alphas differ, so transparent
// texels do not bleed their colour; formats with one-bit alpha average their opaque texels.
namespace {

// How texels with differing alphas are merged. RULE_MEAN averages alpha like any other field,
// RULE_ALPHA_WEIGHTED scales colour by alpha, and RULE_ONE_BIT averages the fully opaque texels
// and takes a vote on alpha. Where the alphas agree, the three rules give the same rounded mean.
enum Rule { RULE_MEAN, RULE_ALPHA_WEIGHTED, RULE_ONE_BIT };

// Field layouts, lowest field first; kAlpha is the alpha field or kCount when there is none.
template <u32 kBytesT, u32 kCountT, u32 kAlphaT, u32 s0, u32 b0, u32 s1 = 0, u32 b1 = 0, u32 s2 = 0,
          u32 b2 = 0, u32 s3 = 0, u32 b3 = 0>
struct Layout {
    static constexpr u32 kBytes = kBytesT;
    static constexpr u32 kCount = kCountT;
    // RULE_MEAN layouts may have kAlpha equal to kCount, so kAlpha may index a field only under
    // the two alpha rules.
    static constexpr u32 kAlpha = kAlphaT;
    static constexpr u32 kShift[4] = {s0, s1, s2, s3};
    // A field of width 0 gets mask 0, so unused slots read as 0.
    static constexpr u32 kMask[4] = {(1u << b0) - 1, (1u << b1) - 1, (1u << b2) - 1,
                                     (1u << b3) - 1};
};

using Layout8888 = Layout<4, 4, 3, 0, 8, 8, 8, 16, 8, 24, 8>;
using Layout4444 = Layout<2, 4, 3, 0, 4, 4, 4, 8, 4, 12, 4>;
using Layout1555 = Layout<2, 4, 3, 0, 5, 5, 5, 10, 5, 15, 1>;
using Layout888 = Layout<3, 3, 3, 0, 8, 8, 8, 16, 8>;
using Layout565 = Layout<2, 3, 3, 0, 5, 5, 6, 11, 5>;
using Layout555 = Layout<2, 3, 3, 0, 5, 5, 5, 10, 5>;
using LayoutAl88 = Layout<2, 2, 1, 0, 8, 8, 8>;
using LayoutAl44 = Layout<1, 2, 1, 0, 4, 4, 4>;
using Layout8 = Layout<1, 1, 1, 0, 8>;

// Reduces n (4 or 2) texels by the rule.
template <class L, Rule kRule>
u32 Reduce(const u32 *t, u32 n) {
    // Holds the unpacked fields, indexed by texel and then by field. Slots from kCount upward stay
    // unset and must not be read.
    u32 c[4][4];
    for (u32 i = 0; i < n; ++i)
        for (u32 k = 0; k < L::kCount; ++k)
            c[i][k] = (t[i] >> L::kShift[k]) & L::kMask[k];
    // Stays TRUE under RULE_MEAN, which therefore returns from the plain mean below without
    // looking at an alpha field.
    BOOL sameAlpha = TRUE;
    if constexpr (kRule != RULE_MEAN)
        for (u32 i = 1; i < n; ++i)
            sameAlpha &= c[i][L::kAlpha] == c[0][L::kAlpha];

    u32 out = 0;
    if (kRule == RULE_MEAN || sameAlpha) {
        for (u32 k = 0; k < L::kCount; ++k) {
            // Starting at n / 2 makes the division round to nearest: 10, 11, 11 and 11 sum to 43,
            // and 45 / 4 gives 11 where 43 / 4 would give 10.
            u32 sum = n / 2;
            for (u32 i = 0; i < n; ++i)
                sum += c[i][k];
            out |= (sum / n) << L::kShift[k];
        }
        return out;
    }
    if constexpr (kRule == RULE_ALPHA_WEIGHTED) {
        u32 a = 0;
        for (u32 i = 0; i < n; ++i)
            a += c[i][L::kAlpha];
        // The alphas differ here, so at least one is above 0 and the division by a is defined.
        ASSERT(a);
        for (u32 k = 0; k < L::kCount; ++k) {
            if (k == L::kAlpha)
                continue;
            // No rounding term is added, so weighted colours truncate. Colours 200 and 50 with
            // alphas 255 and 0 give 200 * 255 / 255 = 200: the transparent texel adds nothing.
            // Four products of 255 * 255 fit easily in 32 bits.
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i)
                sum += c[i][k] * c[i][L::kAlpha];
            out |= (sum / a) << L::kShift[k];
        }
        // Alpha is divided by the texel count, not by the weight, so alphas 255 and 0 give 127.
        return out | (a / n) << L::kShift[L::kAlpha];
    } else {
        // Opaque means the alpha field has all its bits set; any other value counts as
        // transparent.
        const u32 full = L::kMask[L::kAlpha];
        u32 opaque = 0;
        for (u32 i = 0; i < n; ++i)
            opaque += c[i][L::kAlpha] == full;
        // In a pair with differing one-bit alphas exactly one texel is opaque, and it is taken
        // over whole, so the result stays opaque.
        if (n == 2)
            return c[0][L::kAlpha] == full ? t[0] : t[1];
        for (u32 k = 0; k < L::kCount; ++k) {
            if (k == L::kAlpha)
                continue;
            u32 sum = 0;
            for (u32 i = 0; i < n; ++i)
                sum += c[i][L::kAlpha] == full ? c[i][k] : 0;
            // One to three of the four texels are opaque here, so the divisor is not 0. Two opaque
            // values 10 and 20 give 15, whatever the transparent texels hold.
            out |= (sum / opaque) << L::kShift[k];
        }
        // Two opaque texels of four are enough for an opaque result. With one, the colour is still
        // that texel's but alpha becomes 0.
        return out | (opaque >= 2 ? full : 0) << L::kShift[L::kAlpha];
    }
}

// Four ARGB 8888 texels of one alpha: the rounded mean of every byte, two lanes of 16 bits at a
// time (a lane sums to at most 1,022).
u32 MeanQuad8888(u32 a, u32 b, u32 c, u32 d) {
    constexpr u32 kLanes = 0x00FF00FF, kRound = 0x00020002;
    // Splitting the bytes into alternate lanes leaves 8 spare bits above each one, so carries
    // cannot reach the neighbouring channel.
    u32 lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + kRound;
    u32 hi = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) +
             kRound;
    // The shift moves the two low bits of the upper lane into the top of the lower lane; the mask
    // removes them.
    return ((lo >> 2) & kLanes) | ((hi >> 2) & kLanes) << 8;
}

// The per-texel reduction of one class: Quad on 2 x 2 texels, Pair on two.
template <class L, Rule kRule>
struct FieldRule {
    static u32 Quad(const u32 t[4]) {
        // This route gives the same result as Reduce but takes the faster lane arithmetic when the
        // four alphas agree.
        if constexpr (std::is_same_v<L, Layout8888> && kRule == RULE_ALPHA_WEIGHTED)
            return ImgMipAverageQuad(t[0], t[1], t[2], t[3]);
        return Reduce<L, kRule>(t, 4);
    }
    static u32 Pair(const u32 t[2]) { return Reduce<L, kRule>(t, 2); }
};

// Source texels of destination texel (x, y): 2 x 2, or two side by side, or two stacked.
template <BOOL kHalveX, BOOL kHalveY, class R>
u32 ReduceAt(const u8 *row0, const u8 *row1, size_t sx, u32 bytes) {
    // sx is the column of the left source texel, already scaled by the caller. When X is halved,
    // column sx + 1 must exist too; when Y is not halved, row1 is ignored.
    if constexpr (kHalveX && kHalveY) {
        u32 t[4] = {
            ImgLoadPixel(row0 + sx * bytes, bytes), ImgLoadPixel(row0 + (sx + 1) * bytes, bytes),
            ImgLoadPixel(row1 + sx * bytes, bytes), ImgLoadPixel(row1 + (sx + 1) * bytes, bytes)};
        return R::Quad(t);
    } else if constexpr (kHalveX) {
        u32 t[2] = {ImgLoadPixel(row0 + sx * bytes, bytes),
                    ImgLoadPixel(row0 + (sx + 1) * bytes, bytes)};
        return R::Pair(t);
    } else {
        u32 t[2] = {ImgLoadPixel(row0 + sx * bytes, bytes), ImgLoadPixel(row1 + sx * bytes, bytes)};
        return R::Pair(t);
    }
}

// The three operations of a shrinker, each one walk of Derived with the sides it halves.
template <class Derived>
class TShrinker : public CImgMipShrinker {
public:
    // The base class calls Walk of the derived class through its template argument, so the halved
    // sides are compile-time constants and the virtual call is made once per level, not per texel.
    void ShrinkXY(void *destBits, unsigned destPitch, const Coord2u *destDims,
                  const void *sourceBits, unsigned sourcePitch) override {
        Derived::template Walk<TRUE, TRUE>(destBits, destPitch, destDims, sourceBits, sourcePitch);
    }
    void ShrinkX(void *destBits, unsigned destPitch, const Coord2u *destDims,
                 const void *sourceBits, unsigned sourcePitch) override {
        Derived::template Walk<TRUE, FALSE>(destBits, destPitch, destDims, sourceBits, sourcePitch);
    }
    void ShrinkY(void *destBits, unsigned destPitch, const Coord2u *destDims,
                 const void *sourceBits, unsigned sourcePitch) override {
        Derived::template Walk<FALSE, TRUE>(destBits, destPitch, destDims, sourceBits, sourcePitch);
    }
};

// Shrinker for formats whose texels are stored singly in L::kBytes bytes.
template <class L, Rule kRule>
class CPixelShrinker final : public TShrinker<CPixelShrinker<L, kRule>> {
private:
    // Walk is private, and the base class needs access to call it.
    friend class TShrinker<CPixelShrinker>;
    using R = FieldRule<L, kRule>;

    template <BOOL kHalveX, BOOL kHalveY>
    static void Walk(void *destBits, unsigned destPitch, const Coord2u *destDims,
                     const void *sourceBits, unsigned sourcePitch) {
        constexpr u32 bytes = L::kBytes;
        size_t dp = destPitch ? destPitch : (size_t)destDims->x * bytes;
        // A packed source row is derived from the destination width, doubled when X is halved. For
        // a 4-texel RGB565 destination, ShrinkX assumes 16 source bytes per row and ShrinkY 8.
        size_t sp = sourcePitch ? sourcePitch : (size_t)destDims->x * (kHalveX ? 2 : 1) * bytes;
        for (u32 y = 0; y < destDims->y; ++y) {
            u8 *d = (u8 *)destBits + y * dp;
            const u8 *row0 = (const u8 *)sourceBits + (size_t)(kHalveY ? 2 * y : y) * sp;
            // Without halving in Y both pointers name the same row, so no address beyond the
            // source is formed at the last row.
            const u8 *row1 = row0 + (kHalveY ? sp : 0);
            for (size_t x = 0; x < destDims->x; ++x)
                ImgStorePixel(
                    d + x * bytes, bytes,
                    ReduceAt<kHalveX, kHalveY, R>(row0, row1, kHalveX ? 2 * x : x, bytes));
        }
    }
};

// Block formats: each destination block is made from the source blocks under it, each feeding
// one part (a quadrant, or a half); the texels are reduced as ARGB 8888 and encoded again.
template <unsigned kFormat, Rule kRule>
class CBlockShrinker final : public TShrinker<CBlockShrinker<kFormat, kRule>> {
private:
    // Walk, Decode and Encode are private, and the base class calls Walk.
    friend class TShrinker<CBlockShrinker>;
    using R = FieldRule<Layout8888, kRule>;
    static constexpr u32 kBytes = kFormat == GR_FORMAT_DXT1 || kFormat == GR_FORMAT_DXTA ? 8 : 16;

    // Blocks are read in their own alpha coding with plain colour: DXT2 and DXT4 are divided
    // back here, DXTL keeps its scale as alpha and its colour as stored.
    static void Decode(u32 texels[16], const u8 *block) {
        unsigned alphaEnc = 0, colorMode = 0;
        ImgDxtGetModes(kFormat, &alphaEnc, &colorMode);
        ImgDxtDecodeBlock(texels, (const u32 *)block, alphaEnc,
                          kFormat == GR_FORMAT_DXTA ? IMG_DXT_COLOR_NONE : IMG_DXT_COLOR_PLAIN);
        // Weighting by alpha needs undivided-by-alpha colour to be restored first; otherwise alpha
        // would count twice in the average.
        if constexpr (kFormat == GR_FORMAT_DXT2 || kFormat == GR_FORMAT_DXT4)
            for (u32 i = 0; i < 16; ++i)
                texels[i] = ImgMipUnpremultiply(texels[i]);
    }

    static void Encode(u8 *block, u32 texels[16]) {
        unsigned alphaEnc = 0, colorMode = 0, count = 0;
        ImgDxtGetModes(kFormat, &alphaEnc, &colorMode);
        // Decode read DXTL colour as plain, so it must be written back as plain to keep the stored
        // scale and colour in step.
        if constexpr (kFormat == GR_FORMAT_DXTL)
            colorMode = IMG_DXT_COLOR_PLAIN;
        // Four words hold the largest block, 16 bytes; count tells how many of them the encoder
        // filled.
        u32 words[4];
        ImgDxtEncodeBlock(words, &count, texels, alphaEnc, colorMode);
        ImgDxtStoreWords(block, words, count);
    }

    template <BOOL kHalveX, BOOL kHalveY>
    static void Walk(void *destBits, unsigned destPitch, const Coord2u *destDims,
                     const void *sourceBits, unsigned sourcePitch) {
        // A part is pw x ph texels of the destination block; there are parts x parts of them.
        constexpr u32 pw = kHalveX ? 2 : 4, ph = kHalveY ? 2 : 4;
        // Halving both sides makes a destination block from four source blocks, and halving one
        // side makes it from two.
        constexpr u32 partsX = kHalveX ? 2 : 1, partsY = kHalveY ? 2 : 1;
        u32 cols = (destDims->x + 3) / 4, rows = (destDims->y + 3) / 4;
        u32 sourceWidth = destDims->x * (kHalveX ? 2 : 1);
        size_t dp = destPitch ? destPitch : (size_t)cols * kBytes;
        // Rounded up to whole blocks: a destination 6 texels wide has a 12-texel source, 3 blocks
        // per row.
        size_t sp = sourcePitch ? sourcePitch : (size_t)((sourceWidth + 3) / 4) * kBytes;
        for (u32 by = 0; by < rows; ++by)
            for (u32 bx = 0; bx < cols; ++bx) {
                // part lives outside the part loops so that a part outside the level can reuse the
                // previous one. The first part of a block lies inside the level, so it is filled
                // before any reuse. Eight entries suffice: a half has 2 x 4 or 4 x 2 texels, a
                // quadrant 4.
                u32 out[16], part[8] = {};
                for (u32 qy = 0; qy < partsY; ++qy)
                    for (u32 qx = 0; qx < partsX; ++qx) {
                        // Parts that begin outside the level repeat the part read last.
                        if (bx * 4 + qx * pw < destDims->x && by * 4 + qy * ph < destDims->y) {
                            // The test above also keeps the read inside the source. With a
                            // destination 6 wide, block 1 takes source block 2 for its left part;
                            // its right part would start at column 6 and need source block 3,
                            // which does not exist.
                            const u8 *block = (const u8 *)sourceBits +
                                              (size_t)(kHalveY ? 2 * by + qy : by) * sp +
                                              (size_t)(kHalveX ? 2 * bx + qx : bx) * kBytes;
                            u32 texels[16];
                            Decode(texels, block);
                            // The decoded block is a 4 x 4 image of 4-byte texels, so the pixel
                            // reduction works on it directly with rows 4 entries apart.
                            for (u32 v = 0; v < ph; ++v)
                                for (u32 u = 0; u < pw; ++u)
                                    part[v * pw + u] = ReduceAt<kHalveX, kHalveY, R>(
                                        (const u8 *)&texels[(kHalveY ? 2 * v : v) * 4],
                                        (const u8 *)&texels[(kHalveY ? 2 * v + 1 : v) * 4],
                                        kHalveX ? 2 * u : u, 4);
                        }
                        for (u32 v = 0; v < ph; ++v)
                            for (u32 u = 0; u < pw; ++u)
                                out[(qy * ph + v) * 4 + qx * pw + u] = part[v * pw + u];
                    }
                Encode((u8 *)destBits + by * dp + (size_t)bx * kBytes, out);
            }
    }
};

// The static object exists once per pair of class and format, so formats sharing a class still
// register separate objects. Static storage keeps the registered pointer valid after the call
// returns.
template <class T, u32 kFormat>
void RegisterShrinker() {
    static T s_object;
    ImgMipRegister(&s_object, kFormat);
}

}  // namespace

u32 ImgMipAverageQuad(u32 a, u32 b, u32 c, u32 d) {
    // Equal alphas take the rounded lane mean; Reduce would return the same value for them more
    // slowly.
    if ((a >> 24) == (b >> 24) && (a >> 24) == (c >> 24) && (a >> 24) == (d >> 24))
        return MeanQuad8888(a, b, c, d);
    const u32 t[4] = {a, b, c, d};
    return Reduce<Layout8888, RULE_ALPHA_WEIGHTED>(t, 4);
}

// Opaque white with transparent black gives white of alpha 127: the black has weight 0.
u32 ImgMipAveragePair(u32 a, u32 b) {
    const u32 t[2] = {a, b};
    return Reduce<Layout8888, RULE_ALPHA_WEIGHTED>(t, 2);
}

u32 ImgMipUnpremultiply(u32 argb) {
    u32 a = argb >> 24;
    // Guards the division below.
    if (!a)
        return argb;
    u32 out = argb & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8) {
        // With alpha 128, a stored 64 becomes 16320 / 128 = 127. A channel larger than its alpha
        // goes over the range, such as 200 giving 398, and is clamped to 255 so that it cannot
        // spill into the next channel.
        u32 c = ((argb >> shift) & 0xFF) * 255 / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

// Pairs each format with its field layout and merging rule. A format's rule must suit the meaning
// of its alpha, since the layout alone does not decide it.
void ImgMipRegisterShrinkers() {
    using C32 = CPixelShrinker<Layout8888, RULE_ALPHA_WEIGHTED>;
    using C8 = CPixelShrinker<Layout8, RULE_MEAN>;
    RegisterShrinker<C32, GR_FORMAT_ARGB8888>();
    RegisterShrinker<C32, GR_FORMAT_XRGB8888>();
    RegisterShrinker<CPixelShrinker<Layout4444, RULE_ALPHA_WEIGHTED>, GR_FORMAT_ARGB4444>();
    RegisterShrinker<CPixelShrinker<Layout1555, RULE_ONE_BIT>, GR_FORMAT_ARGB1555>();
    RegisterShrinker<CPixelShrinker<Layout888, RULE_MEAN>, GR_FORMAT_RGB888>();
    RegisterShrinker<CPixelShrinker<Layout565, RULE_MEAN>, GR_FORMAT_RGB565>();
    RegisterShrinker<CPixelShrinker<Layout555, RULE_MEAN>, GR_FORMAT_RGB555>();
    RegisterShrinker<CPixelShrinker<LayoutAl88, RULE_ALPHA_WEIGHTED>, GR_FORMAT_AL88>();
    RegisterShrinker<CPixelShrinker<LayoutAl44, RULE_ALPHA_WEIGHTED>, GR_FORMAT_AL44>();
    RegisterShrinker<C8, GR_FORMAT_AL8>();
    RegisterShrinker<C8, GR_FORMAT_L8>();
    RegisterShrinker<C8, GR_FORMAT_A8>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXT1, RULE_ONE_BIT>, GR_FORMAT_DXT1>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXT2, RULE_ALPHA_WEIGHTED>, GR_FORMAT_DXT2>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXT3, RULE_ALPHA_WEIGHTED>, GR_FORMAT_DXT3>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXT4, RULE_ALPHA_WEIGHTED>, GR_FORMAT_DXT4>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXT5, RULE_ALPHA_WEIGHTED>, GR_FORMAT_DXT5>();
    // DXTA carries no colour to weight, so its alpha is averaged as a plain number. DXTL's alpha
    // is a scale for the colour, not a coverage, and is averaged like the other channels.
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXTA, RULE_MEAN>, GR_FORMAT_DXTA>();
    RegisterShrinker<CBlockShrinker<GR_FORMAT_DXTL, RULE_MEAN>, GR_FORMAT_DXTL>();
}

BOOL ImgMipCanRegenerate(unsigned format) {
    return ImgMipFind(format) != nullptr;
}

void ImgMipRegenerate(void **levelBits, unsigned format, const Coord2u *dims,
                      const unsigned *levelPitches, unsigned levelsProvided,
                      unsigned levelsRequested) {
    // Averaging palette indices would not average the colours they stand for.
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    CImgMipShrinker *shrink = ImgMipFind(format);
    ASSERT(shrink);

    Coord2u prevDims;
    // Starts from the last level supplied, whose index is levelsProvided - 1; this is why at least
    // one level is required.
    ImgCalcLevelDims(&prevDims, dims, levelsProvided - 1);
    unsigned prevPitch = levelPitches ? levelPitches[levelsProvided - 1] : 0;
    // The order must ascend, since each new level reads the one made just before. From 8 x 2, the
    // steps are 4 x 1 by ShrinkXY, then 2 x 1 and 1 x 1 by ShrinkX.
    for (unsigned k = levelsProvided; k < levelsRequested; ++k) {
        // A side must be even or 1, because the shrinkers pair source texels and have no handling
        // for a leftover one. A side of 12 can go to 6 and 3, but no further.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u nextDims = {prevDims.x > 1 ? prevDims.x / 2 : 1,
                            prevDims.y > 1 ? prevDims.y / 2 : 1};
        unsigned nextPitch = levelPitches ? levelPitches[k] : 0;
        if (nextDims.x < prevDims.x) {
            if (nextDims.y < prevDims.y)
                shrink->ShrinkXY(levelBits[k], nextPitch, &nextDims, levelBits[k - 1], prevPitch);
            else
                shrink->ShrinkX(levelBits[k], nextPitch, &nextDims, levelBits[k - 1], prevPitch);
        } else {
            // Reached with both sides at 1 when more levels are requested than the chain has.
            ASSERT(prevDims.y > nextDims.y);
            shrink->ShrinkY(levelBits[k], nextPitch, &nextDims, levelBits[k - 1], prevPitch);
        }
        prevDims = nextDims;
        prevPitch = nextPitch;
    }
}
