// The mission client's game info and the reset of the game-state clients when the game
// connection ends.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Engine/Event/EvtApi.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionCliTestNs {

std::string g_resets;
// What left the mission client: network calls, game messages and UI messages, one line each.
std::vector<std::string> g_out;

std::string Hex(const void *data, unsigned bytes) {
    std::string out;
    char piece[3];
    for (unsigned i = 0; i < bytes; ++i) {
        snprintf(piece, sizeof(piece), "%02x", ((const u8 *)data)[i]);
        out += piece;
    }
    return out;
}

std::string Words(const u32 *words, unsigned count) {
    std::string out;
    for (unsigned i = 0; i < count; ++i)
        out += (i ? " " : "") + std::to_string((int)words[i]);
    return out;
}

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_out.push_back(line);
}

int g_territory = 0;
int g_accountTerritory = 0;
int g_connUp = 0;

const MissionCliNetProcs s_recorder = {
    [](u32 server, u32 mission, const ExeAddr *addr, u32 value, u32 guildValue, u32 value2) {
        Record("connect %u %u %s %u %u %u", server, mission, Words((const u32 *)addr, 6).c_str(), value, guildValue,
               value2);
    },
    [](int gameType, u32 map, u32 district, int territory, const char16_t *, const u8 characterId[16], const u8 key[16],
       u32 value) {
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

class MissionCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        PrefResetForTest();
        PrefInitialize();
        g_out.clear();
        g_territory = g_accountTerritory = g_connUp = 0;
        MissionCliSetNetProcsForTest(&s_recorder);
        WorldSendSinkSet([](const void *record, unsigned bytes, void *) { Record("send %s", Hex(record, bytes).c_str()); },
                         nullptr);
        WorldUiTapSet([](unsigned id, const void *, void *) { Record("ui 0x%x", id); }, nullptr);
    }
    void TearDown() override {
        WorldUiTapSet(nullptr, nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        MissionCliSetNetProcsForTest(nullptr);
        WorldSetResetHooks(nullptr);
        PrefResetForTest();
        PropContextTest::TearDown();
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_out);
        return out;
    }
    // id, player id, mission, map, territory, language, observing.
    static int GameInfo(u32 playerId, u32 mission, u32 map, int territory, u32 language, u32 observing) {
        const u32 record[7] = {0x198, playerId, mission, map, (u32)territory, language, observing};
        return MissionRecvGameInfo(record, nullptr);
    }
    // A client message of the network layer as the event system hands it over.
    static void ClientMessage(u32 id, std::vector<u32> words) {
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

    EXPECT_EQ(GameInfo(5, 300, MISSION_MAP_GAME, -1, 18, 1), 1);
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMission(), 300u);
    EXPECT_EQ(MissionCliGetTerritory(), -1);
    EXPECT_EQ(MissionCliGetPlayerMission(), 120u);
    EXPECT_EQ(MissionCliGetPlayerMap(), MISSION_MAP_OUTPOST);
}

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
    for (u32 m = 0; m < MISSION_NONE; ++m)
        if (accept(ConstMissionGetClientData(m)->mapType))
            return m;
    ADD_FAILURE() << "no such mission";
    return 0;
}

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
        MissionCliGetContext()->gameFlags = 0;
        c.travel(key);
        EXPECT_TRUE(MissionCliIsConnecting()) << c.name;
        MissionCliRetryTravel();
        EXPECT_EQ(Take(), (std::vector<std::string>{c.sent, c.sent})) << c.name;
    }
}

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
        Take();
        TransferReply(c.result, 77, c.mission, 9);
        EXPECT_EQ(Take(), c.out) << c.name;
        // The reply ends the request; only a redirect sends another.
        const bool redirected = c.out.size() == 1 && c.out[0][0] == 't';
        EXPECT_EQ(MissionCliGetContext()->gameFlags & (MISSION_GAME_REDIRECTING | MISSION_GAME_CANCEL_TRAVEL),
                  redirected ? MISSION_GAME_REDIRECTING : 0u)
            << c.name;
        EXPECT_EQ(MissionCliIsConnecting(), c.result == 0 || redirected) << c.name;
    }
}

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
    EXPECT_EQ(MissionCliCancelAll(), 0);
    EXPECT_TRUE(Take().empty());
    MissionCliTravelDefault(FALSE);
    const MissionCliTransferKey key = {};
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
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui 0x10000110", "send 900000000300000002000000"}));
    MissionCliOnGameReady();
    EXPECT_EQ(Take(), (std::vector<std::string>{"send 88000000"}));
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
        MissionCliGetContext()->gameFlags = MISSION_GAME_CONNECT_DONE | MISSION_GAME_INFO;
        Take();
        MissionCliAnnounce();
        char line[64];
        snprintf(line, sizeof(line), "send 90000000%02x000000%02x000000", c[2], c[3]);
        EXPECT_EQ(Take(), (std::vector<std::string>{line})) << c[0] << " " << c[1];
    }
}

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

}  // namespace MissionCliTravelNs
