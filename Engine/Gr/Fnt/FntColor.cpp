// Colour ramps, their cache, and the effect converters.
#include "Engine/Gr/Fnt/FntColor.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Base/Rtl/Log.h"

// ---- ramps ---------------------------------------------------------------------------------------

namespace {

// Maps 8-bit text intensities to pixels of a texture format by table lookup. FntColorGetRamp finds
// or builds the table for one format, colour and set of levels; FontConvert then runs each level
// of a band through the converter registered for its pixel size and effects, which picks a table
// index from the intensity and, for some effects, from neighbouring pixels. The ramp cache, the
// registrations and the pixel conversion function are shared state, so the function has to be set
// before ramps are requested and converters registered before FontConvert runs.
struct Ramp {
    u32 destFormat;
    u8 colour[4];
    u8 levelsA[2];
    u8 levelsB[2];
    u32 entries[FONT_RAMP_ENTRIES];
    // FntColorFrame calls since the last request; FntColorGetRamp puts it back to 0.
    u32 age;
};

// Cached ramps hold values already converted, so changing this function affects only ramps built
// afterwards.
FntColorConvertFn s_convert;
std::vector<std::unique_ptr<Ramp>> s_ramps;

// c[0] lands in the lowest byte, which gives the blue, green, red order of the colour arrays. With
// no function set, the ARGB 8888 value is used as it is.
u32 Convert(u32 destFormat, u32 a, const int c[3]) {
    u32 argb = a << 24 | (u32)c[2] << 16 | (u32)c[1] << 8 | (u32)c[0];
    return s_convert ? s_convert(destFormat, argb) : argb;
}

void BuildRamp(Ramp *ramp) {
    int L0 = ramp->levelsA[0], L1 = ramp->levelsA[1], L2 = ramp->levelsB[0],
        L3 = ramp->levelsB[1];
    int A = ramp->colour[3];
    int alpha[256];
    // Alpha climbs linearly between L0 and L1: with L0 50, L1 150 and A 255, intensity 100 gives
    // 255 * 50 / 100 = 127. If L1 is not above L0 the middle branch is never reached, so it cannot
    // divide by zero.
    for (int i = 0; i < 256; ++i) {
        if (i <= L0)
            alpha[i] = 0;
        else if (i < L1)
            alpha[i] = A * (i - L0) / (L1 - L0);
        else
            alpha[i] = A;
    }
    int colour[3], dark[3], bright[3];
    for (int k = 0; k < 3; ++k) {
        colour[k] = ramp->colour[k];
        // The dark colour is scaled by L1 / L2: channel 200 with L1 100 and L2 200 starts at 100
        // and reaches 200 at L2.
        dark[k] = L1 < L2 ? colour[k] * L1 / L2 : colour[k];
    }
    for (int k = 0; k < 3; ++k) {
        // Mixing in the larger of the other two channels pulls the bright colour towards white:
        // 90, 30, 60 becomes 170, 80, 130.
        int others = std::max(colour[(k + 1) % 3], colour[(k + 2) % 3]);
        bright[k] = std::min(255, (5 * colour[k] + others) / 3);
    }
    int colours[256][3];
    for (int j = 0; j < 256; ++j) {
        for (int k = 0; k < 3; ++k) {
            int value;
            if (j <= L1) {
                value = dark[k];
            } else if (j <= L2) {
                // This branch needs L1 < j <= L2, so denom is at least 1; the next one likewise
                // needs L2 < j < L3.
                int denom = L2 - L1;
                ASSERT(denom);
                value = dark[k] + (colour[k] - dark[k]) * (j - L1) / denom;
            } else if (j < L3) {
                int denom = L3 - L2;
                ASSERT(denom);
                value = colour[k] + (bright[k] - colour[k]) * (j - L2) / denom;
            } else {
                value = bright[k];
            }
            colours[j][k] = value;
        }
        ramp->entries[FONT_RAMP_NORMAL + j] = Convert(ramp->destFormat, (u32)alpha[j], colours[j]);
    }
    // Each block puts the ramp over black whose alpha is that of intensity 16 * block. The colour
    // is divided by the combined alpha a, so it stays unpremultiplied: s 128 and g 128 give t 63
    // and a 192, and channel 200 becomes 200 * 128 / 192 = 133.
    for (int block = 0; block < 16; ++block) {
        int s = alpha[16 * block];
        for (int j = 0; j < 256; ++j) {
            int g = alpha[j];
            int t = (255 - s) * (255 - g) / 255;
            int a = 255 - t;
            int c[3];
            // a is never below g, so the result stays within a byte; a is 0 only when both layers
            // are transparent, and then the colour is kept as it is.
            for (int k = 0; k < 3; ++k)
                c[k] = a ? colours[j][k] * g / a : colours[j][k];
            u32 index = (u32)j;
            ramp->entries[FONT_RAMP_BLENDED_BLACK + 256 * block + j] =
                Convert(ramp->destFormat, (u32)a, c);
            u32 blackIndex = (u32)block;
            // alpha[0] is 0 whatever the levels, so block 0 adds no black and must equal the
            // normal ramp. The converters can therefore use block 0 for weak neighbours without a
            // visible step.
            ASSERT(blackIndex || (ramp->entries[index + FONT_RAMP_BLENDED_BLACK] ==
                                  ramp->entries[index + FONT_RAMP_NORMAL]));
        }
    }
}

}  // namespace

