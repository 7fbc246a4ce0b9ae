// The guild client's records, queries, alliance and territory records, driven through the
// operations the guild messages call.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace GuildCliTestNs {

// The UI messages posted, as "id value..." with the payload words that matter for the id.
std::vector<std::string> g_posts;

// Turns a posted message into text during the call itself, so no payload pointer is kept after it
// returns. The id is stored less its 0x10000000 base, and Ui must subtract the same base for the
// lines to match. Ids without a case are still recorded, by number alone, so an unexpected message
// breaks the comparison.
void Tap(unsigned id, const void *payload, void *) {
    std::string line = std::to_string(id - 0x10000000u);
    switch (id) {
    case UI_MSG_ALLIANCE_MEMBER:
        line += " " + std::to_string(*(const u32 *)payload);
        break;
    case UI_MSG_ALLIANCE_CHANGED: {
        auto *e = (const GuildAllianceEntry *)payload;
        line += " " + std::to_string(e->guildId) + ":" + std::to_string(e->role);
        break;
    }
    // Both ids carry the same notice. The guild is read from the notice and again from the record
    // it points to, so "3 3" shows that the two agree.
    case UI_MSG_GUILD_RANK_CHANGED:
    case UI_MSG_GUILD_RANK_CHANGED_2: {
        auto *n = (const WorldGuildRecordNotice *)payload;
        line += " " + std::to_string(n->guild) + " " + std::to_string(n->record->guildId);
        break;
    }
    default:
        break;
    }
    g_posts.push_back(line);
}

// Builds an expected line in the exact form Tap records. With no words the separating space is
// left out as well, since Tap adds one only together with a value.
std::string Ui(u32 id, const std::string &words = "") {
    return std::to_string(id - 0x10000000u) + (words.empty() ? "" : " " + words);
}

// The first word is n itself, so different numbers give different keys, while the same number
// rebuilds the same key anywhere. Key(2) is {2, 6, 0xfffffffd, 0x5a5a0002}.
GuildKey Key(u32 n) {
    return {{n, n * 3, ~n, 0x5a5a0000u + n}};
}

// A record message's fields for guild id at key n; the full-form values are distinct.
GuildRecordFields Fields(u32 guild, u32 key, u32 status = 25, u32 faction = 1, u32 factionValue = 10) {
    GuildRecordFields f = {};
    f.guildId = guild;
    f.key = Key(key);
    // The name is 47 units long and the tag 5, both more than the record keeps, so each stored
    // record also goes through the cutting.
    f.name = u"Order of the Long Name That Overflows Its Field";
    f.tag = u"TAGGY";
    f.status = status;
    f.value172 = 2;
    // The words differ so that a test can tell which one it read: word 0 is 1, and word 5 prints
    // as 4660, the decimal of 0x1234.
    f.cape = {{1, 2, 3, 4, 5, 0x1234, 7}};
    f.faction = faction;
    f.factionValue = factionValue;
    f.value124 = 124;
    f.value112 = 112;
    f.value40 = 40;
    f.flags = 0;
    return f;
}

