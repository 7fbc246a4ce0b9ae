// Writing DXT blocks. Colour endpoints come from a line fitted through the opaque pixels in an
// integer luma/chroma space, then are improved one channel step at a time while the summed
// index error falls. Integer arithmetic but for the line fit; nothing is allocated.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

enum { Y, CB, CR };

struct Palette {
    u32 rgb[4];
    u32 ycc[4][3];
};

struct Evaluation {
    u32 error = 0;
    u32 indices = 0;
    int sums[3] = {};  // blue, green, red: pixel minus entry over the opaque pixels
};

struct ColorInput {
    u32 rgb[16];
    u32 ycc[16][3];
    u32 opaque[16];  // positions of the opaque pixels
    u32 count;       // of opaque pixels
    int oy[16], ocb[16], ocr[16];  // the opaque pixels' coordinates in their order, padded
    u32 laneMask[16];              // all ones in the opaque pixels' lanes, 0 in the padding
    BOOL transparent;
    int channelSums[3];  // blue, green, red over the opaque pixels
};

u32 Channel(u32 rgb, u32 shift) {
    return (rgb >> shift) & 0xFF;
}

void BuildPalette(Palette *p, u32 color0, u32 color1) {
    ImgDxtPaletteRgb(p->rgb, color0, color1);
    for (u32 e = 0; e < 4; ++e)
        ImgDxtRgbToYcc(p->ycc[e], p->rgb[e]);
}

// Every opaque pixel takes the entry of smallest error (the lowest index on a tie) among
// entries 0 to 2 of a transparent block or 0 to 3 of an opaque one; transparent pixels take 3.
// The channel sums come from the opaque pixels' own sums less each entry times its use count.
// A candidate is only kept when its error is below `limit`; otherwise the answer is FALSE and
// `ev` is left unset, sparing the index and sum work.
BOOL AssignIndices(Evaluation *ev, const ColorInput &in, const Palette &p, u32 limit) {
    // Whole-block lanes (padding past the opaque pixels is masked off) so the loops vectorise.
    u32 bestError[16], best[16];
    for (u32 k = 0; k < 16; ++k) {
        bestError[k] = 0xFFFFFFFF;
        best[k] = 0;
    }
    // A transparent block may not pick entry 3.
    const u32 entries = in.transparent ? 3 : 4;
    for (u32 e = 0; e < entries; ++e) {
        const int py = (int)p.ycc[e][Y], pcb = (int)p.ycc[e][CB], pcr = (int)p.ycc[e][CR];
        for (u32 k = 0; k < 16; ++k) {
            u32 error = 2 * (u32)abs(in.oy[k] - py) + (u32)abs(in.ocb[k] - pcb) +
                        (u32)abs(in.ocr[k] - pcr);
            BOOL better = error < bestError[k];
            bestError[k] = better ? error : bestError[k];
            best[k] = better ? e : best[k];
        }
    }
    u32 total = 0;
    for (u32 k = 0; k < 16; ++k)
        total += bestError[k] & in.laneMask[k];
    if (total >= limit)
        return FALSE;
    u32 indices = in.transparent ? 0xFFFFFFFF : 0;
    u32 used[4] = {};
    for (u32 k = 0; k < in.count; ++k) {
        ++used[best[k]];
        u32 i = in.opaque[k];
        indices = (indices & ~(3u << (2 * i))) | (best[k] << (2 * i));
    }
    ev->error = total;
    ev->indices = indices;
    for (u32 ch = 0; ch < 3; ++ch) {
        int sum = in.channelSums[ch];
        for (u32 e = 0; e < 4; ++e)
            sum -= (int)used[e] * (int)Channel(p.rgb[e], 8 * ch);
        ev->sums[ch] = sum;
    }
    return TRUE;
}

// Least-squares line of y against x over the opaque pixels, in double precision; steep or
// degenerate fits fall back to the mean of y.
void FitLine(double *slope, double *intercept, const ColorInput &in, u32 xCoord, u32 yCoord) {
    double n = in.count, sumX = 0, sumY = 0;
    for (u32 k = 0; k < in.count; ++k) {
        sumX += in.ycc[in.opaque[k]][xCoord];
        sumY += in.ycc[in.opaque[k]][yCoord];
    }
    double meanX = sumX / n, sxx = 0, sxy = 0;
    for (u32 k = 0; k < in.count; ++k) {
        double dx = in.ycc[in.opaque[k]][xCoord] - meanX;
        sxx += dx * dx;
        sxy += dx * in.ycc[in.opaque[k]][yCoord];
    }
    if (sxx >= 1 && fabs(sxy / sxx) <= 100) {
        *slope = sxy / sxx;
        *intercept = (sumY - *slope * sumX) / n;
    } else {
        *slope = 0;
        *intercept = sumY / n;
    }
}

