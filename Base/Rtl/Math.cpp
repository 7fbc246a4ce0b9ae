#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstring>

float MathCeil(float val) {
    return std::ceil(val);
}

// Geometry

float *MathClosestPointOnSegment(float out[3], const float p[3], const float a[3], const float b[3]) {
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float s = (p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2];
    float lenSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float r[3];
    if (s <= 0) {
        memcpy(r, a, sizeof(r));
    } else if (s >= lenSq) {
        memcpy(r, b, sizeof(r));
    } else {
        float f = s / lenSq;
        for (int i = 0; i < 3; ++i)
            r[i] = a[i] + d[i] * f;
    }
    memcpy(out, r, sizeof(r));
    return out;
}

float MathPointSegmentDistSqT2d(const float p[2], const float a[2], const float b[2], float *t) {
    float dx = b[0] - a[0], dy = b[1] - a[1];
    float lenSq = dx * dx + dy * dy;
    // A zero-length segment is its start point.
    float u = lenSq > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / lenSq : 0.0f;
    if (u < 0)
        u = 0;
    else if (u > 1)
        u = 1;
    float ex = a[0] + u * dx - p[0];
    float ey = a[1] + u * dy - p[1];
    if (t)
        *t = u;
    return ex * ex + ey * ey;
}

float MathPointSegmentDistSq2d(const float p[2], const float a[2], const float b[2]) {
    return MathPointSegmentDistSqT2d(p, a, b, nullptr);
}

BOOL MathLineIntersect2d(const float p0[2], const float d0[2], const float p1[2], const float d1[2],
                         float *t0, float *t1) {
    float c = d1[1] * d0[0] - d1[0] * d0[1];
    if (c == 0)
        return FALSE;
    float wx = p0[0] - p1[0], wy = p0[1] - p1[1];
    *t0 = (d1[0] * wy - d1[1] * wx) / c;
    *t1 = (d0[0] * wy - d0[1] * wx) / c;
    return TRUE;
}

BOOL MathSegmentsIntersect2d(const float p0[2], const float d0[2], const float p1[2],
                             const float d1[2]) {
    float c = d1[1] * d0[0] - d1[0] * d0[1];
    if (c == 0)
        return FALSE;
    float wx = p0[0] - p1[0], wy = p0[1] - p1[1];
    float n0 = d1[0] * wy - d1[1] * wx;
    float n1 = d0[0] * wy - d0[1] * wx;
    // n / c in [0, 1] without dividing.
    if (c > 0)
        return n0 >= 0 && n0 <= c && n1 >= 0 && n1 <= c;
    return n0 <= 0 && n0 >= c && n1 <= 0 && n1 >= c;
}

BOOL MathLineCircleIntersect2d(const float circle[3], const float p[2], const float d[2], float *t0,
                               float *t1) {
    float e = d[0] * d[0] + d[1] * d[1];
    if (e == 0)
        return FALSE;
    float lx = p[0] - circle[0], ly = p[1] - circle[1];
    float q = -2 * (d[0] * lx + d[1] * ly);
    float disc = q * q - 4 * e * (lx * lx + ly * ly - circle[2] * circle[2]);
    if (disc < 0)
        return FALSE;
    float mid = q / (2 * e);
    float half = std::sqrt(disc) / (2 * e);
    *t0 = mid - half;
    *t1 = mid + half;
    return TRUE;
}

BOOL MathSegmentCircleIntersect2d(const float circle[3], const float p[2], const float d[2],
                                  float *t0, float *t1) {
    if (!MathLineCircleIntersect2d(circle, p, d, t0, t1))
        return FALSE;
    return (*t0 >= 0 && *t0 <= 1) || (*t1 >= 0 && *t1 <= 1) || (*t0 < 0 && *t1 > 1);
}

float *MathPlaneFromPoints(float plane[4], const float a[3], const float b[3], const float c[3]) {
    float u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // A degenerate triangle gives the zero plane.
    MathNormalize3d(n, n);
    float d = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = d;
    return plane;
}

// The length is taken in double, so tiny vectors whose squares underflow in float still normalise.
template <int N>
static float *Normalize(float *out, const float *in) {
    double lenSq = 0;
    for (int i = 0; i < N; ++i)
        lenSq += (double)in[i] * in[i];
    if (lenSq == 0) {
        memmove(out, in, N * sizeof(float));
        return out;
    }
    double len = std::sqrt(lenSq);
    for (int i = 0; i < N; ++i)
        out[i] = (float)(in[i] / len);
    return out;
}

