// The agent views' clock, trigger queue, record pools and projectile arcs: the arcs and the firing
// order against the independent reference Tools/avref/avproj.py, and the cases around them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvProj.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvProjTestNs {

using namespace IAgentView;

// The reference's lines of one kind, without the kind word.
std::vector<std::string> RefLines(const char *kind) {
    // Keeps the lines whose first word is the kind and returns the rest, leading space included;
    // the callers' stream reads skip it. A file that cannot be opened is reported here and yields
    // an empty list, which the callers' size checks then stop on.
    std::ifstream in(TestDataPath("AgentView/avproj.txt"));
    EXPECT_TRUE(in.good());
    std::vector<std::string> out;
    std::string line, first;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        words >> first;
        if (first == kind)
            out.push_back(line.substr(first.size()));
    }
    return out;
}

// The terrain line the solver reads: the test's profile as it stands.
std::vector<Coord3f> g_profile;
// Ignores both end points and hands over g_profile, returning its point count. A test therefore
// has to set a profile that suits its start and end before it solves or creates a projectile.
unsigned ProfileLine(const Coord2f *, const Coord2f *, TArray<Coord3f> *points) {
    for (const Coord3f &p : g_profile)
        points->Add(p);
    return (unsigned)g_profile.size();
}

// Zeroes the remaining fields; ProjSolveFlight works out velocity and gravity from these three
// inputs.
AvProjectile Flight(Coord3f start, Coord3f end, float duration) {
    AvProjectile proj = {};
    proj.start = start;
    proj.end = end;
    proj.duration = duration;
    return proj;
}

