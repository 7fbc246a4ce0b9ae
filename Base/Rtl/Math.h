// Float-to-integer rounding, bit helpers, small 2-D/3-D geometry on plain float arrays and
// table-driven fast approximations. Vectors are float[2] or float[3] (x, y[, z]); a circle is
// {x, y, radius}; a plane is {normal x, y, z, d}.
#pragma once

#include <bit>

#include "Base/Os/OsTypes.h"

// Rounding: adding 1.75 x 2^23 (signed) or 1.5 x 2^23 (unsigned) in single precision leaves the
// rounded integer (ties to even, the default rounding mode) in the low mantissa bits. This avoids
// touching the rounding mode and the slow paths of the library conversions.
inline int MathRoundToIntUnchecked(float val) {
    float biased = val + 14680064.0f;
    return (int)(std::bit_cast<u32>(biased) & 0x3FFFFF) - 0x200000;
}
inline unsigned MathRoundToUnsignedUnchecked(float val) {
    float biased = val + 12582912.0f;
    return std::bit_cast<u32>(biased) & 0x3FFFFF;
}

// Rounded r moved one step towards val when it lies on the other side.
template <class T>
inline T MathStepUpTo(T r, float val) {
    return (float)r < val ? r + 1 : r;
}
template <class T>
inline T MathStepDownTo(T r, float val) {
    return (float)r > val ? r - 1 : r;
}

inline int MathRoundToInt(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    return MathRoundToIntUnchecked(val);
}
inline int MathCeilToInt(float val) {
    return MathStepUpTo(MathRoundToInt(val), val);
}
inline int MathFloorToInt(float val) {
    return MathStepDownTo(MathRoundToInt(val), val);
}
inline unsigned MathRoundToUnsigned(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    return MathRoundToUnsignedUnchecked(val);
}
inline unsigned MathCeilToUnsigned(float val) {
    return MathStepUpTo(MathRoundToUnsigned(val), val);
}
inline unsigned MathFloorToUnsigned(float val) {
    ASSERT(val >= 0);
    ASSERT(val <= 0x003FFFFF);
    return MathStepDownTo(MathRoundToUnsignedUnchecked(val), val);
}
// Blend at t in 0..1 through b towards c, bent by the point a before b.
inline void MathSplineBlend3d(float t, const float a[3], const float b[3], const float c[3], float out[3]) {
    const float k = 0.75f * t * t - 0.25f * t * t * t;
    const float wb = 1.0f - 2.0f * k, wa = k - t / 2.0f, wc = k + t / 2.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = wb * b[i] + wa * a[i] + wc * c[i];
}
inline float MathRound(float val) {
    return (float)MathRoundToInt(val);
}
inline float MathFloor(float val) {
    return (float)MathFloorToInt(val);
}
float MathCeil(float val);

// Bits. The value must be nonzero.
inline unsigned MathHighBitPos(unsigned value) {
    ASSERT(value);
    return 31 - (unsigned)std::countl_zero(value);
}
inline unsigned MathLowBitPos(unsigned value) {
    ASSERT(value);
    return (unsigned)std::countr_zero(value);
}
inline unsigned MathBitCount(unsigned value) {
    return (unsigned)std::popcount(value);
}
// The low count bits set.
inline unsigned MathBitMaskCreate(unsigned count) {
    ASSERT(count <= 8 * sizeof(unsigned));
    return count == 8 * sizeof(unsigned) ? ~0u : (1u << count) - 1;
}
inline BOOL MathIsPow2(unsigned value) {
    return value && !(value & (value - 1));
}
// value raised to the next multiple of a power of two.
inline unsigned MathNextMultiplePow2(unsigned value, unsigned multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(multiple - 1);
}
// Image dimensions, positions and block sizes.
struct Coord2u {
    u32 x;
    u32 y;
};
// A point or a direction in space.
struct Coord3f {
    float x;
    float y;
    float z;
};
// A rectangle of unsigned positions; x1 and y1 are exclusive.
struct Rect2u {
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
};

// User-interface points and sizes.
struct Coord2f {
    float x;
    float y;
};
// A rectangle of floats, (x0, y0) its lower-left corner.
struct Rect2f {
    float x0;
    float y0;
    float x1;
    float y1;
};

// A rectangle {x0, y0, x1, y1} of floats; false when a comparison involves NaN.
template <class TRect>
inline bool MathRectIsValid(const TRect &rect) {
    return rect.x1 >= rect.x0 && rect.y1 >= rect.y0;
}
// The overlap of two rectangles {x0, y0, x1, y1}, with no emptiness test: the caller compares x1
// with x0 and y1 with y0. out may alias an input.
inline float *MathRectIntersect(float out[4], const float a[4], const float b[4]) {
    float x0 = a[0] > b[0] ? a[0] : b[0];
    float y0 = a[1] > b[1] ? a[1] : b[1];
    float x1 = a[2] < b[2] ? a[2] : b[2];
    float y1 = a[3] < b[3] ? a[3] : b[3];
    out[0] = x0;
    out[1] = y0;
    out[2] = x1;
    out[3] = y1;
    return out;
}

