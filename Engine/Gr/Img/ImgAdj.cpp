/*
 * Builds an affine colour matrix step by step and runs it over image memory in place, from the
 * largest level to the smallest. The float steps all fold into one matrix through ImgAdjMultiply;
 * ImgAdjApply turns the result into fixed point once and hands it to the adjuster registered for
 * the format. Uncompressed adjusters widen each pixel to 8-bit channels, transform it and pack it
 * again, while most block adjusters transform just the two stored endpoints and repair the index
 * order. ImgAdjRegisterAdjusters has to run before the first ImgAdjApply, since the format lookup
 * depends on it.
 */
#include "Engine/Gr/Img/ImgAdj.h"

#include <math.h>
#include <string.h>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPixelCodec.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

namespace {

// Chroma axes and the grey axis of (B, G, R), and back (the transpose).
const ImgAdjMatrix s_imgAdjHueBasis = {{
    {0.707107f, 0.0f, -0.707107f, 0.0f},
    {-0.408248f, 0.816497f, -0.408248f, 0.0f},
    {0.57735f, 0.57735f, 0.57735f, 0.0f},
}};
// The basis rows are perpendicular and of unit length, so the transpose undoes them up to float
// rounding.
const ImgAdjMatrix s_imgAdjHueBasisInverse = {{
    {0.707107f, -0.408248f, 0.57735f, 0.0f},
    {0.0f, 0.816497f, 0.57735f, 0.0f},
    {-0.707107f, -0.408248f, 0.57735f, 0.0f},
}};

// A saturating 16.16 conversion: a caller's matrix may hold anything.
i32 ToFixed(float v) {
    float scaled = v * 65536.0f;
    // Only NaN differs from itself. It would pass both range tests below and reach the cast, whose
    // result is then undefined.
    if (!(scaled == scaled))
        return 0;
    // INT32_MAX has no exact float, so the limit tested is 2^31, the first value that does not
    // fit.
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    return (i32)scaled;
}

// The row sum is formed in 64 bits: large entries must clamp, not wrap.
inline u32 Channel(const i32 *row, u32 b, u32 g, u32 r) {
    // The cast on each entry widens the product before it is formed. row[3] already carries the
    // 65536 scale, so it adds directly to entry times channel.
    i64 t = (i64)row[0] * b + (i64)row[1] * g + (i64)row[2] * r + row[3];
    if (t < 0)
        t = 0;
    else if (t > 0xFFFFFF)
        t = 0xFFFFFF;
    // The clamp keeps t within 24 bits, so the shift yields 0 to 255. A unit entry with channel
    // 200 gives 65536 * 200, which shifts back to 200.
    return (u32)(t >> 16);
}

// The grey passes through all three rows and is folded back to one value, so a tinting matrix
// changes only the brightness here.
inline u32 AdjLuminance(const ImgAdjFixedMatrix *m, u32 l) {
    return ImgPixLuminance(ImgAdjTransformRgb(m, ImgPixGrey(l)));
}

// Uncompressed appliers: one pixel word at a time.
using PixelRule = u32 (*)(u32 v, const ImgAdjFixedMatrix *m);

u32 AdjArgb8888(u32 v, const ImgAdjFixedMatrix *m) {
    return (v & 0xFF000000) | ImgAdjTransformRgb(m, v & 0xFFFFFF);
}
u32 AdjArgb4444(u32 v, const ImgAdjFixedMatrix *m) {
    u32 rgb = ImgAdjTransformRgb(m, ImgPixDecodeArgb4444(v) & 0xFFFFFF);
    // The transformed colour has a zero alpha byte, so the mask drops the encoder's alpha nibble
    // and the stored one is put back.
    return (v & 0xF000) | (ImgPixEncodeArgb4444(rgb) & 0x0FFF);
}
u32 AdjArgb1555(u32 v, const ImgAdjFixedMatrix *m) {
    return (v & 0x8000) | ImgPixTo555(ImgAdjTransformRgb(m, ImgPixFrom555(v)));
}
u32 AdjRgb565(u32 v, const ImgAdjFixedMatrix *m) {
    return ImgPixTo565(ImgAdjTransformRgb(m, ImgPixDecodeRgb565(v) & 0xFFFFFF));
}
u32 AdjRgb555(u32 v, const ImgAdjFixedMatrix *m) {
    return ImgPixTo555(ImgAdjTransformRgb(m, ImgPixFrom555(v)));
}
u32 AdjAl88(u32 v, const ImgAdjFixedMatrix *m) {
    return (v & 0xFF00) | AdjLuminance(m, v & 0xFF);
}
u32 AdjAl44(u32 v, const ImgAdjFixedMatrix *m) {
    // Matrix offsets are in 8-bit units, so the nibble is widened before the transform and
    // narrowed after it.
    return (v & 0xF0) | ImgPrecDn8To4(AdjLuminance(m, ImgPrecUp4To8(v & 15)));
}
u32 AdjL8(u32 v, const ImgAdjFixedMatrix *m) {
    return AdjLuminance(m, v);
}

template <u32 Bytes, PixelRule Rule>
class CPixelAdjuster final : public CImgAdjuster {
public:
    void Adjust(void *bits, const Coord2u *dims, const ImgAdjFixedMatrix *m) override {
        u8 *p = (u8 *)bits;
        // Levels are packed without row padding, so one run of x * y pixels covers the level. The
        // cast widens the product where size_t is 64 bits.
        for (size_t i = 0, n = (size_t)dims->x * dims->y; i < n; ++i, p += Bytes)
            ImgStorePixel(p, Bytes, Rule(ImgLoadPixel(p, Bytes), m));
    }
};

size_t BlockCount(const Coord2u *dims) {
    // Partial blocks count as whole ones: a 5 by 2 level has 2 by 1 blocks, and a 1 by 1 level
    // still has one.
    return (size_t)((dims->x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX) *
           ((dims->y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY);
}

// The two new endpoints of a colour sub-block.
void NewEndpoints(const u8 *sub, const ImgAdjFixedMatrix *m, u32 *p, u32 *q) {
    u16 c0 = ImgLoad<u16>(sub), c1 = ImgLoad<u16>(sub + 2);
    *p = ImgPixTo565(ImgAdjTransformRgb(m, ImgPixDecodeRgb565(c0) & 0xFFFFFF));
    *q = ImgPixTo565(ImgAdjTransformRgb(m, ImgPixDecodeRgb565(c1) & 0xFFFFFF));
}

void StoreEndpoints(u8 *sub, u32 c0, u32 c1, u32 indices) {
    ImgStore<u16>(sub, (u16)c0);
    ImgStore<u16>(sub + 2, (u16)c1);
    ImgStore<u32>(sub + 4, indices);
}

// Index remaps when the endpoints trade places: four colours 0 <-> 1 and 2 <-> 3; three colours
// 0 <-> 1 only (2 is the midpoint, 3 transparent).
constexpr u32 SWAP_FOUR = 0x55555555u;
inline u32 SwapThree(u32 indices) {
    // Flips the low bit of each index whose high bit is clear, so the byte 0xE4 (indices 0, 1, 2,
    // 3 from the low end) becomes 0xE1 (1, 0, 2, 3).
    return indices ^ (~(indices >> 1) & 0x55555555u);
}

// DXT1 keeps each block's mode.
class CAdjDxt1 final : public CImgAdjuster {
public:
    void Adjust(void *bits, const Coord2u *dims, const ImgAdjFixedMatrix *m) override {
        u8 *b = (u8 *)bits;
        for (size_t i = 0, n = BlockCount(dims); i < n; ++i, b += 8) {
            u32 p, q, indices = ImgLoad<u32>(b + 4);
            // The order of the stored endpoints selects the mode, so it is read before they are
            // overwritten. The transform can reverse that order or make both equal.
            BOOL four = ImgLoad<u16>(b) > ImgLoad<u16>(b + 2);
            NewEndpoints(b, m, &p, &q);
            if (four) {
                // An inverting matrix turns endpoints 0xFFFF and 0 into p = 0 and q = 0xFFFF. They
                // are stored swapped to stay in four-colour mode, and index 0 becomes 1 so that
                // its pixels still get p.
                if (p > q)
                    StoreEndpoints(b, p, q, indices);
                else if (p < q)
                    StoreEndpoints(b, q, p, indices ^ SWAP_FOUR);
                else  // three-colour order, and no index may read as transparent
                    StoreEndpoints(b, p, p, 0);
            } else if (p < q) {
                StoreEndpoints(b, p, q, indices);
            } else {
                // Equal endpoints land here too: they still select three colours, the swap of 0
                // and 1 changes nothing visible, and index 3 stays transparent.
                StoreEndpoints(b, q, p, SwapThree(indices));
            }
        }
    }
};

// DXT2 to DXT5 colour is always read in four-colour order.
class CAdjDxtAlpha final : public CImgAdjuster {
public:
    void Adjust(void *bits, const Coord2u *dims, const ImgAdjFixedMatrix *m) override {
        // The colour part is the second half of each 16-byte block; the alpha part before it is
        // left as it is.
        u8 *b = (u8 *)bits + 8;
        for (size_t i = 0, n = BlockCount(dims); i < n; ++i, b += 16) {
            u32 p, q, indices = ImgLoad<u32>(b + 4);
            NewEndpoints(b, m, &p, &q);
            // Sorting makes the block read the same even where a decoder picks the mode by
            // endpoint order. With equal endpoints every index names the same colour, so zero
            // indices lose nothing.
            if (p > q)
                StoreEndpoints(b, p, q, indices);
            else if (p < q)
                StoreEndpoints(b, q, p, indices ^ SWAP_FOUR);
            else
                StoreEndpoints(b, p, p, 0);
        }
    }
};

// DXTL colour is scaled by the block's luminance part: decode, transform, encode again.
class CAdjDxtl final : public CImgAdjuster {
public:
    void Adjust(void *bits, const Coord2u *dims, const ImgAdjFixedMatrix *m) override {
        u8 *b = (u8 *)bits;
        for (size_t i = 0, n = BlockCount(dims); i < n; ++i, b += 16) {
            u32 words[4], pixels[16];
            memcpy(words, b, 16);
            // Luminance scaling makes the stored endpoints differ from the final colours, so the
            // matrix must act on decoded pixels. Both halves of the block are then rewritten from
            // the encoder.
            ImgDxtDecodeBlock(pixels, words, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE);
            for (u32 &px : pixels)
                px = AdjArgb8888(px, m);
            unsigned count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_INTERPOLATED,
                              IMG_DXT_COLOR_LUMINANCE);
            // Sixteen bytes are copied back, so a shorter result would leave words of the old
            // block in the output.
            ASSERT(count == 4);
            memcpy(b, words, 16);
        }
    }
};

}  // namespace

void ImgAdjIdentity(ImgAdjMatrix *out) {
    *out = {};
    for (u32 r = 0; r < 3; ++r)
        out->m[r][r] = 1.0f;
}

// Order matters: doubling after an offset of 10 gives 2v + 20, the reverse gives 2v + 10. The
// product is built in a local because inOut is read until the last row is done.
void ImgAdjMultiply(const ImgAdjMatrix *step, ImgAdjMatrix *inOut) {
    const float(*s)[4] = step->m;
    const float(*a)[4] = inOut->m;
    ImgAdjMatrix out;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] = s[r][0] * a[0][c] + s[r][1] * a[1][c] + s[r][2] * a[2][c];
        // Both matrices have an implied last row of 0, 0, 0, 1, so the step's own offset is added
        // once, unscaled.
        out.m[r][3] += s[r][3];
    }
    *inOut = out;
}

