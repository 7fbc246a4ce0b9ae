// The mission client's game info and the reset of the game-state clients when the game
// connection ends.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionCliTestNs {

// Filled by the hooks of the reset-order test, which are plain function pointers and so cannot
// capture a local string. SetUp does not clear it; a test that reads it clears it first.
std::string g_resets;
// What left the mission client: network calls, game messages and UI messages, one line each.
std::vector<std::string> g_out;

// Two lowercase digits per byte in memory order, so a little-endian word reads backwards: the u32
// 0x90 gives "90000000". The piece buffer holds two digits and the terminator.
std::string Hex(const void *data, unsigned bytes) {
    std::string out;
    char piece[3];
    for (unsigned i = 0; i < bytes; ++i) {
        snprintf(piece, sizeof(piece), "%02x", ((const u8 *)data)[i]);
        out += piece;
    }
    return out;
}

// The words are printed as signed numbers, so 0xFFFFFFFF shows as "-1" and a word with its top bit
// set shows as negative. Expected lines in the tests have to be written that way.
std::string Words(const u32 *words, unsigned count) {
    std::string out;
    for (unsigned i = 0; i < count; ++i)
        out += (i ? " " : "") + std::to_string((int)words[i]);
    return out;
}

// Declared apart from its definition because GCC takes the format attribute on a declaration, not
// on a function definition. With it the compiler checks the arguments against the format.
void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A line is cut at 255 characters. For "send " lines that leaves room for 125 bytes of record in
// hex; a longer record would lose its tail and still compare equal to another with the same start.
void Record(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_out.push_back(line);
}

// Written by the recorder's territory entry and read back by its getter, so the client sees the
// territory it set last. Tests also set it directly to stand for a territory chosen earlier.
int g_territory = 0;
// The answer to the client's question for the account's territory. Nothing in the recorder changes
// it; tests set it and SetUp puts it back to 0.
int g_accountTerritory = 0;
// What the client is told when it asks whether the game connection is up. SetUp makes it 1, since
// most sends are tested with a connection; a test sets it to 0 to see what is held back.
int g_connUp = 0;

// Stands in for the network layer and the timers: each entry that acts leaves a line in g_out, and
// the getters answer from the globals above. The entries are matched to the members of
// MissionCliNetProcs by position, so a change to that struct's order has to be followed here.
const MissionCliNetProcs s_recorder = {
    [](u32 server, u32 mission, const ExeAddr *addr, u32 value, u32 guildValue, u32 value2) {
        // The address is read as six 32-bit words, the same count as in a transfer key. The
        // temporary string from Words lives until the end of the full expression, so its c_str()
        // is still valid while Record formats it.
        Record("connect %u %u %s %u %u %u", server, mission, Words((const u32 *)addr, 6).c_str(), value, guildValue,
               value2);
    },
    [](int gameType, u32 map, u32 district, int territory, const char16_t *, const u8 characterId[16], const u8 key[16],
       u32 value) {
        // The name argument is left out of the line, so no test here checks it. The order is game
        // type, map, district, territory, the four character words, the four key words and the
        // value; the last is shown signed, so a missing value reads "-1".
        Record("transfer %d %u %u %d %s %s %d", gameType, map, district, territory,
               Words((const u32 *)characterId, 4).c_str(), Words((const u32 *)key, 4).c_str(), (int)value);
    },
    [] { Record("transfer default"); },
    [](u32 kind) { Record("cancel %u", kind); },
    [](int territory) {
        g_territory = territory;
        Record("territory %d", territory);
    },
    [] { return g_territory; },
    [] { return g_accountTerritory; },
    [] { return g_connUp; },
    [](float seconds, MissionCliTimerProc, u32) { Record("timer add %g", seconds); },
    [](MissionCliTimerProc, u32) { Record("timer remove"); },
};