void FntColorSetConverter(FntColorConvertFn fn) {
    s_convert = fn;
}

// A linear search over the whole key; a miss builds a new ramp. Ramps are held by pointer, so
// growth of s_ramps does not move the entries handed out earlier.
const u32 *FntColorGetRamp(u32 destFormat, const u8 colour[4], const u8 levelsA[2],
                           const u8 levelsB[2]) {
    for (const std::unique_ptr<Ramp> &ramp : s_ramps) {
        if (ramp->destFormat == destFormat && !memcmp(ramp->colour, colour, 4) &&
            !memcmp(ramp->levelsA, levelsA, 2) && !memcmp(ramp->levelsB, levelsB, 2)) {
            ramp->age = 0;
            return ramp->entries;
        }
    }
    auto ramp = std::make_unique<Ramp>();
    ramp->destFormat = destFormat;
    memcpy(ramp->colour, colour, 4);
    memcpy(ramp->levelsA, levelsA, 2);
    memcpy(ramp->levelsB, levelsB, 2);
    ramp->age = 0;
    BuildRamp(ramp.get());
    s_ramps.push_back(std::move(ramp));
    return s_ramps.back()->entries;
}

void FntColorFrame(BOOL all) {
    if (all) {
        s_ramps.clear();
        return;
    }
    std::erase_if(s_ramps, [](std::unique_ptr<Ramp> &ramp) {
        // The age is raised before the test, so an unrequested ramp survives 6000 calls and goes
        // on the 6001st.
        return ++ramp->age >= FONT_RAMP_MAX_AGE;
    });
}

u32 FntColorGetCachedCount() {
    return (u32)s_ramps.size();
}

// ---- converters ----------------------------------------------------------------------------------

namespace {

struct Registration {
    FntConverter converter;
    u32 bytesPerPixel;
    u32 effects;
};

constexpr size_t MAX_REGISTRATIONS = 1024;
std::vector<Registration> s_registrations;

// index counts pixels, not bytes; any size other than 1 or 2 writes four bytes.
inline void Put(void *dest, size_t index, u32 value, u32 bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        ((u8 *)dest)[index] = (u8)value;
        break;
    case 2:
        ((u16 *)dest)[index] = (u16)value;
        break;
    default:
        ((u32 *)dest)[index] = value;
        break;
    }
}

// Runs pick(x, y, s) -> ramp index over every band pixel.
template <class Pick>
void ConvertWith(void *dest, u32 destPitch, const u8 *band, u32 w, u32 h, const u32 *ramp,
                 u32 bytesPerPixel, Pick pick) {
    // Band rows are packed w bytes apart, while destination rows are destPitch pixels apart.
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u8 s = band[(size_t)y * w + x];
            Put(dest, (size_t)y * destPitch + x, ramp[pick(x, y, s)], bytesPerPixel);
        }
    }
}

// The sum of the present pixels of the window of radius r around (x, y).
u32 WindowSum(const u8 *band, u32 w, u32 h, u32 x, u32 y, u32 r) {
    u32 sum = 0;
    // The comparison with r keeps the unsigned subtraction from wrapping at the near edges. w and
    // h must be at least 1, which FontConvert ensures.
    u32 y0 = y >= r ? y - r : 0, y1 = std::min(h - 1, y + r);
    u32 x0 = x >= r ? x - r : 0, x1 = std::min(w - 1, x + r);
    for (u32 yy = y0; yy <= y1; ++yy)
        for (u32 xx = x0; xx <= x1; ++xx)
            sum += band[(size_t)yy * w + xx];
    return sum;
}

// block may be 0 to 15; block 15 with s 255 gives 4351, the last entry of a ramp.
constexpr u32 Blended(u32 block, u8 s) {
    return FONT_RAMP_BLENDED_BLACK + 256 * block + s;
}

void ConvPlain(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [](u32, u32, u8 s) { return (u32)s; });
}

// Takes the larger of a pixel and its left neighbour, so ink grows one pixel to the right. The
// neighbour is read from the band, never from the output, so the growth does not run on along the
// row.
void ConvThick(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [&](u32 x, u32 y, u8 s) {
        u8 left = x ? band[(size_t)y * w + x - 1] : 0;
        return (u32)(left && left >= s ? left : s);
    });
}

void ConvInvert(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [](u32, u32, u8 s) { return 255u - s; });
}

