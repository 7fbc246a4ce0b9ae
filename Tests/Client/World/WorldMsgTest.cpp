// The validating dispatch of the world-state clients' server messages, and the connect hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Const/ConstTypes.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Client/World/WorldLimits.h"
#include "Client/World/WorldMsg.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Tests/TestSupport.h"

namespace WorldMsgTestNs {

using namespace MsgFieldShort;

// The limits agree with the tables and the mission client they stand for.
static_assert(WORLD_MISSION_LIMIT == MISSIONS && WORLD_MISSION_LIMIT == MISSION_NONE);
static_assert(WORLD_MAP_KIND_LIMIT == MISSION_MAPS + 1);

// A module of three server messages: a mission id, a point with a mission, and a repeated group.
const MsgField s_mission[] = {0x501, U16};
const MsgField s_point[] = {0x502, F2, U32};
const MsgField s_group[] = {0x503, U8, GRP(4), U32, U16};
const MsgRecvEntry s_recv[] = {
    {s_mission, 2, nullptr},
    {s_point, 3, nullptr},
    {s_group, 5, nullptr},
};
const WorldMsgBound s_bounds[] = {
    {0x501, 1, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "mission id out of range"},
    {0x502, 1, WORLD_BOUND_FINITE, 0, "point not finite"},
    {0x502, 2, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "point mission out of range"},
    {0x503, 3, WORLD_BOUND_BELOW, WORLD_MAP_KIND_LIMIT, "map kind out of range"},
};
std::vector<u32> g_handled;
const WorldMsgModule s_module = {s_recv, s_bounds, [](const WorldMsgReader &r) { g_handled.push_back(r.Id()); }};

u32 Bits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Records as the connection hands them over: a u32 per integer, a group's repetitions in turn.
struct Case {
    const char *name;
    std::vector<u32> record;
    const char *drop;  // null: handled
    bool repeat = false;  // the drop line of an earlier case again: held back
};
const Case CASES[] = {
    {"mission in range", {0x501, 876}, nullptr},
    {"mission 877", {0x501, 877}, "0x501 dropped: mission id out of range"},
    {"point finite", {0x502, Bits(1.5f), Bits(-2.0f), 0}, nullptr},
    {"point x NaN", {0x502, Bits(NAN), 0, 0}, "0x502 dropped: point not finite"},
    {"point y infinite", {0x502, 0, Bits(INFINITY), 0}, "0x502 dropped: point not finite", true},
    {"second field checked too", {0x502, 0, 0, 0xffffffff}, "0x502 dropped: point mission out of range"},
    {"group within bounds", {0x503, 9, 2, 1, 7, 2, 7, 0, 0, 0, 0}, nullptr},
    {"group's second repetition", {0x503, 9, 3, 0, 0, 3, 0, 1, 0, 0, 0}, "0x503 dropped: map kind out of range"},
    // Repetitions the record does not hold are not read.
    {"beyond the group's count", {0x503, 9, 1, 2, 0, 99, 0, 99, 0, 99, 0}, nullptr},
};

class WorldMsgTest : public ::testing::Test {
protected:
    void SetUp() override { g_handled.clear(); }
    void TearDown() override { WorldSetConnectHooks(nullptr); }
};

TEST_F(WorldMsgTest, ARecordOutsideItsBoundsIsDroppedWithOneLineAndTheConnectionStays) {
    for (const Case &k : CASES) {
        SCOPED_TRACE(k.name);
        g_handled.clear();
        std::vector<u32> record = k.record;
        record.resize(16);
        CTestLog log;
        EXPECT_EQ(WorldMsgDispatch(s_module, record.data()), 1);
        std::vector<std::string> lines = log.Take();
        if (!k.drop) {
            EXPECT_EQ(g_handled, std::vector<u32>{record[0]});
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_TRUE(g_handled.empty());
        if (k.repeat)
            continue;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("Game message ") + k.drop), std::string::npos) << lines[0];
    }
}

// The hooks run in their order; an empty entry is skipped and a null table empties them all.
TEST_F(WorldMsgTest, ConnectHooksRunInTheirOrder) {
    static std::string s_order;
    s_order.clear();
    WorldConnectHooks hooks = {};
    hooks.skillFilesConnect = [] { s_order += "skills "; };
    hooks.accountConnect = [] { s_order += "account "; };
    WorldSetConnectHooks(&hooks);
    WorldRunConnects();
    EXPECT_EQ(s_order, "account skills ");
    hooks.guildConnect = [] { s_order += "guild "; };
    WorldSetConnectHooks(&hooks);
    s_order.clear();
    WorldRunConnects();
    EXPECT_EQ(s_order, "account guild skills ");
    WorldSetConnectHooks(nullptr);
    s_order.clear();
    WorldRunConnects();
    EXPECT_EQ(s_order, "");
}

}  // namespace WorldMsgTestNs
