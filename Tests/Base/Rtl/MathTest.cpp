/*
 * Checks the math helpers against the standard library, closed formulas and values worked out by
 * hand. RandomFloats feeds the rounding tests, MaxRelError sweeps the fast approximations over
 * float bit patterns, and ReferenceSpring advances in step with the damped springs. Random input
 * comes from a fixed seed, so a failure can be repeated. Exact comparison is used where the result
 * should be exact, and a tolerance where the helper approximates or rounding builds up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "Base/Rtl/Math.h"

using ::testing::ExitedWithCode;

// Random floats with every kind of fractional part, ties included, across [lo, hi].
static std::vector<float> RandomFloats(float lo, float hi, unsigned count) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> wide(lo, hi);
    std::uniform_real_distribution<float> narrow(-8, 8);
    // The upper end is one lower so that adding 0.5 stays within hi: for 0x1FFFFF the largest pick
    // is 0x1FFFFE, giving 0x1FFFFE.5.
    std::uniform_int_distribution<int> whole((int)std::ceil(lo), (int)std::floor(hi) - 1);
    std::vector<float> v;
    for (unsigned i = 0; i < count; ++i) {
        // A wide draw mostly gives large values with few fraction bits, so the narrow draw adds
        // small ones with many. The other two kinds are exact ties and their direct neighbours.
        switch (i % 4) {
        case 0: v.push_back(wide(rng)); break;
        case 1: v.push_back(std::clamp(narrow(rng), lo, hi)); break;
        case 2: v.push_back((float)whole(rng) + 0.5f); break;
        // Bit 2 of i alternates the side: i = 3 steps towards lo, i = 7 towards hi. Just below
        // 0.5, adding 0.5 in float already rounds up to 1, so rounding by add and floor would fail
        // here.
        default: v.push_back(std::nextafter((float)whole(rng) + 0.5f, (i & 4) ? hi : lo)); break;
        }
    }
    v.insert(v.end(), {lo, hi, 0.0f, -0.0f, 0.5f, 1.5f});
    return v;
}

TEST(Math, SignedRoundingMatchesTheLibrary) {
    // The limits are the largest magnitudes the signed functions accept. nearbyint follows the
    // current rounding mode, by default ties to even, which is the rule expected of MathRoundToInt
    // and MathRound.
    for (float val : RandomFloats(-0x1FFFFF, 0x1FFFFF, 400000)) {
        ASSERT_EQ(MathRoundToInt(val), (int)std::nearbyint(val)) << val;
        ASSERT_EQ(MathFloorToInt(val), (int)std::floor(val)) << val;
        ASSERT_EQ(MathCeilToInt(val), (int)std::ceil(val)) << val;
        ASSERT_EQ(MathRound(val), std::nearbyint(val)) << val;
        ASSERT_EQ(MathFloor(val), std::floor(val)) << val;
        ASSERT_EQ(MathCeil(val), std::ceil(val)) << val;
    }
}

TEST(Math, UnsignedRoundingMatchesTheLibrary) {
    // The range may start at -0.5 because rounding and ceiling both bring it to zero, which
    // converts to unsigned.
    for (float val : RandomFloats(-0.5f, 0x3FFFFF, 400000)) {
        ASSERT_EQ(MathRoundToUnsigned(val), (unsigned)std::nearbyint(val)) << val;
        ASSERT_EQ(MathCeilToUnsigned(val), (unsigned)std::ceil(val)) << val;
        // Floor would turn a small negative value into -1, which has no unsigned result, so
        // negatives are left out here.
        if (val >= 0) {
            ASSERT_EQ(MathFloorToUnsigned(val), (unsigned)std::floor(val)) << val;
        }
    }
}

TEST(Math, RoundingEdgeCases) {
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    EXPECT_EQ(MathRoundToInt(2.5f), 2);
    EXPECT_EQ(MathRoundToInt(3.5f), 4);
    EXPECT_EQ(MathRoundToInt(-2.5f), -2);
    EXPECT_EQ(MathFloorToInt(-0.5f), -1);
    EXPECT_EQ(MathCeilToInt(0.1f), 1);
    EXPECT_EQ(MathRoundToUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathCeilToUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathRoundToUnsigned(0x3FFFFF), 0x3FFFFFu);
    EXPECT_EQ(MathFloorToInt(-0x1FFFFF), -0x1FFFFF);
}

TEST(MathDeathTest, RangeAssertions) {
    // The first two values lie one past each end of the signed range, 0x1FFFFF either way.
    EXPECT_EXIT(MathRoundToInt(0x200000), ExitedWithCode(1), "val <= 0x001FFFFF");
    EXPECT_EXIT(MathFloorToInt(-0x200000), ExitedWithCode(1), "val >= -0x001FFFFF");
    // Any ordered comparison with NaN is false, so the first range check fires, here the one for
    // the lower limit.
    EXPECT_EXIT(MathRound(NAN), ExitedWithCode(1), "val >= -0x001FFFFF");
    EXPECT_EXIT(MathRoundToUnsigned(-0.51f), ExitedWithCode(1), "val >= -0.5f");
    EXPECT_EXIT(MathCeilToUnsigned(0x400000), ExitedWithCode(1), "val <= 0x003FFFFF");
    // This value would pass the -0.5 limit of the rounding version; floor has the stricter limit
    // of zero.
    EXPECT_EXIT(MathFloorToUnsigned(-0.25f), ExitedWithCode(1), "val >= 0");
    // The expected text is a regular expression, so the star and the brackets of the assertion
    // need escaping.
    EXPECT_EXIT(MathBitMaskCreate(33), ExitedWithCode(1), "count <= 8 \\* sizeof\\(unsigned\\)");
    EXPECT_EXIT(MathNextMultiplePow2(5, 0), ExitedWithCode(1), "multiple");
    EXPECT_EXIT(MathNextMultiplePow2(5, 12), ExitedWithCode(1), "MathIsPow2\\(multiple\\)");
    EXPECT_EXIT(MathHighBitPos(0), ExitedWithCode(1), "value");
}

TEST(Math, Bits) {
    EXPECT_EQ(MathHighBitPos(1), 0u);
    EXPECT_EQ(MathHighBitPos(0x80000001), 31u);
    // 0x50 has bits 6 and 4 set, so the highest position is 6 and the lowest is 4, counted from
    // zero.
    EXPECT_EQ(MathHighBitPos(0x50), 6u);
    EXPECT_EQ(MathLowBitPos(0x50), 4u);
    EXPECT_EQ(MathLowBitPos(0x80000000), 31u);
    EXPECT_EQ(MathBitCount(0), 0u);
    EXPECT_EQ(MathBitCount(0xF00F0001), 9u);
    EXPECT_EQ(MathBitMaskCreate(0), 0u);
    EXPECT_EQ(MathBitMaskCreate(5), 0x1Fu);
    // A full mask needs care, because shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(MathBitMaskCreate(32), 0xFFFFFFFFu);
    // Zero is the special case: the usual test, value & (value - 1) equal to 0, would accept it.
    EXPECT_FALSE(MathIsPow2(0));
    EXPECT_TRUE(MathIsPow2(1));
    EXPECT_TRUE(MathIsPow2(0x80000000));
    EXPECT_FALSE(MathIsPow2(6));
    EXPECT_EQ(MathNextMultiplePow2(0, 4), 0u);
    // 5 goes up to 8, while an exact multiple such as 8 stays where it is.
    EXPECT_EQ(MathNextMultiplePow2(5, 4), 8u);
    EXPECT_EQ(MathNextMultiplePow2(8, 4), 8u);
    EXPECT_EQ(MathNextMultiplePow2(4097, 4096), 8192u);

    // The check works on a type declared right here, so it relies on these four member names and
    // not on a fixed rectangle type.
    struct Rect {
        float x0, y0, x1, y1;
    };
    // Equal edges count as valid, so an empty rectangle passes. Reversed edges fail, and so does
    // NaN, as no comparison with it holds.
    EXPECT_TRUE(MathRectIsValid(Rect{1, 1, 1, 1}));
    EXPECT_FALSE(MathRectIsValid(Rect{1, 0, 0, 1}));
    EXPECT_FALSE(MathRectIsValid(Rect{0, 0, NAN, 1}));
}

TEST(Math, ClosestPointAndDistance) {
    const float a[3] = {1, 1, 1}, b[3] = {3, 1, 1};
    struct Case {
        float p[3];
        float expect[3];
    } cases[] = {
        {{0, 5, 0}, {1, 1, 1}},   // before a
        {{9, 0, 2}, {3, 1, 1}},   // beyond b
        {{2.5f, 4, -3}, {2.5f, 1, 1}},
    };
    for (const Case &c : cases) {
        float out[3];
        // In the third case the offset from a is (1.5, 3, -4) and the segment is (2, 0, 0). Their
        // dot product 3 over the squared length 4 is 0.75, and 1 + 0.75 * 2 gives x = 2.5. The
        // first two cases clamp to an end.
        MathClosestPointOnSegment(out, c.p, a, b);
        EXPECT_EQ(out[0], c.expect[0]);
        EXPECT_EQ(out[1], c.expect[1]);
        EXPECT_EQ(out[2], c.expect[2]);
    }
    float out[3];
    // Both ends coincide, so the squared length is zero and dividing by it would give NaN; the
    // answer must be that single point.
    MathClosestPointOnSegment(out, b, a, a);
    EXPECT_EQ(out[0], 1.0f);

    const float p[2] = {1, 2}, s0[2] = {0, 0}, s1[2] = {4, 0};
    float t = -1;
    // Projection gives t = 4 / 16 = 0.25, and the point is 2 away from the segment, 4 when
    // squared.
    EXPECT_EQ(MathPointSegmentDistSqT2d(p, s0, s1, &t), 4.0f);
    EXPECT_EQ(t, 0.25f);
    const float far[2] = {7, 4};
    // Unclamped t would be 28 / 16 = 1.75. It is held at 1, and the offset (3, 4) from the end
    // gives 25.
    EXPECT_EQ(MathPointSegmentDistSqT2d(far, s0, s1, &t), 25.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(MathPointSegmentDistSq2d(far, s1, s1), 25.0f);
}

TEST(Math, LinesAndSegments) {
    // The d arrays are directions from the p points, not end points, and t counts in lengths of d.
    // Here x = 2 * t0 = 1 gives t0 = 0.5, and y = -1 + 4 * t1 = 0 gives t1 = 0.25.
    const float p0[2] = {0, 0}, d0[2] = {2, 0};
    const float p1[2] = {1, -1}, d1[2] = {0, 4};
    float t0 = 0, t1 = 0;
    ASSERT_TRUE(MathLineIntersect2d(p0, d0, p1, d1, &t0, &t1));
    EXPECT_EQ(t0, 0.5f);
    EXPECT_EQ(t1, 0.25f);
    // Parallel: FALSE and the outputs stay.
    const float d2[2] = {-3, 0};
    // 7 is a marker that shows whether the failing call wrote to its outputs.
    t0 = t1 = 7;
    EXPECT_FALSE(MathLineIntersect2d(p0, d0, p1, d2, &t0, &t1));
    EXPECT_EQ(t0, 7.0f);

    struct Case {
        float p0[2], d0[2], p1[2], d1[2];
        BOOL expect;
    } cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {0, 4}, TRUE},    // crossing
        {{0, 0}, {2, 0}, {1, -1}, {0, -4}, FALSE},  // other orientation, misses
        {{0, 0}, {1, 0}, {1, 0}, {0, 1}, TRUE},     // touching at end points
        {{0, 0}, {1, 0}, {0, 1}, {0, -1}, TRUE},    // same, the other sign of c
        {{0, 0}, {1, 0}, {1.01f, 0}, {0, 1}, FALSE},
        {{0, 0}, {1, 0}, {0, 1}, {1, 0}, FALSE},    // parallel
        {{0, 0}, {1, 0}, {0.5f, 0}, {1, 0}, FALSE}, // collinear overlap counts as parallel
    };
    // Each segment runs from p to p + d with both ends included. Both signs of the cross product
    // are covered because the range tests on t must hold for either orientation.
    for (const Case &c : cases)
        EXPECT_EQ(MathSegmentsIntersect2d(c.p0, c.d0, c.p1, c.d1), c.expect)
            << c.p1[0] << "," << c.p1[1] << " " << c.d1[0] << "," << c.d1[1];
}

TEST(Math, Circles) {
    const float circle[3] = {0, 0, 2};
    float t0, t1;
    const float p[2] = {-4, 0}, d[2] = {8, 0};
    // The circle is centre x, centre y, radius. Solving -4 + 8t = -2 and -4 + 8t = 2 gives 0.25
    // and 0.75, the entry coming first.
    ASSERT_TRUE(MathLineCircleIntersect2d(circle, p, d, &t0, &t1));
    EXPECT_FLOAT_EQ(t0, 0.25f);
    EXPECT_FLOAT_EQ(t1, 0.75f);

    struct Case {
        float p[2], d[2];
        BOOL expect;
    } cases[] = {
        {{-4, 0}, {8, 0}, TRUE},     // through
        {{-0.5f, 0}, {1, 0}, TRUE},  // wholly inside
        {{-4, 0}, {1, 0}, FALSE},    // stops short
        {{3, 0}, {1, 0}, FALSE},     // starts beyond, goes away
        {{-4, 3}, {8, 0}, FALSE},    // misses the line
        {{-4, 2}, {8, 0}, TRUE},     // tangent
        {{0, 0}, {0, 0}, FALSE},     // no direction
    };
    // A segment hits when the span from t0 to t1 overlaps 0 to 1, so the circle counts as filled.
    // The inside case has roots -1.5 and 2.5 and still hits, while the one that stops short has 2
    // and 6.
    for (const Case &c : cases)
        EXPECT_EQ(MathSegmentCircleIntersect2d(circle, c.p, c.d, &t0, &t1), c.expect)
            << c.p[0] << "," << c.p[1] << " " << c.d[0] << "," << c.d[1];
}

TEST(Math, PlanesAndNormalize) {
    const float a[3] = {0, 0, 2}, b[3] = {1, 0, 2}, c[3] = {0, 1, 2};
    float plane[4];
    // The normal is (b - a) x (c - a) = (0, 0, 1), and the last value is minus its dot product
    // with a, -2. Swapping b and c would flip the signs.
    MathPlaneFromPoints(plane, a, b, c);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -2.0f);

    float v[3] = {3, 0, 4};
    MathNormalize3dInPlace(v);
    EXPECT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.8f);
    float zero[3] = {0, 0, 0}, out[3] = {1, 1, 1};
    MathNormalize3d(out, zero);
    // Comparing bytes demands positive zeros; the starting ones in out prove that the result was
    // written.
    EXPECT_EQ(std::memcmp(out, zero, sizeof(out)), 0);
    // Tiny vectors still come out unit length; negative zeros stay zero.
    float tiny[2] = {3e-30f, -4e-30f}, negZero[2] = {-0.0f, 0.0f};
    // Squares near 1e-59 are below the smallest float, so a length computed purely in float would
    // come out as zero.
    MathNormalize2dInPlace(tiny);
    EXPECT_EQ(tiny[0], 0.6f);
    EXPECT_EQ(tiny[1], -0.8f);
    MathNormalize2dInPlace(negZero);
    EXPECT_EQ(negZero[0], 0.0f);
    EXPECT_EQ(negZero[1], 0.0f);
}

// Every mantissa of the covered octaves, then the same at far exponents.
template <class Fast, class Exact>
static double MaxRelError(Fast fast, Exact exact, float lo, int octaves) {
    double worst = 0;
    // A float has 23 stored mantissa bits, so one octave, such as 1 up to 2, is 1 << 23
    // consecutive bit patterns.
    u32 first = std::bit_cast<u32>(lo), count = (u32)octaves << 23;
    for (int scale : {0, -100, 60}) {
        // The unscaled pass visits each pattern; the far exponents take every 97th, about 86,000
        // per octave, to limit the running time.
        u32 step = scale ? 97 : 1;
        for (u32 i = 0; i < count; i += step) {
            float x = std::ldexp(std::bit_cast<float>(first + i), scale);
            float y = x;
            fast(&y);
            double want = exact((double)x);
            // Dividing by want without taking its magnitude relies on positive results, which
            // holds for these functions on positive input.
            worst = std::max(worst, std::fabs(y - want) / want);
        }
    }
    return worst;
}

TEST(Math, FastApproximationErrorBounds) {
    float one = 1.0f;
    MathFastRecip(&one);
    EXPECT_NEAR(one, 1.0f, 0.003f);

    EXPECT_LT(MaxRelError(MathFastRecip, [](double x) { return 1 / x; }, 1.0f, 1), 0.003);
    // A square root halves the exponent, so its error pattern depends on whether the exponent is
    // odd or even and needs two octaves. The reciprocal repeats after one.
    EXPECT_LT(MaxRelError(MathFastRecipSqrt, [](double x) { return 1 / std::sqrt(x); }, 1.0f, 2),
              0.004);
    EXPECT_LT(MaxRelError(MathFastSqrt, [](double x) { return std::sqrt(x); }, 1.0f, 2), 0.004);
}

// The step written out in double from its closed form, as an independent reference.
static void ReferenceSpring(double smoothTime, double *current, double target, double *velocity,
                            double dt) {
    double omega = 2 / smoothTime, x = omega * dt;
    // The divisor is the first four terms of the series for e^x, so decay approximates e^-x: for x
    // = 0.4 it is 1 / 1.49067 against 1 / 1.49182.
    double decay = 1 / (1 + x + 0.5 * x * x + x * x * x / 6);
    // Both values are derived from the old position and velocity, so they must be computed before
    // either output is overwritten.
    double change = *current - target, temp = dt * (*velocity + omega * change);
    *current = target + decay * (change + temp);
    *velocity = decay * (*velocity - omega * temp);
}

TEST(Math, DampedSpringsFollowTheClosedFormOnEveryAxis) {
    // The initialiser order is smooth time, current, target, velocity. All three springs share the
    // first axis, and the last two share the second.
    MathSpring one{0.5f, 10, -4, 0};
    MathSpring2d two{0.5f, {10, 3}, {-4, 3}, {0, 1}};
    MathSpring3d three{0.5f, {10, 3, 0}, {-4, 3, 100}, {0, 1, -2}};
    double ref[3] = {10, 3, 0}, refVel[3] = {0, 1, -2};
    const double targets[3] = {-4, 3, 100};
    for (int step = 0; step < 200; ++step) {
        // Steps 0, 3, 6 and so on use 0.1 and the rest 1/60, so the springs must cope with a
        // changing step.
        float dt = step % 3 ? 1 / 60.0f : 0.1f;
        MathDampedSpring(&one, dt);
        MathDampedSpring2d(&two, dt);
        MathDampedSpring3d(&three, dt);
        for (int a = 0; a < 3; ++a)
            ReferenceSpring(0.5, &ref[a], targets[a], &refVel[a], dt);
        if (step == 0) {
            // Worked by hand: omega 4, x 0.4, decay 1 / 1.4906667, change 14, temp 5.6.
            EXPECT_NEAR(one.current, 9.14848f, 1e-4);
            // The new velocity is decay * (0 - omega * temp) = -22.4 / 1.4906667.
            EXPECT_NEAR(one.velocity, -15.02683f, 1e-4);
        }
        EXPECT_NEAR(one.current, ref[0], 1e-3);
        EXPECT_NEAR(one.velocity, refVel[0], 1e-3);
        for (int a = 0; a < 2; ++a)
            EXPECT_NEAR(two.current[a], ref[a], 1e-3) << step;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(three.current[a], ref[a], 1e-3) << step;
            EXPECT_NEAR(three.velocity[a], refVel[a], 1e-3) << step;
        }
    }
    // Critically damped: settled on the target without overshooting it for good.
    EXPECT_NEAR(three.current[2], 100, 1e-2);
    // 67 steps of 0.1 and 133 of 1/60 add up to about 8.9, nearly 18 smooth times, so hardly any
    // offset is left.
    EXPECT_NEAR(one.current, -4, 1e-2);
}

// Against the exact critically damped motion x(t) = target + (c + (v0 + w c) t) e^(-w t),
// w = 2 / smoothTime: the step's cubic stands in for e^(-w dt), so the error shrinks with dt. The
// bounds are per unit of the start's distance from the target.
TEST(Math, DampedSpringsTrackTheExactCriticallyDampedMotion) {
    struct Case {
        float smoothTime, start, target, velocity;
    };
    const Case cases[] = {
        {1, 0, 0.9424779f, 0},            // a pitch preset
        {1, 1.3089970f, 0.8726647f, 0},   // a field-of-view preset
        {1, -50, 0, 35},                  // an offset with a velocity against it
        {1, 100, 85, -3},                 // a distance preset
    };
    // A step ten times smaller must meet a bound a hundred times tighter.
    for (const auto &[dt, bound] : {std::pair{0.1f, 1e-3}, std::pair{0.01f, 1e-5}}) {
        for (const Case &k : cases) {
            MathSpring one{k.smoothTime, k.start, k.target, k.velocity};
            // The second axis swaps start and target and begins at rest, so the two axes differ
            // and any mixing between them would show.
            MathSpring2d two{k.smoothTime, {k.start, k.target}, {k.target, k.start}, {k.velocity, 0}};
            // The scale never falls below 1, so small offsets such as the 0.94 of the first case
            // don't tighten the bound.
            const double w = 2.0 / k.smoothTime, c = k.start - k.target, scale = std::max(1.0, std::fabs(c));
            // 6 / dt need not come out as a whole number in float, so it is rounded; cutting it
            // off could lose a step.
            const int steps = int(std::lround(6 / dt));
            for (int i = 1; i <= steps; ++i) {
                MathDampedSpring(&one, dt);
                MathDampedSpring2d(&two, dt);
                // Multiplying avoids the rounding error that adding dt up hundreds of times would
                // collect.
                const double t = i * double(dt);
                const double exact = k.target + (c + (k.velocity + w * c) * t) * std::exp(-w * t);
                // The same formula with -c as the offset and no starting velocity.
                const double exact2 = k.start + (-c + w * -c * t) * std::exp(-w * t);
                ASSERT_NEAR(one.current, exact, bound * scale) << "dt " << dt << " start " << k.start << " t " << t;
                ASSERT_NEAR(two.current[0], exact, bound * scale) << "dt " << dt << " t " << t;
                ASSERT_NEAR(two.current[1], exact2, bound * scale) << "dt " << dt << " t " << t;
            }
        }
    }
}

TEST(Math, FastNormalize3dIsAUnitVectorAndZeroStaysZero) {
    const Coord3f cases[] = {{3, 4, 0}, {0, 0, -60}, {1e-3f, 2e-3f, -5e-4f}, {-7, 11, 2}};
    for (const Coord3f &v : cases) {
        Coord3f n;
        EXPECT_EQ(MathFastNormalize3d(&n, &v), &n);
        const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        // The tolerance allows for an approximate inverse length, unlike the exact results
        // expected of MathNormalize3dInPlace.
        EXPECT_NEAR(n.x, v.x / len, 0.004);
        EXPECT_NEAR(n.y, v.y / len, 0.004);
        EXPECT_NEAR(n.z, v.z / len, 0.004);
    }
    // The camera's eye and target may coincide: nothing to normalise, and no NaN.
    Coord3f zero = {0, 0, 0}, out = {5, 5, 5};
    MathFastNormalize3d(&out, &zero);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);
    // In place.
    Coord3f v = {0, -2, 0};
    MathFastNormalize3d(&v, &v);
    EXPECT_NEAR(v.y, -1, 0.004);
}

TEST(Math, DampedSpringWithNoSmoothTimeLandsOnTheTarget) {
    MathSpring s{0, 5, 7, 3};
    // With a smooth time of zero, 2 / smoothTime has no finite value, so the step jumps to the
    // target and drops the old velocity of 3.
    MathDampedSpring(&s, 0.1f);
    EXPECT_EQ(s.current, 7);
    EXPECT_EQ(s.velocity, 0);
}

TEST(Math, Lerp2dAliasesItsInput) {
    float a[2] = {1, -2}, b[2] = {3, 6};
    // The result overwrites the first input: 1 + 0.25 * 2 = 1.5 and -2 + 0.25 * 8 = 0. The call
    // returns its destination.
    EXPECT_EQ(MathLerp2d(a, a, b, 0.25f), a);
    EXPECT_FLOAT_EQ(a[0], 1.5f);
    EXPECT_FLOAT_EQ(a[1], 0);
}
