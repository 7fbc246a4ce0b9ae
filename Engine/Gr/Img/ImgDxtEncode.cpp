// Writing DXT blocks. Colour endpoints come from a line fitted through the opaque pixels in an
// integer luma/chroma space, then are improved one channel step at a time while the summed
// index error falls. Integer arithmetic but for the line fit (and single floats where every value
// is an integer they hold exactly); nothing is allocated. Blocks of at most four colours are
// scored colour by colour, others pixel by pixel in vector lanes; every path gives the same words.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <immintrin.h>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// Everything below is inlined into the encoder's entry, which is compiled twice: for the
// baseline instruction set and for processors with AVX2 (wider integer operations, fewer
// moves); both give the same results.
#define INLINE inline __attribute__((always_inline))

enum { Y, CB, CR };

INLINE u32 Channel(u32 rgb, u32 shift) {
    return (rgb >> shift) & 0xFF;
}

INLINE u32 YccToRgb(const u32 ycc[3]) {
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

// Four 32-bit lanes; the 16 pixels of a block sit in four of these, pixel i in lane i % 4 of
// vector i / 4.
typedef int32_t V4i __attribute__((vector_size(16)));
typedef u32 V4u __attribute__((vector_size(16)));
typedef float V4f __attribute__((vector_size(16)));

// Four colours' coordinates, each colour's in all four lanes.
struct Entries {
    V4i y[4], cb[4], cr[4];
};

// Colour E of four in all lanes.
template <int E>
INLINE void Spread(Entries *p, V4i y, V4i cb, V4i cr) {
    p->y[E] = (V4i)_mm_shuffle_epi32((__m128i)y, E * 0x55);
    p->cb[E] = (V4i)_mm_shuffle_epi32((__m128i)cb, E * 0x55);
    p->cr[E] = (V4i)_mm_shuffle_epi32((__m128i)cr, E * 0x55);
}

// The block's pixels in luma/chroma, in place. Transparent pixels' lanes repeat the first opaque
// pixel so minima and maxima over all lanes are those of the opaque pixels; their errors are
// masked off.
struct ColorInput {
    V4i y[4], cb[4], cr[4];
    V4i mask[4];     // all ones in the opaque pixels' lanes
    u32 opaqueBits;  // bit i set when pixel i is opaque
    u32 count;       // of opaque pixels
    BOOL transparent;
    int channelSums[3];  // blue, green, red over the opaque pixels
    // Blocks of at most four distinct opaque colours are scored per colour, weighted by its
    // pixels: `colors` of them (0 for more).
    u32 colors;
    V4i colorY, colorCb, colorCr;  // lane j holds colour j
    Entries color;
    u32 weight[4];
    u32 members[4];  // the pixels of each colour, bit i for pixel i
    u32 pattern[4];          // 01 in the index field of each pixel of that colour
    u32 transparentPattern;  // 11 in the index field of each transparent pixel
};

struct Evaluation {
    u32 error;
    u32 indices;
    u32 rgb[4];   // the palette
    u32 used[4];  // opaque pixels per entry
};

// Blue, green or red summed over the opaque pixels, pixel minus its entry.
INLINE int ChannelSum(const ColorInput &in, const Evaluation &ev, u32 ch) {
    int sum = in.channelSums[ch];
    for (u32 e = 0; e < 4; ++e)
        sum -= (int)ev.used[e] * (int)Channel(ev.rgb[e], 8 * ch);
    return sum;
}

INLINE i32 Lane(V4i v, u32 i) {
    return v[i];
}

// The coordinates of four colours from their channels. Every product and partial sum is an
// integer of magnitude below 2^24, which single floats hold exactly, so this equals the integer
// formulas.
INLINE void YccOfChannels(V4i *y, V4i *cb, V4i *cr, V4f r, V4f g, V4f b) {
    *y = __builtin_convertvector(r * 13992.0f + g * 47053.0f + b * 4748.0f, V4i);
    *cb = __builtin_convertvector(b * 32897.0f - g * 25356.0f - r * 7540.0f + 8388480.0f, V4i);
    *cr = __builtin_convertvector(r * 32897.0f - g * 29881.0f - b * 3015.0f + 8388480.0f, V4i);
}

// The same of four 0x00RRGGBB colours.
INLINE void YccOf4(V4i *y, V4i *cb, V4i *cr, V4i rgb) {
    YccOfChannels(y, cb, cr, __builtin_convertvector((rgb >> 16) & 0xFF, V4f),
                  __builtin_convertvector((rgb >> 8) & 0xFF, V4f),
                  __builtin_convertvector(rgb & 0xFF, V4f));
}

// The palette of an endpoint pair, entry e in lane e, with the values of ImgDxtPaletteRgb: both
// ends widened by bit replication, then (2a + b + 1) / 3 and (a + 2b + 1) / 3 in the
// four-colour mode or twice (a + b + 1) / 2 in the three-colour mode. Every lane is x / d for an
// integer x below 768, so the float product with 1 / d never crosses the next integer.
INLINE void PaletteLanes(V4i *y, V4i *cb, V4i *cr, V4i *rgb, u32 color0, u32 color1) {
    const V4i ends = {(i32)color0, (i32)color1, (i32)color0, (i32)color1};
    V4i r = (ends >> 11) & 31, g = (ends >> 5) & 63, b = ends & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    const BOOL four = color0 > color1;
    const V4f ownWeight = four ? V4f{3, 3, 2, 2} : V4f{2, 2, 1, 1};
    const V4f otherWeight = {0, 0, 1, 1};
    const float inverse = four ? 1.0f / 3 : 0.5f;
    auto mix = [&](V4i own) {
        V4i other = (V4i)_mm_shuffle_epi32((__m128i)own, 0xB1);
        V4f x = __builtin_convertvector(own, V4f) * ownWeight +
                __builtin_convertvector(other, V4f) * otherWeight + otherWeight;
        return __builtin_convertvector(x * inverse, V4i);
    };
    r = mix(r);
    g = mix(g);
    b = mix(b);
    *rgb = (r << 16) | (g << 8) | b;
    YccOfChannels(y, cb, cr, __builtin_convertvector(r, V4f), __builtin_convertvector(g, V4f),
                  __builtin_convertvector(b, V4f));
}

INLINE V4i Abs(V4i v) {
    V4i sign = v >> 31;
    return (v ^ sign) - sign;
}

INLINE V4i Broadcast(i32 v) {
    return V4i{v, v, v, v};
}

// Bit l set where lane l is all ones.
INLINE u32 LaneBits(V4i m) {
    return (u32)_mm_movemask_ps(_mm_castsi128_ps((__m128i)m));
}

INLINE u32 Popcount16(u32 x) {
    x -= (x >> 1) & 0x5555;
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return (x + (x >> 8)) & 0x1F;
}

// Bit i of a 16-bit set moved to bit 2i: the low bit of pixel i's index field.
INLINE u32 SpreadToFields(u32 x) {
    x = (x | (x << 8)) & 0x00FF00FF;
    x = (x | (x << 4)) & 0x0F0F0F0F;
    x = (x | (x << 2)) & 0x33333333;
    return (x | (x << 1)) & 0x55555555;
}

// Groups the opaque pixels by colour when they have at most four distinct colours.
INLINE void FindColors(ColorInput *in, const V4i rgb[4], u32 opaqueBits) {
    in->colors = 0;
    for (u32 ch = 0; ch < 3; ++ch)
        in->channelSums[ch] = 0;
    in->transparentPattern = 3 * SpreadToFields(~opaqueBits & 0xFFFF);
    V4i colorRgb = {};
    for (u32 left = opaqueBits; left;) {
        if (in->colors == 4) {
            in->colors = 0;
            return;
        }
        u32 i = (u32)__builtin_ctz(left);
        V4i c = Broadcast(Lane(rgb[i / 4], i % 4));
        u32 same = 0;
        for (u32 v = 0; v < 4; ++v)
            same |= LaneBits(rgb[v] == c) << (4 * v);
        same &= opaqueBits;
        left &= ~same;
        colorRgb[in->colors] = Lane(c, 0);
        in->weight[in->colors] = Popcount16(same);
        in->members[in->colors] = same;
        for (u32 ch = 0; ch < 3; ++ch)
            in->channelSums[ch] += (int)(Popcount16(same) * Channel((u32)Lane(c, 0), 8 * ch));
        in->pattern[in->colors++] = SpreadToFields(same);
    }
    for (u32 j = in->colors; j < 4; ++j)
        colorRgb[j] = Lane(colorRgb, 0);
    V4i &y = in->colorY, &cb = in->colorCb, &cr = in->colorCr;
    YccOf4(&y, &cb, &cr, colorRgb);
    Spread<0>(&in->color, y, cb, cr);
    if (in->colors == 1)
        return;
    Spread<1>(&in->color, y, cb, cr);
    Spread<2>(&in->color, y, cb, cr);
    Spread<3>(&in->color, y, cb, cr);
}

// Errors stay below 2^26, so signed lanes compare.
INLINE V4i EntryError(const Entries &p, u32 e, V4i y, V4i cb, V4i cr) {
    return 2 * Abs(y - p.y[e]) + Abs(cb - p.cb[e]) + Abs(cr - p.cr[e]);
}

INLINE V4i Min(V4i a, V4i b) {
    V4i less = a < b;
    return (less & a) | (~less & b);
}

INLINE V4i Max(V4i a, V4i b) {
    V4i greater = a > b;
    return (greater & a) | (~greater & b);
}

// Takes entry e where its error is strictly smaller, so ties keep the lower index.
INLINE void Keep(V4i *bestError, V4i *bestEntry, V4i error, i32 e) {
    V4i better = error < *bestError;
    *bestError = (better & error) | (~better & *bestError);
    *bestEntry = (better & e) | (~better & *bestEntry);
}

// Each lane's entry of smallest error and that error. A transparent block may not pick entry 3.
INLINE V4i Score(const Entries &p, BOOL transparent, V4i y, V4i cb, V4i cr, V4i *bestError) {
    V4i bestEntry = {};
    *bestError = EntryError(p, 0, y, cb, cr);
    Keep(bestError, &bestEntry, EntryError(p, 1, y, cb, cr), 1);
    Keep(bestError, &bestEntry, EntryError(p, 2, y, cb, cr), 2);
    if (!transparent)
        Keep(bestError, &bestEntry, EntryError(p, 3, y, cb, cr), 3);
    return bestEntry;
}

// Every opaque pixel takes the entry of smallest error (the lowest index on a tie) among
// entries 0 to 2 of a transparent block or 0 to 3 of an opaque one; transparent pixels take 3.
// The channel sums come from the opaque pixels' own sums less each entry times its use count.
// A candidate is only kept when its error is below `limit`; otherwise the answer is FALSE and
// `ev` is left unset, sparing the index and sum work.
INLINE BOOL AssignIndices(Evaluation *ev, const ColorInput &in, u32 color0, u32 color1,
                          u32 limit) {
    V4i py, pcb, pcr, rgb;
    PaletteLanes(&py, &pcb, &pcr, &rgb, color0, color1);
    u32 error, indices;
    u32 used[4] = {};
    if (in.colors) {
        // Each colour against the four entries at once: the smallest of error * 4 + entry is
        // the smallest error at the lowest entry. A transparent block bars entry 3.
        const V4i bar = in.transparent ? V4i{0, 0, 0, 0x7FFFFFFF} : V4i{};
        error = 0;
        indices = in.transparentPattern;
        for (u32 j = 0; j < in.colors; ++j) {
            V4i key = (EntryError(in.color, j, py, pcb, pcr) << 2) | V4i{0, 1, 2, 3} | bar;
            key = Min(key, (V4i)_mm_shuffle_epi32((__m128i)key, 0x4E));
            key = Min(key, (V4i)_mm_shuffle_epi32((__m128i)key, 0xB1));
            u32 e = (u32)Lane(key, 0) & 3;
            error += in.weight[j] * ((u32)Lane(key, 0) >> 2);
            indices += e * in.pattern[j];
            used[e] += in.weight[j];
        }
        if (error >= limit)
            return FALSE;
    } else {
        Entries p;
        Spread<0>(&p, py, pcb, pcr);
        Spread<1>(&p, py, pcb, pcr);
        Spread<2>(&p, py, pcb, pcr);
        Spread<3>(&p, py, pcb, pcr);
        V4i best[4], total = {};
        for (u32 v = 0; v < 4; ++v) {
            V4i bestError;
            best[v] = Score(p, in.transparent, in.y[v], in.cb[v], in.cr[v], &bestError) |
                      (~in.mask[v] & 3);
            total += bestError & in.mask[v];
        }
        error = (u32)(Lane(total, 0) + Lane(total, 1) + Lane(total, 2) + Lane(total, 3));
        if (error >= limit)
            return FALSE;
        indices = 0;
        for (u32 i = 0; i < 16; ++i) {
            u32 e = (u32)Lane(best[i / 4], i % 4);
            indices |= e << (2 * i);
            ++used[e];
        }
        // Transparent pixels were counted under entry 3, which opaque pixels of their block
        // never take.
        used[3] -= 16 - in.count;
    }
    ev->error = error;
    ev->indices = indices;
    for (u32 e = 0; e < 4; ++e) {
        ev->rgb[e] = (u32)Lane(rgb, e);
        ev->used[e] = used[e];
    }
    return TRUE;
}

INLINE u32 ClampToU32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFF;
    return (u32)v;
}

