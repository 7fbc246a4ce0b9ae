/*
 * Checks the agent module from its cell grid up: which cells a circle covers, how the world
 * rectangle sizes the grids, how removals and notifications are queued and delivered, what the map
 * calls answer without a map, and the formulas for facing, duration and contact. The context tests
 * place agents by hand with Place, which registers Notify; it turns each delivered record into a
 * line of g_delivered. Notify also posts follow-up events, so the number of dispatches decides
 * what that list holds. The list outlives a test, so a test that reads it clears it first. Misuse
 * that must end the process runs under EXPECT_EXIT, which leaves the test itself running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Engine/Agent/AgentInt.h"
#include "Tests/PropFixture.h"

namespace {

using AgentTest = PropContextTest;

// ---- cell map ------------------------------------------------------------------------------------
TEST(AgentCellMap, RectOfCircle) {
    struct Case {
        float x, y, r;
        AgentCellRect rect;
    };
    // Rectangles are half open: x1 and y1 lie one past the last cell. With cells of 2048 units,
    // 1000 ± 56 stays in cell 0 and gives 0 to 1. In the third row x spans -15 to -5, cell -1, and
    // y spans -4005 to -3995, cell -2. The last row ends at the limits of a signed byte.
    const Case cases[] = {
        {1000, 1000, 56, {0, 0, 1, 1}},
        {2048, 100, 0, {0, 0, 2, 1}},  // on a cell edge: both sides
        {-10, -4000, 5, {-1, -2, 0, -1}},
        {1000, 1000, 1e30f, {-128, -128, 127, 127}},  // a server's radius beyond every cell
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentCellMap::RectOfCircle(c.x, c.y, c.r), c.rect) << c.x << "," << c.y;
}

TEST(AgentCellMap, QueriesMatchABruteForceCircleTest) {
    AgentCellMap map;
    // 7 by 5 cells, x from -6144 to 8192 and y from -4096 to 6144. The positions drawn below reach
    // from -6000 to 8000 on both axes, so some circles lie wholly above or below the map.
    map.SetDims({-3, -2, 4, 3});
    // The fixed seed gives the same circles on each run, so a failure can be repeated.
    std::mt19937 random(3);
    struct Circle {
        float x, y, r;
    };
    std::vector<Circle> circles(300);
    // What the map has registered for each agent. MoveRect needs the previous rectangle to clear
    // the old cells, so these have to survive from round to round.
    std::vector<AgentCellRect> stored(circles.size(), AgentCellRect{});
    // From the second round on agents leave cells they were in, so a bit that was not cleared
    // would show up in the queries.
    for (int round = 0; round < 3; ++round) {
        for (unsigned id = 1; id < circles.size(); ++id) {
            std::uniform_real_distribution<float> pos(-6000, 8000), rad(0, 900);
            circles[id] = {pos(random), pos(random), rad(random)};
            map.MoveRect(0, id, &stored[id],
                         AgentCellMap::RectOfCircle(circles[id].x, circles[id].y, circles[id].r));
        }
    }
    // Every agent whose circle's bounding square touches a queried cell is in the answer, and no
    // other; the map clamps everything beyond its edge into the border cells.
    CBitArray result;
    for (int cy = -2; cy < 3; ++cy) {
        for (int cx = -3; cx < 4; ++cx) {
            map.Query(&result, 0, {(i8)cx, (i8)cy, (i8)(cx + 1), (i8)(cy + 1)});
            for (unsigned id = 1; id < circles.size(); ++id) {
                const Circle &c = circles[id];
                // Cuts the circle's square to the map. A circle at y 7000 with radius 100 gets lo
                // 6900 and hi 6144; lo above hi marks it as outside, and it is expected in no
                // cell.
                float lo[2] = {std::max(c.x - c.r, -3 * CELL_SIZE), std::max(c.y - c.r, -2 * CELL_SIZE)};
                float hi[2] = {std::min(c.x + c.r, 4 * CELL_SIZE), std::min(c.y + c.r, 3 * CELL_SIZE)};
                // Both comparisons include equality: a square that ends exactly on a cell edge
                // belongs to the cells on both sides, as in the edge case of RectOfCircle.
                bool touches = lo[0] <= (cx + 1) * CELL_SIZE && hi[0] >= cx * CELL_SIZE &&
                               lo[1] <= (cy + 1) * CELL_SIZE && hi[1] >= cy * CELL_SIZE;
                // Entirely outside on one axis clamps to an empty rectangle at the edge.
                bool outside = lo[0] > hi[0] || lo[1] > hi[1];
                if (outside)
                    touches = false;
                ASSERT_EQ((bool)result.BitTest(id), touches) << id << " cell " << cx << "," << cy;
            }
        }
    }
    // Removing everyone leaves every cell set empty (trimmed).
    for (unsigned id = 1; id < circles.size(); ++id)
        map.MoveRect(0, id, &stored[id], AgentCellRect{0, 0, 0, 0});
    for (const CBitArray &cell : map.m_links[0])
        EXPECT_EQ(cell.Count(), 0u);
}

TEST(AgentCellMap, UnchangedMoveAndClamp) {
    AgentCellMap map;
    map.SetDims({-1, -1, 6, 4});
    AgentCellRect stored = {};
    // Returns 1 when the registered rectangle changed and 0 when it was the same already, as the
    // repeated call shows. It also stores the new rectangle through the pointer.
    EXPECT_EQ(map.MoveRect(1, 5, &stored, {2, 2, 4, 3}), 1);
    EXPECT_EQ(map.MoveRect(1, 5, &stored, {2, 2, 4, 3}), 0);
    // Each edge is clamped by itself: -5 becomes -1, 9 becomes 6 and 30 becomes 4, while the 2 is
    // inside and stays.
    EXPECT_EQ(map.ClampRect({-5, 2, 9, 30}), (AgentCellRect{-1, 2, 6, 4}));
    // Wholly outside, both edges of an axis land on the same border. The result is an empty
    // rectangle, which covers no cell.
    EXPECT_EQ(map.ClampRect({10, 10, 12, 12}), (AgentCellRect{6, 4, 6, 4}));
    // The far edge still counts as inside; one unit further ends the process.
    map.AssertInside({6 * CELL_SIZE, 0, 0, nullptr});
    EXPECT_EXIT(map.AssertInside({6 * CELL_SIZE + 1, 0, 0, nullptr}), ::testing::ExitedWithCode(1), "");
}

// ---- context -------------------------------------------------------------------------------------
TEST_F(AgentTest, WorldRectSizesBothCellMaps) {
    // The world gets a margin of 1024 on each side, so x runs from -1024 to 11024 and y to 7024.
    // In cells of 2048 that is -1 to 6 by -1 to 4, or 7 x 5 = 35 cells.
    const float rect[4] = {0, 0, 10000, 6000};
    AgentSetWorldRect(rect);
    AgentContext *context = AgentGetContext();
    EXPECT_EQ(std::vector<float>(context->worldDims, context->worldDims + 4),
              (std::vector<float>{-1024, -1024, 11024, 7024}));
    for (const AgentWorld &world : context->world) {
        EXPECT_EQ(world.cellMap.m_dims, (AgentCellRect{-1, -1, 6, 4}));
        EXPECT_EQ(world.cellMap.m_links[1].size(), 35u);
    }
    // Beyond the cell range (and NaN) is clamped, never wrapped into a byte.
    const float huge[4] = {-1e9f, std::numeric_limits<float>::quiet_NaN(), 1e9f, 5000};
    AgentSetWorldRect(huge);
    const AgentCellRect &dims = context->world[0].cellMap.m_dims;
    EXPECT_EQ(dims.x0, -128);
    EXPECT_EQ(dims.x1, 127);
    // One y bound was NaN, so no exact value is asked for, just that the rectangle is not
    // inverted.
    EXPECT_LE(dims.y0, dims.y1);
}

struct Delivered {
    std::vector<std::string> lines;
};
Delivered g_delivered;
// Only the addresses matter: each agent gets one as its object pointer. The ids used with Place
// must stay below 16.
int g_objects[16];

// Writes a record as code:agent:definition:other agent:value. An event of value 1 leads to 2 and
// then 3, where the chain ends.
void Notify(const AgentNotifyRecord *record) {
    g_delivered.lines.push_back(std::to_string(record->code) + ":" + std::to_string(record->agent) +
                                ":" + std::to_string(record->agentDef) + ":" +
                                std::to_string(record->otherAgent) + ":" + std::to_string(record->value));
    // The first delivery of an event posts another one, which waits if it lands in the second pass.
    if (record->code == AGENT_NOTIFY_EVENT && record->value < 3)
        AgentNotifyPost(AGENT_NOTIFY_EVENT, record->agent, 0, record->value + 1);
}

// Places both copies of an agent the way creation does, without movement.
void Place(AgentId id, u32 def) {
    AgentContext *context = AgentGetContext();
    for (u32 w : {WORLD_SYNC, WORLD_CLIENT}) {
        AgentObject *copy = new AgentObject;
        copy->m_id = id;
        copy->m_agentDef = def;
        copy->m_world = w;
        copy->m_orderKey = id;
        copy->m_flags = INTERNAL_FLAG_IN_WORLD;
        auto &array = context->world[w].agentArray;
        // The array is indexed by agent id, so it has to reach the id before the copy is stored.
        if (array.size() <= id)
            array.resize(id + 1);
        array[id] = copy;
        TrackAddAgent(id);
    }
    // Once per id, not per copy, and after both copies are in place. No create notice is sent this
    // way, so the lists in the tests start with the first event or removal.
    AgentNotifyRegister(id, Notify, &g_objects[id]);
}

TEST_F(AgentTest, RemovalLifecycleAndClearAll) {
    const float rect[4] = {0, 0, 4000, 4000};
    AgentSetWorldRect(rect);
    // Non-zero start values, so the checks below prove that a failed lookup clears both outputs.
    u32 def = 7;
    void *object = &def;
    EXPECT_EQ(AgentGetDef(0, &def, &object), 0);
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(AgentGetDef(99999, &def, &object), 0);
    EXPECT_EQ(AgentIsValid(99999), 0);

    g_delivered.lines.clear();
    Place(3, 2);
    Place(5, 4);
    EXPECT_EQ(AgentIsValid(3), 1);
    // Without flush the destroys stay queued: the agents are gone for callers but still known.
    AgentClearAll(0);
    EXPECT_EQ(AgentIsValid(3), 0);
    EXPECT_EQ(AgentGetDef(5, &def, &object), 1);
    EXPECT_EQ(def, 4u);
    EXPECT_EQ(object, &g_objects[5]);
    EXPECT_TRUE(g_delivered.lines.empty());
    EXPECT_FALSE(AgentNotifyIsEmpty());
    // No time passes, yet the update still delivers what was queued.
    AgentUpdate(0);
    // The higher id goes first although 3 was placed before 5. There is one destroy for each
    // agent, not one for each of its two copies.
    EXPECT_EQ(g_delivered.lines, (std::vector<std::string>{"1:5:4:0:0", "1:3:2:0:0"}));
    EXPECT_EQ(AgentGetDef(5, &def, &object), 0);
    EXPECT_EQ(AgentFind(WORLD_CLIENT, 3), nullptr);

    // With flush the destroys are delivered before the call returns.
    g_delivered.lines.clear();
    Place(2, 1);
    AgentClearAll(1);
    EXPECT_EQ(g_delivered.lines, (std::vector<std::string>{"1:2:1:0:0"}));
    EXPECT_TRUE(AgentNotifyIsEmpty());
}

TEST_F(AgentTest, NotificationsPostedInTheSecondPassWait) {
    g_delivered.lines.clear();
    Place(4, 3);
    AgentNotifyPost(AGENT_NOTIFY_EVENT, 4, 0, 1);
    // The second pass delivers value 1, whose follow-up waits for the next dispatch.
    AgentNotifyDispatch();
    // Value 1 was delivered and Notify posted value 2 during that delivery. It is missing here
    // because it waits; the two dispatches below bring 2 and then 3.
    EXPECT_EQ(g_delivered.lines, (std::vector<std::string>{"2:4:3:0:1"}));
    AgentNotifyDispatch();
    AgentNotifyDispatch();
    EXPECT_EQ(g_delivered.lines, (std::vector<std::string>{"2:4:3:0:1", "2:4:3:0:2", "2:4:3:0:3"}));
    // Notifications about an agent being removed are dropped.
    AgentFind(WORLD_SYNC, 4)->Remove();
    // One copy is already removed at this point, which is enough for the event to be dropped. The
    // final count of 4 is the three earlier events and one destroy, with no line for value 9.
    AgentNotifyPost(AGENT_NOTIFY_EVENT, 4, 0, 9);
    AgentFind(WORLD_CLIENT, 4)->Remove();
    AgentClearAll(1);
    EXPECT_EQ(g_delivered.lines.back(), "1:4:3:0:0");
    EXPECT_EQ(g_delivered.lines.size(), 4u);
}

TEST_F(AgentTest, DefinitionsAndMisuse) {
    AgentRegisterDef(8, nullptr);
    EXPECT_EQ(AgentGetContext()->def[8].radius, AGENT_DEF_RADIUS_DEFAULT);
    // Definitions run from 1 to 8: 8 was accepted above, while 0 and 9 end the process.
    EXPECT_EXIT(AgentRegisterDef(0, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(AgentRegisterDef(9, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(AgentUpdate(-1), ::testing::ExitedWithCode(1), "");
}

TEST(AgentMapProcs, DefaultsWithoutAMap) {
    const AgentMapProcs *procs = AgentGetMapProcs();
    AgentPoint point = {10, 10, 0, nullptr};
    const float vector[2] = {1, 0}, clip[4] = {0, 0, 100, 100};
    float center[2], radius;
    EXPECT_FALSE(procs->isPointValid(&point));
    EXPECT_EQ(procs->queryObstacle(&point.x, vector, 5, clip, center, &radius),
              std::numeric_limits<float>::infinity());
    // Starts at 9 so that the 0 expected below has to be written by the default walk.
    unsigned count = 9;
    AgentPoint points[4];
    procs->pathWalk(&point, vector, 1, 4, &count, points);
    EXPECT_EQ(count, 0u);
    // Both points are the same, yet the answer is 26, just above the 25 passed in, and not a
    // distance of 0.
    EXPECT_EQ(procs->findPath(&point, &point, 25, FALSE), 26.0f);
}

}  // namespace

namespace {

TEST(AgentClosedForms, FacingDurationAndContactTime) {
    const float p[2] = {1, 0};
    struct Facing {
        u32 mode;
        float x, y;
    };
    // Scale the vectors (2, 1) and (1, 1) to length 1, since the results are compared as unit
    // directions.
    const float s5 = 1 / std::sqrt(5.0f), s2 = 1 / std::sqrt(2.0f);
    const Facing facings[] = {{1, 1, 0},       {2, 2 * s5, -s5}, {3, 2 * s5, s5}, {4, -1, 0},
                              {5, -s2, -s2},   {6, -s2, s2},     {7, 0, -1},      {8, 0, 1},
                              {0x13, 2 * s5, s5}};
    for (const Facing &f : facings) {
        // Filled with 9, which is no part of a unit direction, so an output that was not written
        // fails the comparison.
        float d[2] = {9, 9};
        ASSERT_TRUE(AgentApplyFacing(d, p, f.mode)) << f.mode;
        EXPECT_NEAR(d[0], f.x, 1e-6) << f.mode;
        EXPECT_NEAR(d[1], f.y, 1e-6) << f.mode;
    }
    float keep[2] = {9, 9};
    EXPECT_FALSE(AgentApplyFacing(keep, p, 0));
    EXPECT_FALSE(AgentApplyFacing(keep, p, 12));

    EXPECT_EQ(AgentDurationMs(300, 150), 2000u);    // 300 units at 300 x 0.5
    // 1 unit at 3 a second takes 333.3 ms, which is cut to 333. A duration too long to represent,
    // or a speed of zero, gives the longest duration instead.
    EXPECT_EQ(AgentDurationMs(1, 3), 333u);
    EXPECT_EQ(AgentDurationMs(1e30f, 0.01f), AGENT_MAX_DURATION_MS);
    EXPECT_EQ(AgentDurationMs(5, 0), AGENT_MAX_DURATION_MS);

    // Contact times against the quadratic solved in long double.
    struct Contact {
        float px, py, vx, vy, d;
    };
    // Relative position, relative velocity and contact distance. In the first row 100 units shrink
    // to 40 at 10 a second: 6 seconds.
    const Contact contacts[] = {{100, 0, -10, 0, 40}, {100, 30, -20, 0, 50}, {-70, 70, 30, -28, 12}};
    for (const Contact &c : contacts) {
        long double a = (long double)c.vx * c.vx + (long double)c.vy * c.vy;
        long double b = 2 * ((long double)c.px * c.vx + (long double)c.py * c.vy);
        long double k = (long double)c.px * c.px + (long double)c.py * c.py - (long double)c.d * c.d;
        // The smaller root is the moment the distance is first reached; the larger one is when the
        // two part again.
        long double t = (-b - std::sqrt(b * b - 4 * a * k)) / (2 * a);
        const float pos[2] = {c.px, c.py}, vel[2] = {c.vx, c.vy};
        EXPECT_NEAR(AgentContactTime(pos, vel, c.d), (double)t, 1e-4);
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float far[2] = {100, 0}, away[2] = {10, 0}, still[2] = {0, 0}, past[2] = {0, 10};
    EXPECT_EQ(AgentContactTime(far, away, 40), inf);   // moving apart
    EXPECT_EQ(AgentContactTime(far, still, 40), inf);  // no relative speed
    EXPECT_EQ(AgentContactTime(far, past, 40), inf);   // passes wide
    // Just within the contact distance and moving apart: being in contact already wins, so the
    // answer is 0 and not infinity.
    const float inside[2] = {39.999f, 0};
    EXPECT_EQ(AgentContactTime(inside, away, 40), 0.0f);
}

}  // namespace