// Base of the fixtures below. A test drives the client through its functions or through messages
// built by GameInfo and ClientMessage, then compares the lines that Take returns. Because all
// outgoing paths write to the same list, one comparison checks both what was sent and the order
// between network calls, game messages and UI messages.
class MissionCliTest : public PropContextTest {
protected:
    // The property context comes first, as the preferences and the mission client are set up on
    // top of it. The preferences are reset before they are initialized, so values stored by an
    // earlier test do not carry over.
    void SetUp() override {
        PropContextTest::SetUp();
        PrefResetForTest();
        PrefInitialize();
        g_out.clear();
        g_territory = g_accountTerritory = 0;
        g_connUp = 1;
        MissionCliSetNetProcsForTest(&s_recorder);
        // The sink gets the raw bytes of a game message, so tests compare the wire form and not
        // just the call.
        WorldSendSinkSet([](const void *record, unsigned bytes, void *) { Record("send %s", Hex(record, bytes).c_str()); },
                         nullptr);
        WorldUiTapSet([](unsigned id, const void *, void *) { Record("ui 0x%x", id); }, nullptr);
    }
    // Takes the taps, the recorder and the hooks out before the property context goes. The reset
    // hooks are cleared here although SetUp does not set them, because some tests point them at a
    // struct on their own stack.
    void TearDown() override {
        WorldUiTapSet(nullptr, nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        MissionCliSetNetProcsForTest(nullptr);
        WorldSetResetHooks(nullptr);
        PrefResetForTest();
        PropContextTest::TearDown();
    }
    // Swaps the list out and leaves it empty, so each comparison covers just what was recorded
    // since the last Take. Tests also call it without using the result, to drop the lines of their
    // preparation.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_out);
        return out;
    }
    // id, player id, mission, map, territory, language, observing.
    static int GameInfo(u32 playerId, u32 mission, u32 map, int territory, u32 language, u32 observing) {
        // The message id stands in front of the six fields. A territory of -1 travels as
        // 0xFFFFFFFF and has to come back as -1. The handler's result is 1 for a dropped record
        // too, so a test must look at the stored values or the log to tell the two apart.
        const u32 record[7] = {0x198, playerId, mission, map, (u32)territory, language, observing};
        return MissionRecvGameInfo(record, nullptr);
    }
    // A client message of the network layer as the event system hands it over.
    static void ClientMessage(u32 id, std::vector<u32> words) {
        // The head is followed directly by the words, and its last field counts the bytes of the
        // words alone. A connect result of 12 words gives a head with 48 and a payload of
        // sizeof(EventMessage) + 48 bytes.
        std::vector<u8> payload(sizeof(EventMessage) + 4 * words.size());
        const EventMessage head = {id, nullptr, (u32)(4 * words.size())};
        memcpy(payload.data(), &head, sizeof(head));
        memcpy(payload.data() + sizeof(head), words.data(), 4 * words.size());
        MissionCliOnConnectionEvent(nullptr, payload.data());
    }
    // Connect result 0 with the address words a..f.
    static void Connected() { ClientMessage(MISSION_CM_GAME_CONNECT, std::vector<u32>(12, 0)); }
};

TEST_F(MissionCliTest, GameInfoIsStoredAndObservingKeepsThePlayersOwnMap) {
    EXPECT_EQ(GameInfo(5, 120, MISSION_MAP_OUTPOST, 2, 3, 0), 1);
    EXPECT_EQ(MissionCliGetPlayerId(), 5u);
    EXPECT_EQ(MissionCliGetMission(), 120u);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAP_OUTPOST);
    EXPECT_EQ(MissionCliGetTerritory(), 2);
    EXPECT_EQ(MissionCliGetLanguage(), 3);
    EXPECT_FALSE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetPlayerMission(), 120u);

    // The same player now observes another mission: mission, map and territory follow the new
    // record, while the player's own mission and map stay at 120 and the outpost from the first
    // record.
    EXPECT_EQ(GameInfo(5, 300, MISSION_MAP_GAME, -1, 18, 1), 1);
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMission(), 300u);
    EXPECT_EQ(MissionCliGetTerritory(), -1);
    EXPECT_EQ(MissionCliGetPlayerMission(), 120u);
    EXPECT_EQ(MissionCliGetPlayerMap(), MISSION_MAP_OUTPOST);
}

// The first id is 5 with bits 28 and 29 set; the record is refused as a whole and the bits are not
// masked off. Nothing of either record may be stored, so the player id stays 0 and the map stays
// MISSION_MAPS. The upper bound for a map kind is MISSION_MAPS itself, which means no map is
// known, and so only MISSION_MAPS + 1 is out of range.
TEST_F(MissionCliTest, GameInfoWithAClassIdOrAnUnknownMapKindIsDropped) {
    CTestLog log;
    EXPECT_EQ(GameInfo(0x30000005, 120, MISSION_MAP_GAME, 0, 0, 0), 1);
    EXPECT_EQ(GameInfo(5, 120, MISSION_MAPS + 1, 0, 0, 0), 1);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Game message 0x198 dropped: player id with class bits"), std::string::npos);
    EXPECT_NE(lines[1].find("Game message 0x198 dropped: map kind out of range"), std::string::npos);
    // No map kind known is a kind the server may send.
    EXPECT_EQ(GameInfo(5, 120, MISSION_MAPS, 0, 0, 0), 1);
    EXPECT_EQ(MissionCliGetPlayerId(), 5u);
}

// Each hook appends its name, so the string shows both which clients were reset and in what order.
// It is not cleared between the losses: a reset that ran twice would show as a doubled string.
TEST_F(MissionCliTest, AnEndedConnectionResetsTheClientsInTheirOrder) {
    WorldResetHooks hooks = {
        [] { g_resets += "account "; }, [] { g_resets += "cinematic "; }, [] { g_resets += "comm "; },
        [] { g_resets += "party "; },   [] { g_resets += "char "; },      [] { g_resets += "item "; },
        [] { g_resets += "guild "; },   [] { g_resets += "trade "; },
    };
    WorldSetResetHooks(&hooks);
    g_resets.clear();
    ClientMessage(MISSION_CM_GAME_LOST, {1});  // never up: nothing to reset
    EXPECT_EQ(g_resets, "");
    Connected();
    GameInfo(5, 120, MISSION_MAP_GAME, 2, 3, 0);
    ClientMessage(MISSION_CM_GAME_LOST, {1});
    EXPECT_EQ(g_resets, "account cinematic comm party char item guild trade ");
    // The reset takes back the current map and mission, but the player's own mission of 120
    // outlives the connection.
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetMission(), MISSION_NONE);
    EXPECT_EQ(MissionCliGetPlayerMission(), 120u);
    ClientMessage(MISSION_CM_GAME_LOST, {1});
    EXPECT_EQ(g_resets, "account cinematic comm party char item guild trade ");
}

}  // namespace MissionCliTestNs

