// Skill scaling, bar conflicts and the sealed deck against the reference model's vectors.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Client/Const/Const.h"
#include "Tests/Client/Const/ConstTestUtil.h"

namespace {

// Runs the skill rules through hand-picked boundary cases and then through expected results read
// by ConstVectors. The bar test first looks up skills in the live skill table by flag pattern, so
// it depends on table properties and not on fixed ids. The sealed-deck tests approach one builder
// from three sides: exact output for given inputs, agreement with the separate membership query,
// and deck sizes by profession. Each vector-driven test asserts a count first, because an empty
// vector list would let its loop pass without checking anything.
TEST(ConstSkillTest, ScaleValue) {
    EXPECT_EQ(ConstSkillScaleValue(0, 12, 60), 12);
    EXPECT_EQ(ConstSkillScaleValue(15, 12, 60), 60);
    // 10 + (15 - 10) * 8 / 15 is 12.67, so the result is rounded to the nearest integer and not
    // cut off to 12.
    EXPECT_EQ(ConstSkillScaleValue(8, 10, 15), 13);
    // A falling value stops at zero: plain interpolation at rank 15 would give -5.
    EXPECT_EQ(ConstSkillScaleValue(15, 0, -5), 0);
    EXPECT_EQ(ConstSkillScaleValue(1, 0, 38), 3);  // 2.533
    EXPECT_EQ(ConstSkillScaleValue(1, 0, 37), 2);  // 2.467
    EXPECT_EQ(ConstSkillScaleValue(20, 0, 15), 20);  // ranks above 15 extrapolate
    auto vectors = ConstVectors("scale");
    ASSERT_GT(vectors.size(), 300u);
    for (const ConstVector &v : vectors) {
        // Parsed as signed numbers, since the end values of a scale may be negative.
        int rank = std::stoi(v.args[0]), v0 = std::stoi(v.args[1]), v15 = std::stoi(v.args[2]);
        EXPECT_EQ(ConstSkillScaleValue(rank, v0, v15), std::stoi(v.args[3])) << rank << " " << v0 << " " << v15;
    }
}

// Skills of the table with the flags a case needs.
unsigned FindSkill(u32 withFlags, u32 withoutFlags, unsigned skip = 0) {
    // Starts at 1 because 0 is this function's "not found" result and also marks an empty slot in
    // the bars below.
    for (unsigned s = 1; s < SKILLS; ++s) {
        const SkillConst *k = ConstSkillGet(s);
        // The order of the conditions matters: skip-- runs only for a skill that passed all the
        // others, so skip counts matches and not table rows. With skip 1 the first match lowers it
        // to 0 and the second is returned. Titles 5 and 6 are left out because they conflict with
        // each other and would disturb cases meant for another rule.
        if ((k->flags & withFlags) == withFlags && !(k->flags & withoutFlags) && k->title != 5 && k->title != 6 &&
            !skip--)
            return s;
    }
    // Callers must test for 0 before using the result as a skill.
    return 0;
}

TEST(ConstSkillTest, BarConflicts) {
    const u32 plainMask = SKILL_FLAG_SINGLE_SLOT | SKILL_FLAG_LIMITED | SKILL_FLAG_REPEATABLE;
    unsigned plain = FindSkill(0, plainMask);
    // The same filter with skip 1 gives the second match, so it differs from plain whenever it is
    // nonzero.
    unsigned plain2 = FindSkill(0, plainMask, 1);
    unsigned repeatable = FindSkill(SKILL_FLAG_REPEATABLE, SKILL_FLAG_SINGLE_SLOT | SKILL_FLAG_LIMITED);
    unsigned single1 = FindSkill(SKILL_FLAG_SINGLE_SLOT, SKILL_FLAG_LIMITED | SKILL_FLAG_REPEATABLE);
    unsigned single2 = FindSkill(SKILL_FLAG_SINGLE_SLOT, SKILL_FLAG_LIMITED | SKILL_FLAG_REPEATABLE, 1);
    unsigned limited[4];
    // The four searches share one filter, so a nonzero limited[3] proves that the three before it
    // were found too. That is why the assertion below tests only the last.
    for (unsigned i = 0; i < 4; ++i)
        limited[i] = FindSkill(SKILL_FLAG_LIMITED, SKILL_FLAG_SINGLE_SLOT | SKILL_FLAG_REPEATABLE, i);
    ASSERT_TRUE(plain && plain2 && repeatable && single1 && single2 && limited[3]);

    struct Case {
        const char *name;
        unsigned skill;
        // Slot the new skill would take over, which is then left out of the conflict check. The
        // value 8 lies past the last slot, 7, and so replaces nothing.
        unsigned replaceSlot;
        // Skill ids by slot, 0 for an empty one.
        u32 bar[8];
        // Bit n stands for a conflict with slot n: 0x21 is slots 0 and 5, 0x04 is slot 2.
        u32 expected;
    };
    const Case cases[] = {
        {"same skill twice", plain, 8, {plain, 0, 0, 0, 0, plain, 0, 0}, 0x21},
        {"repeatable skill", repeatable, 8, {repeatable, 0, 0, 0, 0, repeatable, 0, 0}, 0},
        {"other skill", plain, 8, {plain2, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"second single-slot", single2, 8, {0, 0, single1, 0, 0, 0, 0, 0}, 0x04},
        {"replacing the single-slot", single2, 2, {0, 0, single1, 0, 0, 0, 0, 0}, 0},
        // Counting from slot 7 down, the third limited skill met conflicts.
        {"fourth limited", limited[3], 8, {limited[0], 0, 0, limited[1], 0, 0, limited[2], 0}, 0x01},
        {"fourth limited replacing one", limited[3], 3, {limited[0], 0, 0, limited[1], 0, 0, limited[2], 0}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.replaceSlot, c.bar), c.expected) << c.name;

    // Titles 5 and 6 exclude each other.
    unsigned title5 = 0, title6 = 0;
    // Takes the first suitable skill of either title and stops as soon as both are known.
    for (unsigned s = 1; s < SKILLS && !(title5 && title6); ++s) {
        const SkillConst *k = ConstSkillGet(s);
        // Skills with any of the three flags are passed over, so that only the title rule can
        // cause the conflict expected below.
        if (k->flags & plainMask)
            continue;
        if (k->title == 5 && !title5)
            title5 = s;
        if (k->title == 6 && !title6)
            title6 = s;
    }
    ASSERT_TRUE(title5 && title6);
    u32 bar[8] = {0, title6, 0, 0, 0, 0, 0, 0};
    // The title 6 skill sits in slot 1, hence bit 1.
    EXPECT_EQ(ConstSkillGetBarConflicts(title5, 8, bar), 0x02u);
}

TEST(ConstSkillTest, MapsAndTypes) {
    // 823 and 836 are the inclusive ends of a range, with 822 and 837 just outside. 796 is
    // accepted on its own, as 797 is refused.
    EXPECT_TRUE(ConstIsSealedDeckMap(796));
    EXPECT_TRUE(ConstIsSealedDeckMap(823));
    EXPECT_TRUE(ConstIsSealedDeckMap(836));
    EXPECT_FALSE(ConstIsSealedDeckMap(822));
    EXPECT_FALSE(ConstIsSealedDeckMap(837));
    EXPECT_FALSE(ConstIsSealedDeckMap(797));
    EXPECT_TRUE(ConstIsAllSkillsMap(721));
    EXPECT_TRUE(ConstIsAllSkillsMap(725));
    EXPECT_FALSE(ConstIsAllSkillsMap(720));
    EXPECT_FALSE(ConstIsAllSkillsMap(726));
    // Goes through types 0 to 29, so a type wrongly added to the four accepted ones fails as well
    // as one that is missing.
    for (unsigned type = 0; type < 30; ++type)
        EXPECT_EQ(ConstSkillTypeKeepsMoving(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

TEST(ConstSkillTest, SealedDeckMatchesTheModel) {
    auto decks = ConstVectors("deck");
    ASSERT_GT(decks.size(), 1000u);
    for (const ConstVector &v : decks) {
        std::vector<unsigned> a = ConstNumbers(v.args);
        TArray<u32> deck;
        // The arguments in vector order are seed, size, profession and the flag that leaves out
        // single-slot skills.
        ConstSealedDeckBuild(&deck, a[0], a[1], a[2], a[3]);
        std::vector<unsigned> got(deck.Ptr(), deck.Ptr() + deck.Count());
        // Comparing vectors also compares order, so the builder must draw its skills in the
        // model's sequence and not merely pick the same set.
        EXPECT_EQ(got, ConstNumbers(v.result)) << "seed " << a[0] << " size " << a[1] << " profession " << a[2]
                                               << " noSingle " << a[3];
    }
    TArray<u32> empty;
    // Profession 11 is one past the last that the other deck tests use, and gives an empty deck.
    ConstSealedDeckBuild(&empty, 0, 20, 11, FALSE);
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(ConstSkillTest, SealedDeckContainsAgreesWithTheBuilder) {
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> pools;
    // Keyed by profession and single flag; ten professions times two flag values make the 20 pools
    // asserted below.
    for (const ConstVector &v : ConstVectors("pool"))
        pools[{std::stoul(v.args[0]), std::stoul(v.args[1])}] = ConstNumbers(v.result);
    ASSERT_EQ(pools.size(), 20u);
    const u32 seeds[] = {1, 77, 0x12345678, 0x7FFFFFFE, 987654321};
    for (u32 seed : seeds) {
        for (unsigned p = 1; p <= 10; ++p) {
            TArray<u32> deck;
            // Built with noSingle FALSE, so that one deck can answer for both the normal and the
            // single-slot pool.
            ConstSealedDeckBuild(&deck, seed, 20, p, FALSE);
            std::set<unsigned> inDeck(deck.Ptr(), deck.Ptr() + deck.Count());
            for (unsigned single = 0; single < 2; ++single) {
                for (unsigned skill : pools[{p, single}]) {
                    // Every skill of the pool is asked for, not just the drawn ones, so wrong
                    // positives are caught too. A set's count is 0 or 1 and compares directly with
                    // the BOOL.
                    EXPECT_EQ(ConstSealedDeckContains(skill, seed, p, single), (BOOL)inDeck.count(skill))
                        << "seed " << seed << " profession " << p << " skill " << skill << " single " << single;
                }
            }
        }
    }
    // Corner inputs with no deck behind them: seed 0 accepts the skill, and so does skill id 0.
    // With profession 0 the answer differs between skill 2 with the single flag and skill 1
    // without it.
    EXPECT_TRUE(ConstSealedDeckContains(1234, 0, 5, FALSE));
    EXPECT_TRUE(ConstSealedDeckContains(0, 99, 0, FALSE));
    EXPECT_TRUE(ConstSealedDeckContains(2, 99, 0, TRUE));
    EXPECT_FALSE(ConstSealedDeckContains(1, 99, 0, FALSE));
}

TEST(ConstSkillTest, SealedDeckSizes) {
    // Indexed by profession; entry 0 is a filler, as the loop starts at 1.
    const unsigned normal[] = {0, 17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
    const unsigned single[] = {0, 3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
    for (unsigned p = 1; p <= 10; ++p) {
        TArray<u32> deck, noSingle;
        // The requested 20 is not an upper limit here: profession 2 ends with 19 + 4 = 23 skills,
        // profession 4 with 20 + 5 = 25.
        ConstSealedDeckBuild(&deck, 4242, 20, p, FALSE);
        ConstSealedDeckBuild(&noSingle, 4242, 20, p, TRUE);
        // Professions 3 and 8 have no fixed skill: their "none" entry is never added, and the
        // draws make up the count.
        EXPECT_EQ(deck.Count(), normal[p] + single[p]) << p;
        EXPECT_EQ(noSingle.Count(), normal[p]) << p;
        for (unsigned i = 0; i < deck.Count(); ++i)
            EXPECT_LT(deck[i], SKILLS);
        // A request smaller than the usual deck is met exactly, whatever the profession.
        TArray<u32> small;
        ConstSealedDeckBuild(&small, 4242, 8, p, FALSE);
        EXPECT_EQ(small.Count(), 8u) << p;
    }
}

}  // namespace
