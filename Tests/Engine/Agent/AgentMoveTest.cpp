#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Path/Path.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

const float INF = std::numeric_limits<float>::infinity();

// ---- notifications and factories -----------------------------------------------------------------
std::vector<std::string> g_notes;
int g_object;

void Note(const AgentNotifyRecord *r) {
    g_notes.push_back(std::to_string(r->code) + ":" + std::to_string(r->agent) + ":" +
                      std::to_string(r->otherAgent) + ":" + std::to_string(r->value));
}

void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **object, float *, u32 *) {
    *notify = Note;
    *object = &g_object;
}

// ---- map answers ---------------------------------------------------------------------------------
// An open field: walkable everywhere inside the world; obstacles come from the test.
struct Field {
    std::vector<PathPlacement> obstacles;
    unsigned walks = 0;
    bool walkable = true;
} g_field;

BOOL FieldValid(const AgentPoint *) {
    return g_field.walkable;
}
float FieldObstacle(const float p[2], const float v[2], float radius, const float *, float center[2],
                    float *obstacleRadius) {
    float best = INF;
    for (const PathPlacement &o : g_field.obstacles) {
        const float rel[2] = {o.x - p[0], o.y - p[1]};
        const float relV[2] = {-v[0], -v[1]};
        bool approaching = rel[0] * v[0] + rel[1] * v[1] > 0;
        float t = AgentContactTime(rel, relV, o.radius + radius);
        if (t == 0 && !approaching)
            continue;
        if (t < best) {
            best = t;
            center[0] = o.x, center[1] = o.y;
            *obstacleRadius = o.radius;
        }
    }
    return best;
}
void FieldWalk(const AgentPoint *from, const float v[2], u32, unsigned, unsigned *count, AgentPoint *out) {
    ++g_field.walks;
    out[0] = {from->x + v[0], from->y + v[1], from->plane, nullptr};
    *count = 1;
}
float FieldPath(const AgentPoint *a, const AgentPoint *b, float, BOOL) {
    return std::hypot(a->x - b->x, a->y - b->y);
}
void FieldTrace(const AgentPoint *, const AgentPoint *to, float, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = *to;
    *count = 1;
}
const AgentMapProcs s_field = {FieldValid, FieldObstacle, FieldWalk, FieldPath, FieldTrace};

// ---- messages ------------------------------------------------------------------------------------
AgentMsgCreate Standing(AgentId id, float x, float y, u32 def = 1, u32 flags = AGENT_FLAG_SOLID) {
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = id;
    m.agentDef = def;
    m.flags = flags;
    m.position[0] = x, m.position[1] = y;
    m.direction[0] = 1;
    m.maxSpeed = 300;
    m.moveSpeed = 1;
    m.boundingRadius = 20;
    return m;
}

void Create(const AgentMsgCreate &m) {
    AgentRecvCreate(&m, nullptr);
}

void Advance(u32 world, u32 ms) {
    if (world == WORLD_CLIENT) {
        // The client clock as such: no pace control, no correction after the sync copies.
        AgentGetContext()->world[WORLD_CLIENT].timerQueue.Advance((int)ms);
    } else {
        AgentMsgTime m = {AGENT_SMSG_TIME_ADVANCE, ms};
        AgentRecvTimeAdvance(&m, nullptr);
    }
}

AgentObject *Client(AgentId id) {
    return AgentFind(WORLD_CLIENT, id);
}

class AgentMoveTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        g_notes.clear();
        g_field = Field{};
        AgentSetMapProcs(&s_field);
        AgentRegisterDef(1, Factory);
        AgentRegisterDef(2, Factory);
        // The program's modules register their definitions in every context; 3 stays without a
        // factory here so a message naming it meets an unregistered definition.
        AgentRegisterDef(3, nullptr);
        const float rect[4] = {0, 0, 20000, 20000};
        AgentSetWorldRect(rect);
    }
    void TearDown() override {
        AgentSetMapProcs(nullptr);
        PropContextTest::TearDown();
    }
    // Notifications after the create notices.
    std::vector<std::string> Moves() {
        std::vector<std::string> out;
        for (const std::string &n : g_notes)
            if (n[0] != '0')
                out.push_back(n);
        return out;
    }
};