// ---- travel, connection results and the announce step -----------------------------------------------

namespace MissionCliTravelNs {

using MissionCliTestNs::MissionCliTest;

// The first mission whose type code the predicate accepts.
u32 FindMission(bool (*accept)(u32 type)) {
    // Mission ids run from 0 up to, but not including, MISSION_NONE, and the lowest match is
    // taken.
    for (u32 m = 0; m < MISSION_NONE; ++m)
        if (accept(ConstMissionGetClientData(m)->mapType))
            return m;
    // ADD_FAILURE is used because the fatal assertions of GoogleTest need a function that returns
    // void. The caller therefore goes on with mission 0 and the test is marked as failed.
    ADD_FAILURE() << "no such mission";
    return 0;
}

// Adds a known character, whose words 11 to 14 appear in the transfer lines, and the network
// layer's reply to a travel request.
class MissionCliTravelTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        const u32 character[4] = {11, 12, 13, 14};
        MissionCliSetCharacterKey(character);
        MissionCliSetCharacterName(u"Tester");
    }
    // Map-transfer reply: result, server, mission, the key words at 56 and the value at 80.
    static void TransferReply(u32 result, u32 server, u32 mission, u32 value) {
        // Word 14 is at byte 56 and word 20 at byte 80, so 21 words, or 84 bytes, just reach the
        // end of the value. The key words 100 to 105 are all different, so a shifted or shortened
        // copy would show in the connect line.
        std::vector<u32> words(21, 0);
        words[0] = result;
        words[1] = server;
        words[2] = mission;
        for (unsigned i = 0; i < 6; ++i)
            words[14 + i] = 100 + i;
        words[20] = value;
        ClientMessage(MISSION_CM_MAP_TRANSFER, words);
    }
};

// Each request is made once and then repeated by the retry, so the same line must appear twice. A
// redirect's third and fourth arguments change places on the way out: (4, 300, 2, 5, 9) is sent as
// "4 300 5 2 ... 9", the district before the territory. A keyed request has its first argument
// where a redirect has the game type, with map 0 and the key's words in place of the zeros.
TEST_F(MissionCliTravelTest, EachTravelRequestIsSentMarkedAndRepeatedByRetry) {
    const u32 key[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;
        void (*travel)(const u32 *key);
        const char *sent;
    } cases[] = {
        {"default", [](const u32 *) { MissionCliTravelDefault(TRUE); }, "transfer default"},
        {"with key", [](const u32 *k) { MissionCliTravelWithKey(120, k); },
         "transfer 120 0 0 -3 11 12 13 14 1 2 3 4 -1"},
        {"redirect", [](const u32 *) { RedirectMission(4, 300, 2, 5, 9); }, "transfer 4 300 5 2 11 12 13 14 0 0 0 0 9"},
        // Only the low five bits name the game type.
        {"redirect, high bits", [](const u32 *) { RedirectMission(0x30, 300, -3, 0, -1); },
         "transfer 48 300 0 -3 11 12 13 14 0 0 0 0 -1"},
    };
    for (const Case &c : cases) {
        // Drops the connecting mark of the case before, so that the check after the travel call
        // shows what this request did.
        MissionCliGetContext()->gameFlags = 0;
        c.travel(key);
        EXPECT_TRUE(MissionCliIsConnecting()) << c.name;
        MissionCliRetryTravel();
        EXPECT_EQ(Take(), (std::vector<std::string>{c.sent, c.sent})) << c.name;
    }
}

// The check looks at the low five bits: 0x51 & 0x1F is 17, the first value past the table,
// although 0x51 itself is larger. The log line shows the full value, here "00000051". A refused
// request must leave the client not connecting, or it would wait for a reply that never comes.
TEST_F(MissionCliTravelTest, ARedirectToAGameTypeBeyondTheTableIsRefusedWithALine) {
    for (u32 gameType : {17u, 31u, 0x51u}) {
        CTestLog log;
        RedirectMission(gameType, 300, -3, 0, -1);
        EXPECT_TRUE(Take().empty()) << gameType;
        EXPECT_FALSE(MissionCliIsConnecting());
        char line[64];
        snprintf(line, sizeof(line), "RedirectMission: 300 %08x", gameType);
        std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(line), std::string::npos) << lines[0];
    }
}

