#include "Engine/Gr/Img/ImgScale.h"

#include <string.h>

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

// One destination pixel from 4 x 4 source pixels given by their rows and columns, summed row by
// row and left to right. Colours are mixed in proportion to alpha unless the result is opaque or
// fully transparent.
u32 Filter(const u8 *const rows[4], const u32 cols[4], const float wy[4], const float wx[4]) {
    float a = 0, plain[3] = {0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            u32 p = LoadPixel(rows[r], cols[c]);
            float w = wy[r] * wx[c];
            float pa = (float)(p >> 24);
            a += w * pa;
            for (int ch = 0; ch < 3; ++ch) {
                float v = (float)((p >> (8 * ch)) & 0xFF);
                plain[ch] += w * v;
                weighted[ch] += w * pa * v;
            }
        }
    a = Clamp255(a);
    u32 alpha = MathRoundToUnsigned(a);
    u32 out = alpha << 24;
    for (int ch = 0; ch < 3; ++ch) {
        float v = alpha != 0 && alpha != 255 ? weighted[ch] / a : plain[ch];
        out |= MathRoundToUnsigned(Clamp255(v)) << (8 * ch);
    }
    return out;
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
    for (u32 i = 0; i < destDims->y; ++i) {
        const u8 *rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = src + Wrap(ty[i].first + r, sourceDims->y) * srcPitch;
        u8 *out = (u8 *)dest + (size_t)i * 4 * destDims->x;
        for (u32 j = 0; j < destDims->x; ++j) {
            u32 cols[4];
            for (int c = 0; c < 4; ++c)
                cols[c] = Wrap(tx[j].first + c, sourceDims->x);
            StorePixel(out, j, Filter(rows, cols, ty[i].w, tx[j].w));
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
    const float w[4] = {b03, b12, b12, b03};
    u32 maskX = sourceDims->x - 1, maskY = sourceDims->y - 1;
    const u8 *src = (const u8 *)source;
    size_t srcPitch = 4 * (size_t)sourceDims->x;
    for (u32 i = 0; i < destDims->y; ++i) {
        const u8 *rows[4];
        for (u32 r = 0; r < 4; ++r)
            rows[r] = src + ((2 * i + r - 1) & maskY) * srcPitch;
        u8 *out = (u8 *)dest + (size_t)i * 4 * destDims->x;
        for (u32 j = 0; j < destDims->x; ++j) {
            u32 cols[4];
            for (u32 c = 0; c < 4; ++c)
                cols[c] = (2 * j + c - 1) & maskX;
            StorePixel(out, j, Filter(rows, cols, w, w));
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
