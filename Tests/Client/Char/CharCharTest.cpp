// The per-agent character object on the real agent engine: binding, notifications, allegiance
// and the controlled character's walk, facing and rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

// Infinity does three jobs in these tests: an infinite x marks an empty m_path slot, an unset stop
// point or a quest without a marker, and its sign gives the direction of an open-ended rotation.
const float INF = std::numeric_limits<float>::infinity();

// ---- the character client's path queries: a walled rectangle 100..1900 ---------------------------
std::vector<AgentPoint> g_walk;   // when set, the walk answers these (count as given)
// Reported as it stands, whatever the size of g_walk, so a test can claim more points than were
// written, or none. It is read only while g_walk is non-empty, so it needs no reset between tests.
unsigned g_walkCount;
// Limits one coordinate to the walled range: 5000 becomes 1900, 50 becomes 100.
float Clip(float v) {
    return std::min(1900.0f, std::max(100.0f, v));
}
// Without scripted points this answers one end point with x and y clipped separately, so a step of
// 200 from x 1800 ends at 1900. With them, copying stops at maxCount or the end of g_walk, but the
// count handed back is not limited.
void WallWalk(const AgentPoint *from, const float v[2], u32, unsigned maxCount, unsigned *count, AgentPoint *out) {
    if (!g_walk.empty()) {
        for (unsigned i = 0; i < std::min<size_t>(maxCount, g_walk.size()); ++i)
            out[i] = g_walk[i];
        *count = g_walkCount;
        return;
    }
    out[0] = {Clip(from->x + v[0]), Clip(from->y + v[1]), from->plane, nullptr};
    *count = 1;
}
// Ignores the path between the two points and clips the target, keeping the start's plane: a click
// at x 5000 becomes a walk to 1900.
void WallTrace(const AgentPoint *from, const AgentPoint *to, float, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = {Clip(to->x), Clip(to->y), from->plane, nullptr};
    *count = 1;
}
// The edges count as inside here. The refusal of x = 1900 that
// StopPointsAndWalksSendOnlyWhatChanged expects therefore does not come from this answer.
BOOL WallContains(const AgentPoint *p) {
    return p->x >= 100 && p->x <= 1900 && p->y >= 100 && p->y <= 1900;
}
// Order is minimum x, minimum y, maximum x, maximum y. The caller's own buffer is filled and
// returned.
float *WallRect(float out[4]) {
    out[0] = out[1] = 100;
    out[2] = out[3] = 1900;
    return out;
}
// The initialiser is positional, so the order must match CharCliMapProcs. Path finding alone is
// borrowed from the open field.
const CharCliMapProcs s_walls = {WallWalk, WallTrace, AgentOpenField::Path, WallContains, WallRect};

std::vector<std::pair<float, float>> g_rotates;
// Takes the place of the real sender, so rotations end up in g_rotates and not in an outgoing
// message.
void Rotate(float angle, float rate) {
    g_rotates.emplace_back(angle, rate);
}
std::vector<std::pair<unsigned, u32>> g_posted;
// A null payload is recorded as 0xDEAD, which keeps it distinct from a payload of 0. Otherwise
// just the first 32-bit word is kept, so a tapped payload must be at least four bytes long.
void Tap(unsigned id, const void *payload, void *) {
    g_posted.emplace_back(id, payload ? *(const u32 *)payload : 0xDEAD);
}

// The character client's own log lines (the agent views log every call too).
size_t CharLines(CTestLog &log) {
    // Taking the lines also empties the log. A second count therefore covers what was logged since
    // the first, which is how BindFlagsPostAndMoveControl can expect 1 twice.
    std::vector<std::string> lines = log.Take();
    return std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.find("CharCli") != std::string::npos; });
}

// SetUp makes this the local player's team, and Create uses it by default, so a character is on
// the player's side unless a test passes another token.
constexpr u32 TEAM = 0x74656131;
// SetUp makes this the own player id. A character of class CHAR_CLASS_PLAYER_BASE + 5 is then put
// under control as soon as it is created.
constexpr u32 PLAYER = 5;

// Fields not set here stay zero. The character faces (1, 0), and its speed of 300 units a second
// is what the walking times and speed factors below are worked out from.
AgentMsgCreate Standing(AgentId id, u32 classId, float x, float y, u32 team = TEAM) {
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = id;
    m.agentClass = classId;
    m.agentDef = 1;
    m.position[0] = x, m.position[1] = y;
    m.direction[0] = 1;
    m.maxSpeed = 300;
    m.moveSpeed = 1;
    m.boundingRadius = 20;
    m.teamToken = team;
    return m;
}

