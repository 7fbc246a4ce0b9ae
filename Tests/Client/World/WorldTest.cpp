// The calls into the higher clients: every entry answers neutrally until a client fills it, a
// filled entry is what its call reaches, and an entry left null keeps the neutral answer.
#include <gtest/gtest.h>

#include <string>

#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Tests/TestSupport.h"

namespace {

// Shared by the cases whose call returns nothing. Told empties it before a call and reads it
// after, so text left by an earlier case cannot reach a later comparison.
std::string g_calls;   // what the fake clients were told

// Narrows one unit at a time with a cast, so the expected texts have to stay within ASCII. A null
// pointer becomes the word "null", which keeps a missing answer apart from an empty string.
std::string Text(const char16_t *text) {
    if (!text)
        return "null";
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}
// The slash keeps the two numbers apart: 1 and 11 give "1/11", not the "111" that 11 and 1 would
// also give. BOOL answers pass through as numbers, so TRUE prints as 1.
std::string Pair(u32 a, u32 b) {
    return std::to_string(a) + "/" + std::to_string(b);
}

// The itemGetData case prints the fileId reached through the returned pointer: 0x55 is the 85 it
// expects.
const ItemCliData DATA = {0x55, 6, 0, ITEM_FLAG_COMPOSITE};
const GuildCape CAPE = {{9, 8, 7, 6, 5, 4, 3}};
const int MEMBER_OBJECT = 0;
// Only an address to compare with. It points at an int, so reading a PartyMember through it would
// be invalid; Member below looks at the pointer value alone.
const PartyMember *const MEMBER = reinterpret_cast<const PartyMember *>(&MEMBER_OBJECT);

// Keeps "other" apart from "null", so a failing case tells a wrong pointer from a missing one.
std::string Member(const PartyMember *member) {
    return member == MEMBER ? "member" : member ? "other" : "null";
}
// The index is optional because Find also calls with nullptr. Adding the two arguments shows that
// both arrived: party 1 and id 5 give index 6, hence "1/6" in the cases.
BOOL FakeFind(u32 party, u32 id, u32 *index) {
    if (index)
        *index = party + id;
    return TRUE;
}
// A find call with an index and with none; the answer and the index.
std::string Find(BOOL (*find)(u32, u32, u32 *)) {
    // Starts at a value that no case expects. The neutral "0/0" therefore proves that a find
    // without a client writes 0 to the index instead of leaving it alone.
    u32 index = 77;
    BOOL found = find(1, 5, &index);
    // The index is left out this time: the answer has to be the same, and nothing may be written
    // through the null pointer.
    EXPECT_EQ(find(1, 5, nullptr), found);
    return Pair(found, index);
}

// Stands in for the entries that take two numbers and return nothing. Writing them in order
// exposes swapped arguments: PartyCliAddMinion(1, 9) must give "1/9", not "9/1".
void FakeTell(u32 a, u32 b) {
    g_calls += Pair(a, b);
}
// What a call of a client without an answer told the fake client.
std::string Told(void (*call)()) {
    g_calls.clear();
    call();
    return g_calls;
}

// One row for one entry of WorldProcs. The lambdas capture nothing, which lets them convert to
// plain function pointers; whatever they share has to be a global such as DATA or g_calls.
struct Case {
    const char *name;
    // Must set just the entry the row is named after. The test relies on this when it fills a
    // table with all rows but one.
    void (*fill)(WorldProcs &);
    std::string (*call)();
    // The text expected both with no table set and with a table whose entry for this row is null.
    std::string neutral;
    std::string filled;
};

// A new entry in WorldProcs needs a row here, or the size check below the table stops the build.
// Rows that call through WorldGetProcs() have no wrapper of their own, so they also show that the
// table it returns can be called where the client left null.
const Case CASES[] = {
    {"itemGetType", [](WorldProcs &p) { p.itemGetType = [](u32 item) -> u32 { return item + 1; }; },
     [] { return std::to_string(ItemCliGetType(7)); }, "0", "8"},
    {"itemValidate", [](WorldProcs &p) { p.itemValidate = [](u32 item) -> BOOL { return item == 7; }; },
     [] { return std::to_string(ItemCliValidate(7)); }, "0", "1"},
    {"itemGetData",
     [](WorldProcs &p) { p.itemGetData = [](u32 item) { return item == 7 ? &DATA : nullptr; }; },
     [] {
         const ItemCliData *data = ItemCliGetData(7);
         return data ? std::to_string(data->fileId) : "null";
     },
     "null", "85"},
    {"itemGetQuantity", [](WorldProcs &p) { p.itemGetQuantity = [](u32 item) -> u32 { return item * 2; }; },
     [] { return std::to_string(ItemCliGetQuantity(7)); }, "0", "14"},
    {"itemGetName",
     [](WorldProcs &p) {
         // Answers for exactly these three arguments. If the wrapper swapped or changed one of
         // them, the result would be null and the case would fail.
         p.itemGetName = [](u32 item, u32 flags, u32 quantity) -> const char16_t * {
             return item == 7 && flags == 255 && quantity == 0 ? u"Axe" : nullptr;
         };
     },
     [] { return Text(ItemCliGetName(7, 255, 0)); }, "null", "Axe"},
    {"itemGetDisplayName",
     [](WorldProcs &p) {
         p.itemGetDisplayName = [](u32 item, u32 flags, u32 quantity) -> const char16_t * {
             return item == 7 && flags == 254 && quantity == 3 ? u"3 Axes" : nullptr;
         };
     },
     [] { return Text(ItemCliGetDisplayName(7, 254, 3)); }, "null", "3 Axes"},
    {"itemGetPlayerInventoryId", [](WorldProcs &p) { p.itemGetPlayerInventoryId = []() -> u32 { return 41; }; },
     [] { return std::to_string(ItemCliGetPlayerInventoryId()); }, "0", "41"},
    {"itemGetEquipped",
     [](WorldProcs &p) {
         // Combines both inputs into one number, so inventory 4 and slot 2 give 42; swapped they
         // would give 24.
         p.itemGetEquipped = [](u32 inventory, u32 slot, BOOL *displayed) -> u32 {
             *displayed = TRUE;
             return inventory * 10 + slot;
         };
     },
     [] {
         // 5 is neither TRUE nor FALSE, so "0/0" shows that the neutral answer writes the flag as
         // well as returning no item.
         BOOL displayed = 5;
         u32 item = ItemCliGetEquipped(4, 2, &displayed);
         return Pair(item, displayed);
     },
     "0/0", "42/1"},
    {"itemPvpUnlockGetText",
     [](WorldProcs &p) {
         // Reads the second word to show that the array itself gets through, and falls back to "?"
         // when something differs. The unnamed second argument is not checked.
         p.itemPvpUnlockGetText = [](u32 index, u32, u32 count, const u32 *words, const char16_t **name,
                                     const char16_t **description) {
             *name = index == 389 && count == 2 && words[1] == 9 ? u"Sword" : u"?";
             *description = u"sharp";
         };
     },
     [] {
         const u32 words[2] = {8, 9};
         // Both pointers start non-null, so "null/null" can only come from a neutral call that
         // resets its outputs.
         const char16_t *name = u"stale", *description = u"stale";
         ItemCliPvpUnlockGetText(389, 0, 2, words, &name, &description);
         return Text(name) + "/" + Text(description);
     },
     "null/null", "Sword/sharp"},
    {"itemIsDetailHigh", [](WorldProcs &p) { p.itemIsDetailHigh = [](u32 item) -> BOOL { return item == 7; }; },
     [] { return Pair(ItemCliIsDetailHigh(7), ItemCliIsDetailHigh(8)); }, "0/0", "1/0"},
    {"itemHasModifier598", [](WorldProcs &p) { p.itemHasModifier598 = [](u32) -> BOOL { return TRUE; }; },
     [] { return std::to_string(ItemCliHasModifier598(7)); }, "0", "1"},
    {"itemGetModifier587", [](WorldProcs &p) { p.itemGetModifier587 = [](u32) -> u32 { return 587; }; },
     [] { return std::to_string(ItemCliGetModifier587(7)); }, "0", "587"},
    {"itemEnableFileNotify", [](WorldProcs &p) { p.itemEnableFileNotify = [] { g_calls += "notify"; }; },
     [] { return Told(ItemCliEnableFileNotify); }, "", "notify"},
    {"friendIsIgnored",
     [](WorldProcs &p) {
         p.friendIsIgnored = [](const char16_t *name) -> BOOL { return Text(name) == "Foe"; };
     },
     [] { return Pair(FriendCliIsIgnored(u"Foe"), FriendCliIsIgnored(u"Pal")); }, "0/0", "1/0"},
    {"friendEnumOnline",
     [](WorldProcs &p) {
         // The increment happens after the test: a cursor of 0 yields "Pal" and becomes 1, and a
         // further call with it would yield null. The cursor thus has to start at zero.
         p.friendEnumOnline = [](u32 *cursor) -> const char16_t * { return (*cursor)++ ? nullptr : u"Pal"; };
     },
     [] {
         u32 cursor = 0;
         const char16_t *name = FriendCliEnumOnline(&cursor);
         return name ? Text(name) : "null";
     },
     "null", "Pal"},
    {"friendGetRelation",
     [](WorldProcs &p) {
         p.friendGetRelation = [](const char16_t *name) -> u32 { return Text(name) == "Pal" ? 3 : 0; };
     },
     [] { return std::to_string(FriendCliGetRelation(u"Pal")) + "/" + std::to_string(FriendCliGetRelation(u"Foe")); },
     "0/0", "3/0"},
    {"partyGetPlayerParty", [](WorldProcs &p) { p.partyGetPlayerParty = [](u32 player) -> u32 { return player + 100; }; },
     [] { return std::to_string(WorldGetProcs()->partyGetPlayerParty(3)); }, "0", "103"},
    {"partyAddMinion", [](WorldProcs &p) { p.partyAddMinion = FakeTell; },
     [] { return Told([] { PartyCliAddMinion(1, 9); }); }, "", "1/9"},
    {"partyRemoveMinion", [](WorldProcs &p) { p.partyRemoveMinion = FakeTell; },
     [] { return Told([] { PartyCliRemoveMinion(1, 9); }); }, "", "1/9"},
    {"partyFindMemberByAgent",
     [](WorldProcs &p) {
         // Party 0 is a value like the others here: it has to reach the client unchanged for the
         // member to be found.
         p.partyFindMemberByAgent = [](u32 party, u32 agent) { return party == 0 && agent == 9 ? MEMBER : nullptr; };
     },
     [] { return Member(PartyCliFindMemberByAgent(0, 9)); }, "null", "member"},
    {"partyFindMemberByPlayer",
     [](WorldProcs &p) {
         p.partyFindMemberByPlayer = [](u32 party, u32 player) { return party == 2 && player == 5 ? MEMBER : nullptr; };
     },
     [] { return Member(PartyCliFindMemberByPlayer(2, 5)); }, "null", "member"},
    {"partyFindPlayer", [](WorldProcs &p) { p.partyFindPlayer = FakeFind; }, [] { return Find(PartyCliFindPlayer); },
     "0/0", "1/6"},
    {"partyGetHenchman", [](WorldProcs &p) { p.partyGetHenchman = FakeFind; },
     [] { return Find(PartyCliGetHenchman); }, "0/0", "1/6"},
    {"partyFindHero", [](WorldProcs &p) { p.partyFindHero = FakeFind; }, [] { return Find(PartyCliFindHero); },
     "0/0", "1/6"},
    {"partySetPlayerState", [](WorldProcs &p) { p.partySetPlayerState = FakeTell; },
     [] { return Told([] { PartyCliSetPlayerState(5, 1); }); }, "", "5/1"},
    {"partyGetOwnId", [](WorldProcs &p) { p.partyGetOwnId = []() -> u32 { return 9; }; },
     [] { return std::to_string(WorldGetProcs()->partyGetOwnId()); }, "0", "9"},
    {"partyIsBusy", [](WorldProcs &p) { p.partyIsBusy = []() -> BOOL { return TRUE; }; },
     [] { return std::to_string(WorldGetProcs()->partyIsBusy()); }, "0", "1"},
    {"partyHasServerEntry", [](WorldProcs &p) { p.partyHasServerEntry = []() -> BOOL { return TRUE; }; },
     [] { return std::to_string(WorldGetProcs()->partyHasServerEntry()); }, "0", "1"},
    {"partyHasManagerFlag", [](WorldProcs &p) { p.partyHasManagerFlag = []() -> BOOL { return TRUE; }; },
     [] { return std::to_string(WorldGetProcs()->partyHasManagerFlag()); }, "0", "1"},
    {"guildGetPlayerGuild", [](WorldProcs &p) { p.guildGetPlayerGuild = [](u32 player) -> u32 { return player + 200; }; },
     [] { return std::to_string(WorldGetProcs()->guildGetPlayerGuild(3)); }, "0", "203"},
    {"guildGetGuildId", [](WorldProcs &p) { p.guildGetGuildId = []() -> u32 { return 12; }; },
     [] { return std::to_string(GuildCliGetGuildId()); }, "0", "12"},
    {"guildGetTag",
     [](WorldProcs &p) {
         p.guildGetTag = [](u32 guild) -> const char16_t * { return guild == 12 ? u"TAG" : nullptr; };
     },
     [] { return Text(GuildCliGetTag(12)); }, "null", "TAG"},
    {"guildGetCape",
     [](WorldProcs &p) { p.guildGetCape = [](u32 guild) { return guild == 12 ? &CAPE : nullptr; }; },
     [] {
         const GuildCape *cape = GuildCliGetCape(12);
         return cape ? std::to_string(cape->words[0]) : "null";
     },
     "null", "9"},
    {"guildGetAllianceRole", [](WorldProcs &p) { p.guildGetAllianceRole = [](u32 guild) -> u32 { return guild + 1; }; },
     [] { return std::to_string(GuildCliGetAllianceRole(12)); }, "0", "13"},
    {"guildDropData", [](WorldProcs &p) { p.guildDropData = [] { g_calls += "dropped"; }; },
     [] {
         // The neutral drop still tells the interface that no guild data is left.
         WorldUiTapSet([](unsigned id, const void *, void *) { g_calls += "ui " + std::to_string(id - 0x10000000u); },
                       nullptr);
         // Kept in a local so that the tap can be taken off before returning; left on, it would go
         // on writing into g_calls during later cases. The tap and the fake client share that
         // string, so the filled answer "dropped" also shows that no interface message was sent
         // beside it.
         std::string told = Told(GuildCliDropGuildData);
         WorldUiTapSet(nullptr, nullptr);
         return told;
     },
     "ui 202", "dropped"},
    {"commPostText",
     [](WorldProcs &p) {
         p.commPostText = [](u32 channel, const char16_t *coded) {
             g_calls += "chat " + std::to_string(channel) + " " + Text(coded);
         };
     },
     [] { return Told([] { CommCliPostText(10, u"hi"); }); },
     "", "chat 10 hi"},
    {"commChannelGetText", [](WorldProcs &p) { p.commChannelGetText = [](u32 code) -> u32 { return code + 1000; }; },
     [] { return std::to_string(CommCliChannelGetText(7)); }, "0", "1007"},
};
// Every entry of the table has its case.
static_assert(std::size(CASES) * sizeof(void (*)()) == sizeof(WorldProcs));

// The table set by a test is global state. Resetting it in TearDown also covers a test that a
// failed ASSERT ended early, so the next one starts from the neutral answers.
class WorldTest : public ::testing::Test {
protected:
    void TearDown() override { WorldSetProcs(nullptr); }
};

// Runs each row against three tables: none, one with just its own entry, and one with everything
// but its own entry. The second shows that the call reaches its entry, the third that it depends
// on no other.
TEST_F(WorldTest, EachEntryAnswersNeutrallyUntilFilled) {
    for (const Case &k : CASES) {
        SCOPED_TRACE(k.name);
        // Needed in each round, because the round before leaves its table of other entries set.
        WorldSetProcs(nullptr);
        EXPECT_EQ(k.call(), k.neutral);
        // Zeroed so that the entries the row does not fill are null rather than garbage.
        WorldProcs one = {};
        k.fill(one);
        WorldSetProcs(&one);
        EXPECT_EQ(k.call(), k.filled);
        // Every other entry filled: this one still answers neutrally, so no call reaches
        // another entry.
        WorldProcs others = {};
        // This also catches two rows that fill the same entry: the twin would fill it here and the
        // neutral comparison would fail. The size check alone counts rows and would miss that.
        for (const Case &other : CASES)
            if (&other != &k)
                other.fill(others);
        WorldSetProcs(&others);
        EXPECT_EQ(k.call(), k.neutral);
    }
    // A null table restores the neutral answers.
    WorldProcs all = {};
    for (const Case &k : CASES)
        k.fill(all);
    // Sets a complete table first, so the loop after the reset would notice an entry that kept its
    // client.
    WorldSetProcs(&all);
    WorldSetProcs(nullptr);
    for (const Case &k : CASES)
        EXPECT_EQ(k.call(), k.neutral) << k.name;
}

TEST_F(WorldTest, ChatWithoutACommClientIsLogged) {
    // Has to exist before the call whose output it collects.
    CTestLog log;
    CommCliPostText(10, u"hi");
    std::vector<std::string> lines = log.Take();
    // An ASSERT, since the next line reads lines[0] and an empty list has none. The "2 units"
    // looked for below are the two characters of "hi".
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channel 10 (2 units)"), std::string::npos) << lines[0];
}

// Without the test sink or a game connection a message has nowhere to go.
TEST_F(WorldTest, SendReadyFollowsTheSink) {
    // With a live connection the first expectation below would fail for a reason unrelated to the
    // sink, so the test ends here instead.
    ASSERT_EQ(VcGetGameConn(), nullptr);
    EXPECT_FALSE(WorldSendReady());
    WorldSendSinkSet([](const void *, unsigned, void *) {}, nullptr);
    EXPECT_TRUE(WorldSendReady());
    // Taking the sink off is part of the check and also keeps it from staying in place for later
    // tests.
    WorldSendSinkSet(nullptr, nullptr);
    EXPECT_FALSE(WorldSendReady());
}

// A server repeating one bad message fills no log: the same drop is written once.
TEST_F(WorldTest, ADroppedGameMessageIsOneErrorLineAndRepeatsAreHeldBack) {
    CTestLog log;
    WorldDrop(0x3d, "agent id out of range");
    WorldDrop(0x3d, "agent id out of range");
    // Differs from the first two in both number and reason, so it must get a line of its own:
    // three drops, two lines.
    WorldDrop(0x57, "player id out of range");
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Game message 0x3d dropped: agent id out of range"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Game message 0x57 dropped: player id out of range"), std::string::npos) << lines[1];
}

}  // namespace

// Values from an independent transcription of the hash over the base library's table.
TEST(WorldKeyHash, MatchesTheReferenceOverTheSharedTable) {
    // Stored little-endian, these words are the bytes 0 to 15 in order. As no two bytes are equal,
    // a mix-up of words or bytes changes the input, which the two uniform keys below cannot
    // reveal.
    const u32 counting[4] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c};
    const u32 zero[4] = {};
    const u32 ones[4] = {~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(FriendKeyHash(counting), 0x869257c1u);
    EXPECT_EQ(FriendKeyHash(zero), 0xc2bcc7fcu);
    EXPECT_EQ(FriendKeyHash(ones), 0x3626909fu);
}
