// The party client's records, queries, member lists, lock, battle entries, search board and texts,
// driven through the operations the party messages call.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace PartyCliTestNs {

// The UI messages posted, as "id value..." with the payload words that matter for the id.
std::vector<std::string> g_posts;
// Each sent record as 32-bit words, with the message number in the first.
std::vector<std::vector<u32>> g_sent;

// Writes each message as one line of text, so a whole sequence can be compared with a vector of
// strings. Message numbers are shown less 0x10000000 to keep them short.
void Tap(unsigned id, const void *payload, void *) {
    std::string line = std::to_string(id - 0x10000000u);
    auto words = [&](std::initializer_list<u32> w) {
        for (u32 v : w)
            line += " " + std::to_string(v);
    };
    // The payload has a different shape for each id, so it may be read only in a case that knows
    // it. Ids without a case record their number alone.
    switch (id) {
    case UI_MSG_PARTY_MEMBERSHIP_UNLOCK:
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
    case UI_MSG_PARTY_READY_STATE:
    case UI_MSG_PARTY_SEARCH_OWN:
    case UI_MSG_PARTY_SEARCH_REQUEST:
    case UI_MSG_PARTY_SEARCH_FLAGS:
    case UI_MSG_PARTY_SEARCH_RESET:
    case UI_MSG_PARTY_SEARCH_REMOVED:
    case UI_MSG_PARTY_ADDED:
    case UI_MSG_PARTY_REMOVED:
        words({*(const u32 *)payload});
        break;
    case UI_MSG_PARTY_PLAYER_STATE: {
        auto *s = (const WorldPartyPlayerState *)payload;
        words({s->playerId, s->state, s->clearedPlayerId});
        break;
    }
    case UI_MSG_PARTY_MEMBERS_CHANGED: {
        auto *r = (const WorldPartyRequestRemoved *)payload;
        words({r->party, r->reason});
        break;
    }
    // The id is read through the payload's pointer now, as the entry may be changed or removed by
    // the time the test compares.
    case UI_MSG_PARTY_SEARCH_UPDATE: {
        auto *u = (const WorldPartySearchUpdate *)payload;
        words({u->entry->searchId, u->changes});
        break;
    }
    default:
        break;
    }
    g_posts.push_back(line);
}

// The record is taken as whole 32-bit words, so its length is divided by 4.
void Sink(const void *record, unsigned bytes, void *) {
    g_sent.emplace_back((const u32 *)record, (const u32 *)record + bytes / 4);
}

// Builds a line in exactly the format Tap writes; the two must change together or every comparison
// of posts fails.
std::string Ui(u32 id, std::initializer_list<u32> words = {}) {
    std::string line = std::to_string(id - 0x10000000u);
    for (u32 v : words)
        line += " " + std::to_string(v);
    return line;
}

class PartyCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        g_posts.clear();
        g_sent.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, before the base fixture goes, so nothing reaches
        // the test's hooks after that.
        WorldSendSinkSet(nullptr, nullptr);
        WorldUiTapSet(nullptr, nullptr);
        PropContextTest::TearDown();
    }
    // An own party `id` with players, made as the server builds it.
    static void MakeOwnParty(u32 id, std::initializer_list<u32> players) {
        // These operations return nullptr on success and something else when they refuse. The
        // order matters: players can go in only while the build is open, and the party can become
        // the own one only once it is finished.
        ASSERT_EQ(PartyCliOnBuildStart(id), nullptr);
        for (u32 p : players)
            ASSERT_EQ(PartyCliOnPlayerAdd(id, p, 0), nullptr);
        ASSERT_EQ(PartyCliOnBuildEnd(id), nullptr);
        ASSERT_EQ(PartyCliOnOwnParty(id, 0), nullptr);
    }
};

// Reads numbers parted by spaces or colons into one flat list, so "5:1 6:2" gives 5, 1, 6, 2 and
// the callers walk it in pairs.
std::vector<u32> Numbers(const std::string &text) {
    std::vector<u32> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        for (size_t at = 0, colon; at <= word.size(); at = colon + 1) {
            // Without a further colon the number runs to the word's end, and the next start lies
            // beyond it and ends the loop. For "12:7" the starts are 0, 3 and then 5, which is
            // past the length of 4.
            colon = word.find(':', at);
            if (colon == std::string::npos)
                colon = word.size();
            out.push_back((u32)std::stoul(word.substr(at, colon - at)));
        }
    return out;
}

