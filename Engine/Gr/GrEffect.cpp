/*
 * Supplies random values and time-based lookup tables to the procedural effects. The random
 * helpers all draw from one generator, so the order and number of draws decide what a seeded run
 * produces. A ramp is built by choosing a sample count and rate, then resampling the keys at even
 * steps; a lookup multiplies the age by that same rate, so table and rate belong together.
 */
#include "Engine/Gr/GrEffect.h"

#include "Base/Rtl/Random.h"

namespace {

CRandomLcg s_effectRandom;
bool s_effectSeeded = false;

constexpr float SAMPLES_PER_SECOND = 60.0f;

// A direction uniform over the sphere: points of the cube rejected outside the unit ball.
Coord3f RandomDirection() {
    // Scaling plain cube points to length 1 would crowd directions towards the corners, hence the
    // rejection. Zero length is rejected too, as it can't be divided by. The number of draws
    // therefore varies from call to call.
    for (;;) {
        float x = GrEffectRandSigned(), y = GrEffectRandSigned(), z = GrEffectRandSigned();
        float len2 = x * x + y * y + z * z;
        if (len2 <= 0.0f || len2 > 1.0f)
            continue;
        float len = len2;
        MathFastSqrt(&len);
        return {x / len, y / len, z / len};
    }
}

u32 Lerp8(u32 a, u32 b, float f) {
    // Truncates: from 10 to 20 at 0.25 is 12.5, giving 12.
    return (u32)(int)((float)a + ((float)b - (float)a) * f) & 0xFF;
}

u32 LerpColor(u32 a, u32 b, float f) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
        out |= Lerp8((a >> shift) & 0xFF, (b >> shift) & 0xFF, f) << shift;
    return out;
}

}  // namespace

u32 GrEffectRand() {
    // Without an explicit seed the sequence starts from seed 1, so it is the same in each run.
    if (!s_effectSeeded)
        GrEffectSeed(1);
    return s_effectRandom.NextRange(0, GR_EFFECT_RAND_MAX);
}

void GrEffectSeed(u32 seed) {
    s_effectRandom.Seed(seed);
    s_effectSeeded = true;
}

GrEffectRange GrEffectRangeFrom(const float r[2]) {
    struct {
        float min, max;
    } range = {r[0], r[1]};
    ASSERT(range.min <= range.max);
    return {range.min, range.max - range.min};
}

float GrEffectRangeValue(const GrEffectRange &range) {
    // A zero span draws no number and so leaves the shared sequence where it was. Otherwise min 2
    // and span 3 give 2 for a draw of 0 and 5 for 32767.
    if (range.span == 0.0f)
        return range.min;
    return range.min + (float)GrEffectRand() * range.span / (float)GR_EFFECT_RAND_MAX;
}

Coord3f GrEffectRandomVector(const GrEffectRange &range) {
    if (range.min != 0.0f) {
        Coord3f dir = RandomDirection();
        return GrEffectScale(dir, GrEffectRangeValue(range));
    }
    if (range.span != 0.0f) {
        const float span = range.span, r2 = span * span;
        // Draws from the cube of half-width span until a point falls in the ball; points on its
        // surface count.
        for (;;) {
            Coord3f p;
            p.x = (float)GrEffectRand() * 2.0f * span / (float)GR_EFFECT_RAND_MAX - span;
            p.y = (float)GrEffectRand() * 2.0f * span / (float)GR_EFFECT_RAND_MAX - span;
            p.z = (float)GrEffectRand() * 2.0f * span / (float)GR_EFFECT_RAND_MAX - span;
            if (GrEffectDot(p, p) <= r2)
                return p;
        }
    }
    return {0, 0, 0};
}

Coord3f GrEffectRandomVectorHalf(const GrEffectRange &range, const Coord3f &normal) {
    Coord3f v = GrEffectRandomVector(range);
    return GrEffectDot(v, normal) < 0.0f ? GrEffectScale(v, -1.0f) : v;
}

namespace {

// Entry k at age k / rate: the keys around it interpolated, the first and last held outside them.
template <class T, class Lerp>
void Resample(TArray<T> *table, unsigned samples, float rate, unsigned keyCount,
              const float *keyTime, const T *keyValue, Lerp lerp) {
    // Needs at least one key. The key index only moves forward, which works because both the key
    // times and t ascend. Keys with equal times are stepped over to the last of them, so the
    // interpolation never divides by zero. With keys at 0 and 2 seconds and rate 60, entry 30 lies
    // at 0.5 s, a quarter of the way.
    table->SetCount(samples);
    unsigned key = 0;
    for (unsigned k = 0; k < samples; k++) {
        float t = samples > 1 ? (float)k / rate : 0.0f;
        while (key + 1 < keyCount && keyTime[key + 1] <= t)
            key++;
        T value;
        if (t <= keyTime[0])
            value = keyValue[0];
        else if (key + 1 >= keyCount)
            value = keyValue[keyCount - 1];
        else
            value = lerp(keyValue[key], keyValue[key + 1],
                         (t - keyTime[key]) / (keyTime[key + 1] - keyTime[key]));
        (*table)[k] = value;
    }
}

}  // namespace

unsigned GrEffectRampSamples(unsigned maxSamples, float longest, float *rate) {
    unsigned samples = 1;
    if (longest > 0.0f) {
        float wanted = longest * SAMPLES_PER_SECOND + 1.0f;
        // Compared as floats first, so a huge time is capped before the cast. Half a second gives
        // 31 samples at rate 60; 2 seconds capped at 64 samples give rate 63 / 2 = 31.5, so the
        // last sample still falls on longest.
        samples = wanted >= (float)maxSamples ? maxSamples : (unsigned)wanted;
    }
    *rate = samples > 1 ? (float)(samples - 1) / longest : 0.0f;
    return samples;
}

void GrEffectResampleColors(TArray<u32> *table, unsigned samples, float rate, unsigned keyCount,
                            const float *keyTime, const u32 *keyColor) {
    Resample(table, samples, rate, keyCount, keyTime, keyColor, LerpColor);
}

void GrEffectResampleFloats(TArray<float> *table, unsigned samples, float rate, unsigned keyCount,
                            const float *keyTime, const float *keyValue) {
    Resample(table, samples, rate, keyCount, keyTime, keyValue,
             [](float a, float b, float f) { return a + (b - a) * f; });
}

void GrEffectColorRamp(TArray<u32> *table, float *rate, unsigned keyCount, const float *keyTime,
                       const u32 *keyColor, unsigned maxSamples, float longest) {
    if (keyCount < 2) {
        table->SetCount(1);
        (*table)[0] = keyCount ? keyColor[0] : 0xFFFFFFFF;
        *rate = 0.0f;
        return;
    }
    const unsigned samples = GrEffectRampSamples(maxSamples, longest, rate);
    GrEffectResampleColors(table, samples, *rate, keyCount, keyTime, keyColor);
}

unsigned GrEffectRampIndex(unsigned count, float rate, float age) {
    float at = age * rate;
    unsigned last = count - 1;
    // Written as a negation so that NaN enters this branch too and gives 0. The table must have at
    // least one entry, or last would wrap around.
    if (!(at < (float)last))
        return at > 0.0f ? last : 0;
    unsigned index = at > 0.0f ? MathRoundToUnsignedUnchecked(at) : 0;
    return index < last ? index : last;
}

u32 GrEffectRampColor(const TArray<u32> &table, float rate, float age) {
    return table[GrEffectRampIndex(table.Count(), rate, age)];
}