// The server's "go elsewhere": outposts (mode 0) and game instances (mode 1, the reconnectable
// kinds) look up their game types in separate columns; the first row of a type code wins.
TEST_F(MissionCliTravelTest, OnErrorRedirectGoesToTheGameTypeOfTheMissionsKind) {
    // {type code, game type; 17: refused}
    const u32 cases[][2] = {{2, 1}, {14, 1}, {1, 5}, {13, 0}, {19, 15}, {12, 7}, {3, 17}, {16, 17}, {21, 17}};
    // Count the cases that really ran. The loop passes over type codes that the tables lack, and
    // without the two minimums at the end the test could pass with nothing checked.
    unsigned tried = 0, refused = 0;
    for (const u32 *c : cases) {
        u32 mission = MISSION_NONE;
        for (u32 m = 0; m < MISSION_NONE && mission == MISSION_NONE; ++m)
            if (ConstMissionGetClientData(m)->mapType == c[0])
                mission = m;
        if (mission == MISSION_NONE)
            continue;  // the placeholder tables have no mission of this kind
        ++tried;
        MissionCliGetContext()->gameFlags = 0;
        // A fresh log per case, so that the one line expected for a refusal belongs to this
        // mission.
        CTestLog log;
        OnErrorRedirect(mission);
        std::vector<std::string> out = Take(), lines = log.Take();
        if (c[1] == MISSION_GAME_TYPES) {
            ++refused;
            EXPECT_TRUE(out.empty()) << c[0];
            ASSERT_EQ(lines.size(), 1u) << c[0];
            EXPECT_NE(lines[0].find("OnErrorRedirect: ms" + std::to_string(mission) + " mp0"), std::string::npos);
        } else {
            EXPECT_EQ(out, (std::vector<std::string>{"transfer " + std::to_string(c[1]) + " " +
                                                     std::to_string(mission) + " 0 -3 11 12 13 14 0 0 0 0 -1"}))
                << c[0];
        }
    }
    EXPECT_GE(tried, 3u);
    EXPECT_GE(refused, 1u);
    CTestLog log;
    // No mission at all is refused as well: one log line and no request.
    OnErrorRedirect(MISSION_NONE);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(log.Take().size(), 1u);
}

// What a reply does depends on its result and on the request it answers. Result 0 connects with
// the key and value of the reply. Result 20 sends a redirect after a keyed request or a redirect
// that named a mission, but after the default request it is reported like a refusal. Result 1 ends
// the request silently, and 7 is reported. The redirect lines expect game type 1, so mission 0 of
// the tables has to be of a kind that leads there.
TEST_F(MissionCliTravelTest, TransferRepliesConnectRedirectOrReport) {
    const u32 reconnectable = FindMission([](u32 type) { return type == 2 || type == 14 || type == 18; });
    const u32 plain = FindMission([](u32 type) { return type != 2 && type != 14 && type != 18; });
    const u32 key[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;
        void (*travel)(const u32 *key);
        u32 result, mission;
        std::vector<std::string> out;
    } cases[] = {
        {"granted, reconnectable map", [](const u32 *) { MissionCliTravelDefault(TRUE); }, 0, reconnectable,
         {"ui 0x1000010f", "connect 77 " + std::to_string(reconnectable) + " 100 101 102 103 104 105 9 0 1"}},
        {"granted", [](const u32 *) { MissionCliTravelDefault(FALSE); }, 0, plain,
         {"ui 0x1000010f", "connect 77 " + std::to_string(plain) + " 100 101 102 103 104 105 9 0 0"}},
        {"elsewhere after a keyed request", [](const u32 *k) { MissionCliTravelWithKey(120, k); }, 20, 0,
         {"transfer 1 0 0 -3 11 12 13 14 0 0 0 0 -1"}},
        {"elsewhere after a redirect naming a mission", [](const u32 *) { RedirectMission(4, 300, -3, 0, 0); }, 20, 0,
         {"transfer 1 0 0 -3 11 12 13 14 0 0 0 0 -1"}},
        {"elsewhere after the default request", [](const u32 *) { MissionCliTravelDefault(FALSE); }, 20, 0,
         {"ui 0x10000110"}},
        {"nothing to do", [](const u32 *) { MissionCliTravelDefault(FALSE); }, 1, 0, {}},
        {"refused", [](const u32 *) { MissionCliTravelDefault(FALSE); }, 7, 0, {"ui 0x10000110"}},
    };
    for (const Case &c : cases) {
        MissionCliGetContext()->gameFlags = 0;
        c.travel(key);
        // Drops the line of the request itself; the comparison below is about the reply alone.
        Take();
        TransferReply(c.result, 77, c.mission, 9);
        EXPECT_EQ(Take(), c.out) << c.name;
        // The reply ends the request; only a redirect sends another.
        const bool redirected = c.out.size() == 1 && c.out[0][0] == 't';
        EXPECT_EQ(MissionCliGetContext()->gameFlags & (MISSION_GAME_REDIRECTING | MISSION_GAME_CANCEL_TRAVEL),
                  redirected ? MISSION_GAME_REDIRECTING : 0u)
            << c.name;
        // After a grant the client is still connecting, because the connect request is now out in
        // place of the transfer request.
        EXPECT_EQ(MissionCliIsConnecting(), c.result == 0 || redirected) << c.name;
    }
}

// MISSION_NONE is one past the last mission id and has no record in the tables, so the grant is
// dropped before a connect is made. The request still ends, and the client does not stay
// connecting.
TEST_F(MissionCliTravelTest, AGrantNamingNoMissionIsDroppedWithALine) {
    MissionCliTravelDefault(FALSE);
    Take();
    CTestLog log;
    TransferReply(0, 77, MISSION_NONE, 9);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(MissionCliIsConnecting());
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Game message 0x1d dropped: mission out of range"), std::string::npos) << lines[0];
}

