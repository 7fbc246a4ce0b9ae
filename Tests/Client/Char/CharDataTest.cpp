// Character data rules and the regenerating pools.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Client/Char/CharData.h"
#include "Client/Char/CharPool.h"
#include "Engine/Agent/Agent.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

// ---- appearance, attributes, prices --------------------------------------------------------------
TEST(CharDataTest, AppearanceFieldsCoverTheWordOnce) {
    u32 all = 0;
    for (u32 slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        // A value of all ones is cut to the slot's width and shifted into place, which yields the
        // slot's mask. No overlap in the loop and a full word after it mean that each bit belongs
        // to exactly one slot.
        u32 mask = CharDataAppearanceMake(slot, 0xFFFFFFFF);
        EXPECT_EQ(all & mask, 0u) << slot;
        all |= mask;
        // Reading a full field must give its ones shifted down to bit 0. Counting trailing zeros
        // needs a non-zero mask, so every slot must be at least one bit wide.
        EXPECT_EQ(CharDataAppearanceGet(slot, mask), mask >> __builtin_ctz(mask));
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
    // The field is one bit wide at bit 0, so 3 is cut to 1 instead of spilling into the neighbour.
    // The next line reads a two-bit field at the top of the word.
    EXPECT_EQ(CharDataAppearanceMake(CHAR_APPEARANCE_SEX, 3), 1u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_RACE, 0xC0000000), 3u);
    EXPECT_EQ(CharDataAppearanceMake(CHAR_APPEARANCE_PROFESSION, 0xF), 0x00F00000u);
}

TEST(CharDataTest, AttributeCostsAndPrices) {
    EXPECT_EQ(CharDataAttribGetRankCost(0), 0u);
    EXPECT_EQ(CharDataAttribGetRankCost(1), 1u);
    EXPECT_EQ(CharDataAttribGetRankCost(12), 20u);
    // The next cost at rank r is the rank cost of r + 1, so 0 gives 1, the same as rank cost 1
    // above. At 12, the last rank, there is no next step and the largest u32 says so.
    EXPECT_EQ(CharDataAttribGetNextCost(0), 1u);
    EXPECT_EQ(CharDataAttribGetNextCost(7), 9u);
    EXPECT_EQ(CharDataAttribGetNextCost(12), 0xFFFFFFFFu);
    u32 sum = 0;
    for (u32 r = 1; r <= 12; ++r)
        sum += CharDataAttribGetRankCost(r);
    EXPECT_EQ(sum, 97u);
    EXPECT_EQ(CharDataGetPurchasePrice(0), 50u);
    EXPECT_EQ(CharDataGetPurchasePrice(20), 1000u);
    // From 20 on the price stays at 1000. The largest u32 shows that the count is limited before
    // it selects a price.
    EXPECT_EQ(CharDataGetPurchasePrice(21), 1000u);
    EXPECT_EQ(CharDataGetPurchasePrice(0xFFFFFFFF), 1000u);
}

// The assertion ends the process, so the call runs in a child that must exit with code 1 and print
// the condition. Rank 12 is still valid and answers with the no-next value; 13 is the first
// refused.
TEST(CharDataDeathTest, RankPastTheTableIsABug) {
    EXPECT_EXIT(CharDataAttribGetNextCost(13), testing::ExitedWithCode(1), "level < arrsize");
}

