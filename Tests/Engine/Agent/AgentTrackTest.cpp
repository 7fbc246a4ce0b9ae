// The two clocks, the movement track and the server's agent messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Agent/AgentInt.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AgentTrackTestNs {

namespace {

// Exercises the agent module through the same entry points the network layer uses: a helper fills
// a message struct, the matching handler changes the sync copy and the server clock, and
// AgentUpdate then runs the client clock and brings the client copies after them. Agent 1, for
// example, gets a move that its client copy shows no sign of until the next update. The fixture
// lays open ground under a 20,000 unit square, so positions follow from speed and time alone.
// Notifications collect in a global list because the callback is a plain function pointer with no
// test object behind it.
std::vector<std::string> g_notes;

// Flattens a notification to "code:agent:value", so a whole sequence compares as strings: creating
// agent 3 leaves "0:3:0" and an event of value 42 leaves "2:3:42".
void Note(const AgentNotifyRecord *r) {
    g_notes.push_back(std::to_string(r->code) + ":" + std::to_string(r->agent) + ":" +
                      std::to_string(r->value));
}

// Fills in the notify callback and nothing else; the other outputs stay as the caller set them up.
void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = Note;
}

// Open ground: walkable everywhere, paths are straight lines.
BOOL OpenValid(const AgentPoint *) {
    return TRUE;
}
// Infinity puts the nearest obstacle beyond any distance, so nothing cuts a move short.
float OpenObstacle(const float *, const float *, float, const float *, float *, float *) {
    return std::numeric_limits<float>::infinity();
}
// The displacement is taken whole and lands in a single point on the starting plane. The count has
// to be written along with the point, as it tells the caller how much of the output array is
// filled.
void OpenWalk(const AgentPoint *from, const float v[2], u32, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = {from->x + v[0], from->y + v[1], from->plane, nullptr};
    *count = 1;
}
float OpenPath(const AgentPoint *a, const AgentPoint *b, float, BOOL) {
    return std::hypot(a->x - b->x, a->y - b->y);
}
// The route is one waypoint, the goal itself, which keeps a move to (2000, 1000) a single straight
// segment.
void OpenTrace(const AgentPoint *, const AgentPoint *to, float, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = *to;
    *count = 1;
}
// Initialised by position, so the order must follow the members of AgentMapProcs.
const AgentMapProcs s_open = {OpenValid, OpenObstacle, OpenWalk, OpenPath, OpenTrace};

u32 g_now;
u32 Now() {
    return g_now;
}

// Moves the server's clock by way of a message. The client's clock runs in AgentUpdate, so a test
// that wants both to advance has to call both.
void TimeAdvance(u32 ms) {
    AgentMsgTime m = {AGENT_SMSG_TIME_ADVANCE, ms};
    AgentRecvTimeAdvance(&m, nullptr);
}

u32 ClientClock() {
    return AgentGetContext()->world[WORLD_CLIENT].timerQueue.GetTime();
}

AgentObject *Copy(u32 world, AgentId id) {
    return AgentFind(world, id);
}

class AgentTrackTest : public PropContextTest {
protected:
    // The note list is global and outlives a test, so it is emptied here. The map procedures,
    // definition 1 and the world rectangle must be in place before the first Create, which depends
    // on them.
    void SetUp() override {
        PropContextTest::SetUp();
        g_notes.clear();
        AgentSetMapProcs(&s_open);
        AgentRegisterDef(1, Factory);
        const float rect[4] = {0, 0, 20000, 20000};
        AgentSetWorldRect(rect);
    }
    // The map table and the log clock are global pointers into this test's code; they are taken
    // back before the base fixture shuts the context down.
    void TearDown() override {
        AgentSetMapProcs(nullptr);
        AgentSetLogClock(nullptr);
        PropContextTest::TearDown();
    }
    // Faces +x at a maximum speed of 100 units a second with a factor of 1, so each 100 ms of
    // movement is worth 10 units. The expected positions below rest on this.
    void Create(AgentId id, float x, float y) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentDef = 1;
        m.position[0] = x, m.position[1] = y;
        m.direction[0] = 1;
        m.maxSpeed = 100;
        m.moveSpeed = 1;
        m.boundingRadius = 10;
        AgentRecvCreate(&m, nullptr);
    }
    void Move(AgentId id, float x, float y) {
        AgentMsgMove m = {AGENT_SMSG_MOVE, id, {x, y}, 0, 0, 0};
        AgentRecvMove(&m, nullptr);
    }
};