void ImgAdjBrightnessContrastRgb(float b, float g, float r, float contrast, ImgAdjMatrix *inOut) {
    ImgAdjMatrix step;
    ImgAdjIdentity(&step);
    const float brightness[3] = {b, g, r};
    for (u32 i = 0; i < 3; ++i) {
        step.m[i][i] = contrast;
        // Contrast pivots on 128: contrast 2 with brightness 0 gives an offset of -128, so 128
        // stays and 160 becomes 192. Brightness 0.25 alone adds 64.
        step.m[i][3] = (2 * brightness[i] + 1 - contrast) * 128;
    }
    ImgAdjMultiply(&step, inOut);
}

void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix *inOut) {
    ImgAdjBrightnessContrastRgb(brightness, brightness, brightness, contrast, inOut);
}

void ImgAdjScale(float b, float g, float r, ImgAdjMatrix *inOut) {
    ImgAdjMatrix step = {};
    step.m[0][0] = b;
    step.m[1][1] = g;
    step.m[2][2] = r;
    // Offsets from earlier steps are scaled along with the channels.
    ImgAdjMultiply(&step, inOut);
}

void ImgAdjHueSaturation(float hue, float saturation, float value, ImgAdjMatrix *inOut) {
    float c = saturation * cosf(hue), s = saturation * sinf(hue);
    const ImgAdjMatrix rotation = {{
        {c, s, 0, 0},
        {-s, c, 0, 0},
        {0, 0, value, 0},
    }};
    // Into the chroma and grey axes, turn and scale there, then back; the three steps must keep
    // this order. Saturation 0 leaves the plain mean of the channels times value, so (30, 60, 90)
    // becomes about 60 in each.
    ImgAdjMultiply(&s_imgAdjHueBasis, inOut);
    ImgAdjMultiply(&rotation, inOut);
    ImgAdjMultiply(&s_imgAdjHueBasisInverse, inOut);
}