// ---- moves ---------------------------------------------------------------------------------------
TEST_F(AgentMoveTest, MovesArriveOnTime) {
    Create(Standing(1, 1000, 1000));
    Advance(WORLD_CLIENT, 10);
    // 300 units at 300 x 0.5: 2,000 ms; halfway at 1,000; facing mode 0x13 acts as 3.
    AgentMoveTo(1, {1300, 1000, 0, nullptr}, 0.5f, 0x13, 77);
    float v[2], d[2], p[2];
    AgentGetVelocity(v, 1);
    EXPECT_FLOAT_EQ(v[0], 150);
    AgentGetDirection(d, 1);
    EXPECT_NEAR(d[0], 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(d[1], 1 / std::sqrt(5.0f), 1e-6);
    Advance(WORLD_CLIENT, 1000);
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1150);
    Advance(WORLD_CLIENT, 999);
    EXPECT_TRUE(Moves().empty());
    Advance(WORLD_CLIENT, 1);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:77"}));
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1300);
    EXPECT_FLOAT_EQ(AgentGetVelocity(v, 1)[0], 0);

    // Within 1 unit the agent jumps there and arrives 1 ms later.
    g_notes.clear();
    AgentMoveTo(1, {1300.5f, 1000, 0, nullptr}, 0.5f, 0, 5);
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1300.5f);
    Advance(WORLD_CLIENT, 1);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:5"}));
    // A stop notifies with its own value; the sync copy never moved.
    AgentMoveTo(1, {2000, 1000, 0, nullptr}, 1, 0, 6);
    Advance(WORLD_CLIENT, 100);
    AgentStop(1, 9);
    Advance(WORLD_CLIENT, 0);
    EXPECT_EQ(Moves().back(), "4:1:0:9");
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1330.5f);
    EXPECT_FLOAT_EQ(AgentFind(WORLD_SYNC, 1)->m_point.x, 1000);
}

TEST_F(AgentMoveTest, RootedAgentWaitsForASpeed) {
    AgentMsgCreate m = Standing(1, 1000, 1000);
    m.maxSpeed = 0;
    Create(m);
    AgentMoveTo(1, {1100, 1000, 0, nullptr}, 1, 0, 3);
    Advance(WORLD_CLIENT, 100000);
    float p[2];
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1000);
    EXPECT_TRUE(Moves().empty());
    Client(1)->SetMaxSpeed(100);
    Advance(WORLD_CLIENT, 1000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:3"}));
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 1100);
}

TEST_F(AgentMoveTest, NewMoveParametersWithoutAMoveGoOn) {
    Create(Standing(1, 1000, 1000));
    AgentMoveTo(1, {7000, 1000, 0, nullptr}, 1, 0, 1);  // 20 s at 300
    Advance(WORLD_CLIENT, 1000);
    Client(1)->SetMoveParams(0.5f, 0);
    // The next firing (a cell change at 3,391 ms) restarts the move at 150: 33 s more.
    Advance(WORLD_CLIENT, 29000);
    EXPECT_TRUE(Moves().empty());
    Advance(WORLD_CLIENT, 10000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:1"}));
    EXPECT_FALSE(Client(1)->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
}

TEST_F(AgentMoveTest, InvisibilityWhileMovingMovesTheCells) {
    Create(Standing(1, 1000, 1000));
    AgentMoveTo(1, {9000, 1000, 0, nullptr}, 1, 0, 1);
    Advance(WORLD_CLIENT, 500);
    AgentObject *a = Client(1);
    a->SetFlags(AGENT_FLAG_SOLID | AGENT_FLAG_INVISIBLE);
    EXPECT_TRUE(a->IsMoving());
    EXPECT_EQ(a->m_bodyCells.x0, a->m_bodyCells.x1);
    EXPECT_NE(a->m_reachCells.x0, a->m_reachCells.x1);
    a->SetFlags(AGENT_FLAG_SOLID);
    EXPECT_TRUE(a->IsMoving());
    EXPECT_EQ(a->m_bodyCells, a->m_reachCells);
    Advance(WORLD_CLIENT, 30000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:1"}));
}

// ---- rotations -----------------------------------------------------------------------------------
TEST_F(AgentMoveTest, Rotations) {
    AgentMsgCreate m = Standing(1, 1000, 1000);
    m.direction[0] = std::cos(3.0f), m.direction[1] = std::sin(3.0f);
    Create(m);
    // 3.0 to -3.0 turns the short way through PI: 0.283 rad at 1 rad/s.
    AgentRotateTo(1, -3.0f, 1, 8);
    const u32 ms = (u32)std::floor((2 * AGENT_PI - 6.0f) * 1000);
    Advance(WORLD_CLIENT, ms - 1);
    float d[2];
    AgentGetDirection(d, 1);
    EXPECT_LT(d[1], 0.01f);  // past PI already
    Advance(WORLD_CLIENT, 1);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"7:1:0:8"}));
    AgentGetDirection(d, 1);
    EXPECT_NEAR(d[0], std::cos(-3.0f), 1e-6);
    EXPECT_NEAR(d[1], std::sin(-3.0f), 1e-6);

    // Rates are clamped; an endless turn runs for the longest duration and ends where it is.
    AgentRotateTo(1, 0, 1000, 0);
    EXPECT_FLOAT_EQ(Client(1)->m_rotationRate, 20 * AGENT_PI);
    AgentRotateTo(1, INF, 0.001f, 2);
    EXPECT_FLOAT_EQ(Client(1)->m_rotationRate, AGENT_PI / 100);
    EXPECT_EQ(Client(1)->m_timeStopRotation - Client(1)->Now(), AGENT_MAX_DURATION_MS);
    AgentStopRotation(1, 4);
    Advance(WORLD_CLIENT, 0);
    EXPECT_EQ(Moves().back(), "6:1:0:4");

    // Without turning while moving a rotation is ignored while moving, and a move ends one
    // silently.
    g_notes.clear();
    AgentRotateTo(1, 1, 0.5f, 0);
    AgentMoveTo(1, {1300, 1000, 0, nullptr}, 1, 0, 0);
    EXPECT_EQ(Client(1)->m_timeStopRotation, 0u);
    AgentRotateTo(1, -1, 0.5f, 0);
    EXPECT_EQ(Client(1)->m_timeStopRotation, 0u);
    Advance(WORLD_CLIENT, 5000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:0"}));
}

// ---- contacts ------------------------------------------------------------------------------------
TEST_F(AgentMoveTest, AgentsStopAtTheirContactDistance) {
    struct Case {
        u32 defB, tokenA, tokenB;
        float radiusA, teamA, radiusB, teamB, contact;
    };
    const Case cases[] = {
        {1, 7, 7, 30, 20, 30, 30, 40},   // team mates: twice the smaller team radius
        {1, 7, 8, 20, 0, 30, 0, 106},    // one definition: both radii and the definition's
        {2, 0, 0, 20, 0, 30, 0, 50},     // two definitions: both radii
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contact);
        AgentClearAll(1);
        g_notes.clear();
        AgentMsgCreate a = Standing(1, 1000, 1000), b = Standing(2, 1400, 1000, c.defB);
        a.boundingRadius = c.radiusA, a.teamRadius = c.teamA, a.teamToken = c.tokenA;
        b.boundingRadius = c.radiusB, b.teamRadius = c.teamB, b.teamToken = c.tokenB;
        a.maxSpeed = 100;
        Create(a);
        Create(b);
        // The target lies by B, so no detour reaches it.
        AgentMoveTo(1, {1405, 1000, 0, nullptr}, 1, 0, 2);
        Advance(WORLD_CLIENT, 10000);
        EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:2"}));
        float p[2];
        float gap = 1400 - AgentGetPosition(p, 1)[0];
        // Contacts are checked at 64 ms steps: at most 6.4 units late at 100 units a second.
        EXPECT_LE(gap, c.contact);
        EXPECT_GE(gap, c.contact - 6.5f);
    }
}