// Narrows by dropping the high byte of each unit, which is enough for the ASCII texts used here. A
// null pointer becomes "null" and an empty text "", so expectations can tell a missing text from
// an empty one.
std::string Text(const char16_t *text) {
    if (!text)
        return "null";
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

// value40/value112/value124/value172/flags of a guild.
std::string Values(u32 guild) {
    const GuildRecord *r = GuildCliFindRecord(guild);
    if (!r)
        return "null";
    return std::to_string(r->value40) + "/" + std::to_string(r->value112) + "/" + std::to_string(r->value124) + "/" +
           std::to_string(r->value172) + "/" + std::to_string(r->flags);
}

// The guild ids and roles of the alliance in enumeration order.
std::string Enumerated() {
    std::string out;
    // Passing null starts the walk, passing an entry asks for the one after it, and null ends it.
    // An alliance with nothing to show gives an empty string.
    for (const GuildAllianceEntry *e = GuildCliAllianceEnum(nullptr); e; e = GuildCliAllianceEnum(e))
        out += (out.empty() ? "" : " ") + std::to_string(e->guildId) + ":" + std::to_string(e->role);
    return out;
}

// The own guild 1 at key 1 with its own entry, as the membership message leaves it.
void JoinOwnGuild(u32 rank = 5) {
    // The record has to be stored first, because the last step looks it up and hands it on as the
    // own entry. The default rank of 5 matters to the leader checks: at rank 4 the player no
    // longer counts as the alliance leader.
    GuildCliStoreRecord(Fields(1, 1), TRUE);
    GuildCliContext *c = GuildCliGetContext();
    c->guildId = 1;
    c->guildKey = Key(1);
    c->rank = rank;
    GuildCliAllianceSetOwn(GuildCliFindRecord(1));
}

class GuildCliTest : public PropContextTest {
protected:
    // The list of posts is global and outlives a test, so it is emptied before the tap goes in.
    // The tap is removed before the base tear-down, which keeps messages posted there out of the
    // list.
    void SetUp() override {
        PropContextTest::SetUp();
        g_posts.clear();
        WorldUiTapSet(Tap, nullptr);
    }
    void TearDown() override {
        WorldUiTapSet(nullptr, nullptr);
        PropContextTest::TearDown();
    }
    // Reading also empties the list. Tests use it to check messages and, with the result ignored,
    // to throw away those of their set-up steps.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_posts);
        return out;
    }
};

