// Id sets against std::unordered_set, and keyword tables.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "Base/Services/IdCache.h"
#include "Base/Services/TokenTable.h"

// A fixed seed gives the same ids on every run, so a failure can be repeated. The reference set
// receives each id the cache receives, and the two are compared after every round. The cache
// starts at Init(8) and has to grow many times to hold them all.
TEST(IdCacheTest, MatchesAStandardSetFarPastItsCapacity) {
    std::mt19937 rng(16);
    CIdCache cache;
    cache.Init(8);
    std::unordered_set<u32> reference;
    std::vector<u32> added;
    // Small ids collide often: the same slots and many duplicates; 0 is never a member.
    auto nextId = [&]() { return (rng() & 1) ? rng() % 4096 : rng(); };
    for (unsigned round = 0; round < 200; ++round) {
        // Rounds 0, 3, 6 and so on add a batch and the others a single id, which gives 67 batches
        // and 133 single adds in 200 rounds.
        if (round % 3) {
            u32 id = nextId();
            // The test on id comes first so that a zero never enters the reference. Add must then
            // answer FALSE for zero just as it does for a duplicate.
            bool fresh = id && reference.insert(id).second;
            EXPECT_EQ(cache.Add(id), fresh ? TRUE : FALSE) << id;
        } else {
            std::vector<u32> batch(rng() % 40);
            for (u32 &id : batch)
                id = nextId();
            if (!batch.empty())
                batch[0] = 0;
            // The batch size is rng() % 40, so it can be 0. AddArray then gets a count of 0 and
            // must add nothing.
            cache.AddArray((unsigned)batch.size(), batch.data());
            for (u32 id : batch)
                if (id)
                    reference.insert(id);
        }
        // Stops at the first round where the sizes differ, before later rounds can hide which add
        // went wrong.
        ASSERT_EQ(cache.Count(), reference.size());
    }
    EXPECT_FALSE(cache.Contains(0));
    for (u32 id : reference)
        EXPECT_TRUE(cache.Contains(id)) << id;
    // About half of the draws cover the whole 32-bit range and almost never hit a member. Counting
    // the misses proves that the loop tested absent ids too.
    unsigned misses = 0;
    for (unsigned i = 0; i < 20000; ++i) {
        u32 id = nextId();
        EXPECT_EQ(cache.Contains(id), reference.count(id) ? TRUE : FALSE) << id;
        misses += !reference.count(id);
    }
    EXPECT_GT(misses, 1000u);

    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    for (u32 id : reference)
        EXPECT_FALSE(cache.Contains(id));
}

TEST(IdCacheTest, AddsCountOnlyNewIds) {
    CIdCache cache;
    // Lookups must work on a set that has had neither Init nor an add.
    EXPECT_FALSE(cache.Contains(5));
    const u32 ids[] = {5, 5, 9};
    cache.AddArray(3, ids);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_FALSE(cache.Add(0));
    EXPECT_FALSE(cache.Add(9));
    // A set without Init grows from nothing, one id at a time.
    CIdCache grown;
    // Multiples of 64 share their six low bits, which is a hard input for a table that takes the
    // slot from the low bits.
    for (u32 id = 1; id <= 100; ++id)
        EXPECT_TRUE(grown.Add(id * 64));
    EXPECT_EQ(grown.Count(), 100u);
    EXPECT_TRUE(grown.Contains(6400));
    EXPECT_FALSE(grown.Contains(6401));
}

TEST(TokenTableTest, FirstMatchInProbeOrderAndWholeTexts) {
    const TokenDef defs[] = {{u"b", 1}, {u"bold", 2}};
    CTokenTable table;
    table.Init(2, defs);
    const char16_t *text = u"bold text";
    unsigned id = 0;
    // Both keywords begin the text, and the shorter one is met first. The cursor moves past "b"
    // alone and stops at 'o', although "bold" would match more. Find compares whole texts, so it
    // tells the two apart.
    EXPECT_TRUE(table.MatchPrefix(&text, &id));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(text[0], u'o');
    EXPECT_TRUE(table.Find(u"BOLD", &id));
    EXPECT_EQ(id, 2u);
    EXPECT_TRUE(table.Find(u"B", &id));
    EXPECT_EQ(id, 1u);
}