void ConvHalo(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [&](u32 x, u32 y, u8 s) {
        u32 sum = WindowSum(band, w, h, x, y, 1);
        // The 3 x 3 sum can reach 2295, but only sums below 512 fit the 16 blocks in steps of 32:
        // 320 picks block 10, 511 block 15, and larger sums stay at 15.
        if (sum >= 512)
            return Blended(15, s);
        if (sum > 1)
            return Blended(sum / 32, s);
        return (u32)s;
    });
}

template <int DX>
void ConvShadow(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    // DX moves both coordinates, so the black comes from a diagonal neighbour; n 200 picks block
    // 12. Neighbours outside the band count as empty.
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [&](u32 x, u32 y, u8 s) {
        u32 nx = x + DX, ny = y + DX;  // wraps past 0 to a value outside the level
        u8 n = nx < w && ny < h ? band[(size_t)ny * w + nx] : 0;
        return n ? Blended(n / 16, s) : (u32)s;
    });
}

void ConvGlow(void *dest, u32 pitch, const u8 *band, u32 w, u32 h, const u32 *ramp, u32 bpp) {
    ConvertWith(dest, pitch, band, w, h, ramp, bpp, [&](u32 x, u32 y, u8 s) {
        u32 sum = WindowSum(band, w, h, x, y, 2);
        // The 5 x 5 sum is split in steps of 192: 1000 picks block 5. q reaches 256 at sum 3072,
        // which is 16 * 192, just where the block number would pass 15.
        u32 q = sum / 12;
        if (q >= 256)
            return Blended(15, s);
        if (q >= 1)
            return Blended(sum / 192, s);
        return (u32)s;
    });
}

// The effects must match exactly, and the first registration of a pair wins.
const Registration *FindConverter(u32 bytesPerPixel, u32 effects) {
    for (const Registration &r : s_registrations) {
        if (r.bytesPerPixel == bytesPerPixel && r.effects == effects)
            return &r;
    }
    return nullptr;
}

}  // namespace

void FntConvRegister(FntConverter converter, u32 bytesPerPixel, u32 effects) {
    ASSERT(s_registrations.size() < MAX_REGISTRATIONS);
    s_registrations.push_back({converter, bytesPerPixel, effects});
}

void FntConvResetRegistrations() {
    s_registrations.clear();
}

// Appends without clearing, so call FntConvResetRegistrations first when registering again. Effect
// combinations have no entry here, and FontConvert falls back to the plain converter for them.
void FntConvRegisterAll() {
    FntConvRegister(ConvPlain, 1, 0);
    FntConvRegister(ConvPlain, 2, 0);
    FntConvRegister(ConvPlain, 4, 0);
    FntConvRegister(ConvThick, 2, FONT_EFFECT_THICK);
    FntConvRegister(ConvInvert, 1, FONT_EFFECT_INVERT);
    FntConvRegister(ConvInvert, 2, FONT_EFFECT_INVERT);
    FntConvRegister(ConvInvert, 4, FONT_EFFECT_INVERT);
    FntConvRegister(ConvHalo, 2, FONT_EFFECT_HALO);
    FntConvRegister(ConvShadow<-1>, 1, FONT_EFFECT_SHADOW_UL);
    FntConvRegister(ConvShadow<-1>, 2, FONT_EFFECT_SHADOW_UL);
    FntConvRegister(ConvShadow<-1>, 4, FONT_EFFECT_SHADOW_UL);
    FntConvRegister(ConvShadow<1>, 2, FONT_EFFECT_SHADOW_LR);
    FntConvRegister(ConvGlow, 2, FONT_EFFECT_GLOW);
}

void FontConvert(void **destLevels, const u32 destPos[2], u32 destWidth, void **bandLevels,
                 const u32 bandDims[2], u32 levels, u32 effects, const u32 *ramp,
                 u32 bytesPerPixel) {
    ASSERT(destWidth >= bandDims[0]);
    // Drops flag bits that are not converter effects, which would otherwise defeat the exact match
    // in FindConverter.
    effects &= FONT_EFFECT_MASK;
    const Registration *conv = FindConverter(bytesPerPixel, effects);
    if (!conv) {
        LogMsg(LOG_TYPE_ERROR, "FontConvert(): No converter available for effects 0x%x", effects);
        conv = FindConverter(bytesPerPixel, 0);
    }
    ASSERT(conv);
    for (u32 i = 0; i < levels; ++i) {
        // Position, pitch and size all halve per level, and sizes stop at 1. With destWidth 256,
        // destPos (0, 64) and 2 bytes per pixel, level 1 starts at 32 * 128 * 2 = 8192 bytes.
        u32 pitch = std::max(destWidth >> i, 1u);
        u8 *dest = (u8 *)destLevels[i] +
                   (size_t)bytesPerPixel *
                       ((size_t)(destPos[1] >> i) * pitch + (destPos[0] >> i));
        u32 w = std::max(bandDims[0] >> i, 1u), h = std::max(bandDims[1] >> i, 1u);
        conv->converter(dest, pitch, (const u8 *)bandLevels[i], w, h, ramp, bytesPerPixel);
    }
}
