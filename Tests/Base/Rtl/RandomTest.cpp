/*
 * Checks a generator held in the current context and reached through the RandomGet functions, and
 * a separate one, CRandomLcg, that keeps its own state. The first is pinned by exact outputs, the
 * second is compared with a 64-bit model of one step. Draws advance shared state, so the order of
 * calls within a test matters and an expected value holds only at its place in the sequence.
 */
#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Tests/PropFixture.h"

TEST_F(PropContextTest, RandomPairFirstStepsFromDefaultSeeds) {
    RandomContext *context = (RandomContext *)PropGetSlot(PROP_SLOT_RANDOM);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(RandomGetUnsigned(), 0x30ED45A2u);
    // The states explain the output above: (stateB << 16) + stateA in 32 bits is 0x20870000 +
    // 0x106645A2 = 0x30ED45A2.
    EXPECT_EQ(context->stateB, 0x30742087u);
    EXPECT_EQ(context->stateA, 0x106645A2u);
    u32 second = RandomGetUnsigned();

    RandomSetSeed(0, 0);
    EXPECT_EQ(RandomGetUnsigned(), 0x30ED45A2u);
    EXPECT_EQ(RandomGetUnsigned(), second);

    // Each context has its own generator.
    {
        CTestPropContext other;
        EXPECT_EQ(RandomGetUnsigned(), 0x30ED45A2u);
    }
    // The third draw since the reseed: the fixture's generator went on from where it stood, not
    // from the inner context's start.
    EXPECT_NE(RandomGetUnsigned(), 0x30ED45A2u);
}

TEST_F(PropContextTest, RandomRangesAndFloats) {
    EXPECT_EQ(RandomGetRange(7, 7), 7u);
    for (int i = 0; i < 1000; ++i) {
        u32 v = RandomGetRange(10, 13);
        ASSERT_GE(v, 10u);
        ASSERT_LT(v, 13u);
        float f = RandomGetFloatRange(-2.0f, 2.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LT(f, 2.0f);
    }
    // States whose next output is 0xFFFFFFFF: the largest float is still below 1.
    RandomSetSeed((11535u << 16) | 3, (28566u << 16) | 1);
    EXPECT_EQ(RandomGetUnsigned(), 0xFFFFFFFFu);
    RandomSetSeed((11535u << 16) | 3, (28566u << 16) | 1);
    // Only the top 24 bits count, 0xFFFFFF over 2^24. Converting all 32 bits to float would round
    // up to 2^32 and give 1.
    EXPECT_EQ(RandomGetFloat(), 16777215.0f / 16777216.0f);
}

TEST(RandomDeathTest, ContextWithoutGenerator) {
    CTestPropContext bare(PROP_CONTEXT_NO_CREATE);
    EXPECT_EXIT(RandomGetUnsigned(), ::testing::ExitedWithCode(1), "Assertion: context");
}

// The reduction by 2^31 - 1 in its plain form, with the generator's +2^31 on a negative step.
static u32 LcgReference(u32 state) {
    i64 t = 48271 * (i64)(state % 44488) - 3399 * (i64)(state / 44488);
    // The added 2^31 is one more than the modulus, so a negative step ends one above the true
    // remainder.
    if (t < 0)
        t += 0x80000000ll;
    // Zero would multiply to zero forever, so it is replaced.
    return t ? (u32)t : 123459876u;
}

static u32 ModPow(u64 base, u64 exp, u64 mod) {
    u64 result = 1;
    for (base %= mod; exp; exp >>= 1, base = base * base % mod)
        if (exp & 1)
            result = result * base % mod;
    return (u32)result;
}

TEST(RandomLcg, StepsFollowTheReduction) {
    CRandomLcg lcg;
    lcg.Seed(0);
    EXPECT_EQ(lcg.m_state, 123459876u);
    EXPECT_EQ(lcg.Next(), 264553971u);

    int negative = 0;
    for (u32 state = 1; state < 0x7FFFFFFF - 2000000; state += 1999993) {
        lcg.m_state = state;
        negative += 48271 * (i64)(state % 44488) < 3399 * (i64)(state / 44488);
        ASSERT_EQ(lcg.Next(), LcgReference(state)) << state;
    }
    EXPECT_GT(negative, 0);
}

TEST(RandomLcg, RangesAndTheFloatEdge) {
    CRandomLcg lcg, copy;
    lcg.Seed(42);
    copy.Seed(42);
    EXPECT_EQ(lcg.NextRange(0, 0xFFFFFFFF), copy.Next());
    EXPECT_EQ(lcg.NextRange(5, 5), 5u);
    for (int i = 0; i < 1000; ++i) {
        u32 v = lcg.NextRange(3, 6);
        ASSERT_GE(v, 3u);
        ASSERT_LE(v, 6u);
    }

    // Steps of 2^31 - 64 and above round to 2^31 and give exactly 1; 2^31 - 65 stays below.
    const u32 inverse = ModPow(48271, 0x7FFFFFFF - 2, 0x7FFFFFFF);
    int below = 0, one = 0;
    for (u32 target : {0x7FFFFFBEu, 0x7FFFFFBFu, 0x7FFFFFC0u, 0x7FFFFFFEu}) {
        // The inverse, a Fermat power of the multiplier, finds the state whose true remainder is
        // the target. The real step can be one higher, so the check below uses the step and not
        // the target.
        u32 state = (u32)((u64)target * inverse % 0x7FFFFFFF);
        lcg.m_state = state;
        u32 step = LcgReference(state);
        float f = lcg.NextFloat();
        EXPECT_LE(f, 1.0f);
        EXPECT_EQ(f == 1.0f, step >= 0x7FFFFFC0u) << step;
        (f == 1.0f ? one : below)++;
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(one, 0);
}