// Expected clocks from an independent model of the pace rule (AgentRateModel.py).
TEST_F(AgentTrackTest, ClientClockPace) {
    // Silence: full pace to 1,250 ms, slowing to a stop at 3,250 ms; then a time message.
    const u32 silence[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,  1000, 1100,
                           1200, 1300, 1393, 1481, 1565, 1643, 1718, 1787, 1850, 1909, 1962,
                           2012, 2056, 2093, 2128, 2156, 2181, 2200, 2212, 2221, 2225, 2225,
                           2225, 2225, 2225, 2225, 2225, 2225, 2225};
    // Forty steps of 100 ms give the 4,000 ms checked below. The step that starts at 1,300 ms is
    // the first to fall short, adding 93, and from the 33rd step on the clock gains nothing.
    for (u32 expected : silence) {
        AgentUpdate(100);
        ASSERT_EQ(ClientClock(), expected);
    }
    EXPECT_EQ(AgentGetContext()->track.prevSinceSync, 4000u);
    // An advance of 0 leaves the server's clock alone but still ends the silence, so the client
    // clock runs again: 100 * 31 / 32 is 96.875, of which 96 whole ms are added to 2,225.
    TimeAdvance(0);
    AgentUpdate(100);  // 2,225 ms ahead of the server: 31/32
    EXPECT_EQ(ClientClock(), 2321u);
}

TEST_F(AgentTrackTest, DriftSpeedsUpOrSnaps) {
    TimeAdvance(600);  // 600 ms behind: 33/32
    // Each step is worth 103.125 ms and the fraction is carried over: seven steps make 721.875,
    // shown as 721, and the eighth reaches 825 exactly. The pace holds even after the client
    // passes 600, since no new time message has measured the drift again.
    for (u32 expected : {103u, 206u, 309u, 412u, 515u, 618u, 721u, 825u, 928u, 1031u}) {
        AgentUpdate(100);
        ASSERT_EQ(ClientClock(), expected);
    }
    // Far behind: the time message itself levels the clocks.
    TimeAdvance(2000);
    EXPECT_EQ(ClientClock(), AgentGetTime());
    EXPECT_EQ(AgentGetContext()->clockDrift, 0);
    AgentUpdate(100);
    EXPECT_EQ(ClientClock(), AgentGetTime() + 100);
}

TEST_F(AgentTrackTest, ClientFarAheadRunsOutThenLevels) {
    AgentUpdate(1000);
    AgentMsgTime set = {AGENT_SMSG_TIME_SET, 20000};
    AgentRecvTimeSet(&set, nullptr);
    // The client clock ends up 10,001 ms ahead (the server's clock stepped back by other means).
    AgentGetContext()->world[WORLD_CLIENT].timerQueue.SetTime(30001);
    // Advancing by 0 keeps the server at 20,000, so the clocks can meet only by the client's going
    // back 10,001 ms. No update runs in between: the messages do the levelling.
    TimeAdvance(0);
    TimeAdvance(0);
    EXPECT_EQ(ClientClock(), AgentGetTime());
}

// ---- correction -----------------------------------------------------------------------------------
TEST_F(AgentTrackTest, CorrectionSnapsFarCopiesAndResteersNearOnes) {
    struct Case {
        float offset;
        bool snapped;
    };
    // The two offsets lie on either side of the snap distance: a copy 30 units off is put onto the
    // sync copy's place, one 20 units off stays where it is and is only steered to the same
    // target.
    for (const Case c : {Case{30, true}, Case{20, false}}) {
        Create(1, 1000, 1000);
        Move(1, 2000, 1000);  // the sync copy only
        AgentObject *client = Copy(WORLD_CLIENT, 1);
        EXPECT_FALSE(client->IsMoving());
        // The client copy stands off the sync copy's start.
        client->SetPoint({1000, 1000 + c.offset, 0, nullptr});
        // An update of 0 ms runs the correction without letting time pass, so the position read
        // next holds no movement.
        AgentUpdate(0);
        AgentPoint p = client->PointAt(ClientClock());
        EXPECT_EQ(p.y, c.snapped ? 1000 : 1000 + c.offset) << c.offset;
        EXPECT_TRUE(client->IsMoving()) << c.offset;
        EXPECT_EQ(client->m_targetPoint.x, 2000) << c.offset;
        // Frees id 1 so that the next round can create it again.
        AgentClearAll(1);
    }
}