INLINE u32 Quantise(u32 rgb, u32 roundUp) {
    u32 r = (31 * Channel(rgb, 16) + roundUp) / 255;
    u32 g = (63 * Channel(rgb, 8) + roundUp) / 255;
    u32 b = (31 * Channel(rgb, 0) + roundUp) / 255;
    return (r << 11) | (g << 5) | b;
}

// True when the pair's order contradicts the block's transparency: a transparent block needs
// the three-colour mode (first endpoint not greater), an opaque one the four-colour mode.
INLINE BOOL OrderWrong(u32 first, u32 second, BOOL transparent) {
    return transparent ? first > second : first < second;
}

INLINE const V4i *Coordinate(const ColorInput &in, u32 c) {
    return c == Y ? in.y : c == CB ? in.cb : in.cr;
}

INLINE V4i ColorCoordinate(const ColorInput &in, u32 c) {
    return c == Y ? in.colorY : c == CB ? in.colorCb : in.colorCr;
}

INLINE i32 Pixel(const V4i *lanes, u32 i) {
    return Lane(lanes[i / 4], i % 4);
}

INLINE void FitEndpoints(u32 a[3], u32 b[3], const ColorInput &in) {
    u32 lo[3], hi[3];
    for (u32 c = 0; c < 3; ++c) {
        V4i mn, mx;
        if (in.colors) {
            mn = mx = ColorCoordinate(in, c);
        } else {
            const V4i *lanes = Coordinate(in, c);
            mn = mx = lanes[0];
            for (u32 v = 1; v < 4; ++v) {
                mn = Min(mn, lanes[v]);
                mx = Max(mx, lanes[v]);
            }
        }
        mn = Min(mn, (V4i)_mm_shuffle_epi32((__m128i)mn, 0x4E));
        mx = Max(mx, (V4i)_mm_shuffle_epi32((__m128i)mx, 0x4E));
        lo[c] = (u32)Lane(Min(mn, (V4i)_mm_shuffle_epi32((__m128i)mn, 0xB1)), 0);
        hi[c] = (u32)Lane(Max(mx, (V4i)_mm_shuffle_epi32((__m128i)mx, 0xB1)), 0);
    }
    u32 range[3] = {hi[Y] - lo[Y], hi[CB] - lo[CB], hi[CR] - lo[CR]};
    u32 principal = Y;
    if ((u64)range[CR] > 2 * (u64)range[Y] && range[CR] > range[CB])
        principal = CR;
    else if ((u64)range[CB] > 2 * (u64)range[Y])
        principal = CB;

    // Least-squares lines of the two other coordinates against the principal one over the
    // opaque pixels, in double precision; steep or degenerate fits fall back to the mean. The
    // plain sums are of integers and exact; the others keep the pixels' order.
    const u32 other[2] = {principal == Y ? CB : Y, principal == CR ? CB : CR};
    // Integer sums below 2^28: exact in the lanes and in doubles.
    u32 sumXi = 0, sumYi[2] = {};
    double sumX, meanX, sxx = 0, sxy[2] = {};
    // Dividing by a power of two is exact scaling, so its reciprocal gives the same quotient.
    const double n = in.count, scale = 1.0 / n;
    const BOOL exactScale = !(in.count & (in.count - 1));
    auto divideByCount = [&](double x) { return exactScale ? x * scale : x / n; };
    if (in.colors) {
        // Pixels of one colour add the same terms, computed once, in the pixels' order.
        V4i xs = ColorCoordinate(in, principal);
        V4i ys[2] = {ColorCoordinate(in, other[0]), ColorCoordinate(in, other[1])};
        for (u32 j = 0; j < in.colors; ++j) {
            sumXi += in.weight[j] * (u32)Lane(xs, j);
            sumYi[0] += in.weight[j] * (u32)Lane(ys[0], j);
            sumYi[1] += in.weight[j] * (u32)Lane(ys[1], j);
        }
        sumX = (double)sumXi;
        meanX = divideByCount(sumX);
        u8 colorOf[16];
        for (u32 j = 0; j < in.colors; ++j) {
            for (u32 m = in.members[j]; m; m &= m - 1)
                colorOf[__builtin_ctz(m)] = (u8)j;
        }
        double txx[4], txy[2][4];
        for (u32 j = 0; j < in.colors; ++j) {
            double dx = (u32)Lane(xs, j) - meanX;
            txx[j] = dx * dx;
            txy[0][j] = dx * (u32)Lane(ys[0], j);
            txy[1][j] = dx * (u32)Lane(ys[1], j);
        }
        for (u32 left = in.opaqueBits; left; left &= left - 1) {
            u32 j = colorOf[__builtin_ctz(left)];
            sxx += txx[j];
            sxy[0] += txy[0][j];
            sxy[1] += txy[1][j];
        }
    } else {
        const V4i *xs = Coordinate(in, principal);
        const V4i *ys[2] = {Coordinate(in, other[0]), Coordinate(in, other[1])};
        V4i sx = {}, sy0 = {}, sy1 = {};
        for (u32 v = 0; v < 4; ++v) {
            sx += xs[v] & in.mask[v];
            sy0 += ys[0][v] & in.mask[v];
            sy1 += ys[1][v] & in.mask[v];
        }
        sumXi = (u32)(Lane(sx, 0) + Lane(sx, 1) + Lane(sx, 2) + Lane(sx, 3));
        sumYi[0] = (u32)(Lane(sy0, 0) + Lane(sy0, 1) + Lane(sy0, 2) + Lane(sy0, 3));
        sumYi[1] = (u32)(Lane(sy1, 0) + Lane(sy1, 1) + Lane(sy1, 2) + Lane(sy1, 3));
        sumX = (double)sumXi;
        meanX = divideByCount(sumX);
        for (u32 left = in.opaqueBits; left; left &= left - 1) {
            u32 i = (u32)__builtin_ctz(left);
            double dx = (u32)Pixel(xs, i) - meanX;
            sxx += dx * dx;
            sxy[0] += dx * (u32)Pixel(ys[0], i);
            sxy[1] += dx * (u32)Pixel(ys[1], i);
        }
    }
    a[principal] = lo[principal];
    b[principal] = hi[principal];
    for (u32 j = 0; j < 2; ++j) {
        double sumY = (double)sumYi[j], slope, intercept;
        if (sxx >= 1 && fabs(sxy[j] / sxx) <= 100) {
            slope = sxy[j] / sxx;
            intercept = divideByCount(sumY - slope * sumX);
        } else {
            slope = 0;
            intercept = divideByCount(sumY);
        }
        a[other[j]] = ClampToU32(slope * lo[principal] + intercept);
        b[other[j]] = ClampToU32(slope * hi[principal] + intercept);
    }
}