TEST(TokenTableTest, PrefixesAndCase) {
    const TokenDef defs[] = {{u"color", 10}, {u"colour", 11}, {u"size", 12}, {u"br", 13},
                             {u"font", 14}, {u"Link", 15}};
    CTokenTable table;
    table.Init((unsigned)std::size(defs), defs);
    // The advance is how many units MatchPrefix moves the cursor. A miss gives the id 0xFFFFFFFF
    // and leaves the cursor where it was.
    struct Case {
        const char16_t *text;
        BOOL prefix;
        unsigned prefixId;
        unsigned advance;
        BOOL whole;
        unsigned wholeId;
    } const cases[] = {
        {u"SIZE=3", TRUE, 12, 4, FALSE, 0xFFFFFFFF},
        {u"size", TRUE, 12, 4, TRUE, 12},
        {u"siz", FALSE, 0xFFFFFFFF, 0, FALSE, 0xFFFFFFFF},
        {u"b", FALSE, 0xFFFFFFFF, 0, FALSE, 0xFFFFFFFF},
        {u"", FALSE, 0xFFFFFFFF, 0, FALSE, 0xFFFFFFFF},
        {u"Br", TRUE, 13, 2, TRUE, 13},
        {u"brx", TRUE, 13, 2, FALSE, 0xFFFFFFFF},
        {u"colour", TRUE, 11, 6, TRUE, 11},
        {u"color:red", TRUE, 10, 5, FALSE, 0xFFFFFFFF},
        {u"link", TRUE, 15, 4, TRUE, 15},
        {u"\u00C9font", FALSE, 0xFFFFFFFF, 0, FALSE, 0xFFFFFFFF},
        {u"fonts", TRUE, 14, 4, FALSE, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        const char16_t *cursor = c.text;
        unsigned id = 0;
        EXPECT_EQ(table.MatchPrefix(&cursor, &id), c.prefix) << (int)(&c - cases);
        EXPECT_EQ(id, c.prefixId) << (int)(&c - cases);
        EXPECT_EQ(cursor, c.text + c.advance) << (int)(&c - cases);
        // Find starts again from c.text, not from the moved cursor. The id still holds the prefix
        // result, so a miss has to overwrite it: "brx" gives 13 for the prefix and then 0xFFFFFFFF
        // for the whole text.
        EXPECT_EQ(table.Find(c.text, &id), c.whole) << (int)(&c - cases);
        EXPECT_EQ(id, c.wholeId) << (int)(&c - cases);
    }
}

TEST(TokenTableTest, NamesByIdThroughCollidingAndRepeatedIds) {
    // Four keywords in eight slots: ids 1, 9 and 17 share a home slot, and id 9 is defined
    // twice (the first definition names it).
    const TokenDef defs[] = {{u"one", 1}, {u"nine", 9}, {u"seventeen", 17}, {u"NINE", 9}};
    CTokenTable table;
    EXPECT_EQ(table.GetName(1), nullptr);
    table.Init((unsigned)std::size(defs), defs);
    // These compare addresses, not characters, so GetName must return the very string of the
    // definition. For id 9 that is the "nine" entry and not "NINE".
    EXPECT_EQ(table.GetName(1), defs[0].name);
    EXPECT_EQ(table.GetName(9), defs[1].name);
    EXPECT_EQ(table.GetName(17), defs[2].name);
    // Id 25 is also 1 modulo 8, so its search runs through the slots of 1, 9 and 17 and must still
    // end without a match.
    for (unsigned id : {0u, 2u, 25u, 0xFFFFFFFFu})
        EXPECT_EQ(table.GetName(id), nullptr) << id;
    // The id table does not disturb the name lookups.
    unsigned id = 0;
    EXPECT_TRUE(table.Find(u"Seventeen", &id));
    EXPECT_EQ(id, 17u);
}

TEST(TokenTableTest, EmptyTokensAreRefused) {
    const TokenDef defs[] = {{u"a", 1}, {u"", 2}};
    CTokenTable table;
    EXPECT_EXIT(table.Init(2, defs), testing::ExitedWithCode(1), "m_hashLength");
}
