// Key search and interpolation of the animated values of model data.
#include <cmath>
#include <cstring>

#include "Engine/Model/MdlAnim.h"

namespace {

// Keys are copied out with memcpy, so a track may start at any byte address, and the 4ull factor
// keeps the offset in 64 bits.
i32 TimeAt(const u8 *times, u32 i) {
    i32 t;
    memcpy(&t, times + 4ull * i, 4);
    return t;
}

template <class T>
T ValueAt(const u8 *values, u32 i, size_t bytes = sizeof(T)) {
    T v{};
    memcpy(&v, values + bytes * i, sizeof(T));
    return v;
}

float Lerp(float a, float b, float f) {
    return a + f * (b - a);
}

}  // namespace

// Returns the two keys around t and the blend factor between them, by bisection over ascending
// times; t beyond either end clamps to the end key. Times 0, 100, 200 with t = 150 give keys 1 and
// 2 and factor 0.5.
MdlKeyPos MdlKeySearch(const u8 *times, u32 n, i32 t) {
    ASSERT(n);
    if (n == 1)
        return {0, 0, 0.0f};
    if (t <= TimeAt(times, 0))
        return {0, 1, 0.0f};
    if (t >= TimeAt(times, n - 1))
        return {n - 2, n - 1, 1.0f};
    // The time at lo is at most t and the time at hi is above it throughout, so the loop ends on
    // the two neighbours around t.
    u32 lo = 0, hi = n - 1;
    while (hi - lo >= 2) {
        u32 mid = lo + (hi - lo) / 2;
        if (t < TimeAt(times, mid))
            hi = mid;
        else
            lo = mid;
    }
    i32 t0 = TimeAt(times, lo), t1 = TimeAt(times, lo + 1);
    // Keys at one time: the later one holds from there on.
    if (t1 <= t0)
        return {lo, lo + 1, 0.0f};
    // The subtraction is done in 64 bits because two i32 times can lie further apart than an i32
    // holds.
    return {lo, lo + 1, (float)((i64)t - t0) / (float)((i64)t1 - t0)};
}

// Stepped lookup, without blending. The last key is tested first because MdlKeySearch would answer
// n - 2 as its lower key there.
u32 MdlKeyIndex(const u8 *times, u32 n, i32 t) {
    ASSERT(n);
    if (t >= TimeAt(times, n - 1))
        return n - 1;
    if (t <= TimeAt(times, 0))
        return 0;
    return MdlKeySearch(times, n, t).a;
}

// A track is n 4-byte times followed directly by the n values, here 12 bytes each.
Coord3f MdlKeyVector(const u8 *track, u32 n, i32 t) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    const u8 *v = track + 4ull * n;
    Coord3f a = ValueAt<Coord3f>(v, k.a, 12), b = ValueAt<Coord3f>(v, k.b, 12);
    return {Lerp(a.x, b.x, k.f), Lerp(a.y, b.y, k.f), Lerp(a.z, b.z, k.f)};
}

void MdlKeyRotation(const u8 *track, u32 n, i32 t, float out[4]) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    float a[4], b[4];
    memcpy(a, track + 4ull * n + 16ull * k.a, 16);
    memcpy(b, track + 4ull * n + 16ull * k.b, 16);
    MdlQuatBlend(a, b, k.f, out);
}

// Each byte is blended on its own and truncated, so 10 and 20 at factor 0.25 give 12; only the top
// byte is scaled by opacity.
u32 MdlKeyColor(const u8 *track, u32 n, i32 t, float opacity) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    const u8 *a = track + 4ull * n + 4ull * k.a, *b = track + 4ull * n + 4ull * k.b;
    u32 out = 0;
    for (int c = 0; c < 4; ++c) {
        float v = Lerp(a[c], b[c], k.f);
        if (c == 3)
            v *= opacity;
        out |= ((u32)v & 0xFF) << (8 * c);
    }
    return out;
}

void MdlKeyLightColor(const u8 *track, u32 n, i32 t, u8 out[3]) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    const u8 *a = track + 4ull * n + 3ull * k.a, *b = track + 4ull * n + 3ull * k.b;
    for (int c = 0; c < 3; ++c)
        out[c] = (u8)Lerp(a[c], b[c], k.f);
}

float MdlKeyFloat(const u8 *track, u32 n, i32 t) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    const u8 *v = track + 4ull * n;
    return Lerp(ValueAt<float>(v, k.a), ValueAt<float>(v, k.b), k.f);
}

// The blended byte drops its fraction before the division, so the result moves in steps of 1/255.
float MdlKeyByte(const u8 *track, u32 n, i32 t) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    const u8 *v = track + 4ull * n;
    return (float)(u32)Lerp(v[k.a], v[k.b], k.f) / 255.0f;
}

// Blends the components independently without normalizing, unlike MdlKeyRotation.
void MdlKeyVector4(const u8 *track, u32 n, i32 t, float out[4]) {
    MdlKeyPos k = MdlKeySearch(track, n, t);
    float a[4], b[4];
    memcpy(a, track + 4ull * n + 16ull * k.a, 16);
    memcpy(b, track + 4ull * n + 16ull * k.b, 16);
    for (int c = 0; c < 4; ++c)
        out[c] = Lerp(a[c], b[c], k.f);
}

void MdlQuatBlend(const float a[4], const float b[4], float f, float out[4]) {
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so b is negated when needed to blend along the shorter arc.
    // For unit inputs and f from 0 to 1 this also keeps w at 0.5 or more, away from a division by
    // zero.
    float sign = d < 0 ? -1.0f : 1.0f;
    for (int c = 0; c < 4; ++c)
        out[c] = (1 - f) * a[c] + f * sign * b[c];
    float w = out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3];
    float s;
    if (w > 1.1f || w < 0.9f) {
        s = 1.0f / std::sqrt(w);
    } else {
        // Close to unit length: a polynomial in place of 1 / sqrt(w), exact at 1.
        float u = 3 - w;
        s = u * (12 - w * u * u) * 0.0625f;
    }
    for (int c = 0; c < 4; ++c)
        out[c] *= s;
}

// The translation goes into the fourth column. A quarter turn about z (z = w = 0.7071) gives rows
// starting 0, 1, 0 and -1, 0, 0.
void MdlRotationRows(const float q[4], const Coord3f &t, float rows[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[3][4] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), t.x},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), t.y},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), t.z},
    };
    memcpy(rows, r, sizeof r);
}

// The C++ remainder takes the sign of the clock, so negative ones are shifted up: -30 with span
// 100 gives 70.
i32 MdlClockModulo(i64 clock, i64 span) {
    if (span <= 0)
        return 0;
    i64 m = clock % span;
    return (i32)(m < 0 ? m + span : m);
}