// The records' and the alliance's rules, each case from a fresh context: what the steps leave, as
// the queries (the world table's among them) answer it.
TEST_F(GuildCliTest, RecordAndAllianceRules) {
    // Each case folds its results into one string, so a single comparison covers them all and a
    // failure prints the whole outcome beside the expected one.
    struct Case {
        const char *name;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {"the cape shows from status 20",
         [] {
             // The two records sit on either side of the limit: 19 gives no cape and 20 gives one.
             GuildCliStoreRecord(Fields(3, 3, 19), FALSE);
             GuildCliStoreRecord(Fields(4, 4, 20), FALSE);
             const GuildCape *cape = GuildCliGetCape(4);
             return Text(GuildCliGetCape(3) ? u"cape" : nullptr) + " " +
                    (cape ? std::to_string(cape->words[5]) : "null");
         },
         "null 4660"},
        {"texts are cut to their fields",
         [] {
             GuildCliStoreRecord(Fields(3, 3), FALSE);
             return std::to_string(Text(GuildCliGetName(3)).size()) + " " + Text(GuildCliGetTag(3));
         },
         "31 TAGG"},
        {"a short form of the same key keeps the full form's values",
         [] {
             // The message's flags word of 1 reads back as 6, so the record's flag bits are not
             // the message's bits. value124 ends at 0 although both messages carry 124; value40,
             // value112 and value172 survive the short form.
             GuildRecordFields f = Fields(3, 3);
             f.flags = 1;
             GuildCliStoreRecord(f, TRUE);
             GuildCliStoreRecord(Fields(3, 3), FALSE);
             return Values(3);
         },
         "40/112/0/2/6"},
        {"a short form of another key clears them",
         [] {
             // Same guild id, but the key changes from 3 to 9, so nothing of the full form carries
             // over. value172 falls back to 7, the value an unknown guild answers too, and not to
             // 0.
             GuildCliStoreRecord(Fields(3, 3), TRUE);
             GuildCliStoreRecord(Fields(3, 9), FALSE);
             return Values(3);
         },
         "0/0/0/7/0"},
        {"a replaced record is found by its new key only",
         [] {
             // The final size of 1 shows that the old key's index entry was taken out and that
             // storing key 9 twice did not add a second one.
             GuildCliStoreRecord(Fields(3, 3), TRUE);
             GuildCliStoreRecord(Fields(3, 9), FALSE);
             GuildCliStoreRecord(Fields(3, 9), TRUE);
             const GuildRecord *byOld = GuildCliFindRecordByKey(Key(3));
             const GuildRecord *byNew = GuildCliFindRecordByKey(Key(9));
             return std::string(byOld ? "old" : "-") + " " + (byNew ? std::to_string(byNew->guildId) : "-") + " " +
                    std::to_string(GuildCliGetContext()->guilds.byKey.size());
         },
         "- 3 1"},
        {"flag bit 1 names the flagged guild",
         [] {
             // Guild 7 arrives afterwards with no flags and must not take the mark away from guild
             // 6. The 0 shows that this bit does not set what GuildCliHasFlag4 reads.
             GuildRecordFields f = Fields(6, 6);
             f.flags = 2;
             GuildCliStoreRecord(f, FALSE);
             GuildCliStoreRecord(Fields(7, 7), FALSE);
             return std::to_string(GuildCliGetFlaggedGuildId()) + " " + std::to_string(GuildCliHasFlag4(6));
         },
         "6 0"},
        {"unknown guilds answer the defaults",
         [] {
             // value starts at 9 so that the expected 0 proves the call writes its outputs for an
             // unknown guild too. The faction answered then is 4.
             u32 faction = 0, value = 9;
             GuildCliGetFaction(70000, &faction, &value);
             // Without a guild, guild 0 is none, even with a record at id 0.
             GuildCliStoreRecord(Fields(0, 8, 45), FALSE);
             return Text(GuildCliGetName(5)) + " " + std::to_string(GuildCliGetStatus(5)) + " " +
                    std::to_string(GuildCliGetValue172(5)) + " " + std::to_string(faction) + ":" +
                    std::to_string(value) + " " + Text(GuildCliGetName(0)) + " " +
                    std::to_string(GuildCliGetGuildHall());
         },
         "null 0 7 4:0 null " + std::to_string(MISSIONS)},
        {"the hall needs own status 40",
         [] {
             // The stored hall stays 12 throughout. The getter looks at the own record's status on
             // each call, so raising it from 39 to 40 is enough to change the answer from MISSIONS
             // to 12.
             JoinOwnGuild();
             GuildCliGetContext()->guildHall = 12;
             GuildCliStoreRecord(Fields(1, 1, 39), FALSE);
             u32 at39 = GuildCliGetGuildHall();
             GuildCliStoreRecord(Fields(1, 1, 40), FALSE);
             return std::to_string(at39) + " " + std::to_string(GuildCliGetGuildHall());
         },
         std::to_string(MISSIONS) + " 12"},
        {"the world table answers from the records",
         [] {
             // Id 0 stands for the own guild in these queries: the last number is the own entry's
             // role 3, beside role 2 for guild 2.
             JoinOwnGuild();
             GuildCliStoreRecord(Fields(2, 2), FALSE);
             GuildCliAllianceAdd(2, Key(2), 2, 0);
             const GuildCape *cape = GuildCliGetCape(0);
             return std::to_string(GuildCliGetGuildId()) + " " + Text(GuildCliGetTag(2)) + " " +
                    (cape ? std::to_string(cape->words[0]) : "null") + " " +
                    std::to_string(GuildCliGetAllianceRole(2)) + " " + std::to_string(GuildCliGetAllianceRole(0));
         },
         "1 TAGG 1 2 3"},
        {"a record arriving for an entry joins the alliance",
         [] {
             // The entry is added with id 0 because its guild is not known yet. The record that
             // follows has the same key, and through it the entry gains id 2.
             JoinOwnGuild();
             GuildCliAllianceAdd(0, Key(2), 2, 0);
             GuildCliStoreRecord(Fields(2, 2), FALSE);
             return std::to_string(GuildCliIsInAlliance(2)) + " " + Enumerated();
         },
         "1 2:2"},
        {"entries stay after the reset with guild 0",
         [] {
             // The entry keeps its role but loses its id, hence "0:2". With the own guild
             // forgotten, asking for the role of guild 0 gives 0 and not the role of that entry.
             JoinOwnGuild();
             GuildCliStoreRecord(Fields(2, 2), FALSE);
             GuildCliAllianceAdd(2, Key(2), 2, 0);
             GuildCliReset();
             return Enumerated() + " " + Text(GuildCliGetName(2)) + " " + std::to_string(GuildCliGetAllianceRole(0)) +
                    " " + std::to_string(GuildCliGetGuildId());
         },
         "0:2 null 0 0"},
        {"two leaders: the later one leads",
         [] {
             // Added as 2, 4, 3 and listed as 3, 2, 4: higher roles come first, and a new leader
             // goes ahead of an earlier one. The own guild is not listed while other entries
             // exist.
             JoinOwnGuild();
             GuildCliAllianceAdd(2, Key(2), 3, 0);
             GuildCliAllianceAdd(4, Key(4), 1, 0);
             GuildCliAllianceAdd(3, Key(3), 3, 0);
             return Enumerated() + " " + std::to_string(GuildCliGetAllianceLeader()) + " " +
                    std::to_string(GuildCliIsAllianceLeader());
         },
         "3:3 2:3 4:1 3 0"},
        {"the own guild leads alone",
         [] {
             // Two conditions are checked here: the own guild must lead the alliance and the
             // player must hold rank 5. Dropping to rank 4 leaves guild 1 as leader but turns the
             // player's answer to 0.
             JoinOwnGuild();
             GuildCliAllianceAdd(4, Key(4), 1, 0);
             u32 atRank5 = GuildCliIsAllianceLeader();
             GuildCliGetContext()->rank = 4;
             return std::to_string(GuildCliGetAllianceLeader()) + " " + std::to_string(atRank5) + " " +
                    std::to_string(GuildCliIsAllianceLeader());
         },
         "1 1 0"},
        {"an empty list enumerates the own entry once",
         [] {
             std::string none = Enumerated();
             JoinOwnGuild();
             return "[" + none + "] " + Enumerated();
         },
         "[] 1:3"},
        {"the faction sums roles above 1 of the first entry's faction",
         [] {
             // The values differ in size so that a wrongly counted guild shows in the digits.
             // Guilds 2 and 3 give 100 + 20 = 120; guild 4 would add 3000 and guild 5 40000. The
             // own guild's 10 is not counted either while other entries exist.
             JoinOwnGuild();
             GuildCliStoreRecord(Fields(2, 2, 25, 1, 100), FALSE);
             GuildCliStoreRecord(Fields(3, 3, 25, 1, 20), FALSE);
             GuildCliStoreRecord(Fields(4, 4, 25, 1, 3000), FALSE);
             GuildCliStoreRecord(Fields(5, 5, 25, 2, 40000), FALSE);
             GuildCliAllianceAdd(2, Key(2), 3, 0);
             GuildCliAllianceAdd(3, Key(3), 2, 0);
             GuildCliAllianceAdd(4, Key(4), 1, 0);  // role 1 does not count
             GuildCliAllianceAdd(5, Key(5), 2, 0);  // another faction
             GuildCliAllianceAdd(6, Key(6), 2, 0);  // no record
             u32 faction = 0, value = 0;
             GuildCliGetAllianceFaction(&faction, &value);
             return std::to_string(faction) + ":" + std::to_string(value);
         },
         "1:120"},
        {"the faction of the own guild alone",
         [] {
             u32 faction = 0, value = 0;
             GuildCliGetAllianceFaction(&faction, &value);
             std::string none = std::to_string(faction) + ":" + std::to_string(value);
             JoinOwnGuild();
             GuildCliGetAllianceFaction(&faction, &value);
             return none + " " + std::to_string(faction) + ":" + std::to_string(value);
         },
         "4:0 1:10"},
        {"the own guild leaving empties the others and keeps the own entry",
         [] {
             // Key 7 belongs to no entry and changes nothing, and key 3 removes one entry. Only
             // then does the own key clear the rest, after which the own entry is listed again.
             JoinOwnGuild();
             GuildCliAllianceAdd(2, Key(2), 3, 0);
             GuildCliAllianceAdd(3, Key(3), 2, 0);
             GuildCliAllianceLeave(Key(7));
             GuildCliAllianceLeave(Key(3));
             std::string one = Enumerated();
             GuildCliAllianceLeave(Key(1));
             return one + " / " + Enumerated();
         },
         "2:3 / 1:3"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        GuildCliClearAll();
        // This must follow the clear, which sets the field to MISSIONS and would overwrite the
        // zero.
        GuildCliGetContext()->guildHall = 0;
        EXPECT_EQ(k.run(), k.expected);
    }
}

TEST_F(GuildCliTest, RecordsAreAnnouncedWithTheirForm) {
    // The short form posts the _2 id and the full form the plain one. Storing the same guild and
    // key again is still announced.
    GuildCliStoreRecord(Fields(3, 3), FALSE);
    GuildCliStoreRecord(Fields(3, 3), TRUE);
    EXPECT_EQ(Take(), (std::vector<std::string>{Ui(UI_MSG_GUILD_RANK_CHANGED_2, "3 3"),
                                                Ui(UI_MSG_GUILD_RANK_CHANGED, "3 3")}));
}

// What the interface hears of entries coming and going.
TEST_F(GuildCliTest, AllianceChangesAreAnnouncedInOrder) {
    JoinOwnGuild();
    Take();
    GuildCliAllianceAdd(2, Key(2), 2, 0);
    GuildCliAllianceAdd(2, Key(2), 3, 0);  // the same key again: the old entry goes first
    GuildCliAllianceAdd(3, Key(3), 3, 0);
    GuildCliAllianceLeave(Key(3));
    // A role 3 entry posts a member message for the own guild 1 before its own change, which the
    // role 2 entry did not. Replacing guild 2 therefore gives member 2 for the old entry, member
    // 1, then 2:3. When leader 3 leaves, the own entry is announced again as 1:3.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          Ui(UI_MSG_ALLIANCE_CHANGED, "2:2"),
                          Ui(UI_MSG_ALLIANCE_MEMBER, "2"), Ui(UI_MSG_ALLIANCE_MEMBER, "1"),
                          Ui(UI_MSG_ALLIANCE_CHANGED, "2:3"),
                          Ui(UI_MSG_ALLIANCE_MEMBER, "1"), Ui(UI_MSG_ALLIANCE_CHANGED, "3:3"),
                          Ui(UI_MSG_ALLIANCE_MEMBER, "3"), Ui(UI_MSG_ALLIANCE_CHANGED, "1:3"),
                      }));
    // Leaving by the own key announces the own entry once more after the clear. GuildCliClearAll
    // drops that entry too, so it ends with the reset message and the list is empty.
    GuildCliAllianceLeave(Key(1));
    GuildCliClearAll();
    EXPECT_EQ(Take(), (std::vector<std::string>{Ui(UI_MSG_ALLIANCE_CLEARED), Ui(UI_MSG_ALLIANCE_CHANGED, "1:3"),
                                                Ui(UI_MSG_ALLIANCE_CLEARED), Ui(UI_MSG_GUILD_RESET)}));
    EXPECT_EQ(Enumerated(), "");
}