TEST_F(AgentMoveTest, AgentsKeepTheirCellsWhenTheWorldRectangleChanges) {
    // B stands in A's way; a new world rectangle rebuilds the cell maps under both.
    g_field.walkable = false;  // no detours
    AgentMsgCreate a = Standing(1, 1000, 1000);
    a.maxSpeed = 100;
    Create(a);
    Create(Standing(2, 1500, 1000, 2));
    const float rect[4] = {-20000, -20000, 20000, 20000};
    AgentSetWorldRect(rect);
    AgentMoveTo(1, {3000, 1000, 0, nullptr}, 1, 0, 6);
    Advance(WORLD_CLIENT, 30000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:6"}));
    float p[2];
    EXPECT_NEAR(1500 - AgentGetPosition(p, 1)[0], 40, 6.5);
}

TEST_F(AgentMoveTest, AnAgentPlacedAheadIsSeenByTheMover) {
    // The mover checked its way when it started; the newcomer's own check tells it.
    g_field.walkable = false;  // no detours
    AgentMsgCreate a = Standing(1, 1000, 1000);
    a.maxSpeed = 100;
    Create(a);
    AgentMoveTo(1, {3000, 1000, 0, nullptr}, 1, 0, 6);
    Advance(WORLD_CLIENT, 500);
    Create(Standing(2, 1500, 1000, 2));
    Advance(WORLD_CLIENT, 10000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:6"}));
    float p[2];
    EXPECT_NEAR(1500 - AgentGetPosition(p, 1)[0], 40, 6.5);
}

TEST_F(AgentMoveTest, DetourLimits) {
    // A standing agent in the way: detours while fewer than six were used, then a stop. An
    // obstacle in the way: detours likewise, then the segment is kept.
    struct Case {
        bool obstacle;
        u32 used;
        bool detours;
    };
    const Case cases[] = {{false, 0, true}, {false, 5, true}, {false, 6, false},
                          {true, 0, true},  {true, 5, true},  {true, 6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.obstacle) + " " + std::to_string(c.used));
        AgentClearAll(1);
        g_notes.clear();
        g_field.obstacles.clear();
        Create(Standing(1, 1000, 1000));
        if (c.obstacle)
            g_field.obstacles.push_back({1060, 1000, 5});
        else
            Create(Standing(2, 1110, 1000, 2));  // contact at 40
        AgentMoveTo(1, {3000, 1000, 0, nullptr}, 1, 0, 3);
        AgentObject *a = Client(1);
        Advance(WORLD_CLIENT, 63);
        a->m_detourCount = c.used;
        // Just after the contact (at 127 ms for the obstacle, 255 for the agent).
        Advance(WORLD_CLIENT, (c.obstacle ? 200 : 300) - 63);
        bool detoured = a->m_flags & INTERNAL_FLAG_DETOUR;
        if (c.detours) {
            EXPECT_TRUE(detoured);
            EXPECT_TRUE(Moves().empty());
            Advance(WORLD_CLIENT, 20000);
            EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:3"}));  // round it to the target
        } else if (c.obstacle) {
            EXPECT_FALSE(detoured);
            EXPECT_TRUE(a->IsMoving());  // keeps its segment
            EXPECT_EQ(a->m_timeObstacleEvent, 0u);
            EXPECT_TRUE(Moves().empty());
        } else {
            EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:3"}));
        }
    }
}

TEST_F(AgentMoveTest, ObstacleOverTheTargetStops) {
    g_field.obstacles.push_back({1200, 1000, 30});
    AgentMsgCreate m = Standing(1, 1000, 1000);
    m.maxSpeed = 100;
    Create(m);
    AgentMoveTo(1, {1210, 1000, 0, nullptr}, 1, 0, 4);
    Advance(WORLD_CLIENT, 5000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:4"}));
    float p[2];
    EXPECT_NEAR(AgentGetPosition(p, 1)[0], 1150, 6.5);
    // Told to keep detouring it does not stop; with no way round it keeps its segment.
    g_notes.clear();
    Client(1)->SetFlags(AGENT_FLAG_SOLID | AGENT_FLAG_KEEP_DETOURING);
    AgentMoveTo(1, {1210, 1000, 0, nullptr}, 1, 0, 5);
    Advance(WORLD_CLIENT, 20000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:5"}));
}

// ---- over a real path element -------------------------------------------------------------------
// A 300-unit room with a square pillar near one corner; its obstacles are built in the test.
struct Room {
    PathState *path = nullptr;
    const float rect[4] = {0, 0, 2048, 2048};
} g_room;

BOOL RoomValid(const AgentPoint *p) {
    return PathIsPointValid(g_room.path, g_room.rect, *p);
}
float RoomObstacle(const float p[2], const float v[2], float radius, const float clip[4], float c[2],
                   float *r) {
    return PathQueryObstacle(g_room.path, g_room.rect, p, v, radius, clip, c, r);
}
void RoomWalk(const AgentPoint *from, const float v[2], u32 mode, unsigned maxCount, unsigned *count,
              AgentPoint *out) {
    float length = std::hypot(v[0], v[1]);
    const float dir[2] = {v[0] / length, v[1] / length};
    *count = 0;
    PathDirWalk(g_room.path, *from, dir, length, mode, maxCount, count, out);
}
const AgentMapProcs s_room = {RoomValid, RoomObstacle, RoomWalk, FieldPath, FieldTrace};

class AgentRoomTest : public AgentMoveTest {
protected:
    void SetUp() override {
        AgentMoveTest::SetUp();
        std::string bytes = TestReadFile(TestDataPath("Path/PillarRoom.bin").c_str());
        const u32 guid[4] = {1, 2, 3, 4};
        g_room.path = PathBloat(guid, (u32)bytes.size(), bytes.data(), nullptr);
        ASSERT_TRUE(g_room.path);
        const PathPlacement obstacles[] = {{200, 150, 20}};
        ASSERT_TRUE(PathObstaclesBuild(g_room.rect, 1, obstacles, &g_room.path->staticData->obstacles));
        AgentSetMapProcs(&s_room);
        AgentSetWorldRect(g_room.rect);
    }
    void TearDown() override {
        AgentClearAll(1);
        PathDestroy(g_room.path);
        AgentMoveTest::TearDown();
    }
};

TEST_F(AgentRoomTest, GoesRoundAnObstacleOrStopsAtIt) {
    AgentMsgCreate m = Standing(1, 100, 150);
    m.maxSpeed = 100;
    m.boundingRadius = 10;
    Create(m);
    // Past the obstacle: round it (never into it by more than the check step) to the target.
    AgentMoveTo(1, {280, 150, 0, nullptr}, 1, 0, 1);
    float closest = INF, p[2];
    for (int frame = 0; frame < 400 && Moves().empty(); ++frame) {
        Advance(WORLD_CLIENT, 16);
        AgentGetPosition(p, 1);
        closest = std::min(closest, std::hypot(p[0] - 200, p[1] - 150));
    }
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:1"}));
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 1)[0], 280);
    EXPECT_GE(closest, 30 - 6.5f);
    // Into it: a stop at its rim.
    g_notes.clear();
    AgentMoveTo(1, {200, 160, 0, nullptr}, 1, 0, 2);
    Advance(WORLD_CLIENT, 5000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:2"}));
    AgentGetPosition(p, 1);
    float gap = std::hypot(p[0] - 200, p[1] - 150);
    EXPECT_LE(gap, 30.01f);
    EXPECT_GE(gap, 30 - 6.5f);
}

}  // namespace

namespace {

// ---- server messages -----------------------------------------------------------------------------
AgentMsgCreate Moving(AgentId id, float x, float y, float tx, u32 stopTime, u32 lastUpdate) {
    AgentMsgCreate m = Standing(id, x, y);
    m.stopTime = stopTime;
    m.lastUpdate = lastUpdate;
    m.velocity[0] = 100;
    m.target[0] = m.segment[0] = tx;
    m.target[1] = m.segment[1] = y;
    return m;
}

TEST_F(AgentMoveTest, MessagesOutsideTheirBoundsAreDropped) {
    Create(Standing(1, 1000, 1000));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        void (*spoil)(AgentMsgCreate &);
    };
    const Case cases[] = {
        {"agent 0", [](AgentMsgCreate &m) { m.agent = 0; }},
        {"agent at the limit", [](AgentMsgCreate &m) { m.agent = AGENT_ID_LIMIT; }},
        {"agent taken", [](AgentMsgCreate &m) { m.agent = 1; }},
        {"definition 0", [](AgentMsgCreate &m) { m.agentDef = 0; }},
        {"definition 9", [](AgentMsgCreate &m) { m.agentDef = 9; }},
        {"unregistered", [](AgentMsgCreate &m) { m.agentDef = 3; }},
        {"position NaN", [](AgentMsgCreate &m) { m.position[0] = std::nanf(""); }},
        {"position outside", [](AgentMsgCreate &m) { m.position[1] = 21025; }},
        {"direction", [](AgentMsgCreate &m) { m.direction[1] = INF; }},
        {"max speed", [](AgentMsgCreate &m) { m.maxSpeed = -1; }},
        {"move speed", [](AgentMsgCreate &m) { m.moveSpeed = std::nanf(""); }},
        {"bounding radius", [](AgentMsgCreate &m) { m.boundingRadius = -0.5f; }},
        {"team radius", [](AgentMsgCreate &m) { m.teamRadius = std::nanf(""); }},
        {"velocity", [](AgentMsgCreate &m) { m.stopTime = 50, m.velocity[0] = INF; }},
        {"target", [](AgentMsgCreate &m) { m.stopTime = 50, m.target[0] = -2000; }},
        {"segment", [](AgentMsgCreate &m) { m.stopTime = 50, m.segment[1] = std::nanf(""); }},
    };
    CTestLog log;
    for (const Case &c : cases) {
        AgentMsgCreate m = Moving(2, 1000, 2000, 1500, 0, 0);
        c.spoil(m);
        Create(m);
        EXPECT_EQ(log.Take().size(), 1u) << c.name;
        EXPECT_FALSE(AgentFind(WORLD_SYNC, 2) && AgentFind(WORLD_SYNC, 2)->m_id == 2 && m.agent == 2)
            << c.name;
    }
    AgentMsgTime badTime = {AGENT_SMSG_TIME_ADVANCE, 0x80000000u};
    AgentRecvTimeAdvance(&badTime, nullptr);
    EXPECT_EQ(AgentGetTime(), 0u);
    for (AgentId agent : {0u, 2u, 0xFFFFFFFFu}) {
        AgentMsgAgent remove = {AGENT_SMSG_REMOVE, agent};
        EXPECT_EQ(AgentRecvRemove(&remove, nullptr), 1);
    }
    EXPECT_EQ(log.Take().size(), 4u);

    // Unused fields of a standing agent are not looked at; speeds, facings and team radii are
    // brought into range.
    AgentMsgCreate m = Standing(2, 1000, 2000);
    m.target[0] = m.velocity[1] = nan;
    m.moveSpeed = 5;
    m.facing = 0x13;
    m.teamRadius = 50;
    Create(m);
    EXPECT_TRUE(log.Take().empty());
    AgentObject *two = Client(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->m_moveSpeed, 1.0f);
    EXPECT_EQ(two->m_facing, 3u);
    EXPECT_EQ(two->m_teamRadius, 20.0f);
    EXPECT_FALSE(two->IsMoving());
    EXPECT_EQ(two->m_velocity[1], 0.0f);
}

TEST_F(AgentMoveTest, ExtremeFiniteValuesRunSafely) {
    // A radius at its limit and an absurd speed: the move is over at once and stays in the world.
    AgentMsgCreate huge = Standing(1, 1000, 1000);
    huge.boundingRadius = AGENT_MAX_BODY_RADIUS;
    huge.maxSpeed = 3e38f;
    Create(huge);
    Create(Standing(2, 5000, 5000));
    AgentMoveTo(1, {19000, 19000, 0, nullptr}, 1, 0, 1);
    AgentMoveTo(2, {1000, 5000, 0, nullptr}, 1, 0, 2);
    Advance(WORLD_CLIENT, 100000);
    float p[2];
    AgentGetPosition(p, 1);
    EXPECT_TRUE(p[0] >= 1000 && p[0] <= 19000);
    EXPECT_EQ(Moves().size(), 2u);
}

TEST_F(AgentMoveTest, CreationOnBothClocks) {
    // The client clock 400 ms behind the sync clock: its copy's segment ends 400 ms earlier.
    Advance(WORLD_SYNC, 400);
    Create(Moving(1, 1000, 1000, 1200, 2400, 400));
    AgentObject *sync = AgentFind(WORLD_SYNC, 1), *client = Client(1);
    EXPECT_EQ(sync->m_timeStopMovement, 2400u);
    EXPECT_EQ(client->m_timeStopMovement, 2000u);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"0:1:0:0"}));
    // Movement notices come from the client copy; the sync copy arrives silently.
    Advance(WORLD_CLIENT, 2000);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:1:0:0"}));
    Advance(WORLD_SYNC, 2000);
    EXPECT_FALSE(sync->IsMoving());
    EXPECT_EQ(sync->m_point.x, 1200);
    EXPECT_EQ(g_notes.size(), 2u);

    // A segment the server says is over already ends at the next ms.
    Create(Moving(2, 1000, 3000, 1300, 100, 0));
    EXPECT_EQ(AgentFind(WORLD_SYNC, 2)->m_timeStopMovement, 2401u);
}