u32 ClampToU32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFF;
    return (u32)v;
}

u32 Quantise(u32 rgb, u32 roundUp) {
    u32 r = (31 * Channel(rgb, 16) + roundUp) / 255;
    u32 g = (63 * Channel(rgb, 8) + roundUp) / 255;
    u32 b = (31 * Channel(rgb, 0) + roundUp) / 255;
    return (r << 11) | (g << 5) | b;
}

// True when the pair's order contradicts the block's transparency: a transparent block needs
// the three-colour mode (first endpoint not greater), an opaque one the four-colour mode.
BOOL OrderWrong(u32 first, u32 second, BOOL transparent) {
    return transparent ? first > second : first < second;
}

void FindEndpoints(u32 endpoints[2], const ColorInput &in) {
    u32 lo[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, hi[3] = {};
    for (u32 k = 0; k < in.count; ++k) {
        for (u32 c = 0; c < 3; ++c) {
            u32 v = in.ycc[in.opaque[k]][c];
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    u32 range[3] = {hi[Y] - lo[Y], hi[CB] - lo[CB], hi[CR] - lo[CR]};
    u32 principal = Y;
    if ((u64)range[CR] > 2 * (u64)range[Y] && range[CR] > range[CB])
        principal = CR;
    else if ((u64)range[CB] > 2 * (u64)range[Y])
        principal = CB;

    u32 a[3], b[3];
    a[principal] = lo[principal];
    b[principal] = hi[principal];
    for (u32 c = 0; c < 3; ++c) {
        if (c == principal)
            continue;
        double slope, intercept;
        FitLine(&slope, &intercept, in, principal, c);
        a[c] = ClampToU32(slope * lo[principal] + intercept);
        b[c] = ClampToU32(slope * hi[principal] + intercept);
    }
    u32 first = Quantise(ImgDxtYccToRgb(a), 0);
    u32 second = Quantise(ImgDxtYccToRgb(b), 254);
    if (first == second) {
        if ((second & 31) == 31)
            --first;
        else
            ++second;
    }
    if (OrderWrong(first, second, in.transparent)) {
        endpoints[0] = second;
        endpoints[1] = first;
    } else {
        endpoints[0] = first;
        endpoints[1] = second;
    }
}

// Moves one channel field of a 565 value by one unit, wrapping within the field.
u32 StepChannel(u32 value, u32 channel, BOOL up) {
    static const u32 s_unit[3] = {1, 1u << 5, 1u << 11};
    static const u32 s_mask[3] = {0x001F, 0x07E0, 0xF800};
    u32 field = up ? value + s_unit[channel] : value - s_unit[channel];
    return (value & ~s_mask[channel]) | (field & s_mask[channel]);
}

}  // namespace

void ImgDxtRgbToYcc(u32 ycc[3], u32 rgb) {
    u32 r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    ycc[Y] = 13992 * r + 47053 * g + 4748 * b;
    ycc[CB] = 32897 * b - 25356 * g - 7540 * r + 8388480;
    ycc[CR] = 32897 * r - 29881 * g - 3015 * b + 8388480;
}

u32 ImgDxtYccToRgb(const u32 ycc[3]) {
    int64_t y = 65536 * (int64_t)ycc[Y], cb = ycc[CB], cr = ycc[CR];
    int64_t channels[3] = {
        (y + 121613 * cb - 0xED86500000LL) >> 32,               // blue
        (y - 30688 * cr - 12272 * cb + 0x53E8400000LL) >> 32,  // green
        (y + 103197 * cr - 0xC98E600000LL) >> 32,              // red
    };
    u32 rgb = 0;
    for (u32 c = 0; c < 3; ++c) {
        int64_t v = channels[c] < 0 ? 0 : channels[c] > 255 ? 255 : channels[c];
        rgb |= (u32)v << (8 * c);
    }
    return rgb;
}

void ImgDxtEncodeColor(u32 endpointsOut[2], u32 *indexOut, const u32 pixels[16],
                       unsigned alphaThreshold) {
    ColorInput in;
    in.count = 0;
    for (u32 i = 0; i < 16; ++i) {
        if (pixels[i] >= ((u32)alphaThreshold << 24))
            in.opaque[in.count++] = i;
    }
    if (!in.count) {
        u32 v = pixels[0];
        u32 c = (ImgPrecDn8To5(Channel(v, 16)) << 11) | (ImgPrecDn8To6(Channel(v, 8)) << 5) |
                ImgPrecDn8To5(Channel(v, 0));
        endpointsOut[0] = c ? c - 1 : 0;
        endpointsOut[1] = c ? c : 1;
        *indexOut = 0xFFFFFFFF;
        return;
    }
    in.transparent = in.count < 16;
    for (u32 i = 0; i < 16; ++i) {
        in.rgb[i] = pixels[i] & 0x00FFFFFF;
        ImgDxtRgbToYcc(in.ycc[i], in.rgb[i]);
    }
    for (u32 k = 0; k < 16; ++k) {
        const u32 *c = in.ycc[in.opaque[k < in.count ? k : 0]];
        in.oy[k] = (int)c[Y];
        in.ocb[k] = (int)c[CB];
        in.ocr[k] = (int)c[CR];
        in.laneMask[k] = k < in.count ? 0xFFFFFFFF : 0;
    }
    for (u32 ch = 0; ch < 3; ++ch) {
        in.channelSums[ch] = 0;
        for (u32 k = 0; k < in.count; ++k)
            in.channelSums[ch] += (int)Channel(in.rgb[in.opaque[k]], 8 * ch);
    }

    u32 candidate[2];
    FindEndpoints(candidate, in);
    u32 best[2] = {candidate[0], candidate[1]};
    u32 bestError = 0xFFFFFFFF;
    int bestSums[3] = {};
    u32 goodEnough = in.count * IMG_DXT_GOOD_ENOUGH;
    for (u32 k = 0;;) {
        Palette p;
        BuildPalette(&p, candidate[0], candidate[1]);
        Evaluation ev;
        if (AssignIndices(&ev, in, p, bestError)) {
            bestError = ev.error;
            best[0] = candidate[0];
            best[1] = candidate[1];
            for (u32 ch = 0; ch < 3; ++ch)
                bestSums[ch] = ev.sums[ch];
            endpointsOut[0] = best[0];
            endpointsOut[1] = best[1];
            *indexOut = ev.indices;
            if (ev.error < goodEnough)
                return;
            if (k > 0)
                --k;
        }
        if (k == 6)
            return;
        u32 channel = k / 2, which = k % 2;
        candidate[0] = best[0];
        candidate[1] = best[1];
        candidate[which] = StepChannel(best[which], channel, bestSums[channel] > 0);
        if (OrderWrong(candidate[0], candidate[1], in.transparent)) {
            u32 t = candidate[0];
            candidate[0] = candidate[1];
            candidate[1] = t;
        }
        ++k;
    }
}

void ImgDxtEncodeAlpha4(u32 out[2], const u32 pixels[16]) {
    u64 part = 0;
    for (u32 i = 0; i < 16; ++i)
        part |= (u64)(((pixels[i] >> 24) * 15 + 128) / 255) << (4 * i);
    out[0] = (u32)part;
    out[1] = (u32)(part >> 32);
}

void ImgDxtEncodeAlpha8Values(u32 out[2], const u8 values[16]) {
    u32 min8 = 255, max8 = 0, min6 = 255, max6 = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 a = values[i];
        min8 = a < min8 ? a : min8;
        max8 = a > max8 ? a : max8;
        if (a != 0 && a < min6)
            min6 = a;
        if (a != 255 && a > max6)
            max6 = a;
    }
    u32 first, second;
    u64 bits = 0;
    if (max6 > min6 && 5 * (max8 - min8) <= 7 * (max6 - min6)) {
        static const u32 s_remap[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        first = max8;
        second = min8;
        u32 range = max8 - min8;
        for (u32 i = 0; i < 16; ++i) {
            u32 index = ((values[i] - min8 + range / 14) * 7) / range;
            ASSERT(index < 8);
            bits |= (u64)s_remap[index] << (3 * i);
        }
    } else {
        static const u32 s_remap[6] = {0, 2, 3, 4, 5, 1};
        u32 lo = min6 < 254 ? min6 : 254;
        u32 hi = max6 > lo + 1 ? max6 : lo + 1;
        first = lo;
        second = hi;
        for (u32 i = 0; i < 16; ++i) {
            u32 a = values[i], index;
            if (a == 0) {
                index = 6;
            } else if (a == 255) {
                index = 7;
            } else {
                u32 position = ((a - lo + (hi - lo) / 10) * 5) / (hi - lo);
                ASSERT(position <= 5);
                index = s_remap[position];
            }
            bits |= (u64)index << (3 * i);
        }
    }
    u64 part = first | (second << 8) | (bits << 16);
    out[0] = (u32)part;
    out[1] = (u32)(part >> 32);
}

void ImgDxtEncodeAlpha8(u32 out[2], const u32 pixels[16]) {
    u8 values[16];
    for (u32 i = 0; i < 16; ++i)
        values[i] = (u8)(pixels[i] >> 24);
    ImgDxtEncodeAlpha8Values(out, values);
}

void ImgDxtEncodeBlock(u32 *out, unsigned *outWords, u32 pixels[16], unsigned alphaEnc,
                       unsigned colorMode) {
    *outWords = 0;
    if (colorMode == IMG_DXT_COLOR_LUMINANCE) {
        for (u32 i = 0; i < 16; ++i) {
            u32 p = pixels[i];
            u32 r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
            u32 l = r > g ? r : g;
            l = l > b ? l : b;
            pixels[i] = (p & 0x00FFFFFF) | (l << 24);
        }
    }
    BOOL alphaWritten = FALSE;
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
        ImgDxtEncodeAlpha4(out, pixels);
        alphaWritten = TRUE;
    } else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) {
        ImgDxtEncodeAlpha8(out, pixels);
        alphaWritten = TRUE;
    }
    if (alphaWritten)
        *outWords += 2;
    if (colorMode == IMG_DXT_COLOR_NONE)
        return;
    if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED || colorMode == IMG_DXT_COLOR_LUMINANCE) {
        // The colour is coded against the alpha the block will carry, not the source's.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            ImgDxtDecodeAlpha4(pixels, out);
        else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED)
            ImgDxtDecodeAlpha8(pixels, out);
        for (u32 i = 0; i < 16; ++i) {
            u32 p = pixels[i], a = p >> 24, result = p & 0xFF000000;
            for (u32 shift = 0; shift < 24; shift += 8) {
                u32 c = Channel(p, shift);
                if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED) {
                    c = (c * a + 128) / 255;
                } else if (a) {
                    c = (c * 255 + a / 2) / a;
                    c = c > 255 ? 255 : c;
                } else {
                    c = 0;
                }
                result |= c << shift;
            }
            pixels[i] = result;
        }
    }
    u32 endpoints[2];
    u32 *words = out + *outWords;
    ImgDxtEncodeColor(endpoints, &words[1], pixels,
                      alphaEnc == IMG_DXT_ALPHA_1BIT ? 128 : 0);
    words[0] = endpoints[0] | (endpoints[1] << 16);
    *outWords += 2;
}