TEST_F(MissionCliTravelTest, CancelsAreSentOnceWhileTheirRequestIsOut) {
    // With the connection down and no request out the cancel returns 0 and records nothing.
    MissionCliTestNs::g_connUp = 0;
    EXPECT_EQ(MissionCliCancelAll(), 0);
    MissionCliTestNs::g_connUp = 1;
    EXPECT_TRUE(Take().empty());
    MissionCliTravelDefault(FALSE);
    const MissionCliTransferKey key = {};
    // Now a travel request and a connect request are out together. The first MissionCliCancelAll
    // sends one cancel for each; the second call and MissionCliCancelConnect find both already
    // cancelled and add no line.
    MissionCliConnectGame(1, 2, 0, &key, 0, 0, FALSE);
    Take();
    MissionCliCancelAll();
    MissionCliCancelAll();
    MissionCliCancelConnect();
    EXPECT_EQ(Take(), (std::vector<std::string>{"cancel 15", "cancel 16"}));
}

// Game info, connection result and start signal in either order: the language pair once both
// the result and the game info are in, 0x88 once the game is ready.
TEST_F(MissionCliTravelTest, TheAnnounceWaitsForTheResultAndTheGameInfo) {
    PrefSetValue(PREF_VALUE_LANGUAGE, 3);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
    GameInfo(5, 120, MISSION_MAP_OUTPOST, 0, 0, 0);
    EXPECT_TRUE(Take().empty());
    Connected();
    // The sent bytes are three little-endian words: 0x90, the text language 3 and the second
    // language 2. The game info was already in, so the connection result is what sets the message
    // off.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x10000110", "send 900000000300000002000000"}));
    MissionCliOnGameReady();
    EXPECT_EQ(Take(), (std::vector<std::string>{"send 88000000"}));
    // Without a game connection nothing is sent, and a line says so.
    MissionCliTestNs::g_connUp = 0;
    // The log starts just before the call, so its single line comes from this announce.
    CTestLog log;
    MissionCliAnnounce();
    EXPECT_TRUE(Take().empty());
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Game message 0x88 not sent: no game connection"), std::string::npos) << lines[0];
}

// The preferences clamp what they store, so only values they accept reach the announce; the text
// language 17 is one of them, and the server takes none above 10.
TEST_F(MissionCliTravelTest, ATextLanguageAboveTenIsSentAsZero) {
    // {text language, second language, what is sent}
    const u32 cases[][4] = {
        {3, 2, 3, 2},
        {17, 2, 0, 2},
        {10, 7, 10, 7},
        {0, 0, 0, 0},
    };
    for (const u32 *c : cases) {
        PrefSetValue(PREF_VALUE_LANGUAGE, c[0]);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, c[1]);
        // Assigning the whole flag word puts the client where both the connection result and the
        // game info are in, without sending those messages again, and drops any other flag left by
        // the round before.
        MissionCliGetContext()->gameFlags = MISSION_GAME_CONNECT_DONE | MISSION_GAME_INFO;
        Take();
        MissionCliAnnounce();
        char line[64];
        // Each language fills one byte followed by three zero bytes, which is right for a
        // little-endian word below 256: 10 gives "0a000000". The limit applies to the text
        // language; 10 itself still passes, and 17 becomes 0 while the second language next to it
        // is kept.
        snprintf(line, sizeof(line), "send 90000000%02x000000%02x000000", c[2], c[3]);
        EXPECT_EQ(Take(), (std::vector<std::string>{line})) << c[0] << " " << c[1];
    }
}

// A repeated result must not announce or report again, and it must not take the running connection
// down.
TEST_F(MissionCliTravelTest, ASecondSuccessfulResultWhileConnectedIsLoggedAndIgnored) {
    Connected();
    GameInfo(5, 120, MISSION_MAP_OUTPOST, 0, 0, 0);
    Take();
    CTestLog log;
    Connected();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(MissionCliIsConnected());
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Game connection result 0 while connected: ignored"), std::string::npos);
}