TEST_F(GuildCliTest, ClearingEmptiesEveryTableAndTheDisconnectKeepsTheRest) {
    JoinOwnGuild(4);
    GuildCliContext *c = GuildCliGetContext();
    StrCopy(c->announcement, u"hello", GUILD_ANNOUNCEMENT_UNITS);
    StrCopy(c->announcementAuthor, u"Ann", GUILD_PLAYER_NAME_UNITS);
    c->lastDoneToken = 5;
    c->dataReady = 1;
    EXPECT_EQ(Text(GuildCliGetAnnouncementAuthor()), "Ann");
    // Member and invitation slots hold a first element that is no real entry, so one push makes
    // the size 2 and clearing brings it back to 1. The history has no such element and ends up
    // empty.
    c->members.slots.push_back(std::make_unique<GuildMember>());
    c->invites.slots.push_back(std::make_unique<GuildInvitation>());
    c->history.events.push_back(std::make_unique<GuildHistoryEvent>());
    c->memberUpdate = std::make_unique<GuildMemberUpdate>();

    // The disconnect forgets the guild and the records, nothing else.
    GuildCliReset();
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliGetRank(), 0u);
    EXPECT_EQ(GuildCliGetName(1), nullptr);
    EXPECT_EQ(GuildCliGetLastDoneToken(), 5u);
    EXPECT_EQ(c->members.slots.size(), 2u);

    GuildCliClearAll();
    EXPECT_EQ(GuildCliGetLastDoneToken(), 0u);
    EXPECT_FALSE(GuildCliIsDataReady());
    EXPECT_EQ(GuildCliGetGuildHall(), MISSIONS);
    // The field is read directly as well, because without a guild the getter answers MISSIONS
    // whatever is stored.
    EXPECT_EQ(c->guildHall, MISSIONS);
    // An empty result here means a valid pointer to an empty text, as Text would give "null" for a
    // null one. The player name further down is expected to be null instead.
    EXPECT_EQ(Text(GuildCliGetAnnouncement()), "");
    EXPECT_EQ(Text(GuildCliGetAnnouncementAuthor()), "");
    EXPECT_EQ(GuildCliGetPlayerName(), nullptr);
    EXPECT_EQ(c->members.slots.size(), 1u);
    EXPECT_EQ(c->invites.slots.size(), 1u);
    EXPECT_TRUE(c->history.events.empty());
    EXPECT_EQ(c->memberUpdate, nullptr);
    EXPECT_EQ(GuildCliGetGuildGuid()->words[0], 0u);
}