// Geometry. Outputs may alias inputs.
float *MathClosestPointOnSegment(float out[3], const float p[3], const float a[3], const float b[3]);
float MathPointSegmentDistSq2d(const float p[2], const float a[2], const float b[2]);
float MathPointSegmentDistSqT2d(const float p[2], const float a[2], const float b[2], float *t);
// p0 + t0 d0 = p1 + t1 d1; FALSE (outputs untouched) when the directions are parallel.
BOOL MathLineIntersect2d(const float p0[2], const float d0[2], const float p1[2], const float d1[2],
                         float *t0, float *t1);
// Both parameters of the above in [0, 1], ends included.
BOOL MathSegmentsIntersect2d(const float p0[2], const float d0[2], const float p1[2],
                             const float d1[2]);
// Parameters t0 <= t1 where p + t d crosses the circle; FALSE (outputs untouched) when it misses.
BOOL MathLineCircleIntersect2d(const float circle[3], const float p[2], const float d[2], float *t0,
                               float *t1);
// As above, TRUE only when the segment p .. p + d touches or lies inside the circle.
BOOL MathSegmentCircleIntersect2d(const float circle[3], const float p[2], const float d[2],
                                  float *t0, float *t1);
float *MathPlaneFromPoints(float plane[4], const float a[3], const float b[3], const float c[3]);
// A zero vector stays zero.
float *MathNormalize2d(float out[2], const float in[2]);
float *MathNormalize3d(float out[3], const float in[3]);
inline float *MathNormalize2dInPlace(float v[2]) {
    return MathNormalize2d(v, v);
}
inline float *MathNormalize3dInPlace(float v[3]) {
    return MathNormalize3d(v, v);
}

// Critically damped springs: each step moves current towards target and keeps the velocity.
// A smooth time that is not positive lands on the target at once.
struct MathSpring {
    float smoothTime, current, target, velocity;
};
struct MathSpring2d {
    float smoothTime;
    float current[2], target[2], velocity[2];
};
struct MathSpring3d {
    float smoothTime;
    float current[3], target[3], velocity[3];
};
void MathDampedSpring(MathSpring *spring, float dt);
void MathDampedSpring2d(MathSpring2d *spring, float dt);
void MathDampedSpring3d(MathSpring3d *spring, float dt);
// a + t (b - a); out may alias an input.
inline float *MathLerp2d(float out[2], const float a[2], const float b[2], float t) {
    float x = a[0] + t * (b[0] - a[0]);
    float y = a[1] + t * (b[1] - a[1]);
    out[0] = x;
    out[1] = y;
    return out;
}

// Fast approximations for positive, normal floats, rewriting *val from its bits and a 256-entry
// table: reciprocal (relative error below 0.3 %), reciprocal square root and square root (below
// 0.4 %).
struct MathTable {
    u32 v[256];
};
extern const MathTable g_mathRecipTable;
extern const MathTable g_mathRecipSqrtTable;
extern const MathTable g_mathSqrtTable;

inline void MathFastRecip(float *val) {
    u32 bits = std::bit_cast<u32>(*val);
    bits = g_mathRecipTable.v[(bits >> 15) & 0xFF] + 0x7E800001 - (bits & 0xFF800000);
    *val = std::bit_cast<float>(bits);
}
inline void MathFastRecipSqrt(float *val) {
    u32 bits = std::bit_cast<u32>(*val);
    bits = g_mathRecipSqrtTable.v[(bits >> 16) & 0xFF] - ((bits >> 24) << 23) + 0x5E800000;
    *val = std::bit_cast<float>(bits);
}
inline void MathFastSqrt(float *val) {
    u32 bits = std::bit_cast<u32>(*val);
    bits = g_mathSqrtTable.v[(bits >> 16) & 0xFF] + (((bits >> 24) + 63) << 23);
    *val = std::bit_cast<float>(bits);
}
// v scaled by MathFastRecipSqrt of its squared length; a zero vector writes zero. out may alias v.
inline Coord3f *MathFastNormalize3d(Coord3f *out, const Coord3f *v) {
    float lenSq = v->x * v->x + v->y * v->y + v->z * v->z;
    if (!(lenSq > 0)) {
        *out = {0, 0, 0};
        return out;
    }
    MathFastRecipSqrt(&lenSq);
    *out = {v->x * lenSq, v->y * lenSq, v->z * lenSq};
    return out;
}