TEST_F(MissionCliTravelTest, TheConnectHooksRunInTheirOrderBeforeTheResultIsReported) {
    WorldConnectHooks hooks = {
        [] { MissionCliTestNs::Record("account"); },
        [] { MissionCliTestNs::Record("guild"); },
        [] { MissionCliTestNs::Record("skill files"); },
    };
    WorldSetConnectHooks(&hooks);
    ClientMessage(MISSION_CM_GAME_CONNECT, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // refused: no hooks
    Connected();
    // TearDown clears the reset hooks but not these, and the struct they came from is local, so
    // they are removed here.
    WorldSetConnectHooks(nullptr);
    // The first UI line comes from the refused result, which ran no hook. The successful one runs
    // the three hooks and reports after them.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x10000110", "account", "guild", "skill files", "ui 0x10000110"}));
}

// The transfer sets the territory at once, but its connect waits, since a connect is already out.
// When that result arrives it is reported first, and then the held transfer connects to server 60
// and mission 300 with the second key. The flag given with the transfer ends up in
// connect.reconnectable.
TEST_F(MissionCliTravelTest, ATransferWhileConnectingStartsAfterTheResult) {
    const MissionCliTransferKey first = {{1, 2, 3, 4, 5, 6}}, second = {{7, 8, 9, 10, 11, 12}};
    MissionCliConnectGame(50, 120, 0, &first, 4, 0, FALSE);
    Take();
    MissionCliOnTransfer(&second, 60, -1, 300, 1, 8);
    EXPECT_EQ(Take(), (std::vector<std::string>{"territory -1"}));
    ClientMessage(MISSION_CM_GAME_CONNECT, std::vector<u32>(12, 0));
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x10000110", "ui 0x1000010f", "connect 60 300 7 8 9 10 11 12 8 0 0"}));
    EXPECT_EQ(MissionCliGetContext()->connect.reconnectable, 1u);
    // Not connecting: a transfer connects at once.
    ClientMessage(MISSION_CM_GAME_CONNECT, std::vector<u32>(12, 0));
    Take();
    MissionCliOnTransfer(&first, 70, 2, 301, 0, 5);
    EXPECT_EQ(Take(), (std::vector<std::string>{"territory 2", "ui 0x1000010f", "connect 70 301 1 2 3 4 5 6 5 0 0"}));
}

TEST_F(MissionCliTravelTest, ConnectingAgainReplacesTheGameThatWasUp) {
    std::string resets;
    // The hook is a plain function pointer and its lambda can capture nothing; a static local can
    // be named in it without a capture. It points at a string of this test, which is why it is set
    // again on each run.
    static std::string *s_resets;
    s_resets = &resets;
    WorldResetHooks hooks = {};
    hooks.charReset = [] { *s_resets += "char "; };
    WorldSetResetHooks(&hooks);
    Connected();
    GameInfo(5, 120, MISSION_MAP_OUTPOST, 0, 0, 0);
    const MissionCliTransferKey key = {{1, 2, 3, 4, 5, 6}};
    MissionCliConnectGame(60, 300, 0, &key, 0, 0, TRUE);
    // The network layer lets the old connection go when it makes the new one.
    MissionCliSetConnection(nullptr);
    // The old game was reset exactly once. The request for the new game has to survive that reset,
    // so the client is not connected but still connecting.
    EXPECT_EQ(resets, "char ");
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_TRUE(MissionCliIsConnecting());
    Take();
    Connected();
    EXPECT_TRUE(MissionCliIsConnected());
    // A connection that drops on its own waits for its client message.
    MissionCliSetConnection(nullptr);
    EXPECT_EQ(resets, "char ");
}

TEST_F(MissionCliTravelTest, QueriesReadTheCurrentMissionsRecordAndTheTerritories) {
    // No mission: no record to read, and only the district territory can make it cross-territory.
    EXPECT_EQ(MissionCliGetMissionFlags(), 0u);
    EXPECT_FALSE(MissionCliIsChapterFive());
    EXPECT_FALSE(MissionCliIsCrossTerritory());
    MissionCliTestNs::g_territory = -2;
    EXPECT_TRUE(MissionCliIsCrossTerritory());
    MissionCliTestNs::g_territory = 0;
    // A game map of a mission flagged 0x40000 is cross-territory, its outpost is not.
    u32 mission = MISSION_NONE;
    // Takes the first flagged mission that is not of type 4 or 6. If there is none, the ASSERT
    // below ends the test before MISSION_NONE is used as an index into the tables.
    for (u32 m = 0; m < MISSION_NONE && mission == MISSION_NONE; ++m) {
        const MissionClientData *d = ConstMissionGetClientData(m);
        if ((d->flags & 0x40000) && d->mapType != 4 && d->mapType != 6)
            mission = m;
    }
    ASSERT_NE(mission, MISSION_NONE);
    GameInfo(5, mission, MISSION_MAP_OUTPOST, 0, 0, 0);
    EXPECT_FALSE(MissionCliIsCrossTerritory());
    GameInfo(5, mission, MISSION_MAP_GAME, 0, 0, 0);
    EXPECT_TRUE(MissionCliIsCrossTerritory());
    EXPECT_EQ(MissionCliGetMissionFlags(), ConstMissionGetClientData(mission)->flags);
    EXPECT_EQ(MissionCliIsChapterFive(), ConstMissionGetClientData(mission)->campaign == 5);
    // Only 5 and 6 count; 4 and 7 check the edges on both sides, and -1 a negative territory.
    for (int territory : {-1, 4, 5, 6, 7}) {
        MissionCliTestNs::g_accountTerritory = territory;
        EXPECT_EQ(MissionCliIsAltContentTerritory(), territory == 5 || territory == 6) << territory;
    }
    TimeEnableContextClocks();
    TimeSetContextClock(TimeSecondsToFileTime(800000000), 1000);
    // The offset is in units of 100 nanoseconds: 600000000 of them are 60 seconds. It is added to
    // the local clock, so a negative offset means that the server's clock is behind.
    MissionCliGetContext()->serverTimeOffset = -600000000;  // a minute behind
    EXPECT_EQ(MissionCliGetServerTime(), TimeSecondsToFileTime(800000000 - 60));
    TimeResetModeForTest();
}

}  // namespace MissionCliTravelNs

// ---- the reconnect record ----------------------------------------------------------------------