TEST_F(AgentTrackTest, ClientFollowsTheSyncHistory) {
    Create(1, 1000, 1000);
    Move(1, 2000, 1000);
    for (int i = 0; i < 12; ++i) {
        // The server's time goes first in each round. With a message every 100 ms the client clock
        // never gets near the silence at which it slows down.
        TimeAdvance(100);
        AgentUpdate(100);
    }
    // Both clocks at 1,200 ms: the client copy is where the server's is, 120 units along.
    ASSERT_EQ(ClientClock(), AgentGetTime());
    float p[2];
    AgentGetPosition(p, 1);
    EXPECT_NEAR(p[0], 1120, 1);
    EXPECT_EQ(p[1], 1000);
    EXPECT_TRUE(Copy(WORLD_CLIENT, 1)->IsMoving());
}

// While the server's clock stands still no block ages out: a flood of moves recycles the oldest
// at the bound instead.
TEST_F(AgentTrackTest, HistoryStaysBoundedWhileTheServerClockStandsStill) {
    Create(1, 1000, 1000);
    const AgentTrack &track = AgentGetContext()->track;
    // More records than the permitted blocks can hold, by 300, so the bound is reached and passed.
    const size_t records = AGENT_HISTORY_MAX_BLOCKS * AGENT_HISTORY_BLOCK_RECORDS + 300;
    // The targets alternate so that no move repeats the one before it.
    for (size_t i = 0; i < records; ++i)
        Move(1, i & 1 ? 3000 : 2000, 1000);
    EXPECT_EQ(track.blocks.size(), AGENT_HISTORY_MAX_BLOCKS);
    // Recycling takes old records; the agent must still have its newest one to follow.
    EXPECT_NE(track.states[1].history, nullptr);
    EXPECT_EQ(AgentGetTime(), 0u);
}

// A clock set moves the recorded history with the clock, as it moves the agents' own times: the
// client copy keeps following the sync copy's segment in both directions.
TEST_F(AgentTrackTest, ClockSetKeepsTheHistoryInStep) {
    struct Case {
        u32 start, set;
    };
    // One jump forwards and one backwards. If the history kept its old times, its records would
    // lie a million ms behind or ahead of the clock after the set.
    for (const Case c : {Case{0, 1000000}, Case{1000000, 0}}) {
        AgentMsgTime start = {AGENT_SMSG_TIME_SET, c.start};
        AgentRecvTimeSet(&start, nullptr);
        Create(1, 1000, 1000);
        Move(1, 2000, 1000);
        for (int i = 0; i < 5; ++i) {
            TimeAdvance(100);
            AgentUpdate(100);
        }
        AgentMsgTime set = {AGENT_SMSG_TIME_SET, c.set};
        AgentRecvTimeSet(&set, nullptr);
        // Five rounds before the set and this one after it make 600 ms of movement, hence 60
        // units; the jump itself must add no distance.
        TimeAdvance(100);
        AgentUpdate(100);
        float p[2];
        AgentGetPosition(p, 1);
        EXPECT_NEAR(p[0], 1060, 1) << c.set;
        EXPECT_EQ(p[1], 1000) << c.set;
        EXPECT_TRUE(Copy(WORLD_CLIENT, 1)->IsMoving()) << c.set;
        AgentClearAll(1);
    }
}

