// The decoded character summary's rules the Python model does not cover (Update, the short forms
// keeping the look, accessors) and the list built from the account.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharSummary.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Ui/UiChSummary.h"
#include "Tests/TestSupport.h"

namespace {

// Checks how a UiChSummary takes live values through Update, what Decode keeps or resets, and how
// UiChBuildItems and UiChSlotOrderBuild turn an account's characters into a list and a packed slot
// order. Live bundles one full set of Update arguments, so a test changes a field and calls
// UpdateInto again to see whether a change is reported. The first test replaces the map flag
// lookup before its first Update. The list test writes to the shared account state and empties it
// at the end.
const u32 kNoGuild[4] = {};
// One nonzero word, and not the first, is enough for HasGuild to be true.
const u32 kGuild[4] = {0, 0, 9, 0};
// Values for the same part share their last digit, so a mix-up of parts or arrays shows in the
// result. The arrays hold five entries, so Update must cut a larger count before it reads them.
const u32 kIds[5] = {11, 12, 13, 14, 15}, kColors[5] = {21, 22, 23, 24, 25}, kDyes[5] = {31, 32, 33, 34, 35};

// The placeholder tables flag no map; map 7 stands for one that is never kept.
constexpr u32 kPlainMap = 6, kFlaggedMap = 7;
// Bit 0x400 is what keeps a map from being stored. Other ids get 0x1, which shows that a nonzero
// flag word alone does not block a map.
u32 TestMapFlags(u32 mapId) {
    return mapId == kFlaggedMap ? 0x400 : 0x1;
}

// The defaults differ from a fresh summary, for example level 20 against 0 and chapter 2 against
// 1, so the first UpdateInto reports a change.
struct Live {
    u32 isPvp = 0;
    BOOL takeLocation = TRUE;
    u32 map = 0, serverValue = 77;
    const u32 *guild = kGuild;
    // The profession sits above bit 20: 0x00300000 >> 20 is 3, the value GetProfession must
    // return.
    u32 appearance = 0x00300000, chapter = 2;
    unsigned parts = 3;
    u32 secondary = 4, level = 20, visibility = 1;

    BOOL UpdateInto(UiChSummary *s) const {
        return s->Update(isPvp, takeLocation, map, serverValue, guild, appearance, chapter, parts, kIds, kColors,
                         kDyes, secondary, level, visibility);
    }
};

}  // namespace