TEST_F(AgentMoveTest, ClockAndCreateAfterAClearWithoutFlush) {
    Create(Standing(7, 1000, 1000));
    AgentClearAll(0);  // the destroys wait in the queue
    AgentMsgTime set = {AGENT_SMSG_TIME_SET, 5000};
    AgentRecvTimeSet(&set, nullptr);
    EXPECT_EQ(AgentGetTime(), 5000u);
    EXPECT_EQ(AgentFind(WORLD_SYNC, 7), nullptr);
    Create(Standing(7, 1200, 1000));
    ASSERT_TRUE(Client(7));
    EXPECT_EQ(Client(7)->m_point.x, 1200);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"0:7:0:0", "1:7:0:0", "0:7:0:0"}));
}

TEST_F(AgentMoveTest, AForwardClockSetCarriesTheAgentsTimes) {
    AgentMsgTime set = {AGENT_SMSG_TIME_SET, 0};
    AgentRecvTimeSet(&set, nullptr);
    AgentMsgCreate turning = Standing(1, 1000, 1000);
    turning.rotationEnd = 10000;
    Create(turning);
    Create(Moving(2, 1000, 3000, 1500, 5000, 0));
    Advance(WORLD_SYNC, 100);
    Advance(WORLD_CLIENT, 100);
    set.time = 5000;
    AgentRecvTimeSet(&set, nullptr);
    // Every stored time moved with the clock: the segment still ends 4,900 ms on.
    EXPECT_EQ(AgentFind(WORLD_SYNC, 1)->m_timeStopRotation, 14900u);
    EXPECT_EQ(Client(2)->m_timeStopMovement, 9900u);
    float p[2];
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 2)[0], 1010);
    Advance(WORLD_SYNC, 20000);
    Advance(WORLD_CLIENT, 20000);
    for (u32 world : {WORLD_SYNC, WORLD_CLIENT}) {
        EXPECT_FALSE(AgentFind(world, 2)->IsMoving());
        EXPECT_EQ(AgentFind(world, 2)->m_point.x, 1500);
        EXPECT_EQ(AgentFind(world, 1)->m_timeStopRotation, 0u);
    }
    EXPECT_EQ(Moves(), (std::vector<std::string>{"5:2:0:0", "7:1:0:0"}));
}