// Random parties against the model in PartyMemberModel.py: the member order, both indexes and
// the lookups through the world call table.
TEST_F(PartyCliTest, MemberListMatchesTheModel) {
    // The script is run as a main program and prints one line for each party. The columns are
    // players, heroes with their owners, henchmen, minions, the expected members, and the two
    // expected indexes.
    std::string model = TestPythonOutput(
        "import runpy; runpy.run_path('" VY_SOURCE_DIR "/Tests/Client/Party/PartyMemberModel.py', run_name='__main__')");
    ASSERT_FALSE(model.empty());
    std::istringstream lines(model);
    std::string line;
    u32 party = 0;
    while (std::getline(lines, line)) {
        ++party;
        std::vector<std::string> cols;
        std::istringstream in(line);
        for (std::string col; std::getline(in, col, '|');)
            cols.push_back(col);
        // getline yields no last column when the line ends in '|', so the missing ones are added
        // as empty. Without this the reads of cols[5] and cols[6] could go past the end.
        cols.resize(7);
        SCOPED_TRACE(line);

        // Players and heroes interleaved as they arrive, henchmen while building, minions after.
        ASSERT_EQ(PartyCliOnBuildStart(party), nullptr);
        // Heroes come as pairs of agent and owning player, so the loop below takes two numbers at
        // a time.
        std::vector<u32> players = Numbers(cols[0]), heroes = Numbers(cols[1]);
        for (u32 p : players)
            PartyCliOnPlayerAdd(party, p, 0);
        for (size_t i = 0; i + 1 < heroes.size(); i += 2)
            PartyCliOnHeroAdd(party, heroes[i], heroes[i + 1], 1, 2);
        for (u32 a : Numbers(cols[2]))
            PartyCliOnHenchmanAdd(party, a, u"h", 0, 0);
        ASSERT_EQ(PartyCliOnBuildEnd(party), nullptr);
        // Minions have their own call and no part in a build, so they are added after it is
        // closed.
        for (u32 a : Numbers(cols[3]))
            PartyCliAddMinion(party, a);

        std::vector<u32> members = Numbers(cols[4]);
        // The model gives a kind and an id for each member, so three members make six numbers.
        ASSERT_EQ(PartyCliGetMemberCount(party) * 2, members.size());
        for (u32 i = 0; i < members.size() / 2; ++i) {
            const PartyMember *m = PartyCliGetMember(party, i);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->position, i);
            EXPECT_EQ(m->kind, members[2 * i]);
            EXPECT_EQ(m->id, members[2 * i + 1]);
        }
        // The index equal to the count is the first one past the end and must give nullptr.
        EXPECT_EQ(PartyCliGetMember(party, PartyCliGetMemberCount(party)), nullptr);

        const PartyClient::Party *p = PartyCliResolve(party);
        // Both indexes get the same two checks: their raw content, including the order of the
        // keys, and then the public lookup for each key. Column 5 belongs to the agents and column
        // 6 to the players.
        for (auto [index, col] : {std::pair{&p->memberByAgent, 5}, std::pair{&p->memberByPlayer, 6}}) {
            std::vector<u32> expect = Numbers(cols[col]), got;
            for (const PartyMemberKey &k : *index)
                got.insert(got.end(), {k.key, k.position});
            EXPECT_EQ(got, expect);
            for (size_t i = 0; i < expect.size(); i += 2) {
                const PartyMember *m = index == &p->memberByAgent ? PartyCliFindMemberByAgent(party, expect[i])
                                                                  : PartyCliFindMemberByPlayer(party, expect[i]);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->position, expect[i + 1]);
            }
        }
        // A hero of an absent owner is kept in its list but found by no lookup.
        for (size_t i = 0; i + 1 < heroes.size(); i += 2) {
            if (std::find(players.begin(), players.end(), heroes[i + 1]) == players.end()) {
                EXPECT_EQ(PartyCliFindMemberByAgent(party, heroes[i]), nullptr);
            }
        }
        // The count includes heroes without a present owner, unlike the member list.
        EXPECT_EQ(PartyCliGetHeroCount(party) * 2, heroes.size());
    }
    // Guards against a script that stops early: fewer lines would otherwise pass unnoticed.
    EXPECT_EQ(party, 300u);
}

