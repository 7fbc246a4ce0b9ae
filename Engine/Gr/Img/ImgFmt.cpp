/*
 * Answers questions about a pixel format from constant tables indexed by format, and converts
 * single packed pixels. Masks and pixel conversion both come from the channel table, by running a
 * shift across the four bit counts from bit 0 upward. The search by masks computes the masks of
 * each candidate anew instead of storing them. AL 8 and VU 88 don't fit this scheme and get
 * special cases.
 */
#include "Engine/Gr/Img/ImgFmt.h"

#include "Engine/Gr/Img/ImgPrec.h"

namespace {

struct ImgFmtInfo {
    u32 bitsPerPixel;
    u32 alphaBits;
    u32 luminanceBits;  // descriptive only
};

// Channel bit counts, blue, green, red, alpha from bit 0 upward.
struct ImgFmtChannels {
    u8 bits[4];
};

// The order must follow the GR_FORMAT enumerators, here and in the three tables below; an entry
// missing at the end would silently become zero. Example: XRGB 8888 has 0x012, which is
// IMG_FMT_COLOR with IMG_FMT_PACKED_COLOR and no alpha flag.
constexpr u32 s_flags[GR_FORMATS] = {
    0x0B2, 0x012, 0x0B2, 0x072, 0x012, 0x012, 0x012, 0x100, 0x1A4, 0x1A4, 0x1A4, 0x104,
    0x0A2, 0x078, 0x400, 0x071, 0x0B1, 0x0B1, 0x0B1, 0x0B1, 0x0A1, 0x011, 0x201,
};

constexpr ImgFmtInfo s_imgFmtInfo[GR_FORMATS] = {
    {32, 8, 0}, {32, 8, 0}, {16, 4, 0}, {16, 1, 0}, {24, 0, 0}, {16, 0, 0}, {16, 0, 0},
    {32, 0, 0}, {16, 8, 8}, {8, 4, 4},  {8, 8, 8},  {8, 0, 8},  {8, 8, 0},  {8, 1, 0},
    {16, 0, 0}, {4, 1, 0},  {8, 4, 0},  {8, 4, 0},  {8, 4, 0},  {8, 4, 0},  {4, 4, 0},
    {8, 0, 0},  {8, 0, 0},
};

// Four zeros mean that the format has no channels this table can describe. AL 8 lists its one byte
// under red only, so its alpha is added in ComputeMasks and ImgFmtConvertPixel.
constexpr ImgFmtChannels s_imgFmtChannels[GR_FORMATS] = {
    {{8, 8, 8, 8}}, {{8, 8, 8, 0}}, {{4, 4, 4, 4}}, {{5, 5, 5, 1}}, {{8, 8, 8, 0}},
    {{5, 6, 5, 0}}, {{5, 5, 5, 0}}, {{0, 0, 32, 0}}, {{0, 0, 8, 8}}, {{0, 0, 4, 4}},
    {{0, 0, 8, 0}}, {{0, 0, 8, 0}}, {{0, 0, 0, 8}},  {{0, 0, 0, 0}}, {{0, 0, 0, 0}},
    {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}},  {{0, 0, 0, 0}}, {{0, 0, 0, 0}},
    {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}},
};

constexpr const char16_t *s_imgFmtNames[GR_FORMATS] = {
    u"ARGB 8888", u"XRGB 8888", u"ARGB 4444", u"ARGB 1555", u"RGB 888", u"RGB 565",
    u"RGB 555",   u"R 32F",     u"AL 88",     u"AL 44",     u"AL 8",    u"L 8",
    u"A 8",       u"P 8",       u"VU 88",     u"DXT1",      u"DXT2",    u"DXT3",
    u"DXT4",      u"DXT5",      u"DXTA",      u"DXTL",      u"DXTN",
};

constexpr unsigned CHANNEL_RED   = 2;
constexpr unsigned CHANNEL_ALPHA = 3;

// The masks as the channel layout gives them, or FALSE when a channel fills the whole word.
BOOL ComputeMasks(u32 masks[4], unsigned format) {
    if (format == GR_FORMAT_AL8) {
        masks[0] = masks[1] = 0;
        masks[2] = masks[3] = 0xFF;
        return TRUE;
    }
    if (format == GR_FORMAT_VU88) {
        masks[0] = 0;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
        masks[3] = 0;
        return TRUE;
    }
    unsigned shift = 0;
    for (unsigned c = 0; c < 4; ++c) {
        unsigned bits = s_imgFmtChannels[format].bits[c];
        // Shifting a u32 by 32 is undefined, so R 32F leaves here and its caller answers zeros.
        if (bits >= 32)
            return FALSE;
        // RGB 565 has the counts 5, 6, 5, 0 and so gets 0x1F, 0x7E0, 0xF800 and 0.
        masks[c] = bits ? ((1u << bits) - 1) << shift : 0;
        shift += bits;
    }
    return TRUE;
}