class AvProjTest : public PropContextTest {
protected:
    // Puts the test's terrain line in place before any projectile can be solved, then drops lines
    // logged so far so that tests see only their own.
    void SetUp() override {
        PropContextTest::SetUp();
        AvProjSetTerrainLineForTest(ProfileLine);
        AvProjInitialize();
        AvRecordTakeLog();
    }
    // Projectiles, triggers and pooled records go first, then the terrain hook and profile are
    // reset, so the next test starts with no flights and no ground.
    void TearDown() override {
        AvProjShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        AvProjSetTerrainLineForTest(nullptr);
        g_profile.clear();
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
};

// Each reference line holds start, end, duration and the profile's point count, then the points,
// then the verdict with velocity and gravity. The fields must be read in that order because the
// count sizes the profile.
TEST_F(AvProjTest, ArcsFollowTheReferenceClearTheTerrainAndLandOnTheTarget) {
    const std::vector<std::string> cases = RefLines("proj");
    // Guards against a missing or shortened reference file, with which the loop would pass without
    // checking anything.
    ASSERT_EQ(cases.size(), 200u);
    int solved = 0;
    for (const std::string &line : cases) {
        std::istringstream in(line);
        Coord3f start, end;
        float duration;
        unsigned n;
        in >> start.x >> start.y >> start.z >> end.x >> end.y >> end.z >> duration >> n;
        g_profile.resize(n);
        for (Coord3f &p : g_profile)
            in >> p.x >> p.y >> p.z;
        int ok;
        double vx, vy, vz, g;
        in >> ok >> vx >> vy >> vz >> g;
        SCOPED_TRACE(line);
        AvProjectile proj = Flight(start, end, duration);
        // The verdict has to match for refused flights too; those have no arc to compare and are
        // skipped afterwards.
        ASSERT_EQ(ProjSolveFlight(&proj), ok);
        if (!ok)
            continue;
        ++solved;
        // The tolerance grows with the largest quantity of the arc but never falls below 1e-4.
        // With a gravity of 7200 as the largest value it is 0.72.
        const double tol = 1e-4 * std::max({1.0, std::fabs(vz), std::fabs(g), std::hypot(vx, vy)});
        EXPECT_NEAR(proj.velocity.x, vx, tol);
        EXPECT_NEAR(proj.velocity.y, vy, tol);
        EXPECT_NEAR(proj.velocity.z, vz, tol);
        EXPECT_NEAR(proj.gravity, g, tol);
        // The arc ends at the target, or on the ground above it.
        const Coord3f landing = ProjPosition(&proj, duration);
        // With z pointing down, the smaller value is the higher place: a target at 0 under ground
        // at -50 lands at -50.
        const float groundZ = std::min(end.z, g_profile.back().z);
        EXPECT_NEAR(landing.x, end.x, 1e-3);
        EXPECT_NEAR(landing.y, end.y, 1e-3);
        EXPECT_NEAR(landing.z, groundZ, 1e-3);
        // Longer flights pass above every inner point of the profile (z down) unless g hit its cap.
        if (duration > 0.25f && proj.gravity < 7200) {
            // Horizontal speed stays constant along the arc, so distance divided by speed gives
            // the time at which a profile point is passed.
            const float speed = std::hypot(proj.velocity.x, proj.velocity.y);
            for (unsigned i = 1; i + 1 < n; ++i) {
                const Coord3f &p = g_profile[i];
                const float d = std::hypot(p.x - start.x, p.y - start.y);
                const float t = d / speed;
                // The drop after t seconds is (g * t + vz) * t, without a factor of one half on g.
                // Being above a point means a z no larger than the point's, with 0.01 units
                // allowed for rounding.
                EXPECT_LE((proj.gravity * t + proj.velocity.z) * t, p.z - start.z + 1e-2) << d;
            }
        }
    }
    // Most of the 200 cases must really be solved, or the comparisons above would hardly run.
    EXPECT_GT(solved, 150);
}

// On flat ground over 1 s, gravity 720 needs vz = -720 and peaks 180 units up at half time. The
// 400-unit hill at that point needs g / 4 >= 400, so at least 1600. The steep target needs vz =
// -3000 / 0.5 - 720 * 0.5 = -6360, past the limit of 5000.
TEST_F(AvProjTest, ArcCases) {
    struct Case {
        const char *name;
        float duration;
        std::vector<Coord3f> profile;  // from (0, 0, 0) to (1000, 0, 0)
        BOOL ok;
        // Compared only for flights that are solved, so the values in the two FALSE rows are not
        // read.
        float gravity;  // -1: anything else than 720
    };
    const Case cases[] = {
        {"flat ground", 1.0f, {{0, 0, 0}, {500, 0, 0}, {1000, 0, 0}}, TRUE, 720},
        // A wall 3,000 units high needs more than the cap; the arc flies with the cap.
        {"capped", 0.5f, {{0, 0, 0}, {990, 0, -3000}, {1000, 0, 0}}, TRUE, 7200},
        {"a hill lifts the arc", 1.0f, {{0, 0, 0}, {500, 0, -400}, {1000, 0, 0}}, TRUE, -1},
        {"0.25 s ignores the hill", 0.25f, {{0, 0, 0}, {500, 0, -400}, {1000, 0, 0}}, TRUE, 720},
        {"just over 0.25 s does not", 0.26f, {{0, 0, 0}, {500, 0, -400}, {1000, 0, 0}}, TRUE, -1},
        // A target 3,000 units higher in half a second needs vz beyond 5,000.
        {"too steep", 0.5f, {{0, 0, 0}, {1000, 0, -3000}}, FALSE, 720},
        {"no profile", 1.0f, {}, FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_profile = c.profile;
        // The target sits on the last profile point; an empty profile has no last point and uses
        // 0.
        const float endZ = c.profile.empty() ? 0 : c.profile.back().z;
        AvProjectile proj = Flight({0, 0, 0}, {1000, 0, endZ}, c.duration);
        EXPECT_EQ(ProjSolveFlight(&proj), c.ok);
        if (c.gravity == -1) {
            EXPECT_GT(proj.gravity, 720);
        } else if (c.ok) {
            EXPECT_EQ(proj.gravity, c.gravity);
        }
    }
}

TEST_F(AvProjTest, CreateRefusesImpossibleFlights) {
    g_profile = {{0, 0, 0}, {0, 0, 0}};
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char *name;
        float end[3];
        float duration;
    };
    // Distance counts horizontally: a target 50 units straight below the start is still refused.
    // The 11.9 and 5,000.1 rows lie just outside the allowed range.
    const Case refused[] = {
        {"11.9 units", {11.9f, 0, 0}, 1},
        {"5,000.1 units", {5000.1f, 0, 0}, 1},
        {"the same point", {0, 0, 50}, 1},
        {"no time", {500, 0, 0}, 0},
        {"negative time", {500, 0, 0}, -1},
        {"time not a number", {500, 0, 0}, nan},
        {"infinite x", {inf, 0, 0}, 1},
        {"z not a number", {500, 0, nan}, 1},
    };
    const float start[3] = {0, 0, 0};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjCreate(u"arrow.mdl", start, c.end, c.duration, 0), nullptr);
    }
    // A refused launch must not leave a record behind in the active list.
    EXPECT_EQ(AvProjActiveCount(), 0u);
    // 12 units is the shortest flight.
    g_profile = {{0, 0, 0}, {12, 0, 0}};
    const float end[3] = {12, 0, 0};
    EXPECT_NE(ProjCreate(u"arrow.mdl", start, end, 1, 0), nullptr);
    // Times are cut to 59.9 s (a drop so deep keeps vz in bounds).
    g_profile = {{0, 0, 0}, {12, 0, 2583367}};
    // The depth is about 720 * 59.9 * 59.9, so at 59.9 s the flight needs a vz near 0. With the
    // full 100 s it would need about 25,834 - 72,000 = -46,166, far out of bounds.
    const float deep[3] = {12, 0, 2583367};
    AvProjectile *proj = ProjCreate(u"arrow.mdl", start, deep, 100, 0);
    ASSERT_NE(proj, nullptr);
    EXPECT_EQ(proj->duration, 59.9f);
    EXPECT_EQ(AvProjActiveCount(), 2u);
}