// Puts recorders and a fake map around the real agent engine. Tests feed server messages through
// the AgentRecv functions, then compare the character's fields with g_posted, g_rotates and the
// view log. Those records accumulate, so a test empties them just before the action it measures.
class CharCharTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // Points left over from an earlier test would otherwise answer this test's walks in place
        // of the walls.
        g_walk.clear();
        g_rotates.clear();
        g_posted.clear();
        AgentSetMapProcs(&AgentOpenField::s_procs);
        CharCliSetMapProcs(&s_walls);
        CharCliSetRotateSender(Rotate);
        WorldUiTapSet(Tap, nullptr);
        const float rect[4] = {0, 0, 20000, 20000};
        // Much larger than the walled rectangle, so it is the walls at 100 and 1900 that end a
        // walk.
        AgentSetWorldRect(rect);
        // This is 4096 ms before the 32-bit clock wraps, so a test that advances further than that
        // runs across the wrap.
        SetTime(0xFFFFF000u);
        // Must be set before a character is created, because binding at creation compares against
        // it. Tests that want an unbound start set it back to 0.
        Ctx()->ownPlayerId = PLAYER;
        Ctx()->playerTeamToken = TEAM;
    }
    void TearDown() override {
        // The hooks are process-wide, so they are taken out again before the base fixture goes
        // down; the view log is drained for the same reason.
        AgentSetMapProcs(nullptr);
        CharCliSetMapProcs(nullptr);
        CharCliSetRotateSender(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        MissionCliSetGameInfoForTest(nullptr);
        AvSetManagerFlagsForTest(0);
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
    CharCliContext *Ctx() { return CharCliGetContext(); }
    // Jumps the message clock without running an engine update, so no timer fires on the way.
    void SetTime(u32 t) {
        AgentMsgTime m = {AGENT_SMSG_TIME_SET, t};
        AgentRecvTimeSet(&m, nullptr);
    }
    // Both clocks, in steps of at most 50 ms.
    void Advance(u32 ms) {
        // 120 ms runs as 50, 50 and 20. The message clock moves before the update, so timers in
        // that step see the new time. Advance(0) does nothing, which is why tests that need a bare
        // update call AgentUpdate(0) themselves.
        while (ms) {
            u32 step = std::min(ms, 50u);
            AgentMsgTime m = {AGENT_SMSG_TIME_ADVANCE, step};
            AgentRecvTimeAdvance(&m, nullptr);
            AgentUpdate((int)step);
            ms -= step;
        }
    }
    // Goes through the server's create message, so binding, list insertion and view calls happen
    // as in play. The object the engine holds for the agent is the CChar; the test borrows it, and
    // it is gone once the agent has been removed.
    CChar *Create(AgentId id, u32 classId, float x = 1000, float y = 1000, u32 team = TEAM) {
        AgentMsgCreate m = Standing(id, classId, x, y, team);
        AgentRecvCreate(&m, nullptr);
        u32 def;
        void *object;
        EXPECT_TRUE(AgentGetDef(id, &def, &object));
        return (CChar *)object;
    }
    CChar *Player() { return Create(1, CHAR_CLASS_PLAYER_BASE + PLAYER); }
    // The tests use the value as bits: 1 gives control, 2 asks for the initial reports, 3 does
    // both.
    void Event(AgentId id, u32 value) {
        AgentMsgValue m = {AGENT_SMSG_EVENT, id, value};
        AgentRecvEvent(&m, nullptr);
    }
    // The length of the velocity, so the direction of travel does not matter and 0 means standing.
    float Speed(AgentId id) {
        float v[2];
        AgentGetVelocity(v, id);
        return std::hypot(v[0], v[1]);
    }
    AgentPoint Here(AgentId id) {
        AgentPoint p;
        // The result is copied before the local buffer p goes out of scope.
        return *AgentGetPoint(&p, id);
    }
    // Grows the table to reach the index and zeroes just the new entries, so classes set earlier
    // keep their flags. On an empty table, index 2 leaves classes 0 and 1 present with no flags.
    void MonsterClass(u32 index, u32 flags) {
        if (Ctx()->monsterClasses.Count() <= index) {
            unsigned old = Ctx()->monsterClasses.Count();
            Ctx()->monsterClasses.SetCount(index + 1);
            Ctx()->monsterClasses.Zero(old, index + 1 - old);
        }
        // Word 4 of a monster class record holds the flags that character creation and allegiance
        // read.
        Ctx()->monsterClasses[index].data.words[4] = flags;
    }
};

// ---- binding and notifications -------------------------------------------------------------------
TEST_F(CharCharTest, OwnClassBindsAtCreation) {
    CChar *c = Player();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->m_flags & CChar::FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, c);
    EXPECT_EQ(Ctx()->charHead, c);
    EXPECT_FLOAT_EQ(c->m_dir[0], 1);
    // The class in the log is the player base plus 5, and the last argument is the player number
    // taken from it.
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvCreateCharEx(1, 0x30000005, 5)"}));
    // The class has to exist before the monster is created, since its flags are copied into
    // m_flags at that moment.
    MonsterClass(2, 0x10 | 0x20 | 0x1000);
    CChar *m = Create(2, CHAR_CLASS_MONSTER_BASE + 2);
    // Compared as a whole, so this also proves that the monster did not get FLAG_CONTROLLED.
    EXPECT_EQ(m->m_flags, (u32)(CChar::FLAG_CLASS_10 | CChar::FLAG_CLASS_20 | CChar::FLAG_NEVER_TURN));
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvCreateChar(2, 0x20000002)"}));
    // New characters join at the tail, so the player stays at the head.
    EXPECT_EQ(Ctx()->charTail, m);
}

TEST_F(CharCharTest, BindFlagsPostAndMoveControl) {
    // With no own player id, neither player character is bound at creation and the events below
    // decide who gets control.
    Ctx()->ownPlayerId = 0;
    CChar *a = Create(1, CHAR_CLASS_PLAYER_BASE + 5);
    CChar *b = Create(3, CHAR_CLASS_PLAYER_BASE + 7, 1200, 1000, 0x99);
    CChar *m = Create(4, CHAR_CLASS_MONSTER_BASE + 0);
    AvRecordTakeLog();
    // Gives the binding something to clear; the log is expected to be empty after the event.
    Ctx()->questLog.Add({1, StrDup(u"entry"), 0});
    Event(1, 3);
    // The order matters: the request for initial reports comes before the announcement of the
    // player. The 5 comes from the character's class, as the own player id was still 0.
    EXPECT_EQ(g_posted, (std::vector<std::pair<unsigned, u32>>{{UI_MSG_AGENT_INIT_REPORTING, 0xDEAD},
                                                                {UI_MSG_PLAYER_AGENT_SET, 5}}));
    EXPECT_EQ(Ctx()->questLog.Count(), 0u);
    EXPECT_EQ(Ctx()->ownPlayerId, 5u);
    EXPECT_EQ(Ctx()->playerControlledChar, a);
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvSetControlledAgent(1)"}));
    // The first character is walking: its velocity timer is armed.
    AgentPoint far = {1500, 1000, 0, nullptr};
    EXPECT_TRUE(a->MoveToPoint(&far));
    EXPECT_TRUE(a->IsLinked());
    g_posted.clear();

    // A second binding takes control and the first's timers; a team token of another team is
    // logged and the binding still happens.
    CTestLog log;
    // Bit 0 alone, so no initial reports are requested this time. Agent 3 was created with team
    // 0x99, which is what produces the one log line.
    Event(3, 1);
    // Control is exclusive: the old character loses its flag and timers, and with no timer left it
    // also leaves the timer list.
    EXPECT_FALSE(a->m_flags & CChar::FLAG_CONTROLLED);
    EXPECT_EQ(a->m_timers, 0u);
    EXPECT_FALSE(a->IsLinked());
    EXPECT_TRUE(b->m_flags & CChar::FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, b);
    EXPECT_EQ(Ctx()->ownPlayerId, 7u);
    EXPECT_EQ(g_posted, (std::vector<std::pair<unsigned, u32>>{{UI_MSG_PLAYER_AGENT_SET, 7}}));
    EXPECT_EQ(CharLines(log), 1u);

    // Bit 0 on a monster is logged and ignored.
    g_posted.clear();
    Event(4, 1);
    EXPECT_FALSE(m->m_flags & CChar::FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, b);
    EXPECT_EQ(CharLines(log), 1u);

    // The reset drops control too.
    CharCliReset();
    EXPECT_FALSE(b->m_flags & CChar::FLAG_CONTROLLED);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
}