TEST_F(AgentMoveTest, AStopTimeAlreadyPassedEndsAtTheNextFiring) {
    Create(Moving(1, 1000, 1000, 1500, 5000, 0));
    AgentObject *client = Client(1);
    client->m_timeStopMovement = 1;  // behind the clock, as peer data may leave it
    Advance(WORLD_CLIENT, 100);
    Advance(WORLD_CLIENT, 100);
    EXPECT_FALSE(client->IsMoving());
    EXPECT_EQ(client->m_point.x, 1500);
}

TEST_F(AgentMoveTest, BodyRadiiAboveACellAreDropped) {
    CTestLog log;
    AgentMsgCreate m = Standing(AGENT_ID_LIMIT - 1, 1000, 1000);
    m.boundingRadius = 1e9f;
    Create(m);
    m.boundingRadius = 20;
    m.teamRadius = AGENT_MAX_BODY_RADIUS * 2;
    Create(m);
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_EQ(AgentFind(WORLD_SYNC, m.agent), nullptr);
    m.boundingRadius = m.teamRadius = AGENT_MAX_BODY_RADIUS;
    Create(m);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(AgentIsValid(m.agent));
}

TEST_F(AgentMoveTest, FastMoversAtTheWorldEdgeStopReArming) {
    CTestLog log;
    // Far faster than its own speeds allow: dropped.
    AgentMsgCreate fast = Moving(1, 1000, 1000, 19999, 0x7FFFFFF0, 0);
    fast.velocity[0] = 1e30f;
    Create(fast);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(AgentFind(WORLD_SYNC, 1), nullptr);

    // At its full speed and held at the edge until a far stop time, it stays there without firing
    // a cell check per step.
    AgentMsgCreate edge = Moving(1, 19990, 1000, 19999, 0x7FFFFFF0, 0);
    edge.velocity[0] = 300;
    Create(edge);
    EXPECT_TRUE(log.Take().empty());
    Advance(WORLD_SYNC, 1000);
    AgentTimerQueue &queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    u64 before = queue.m_firings;
    Advance(WORLD_SYNC, 0x7FFFFFF);
    EXPECT_LT(queue.m_firings - before, 10u);
    EXPECT_EQ(AgentFind(WORLD_SYNC, 1)->PointAt(AgentGetTime()).x, AgentGetContext()->worldDims[2]);
}