// A change to any list makes the next lookup see it.
TEST_F(PartyCliTest, MemberListFollowsChanges) {
    MakeOwnParty(4, {10, 11});
    PartyCliOnHeroAdd(0, 500, 11, 1, 0);
    // Players 10 and 11 take positions 0 and 1, so the hero of 11 follows at 2.
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 500)->position, 2u);
    PartyCliOnHenchmanAdd(0, 600, u"x", 0, 0);
    // Removing player 11 also takes hero 500 out of the lookup, since its owner is gone. Henchman
    // 600 then moves up to position 1, right behind player 10.
    PartyCliOnPlayerRemove(0, 11);
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 500), nullptr);
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 600)->position, 1u);
    PartyCliRemoveMinion(0, 600);  // not a minion: nothing changes
    EXPECT_NE(PartyCliFindMemberByAgent(0, 600), nullptr);
    PartyCliOnHenchmanRemove(0, 600);
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 600), nullptr);
}

// Party 0 is the own party; before one exists every query answers as for an unknown party.
TEST_F(PartyCliTest, QueriesOfTheOwnAndUnknownParties) {
    // Starts at 7 so that the 0 below proves a failed search writes its output too.
    u32 index = 7;
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 0u);
    EXPECT_EQ(PartyCliGetPlayer(0, 0), nullptr);
    EXPECT_EQ(PartyCliGetMember(0, 0), nullptr);
    EXPECT_EQ(PartyCliFindMemberByPlayer(0, 1), nullptr);
    EXPECT_FALSE(PartyCliFindPlayer(0, 1, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_NE(PartyCliOnOwnParty(0, 0), nullptr);  // no own record to keep
    EXPECT_NE(PartyCliOnOwnParty(9, 0), nullptr);  // no such party

    // From here on party 0 and party 9 must give the same answers.
    MakeOwnParty(9, {21, 22});
    PartyCliOnPlayerFlags(9, 22, 0, PARTY_PLAYER_FLAG_2, UI_MSG_PARTY_PLAYER_FLAG);
    EXPECT_EQ(PartyCliGetPartyId(), 9u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
    // Compares addresses: both ids lead to the same record, not to equal copies.
    EXPECT_EQ(PartyCliGetPlayer(0, 1), PartyCliGetPlayer(9, 1));
    EXPECT_TRUE(PartyCliFindPlayer(0, 22, &index));
    EXPECT_EQ(index, 1u);
    // For a member of the own party the answer is 0, the short form that the queries take, and not
    // the real id 9.
    EXPECT_EQ(PartyCliGetPlayerParty(22), 0u);
    // Flag 2: set, clear, an absent player, an unknown party.
    EXPECT_TRUE(PartyCliPlayerTestFlag2(0, 22));
    EXPECT_FALSE(PartyCliPlayerTestFlag2(0, 21));
    EXPECT_FALSE(PartyCliPlayerTestFlag2(0, 99));
    // An unknown party answers TRUE while an absent player answers FALSE, so TRUE alone does not
    // prove that the player exists.
    EXPECT_TRUE(PartyCliPlayerTestFlag2(3, 21));
    EXPECT_NE(PartyCliOnPlayerFlags(0, 99, 0, 1, UI_MSG_PARTY_PLAYER_VALUE), nullptr);
}

// The server's rebuild of a party it already sent replaces players, heroes and henchmen only.
TEST_F(PartyCliTest, RebuildKeepsMinionsAndValue) {
    MakeOwnParty(5, {1, 2});
    PartyCliAddMinion(5, 300);
    PartyCliOnPartyValue(0, 7);
    PartyCliOnHenchmanAdd(5, 200, u"old", 0, 0);
    // Drops the messages from the setup above, so that the check further down sees only what the
    // rebuild posts.
    g_posts.clear();
    ASSERT_EQ(PartyCliOnBuildStart(5), nullptr);
    EXPECT_NE(PartyCliOnBuildStart(5), nullptr);  // one build at a time
    // Player 3 is the only one sent this time, so players 1 and 2 must be gone afterwards.
    PartyCliOnPlayerAdd(5, 3, 3);
    PartyCliOnHenchmanAdd(5, 201, u"new", 0, 0);
    // The same agent is added twice during one build; the henchman count below must still be 1.
    PartyCliOnHenchmanAdd(5, 201, u"again", 0, 0);
    EXPECT_NE(PartyCliOnBuildEnd(6), nullptr);  // another id
    ASSERT_EQ(PartyCliOnBuildEnd(5), nullptr);
    EXPECT_NE(PartyCliOnBuildEnd(5), nullptr);  // nothing being built
    EXPECT_TRUE(g_posts.empty()) << g_posts[0];  // the build is silent

    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliGetPlayer(0, 0)->playerFlags, 3u);
    EXPECT_EQ(PartyCliGetHenchmanCount(0), 1u);
    EXPECT_EQ(PartyCliGetHenchmanEntry(0, 0)->agentId, 201u);
    EXPECT_EQ(PartyCliGetMinionCount(0), 1u);
    EXPECT_EQ(PartyCliGetPartyValue(0), 7u);
    // Player 3 is at 0, henchman 201 at 1, and the kept minion 300 comes last at 2.
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 300)->position, 2u);
}