// ---- experience ----------------------------------------------------------------------------------
// The closed form in 64 bits and the largest n it does not exceed, by binary search.
u64 Requirement(u64 n) {
    // Quadratic below 22, then 15000 more per step. The branches meet there: 21 needs 21 * 8000 =
    // 168000 and 22 needs 330000 - 147400 = 182600. The u64 type keeps the product from wrapping
    // for n beyond the u32 range of results.
    return n < 22 ? n * (300 * n + 1700) : 15000 * n - 147400;
}
u64 SkillsOf(u64 e) {
    // Requirement(lo) <= e holds throughout, starting from Requirement(0) = 0. The upper start is
    // large enough for any u32, since its requirement is above 15 billion.
    u64 lo = 0, hi = 1 << 20;
    while (lo < hi) {
        // Rounded up, so that with hi = lo + 1 the middle is hi. Rounded down it would be lo, and
        // the loop would never end.
        u64 mid = (lo + hi + 1) / 2;
        if (Requirement(mid) <= e)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}
void ExpectBounds(u32 e) {
    u64 n = SkillsOf(e);
    u32 lo, hi;
    CharDataExperienceGetSkillBounds(e, &lo, &hi);
    ASSERT_EQ(lo, (u32)Requirement(n)) << e;
    // Above the last requirement that fits, the next one exceeds u32, so the upper bound is
    // expected to stop at the largest u32.
    ASSERT_EQ(hi, (u32)std::min<u64>(Requirement(n + 1), 0xFFFFFFFF)) << e;
}

TEST(CharDataTest, ExperienceBoundsMatchTheClosedForm) {
    // Columns are the experience, the lower bound and the upper bound. Reaching a requirement
    // already opens the next interval: 1999 lies in 0 to 2000, but 2000 in 2000 to 4600. The pair
    // at 182599 and 182600 straddles the change of formula.
    const u32 cases[][3] = {
        {0, 0, 2000},           {1999, 0, 2000},           {2000, 2000, 4600},
        {182599, 168000, 182600}, {182600, 182600, 197600}, {197600, 197600, 212600},
    };
    for (const auto &c : cases) {
        u32 lo, hi;
        CharDataExperienceGetSkillBounds(c[0], &lo, &hi);
        EXPECT_EQ(lo, c[1]) << c[0];
        EXPECT_EQ(hi, c[2]) << c[0];
    }
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(23), 197600u);
    // The formula gives 4294967600 here, past the largest u32 of 4294967295, so the result is held
    // at that maximum.
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(286341), 0xFFFFFFFFu);
    // Covers the whole quadratic part, the join at 182600 and about fourteen of the linear steps,
    // value by value.
    for (u32 e = 0; e < 400000; ++e)
        ExpectBounds(e);
    std::mt19937 rng(105);
    for (int i = 0; i < 200000; ++i)
        ExpectBounds((u32)rng());
    // The top of u32: the last requirement that fits, and every value past it.
    for (u32 e = 4294952600u - 3; e != 0; ++e)
        ExpectBounds(e);
}

// ---- pools ---------------------------------------------------------------------------------------
struct PoolCase {
    // The initializers below give current, max, regen per second and the time of the last update
    // in milliseconds.
    CharPool pool;
    int op;   // 0 read 7 s later, 1 set max with adjust
    float arg;
    float expected;
};

TEST(CharPoolTest, ThePartsCases) {
    // Traced: 50 - 10 * 7 = -20 is raised to 0, and 99 + 5 * 7 = 134 is cut to 100. For the
    // maxima, 90 + (150 - 100) = 140 and 10 + (80 - 100) = -10.
    const PoolCase cases[] = {
        {{50, 100, -10, 0}, 0, 0, 0},      // a decline stops at 0
        {{-5, 100, -1, 0}, 0, 0, -5},      // at or below 0 it does not sink further
        {{90, 100, 0, 0}, 1, 150, 140},    // a raised maximum lifts the value
        {{10, 100, 0, 0}, 1, 80, -10},     // a lowered one drops it without a floor
        {{99, 100, 5, 0}, 0, 0, 100},      // a rise stops at the maximum
    };
    for (const PoolCase &c : cases) {
        CharPool pool = c.pool;
        if (c.op == 0) {
            // CharPoolGet works out the value for the given time without storing it;
            // CharPoolUpdate works out the same value and also moves the pool to that time.
            EXPECT_FLOAT_EQ(CharPoolGet(&pool, 7000), c.expected);
            EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, 7000), c.expected);
            EXPECT_EQ(pool.lastMs, 7000u);
        } else {
            EXPECT_TRUE(CharPoolSetMax(&pool, 0, c.arg, TRUE));
            EXPECT_FLOAT_EQ(pool.current, c.expected);
            // The return value reports a change, so setting the same maximum again must answer
            // false.
            EXPECT_FALSE(CharPoolSetMax(&pool, 0, c.arg, TRUE));
        }
    }
}