// Bit 1 takes the grammar's sex from the bound player's own appearance and asks the UI for its
// initial reports; bit 0 announces the player; the view is told in every case.
TEST_F(CharCharTest, BindFlagsSetTheTextSexAndPost) {
    constexpr u32 OTHER = 7;   // not the own player: the sex must come from the bound one
    // The table is indexed by player number, so it needs OTHER + 1 = 8 entries.
    Ctx()->players.SetCount(OTHER + 1);
    Ctx()->players.Zero(0, OTHER + 1);
    Ctx()->players[PLAYER].data.words[3] = CharDataAppearanceMake(CHAR_APPEARANCE_SEX, 0);
    Ctx()->players[OTHER].data.words[3] = CharDataAppearanceMake(CHAR_APPEARANCE_SEX, 1);
    Ctx()->ownPlayerId = 0;
    Create(1, CHAR_CLASS_PLAYER_BASE + PLAYER);
    Create(2, CHAR_CLASS_PLAYER_BASE + OTHER, 1200);
    // A value neither player has. If it is still there after the event, TextSetPlayerSex was not
    // called.
    constexpr unsigned UNSET = 9;
    const std::pair<unsigned, u32> INIT = {UI_MSG_AGENT_INIT_REPORTING, 0xDEAD};
    // The first row leaves player 7 as the own player. The third row then sends flag 2 to agent 1
    // and must give sex 0, so the sex follows the agent in the event and not the own player.
    struct Case {
        AgentId agent;
        u32 flags;
        unsigned sex;   // UNSET: TextSetPlayerSex not called
        std::vector<std::pair<unsigned, u32>> posted;
    } cases[] = {
        {2, 1, UNSET, {{UI_MSG_PLAYER_AGENT_SET, OTHER}}},
        {2, 2, 1, {INIT}},
        {1, 2, 0, {INIT}},
        {2, 3, 1, {INIT, {UI_MSG_PLAYER_AGENT_SET, OTHER}}},
        {1, 3, 0, {INIT, {UI_MSG_PLAYER_AGENT_SET, PLAYER}}},
    };
    for (const Case &k : cases) {
        TextSetPlayerSex(UNSET);
        g_posted.clear();
        AvRecordTakeLog();
        Event(k.agent, k.flags);
        EXPECT_EQ(TextGetContext()->sex, k.sex) << k.agent << " flags " << k.flags;
        EXPECT_EQ(g_posted, k.posted) << k.agent << " flags " << k.flags;
        EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvSetControlledAgent(" + std::to_string(k.agent) + ")"}));
    }
    // The text context outlives the test, so the sex goes back to 0.
    TextSetPlayerSex(0);
}

TEST_F(CharCharTest, DestroyRules) {
    // The map kind matters here: keeping the record of a flag-0x10 monster is tied to being in an
    // outpost.
    MissionCliGameInfo info = {MISSION_MAP_OUTPOST, PLAYER, FALSE};
    MissionCliSetGameInfoForTest(&info);
    MonsterClass(0, 0x10);
    MonsterClass(1, 0);
    CChar *c = Player();
    Create(2, CHAR_CLASS_MONSTER_BASE + 0);
    Create(3, CHAR_CLASS_MONSTER_BASE + 1);
    Create(4, CHAR_CLASS_PLAYER_BASE + 9, 1000, 1000, 0x77);
    for (AgentId id = 1; id <= 4; ++id)
        CharCliAgentInfoGet(Ctx(), id)->name = StrDup(u"n");
    // A finite point, so that its return to infinity shows that removing the controlled character
    // cleared it.
    Ctx()->lastStopPoint = {5, 5, 0, nullptr};
    AvRecordTakeLog();
    for (AgentId id = 1; id <= 4; ++id) {
        AgentMsgAgent m = {AGENT_SMSG_REMOVE, id};
        AgentRecvRemove(&m, nullptr);
    }
    // Runs an engine pass without moving time, so the removals have been carried out before the
    // checks.
    AgentUpdate(0);
    EXPECT_EQ(Ctx()->charHead, nullptr);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_EQ(Ctx()->lastStopPoint.x, INF);
    // A flag-0x10 monster keeps its record in an outpost; the other monster's is cleared; players
    // keep theirs.
    EXPECT_NE(Ctx()->agentInfo[1].name, nullptr);
    EXPECT_NE(Ctx()->agentInfo[2].name, nullptr);
    EXPECT_EQ(Ctx()->agentInfo[3].name, nullptr);
    EXPECT_NE(Ctx()->agentInfo[4].name, nullptr);
    std::vector<std::string> av = AvRecordTakeLog();
    // Other calls are logged during removal as well, so these two are counted and the log is not
    // compared as a whole.
    EXPECT_EQ(std::count(av.begin(), av.end(), "AvCharResetPendingData(4)"), 1);
    EXPECT_EQ(std::count(av.begin(), av.end(), "AvDestroyView(3)"), 1);
    (void)c;
}