TEST_F(AgentMoveTest, ALastUpdateAheadOfTheClockWaitsForItsTimeBeforeLookingAtCells) {
    // Moving down from a last update far ahead: until then the point sits behind its start,
    // held at the world's top edge, and its cells are looked at again when the clock gets there.
    const u32 ahead = AgentGetTime() + 0x40000000;
    AgentMsgCreate m = Moving(1, 1000, 12000, 1000, 0x7FFFFFF0, ahead);
    m.velocity[0] = 0;
    m.velocity[1] = -300;
    m.target[1] = m.segment[1] = 0;
    Create(m);
    ASSERT_NE(AgentFind(WORLD_SYNC, 1), nullptr);
    AgentTimerQueue &queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    u64 before = queue.m_firings;
    Advance(WORLD_SYNC, 0x3FFFFFFF);
    EXPECT_LT(queue.m_firings - before, 10u);
    EXPECT_EQ(AgentFind(WORLD_SYNC, 1)->m_timeCellChange, ahead);
}

TEST_F(AgentMoveTest, TheHighestIdCostsArraysOnly) {
    const AgentId top = AGENT_ID_LIMIT - 1;
    Create(Standing(top, 1000, 1000));
    ASSERT_TRUE(AgentIsValid(top));
    CTestLog log;
    Create(Standing(AGENT_ID_LIMIT, 1000, 1000));
    EXPECT_EQ(log.Take().size(), 1u);
    AgentContext *context = AgentGetContext();
    size_t bytes = context->track.states.capacity() * sizeof(AgentHistoryState) +
                   context->notifyQueue.m_entries.capacity() * sizeof(AgentNotifyEntry);
    for (const AgentWorld &world : context->world)
        bytes += world.agentArray.capacity() * sizeof(AgentObject *);
    for (const AgentWorld &world : context->world)
        for (const std::vector<CBitArray> &link : world.cellMap.m_links)
            for (const CBitArray &cell : link)
                bytes += cell.Bytes();
    // Four arrays of 65,536 entries (the track's states the largest, 40 bytes each) and the cells
    // of one agent's bit: below 8 MB.
    EXPECT_EQ(top, 0xFFFFu);
    EXPECT_LT(bytes, 8u << 20);
    AgentMsgAgent remove = {AGENT_SMSG_REMOVE, top};
    AgentRecvRemove(&remove, nullptr);
    EXPECT_FALSE(AgentIsValid(top));
}