TEST(CharPoolTest, BadValuesAndABackwardClockChangeNothing) {
    CTestLog log;
    CharPool pool = {50, 100, 10, 1000};
    // A clock set back: no time has passed, in either direction.
    EXPECT_FLOAT_EQ(CharPoolGet(&pool, 500), 50);
    EXPECT_FLOAT_EQ(CharPoolGet(&pool, 1000 - 0x1f), 50);
    EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, 0xFFFFFF00u), 50);
    // Across the wrap the span is the signed one: 0x200 ms.
    pool = {50, 100, 10, 0xFFFFFF00u};
    // 0x100 minus 0xFFFFFF00 wraps to 0x200, that is 512 ms or 0.512 s. At 10 per second, 50
    // becomes 55.12.
    EXPECT_NEAR(CharPoolGet(&pool, 0x100), 50 + 10 * 0.512f, 1e-4);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    pool = {50, 100, 0, 0};
    // The 0.5 shows that being positive is not enough. NaN fails every ordered comparison, so a
    // plain lower-bound test has to be written so that NaN ends up refused.
    for (float bad : {0.0f, 0.5f, -3.0f, inf, nan})
        EXPECT_FALSE(CharPoolSetMax(&pool, 0, bad, TRUE)) << bad;
    EXPECT_FALSE(CharPoolSetRegen(&pool, 0, nan));
    // The results of these two calls are not looked at; a refusal shows in the current value still
    // being 50 below.
    CharPoolSetFraction(&pool, 0, nan);
    CharPoolSet(&pool, 0, inf);
    EXPECT_FLOAT_EQ(pool.current, 50);
    EXPECT_FLOAT_EQ(pool.max, 100);
    // Finite fractions outside 0 to 1 are clamped, unlike NaN, which is ignored.
    CharPoolSetFraction(&pool, 0, 1.5f);
    EXPECT_FLOAT_EQ(pool.current, 100);
    CharPoolSetFraction(&pool, 0, -0.5f);
    EXPECT_FLOAT_EQ(pool.current, 0);
    EXPECT_FALSE(log.Take().empty());
}

// A double-precision model of the same rules.
struct Model {
    double current = 1, max = 1, regen = 0;
    u32 last = 0;
    double At(u32 now) const {
        // The unsigned difference read as signed gives the short way round the clock, so a step
        // back is negative and counts as no time.
        int dt = (int)(now - last);
        double v = current + regen * (dt > 0 ? dt * 0.001 : 0);
        // The floor is 0 for a positive value, and the value itself otherwise. A pool at -5 with a
        // negative regen therefore stays at -5, but a positive regen can still lift it.
        double low = current > 0 ? 0 : current;
        return v > max ? max : v < low ? low : v;
    }
};

