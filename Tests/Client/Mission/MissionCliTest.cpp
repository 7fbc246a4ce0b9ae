// The mission client's game info and the reset of the game-state clients when the game
// connection ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionCliTestNs {

std::string g_resets;

class MissionCliTest : public PropContextTest {
protected:
    void TearDown() override {
        WorldSetResetHooks(nullptr);
        PropContextTest::TearDown();
    }
    // id, player id, mission, map, territory, language, observing.
    static int GameInfo(u32 playerId, u32 mission, u32 map, int territory, u32 language, u32 observing) {
        const u32 record[7] = {0x198, playerId, mission, map, (u32)territory, language, observing};
        return MissionRecvGameInfo(record, nullptr);
    }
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
    MissionCliSetConnection(nullptr);  // never up: nothing to reset
    EXPECT_EQ(g_resets, "");
    int conn;
    MissionCliSetConnection((MsgConn *)&conn);
    GameInfo(5, 120, MISSION_MAP_GAME, 2, 3, 0);
    MissionCliSetConnection(nullptr);
    EXPECT_EQ(g_resets, "account cinematic comm party char item guild trade ");
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetMission(), MISSION_NONE);
    EXPECT_EQ(MissionCliGetPlayerMission(), 120u);
    MissionCliSetConnection(nullptr);
    EXPECT_EQ(g_resets, "account cinematic comm party char item guild trade ");
}

}  // namespace MissionCliTestNs