// Two half-second steps reach the landing time of 1 s. A last step of 0.999 s overshoots by less
// than a second and plays the sound; one of 1.5 s lands silently, leaving the streak as the only
// logged line.
TEST_F(AvProjTest, LandingPlaysTheSoundUnlessOvershotBySecondAndReusesTheRecord) {
    g_profile = {{0, 0, 0}, {1000, 0, 0}};
    const float start[3] = {0, 0, 0}, end[3] = {1000, 0, 0};
    struct Case {
        float lastStep;
        bool sound;
    };
    for (const Case &c : {Case{0.999f, true}, Case{1.5f, false}}) {
        AvProjectile *proj = ProjCreate(u"arrow.mdl", start, end, 1.0f, 0);
        ASSERT_NE(proj, nullptr);
        ProjSetStreakClass(proj, 3);
        TArray<HGrModel> models;
        AvProjRender(0.5f, &models);
        AvProjRender(0.5f, &models);  // at the landing time exactly: still flying
        EXPECT_EQ(AvProjActiveCount(), 1u);
        AvProjRender(c.lastStep, &models);
        EXPECT_EQ(AvProjActiveCount(), 0u);
        const std::vector<std::string> log = AvRecordTakeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "StreakCreate(3, 0.5)");
        if (c.sound)
            EXPECT_EQ(log.back(), "AvSoundPlayModelEvent(0, 1000, 0, 0, 0)");
        else
            EXPECT_EQ(log.size(), 1u);
        // The collected models are handles that the caller has to close.
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        // The next launch takes the landed record.
        EXPECT_EQ(ProjCreate(u"arrow.mdl", start, end, 1.0f, 0), proj);
        // Lands the relaunched projectile 4 s late, which frees its record for the next round; the
        // lines are then dropped so that round's log starts empty.
        AvProjRender(5, &models);
        AvRecordTakeLog();
    }
}

TEST_F(AvProjTest, StreakClassBeyondTheTableIsFatal) {
    AvProjectile proj = {};
    // STREAK_CLASSES is the first index past the table. The call runs in a child process, which
    // must exit with code 1 and print the failed condition.
    EXPECT_EXIT(ProjSetStreakClass(&proj, STREAK_CLASSES), testing::ExitedWithCode(1),
                "streakClass < STREAK_CLASSES");
}

// ---- triggers

std::vector<u32> g_fired;
// Mirrors the triggers that should be alive, keyed by the id carried in param0. The map sorts by
// id, which gives the reference's cancel index its meaning.
std::map<u32, CTrigger *> g_live;
void Record(CTrigger *trigger) {
    g_fired.push_back(trigger->param0);
    g_live.erase(trigger->param0);
}

// Replays scripts of operations: "c" creates with a delay, "x" cancels the n-th live trigger by
// ascending id, and "u" advances the clock and lists the ids that must fire, in order. Ids count
// up from 1 in each script.
TEST_F(AvProjTest, TriggersFireInTheReferenceHeapOrder) {
    const std::vector<std::string> cases = RefLines("trig");
    ASSERT_EQ(cases.size(), 40u);
    for (const std::string &line : cases) {
        // Restarts the queue so that triggers left by the previous script cannot fire in this one.
        AvTriggerShutdown();
        AvProjInitialize();
        g_live.clear();
        u32 nextId = 1;
        std::istringstream ops(line);
        std::string op;
        int step = 0;
        while (ops >> op) {
            SCOPED_TRACE(step++);
            if (op == ";")
                continue;
            if (op == "c") {
                float delay;
                ops >> delay;
                g_live[nextId] = TriggerCreateCallback(1, delay, nextId, 0, Record);
                ++nextId;
            } else if (op == "x") {
                unsigned index;
                ops >> index;
                ASSERT_LT(index, g_live.size());
                auto it = std::next(g_live.begin(), index);
                // Cancels before erasing, because the map entry holds the pointer.
                TriggerCancel(it->second);
                g_live.erase(it);
            } else {
                ASSERT_EQ(op, "u");
                float elapsed;
                unsigned n;
                ops >> elapsed >> n;
                std::vector<u32> expected(n);
                for (u32 &id : expected)
                    ops >> id;
                g_fired.clear();
                AvProjUpdate(elapsed);
                ASSERT_EQ(g_fired, expected);
            }
            // Checked after each operation, so a leaked or doubly freed trigger shows at the step
            // that caused it.
            ASSERT_EQ(AvTriggerLiveCount(), g_live.size());
        }
    }
    g_live.clear();
}