float *MathNormalize2d(float out[2], const float in[2]) {
    return Normalize<2>(out, in);
}

float *MathNormalize3d(float out[3], const float in[3]) {
    return Normalize<3>(out, in);
}

// One spring step on n axes sharing omega and decay.
static void SpringStep(float smoothTime, float *current, const float *target, float *velocity,
                       unsigned n, float dt) {
    if (!(smoothTime > 0)) {
        for (unsigned i = 0; i < n; ++i) {
            current[i] = target[i];
            velocity[i] = 0;
        }
        return;
    }
    float omega = 2 / smoothTime;
    float x = omega * dt;
    float decay = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
    for (unsigned i = 0; i < n; ++i) {
        float change = current[i] - target[i];
        float temp = dt * (velocity[i] + omega * change);
        current[i] = target[i] + decay * (change + temp);
        velocity[i] = decay * (velocity[i] - omega * temp);
    }
}

void MathDampedSpring(MathSpring *s, float dt) {
    SpringStep(s->smoothTime, &s->current, &s->target, &s->velocity, 1, dt);
}
void MathDampedSpring2d(MathSpring2d *s, float dt) {
    SpringStep(s->smoothTime, s->current, s->target, s->velocity, 2, dt);
}
void MathDampedSpring3d(MathSpring3d *s, float dt) {
    SpringStep(s->smoothTime, s->current, s->target, s->velocity, 3, dt);
}

// Fast approximation tables, built at compile time.

// Square root in double by Newton's method from above; exact to an ulp of double, far finer than
// the single-precision entries need.
static constexpr double SqrtConst(double x) {
    double r = x > 1 ? x : 1;
    for (int i = 0; i < 64; ++i)
        r = 0.5 * (r + x / r);
    return r;
}

// T[i]: mantissa of the reciprocal of the midpoint of the i-th of 256 mantissa intervals.
static constexpr MathTable MakeRecipTable() {
    MathTable t{};
    for (u32 i = 0; i < 256; ++i)
        t.v[i] = std::bit_cast<u32>(1.0f / (1.0f + (i + 0.5f) / 256.0f)) & 0x7FFFFF;
    return t;
}

// The index is the exponent's low bit and the top 7 mantissa bits; each entry is the result for
// the top float of its interval, with the exponent terms of the lookup folded in. A sample input
// with the exponent field 0x80 or 0x81 (bits >> 24 = 0x40) fixes the fold.
static constexpr float IntervalTop(u32 i) {
    return std::bit_cast<float>((0x40u << 24) | (i << 16) | 0xFFFF);
}

static constexpr MathTable MakeRecipSqrtTable() {
    MathTable t{};
    for (u32 i = 0; i < 256; ++i) {
        float r = (float)(1.0 / SqrtConst(IntervalTop(i)));
        t.v[i] = std::bit_cast<u32>(r) + (0x40u << 23) - 0x5E800000;
    }
    return t;
}

static constexpr MathTable MakeSqrtTable() {
    MathTable t{};
    for (u32 i = 0; i < 256; ++i) {
        float r = (float)SqrtConst(IntervalTop(i));
        t.v[i] = std::bit_cast<u32>(r) - ((0x40u + 63) << 23);
    }
    return t;
}

extern constexpr MathTable g_mathRecipTable = MakeRecipTable();
extern constexpr MathTable g_mathRecipSqrtTable = MakeRecipSqrtTable();
extern constexpr MathTable g_mathSqrtTable = MakeSqrtTable();

// Rows whose exact values are fixed.
static_assert(g_mathRecipTable.v[0] == 0x7F8040 && g_mathRecipTable.v[1] == 0x7E823D &&
              g_mathRecipTable.v[128] == 0x2A71DA && g_mathRecipTable.v[255] == 0x002008);
static_assert(g_mathRecipSqrtTable.v[0] == 0xB450FD && g_mathRecipSqrtTable.v[128] == 0x7F017F);
static_assert(g_mathSqrtTable.v[0] == 0x35B99D && g_mathSqrtTable.v[128] == 0x807FC0);