TEST_F(CharCharTest, AllegianceTable) {
    MonsterClass(0, 0x10);
    MonsterClass(1, 0x20);
    MonsterClass(2, 0x200 | 0x100);
    MonsterClass(3, 0x100);
    MonsterClass(4, 0);
    // On the player's own team the class decides: players and flags 0x10 or 0x20 are allies, 0x200
    // wins over 0x100, and no flag gives the plain team value. Any other token in the table
    // decides by itself, as the 0x10 monster shows by being an ally in one row and not in another.
    struct Case {
        u32 classId, team;
        int expected;
    } cases[] = {
        {CHAR_CLASS_PLAYER_BASE + 8, TEAM, CHAR_ALLEGIANCE_ALLY},
        {CHAR_CLASS_MONSTER_BASE + 0, TEAM, CHAR_ALLEGIANCE_ALLY},
        {CHAR_CLASS_MONSTER_BASE + 1, TEAM, CHAR_ALLEGIANCE_ALLY},
        {CHAR_CLASS_MONSTER_BASE + 2, TEAM, CHAR_ALLEGIANCE_NEUTRAL},
        {CHAR_CLASS_MONSTER_BASE + 3, TEAM, CHAR_ALLEGIANCE_TEAM_FLAGGED},
        {CHAR_CLASS_MONSTER_BASE + 4, TEAM, CHAR_ALLEGIANCE_TEAM},
        {CHAR_CLASS_MONSTER_BASE + 0, 0x616E696D, CHAR_ALLEGIANCE_ANIM},
        {CHAR_CLASS_MONSTER_BASE + 4, 0x6E6F6E63, CHAR_ALLEGIANCE_NEUTRAL},
        {CHAR_CLASS_PLAYER_BASE + 8, 0x1234, CHAR_ALLEGIANCE_ENEMY},
    };
    AgentId id = 10;
    for (const Case &k : cases) {
        Create(id, k.classId, 1000, 1000, k.team);
        EXPECT_EQ(CharCliAgentGetAllegiance(id), k.expected) << id;
        ++id;
    }
    // A team token change tells the view.
    AvRecordTakeLog();
    // Agent 10 is the player of the first row. With token 0x1234 it matches the last row, and the
    // view logs that enemy allegiance as 3.
    AgentMsgValue m = {AGENT_SMSG_SET_TEAM_TOKEN, 10, 0x1234};
    AgentRecvSetTeamToken(&m, nullptr);
    AgentUpdate(0);
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvCharSetAllegiance(10, 3)"}));
}

// ---- walking -------------------------------------------------------------------------------------
TEST_F(CharCharTest, SpeedByFacingModeAndTheClampOfTheLeg) {
    CChar *c = Player();
    // Indexed by facing mode, with slot 0 unused. Of the full 300, modes 1 to 3 keep everything, 4
    // to 6 keep 0.66 (198), and 7 and 8 keep 0.75 (225).
    const float expected[] = {0, 300, 300, 300, 198, 198, 198, 225, 225};
    const float dir[2] = {1, 0}, step[2] = {200, 0};
    // Time does not advance inside the loop, so each leg starts from the same spot and replaces
    // the one before.
    for (u32 facing = 1; facing <= 8; ++facing) {
        AgentPoint start = Here(1);
        ASSERT_TRUE(c->MoveInDirection(&start, dir, step, facing));
        EXPECT_NEAR(Speed(1), expected[facing], 0.01) << facing;
        EXPECT_EQ(c->m_moveFacing, 0u);
        EXPECT_EQ(c->m_facingMode, facing);
    }
    // A leg against the facing still moves at 0.33; a cross leg at 0.33 too (0.01 < 0.33).
    AgentPoint start = Here(1);
    const float back[2] = {-200, 0}, cross[2] = {0, 200};
    ASSERT_TRUE(c->MoveInDirection(&start, dir, back, 1));
    // The backward leg would project to a negative factor; the floor of 0.33 gives 99.
    EXPECT_NEAR(Speed(1), 300 * 0.33f, 0.01);
    ASSERT_TRUE(c->MoveInDirection(&start, dir, cross, 1));
    EXPECT_NEAR(Speed(1), 300 * 0.33f, 0.01);
    EXPECT_EQ(Ctx()->lastStopPoint.x, INF);
}

TEST_F(CharCharTest, WayPointsNearTheStartAreDropped) {
    CChar *c = Player();
    AgentPoint start = Here(1);
    const float dir[2] = {1, 0}, step[2] = {200, 0};
    // Distances of 0.5 and exactly 1.0 are both dropped, so the limit includes 1. With no point
    // left, the move reports failure.
    g_walk = {{start.x + 0.5f, start.y, 0, nullptr}, {start.x + 1.0f, start.y, 0, nullptr}};
    g_walkCount = 2;
    EXPECT_FALSE(c->MoveInDirection(&start, dir, step, 1));
    // A point on another plane counts however near it is.
    g_walk = {{start.x + 0.5f, start.y, 0, nullptr}, {start.x + 0.5f, start.y, 1, nullptr}};
    EXPECT_TRUE(c->MoveInDirection(&start, dir, step, 1));
    g_walk = {{start.x + 0.5f, start.y, 0, nullptr}, {start.x + 50, start.y, 0, nullptr}};
    EXPECT_TRUE(c->MoveInDirection(&start, dir, step, 1));
    // The near point is skipped and the one 50 units away becomes the current leg, so nothing
    // waits in the path.
    EXPECT_TRUE(std::isinf(c->m_path[0].x));
    // Nothing reachable at all.
    g_walk = {{0, 0, 0, nullptr}};
    g_walkCount = 0;
    EXPECT_FALSE(c->MoveInDirection(&start, dir, step, 1));
}