TEST(CharPoolTest, RandomSequencesFollowADoubleModel) {
    std::mt19937 rng(15104);
    for (int run = 0; run < 200; ++run) {
        CharPool pool;
        CharPoolInit(&pool);
        Model m;
        // Any u32 may be the starting time, so a sequence can cross the clock's wrap. The fixed
        // seed makes a failing run repeatable.
        u32 now = rng();
        m.last = pool.lastMs = now;
        for (int step = 0; step < 60; ++step) {
            now += rng() % 3000;
            float a = (float)(rng() % 1000) / 10.0f;
            switch (rng() % 5) {
                case 0:
                    ASSERT_NEAR(CharPoolUpdate(&pool, now), m.At(now), 1e-3);
                    m.current = m.At(now), m.last = now;
                    break;
                case 1: {
                    float range = std::floor(a) + 1;
                    bool changed = range != (float)m.max;
                    ASSERT_EQ(CharPoolSetMax(&pool, now, range, TRUE), changed);
                    if (changed) {
                        m.current = m.At(now), m.last = now;
                        double d = range - m.max;
                        m.max = range;
                        // A raised maximum adds the growth, limited to the room left; a lowered
                        // one subtracts the whole difference, which may take the value below 0.
                        m.current += d > 0 ? std::min(d, range - m.current) : d;
                    }
                    break;
                }
                case 2:
                    // A refused or unchanged regen leaves the pool where it was, so the model
                    // moves its clock only when the call reports a change.
                    if (CharPoolSetRegen(&pool, now, a - 50)) {
                        m.current = m.At(now), m.last = now;
                        m.regen = a - 50;
                    }
                    break;
                case 3:
                    CharPoolSetFraction(&pool, now, a / 100);
                    m.current = (double)(a / 100) * m.max, m.last = now;
                    break;
                case 4: {
                    double base = m.At(now), delta = (a - 50) / 50 * m.max;
                    // The value for this moment is passed in as the base, matching the model's
                    // base. The sum stops at the maximum, and at 0 or at a base already below it.
                    CharPoolAdd(&pool, now, CharPoolGet(&pool, now), (float)delta, TRUE);
                    double v = std::min(base + delta, m.max), low = base > 0 ? 0 : base;
                    m.current = v < low ? low : v, m.last = now;
                    break;
                }
            }
            // Read half a second ahead and not stored, so the next step still starts from now. The
            // tolerance grows with the maximum because float error does.
            ASSERT_NEAR(CharPoolGet(&pool, now + 500), m.At(now + 500), 1e-3 * std::max(1.0, std::fabs(m.max)));
        }
    }
}

class CharAgentPoolsTest : public PropContextTest {};

TEST_F(CharAgentPoolsTest, EventsAndDeath) {
    TArray<CharCliAgentPools> table;
    CTestLog log;
    EXPECT_FALSE(CharCliAgentPoolsGrow(&table, AGENT_ID_LIMIT + 1, FALSE));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_FALSE(log.Take().empty());
    ASSERT_TRUE(CharCliAgentPoolsGrow(&table, 4, FALSE));
    CharCliAgentPools &p = table[3];
    EXPECT_FLOAT_EQ(p.health.current, 1);
    // The maximum rises from 1 to 480 and the current 1 gains the same 479. The healthLimit pool's
    // maximum is expected to follow.
    CharCliAgentPoolsOnValue(&p, 41, 480);   // health 480: current rises with it
    EXPECT_FLOAT_EQ(p.health.max, 480);
    EXPECT_FLOAT_EQ(p.health.current, 480);
    EXPECT_FLOAT_EQ(p.healthLimit.max, 480);
    CharCliAgentPoolsOnFloat(&p, 33, 0.5f);
    EXPECT_FLOAT_EQ(p.health.current, 240);
    // The amount is a fraction of the maximum, not of the current value: a quarter of 480 is 120,
    // and 240 - 120 leaves 120.
    CharCliAgentPoolsOnFloat(&p, 52, -0.25f);   // a hit of a quarter
    EXPECT_FLOAT_EQ(p.health.current, 120);
    CharCliAgentPoolsOnValue(&p, 42, 25);
    // A fifth of the maximum of 25 sets energy to 5. The next event takes 1.0 of the maximum, 25,
    // which is more than the 5 there.
    CharCliAgentPoolsOnFloat(&p, 34, 0.2f);
    CharCliAgentPoolsOnFloat(&p, 16, -1.0f);   // spending more than there is stops at 0
    EXPECT_FLOAT_EQ(p.energy.current, 0);
    CharCliAgentPoolsOnValue(&p, 32, 0);
    EXPECT_FLOAT_EQ(p.energy.current, 25);

    // Gives health a regen first, so that the zero checked after death is the work of the status
    // change.
    CharCliAgentPoolsOnFloat(&p, 43, 0.1f);
    CharCliAgentPoolsSetStatus(&p, CHAR_STATUS_DEAD);
    EXPECT_FLOAT_EQ(p.health.current, 0);
    EXPECT_FLOAT_EQ(p.health.regen, 0);
    // Dead: a new maximum, but the value stays.
    CharCliAgentPoolsOnValue(&p, 41, 600);
    EXPECT_FLOAT_EQ(p.health.max, 600);
    EXPECT_FLOAT_EQ(p.health.current, 0);
}

}  // namespace
