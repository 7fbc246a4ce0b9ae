// The character data table and its bars: the arithmetic of adding, rescaling and advancing, and what
// the interface reads of agents with and without an entry.
#include <gtest/gtest.h>

#include "Client/AgentView/AvCharData.h"
#include "Engine/Agent/Agent.h"

namespace AvCharDataTestNs {

// The table is reached through free functions, so its entries would outlive a test object.
// Shutting it down after each test matters most to the bar test, which starts by expecting agent 9
// to have no entry.
class AvCharDataTest : public testing::Test {
protected:
    void TearDown() override { AvCharDataShutdown(); }
};

TEST_F(AvCharDataTest, AddingKeepsFractionsAtMostOneAndNeverPushesThemFurtherBelowZero) {
    struct Case {
        float from, delta, value, applied;
    };
    // The applied amount is the change that really took place, value minus from: 0.8 + 0.5 stops
    // at 1, so 0.2 is applied. A fraction already below zero can rise but is not lowered further,
    // so -0.2 - 0.5 leaves -0.2 and applies 0.
    const Case cases[] = {
        {0.3f, -0.5f, 0, -0.3f},
        {-0.2f, -0.5f, -0.2f, 0},
        {0.8f, 0.5f, 1, 0.2f},
        {-0.2f, 0.1f, -0.1f, 0.1f},
        {0.5f, INFINITY, 0.5f, 0},  // not a number: no change
    };
    for (const Case &c : cases) {
        float value, applied;
        AvCharStatAdd(c.from, c.delta, &value, &applied);
        EXPECT_FLOAT_EQ(value, c.value) << c.from << " + " << c.delta;
        EXPECT_FLOAT_EQ(applied, c.applied) << c.from << " + " << c.delta;
    }
}

TEST_F(AvCharDataTest, NewMaximaKeepTheAbsoluteValue) {
    struct Case {
        u32 from, to;
        float current, rate, wantCurrent, wantRate;
    };
    // What stays the same is the amount missing from the maximum. Half of 400 lacks 200, so 480
    // gives 280 / 480; 0.2 of 100 lacks 80, so 50 gives -30 / 50 = -0.6. A full bar stays full.
    // The rate is scaled by from / to.
    const Case cases[] = {
        {400, 480, 0.5f, 0.1f, 280.0f / 480, 0.1f * 400 / 480},
        {480, 400, 1.0f, 0, 1.0f, 0},
        {100, 50, 0.2f, 0, -0.6f, 0},
        {0, 300, 0.4f, 0.2f, 0.4f, 0.2f},  // no old maximum: fractions stay
    };
    for (const Case &c : cases) {
        // The initialiser's order is the rate of maxFraction, currentRate, maxFraction, current,
        // maximum.
        AvCharStat stat = {0, c.rate, 1.0f, c.current, c.from};
        AvCharStatSetMaximum(&stat, c.to);
        EXPECT_FLOAT_EQ(stat.current, c.wantCurrent) << c.from << " -> " << c.to;
        EXPECT_FLOAT_EQ(stat.currentRate, c.wantRate) << c.from << " -> " << c.to;
        EXPECT_EQ(stat.maximum, c.to);
    }
    // A new maximum of zero cannot be divided by, so the stat is reset to full fractions and a
    // current rate of 0.
    AvCharStat stat = {0.5f, 0.5f, 0.2f, 0.1f, 100};
    AvCharStatSetMaximum(&stat, 0);
    EXPECT_EQ(stat.maxFraction, 1.0f);
    EXPECT_EQ(stat.current, 1.0f);
    EXPECT_EQ(stat.currentRate, 0.0f);
    EXPECT_EQ(stat.maximum, 0u);
}

TEST_F(AvCharDataTest, BarsReadClampedFullWithoutEntryAndEmptyWhenDead) {
    AvCharStatBar bar;
    AvCharDataGetStatBar(9, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_EQ(bar.fraction, 1.0f);
    EXPECT_EQ(bar.maximum, 0u);
    EXPECT_EQ(AvCharDataGetLevel(9), 255u);
    EXPECT_FALSE(AvCharDataIsValid(9));

    // 100 -> 50 at 0.2 leaves -0.6, read as 0.
    IAgentView::CCharData *data = AvCharDataGet(9);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(AvCharDataIsValid(9));  // level unknown
    AvCharStat &health = data->stats[AV_CHAR_STAT_HEALTH];
    health = {0, 0.25f, 1.0f, 0.2f, 100};
    AvCharStatSetMaximum(&health, 50);
    AvCharDataGetStatBar(9, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_EQ(bar.fraction, 0.0f);
    EXPECT_EQ(bar.maximum, 50u);
    EXPECT_FLOAT_EQ(bar.currentRate, 0.5f);  // the same absolute rate
    // The bar shows the smaller of the two fractions.
    health.current = 0.9f;
    health.maxFraction = 0.6f;
    AvCharDataGetStatBar(9, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_FLOAT_EQ(bar.fraction, 0.6f);
    data->status = AV_CHAR_STATUS_DEAD;
    AvCharDataGetStatBar(9, AV_CHAR_STAT_HEALTH, &bar);
    EXPECT_EQ(bar.fraction, 0.0f);
    EXPECT_EQ(bar.currentRate, 0.0f);
    EXPECT_EQ(bar.status, AV_CHAR_STATUS_DEAD);
    // An entry alone does not make the data valid; setting the level does.
    data->level = 20;
    EXPECT_TRUE(AvCharDataIsValid(9));
}

TEST_F(AvCharDataTest, AdvanceMovesEveryBarByItsRate) {
    // This reference is still used after the entry for agent 0 is made, so the test relies on
    // entries staying where they are.
    AvCharStat &energy = AvCharDataGet(3)->stats[AV_CHAR_STAT_ENERGY];
    energy = {-0.1f, 0.5f, 1.0f, 0.25f, 40};
    AvCharDataGet(0)->stats[AV_CHAR_STAT_ENERGY] = {0, 0.5f, 1.0f, 0.25f, 40};  // the world view's is left
    AvCharDataAdvance(1);
    EXPECT_FLOAT_EQ(energy.current, 0.75f);
    EXPECT_FLOAT_EQ(energy.maxFraction, 0.9f);
    EXPECT_FLOAT_EQ(AvCharDataGet(0)->stats[AV_CHAR_STAT_ENERGY].current, 0.25f);
    // 0.75 + 0.5 is cut to 1, not to maxFraction, which is already below 1. The smaller of the two
    // is taken when a bar is read.
    AvCharDataAdvance(1);
    EXPECT_FLOAT_EQ(energy.current, 1.0f);
}

TEST_F(AvCharDataTest, IdsBeyondTheLimitNeverGrowTheTable) {
    EXPECT_EQ(AvCharDataGet(AGENT_ID_LIMIT), nullptr);
    // A lookup of an id inside the limit finds nothing either, as no entry was made for it.
    EXPECT_EQ(AvCharDataFind(AGENT_ID_LIMIT - 1), nullptr);
    AvCharStatBar bar;
    AvCharDataGetStatBar(0xFFFFFFFF, AV_CHAR_STAT_ENERGY, &bar);
    EXPECT_EQ(bar.fraction, 1.0f);
    EXPECT_EQ(AvCharDataGetProfession(0xFFFFFFFF, 0), 0u);
}

}  // namespace AvCharDataTestNs