TEST(UiChSummaryTest, UpdateStoresLiveValuesAndReportsOnlyChanges) {
    UiChSummarySetMapFlagsForTest(TestMapFlags);
    const u32 plain = kPlainMap, flagged = kFlaggedMap;
    Live live;
    live.map = plain;
    UiChSummary s;
    ASSERT_TRUE(live.UpdateInto(&s));
    EXPECT_EQ(s.mapId, plain);
    EXPECT_EQ(s.serverValue, 77u);
    EXPECT_TRUE(s.HasGuild());
    EXPECT_EQ(s.GetProfession(), 3u);
    ASSERT_EQ(s.parts.Count(), 3u);
    u32 id, color, dye;
    EXPECT_TRUE(s.GetPart(2, &id, &color, &dye));
    // Packs three two-digit values into one number: 13 * 10000 + 23 * 100 + 33 is 132333.
    EXPECT_EQ(id * 10000 + color * 100 + dye, 132333u);
    // Index 3 is one past the last part. GetPart must then fail and also zero all three outputs,
    // which still hold part 2 from the call before.
    EXPECT_FALSE(s.GetPart(3, &id, &color, &dye));
    EXPECT_EQ(id | color | dye, 0u);

    // The same values again, visibility aside, are no change; without the location they are
    // compared without it.
    live.visibility = 0;
    EXPECT_FALSE(live.UpdateInto(&s));
    // When nothing else differs, Update leaves the summary alone, so the new visibility 0 is not
    // stored either.
    EXPECT_EQ(s.visibilityFlag, 1u);
    Live elsewhere = live;
    elsewhere.takeLocation = FALSE;
    elsewhere.map = plain + 1;
    EXPECT_FALSE(elsewhere.UpdateInto(&s));

    const struct {
        const char *name;
        void (*change)(Live *);
    } changes[] = {
        {"pvp", [](Live *l) { l->isPvp = 1; }},
        {"appearance", [](Live *l) { l->appearance ^= 1; }},
        {"level", [](Live *l) { ++l->level; }},
        {"chapter", [](Live *l) { l->chapter = 3; }},
        {"secondary", [](Live *l) { l->secondary = 5; }},
        {"guild", [](Live *l) { l->guild = kNoGuild; }},
        {"server value", [](Live *l) { ++l->serverValue; }},
        {"part count", [](Live *l) { l->parts = 2; }},
    };
    // Each row starts from its own fresh copy, so no change can hide behind an earlier one. The
    // second call must return false, which proves that the change was stored and not just noticed.
    for (const auto &row : changes) {
        UiChSummary copy;
        ASSERT_TRUE(live.UpdateInto(&copy));
        Live changed = live;
        row.change(&changed);
        EXPECT_TRUE(changed.UpdateInto(&copy)) << row.name;
        EXPECT_FALSE(changed.UpdateInto(&copy)) << row.name;
    }

    // A map with the flag never becomes the location, though the rest is stored; one past the
    // table always does.
    Live away = live;
    away.map = flagged;
    away.serverValue = 5;
    away.level = 21;
    EXPECT_TRUE(away.UpdateInto(&s));
    // The server value belongs to the location: with map 7 refused, 77 stays and 5 is dropped,
    // while level 21 still goes in. Map 900 below is accepted, and then the 5 is stored with it.
    EXPECT_EQ(s.mapId, plain);
    EXPECT_EQ(s.serverValue, 77u);
    EXPECT_EQ(s.level, 21u);
    away.map = 900;
    EXPECT_TRUE(away.UpdateInto(&s));
    EXPECT_EQ(s.mapId, 900u);
    EXPECT_EQ(s.serverValue, 5u);

    // More parts than a summary holds keep the first five, with a log line.
    CTestLog log;
    Live many = live;
    many.parts = 7;
    EXPECT_TRUE(many.UpdateInto(&s));
    EXPECT_EQ(s.parts.Count(), 5u);
    EXPECT_FALSE(log.Take().empty());
    UiChSummarySetMapFlagsForTest(nullptr);
}

TEST(UiChSummaryTest, APvpCharacterOfChapterOneIsStoredWithChapterZero) {
    Live live;
    live.isPvp = 1;
    live.chapter = 1;
    UiChSummary s;
    ASSERT_TRUE(live.UpdateInto(&s));
    EXPECT_EQ(s.chapter, 0u);
    // The same live values are no change, though chapter 1 was stored as 0.
    EXPECT_FALSE(live.UpdateInto(&s));
    // Without PvP the same chapter 1 is stored unchanged, so the mapping to 0 depends on both
    // values.
    live.isPvp = 0;
    EXPECT_TRUE(live.UpdateInto(&s));
    EXPECT_EQ(s.chapter, 1u);
}