// The hooks and the mission client's drop reach this client once the program registered it.
TEST_F(GuildCliTest, TheProgramsHooksReachTheClient) {
    // The two hooks forget different things. After the connect hook the own guild id is 0 but the
    // records remain; the reset hook drops the records too and leaves the own entry with id 0,
    // seen as "0:3".
    JoinOwnGuild();
    WorldRunConnects();
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_NE(GuildCliGetName(1), nullptr);
    WorldRunResets();
    EXPECT_EQ(GuildCliGetName(1), nullptr);
    EXPECT_EQ(Enumerated(), "0:3");
    Take();
    GuildCliDropGuildData();
    EXPECT_EQ(Enumerated(), "");
    EXPECT_EQ(Take(), (std::vector<std::string>{Ui(UI_MSG_ALLIANCE_CLEARED), Ui(UI_MSG_GUILD_RESET)}));
}

TEST_F(GuildCliTest, AllianceHoldsItsCap) {
    JoinOwnGuild();
    // The own entry does not count towards the cap, so the full number still fits after joining. A
    // null result means the entry was accepted; a refusal returns something else and posts no
    // message.
    for (u32 i = 0; i < GUILD_ALLIANCE_MAX; ++i)
        ASSERT_EQ(GuildCliAllianceAdd(100 + i, Key(100 + i), 2, 0), nullptr);
    Take();
    EXPECT_NE(GuildCliAllianceAdd(99, Key(99), 2, 0), nullptr);
    EXPECT_TRUE(Take().empty());
    // Replacing an entry at the cap is no growth.
    EXPECT_EQ(GuildCliAllianceAdd(100, Key(100), 3, 0), nullptr);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 100u);
    EXPECT_EQ(GuildCliGetContext()->alliance.entries.size(), GUILD_ALLIANCE_MAX);
}

