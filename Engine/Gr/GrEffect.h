// What the procedural effects share: their random numbers, ranges and random vectors, colour
// ramps and the vertex they write (position, diffuse colour, one texture set). Effect times are
// seconds.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"

// The effects draw from one generator of their own, 0 to GR_EFFECT_RAND_MAX, on the interactive
// thread; GrEffectSeed makes a run reproducible.
constexpr u32 GR_EFFECT_RAND_MAX = 32767;
u32 GrEffectRand();
void GrEffectSeed(u32 seed);
// rand / 32767, 0 to 1.
inline float GrEffectRandUnit() {
    return (float)GrEffectRand() / (float)GR_EFFECT_RAND_MAX;
}
// rand x 2 / 32767 - 1, -1 to 1.
inline float GrEffectRandSigned() {
    return (float)GrEffectRand() * 2.0f / (float)GR_EFFECT_RAND_MAX - 1.0f;
}

// A range given as {min, max}, kept as {min, span}.
struct GrEffectRange {
    float min;
    float span;
};
GrEffectRange GrEffectRangeFrom(const float range[2]);
// min when the span is 0, else min + rand x span / 32767.
float GrEffectRangeValue(const GrEffectRange &range);
// With min non-zero a uniform direction times a value of the range; with min 0 a point uniform
// in the ball of radius span; else zero.
Coord3f GrEffectRandomVector(const GrEffectRange &range);
// The same turned into the half-space the normal points into.
Coord3f GrEffectRandomVectorHalf(const GrEffectRange &range, const Coord3f &normal);

// Resamples colour keys (times ascending, seconds of age) to at most maxSamples entries, 60 a
// second over longest seconds; each 8-bit channel interpolated linearly between the keys around
// a sample (truncating), the first and last colours held outside them. Fewer than two keys give
// the single colour (white without any) and rate 0. *rate is entries per second of age.
void GrEffectColorRamp(TArray<u32> *table, float *rate, unsigned keyCount, const float *keyTime,
                       const u32 *keyColor, unsigned maxSamples, float longest);
// The table entry for an age: nearest sample, clamped to the table.
u32 GrEffectRampColor(const TArray<u32> &table, float rate, float age);
// The same as an index into a table of count entries.
unsigned GrEffectRampIndex(unsigned count, float rate, float age);
// How many samples a ramp over longest seconds takes (at most maxSamples), and *rate.
unsigned GrEffectRampSamples(unsigned maxSamples, float longest, float *rate);
// Resamples keys to samples entries at rate as GrEffectColorRamp does, a single key included.
void GrEffectResampleColors(TArray<u32> *table, unsigned samples, float rate, unsigned keyCount,
                            const float *keyTime, const u32 *keyColor);
void GrEffectResampleFloats(TArray<float> *table, unsigned samples, float rate, unsigned keyCount,
                            const float *keyTime, const float *keyValue);

// The vertex every effect but cloth writes.
struct GrEffectVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
constexpr u32 GR_EFFECT_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
static_assert(sizeof(GrEffectVertex) == 24, "position, colour, one texture set");
// Effects write whole bolts, drops and particles only while every vertex has a 16-bit index.
constexpr u32 GR_EFFECT_MAX_VERTICES = 65536;

// The render flag that asks for half-bright colours.
constexpr u32 GR_EFFECT_HALF_COLOR = 0x2000;
inline u32 GrEffectHalveColor(u32 argb) {
    return (argb >> 1) & 0x7F7F7F7F;
}

// Small vector helpers of the effects.
inline Coord3f GrEffectAdd(const Coord3f &a, const Coord3f &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f GrEffectSub(const Coord3f &a, const Coord3f &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f GrEffectScale(const Coord3f &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float GrEffectDot(const Coord3f &a, const Coord3f &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Coord3f GrEffectCross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