TEST_F(PartyCliTest, MembershipLockFromBothSources) {
    // Server lock, then ready: only the first take and the last release are announced.
    PartyCliOnServerLock();
    PartyCliOnReady(1, 0, u"");
    // The server's lock and the non-zero ready value each hold one reference, so releasing either
    // one leaves the membership locked.
    EXPECT_EQ(PartyCliGetContext()->client.m_membershipLockRefCount, 2u);
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    EXPECT_EQ(PartyCliOnServerUnlock(), nullptr);
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    PartyCliOnReady(0, 0, u"");
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    // The first two lines belong to the server's lock. The ready value that takes the count from 1
    // to 2 adds no second pair. On the last release the ready message stands between the two lock
    // messages, so their order is checked too.
    std::vector<std::string> expect = {Ui(UI_MSG_PARTY_MEMBERSHIP_UNLOCK, {1}), Ui(UI_MSG_PARTY_MEMBERSHIP_LOCK, {1}),
                                       Ui(UI_MSG_PARTY_READY_STATE, {1}),       Ui(UI_MSG_PARTY_LIST_REFRESH),
                                       Ui(UI_MSG_PARTY_MEMBERSHIP_LOCK, {0}),   Ui(UI_MSG_PARTY_READY_STATE, {0}),
                                       Ui(UI_MSG_PARTY_MEMBERSHIP_UNLOCK, {0})};
    EXPECT_EQ(g_posts, expect);

    // A server unlock without its lock would release the ready value's: refused.
    PartyCliOnReady(2, 0, u"");
    // The ready value 2 now holds the only reference, and its own messages are of no interest
    // here.
    g_posts.clear();
    EXPECT_NE(PartyCliOnServerUnlock(), nullptr);
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    EXPECT_TRUE(g_posts.empty());
    PartyCliOnReady(2, 0, u"");  // unchanged: nothing
    EXPECT_TRUE(g_posts.empty());
    PartyCliOnReady(0, 0, u"");
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    // With the count already at 0 a further unlock is refused, so it cannot wrap below zero.
    EXPECT_NE(PartyCliMembershipUnlock(), nullptr);
}