TEST_F(CharCharTest, NinePointsKeepEightAndArrivalsWalkThem) {
    CChar *c = Player();
    AgentPoint start = Here(1);
    g_walk.clear();
    // Points at 1010, 1020 and so on up to 1120, from a start at 1000.
    for (int i = 1; i <= 12; ++i)
        g_walk.push_back({start.x + 10.0f * i, start.y, 0, nullptr});
    // The walk claims more than it was allowed to write: only nine are read.
    g_walkCount = 12;
    const float dir[2] = {1, 0}, step[2] = {200, 0};
    // Of the nine points read, 1010 becomes the current leg and the other eight fill m_path, so
    // slot 0 holds 1020 and slot 7 holds 1090.
    ASSERT_TRUE(c->MoveInDirection(&start, dir, step, 1));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(c->m_path[i].x, start.x + 10.0f * (i + 2)) << i;
    u32 seq = c->m_moveSeq;
    // Arrival of the current leg goes on to the next point.
    AgentNotifyRecord r = {AGENT_NOTIFY_ARRIVED, 1, 1, c, 0, 0, nullptr, seq};
    CharCliAgentNotify(&r);
    // The next leg gets a new number, the path moves up by one (1030 is now first) and the last
    // slot becomes empty.
    EXPECT_EQ(c->m_moveSeq, seq + 1);
    EXPECT_FLOAT_EQ(c->m_path[0].x, start.x + 30);
    EXPECT_TRUE(std::isinf(c->m_path[7].x));
    // A stale arrival clears the path.
    r.value = seq;
    CharCliAgentNotify(&r);
    EXPECT_EQ(c->m_moveSeq, 0u);
    EXPECT_TRUE(std::isinf(c->m_path[0].x));
}

TEST_F(CharCharTest, ClickToWalkNearbyOnlyTurns) {
    CChar *c = Player();
    AgentPoint here = Here(1);
    // Half a unit away is too near to walk, but the character still turns towards the point, from
    // (1, 0) to (0, 1).
    AgentPoint near = {here.x, here.y + 0.5f, 0, nullptr};
    EXPECT_TRUE(c->MoveToPoint(&near));
    EXPECT_EQ(Speed(1), 0);
    EXPECT_FLOAT_EQ(c->m_dir[1], 1);
    EXPECT_EQ(c->m_timers, (u32)(CChar::TIMER_FACING | CChar::TIMER_VELOCITY));
    // Past the wall the trace stops at it.
    AgentPoint far = {5000, here.y, 0, nullptr};
    EXPECT_TRUE(c->MoveToPoint(&far));
    EXPECT_NEAR(Speed(1), 300, 0.01);
    // From 1000 to the wall at 1900 is 900 units, which takes 3 seconds at 300 a second.
    Advance(3000);
    EXPECT_FLOAT_EQ(Here(1).x, 1900);
}

TEST_F(CharCharTest, DeadBlockedAndFrozenCharactersDoNotWalk) {
    CChar *c = Player();
    const float dir[2] = {1, 0}, step[2] = {200, 0};
    AgentPoint target = {1500, 1000, 0, nullptr};
    // The three rounds are dead, blocked and frozen, the last set through value 8. Both settings
    // are undone at the end of a round so that the next one tests a single cause.
    for (int kind = 0; kind < 3; ++kind) {
        if (kind == 0)
            c->SetStatus(CHAR_STATUS_DEAD);
        else if (kind == 1)
            c->SetStatus(CChar::STATUS_BLOCKED);
        else
            c->OnValue(8, 0, 1);
        AgentPoint start = Here(1);
        // The move is still accepted and returns true; it is the speed that stays 0.
        EXPECT_TRUE(c->MoveInDirection(&start, dir, step, 1));
        EXPECT_EQ(Speed(1), 0) << kind;
        // For a dead character the test does not require MoveToPoint to succeed, so the call is
        // left out of that round.
        if (kind) {
            EXPECT_TRUE(c->MoveToPoint(&target));
        }
        EXPECT_EQ(Speed(1), 0) << kind;
        c->SetStatus(0);
        c->OnValue(8, 0, 0);
    }
}

// ---- timers --------------------------------------------------------------------------------------
TEST_F(CharCharTest, VelocitySamplingEndsTwoSecondsAfterActivityAcrossTheWrap) {
    CChar *c = Player();
    // 256 ms before the wrap, so the two-second limit falls after it. A plain comparison of times
    // would end the sampling too early or too late.
    SetTime(0xFFFFFF00u);
    AgentPoint here = Here(1);
    AgentPoint near = {here.x + 0.5f, here.y, 0, nullptr};
    c->MoveToPoint(&near);
    // The click counts as activity at time 0: at 1900 ms the timer is still armed, and at 2100 ms
    // it has gone.
    Advance(1900);
    EXPECT_TRUE(c->m_timers & CChar::TIMER_VELOCITY);
    EXPECT_TRUE(c->IsLinked());
    Advance(200);
    EXPECT_FALSE(c->m_timers & CChar::TIMER_VELOCITY);
    EXPECT_FALSE(c->IsLinked());

    // While walking every sample counts as activity.
    AgentPoint far = {1900, here.y, 0, nullptr};
    c->MoveToPoint(&far);
    // More than two seconds after the click, but the walk keeps renewing the activity.
    Advance(2500);
    EXPECT_TRUE(c->m_timers & CChar::TIMER_VELOCITY);
    Advance(1000);   // arrived at 2,998 ms; the last moving sample at 2,900
    EXPECT_EQ(Speed(1), 0);
    // Now 4800 ms after the second click. The last moving sample at 2900 keeps the timer until
    // 4900, so it is gone after the next 300 ms.
    Advance(1300);
    EXPECT_TRUE(c->m_timers & CChar::TIMER_VELOCITY);
    Advance(300);
    EXPECT_FALSE(c->IsLinked());
}

TEST_F(CharCharTest, SmallFacingDifferencesDoNotTurn) {
    CChar *c = Player();
    c->SetAutoFacing(TRUE);
    // An angle of 0.05 is too small to send a turn, while 0.2 below is enough, so the threshold
    // lies between the two.
    const float small[2] = {std::cos(0.05f), std::sin(0.05f)};
    c->SetDirection(small);
    Advance(300);
    EXPECT_TRUE(g_rotates.empty());
    const float larger[2] = {std::cos(0.2f), std::sin(0.2f)};
    c->SetDirection(larger);
    Advance(300);
    ASSERT_EQ(g_rotates.size(), 1u);
    EXPECT_NEAR(g_rotates[0].first, 0.2f, 1e-5);
    // The rate grows with the angle still to turn: 0.4 / 2.0943952 is about 0.19.
    EXPECT_NEAR(g_rotates[0].second, 2 * 0.2f / 2.0943952f, 1e-5);
    // With the agent views holding the facing, auto facing does not schedule.
    c->SetAutoFacing(FALSE);
    AvSetManagerFlagsForTest(1);
    c->SetAutoFacing(TRUE);
    EXPECT_FALSE(c->m_timers & CChar::TIMER_FACING);
}