namespace MissionReconnectNs {

using MissionCliTravelNs::MissionCliTravelTest;

// The same words that the travel fixture gives the client as its character, so a record with them
// belongs to the current character.
const u32 kCharacter[4] = {11, 12, 13, 14};
// The words are distinctive enough to be searched for in the log. The third one is above
// 0x7FFFFFFF and therefore shows as -1582119980 in a connect line.
const MissionCliTransferKey kKey = {{0x5C110002u, 0x0100007Fu, 0xA1B2C3D4u, 0, 0x77777777u, 0x12345678u}};
// The procedure the client handed over with its last timer. A test calls it in place of a timer
// that runs out, so no test has to wait a minute.
MissionCliTimerProc g_upkeep;

// Records written by Tools/ReconnectRecord.py, which knows the layout from its own description.
std::vector<std::string> WriteRecords(const CTestDir &dir, const std::vector<std::string> &fields) {
    return TestToolRecords(dir, "Tools/ReconnectRecord.py", fields);
}

// Adds a real archive in a scratch folder for the reconnect record and a clock that stands still
// unless the test moves it.
class MissionReconnectTest : public MissionCliTravelTest {
protected:
    void SetUp() override {
        MissionCliTravelTest::SetUp();
        m_path = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The archive becomes the default while no property context is current, and TearDown
        // closes it in the same state. The test's context is put back before the clock calls,
        // which act on the current context.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        TimeEnableContextClocks();
        // With a fixed clock the minute cannot change between the writer's run and the client's
        // own write, so the two records can be compared byte for byte.
        TimeSetContextClock(TimeSecondsToFileTime(800000000), 1000);
        // The recorder, keeping the upkeep's timer procedure.
        m_procs = MissionCliTestNs::s_recorder;
        m_procs.timerAdd = [](float seconds, MissionCliTimerProc proc, u32) {
            g_upkeep = proc;
            MissionCliTestNs::Record("timer add %g", seconds);
        };
        MissionCliSetNetProcsForTest(&m_procs);
        g_upkeep = nullptr;
    }
    void TearDown() override {
        TimeResetModeForTest();
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(Context());
        // The archive is waited for by its path before the scratch folder, a member of the
        // fixture, is destroyed.
        ExeFileWaitClosedForTest(m_path.c_str());
        MissionCliTravelTest::TearDown();
    }
    // Returns the record's bytes, or "(none)" when the file does not exist. The string is built
    // with the length read, as a record can hold zero bytes. The data is released before the file
    // it came from is closed.
    static std::string Stored() {
        if (!FileExists(nullptr, MISSION_RECONNECT_FILE_ID, 0))
            return "(none)";
        HFile file = FileOpenArchiveFile(MISSION_RECONNECT_FILE_ID, FILE_OPEN_READ, nullptr);
        unsigned bytes = 0;
        const void *data = FileRead(file, &bytes);
        std::string out((const char *)data, bytes);
        FileReleaseData(file, data);
        HandleClose(file);
        return out;
    }
    static void Store(const std::string &bytes) {
        HFile file = FileOpenArchiveFile(MISSION_RECONNECT_FILE_ID, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    // The writer's fields of a record of this build written now, with changes appended.
    static std::string Fields(const std::string &changes) {
        // The changes come last because a field given twice takes its later value; "minutes=" in a
        // change replaces the current minute. The clock is read at the call, so fields made after
        // the clock is moved describe a later record.
        return "build=" + std::to_string(BuildGetId()) + " minutes=" + std::to_string(TimeGetMinutes()) +
               " server=50 mission=120 reconnectable=1 value=4 value2=6 key=0x5C110002,0x0100007F,0xA1B2C3D4,0,"
               "0x77777777,0x12345678 character=11,12,13,14 " +
               changes;
    }
    // The connect request the fields above describe, as the client makes it.
    static void ConnectAsTheRecord() {
        MissionCliConnectGame(50, 120, 1, &kKey, 4, 6, FALSE);
        Take();
    }

    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    MissionCliNetProcs m_procs = {};
};

// The age limit includes both ends: 0 and 10 minutes pass, 11 minutes and one minute ahead do not.
// The sizes 72 and 74 lie on either side of the right length. A record of another character is
// valid in itself, so its key is still answered, but it must not reconnect this character.
TEST_F(MissionReconnectTest, OnlyAFreshRecordOfThisBuildAndCharacterReconnects) {
    const u32 now = TimeGetMinutes();
    struct Case {
        const char *name;
        std::string changes;
        bool valid;       // the record is valid (its key is answered)
        bool character;   // and it is this character's
    } cases[] = {
        {"valid", "", true, true},
        {"ten minutes old", "minutes=" + std::to_string(now - 10), true, true},
        {"eleven minutes old", "minutes=" + std::to_string(now - 11), false, false},
        {"a minute ahead", "minutes=" + std::to_string(now + 1), false, false},
        {"another build", "build=" + std::to_string(BuildGetId() + 1), false, false},
        {"72 bytes", "size=72", false, false},
        {"74 bytes", "size=74", false, false},
        {"bad CRC", "badcrc=1", false, false},
        {"version 2", "version=2", false, false},
        {"another character", "character=11,12,13,15", true, false},
        {"no mission", "mission=877", false, false},
    };
    std::vector<std::string> fields;
    for (const Case &c : cases)
        fields.push_back(Fields(c.changes));
    const std::vector<std::string> records = WriteRecords(m_dir, fields);
    const MissionCliTransferKey zero = {};
    for (size_t i = 0; i < records.size(); ++i) {
        const Case &c = cases[i];
        Store(records[i]);
        EXPECT_EQ(MissionCliCanReconnect(kCharacter), c.character) << c.name;
        // Left unset on purpose to show that the call fills it in both cases: with the record's
        // key, or with zeros when the record is not valid.
        MissionCliTransferKey key;
        MissionCliGetReconnectKey(&key);
        EXPECT_EQ(memcmp(&key, c.valid ? &kKey : &zero, sizeof(key)), 0) << c.name;
        MissionCliGetContext()->gameFlags = 0;
        Take();
        MissionCliReconnect();
        if (c.character) {
            EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x1000010f",
                                                        "connect 50 120 1544617986 16777343 -1582119980 0 "
                                                        "2004318071 305419896 4 0 6"}))
                << c.name;
            EXPECT_EQ(MissionCliGetContext()->connect.reconnectable, 1u);
            // Used once.
            EXPECT_EQ(Stored(), "(none)") << c.name;
        } else {
            // The guild client drops its data: the alliance is cleared, then the guild.
            EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x100000c8", "ui 0x100000ca"})) << c.name;
            // A record that did not serve is left as it was, byte for byte; only a reconnect that
            // is really made uses it up.
            EXPECT_EQ(Stored(), records[i]) << c.name;
        }
    }
}