TEST(UiChSummaryTest, ShortFormsKeepTheLookAndFailuresResetEverything) {
    Live live;
    // A stored location is needed first, or the later check for map 0 would prove nothing.
    live.map = 900;
    UiChSummary s;
    ASSERT_TRUE(live.UpdateInto(&s));
    // The first four bytes are the appearance, lowest byte first: 45 23 10 00 gives 0x00102345.
    // The 0xEE bytes must not reach it.
    const u8 eight[8] = {0x45, 0x23, 0x10, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
    // Starts as TRUE so that the check below proves Decode wrote it.
    BOOL outdated = TRUE;
    EXPECT_EQ(s.Decode(sizeof(eight), eight, &outdated), 1);
    EXPECT_FALSE(outdated);
    EXPECT_EQ(s.appearance, 0x00102345u);
    // The short form carries no location or guild, so these go back to their defaults, while
    // parts, level and chapter keep what Update stored.
    EXPECT_EQ(s.mapId, 0u);
    EXPECT_EQ(s.serverValue, UI_CH_SUMMARY_SERVER_VALUE);
    EXPECT_FALSE(s.HasGuild());
    EXPECT_EQ(s.parts.Count(), 3u);
    EXPECT_EQ(s.level, 20u);
    EXPECT_EQ(s.chapter, 2u);

    const u8 zero = 0;
    EXPECT_EQ(s.Decode(1, &zero, &outdated), 1);
    EXPECT_EQ(s.appearance, 0u);
    EXPECT_EQ(s.parts.Count(), 3u);

    // A record of a later version: every member back to its default, and a clear log line.
    TArray<u8> record;
    s.Encode(&record);
    // The record is otherwise valid, so the version in its first byte is the only reason for
    // Decode to fail.
    record[0] = 7;
    CTestLog log;
    EXPECT_EQ(s.Decode(record.Count(), record.Ptr(), &outdated), 0);
    EXPECT_FALSE(log.Take().empty());
    const UiChSummary fresh;
    // Compares six consecutive u32 from appearance on, so moving or adding members there changes
    // what this line covers.
    EXPECT_EQ(0, memcmp(&s.appearance, &fresh.appearance, sizeof(u32) * 6));
    EXPECT_EQ(s.parts.Count(), 0u);
    EXPECT_EQ(s.level + s.mapId + s.isPvp + s.profSecondary + s.visibilityFlag, 0u);
    EXPECT_EQ(s.serverValue, UI_CH_SUMMARY_SERVER_VALUE);
    // Checked apart from the sum because the default chapter is 1, not 0.
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_EQ(s.Decode(5, nullptr, nullptr), 0);
}

TEST(UiChSummaryTest, TheListHoldsListedCharactersByNameThenEmptySlotsUpToTheTotal) {
    VcAccountState *account = VcAuthAccount();
    const auto character = [](const char16_t *name, u32 state) {
        CharSummary c = {};
        c.state = state;
        StrCopy(c.name, name, arrsize(c.name));
        return c;
    };
    // The total is 2 slots plus the extra ones: 2 + 1 is 3, and 2 + 1000 is cut to 255 with a log
    // line. Three characters against 2 slots give 3 items, so none is dropped. State 3600 marks a
    // removed character, which is left out.
    const struct {
        const char *name;
        std::vector<CharSummary> characters;
        u16 extraSlots;
        unsigned wantChars, wantItems;
        bool logged;
    } rows[] = {
        {"only a removed one", {character(u"Gone", 3600)}, 0, 0, 2, false},
        {"two and a removed one", {character(u"Zed", 0), character(u"Gone", 3600), character(u"Amy", 0)}, 1, 2, 3,
         false},
        {"more slots than a byte holds", {character(u"Amy", 0)}, 1000, 1, 255, true},
        {"more characters than slots", {character(u"C", 0), character(u"B", 0), character(u"A", 0)}, 0, 3, 3,
         false},
    };
    for (const auto &row : rows) {
        account->characters = row.characters;
        account->features = {{1, row.extraSlots}};
        CTestLog log;
        TArray<CharListItem> items;
        // Starts at a value no row expects, so a count that was never written fails.
        unsigned chars = 99;
        UiChBuildItems(&items, &chars);
        EXPECT_EQ(chars, row.wantChars) << row.name;
        ASSERT_EQ(items.Count(), row.wantItems) << row.name;
        EXPECT_EQ(!log.Take().empty(), row.logged) << row.name;
        for (unsigned i = 0; i < items.Count(); ++i) {
            EXPECT_EQ(items[i].index, UI_CH_SLOT_NONE) << row.name;
            EXPECT_EQ(items[i].character.name[0] != 0, i < chars) << row.name;
            // Stops before the empty slots, whose empty names would sort ahead of the real ones.
            if (i && i < chars) {
                EXPECT_LT(StrCmp(items[i - 1].character.name, items[i].character.name), 0) << row.name;
            }
        }
    }
    account->characters.clear();
    account->features.clear();
}

// After a delete the list is one item shorter than the slots it was given: the last slot is kept.
TEST(UiChSummaryTest, AnOrderBuiltAfterADeleteKeepsTheLastSlot) {
    CharListItem items[2] = {{2, {}}, {0, {}}};
    items[0].character.name[0] = u'A';
    items[1].character.name[0] = u'B';
    // Filled with ones so that the zero expected in out[1] must have been written.
    char16_t out[3] = {1, 1, 1};
    UiChSlotOrderBuild(items, 2, out, 3);
    // Each item's index plus one takes a byte, the first item in the low one: 2 + 1 is 3 and 0 + 1
    // is 1, giving 0x0103. Index 2 survives although only two items are left.
    EXPECT_EQ(out[0], char16_t(3 | 1 << 8));
    EXPECT_EQ(out[1], 0);
}