// The fitted end colours in 565, the first rounded down and the second up, made distinct and
// put in the order the block's transparency needs.
INLINE void Round(u32 endpoints[2], const u32 a[3], const u32 b[3], BOOL transparent) {
    u32 rgbA = YccToRgb(a);
    u32 rgbB = a[Y] == b[Y] && a[CB] == b[CB] && a[CR] == b[CR] ? rgbA : YccToRgb(b);
    u32 first = Quantise(rgbA, 0);
    u32 second = Quantise(rgbB, 254);
    if (first == second) {
        if ((second & 31) == 31)
            --first;
        else
            ++second;
    }
    if (OrderWrong(first, second, transparent)) {
        endpoints[0] = second;
        endpoints[1] = first;
    } else {
        endpoints[0] = first;
        endpoints[1] = second;
    }
}

INLINE void FindEndpoints(u32 endpoints[2], const ColorInput &in) {
    u32 a[3], b[3];
    if (in.colors == 1) {
        // Every deviation from the means is exactly 0, so the fit is the colour itself.
        a[Y] = b[Y] = (u32)Lane(in.color.y[0], 0);
        a[CB] = b[CB] = (u32)Lane(in.color.cb[0], 0);
        a[CR] = b[CR] = (u32)Lane(in.color.cr[0], 0);
    } else {
        FitEndpoints(a, b, in);
    }
    Round(endpoints, a, b, in.transparent);
}