TEST_F(MissionReconnectTest, TheUpkeepWritesTheRecordAsTheWriterDoesAndKeepsItFresh) {
    const std::vector<std::string> expected = WriteRecords(m_dir, {Fields(""), Fields("")});
    ConnectAsTheRecord();
    CTestLog log;
    // Starting the upkeep writes the record at once and then sets the 60 second timer, so a
    // connection lost in the first minute already has a record.
    MissionCliStartReconnectUpkeep();
    EXPECT_EQ(Take(), (std::vector<std::string>{"timer add 60"}));
    EXPECT_EQ(Stored(), expected[0]);
    // A minute later the timer writes it again at the new minute and runs again.
    TimeAdvanceContextClock(60000);
    const std::string later = WriteRecords(m_dir, {Fields("")})[0];
    // Without a recorded procedure the call below would go through a null pointer, so the test
    // stops here.
    ASSERT_NE(g_upkeep, nullptr);
    g_upkeep(nullptr, nullptr);
    EXPECT_EQ(Take(), (std::vector<std::string>{"timer add 60"}));
    EXPECT_EQ(Stored(), later);
    // Shows that the minute is part of the record; otherwise the comparison above would also hold
    // if the timer had written nothing.
    EXPECT_NE(later, expected[0]);
    // Lost with reason 7: kept for the reconnect; the timer stops.
    Connected();
    ClientMessage(MISSION_CM_GAME_LOST, {7});
    // The first line belongs to the connection result, the other two to the loss: the timer is
    // removed before the UI is told.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x10000110", "timer remove", "ui 0x1000010e"}));
    EXPECT_EQ(Stored(), later);
    EXPECT_FALSE(MissionCliIsConnected());
    // The key is never written to the log, in any form.
    for (const std::string &line : log.Take())
        for (const char *piece : {"5c110002", "5C110002", "1544617986", "12345678", "305419896"})
            EXPECT_EQ(line.find(piece), std::string::npos) << line;
}

// Each case starts with a stored record and a running upkeep and must end with no record. For the
// two that call MissionCliWriteReconnect, the write itself removes the record when the game is
// already ready or the connection is not reconnectable.
TEST_F(MissionReconnectTest, TheRecordGoesWhenItCannotServe) {
    struct Case {
        const char *name;
        void (*run)();
    } cases[] = {
        {"lost for another reason", [] { ClientMessage(MISSION_CM_GAME_LOST, {3}); }},
        {"lost with reason 7 but no upkeep", [] {
             // Reason 7 keeps the record only while the upkeep runs; here it is stopped first, so
             // the same loss removes the record.
             MissionCliStopReconnectUpkeep(MissionCliGetContext());
             ClientMessage(MISSION_CM_GAME_LOST, {7});
         }},
        {"the client stops", [] { MissionCliStop(); }},
        {"the game became ready", [] {
             MissionCliOnGameReady();
             MissionCliWriteReconnect(MissionCliGetContext());
         }},
        {"not reconnectable", [] {
             MissionCliGetContext()->connect.reconnectable = 0;
             MissionCliWriteReconnect(MissionCliGetContext());
         }},
        {"forgotten", [] { MissionCliForgetReconnect(); }},
    };
    for (const Case &c : cases) {
        MissionCliGetContext()->gameFlags = 0;
        ConnectAsTheRecord();
        Connected();
        MissionCliStartReconnectUpkeep();
        // Checks that there was a record to remove, since "(none)" afterwards would otherwise
        // prove nothing.
        ASSERT_NE(Stored(), "(none)") << c.name;
        c.run();
        EXPECT_EQ(Stored(), "(none)") << c.name;
        // Not every case stops the upkeep itself. Stopping it and clearing the player flags keeps
        // the ready mark and the timer of one case out of the next.
        MissionCliStopReconnectUpkeep(MissionCliGetContext());
        MissionCliGetContext()->playerFlags = 0;
    }
}

TEST_F(MissionReconnectTest, TheRecordLivesOnlyInTheOwnersArchive) {
    ConnectAsTheRecord();
    MissionCliStartReconnectUpkeep();
    struct stat st;
    ASSERT_EQ(stat(m_dir.File("local.dat").c_str(), &st), 0);
    // The mask leaves the permission bits alone, and 0600 is read and write for the owner with
    // nothing for group or others. SetUp created the file, so this checks the mode that
    // FileOpenArchive gives a new archive.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Stored().size(), MISSION_RECONNECT_BYTES);
}

}  // namespace MissionReconnectNs