TEST_F(CharCharTest, RotationIsSentOnlyStandingAndChanged) {
    CChar *c = Player();
    c->SetRotation(0.5f);
    c->SetRotation(0.5f);
    c->SetRotation(-0.5f);
    // The repeated 0.5 sends nothing. The sign goes into the infinite angle and the size into the
    // rate, so -0.5 becomes minus infinity at 0.5.
    ASSERT_EQ(g_rotates.size(), 2u);
    EXPECT_EQ(g_rotates[0], std::make_pair(INF, 0.5f));
    EXPECT_EQ(g_rotates[1], std::make_pair(-INF, 0.5f));
    // Letting go is also a change and is sent, with a rate of 1 and not 0.
    c->SetRotation(0);
    ASSERT_EQ(g_rotates.size(), 3u);
    EXPECT_EQ(g_rotates[2].second, 1.0f);
    // Moving: the input is kept, nothing is sent.
    AgentPoint far = {1900, 1000, 0, nullptr};
    c->MoveToPoint(&far);
    c->SetRotation(1);
    EXPECT_EQ(g_rotates.size(), 3u);
    EXPECT_EQ(c->m_rotation, 1);
    // Dead: dropped.
    c->SetStatus(CHAR_STATUS_DEAD);
    // Dying clears the input that was being held, and later input is dropped until the status
    // changes.
    EXPECT_EQ(c->m_rotation, 0);
    c->SetRotation(1);
    EXPECT_EQ(c->m_rotation, 0);
}

TEST_F(CharCharTest, StopMovementTellsTheUi) {
    CChar *c = Player();
    CChar *other = Create(2, CHAR_CLASS_MONSTER_BASE);
    g_posted.clear();
    // A character that is not under control stops without posting to the UI.
    other->StopMovement();
    EXPECT_TRUE(g_posted.empty());
    c->StopMovement();
    EXPECT_EQ(g_posted, (std::vector<std::pair<unsigned, u32>>{{UI_MSG_PLAYER_AGENT_RESET, 0xDEAD}}));
}

// ---- commands ------------------------------------------------------------------------------------
std::vector<std::vector<u32>> g_sent;
// Copies the record into words so that it outlives the call; word 0 is the message id. The size
// must be a multiple of four, because the buffer holds bytes / 4 words.
void SendSink(const void *record, unsigned bytes, void *) {
    std::vector<u32> words(bytes / 4);
    memcpy(words.data(), record, bytes);
    g_sent.push_back(words);
}
std::vector<u32> SentIds() {
    std::vector<u32> ids;
    for (const std::vector<u32> &w : g_sent)
        ids.push_back(w[0]);
    return ids;
}

// Adds a recorder for outgoing messages to the fixture above and starts on a game map. Tests that
// need an outpost call SetMap again.
class CharCmdTest : public CharCharTest {
protected:
    void SetUp() override {
        CharCharTest::SetUp();
        g_sent.clear();
        WorldSendSinkSet(SendSink, nullptr);
        SetMap(MISSION_MAP_GAME);
    }
    void TearDown() override {
        WorldSendSinkSet(nullptr, nullptr);
        // The transaction test installs its own procs, so the default is put back for later tests.
        WorldSetProcs(nullptr);
        CharCharTest::TearDown();
    }
    void SetMap(u32 map) {
        MissionCliGameInfo info = {map, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
    }
};

TEST_F(CharCmdTest, MovementCodesFollowTheKeysHeld) {
    struct Case {
        int forward, strafe;
        u32 code;
    };
    // Only the signs count, so (2, 3) gives the same code as (1, 1) would. With no key held the
    // code is 1, the same as forward.
    const Case cases[] = {{1, -1, 2}, {1, 0, 1}, {2, 3, 3}, {0, -1, 7}, {0, 0, 1},
                          {0, 1, 8},  {-1, -2, 5}, {-1, 0, 4}, {-1, 1, 6}};
    for (const Case &c : cases)
        EXPECT_EQ(CharCliMoveCode(c.forward, c.strafe), c.code) << c.forward << " " << c.strafe;
    ASSERT_TRUE(Player());
    const float dir[2] = {0, 1};
    CharCliMoveInDirection(dir, 10, -1, 1, TRUE);
    CharCliMoveInDirection(dir, 10, 0, 0, TRUE);
    // The FALSE in the last argument suppresses the message, so two of the three calls are sent.
    CharCliMoveInDirection(dir, 10, 1, 0, FALSE);
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x3c, 0x3c}));
    // Word 6 is the movement code, 6 for the keys (-1, 1) and 1 for no keys. Word 5 holds the step
    // length as raw float bits.
    EXPECT_EQ(g_sent[0][6], 6u);
    EXPECT_EQ(g_sent[1][6], 1u);
    float step;
    memcpy(&step, &g_sent[0][5], 4);
    EXPECT_EQ(step, 10.0f);
}

TEST_F(CharCmdTest, StopPointsAndWalksSendOnlyWhatChanged) {
    ASSERT_TRUE(Player());
    CharCliSendStopPoint();
    // The character has not moved since the first call, so the same stop point is not sent again.
    CharCliSendStopPoint();
    EXPECT_EQ(SentIds(), (std::vector<u32>{0x46}));

    // Outside the map rectangle (100..1900 here) nothing is sent.
    g_sent.clear();
    // Exactly on the edge, which already counts as outside for both commands.
    AgentPoint outside = {1900, 1000, 0, nullptr};
    CharCliWalkToPoint(&outside);
    CharCliMoveToPoint(&outside);
    AgentPoint inside = {1500, 1000, 0, nullptr};
    CharCliWalkToPoint(&inside);
    CharCliMoveToPoint(&inside);
    EXPECT_EQ(SentIds(), (std::vector<u32>{0x3d, 0x47}));
}