TEST_F(PartyCliTest, StatePlayerListIsMostRecentFirst) {
    EXPECT_EQ(PartyCliGetStatePlayer(0), nullptr);
    PartyCliSetPlayerState(1, 5);  // no own party: nothing
    EXPECT_TRUE(g_posts.empty());
    MakeOwnParty(2, {1, 2, 3});
    g_posts.clear();
    PartyCliSetPlayerState(1, 5);
    PartyCliSetPlayerState(3, 6);
    PartyCliSetPlayerState(2, 7);
    // Players were set in the order 1, 3, 2, so the list reads 2, 3, 1 from the newest to the
    // oldest.
    EXPECT_EQ(PartyCliGetStatePlayer(0)->playerId, 2u);
    EXPECT_EQ(PartyCliGetStatePlayer(2)->playerId, 1u);
    EXPECT_EQ(PartyCliGetStatePlayer(3), nullptr);
    PartyCliSetPlayerState(2, 0);  // the latest: the one before becomes latest
    PartyCliSetPlayerState(1, 0);  // not the latest
    PartyCliSetPlayerState(9, 1);  // not in the party
    // The third number is the player whose state was cleared. Clearing 2, the newest, announces 3
    // with its state 6 as the new latest. Clearing 1, which was not the newest, sends zeros for
    // player and state. Player 9 is not in the party and leaves no line.
    std::vector<std::string> expect = {
        Ui(UI_MSG_PARTY_PLAYER_STATE, {1, 5, 0}), Ui(UI_MSG_PARTY_PLAYER_STATE, {3, 6, 0}),
        Ui(UI_MSG_PARTY_PLAYER_STATE, {2, 7, 0}), Ui(UI_MSG_PARTY_PLAYER_STATE, {3, 6, 2}),
        Ui(UI_MSG_PARTY_PLAYER_STATE, {0, 0, 1})};
    EXPECT_EQ(g_posts, expect);
    EXPECT_EQ(PartyCliGetStatePlayer(0)->playerId, 3u);
    // A player leaving before it keeps the list pointing at the same player.
    PartyCliOnPlayerRemove(0, 1);
    // Player 1 stood ahead of player 3 in the party, so its removal shifts 3 forward. The state
    // list must follow that shift or it would name another player.
    EXPECT_EQ(PartyCliGetStatePlayer(0)->playerId, 3u);
    // Only player 3 is left in the list, as the other two were cleared.
    EXPECT_EQ(PartyCliGetStatePlayer(1), nullptr);
}

TEST_F(PartyCliTest, RequestLists) {
    MakeOwnParty(1, {1});
    // Each party gets one player numbered 100 more than its id, so player 107 can only be found
    // through party 7.
    for (u32 id : {5u, 6u, 7u}) {
        PartyCliOnBuildStart(id);
        PartyCliOnPlayerAdd(id, 100 + id, 0);
        PartyCliOnBuildEnd(id);
    }
    g_posts.clear();
    EXPECT_EQ(PartyCliOnRequestLink(6, PARTY_REQUEST_IN), nullptr);
    EXPECT_EQ(PartyCliOnRequestLink(5, PARTY_REQUEST_IN), nullptr);
    EXPECT_EQ(PartyCliOnRequestLink(7, PARTY_REQUEST_OUT), nullptr);
    EXPECT_NE(PartyCliOnRequestLink(7, PARTY_REQUEST_IN), nullptr);  // already linked
    EXPECT_NE(PartyCliOnRequestLink(8, PARTY_REQUEST_IN), nullptr);  // unknown
    EXPECT_NE(PartyCliOnRequestUnlink(7, 0), nullptr);               // not in the received list
    // The list starts with a 1 that must survive: the query appends to what it is given and does
    // not clear it. The ids follow in the order they were linked, 6 before 5.
    std::vector<u32> in = {1}, out;
    PartyCliGetRequestInIds(&in);
    PartyCliGetRequestOutIds(&out);
    EXPECT_EQ(in, (std::vector<u32>{1, 6, 5}));
    EXPECT_EQ(out, std::vector<u32>{7});
    // Party 7 is in the sent list. Party 5 is in the received one, so its player 105 must not be
    // found here.
    EXPECT_TRUE(PartyCliIsPlayerInRequestOut(107));
    EXPECT_FALSE(PartyCliIsPlayerInRequestOut(105));
    // The same party is refused with 0 above and accepted with 3 here. Removing a sent request
    // posts two messages, while the received one below posts only the second kind. Linking party 7
    // as sent posted nothing.
    EXPECT_EQ(PartyCliOnRequestUnlink(7, 3), nullptr);
    EXPECT_EQ(PartyCliOnRequestUnlink(6, 2), nullptr);
    EXPECT_FALSE(PartyCliIsPlayerInRequestOut(107));
    std::vector<std::string> expect = {Ui(UI_MSG_PARTY_ADDED, {6}), Ui(UI_MSG_PARTY_ADDED, {5}),
                                       Ui(UI_MSG_PARTY_REMOVED, {7}), Ui(UI_MSG_PARTY_MEMBERS_CHANGED, {7, 3}),
                                       Ui(UI_MSG_PARTY_MEMBERS_CHANGED, {6, 2})};
    EXPECT_EQ(g_posts, expect);
}