// Moves one channel field of a 565 value by one unit, wrapping within the field.
INLINE u32 StepChannel(u32 value, u32 channel, BOOL up) {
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
    return YccToRgb(ycc);
}

namespace {

INLINE void EncodeColor(u32 endpointsOut[2], u32 *indexOut, const u32 pixels[16],
                        unsigned alphaThreshold) {
    ColorInput in;
    const u32 threshold = (u32)alphaThreshold << 24;
    V4i lanesRgb[4];
    u32 opaqueBits = 0;
    for (u32 v = 0; v < 4; ++v) {
        V4u p;
        memcpy(&p, pixels + 4 * v, sizeof p);
        in.mask[v] = (V4i)(p >= threshold);
        opaqueBits |= LaneBits(in.mask[v]) << (4 * v);
        lanesRgb[v] = (V4i)p & 0x00FFFFFF;
    }
    if (!opaqueBits) {
        u32 v = pixels[0];
        u32 c = (ImgPrecDn8To5(Channel(v, 16)) << 11) | (ImgPrecDn8To6(Channel(v, 8)) << 5) |
                ImgPrecDn8To5(Channel(v, 0));
        endpointsOut[0] = c ? c - 1 : 0;
        endpointsOut[1] = c ? c : 1;
        *indexOut = 0xFFFFFFFF;
        return;
    }
    in.opaqueBits = opaqueBits;
    in.count = Popcount16(opaqueBits);
    in.transparent = in.count < 16;
    if (in.transparent) {
        u32 first = (u32)__builtin_ctz(opaqueBits);
        V4i fill = Broadcast(Lane(lanesRgb[first / 4], first % 4));
        for (u32 v = 0; v < 4; ++v)
            lanesRgb[v] = (in.mask[v] & lanesRgb[v]) | (~in.mask[v] & fill);
    }
    FindColors(&in, lanesRgb, opaqueBits);
    // Blocks of few colours need only those colours' coordinates and sums.
    if (!in.colors) {
        V4i rgbSums = {};
        for (u32 v = 0; v < 4; ++v) {
            YccOf4(&in.y[v], &in.cb[v], &in.cr[v], lanesRgb[v]);
            // Blue, green and red sums side by side in 10-bit fields (4 * 255 fits).
            V4i opaqueRgb = lanesRgb[v] & in.mask[v];
            rgbSums +=
                (opaqueRgb & 0xFF) | ((opaqueRgb & 0xFF00) << 2) | ((opaqueRgb & 0xFF0000) << 4);
        }
        for (u32 ch = 0; ch < 3; ++ch) {
            in.channelSums[ch] = 0;
            for (u32 l = 0; l < 4; ++l)
                in.channelSums[ch] += (Lane(rgbSums, l) >> (10 * ch)) & 0x3FF;
        }
    }

    u32 candidate[2];
    FindEndpoints(candidate, in);
    u32 best[2] = {candidate[0], candidate[1]};
    u32 bestError = 0xFFFFFFFF;
    // The best evaluation and a scratch one trade places on an improvement.
    Evaluation evaluations[2] = {};
    Evaluation *bestEv = &evaluations[0], *ev = &evaluations[1];
    u32 goodEnough = in.count * IMG_DXT_GOOD_ENOUGH;
    for (u32 k = 0;;) {
        if (AssignIndices(ev, in, candidate[0], candidate[1], bestError)) {
            bestError = ev->error;
            best[0] = candidate[0];
            best[1] = candidate[1];
            Evaluation *t = bestEv;
            bestEv = ev;
            ev = t;
            endpointsOut[0] = best[0];
            endpointsOut[1] = best[1];
            *indexOut = bestEv->indices;
            if (bestError < goodEnough)
                return;
            if (k > 0)
                --k;
        }
        if (k == 6)
            return;
        u32 channel = k / 2, which = k % 2;
        candidate[0] = best[0];
        candidate[1] = best[1];
        candidate[which] = StepChannel(best[which], channel, ChannelSum(in, *bestEv, channel) > 0);
        if (OrderWrong(candidate[0], candidate[1], in.transparent)) {
            u32 t = candidate[0];
            candidate[0] = candidate[1];
            candidate[1] = t;
        }
        ++k;
    }
}

__attribute__((target("avx2"))) void EncodeColorAvx2(u32 endpointsOut[2], u32 *indexOut,
                                                     const u32 pixels[16],
                                                     unsigned alphaThreshold) {
    EncodeColor(endpointsOut, indexOut, pixels, alphaThreshold);
}

void EncodeColorBaseline(u32 endpointsOut[2], u32 *indexOut, const u32 pixels[16],
                         unsigned alphaThreshold) {
    EncodeColor(endpointsOut, indexOut, pixels, alphaThreshold);
}

BOOL HasAvx2() {
    static const BOOL s_has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return s_has;
}

}  // namespace

void ImgDxtEncodeColor(u32 endpointsOut[2], u32 *indexOut, const u32 pixels[16],
                       unsigned alphaThreshold) {
    if (HasAvx2())
        EncodeColorAvx2(endpointsOut, indexOut, pixels, alphaThreshold);
    else
        EncodeColorBaseline(endpointsOut, indexOut, pixels, alphaThreshold);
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