std::vector<u32> Numbers(const std::string &text) {
    std::vector<u32> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back((u32)std::stoul(word));
    return out;
}

// A failed ASSERT ends only this helper and not the test that called it, so the caller goes on
// with the record missing.
void AddTerritory(u32 key, u32 value, u32 side = 0) {
    ASSERT_EQ(GuildCliTerritoryAdd(key, value, side, 0, u"Guild", u"TAG", GuildCape{}), nullptr);
}

// Random batches against Python's sorted and bisect (GuildTerritoryModel.py): the order of the
// keys, every record kept whole, and the search finding the first record of a key.
TEST_F(GuildCliTest, TerritorySortAndSearchMatchTheModel) {
    std::string model = TestPythonOutput("import runpy; runpy.run_path('" VY_SOURCE_DIR
                                         "/Tests/Client/Guild/GuildTerritoryModel.py', run_name='__main__')");
    // Without this check, a script that printed nothing would let the loop below run zero times
    // and the test pass with nothing compared.
    ASSERT_FALSE(model.empty());
    std::istringstream lines(model);
    const std::vector<GuildTerritoryRecord> &records = GuildCliGetContext()->territory.records;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cols;
        std::istringstream in(line);
        // The columns are the keys in arrival order, the sorted keys, and queries written as
        // key:index. std::getline gives no column after a final '|', so a line with an empty query
        // column would fail the count check.
        for (std::string col; std::getline(in, col, '|');)
            cols.push_back(col);
        ASSERT_EQ(cols.size(), 3u);
        std::vector<u32> keys = Numbers(cols[0]);
        SCOPED_TRACE(keys.size());
        // Each record carries its arrival position as its value and that position's parity as its
        // side. For keys 30 10 the sorted records are key 10 with value 1, side 1, then key 30
        // with value 0, side 0, so a record split up by the sort would show.
        for (u32 i = 0; i < keys.size(); ++i)
            AddTerritory(keys[i], i, i & 1);
        GuildCliTerritoryEnd(0, 0);

        std::vector<u32> sorted;
        for (const GuildTerritoryRecord &r : records) {
            sorted.push_back(r.key);
            // Must be fatal, since the value is used as an index into keys on the next line.
            ASSERT_LT(r.value, keys.size());
            EXPECT_EQ(keys[r.value], r.key);
            EXPECT_EQ(r.side, r.value & 1);
        }
        EXPECT_EQ(sorted, Numbers(cols[1]));

        std::istringstream queries(cols[2]);
        for (std::string q; queries >> q;) {
            size_t colon = q.find(':');
            u32 key = (u32)std::stoul(q.substr(0, colon));
            int expected = std::stoi(q.substr(colon + 1));
            const GuildTerritoryRecord *found = GuildCliFindMapRecord(key);
            // The pointer is turned into a position in the sorted records, with -1 for a key that
            // is absent. For sorted keys 10 20 20, a query for 20 expects 1 and not 2.
            EXPECT_EQ(found ? (int)(found - records.data()) : -1, expected) << key;
        }
    }
}