TEST_F(AgentMoveTest, ResyncFollowsTheSyncCopies) {
    Create(Standing(1, 1000, 1000));
    Create(Moving(2, 1000, 3000, 1500, 5000, 0));
    AgentMoveTo(1, {1500, 1000, 0, nullptr}, 1, 0, 4);
    AgentMoveTo(2, {1000, 4000, 0, nullptr}, 1, 0, 5);
    Advance(WORLD_CLIENT, 1000);
    Advance(WORLD_SYNC, 1000);
    g_notes.clear();
    AgentResyncAll();
    Advance(WORLD_CLIENT, 0);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"4:1:0:4", "4:2:0:5"}));
    float p[2], v[2];
    EXPECT_EQ(AgentGetPosition(p, 1)[0], 1000);
    EXPECT_EQ(AgentGetVelocity(v, 1)[0], 0);
    // The moving sync copy's move is taken up from where it stands.
    EXPECT_FLOAT_EQ(AgentGetPosition(p, 2)[0], 1100);
    EXPECT_GT(AgentGetVelocity(v, 2)[0], 0);
    EXPECT_EQ(Client(2)->m_targetPoint.x, 1500);
    EXPECT_EQ(AgentGetContext()->track.states[1].clientControlled, 0u);
}

// ---- soak ----------------------------------------------------------------------------------------
// Every agent's bit is in the cells it says it registered, and in no other.
void ExpectCellsConsistent(u32 w) {
    AgentWorld &world = AgentGetContext()->world[w];
    const AgentCellMap &map = world.cellMap;
    for (unsigned link = 0; link < LINKS; ++link) {
        size_t bits = 0, expected = 0;
        for (const CBitArray &cell : map.m_links[link])
            for (unsigned i = 0; i < cell.Count(); ++i)
                bits += (size_t)__builtin_popcount(cell.Ptr()[i]);
        for (const AgentObject *agent : world.agentArray) {
            if (!agent)
                continue;
            const AgentCellRect &r = link ? agent->m_reachCells : agent->m_bodyCells;
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) {
                    size_t at = (size_t)(y - map.m_dims.y0) * (size_t)(map.m_dims.x1 - map.m_dims.x0) +
                                (size_t)(x - map.m_dims.x0);
                    ASSERT_TRUE(map.m_links[link][at].BitTest(agent->m_id));
                    ++expected;
                }
        }
        ASSERT_EQ(bits, expected);
    }
}