TEST_F(AgentTrackTest, ControlledMovesAreConfirmedOrResynced) {
    Create(1, 1000, 1000);
    Create(2, 5000, 5000);
    // A move made by the client itself, not by a message: it puts the agent under client control
    // and records the leg for the server to confirm.
    AgentMoveTo(1, {1500, 1000, 0, nullptr}, 1, 0, 7);
    AgentHistoryState &state = AgentGetContext()->track.states[1];
    ASSERT_TRUE(state.clientControlled);
    ASSERT_TRUE(state.history);
    AgentUpdate(100);
    AgentMoveTo(1, {1500, 1500, 0, nullptr}, 1, 0, 7);
    // The newest record heads the list and the first leg hangs behind it as the older one.
    ASSERT_TRUE(state.history->older);
    // The server puts the sync copy within 100 units of the client's second leg (from (1010,
    // 1000) to (1500, 1500)): accepted, and the first leg is dropped.
    Copy(WORLD_SYNC, 1)->SetPoint({1255, 1280, 0, nullptr});
    EXPECT_TRUE(state.clientControlled);
    ASSERT_TRUE(state.history);
    EXPECT_EQ(state.history->older, nullptr);
    EXPECT_TRUE(Copy(WORLD_CLIENT, 1)->IsMoving());

    // A place far from anything the client did: control ends and every client copy resyncs.
    Copy(WORLD_SYNC, 2)->SetPoint({5000, 6000, 0, nullptr});  // not controlled: recorded only
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_point.y, 5000);
    // More than 1,500 units from the end of the remaining leg, so no record matches. The resync
    // then also delivers agent 2's move, which had been waiting in the sync copy.
    Copy(WORLD_SYNC, 1)->SetPoint({3000, 1000, 0, nullptr});
    EXPECT_FALSE(state.clientControlled);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_point.x, 3000);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_point.y, 6000);
}

// ---- messages -------------------------------------------------------------------------------------
TEST_F(AgentTrackTest, MoveReachesTheSyncCopyStopBoth) {
    Create(1, 1000, 1000);
    Move(1, 1500, 1000);
    EXPECT_TRUE(Copy(WORLD_SYNC, 1)->IsMoving());
    EXPECT_FALSE(Copy(WORLD_CLIENT, 1)->IsMoving());
    AgentUpdate(0);  // the correction steers the client copy after it
    EXPECT_TRUE(Copy(WORLD_CLIENT, 1)->IsMoving());
    AgentMsgAgent stop = {AGENT_SMSG_STOP, 1};
    // Unlike a move, a stop acts on both copies at once, with no update needed.
    AgentRecvStop(&stop, nullptr);
    EXPECT_FALSE(Copy(WORLD_SYNC, 1)->IsMoving());
    EXPECT_FALSE(Copy(WORLD_CLIENT, 1)->IsMoving());
}

TEST_F(AgentTrackTest, ClientSteeredCopiesKeepTheirFacingAndRotation) {
    Create(1, 1000, 1000);
    Create(2, 2000, 1000);
    const float up[2] = {0, 1};
    // Turning the agent locally puts it under client control, so the server's facing for agent 1
    // reaches its sync copy alone. Agent 2 is not steered and takes the same message in both
    // copies.
    AgentSetFacing(1, up, 1);
    // The vector has length 3 and arrives as -1: handlers normalise the direction.
    AgentMsgFacing facing = {AGENT_SMSG_SET_FACING, 1, {-3, 0}, 0x11};
    AgentRecvSetFacing(&facing, nullptr);
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_direction[0], -1);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_direction[1], 1);
    facing.agent = 2;
    AgentRecvSetFacing(&facing, nullptr);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_direction[0], -1);
    // A rate of 0 turns at the least rate instead of never ending.
    AgentMsgRotate rotate = {AGENT_SMSG_ROTATE, 2, 0.5f, 0};
    AgentRecvRotate(&rotate, nullptr);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_rotationRate, AGENT_PI / 100);
    // The server's teleport ends the client's control.
    AgentMsgPoint point = {AGENT_SMSG_SET_POINT, 1, {1200, 1200}, 0};
    AgentRecvSetPoint(&point, nullptr);
    EXPECT_FALSE(AgentGetContext()->track.states[1].clientControlled);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_point.x, 1200);
}

TEST_F(AgentTrackTest, EventsAndTheClearByAgentZero) {
    Create(3, 1000, 1000);
    AgentMsgValue event = {AGENT_SMSG_EVENT, 3, 42};
    AgentRecvEvent(&event, nullptr);
    event.agent = 99;  // unknown: nothing
    AgentRecvEvent(&event, nullptr);
    // Agent 0 addresses the whole world here: agent 3 is gone afterwards, and no notification is
    // left for it or for the unknown agent 99.
    event.agent = 0;
    AgentRecvEvent(&event, nullptr);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"0:3:0", "2:3:42"}));
    EXPECT_FALSE(AgentIsValid(3));
    AgentMsgTime set = {AGENT_SMSG_TIME_SET, 100};
    AgentRecvTimeSet(&set, nullptr);
    // The id can be used again after the clear, and the new agent announces itself like the first.
    Create(3, 1200, 1000);
    EXPECT_TRUE(AgentIsValid(3));
    EXPECT_EQ(g_notes.back(), "0:3:0");
}