TEST_F(GuildCliTest, TerritoryBatches) {
    GuildTerritory &t = GuildCliGetContext()->territory;
    AddTerritory(30, 0, 1);
    AddTerritory(10, 1, 0);
    // Out of range: refused without a trace.
    EXPECT_NE(GuildCliTerritoryAdd(20, 2, 2, 0, u"x", u"x", GuildCape{}), nullptr);
    GuildCliTerritoryEnd(77, 9);
    // The two accepted records and the refused one post nothing by themselves; the interface hears
    // of the batch once, when it ends.
    EXPECT_EQ(Take(), (std::vector<std::string>{Ui(UI_MSG_ALLIANCE_TERRITORY)}));
    EXPECT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.sideCounts[0], 1u);
    EXPECT_EQ(t.sideCounts[1], 1u);
    // The two numbers given at the end of the batch are kept apart: the first lands in batchValue,
    // the second is what GuildCliGetTerritoryValue answers.
    EXPECT_EQ(t.batchValue, 77u);
    EXPECT_EQ(GuildCliGetTerritoryValue(), 9u);
    EXPECT_EQ(GuildCliFindMapRecord(20), nullptr);
    ASSERT_NE(GuildCliFindMapRecord(30), nullptr);
    EXPECT_EQ(Text(GuildCliFindMapRecord(30)->tag), "TAG");

    // The next batch replaces the last; it holds its cap.
    for (u32 i = 0; i < GUILD_TERRITORY_MAX; ++i)
        AddTerritory(GUILD_TERRITORY_MAX - i, i);
    EXPECT_NE(GuildCliTerritoryAdd(5000, 0, 0, 0, u"x", u"x", GuildCape{}), nullptr);
    GuildCliTerritoryEnd(0, 0);
    EXPECT_EQ(t.records.size(), GUILD_TERRITORY_MAX);
    EXPECT_EQ(t.sideCounts[0], GUILD_TERRITORY_MAX);
    EXPECT_EQ(t.sideCounts[1], 0u);
    EXPECT_EQ(GuildCliFindMapRecord(30)->value, GUILD_TERRITORY_MAX - 30);
    EXPECT_EQ(GuildCliFindMapRecord(5000), nullptr);
}

}  // namespace GuildCliTestNs