TEST_F(AgentMoveTest, SoakOfFiveHundredAgents) {
    std::mt19937 random(88);
    // A crowded corner of the world, moves of a few hundred units.
    std::uniform_real_distribution<float> pos(0, 5000), unit(0, 1), step(-400, 400);
    for (int i = 0; i < 40; ++i)
        g_field.obstacles.push_back({pos(random), pos(random), 20 + 100 * unit(random)});
    const AgentId AGENTS = 500;
    auto create = [&](AgentId id) {
        AgentMsgCreate m = Standing(id, pos(random), pos(random), 1 + id % 2,
                                    AGENT_FLAG_SOLID | (id % 7 == 0 ? (u32)AGENT_FLAG_INVISIBLE : 0u) |
                                        (id % 5 == 0 ? (u32)AGENT_FLAG_TURN_WHILE_MOVING : 0u));
        m.maxSpeed = 100 + 400 * unit(random);
        m.boundingRadius = 10 + 40 * unit(random);
        m.teamToken = id % 3;
        m.teamRadius = m.boundingRadius / 2;
        Create(m);
    };
    for (AgentId id = 1; id <= AGENTS; ++id)
        create(id);
    for (int frame = 0; frame < 10000; ++frame) {
        for (int k = 0; k < 3; ++k) {
            AgentId id = 1 + random() % AGENTS;
            if (!AgentIsValid(id))
                continue;
            switch (random() % 8) {
                case 0: AgentStop(id, 1); break;
                case 1: AgentRotateTo(id, unit(random) * 6 - 3, 0.5f + unit(random) * 4, 2); break;
                case 2: {
                    AgentMsgAgent remove = {AGENT_SMSG_REMOVE, id};
                    AgentRecvRemove(&remove, nullptr);
                    break;
                }
                default: {
                    float at[2];
                    AgentGetPosition(at, id);
                    const AgentPoint target = {std::clamp(at[0] + step(random), 0.0f, 5000.0f),
                                               std::clamp(at[1] + step(random), 0.0f, 5000.0f), 0,
                                               nullptr};
                    AgentMoveTo(id, target, 0.2f + unit(random) * 0.8f, random() % 16, 3);
                }
            }
        }
        if (frame % 10 == 0)
            for (AgentId id = 1; id <= AGENTS; ++id)
                if (!AgentFind(WORLD_SYNC, id))
                    create(id);
        Advance(WORLD_CLIENT, 16);
        Advance(WORLD_SYNC, 16);
        if (frame % 2500 == 0) {
            ExpectCellsConsistent(WORLD_CLIENT);
            ExpectCellsConsistent(WORLD_SYNC);
        }
    }
    // The moves got somewhere: arrivals, and stops that no detour got round.
    size_t arrived = 0, blocked = 0;
    for (const std::string &n : g_notes) {
        arrived += n.rfind("5:", 0) == 0;
        blocked += n.rfind("4:", 0) == 0 && n.back() == '3';
    }
    EXPECT_GT(arrived, 1000u);
    EXPECT_GT(blocked, 100u);
    float p[2];
    const float *dims = AgentGetContext()->worldDims;
    for (AgentId id = 1; id <= AGENTS; ++id) {
        if (!AgentIsValid(id))
            continue;
        AgentGetPosition(p, id);
        EXPECT_TRUE(p[0] >= dims[0] && p[0] <= dims[2] && p[1] >= dims[1] && p[1] <= dims[3]);
    }
    ExpectCellsConsistent(WORLD_CLIENT);
    AgentClearAll(1);
    for (AgentWorld &world : AgentGetContext()->world) {
        for (const AgentObject *agent : world.agentArray)
            EXPECT_EQ(agent, nullptr);
        EXPECT_TRUE(world.timerQueue.m_heap.empty());
    }
}

}  // namespace