// Standing, the same rotation twice is one message of +infinity and the rate.
TEST_F(CharCmdTest, RotationGoesOutOnceAsFloatBits) {
    // Without the recorder the rotation takes the normal route and becomes a message that the sink
    // can see.
    CharCliSetRotateSender(nullptr);
    ASSERT_TRUE(Player());
    EXPECT_TRUE(CharCliSetRotation(0.5f));
    EXPECT_TRUE(CharCliSetRotation(0.5f));
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x3f}));
    float angle, rate;
    memcpy(&angle, &g_sent[0][1], 4);
    memcpy(&rate, &g_sent[0][2], 4);
    EXPECT_EQ(angle, INF);
    EXPECT_EQ(rate, 0.5f);
}

TEST_F(CharCmdTest, PlayerInputOutOfRangeIsRefusedWithALine) {
    ASSERT_TRUE(Player());
    CTestLog log;
    EXPECT_FALSE(CharCliSetRotation(1.5f));
    // Comparisons with NaN are false, so a range check has to be written to reject it; this call
    // would catch one that lets it through.
    EXPECT_FALSE(CharCliSetRotation(std::nanf("")));
    // CHAR_VOTES is one past the last valid vote. The name of 32 characters and the tag of six
    // below are likewise beyond what is accepted.
    EXPECT_FALSE(CharCliVote(u"name", CHAR_VOTES));
    std::u16string name32(32, u'n');
    EXPECT_FALSE(CharCliVote(name32.c_str(), 1));
    EXPECT_FALSE(CharCliGuildRegister(1, u"guild", u"sixsix"));
    std::vector<std::string> lines = log.Take();
    // Five refused calls must give five lines, whichever of the two wordings is used.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("refused") != std::string::npos ||
                                                              l.find("too long") != std::string::npos; }),
              5);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(CharCmdTest, CallOutsAndTheBuffDropSendTheirMessages) {
    // Without a controlled character only the call-outs go.
    CharCliBuffDrop(7);
    CharCliCalloutEffect(12, 345);
    CharCliCalloutUpkeep(13, 0xABCDEF01);
    ASSERT_TRUE(Player());
    CharCliBuffDrop(7);
    // The first buff drop is missing because no character was under control yet, so 0x28 comes
    // last, from the second call.
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x21, 12, 345}, {0x20, 13, 0xABCDEF01}, {0x28, 7}}));

    // Agents and skills outside their tables are refused with a line; nothing goes out.
    g_sent.clear();
    CTestLog log;
    // Covers both ends of the agent range, 0 and the limit itself, then the first skill past the
    // table and an agent well beyond the limit.
    CharCliCalloutEffect(0, 345);
    CharCliCalloutEffect(AGENT_ID_LIMIT, 345);
    CharCliCalloutEffect(12, SKILLS);
    CharCliCalloutUpkeep(AGENT_ID_LIMIT + 5, 1);
    EXPECT_TRUE(g_sent.empty());
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("refused") != std::string::npos; }),
              4);
}

TEST_F(CharCmdTest, HeroesGoOnlyFromAnOutpost) {
    // A refusal answers with the current map kind, and 0 means that the message went out.
    EXPECT_EQ(CharCliHeroAdd(3), MISSION_MAP_GAME);
    EXPECT_EQ(CharCliHeroKick(3), MISSION_MAP_GAME);
    EXPECT_TRUE(g_sent.empty());
    SetMap(MISSION_MAP_OUTPOST);
    EXPECT_EQ(CharCliHeroAdd(3), 0u);
    // HEROES itself is accepted by the kick, although it lies one past the last hero index.
    EXPECT_EQ(CharCliHeroKick(HEROES), 0u);
    EXPECT_EQ(SentIds(), (std::vector<u32>{0x1d, 0x1e}));
}

// The first skill of a type in the constant table, 0 when there is none.
u32 SkillOfType(u32 type, bool keepsMovingFlag) {
    // Starts at 1 because 0 is the answer for no match. Gaps in the table give null and are
    // skipped.
    for (u32 skill = 1; skill < SKILLS; ++skill) {
        const SkillConst *c = ConstSkillGet(skill);
        if (c && c->type == type && ((c->flags & 0x800000) != 0) == keepsMovingFlag)
            return skill;
    }
    return 0;
}

TEST_F(CharCmdTest, SkillUseSendsByTypeAndStopsTheWalkUnlessTheTypeKeepsIt) {
    struct Case {
        u32 type;
        u32 message;  // 0: nothing sent
        bool stops;
    };
    // Type 14 has its own message, and types 1, 3 and 20 share 0x45. Of the types that send, 3 and
    // 20 leave the walk running; 0 and 17 neither send nor stop.
    const Case cases[] = {{14, 0x26, true}, {1, 0x45, true}, {3, 0x45, false}, {20, 0x45, false}, {0, 0, false}, {17, 0, false}};
    ASSERT_TRUE(Player());
    unsigned tried = 0;
    for (const Case &c : cases) {
        u32 skill = SkillOfType(c.type, false);
        if (!skill)
            continue;  // the placeholder table may lack a type
        ++tried;
        SCOPED_TRACE(c.type);
        // The skill sits in slot 2, behind two empty slots, which is the slot used below.
        const u32 skills[3] = {0, 0, skill}, copies[3] = {0, 0, 1};
        SkillBarLoad(1, 3, skills, copies, TRUE);
        AgentPoint far = {1800, 1000, 0, nullptr};
        ASSERT_TRUE(Ctx()->playerControlledChar->MoveToPoint(&far));
        Advance(50);
        g_sent.clear();
        g_posted.clear();
        // The answer is 0 even for the types that send nothing, so it does not show whether a
        // message went out.
        EXPECT_EQ(CharCliSkillUse(1, 2, 7, 1), 0u);
        // StopMovement posts this reset for the controlled character, so its presence shows that
        // the walk was ended.
        bool stopped = std::count(g_posted.begin(), g_posted.end(),
                                  std::make_pair((unsigned)UI_MSG_PLAYER_AGENT_RESET, 0xDEADu)) != 0;
        EXPECT_EQ(stopped, c.stops);
        if (c.message) {
            ASSERT_EQ(SentIds(), (std::vector<u32>{c.message}));
            EXPECT_EQ(g_sent[0][1], skill);
            EXPECT_EQ(g_sent[0][3], 7u);
            EXPECT_TRUE(SkillBarIsPending(1, 2));
        } else {
            EXPECT_TRUE(g_sent.empty());
        }
    }
    // Types missing from the table are skipped above, so this keeps the test from passing with
    // hardly anything tried.
    EXPECT_GE(tried, 4u);
    // A recharging slot answers its time left; an empty one its own answer; outside a game map
    // the map kind.
    const u32 skills[2] = {0, SkillOfType(1, false)}, copies[2] = {};
    SkillBarLoad(1, 2, skills, copies, TRUE);
    // Two seconds of recharge, so the time left is expected in milliseconds, at most 2000.
    SkillBarStartRecharge(1, skills[1], 0, 2);
    g_sent.clear();
    // The recharge runs on the wall clock: a busy machine may pass a millisecond or more here.
    const u32 left = CharCliSkillUse(1, 1, 0, 0);
    EXPECT_LE(left, 2000u);
    EXPECT_GT(left, 1000u);
    EXPECT_EQ(CharCliSkillUse(1, 0, 0, 0), 1u);
    SetMap(MISSION_MAP_OUTPOST);
    // Slot 1 is still recharging, yet the map kind comes back, so the map is checked first.
    EXPECT_EQ(CharCliSkillUse(1, 1, 0, 0), MISSION_MAP_OUTPOST);
    EXPECT_TRUE(g_sent.empty());
}