TEST_F(AgentTrackTest, BadMessagesAreLoggedAndDropped) {
    Create(1, 1000, 1000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AgentMsgValue unknown = {AGENT_SMSG_SET_CLASS, 5, 1};
    AgentMsgSpeed negative = {AGENT_SMSG_SET_MAX_SPEED, 1, -1};
    AgentMsgSpeed nanSpeed = {AGENT_SMSG_SET_MOVE_PARAMS, 1, nan};
    AgentMsgMove outside = {AGENT_SMSG_MOVE, 1, {30000, 1000}, 0, 0, 0};
    AgentMsgMove nanTarget = {AGENT_SMSG_MOVE_TO_AGENT, 1, {nan, 1000}, 0, 0, 2};
    AgentMsgPoint infPoint = {AGENT_SMSG_SET_POINT, 1, {inf, 1000}, 0};
    AgentMsgFacing infFacing = {AGENT_SMSG_SET_FACING, 1, {inf, 0}, 1};
    AgentMsgRotate nanRate = {AGENT_SMSG_ROTATE, 1, 1, nan};
    AgentMsgRotate wideAngle = {AGENT_SMSG_ROTATE, 1, 4, 1};
    // The handlers take an untyped pointer, so messages of different structs fit one table. Each
    // struct begins with its message id, which the failure text prints.
    struct Case {
        const void *msg;
        int (*fn)(const void *, void *);
    };
    const Case cases[] = {
        {&unknown, AgentRecvSetClass},    {&negative, AgentRecvSetMaxSpeed},
        {&nanSpeed, AgentRecvSetMoveParams}, {&outside, AgentRecvMove},
        {&nanTarget, AgentRecvMoveToAgent}, {&infPoint, AgentRecvSetPoint},
        {&infFacing, AgentRecvSetFacing}, {&nanRate, AgentRecvRotate},
        {&wideAngle, AgentRecvRotate},
    };
    CTestLog log;
    for (const Case &c : cases) {
        // A dropped message still returns 1, the result of a handled one, so bad content does not
        // end the connection. Take empties the log, so each case answers for its own single line.
        EXPECT_EQ(c.fn(c.msg, nullptr), 1);
        EXPECT_EQ(log.Take().size(), 1u) << std::hex << *(const u32 *)c.msg;
    }
    AgentObject *sync = Copy(WORLD_SYNC, 1);
    EXPECT_FALSE(sync->IsMoving());
    EXPECT_EQ(sync->m_point.x, 1000);
    EXPECT_EQ(sync->m_maxSpeed, 100);
}

TEST_F(AgentTrackTest, PositionChecksAreLimitedPerMinute) {
    AgentSetLogClock(Now);
    g_now = 5000;
    Create(1, 1000, 1000);
    // Taken from the sync copy itself, so the first check agrees and logs nothing; adding 1 makes
    // every later check a mismatch.
    u32 code = Copy(WORLD_SYNC, 1)->PositionCode();
    CTestLog log;
    AgentMsgValue check = {AGENT_SMSG_POSITION_CHECK, 1, code};
    AgentRecvPositionCheck(&check, nullptr);
    EXPECT_TRUE(log.Take().empty());
    check.value = code + 1;
    // A hundred checks 500 ms apart run from 5,000 to 54,500 ms, inside one minute: 20 are logged
    // and 80 are counted.
    for (int i = 0; i < 100; ++i, g_now += 500)
        AgentRecvPositionCheck(&check, nullptr);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_NE(lines[0].find("Agent 1 position out of sync with server"), std::string::npos);
    // The next minute begins with the summary of the 80 left out.
    g_now += 60000;
    AgentRecvPositionCheck(&check, nullptr);
    lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("80 more"), std::string::npos) << lines[0];
    AgentSetPathingUnreliable();
    // Another minute passes first, so the silence comes from the pathing flag and not from the
    // limit.
    g_now += 60000;
    AgentRecvPositionCheck(&check, nullptr);
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace

}  // namespace AgentTrackTestNs