void ImgDxtSolidAlphaBlock(u32 block[2], unsigned alpha) {
    ASSERT(alpha <= 0xff);
    block[0] = alpha | (alpha << 8);
    block[1] = 0;
}

u32 ImgDxtSolidColorBlock(u32 block[2], u32 rgb, BOOL dxt1) {
    // Per channel (blue, green, red): the field's shift, width, and values in A and B.
    static const u32 s_shift565[3] = {0, 5, 11};
    static const u32 s_bits[3] = {5, 6, 5};
    u32 a = 0, b = 0, positionSum = 0, differing = 0;
    for (u32 c = 0; c < 3; ++c) {
        u32 v = Channel(rgb, 8 * c), bits = s_bits[c];
        u32 lo = (v - (v >> bits)) >> (8 - bits);
        u32 eLo = EQ_UP(8, bits, lo), eHi = EQ_UP(8, bits, lo + 1);
        ASSERT(v >= eLo);
        u32 f = 12 * (v - eLo) / (eHi - eLo);
        ASSERT(f <= 12);
        u32 va = f <= 5 ? lo : lo + 1;
        u32 vb = (f <= 1 || (f >= 6 && f <= 9)) ? lo : lo + 1;
        a |= va << s_shift565[c];
        b |= vb << s_shift565[c];
        if (va != vb) {
            positionSum += va == lo ? f : 12 - f;
            ++differing;
        }
    }
    u32 o = differing ? (positionSum + differing / 2) / differing : 0;
    BOOL threeColour = dxt1 && (o == 5 || o == 6 || !differing);
    if (!differing && !threeColour) {
        if (b == 0xFFFF) {
            --a;
            o = 12;
        } else {
            ++b;
            o = 0;
        }
    }
    if (threeColour ? b < a : b >= a) {
        u32 t = a;
        a = b;
        b = t;
        o = 12 - o;
    }
    u32 index = threeColour ? 2 : o <= 1 ? 0 : o <= 5 ? 2 : o <= 9 ? 3 : 1;
    block[0] = a | (b << 16);
    block[1] = index * 0x55555555u;
    return block[1];
}