// Item 10 has a full stack of 11 and item 20 one of 21, which is what the arrays below are built
// on.
u32 FullStack(u32 item) {
    return item + 1;  // every item's full stack
}

TEST_F(CharCmdTest, TransactionsCarryQuantitiesOnlyWhenSomeRemain) {
    ASSERT_TRUE(Player());
    WorldProcs procs = {};
    procs.itemGetQuantity = FullStack;
    WorldSetProcs(&procs);
    const u32 give[] = {10, 20};
    const u32 full[] = {11, 21};
    const u32 partial[] = {11, 5};
    const u32 recv[] = {30};
    const u32 recvQty[] = {4};
    // Whole stacks given and no receive quantities need the short message 0x49. Giving 5 of 21, or
    // naming a receive quantity, calls for 0x4c.
    EXPECT_EQ(CharCliTransact(1, 0, 2, give, full, 0, 1, recv, nullptr), 0u);
    EXPECT_EQ(CharCliTransact(1, 0, 2, give, partial, 0, 1, recv, nullptr), 0u);
    EXPECT_EQ(CharCliTransact(1, 0, 2, give, full, 0, 1, recv, recvQty), 0u);
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x49, 0x4c, 0x4c}));
    // Quantities are single bytes in the record, the given ones from offset 84 and the received
    // ones from 176, so it is read as bytes and not words.
    const u8 *second = (const u8 *)g_sent[1].data();
    // One partial stack is enough to keep the whole list: the full 11 is written out beside the 5.
    EXPECT_EQ(second[84], 11);   // give quantities kept
    EXPECT_EQ(second[85], 5);
    EXPECT_EQ(second[176], 1);   // no receive quantities: 1 each
    const u8 *third = (const u8 *)g_sent[2].data();
    EXPECT_EQ(third[84], 1);     // full stacks dropped: 1 each
    EXPECT_EQ(third[176], 4);
}

TEST_F(CharCmdTest, TheActiveQuestTellsTheServerWhetherItHasAMarker) {
    CharCliQuest quests[2] = {};
    quests[0].id = 4;
    // An infinite position means the quest has no marker. It can still be made active, but no
    // marker is posted to the UI.
    quests[0].marker = {INF, INF, 0, nullptr};
    quests[1].id = 9;
    quests[1].marker = {100, 200, 1, nullptr};
    quests[1].mission = 33;
    for (const CharCliQuest &q : quests)
        Ctx()->challengeSortArray.Add(q);
    g_posted.clear();
    EXPECT_TRUE(CharCliChallengeSetActive(4));
    EXPECT_TRUE(g_posted.empty());
    EXPECT_TRUE(CharCliChallengeSetActive(9));
    EXPECT_EQ(g_posted, (std::vector<std::pair<unsigned, u32>>{{UI_MSG_QUEST_MARKER, 9}}));
    EXPECT_EQ(Ctx()->activeQuest, 9u);
    // A quest the list does not hold is refused, never asserted on.
    EXPECT_FALSE(CharCliChallengeSetActive(5));
    // The two requests do not look in the list: quest 5 is not in it, and its message still goes
    // out.
    CharCliChallengeRequestA(5);
    CharCliChallengeRequestB(9);
    // Clearing sets the active quest to -1 and sends nothing, as the four ids below show.
    CharCliChallengeClearActive();
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x13, 0x13, 0x11, 0x12}));
    EXPECT_EQ(g_sent[0][2], 1u);  // no marker
    EXPECT_EQ(g_sent[1][2], 0u);
    EXPECT_EQ(Ctx()->activeQuest, (u32)-1);
    Ctx()->challengeSortArray.SetCount(0);
}

// A merchant's notice and an NPC's text turn the controlled character towards their agent.
TEST_F(CharCharTest, MerchantAndNpcTextTurnTheControlledCharacter) {
    Player();
    // Straight along +y from the player at (1000, 1000), while agent 3 lies along -x. The expected
    // directions are therefore (0, 1) and (-1, 0).
    Create(2, CHAR_CLASS_MONSTER_BASE + 0, 1000, 1400);
    Create(3, CHAR_CLASS_MONSTER_BASE + 0, 600, 1000);
    const std::pair<u32, AgentId> messages[] = {{0xc3, 2}, {0x80, 3}};
    const float expected[][2] = {{0, 1}, {-1, 0}};
    for (unsigned i = 0; i < 2; ++i) {
        u32 record[2] = {messages[i].first, messages[i].second};
        EXPECT_EQ(CharMsgDispatch(record, nullptr), 1);
        // Leaves time to finish the turn. The second turn starts from where the first one ended.
        Advance(2000);
        float dir[2];
        AgentGetDirection(dir, 1);
        EXPECT_NEAR(dir[0], expected[i][0], 1e-3) << i;
        EXPECT_NEAR(dir[1], expected[i][1], 1e-3) << i;
    }
}

}  // namespace
