#include "Engine/Gr/Img/ImgScale.h"

#include <emmintrin.h>
#include <string.h>

#include <utility>
#include <vector>

namespace {

// Kernel weights of neighbours -1, 0, +1 and +2 at offset t.
float B0(float t, float s) {
    return s * (-t * t * t + 2 * t * t - t);
}
float B1(float t, float s) {
    return (2 - s) * t * t * t + (s - 3) * t * t + 1;
}
float B2(float t, float s) {
    return (s - 2) * t * t * t + (3 - 2 * s) * t * t + s * t;
}
float B3(float t, float s) {
    return s * (t * t * t - t * t);
}

void Weights(float w[4], float t, float s) {
    w[0] = B0(t, s);
    w[1] = B1(t, s);
    w[2] = B2(t, s);
    w[3] = B3(t, s);
}

u32 LoadPixel(const u8 *row, u32 x) {
    u32 v;
    memcpy(&v, row + 4 * (size_t)x, 4);
    return v;
}

float Clamp255(float v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

typedef float V4f __attribute__((vector_size(16)));

// The filter's steps are forced inline so that its sums stay in registers and its loads come
// from its own arrays: out of line, every step would check and load through pointers again.
#define FILTER_INLINE inline __attribute__((always_inline))

// A pixel's blue, green, red and alpha in lanes 0 to 3.
FILTER_INLINE V4f Channels(u32 p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128((int)p);
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
    return (V4f)_mm_cvtepi32_ps(v);
}

FILTER_INLINE void AddTap(V4f &plain, V4f &weighted, u32 pixel, float weight) {
    V4f p = Channels(pixel);
    plain += weight * p;
    weighted += (weight * p[3]) * p;
}

// The taps in order, written out rather than looped.
template <size_t... K>
FILTER_INLINE void Accumulate(V4f &plain, V4f &weighted, const u32 (&pixels)[16],
                              const float (&w)[16], std::index_sequence<K...>) {
    (AddTap(plain, weighted, pixels[K], w[K]), ...);
}

// One destination pixel from 4 x 4 source pixels (row by row) and their weights, summed in that
// order. Colours are mixed in proportion to alpha unless the result is opaque or fully
// transparent. The channels share vector lanes, each lane taking the same single-precision
// steps as that channel alone would: the mip levels of stored files depend on these bytes.
u32 Filter(const u32 source[16], const float weights[16]) {
    u32 pixels[16];
    float w[16];
    memcpy(pixels, source, sizeof pixels);
    memcpy(w, weights, sizeof w);
    V4f plain = {0, 0, 0, 0};     // blue, green, red, alpha
    V4f weighted = {0, 0, 0, 0};  // blue, green, red times alpha; lane 3 unused
    Accumulate(plain, weighted, pixels, w, std::make_index_sequence<16>());
    float a = Clamp255(plain[3]);
    u32 alpha = MathRoundToUnsigned(a);
    u32 out = alpha << 24;
    for (int ch = 0; ch < 3; ++ch) {
        float v = alpha != 0 && alpha != 255 ? weighted[ch] / a : plain[ch];
        out |= MathRoundToUnsigned(Clamp255(v)) << (8 * ch);
    }
    return out;
}

// The 16 weights of a pixel, row weight times column weight.
void Products(float w[16], const float wy[4], const float wx[4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            w[4 * r + c] = wy[r] * wx[c];
}

void StorePixel(u8 *row, u32 x, u32 v) {
    memcpy(row + 4 * (size_t)x, &v, 4);
}

u32 Wrap(int i, u32 n) {
    int m = i % (int)n;
    return (u32)(m < 0 ? m + (int)n : m);
}

struct Tap {
    int first;  // index of neighbour -1
    float w[4];
};

// Sample positions and weights along one axis.
std::vector<Tap> Taps(u32 destSize, u32 sourceSize, float sharpness) {
    std::vector<Tap> taps(destSize);
    float recip = 1.0f / (float)destSize;
    for (u32 i = 0; i < destSize; ++i) {
        float pos = recip * (((float)i + 0.5f) * (float)sourceSize) - 0.5f;
        int whole = MathFloorToInt(pos);
        taps[i].first = whole - 1;
        Weights(taps[i].w, pos - (float)whole, sharpness);
    }
    return taps;
}

}  // namespace

void ImgScaleBicubic(void *dest, const Coord2u *destDims, const void *source,
                     const Coord2u *sourceDims, float sharpness) {
    std::vector<Tap> ty = Taps(destDims->y, sourceDims->y, sharpness);
    std::vector<Tap> tx = Taps(destDims->x, sourceDims->x, sharpness);
    const u8 *src = (const u8 *)source;
    size_t srcPitch = 4 * (size_t)sourceDims->x;
    // Each column's source columns, wrapped once rather than for every row.
    std::vector<u32> cols(4 * (size_t)destDims->x);
    for (u32 j = 0; j < destDims->x; ++j)
        for (int c = 0; c < 4; ++c)
            cols[4 * j + c] = Wrap(tx[j].first + c, sourceDims->x);
    for (u32 i = 0; i < destDims->y; ++i) {
        const u8 *rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = src + Wrap(ty[i].first + r, sourceDims->y) * srcPitch;
        u8 *out = (u8 *)dest + (size_t)i * 4 * destDims->x;
        for (u32 j = 0; j < destDims->x; ++j) {
            u32 pixels[16];
            float w[16];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    pixels[4 * r + c] = LoadPixel(rows[r], cols[4 * j + c]);
            Products(w, ty[i].w, tx[j].w);
            StorePixel(out, j, Filter(pixels, w));
        }
    }
}

void ImgScaleHalve(void *dest, const Coord2u *destDims, const void *source,
                   const Coord2u *sourceDims, float sharpness) {
    // Every sample sits half way between two source pixels, so the weights are constants. They
    // come from the kernel itself: the closed forms 0.5 + s / 8 and -s / 8 round differently for
    // some sharpness values, and both paths must weigh alike.
    float b12 = B2(0.5f, sharpness);
    float b03 = B3(0.5f, sharpness);
    const float axis[4] = {b03, b12, b12, b03};
    float w[16];
    Products(w, axis, axis);
    u32 maskX = sourceDims->x - 1, maskY = sourceDims->y - 1;
    const u8 *src = (const u8 *)source;
    size_t srcPitch = 4 * (size_t)sourceDims->x;
    for (u32 i = 0; i < destDims->y; ++i) {
        const u8 *rows[4];
        for (u32 r = 0; r < 4; ++r)
            rows[r] = src + ((2 * i + r - 1) & maskY) * srcPitch;
        u8 *out = (u8 *)dest + (size_t)i * 4 * destDims->x;
        for (u32 j = 0; j < destDims->x; ++j) {
            u32 pixels[16];
            if (j && 2 * j + 2 <= maskX) {
                // Away from the edges each row's four pixels lie side by side.
                for (u32 r = 0; r < 4; ++r) {
                    const __m128i *first = (const __m128i *)(rows[r] + 4 * (size_t)(2 * j - 1));
                    _mm_storeu_si128((__m128i *)&pixels[4 * r], _mm_loadu_si128(first));
                }
            } else {
                for (u32 r = 0; r < 4; ++r)
                    for (u32 c = 0; c < 4; ++c)
                        pixels[4 * r + c] = LoadPixel(rows[r], (2 * j + c - 1) & maskX);
            }
            StorePixel(out, j, Filter(pixels, w));
        }
    }
}

void ImgScale(void *dest, const Coord2u *destDims, const void *source, const Coord2u *sourceDims,
              float sharpness) {
    if (MathIsPow2(destDims->x) && MathIsPow2(destDims->y) &&
        sourceDims->x == 2 * destDims->x && sourceDims->y == 2 * destDims->y)
        ImgScaleHalve(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleBicubic(dest, destDims, source, sourceDims, sharpness);
}