void ImgAdjToFixed(const ImgAdjMatrix *m, ImgAdjFixedMatrix *out) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            out->m[r][c] = ToFixed(m->m[r][c]);
}

u32 ImgAdjTransformRgb(const ImgAdjFixedMatrix *m, u32 rgb) {
    u32 b = ImgPixB(rgb), g = ImgPixG(rgb), r = ImgPixR(rgb);
    // Rows run blue, green, red while the packing takes red first, hence rows 2, 1, 0. The alpha
    // is 0, so callers can OR in their own.
    return ImgPixArgb(0, Channel(m->m[2], b, g, r), Channel(m->m[1], b, g, r),
                      Channel(m->m[0], b, g, r));
}

void ImgAdjApply(void *const *levelBits, unsigned format, const Coord2u *dims, unsigned levels,
                 const ImgAdjMatrix *m) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(m);
    CImgAdjuster *adjuster = ImgAdjFind(format);
    // A format with no registered adjuster stops here, before any pixel is changed.
    if (!adjuster)
        FATAL("adj");
    ImgAdjFixedMatrix fixed;
    ImgAdjToFixed(m, &fixed);
    Coord2u size = *dims;
    for (unsigned i = 0; i < levels; ++i) {
        adjuster->Adjust(levelBits[i], &size, &fixed);
        // Each side halves, rounding down, and stays at 1 once there: 8 by 2 goes to 4 by 1, 2 by
        // 1, 1 by 1.
        size.x = size.x > 1 ? size.x >> 1 : 1;
        size.y = size.y > 1 ? size.y >> 1 : 1;
    }
}