TEST_F(PartyCliTest, BattleEntries) {
    // Clears the whole entry first, so the fields a case does not name are zero.
    auto entry = [](u32 index, u32 kind, u32 tournament) {
        PartyBattleEntry e = {};
        e.index = index;
        e.kind = kind;
        e.tournamentId = tournament;
        return e;
    };
    EXPECT_EQ(PartyCliOnBattleEntryAdd(entry(3, 1, 0), TRUE), nullptr);
    EXPECT_EQ(PartyCliOnBattleEntryAdd(entry(3, 2, 0), FALSE), nullptr);  // replaces
    EXPECT_EQ(PartyCliOnBattleEntryAdd(entry(6, 6, 0), TRUE), nullptr);   // kind 6: silent
    EXPECT_EQ(PartyCliOnBattleEntryAdd(entry(19, 7, 0), TRUE), nullptr);
    EXPECT_EQ(PartyCliOnBattleEntryAdd(entry(4, 0, 12), TRUE), nullptr);
    EXPECT_NE(PartyCliOnBattleEntryAdd(entry(20, 0, 0), TRUE), nullptr);
    EXPECT_NE(PartyCliOnBattleEntryAdd(entry(25, 0, 0), TRUE), nullptr);
    // Three of the five accepted entries are announced: indexes 3, 19 and 4. The replacement
    // passes FALSE and the entry of kind 6 is silent. The highest index accepted is 19; 20 is
    // already refused.
    EXPECT_EQ(g_posts, std::vector<std::string>(3, Ui(UI_MSG_PARTY_LIST_REFRESH)));
    EXPECT_EQ(PartyCliGetBattleEntry(3)->kind, 2u);
    EXPECT_EQ(PartyCliGetBattleEntry(5), nullptr);
    EXPECT_EQ(PartyCliGetBattleEntry(25), nullptr);
    // With no tournament known, only the plain entry passes the filter.
    u32 position = 0;
    // The position is both input and output: it moves to one past the entry returned, here from 0
    // to 4. The next call goes on from there, finds 4, 6 and 19 all filtered out, and returns
    // nullptr.
    EXPECT_EQ(PartyCliBattleEntryEnum(&position), PartyCliGetBattleEntry(3));
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(PartyCliBattleEntryEnum(&position), nullptr);
    // The same bound applies to removal as to adding.
    EXPECT_NE(PartyCliOnBattleEntryRemove(20), nullptr);
    EXPECT_EQ(PartyCliOnBattleEntryRemove(3), nullptr);
    EXPECT_EQ(PartyCliGetBattleEntry(3), nullptr);
}

TEST_F(PartyCliTest, ResultAndStatusTexts) {
    struct Case {
        u32 code, result, status;
    } cases[] = {
        {0, 59896, 33746}, {2, 2599, 2621},  {6, 2599, 2625},     {7, 62668, 51804}, {8, 55090, 2599},
        {43, 2599, 2599},  {80, 89156, 2599}, {81, 2599, 2599}, {255, 2599, 2599}, {0xFFFFFFFF, 2599, 2599},
    };
    // 2599 is the text for a code that has none of its own. The two functions are told apart by
    // their gaps: code 2 has a status text but falls back as a result, and code 8 is the other way
    // round.
    for (const Case &c : cases) {
        EXPECT_EQ(PartyCliResultTextId(c.code), c.result) << c.code;
        EXPECT_EQ(PartyCliStatusTextId(c.code), c.status) << c.code;
    }
    const char16_t *server = u"\x0108\x0107server";
    // Compares pointers: a text sent by the server is handed back as it is, whatever the result
    // code.
    EXPECT_EQ(PartyCliResultText(PARTY_RESULT_ALLOWED, server), server);
}