u32 Widen(u32 v, unsigned bits) {
    switch (bits) {
        // An absent channel reads as full: missing alpha becomes opaque, and A 8 turns into white.
        case 0: return 255;
        case 1: return v ? 255 : 0;
        case 4: return ImgPrecUp4To8(v);
        case 5: return ImgPrecUp5To8(v);
        case 6: return ImgPrecUp6To8(v);
        default: return v;
    }
}

u32 Narrow(u32 v, unsigned bits) {
    switch (bits) {
        // Only the top bit survives: 127 gives 0, 128 gives 1.
        case 1: return v >> 7;
        case 4: return ImgPrecDn8To4(v);
        case 5: return ImgPrecDn8To5(v);
        case 6: return ImgPrecDn8To6(v);
        default: return v;
    }
}

}  // namespace

u32 ImgFmtClassify(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return s_flags[format];
}

u32 ImgFmtGetBitsPerPixel(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return s_imgFmtInfo[format].bitsPerPixel;
}

u32 ImgFmtGetAlphaBits(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return s_imgFmtInfo[format].alphaBits;
}

Coord2u *ImgFmtGetBlockDims(Coord2u *out, unsigned format) {
    ASSERT(format < GR_FORMATS);
    BOOL blocks = s_flags[format] & IMG_FMT_COMPRESSED;
    out->x = blocks ? DXT_BLOCK_CX : 1;
    out->y = blocks ? DXT_BLOCK_CY : 1;
    return out;
}

const char16_t *ImgFmtGetName(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return s_imgFmtNames[format];
}

ImgFmtMasks *ImgFmtGetChannelMasks(ImgFmtMasks *out, unsigned format) {
    ASSERT(format < GR_FORMATS);
    u32 masks[4];
    if (!ComputeMasks(masks, format))
        masks[0] = masks[1] = masks[2] = masks[3] = 0;
    *out = {masks[0], masks[1], masks[2], masks[3]};
    return out;
}

unsigned ImgFmtFromMasks(const ImgFmtMasks *masks, BOOL luminance, u32 bitCount) {
    u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        // XRGB 8888 and RGB 888 have equal masks, so without a bit count the search stops at XRGB
        // 8888; a count of 24 is needed to reach RGB 888.
        if (!(s_flags[format] & wanted) || (bitCount != IMG_FMT_ANY_BITS && ImgFmtGetBitsPerPixel(format) != bitCount))
            continue;
        ImgFmtMasks m;
        ImgFmtGetChannelMasks(&m, format);
        if (m.blue == masks->blue && m.green == masks->green && m.red == masks->red &&
            m.alpha == masks->alpha)
            return format;
    }
    return GR_FORMATS;
}

u32 ImgFmtConvertPixel(unsigned destFormat, unsigned sourceFormat, u32 value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    // Formats with these flags have channels of at most 8 bits, which keeps the shifts below under
    // 32.
    ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));

    // Decode into 8 bits per channel, blue, green, red, alpha.
    u32 c[4];
    unsigned shift = 0;
    for (unsigned i = 0; i < 4; ++i) {
        unsigned bits = s_imgFmtChannels[sourceFormat].bits[i];
        u32 field = bits ? (value >> shift) & ((1u << bits) - 1) : 0;
        c[i] = Widen(field, bits);
        shift += bits;
    }
    if (sourceFormat == GR_FORMAT_AL8)
        c[CHANNEL_ALPHA] = c[CHANNEL_RED];

    // Luminance lies in the red slot. Towards colour it is copied to blue and green; towards
    // luminance the three channels are averaged without weights, so XRGB 8888 0x00FF0000 becomes
    // 255 / 3 = 85 in L 8.
    BOOL sourceLum = s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE;
    BOOL destLum = s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE;
    if (sourceLum && !destLum)
        c[0] = c[1] = c[CHANNEL_RED];
    else if (destLum && !sourceLum)
        c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3;

    u32 out = 0;
    shift = 0;
    for (unsigned i = 0; i < 4; ++i) {
        unsigned bits = s_imgFmtChannels[destFormat].bits[i];
        if (bits)
            out |= Narrow(c[i], bits) << shift;
        shift += bits;
    }
    return out;
}