void ImgAdjRegisterAdjusters() {
    // Static storage keeps the registered pointers valid after this function returns. XRGB 8888
    // shares the ARGB rule, so its top byte survives unchanged.
    static CPixelAdjuster<4, AdjArgb8888> s_argb8888, s_xrgb8888;
    static CPixelAdjuster<2, AdjArgb4444> s_argb4444;
    static CPixelAdjuster<2, AdjArgb1555> s_argb1555;
    static CPixelAdjuster<3, AdjArgb8888> s_rgb888;
    static CPixelAdjuster<2, AdjRgb565> s_rgb565;
    static CPixelAdjuster<2, AdjRgb555> s_rgb555;
    static CPixelAdjuster<2, AdjAl88> s_al88;
    static CPixelAdjuster<1, AdjAl44> s_al44;
    // AL8 and L8 both treat the whole byte as luminance.
    static CPixelAdjuster<1, AdjL8> s_al8, s_l8;
    static CAdjDxt1 s_dxt1;
    static CAdjDxtAlpha s_dxt2, s_dxt3, s_dxt4, s_dxt5;
    static CAdjDxtl s_dxtl;
    ImgAdjRegister(&s_argb8888, GR_FORMAT_ARGB8888);
    ImgAdjRegister(&s_xrgb8888, GR_FORMAT_XRGB8888);
    ImgAdjRegister(&s_argb4444, GR_FORMAT_ARGB4444);
    ImgAdjRegister(&s_argb1555, GR_FORMAT_ARGB1555);
    ImgAdjRegister(&s_rgb888, GR_FORMAT_RGB888);
    ImgAdjRegister(&s_rgb565, GR_FORMAT_RGB565);
    ImgAdjRegister(&s_rgb555, GR_FORMAT_RGB555);
    ImgAdjRegister(&s_al88, GR_FORMAT_AL88);
    ImgAdjRegister(&s_al44, GR_FORMAT_AL44);
    ImgAdjRegister(&s_al8, GR_FORMAT_AL8);
    ImgAdjRegister(&s_l8, GR_FORMAT_L8);
    ImgAdjRegister(&s_dxt1, GR_FORMAT_DXT1);
    ImgAdjRegister(&s_dxt2, GR_FORMAT_DXT2);
    ImgAdjRegister(&s_dxt3, GR_FORMAT_DXT3);
    ImgAdjRegister(&s_dxt4, GR_FORMAT_DXT4);
    ImgAdjRegister(&s_dxt5, GR_FORMAT_DXT5);
    ImgAdjRegister(&s_dxtl, GR_FORMAT_DXTL);
}