// Entries, request bits from and to the own entry, reset and removal.
TEST_F(PartyCliTest, SearchBoard) {
    // Every entry starts with the values 1 and 2, which the value messages further down are
    // measured against.
    auto add = [](u32 id) {
        PartySearchEntry e = {};
        e.searchId = id;
        e.valueA = 1;
        e.valueB = 2;
        PartyCliSearchOnEntry(e);
    };
    for (u32 id : {3u, 40u, 100u})
        add(id);
    // An id that is already present is updated in place, so this posts an update with no change
    // bits and not a second "added".
    add(40);
    PartyCliSearchOnReset(40);
    PartyCliSearchOnRequestSet(40, 100);  // own asks 100
    PartyCliSearchOnRequestSet(3, 40);    // 3 asks own
    PartyCliSearchOnRequestSet(3, 100);   // neither is own
    PartyCliSearchOnRequestSet(40, 77);   // no entry 77
    EXPECT_TRUE(PartyCliSearchHasRequestTo(100));
    EXPECT_TRUE(PartyCliSearchHasRequestFrom(3));
    EXPECT_FALSE(PartyCliSearchHasRequestFrom(100));
    EXPECT_FALSE(PartyCliSearchHasRequestTo(3));
    // An id far beyond the entries added here must simply answer FALSE.
    EXPECT_FALSE(PartyCliSearchHasRequestTo(5000));
    PartyCliSearchOnValueAB(3, 1, 2);  // unchanged
    // Only the second value differs from the stored 1 and 2, so the change bits posted are 2. The
    // call before it repeats the stored values and posts nothing.
    PartyCliSearchOnValueAB(3, 1, 9);
    EXPECT_NE(PartyCliSearchOnRemove(5), nullptr);
    EXPECT_EQ(PartyCliSearchOnRemove(100), nullptr);  // had a bit: flags first
    EXPECT_FALSE(PartyCliSearchHasRequestTo(100));
    std::vector<std::string> expect = {
        Ui(UI_MSG_PARTY_SEARCH_ADDED),        Ui(UI_MSG_PARTY_SEARCH_ADDED),      Ui(UI_MSG_PARTY_SEARCH_ADDED),
        Ui(UI_MSG_PARTY_SEARCH_UPDATE, {40, 0}), Ui(UI_MSG_PARTY_SEARCH_RESET, {40}), Ui(UI_MSG_PARTY_SEARCH_OWN, {100}),
        Ui(UI_MSG_PARTY_SEARCH_REQUEST, {3}), Ui(UI_MSG_PARTY_SEARCH_UPDATE, {3, 2}), Ui(UI_MSG_PARTY_SEARCH_FLAGS, {100}),
        Ui(UI_MSG_PARTY_SEARCH_REMOVED, {100})};
    EXPECT_EQ(g_posts, expect);
    // Reset empties the bits and keeps the entries.
    PartyCliSearchOnReset(3);
    EXPECT_FALSE(PartyCliSearchHasRequestFrom(3));
    // Entry 100 was removed, so 3 and 40 remain. The position must start at 0 and is moved on by
    // each call until nothing is left.
    u32 position = 0, seen = 0;
    while (PartyCliSearchEnum(&position))
        ++seen;
    EXPECT_EQ(seen, 2u);
}