// The fixture does not reset this counter; each test that uses it sets it to 0 first.
u32 g_calls;
// Cancels the trigger while it is being dispatched, the case in which both handler and dispatcher
// could free it.
void CancelSelf(CTrigger *trigger) {
    ++g_calls;
    TriggerCancel(trigger);
}
// Counts down through param0: each call above 0 queues one trigger due now and one a second later.
// The later ones carry 0, so they queue nothing and the chain ends.
void QueueMore(CTrigger *trigger) {
    ++g_calls;
    if (trigger->param0) {
        TriggerCreateCallback(2, 0, trigger->param0 - 1, 0, QueueMore);  // due now
        TriggerCreateCallback(2, 1, 0, 0, QueueMore);                    // next second
    }
}

TEST_F(AvProjTest, HandlersCancellingThemselvesAreFreedOnceByTheDispatcher) {
    g_calls = 0;
    TriggerCreateCallback(1, 0.5f, 0, 0, CancelSelf);
    CTrigger *now = TriggerCreateCallback(1, 9, 0, 0, CancelSelf);
    // Reaching the fire time exactly is enough to fire. The second trigger is due at 9 s, so its
    // pointer is still valid for the direct call below.
    AvProjUpdate(0.5f);
    EXPECT_EQ(g_calls, 1u);
    TriggerFireNow(now);
    EXPECT_EQ(g_calls, 2u);
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
    EXPECT_EQ(AvTriggerQueuedCount(), 0u);
}

TEST_F(AvProjTest, TriggersQueuedDueByHandlersFireInTheSameUpdate) {
    g_calls = 0;
    TriggerCreateCallback(1, 0, 3, 0, QueueMore);
    AvProjUpdate(0.1f);
    // The chain 3, 2, 1, 0 fires now; the three of the next second wait.
    EXPECT_EQ(g_calls, 4u);
    EXPECT_EQ(AvTriggerQueuedCount(), 3u);
    // The three waiting triggers carry 0 and queue nothing more, so the count ends at 4 + 3 = 7.
    AvProjUpdate(1);
    EXPECT_EQ(g_calls, 7u);
}

TEST_F(AvProjTest, FireTimesKeepMillisecondsAfterHours) {
    // Eight hours in one map: a float clock could not tell 1 ms apart any more.
    AvProjUpdate(8 * 3600.0f);
    g_calls = 0;
    TriggerCreateCallback(1, 0.001f, 0, 0, CancelSelf);
    // Around 28,800 s neighbouring floats lie about 2 ms apart. The two steps stop at 0.5 ms and
    // 1.1 ms, on either side of the 1 ms fire time.
    AvProjUpdate(0.0005f);
    EXPECT_EQ(g_calls, 0u);
    AvProjUpdate(0.0006f);
    EXPECT_EQ(g_calls, 1u);
}

// Links a trigger to an action and the action to an effect, then frees them from the outside in,
// checking after each step that the survivor no longer points at what is gone.
TEST_F(AvProjTest, FreeingRecordsLeavesWaitersQueuedAndUnlinked) {
    // A freed action lets its effects wait for nothing; a cancelled trigger lets its actions go.
    ActionChar *action = ActionCharAlloc();
    EffectChar *effect = EffectCharAlloc();
    effect->source = action;
    action->effects.InsertTail(effect);
    // The effect sits in two lists at once through separate links: effectLink for its action and
    // queueLink here. Freeing the action may undo only the first.
    TList<EffectChar> queue(LINK_OFFSET(EffectChar, queueLink));
    queue.InsertTail(effect);
    CTrigger *trigger = TriggerCreate(4, 1, 0, 0, 0);
    trigger->actions.InsertTail(action);
    TriggerCancel(trigger);
    EXPECT_FALSE(action->triggerLink.IsLinked());
    ActionCharFree(action);
    EXPECT_EQ(effect->source, nullptr);
    EXPECT_FALSE(effect->effectLink.IsLinked());
    EXPECT_EQ(queue.Head(), effect);
    // Freeing the effect takes it out of the queue as well, so the list is left without a pointer
    // to a freed record.
    EffectCharFree(effect);
    EXPECT_TRUE(queue.Empty());
    // Deferred calls hold a whole pointer.
    static_assert(sizeof(ActionChar::deferred) == sizeof(void *));
}

}  // namespace AvProjTestNs
