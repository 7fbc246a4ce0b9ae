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