// The search commands send through the game channel's registered formats, only when allowed.
TEST_F(PartyCliTest, SearchCommands) {
    using namespace MsgFieldShort;
    // Each format starts with its message number, followed by the types of its fields. The counts
    // in the table below include that first element, so a message with one field has 2.
    static const MsgField a7[] = {0xa7, U16}, a9[] = {0xa9, U8, STR(32), U16}, ad[] = {0xad, U8};
    static const MsgSendEntry send[] = {{a7, 2}, {a9, 4}, {ad, 2}};
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, send, 3, nullptr, 0);
    PartySearchEntry e = {};
    e.searchId = 8;
    PartyCliSearchOnEntry(e);

    // The calls alternate between refused and allowed, and a refused one must send nothing at all.
    // Three of the six commands go out.
    PartyCliSearchRequestA7(9);  // no entry
    PartyCliSearchRequestA7(8);
    PartyCliSearchSetValue(4);   // no own entry
    PartyCliSearchAdvertise(1, u"hi", 8);  // not the party's manager
    PartyCliSearchOnReset(8);
    PartyCliSearchSetValue(4);
    MakeOwnParty(1, {1});
    // The second argument is 1 here, while MakeOwnParty passes 0. After this the advertisement is
    // allowed, although the same command was refused earlier.
    PartyCliOnOwnParty(1, 1);
    PartyCliSearchAdvertise(2, u"hi", 9);  // no entry 9: sent as 0
    // Done before the checks, because a failing ASSERT leaves the function and would keep the
    // formats registered for later tests.
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0], (std::vector<u32>{0xa7, 8}));
    EXPECT_EQ(g_sent[1], (std::vector<u32>{0xad, 4}));
    EXPECT_EQ(g_sent[2][0], 0xa9u);
    EXPECT_EQ(g_sent[2][1], 2u);
    // The last word is the entry's id, sent as 0 because there is no entry 9. The text's words
    // between are not compared.
    EXPECT_EQ(g_sent[2].back(), 0u);
}

// The connection's end empties everything but the server value, announcing nothing.
TEST_F(PartyCliTest, ResetKeepsTheServerValue) {
    // Every part of the client's state is given some content first, since a part left empty would
    // pass the checks below without being reset.
    MakeOwnParty(3, {1, 2});
    PartyCliOnBuildStart(4);
    PartyCliOnPlayerAdd(4, 9, 0);
    PartyCliOnBuildEnd(4);
    PartyCliOnRequestLink(4, PARTY_REQUEST_OUT);
    // This build is left open on purpose; the check near the end needs it.
    PartyCliOnBuildStart(5);
    PartyCliOnServerLock();
    PartyCliOnReady(3, 1, u"");
    PartyCliSetPlayerState(1, 1);
    // All zero, so it is stored at index 0, the one queried after the reset.
    PartyBattleEntry b = {};
    PartyCliOnBattleEntryAdd(b, FALSE);
    PartySearchEntry s = {};
    s.searchId = 2;
    PartyCliSearchOnEntry(s);
    PartyCliSearchOnReset(2);
    PartyCliOnCatalogue(std::vector<u32>{1, 2}, std::vector<PartyCatalogueEntry>{{1, 2, 3}});
    PartyCliContext *c = PartyCliGetContext();
    c->client.serverValue = 77;
    // Drops the messages from the filling, so whatever is found below comes from the reset itself.
    g_posts.clear();

    // Goes through the world's list of resets and not a party function, so it also proves that the
    // party client is registered there.
    WorldRunResets();
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(c->client.serverValue, 77u);
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(3), 0u);
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_FALSE(PartyCliIsBusy());
    EXPECT_EQ(PartyCliGetStatePlayer(0), nullptr);
    EXPECT_EQ(PartyCliGetBattleEntry(0), nullptr);
    std::vector<u32> ids;
    PartyCliGetRequestOutIds(&ids);
    EXPECT_TRUE(ids.empty());
    // Only one build can be open at a time, so this succeeds only if the unfinished one has been
    // dropped.
    EXPECT_EQ(PartyCliOnBuildStart(5), nullptr);  // the build was dropped
    EXPECT_EQ(PartyCliSearchGetParty(2), nullptr);
    // The own id is still 2 although its entry is gone, so code must not take a non-zero own id as
    // proof that the entry exists.
    EXPECT_EQ(PartyCliSearchGetOwnId(), 2u);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_TRUE(c->catalogueIds.empty());
}

}  // namespace PartyCliTestNs
