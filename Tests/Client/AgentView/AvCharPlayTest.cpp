// Character animation choice: sectors and movement tables against the independent reference
// Tools/avref/avplay.py; the stand, the animation-end rules, idle delays, poses, playback scale
// and its limit, the trigger times of a started sequence, knockdown timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvCharWeapon.h"
#include "Client/AgentView/AvInt.h"
#include "Client/World/World.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/AgentView/AvView.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharPlayTestNs {

// Infinity has two uses here: as a duration it asks for the sequence's own speed, and as a trigger
// time it means that there is no such trigger.
constexpr float INF = std::numeric_limits<float>::infinity();

// Each line of the reference holds the word move, the velocity, the facing, the two flag words,
// combat, player, the expected sector and the expected animation. A blank line or another first
// word ends the test with a failure.
TEST(AvCharPlayMovement, MatchesTheReference) {
    std::ifstream in(TestDataPath("AgentView/avplay.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    unsigned cases = 0;
    std::set<u32> seen;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        AvCharMotion m = {};
        u32 combat, player;
        int sector;
        u32 anim;
        words >> kind >> m.vx >> m.vy >> m.fx >> m.fy >> m.avFlags >> m.status >> combat >> player >> sector >> anim;
        ASSERT_EQ(kind, "move");
        m.combat = combat;
        m.player = player;
        EXPECT_EQ(AvCharMotionAnimation(&m), anim) << line;
        // A negative sector marks a line for which the reference gives no direction, so just the
        // animation is compared.
        if (sector >= 0) {
            EXPECT_EQ(AvCharDirectionSector(m.vx, m.vy, m.fx, m.fy), (u32)sector) << line;
        }
        seen.insert(anim);
        ++cases;
    }
    // Without a lower bound an empty or cut-off reference file would pass, since the loop would
    // have nothing to compare.
    EXPECT_GT(cases, 400u);
    // Every movement animation and "none" is reached.
    EXPECT_EQ(seen.size(), 17u);
}

class AvCharPlayTest : public PropContextTest {};

TEST_F(AvCharPlayTest, StandFollowsDeathStatusAndStance) {
    const struct {
        BOOL dead;
        u32 status;
        BOOL combat;
        u32 classFlags;
        std::set<u32> expected;
    } cases[] = {
        {TRUE, AV_CHAR_STATUS_STAND_A, TRUE, 0, {61}},
        {FALSE, AV_CHAR_STATUS_STAND_A | AV_CHAR_STATUS_STAND_B, TRUE, 0, {0}},
        {FALSE, AV_CHAR_STATUS_STAND_B, TRUE, 0, {1}},
        {FALSE, 0, TRUE, 0, {3, 7}},
        {FALSE, 0, FALSE, AV_CHAR_CLASS_RESTLESS, {2, 3, 7}},
        {FALSE, 0, FALSE, 0, {2}},
    };
    for (const auto &c : cases) {
        std::set<u32> got;
        // Several stands are picked at random, so one call proves little. Over 200 calls the
        // results must fill the expected set exactly: a stand that never comes up fails the row
        // just as a wrong one does.
        for (int i = 0; i < 200; ++i)
            got.insert(AvCharStandAnimation(c.dead, c.status, c.combat, c.classFlags));
        EXPECT_EQ(got, c.expected) << c.status << " " << c.combat << " " << c.classFlags;
    }
    // The combat stand is 7 five times in eight.
    unsigned sevens = 0;
    // With 8000 draws the share of sevens has a standard deviation of about 0.0054 around 0.625,
    // so the tolerance of 0.03 is more than five deviations wide and chance failures are very
    // unlikely.
    for (int i = 0; i < 8000; ++i)
        sevens += AvCharCombatStand() == 7;
    EXPECT_NEAR(sevens / 8000.0, 5 / 8.0, 0.03);
}

// These rules are functions of their arguments alone, with the random number passed in, so exact
// results can be expected without a view or a model.
TEST(AvCharPlayRules, WhatFollowsAnAnimation) {
    const struct {
        AvCharAnimEnd rule;
        std::set<u32> animations;
    } rows[] = {
        {AV_ANIM_END_REPEAT, {0, 1, 2, 57}},
        {AV_ANIM_END_COMBAT_STAND, {3}},
        {AV_ANIM_END_BASE, {4, 5, 6, 7}},
        {AV_ANIM_END_IDLE, {8, 9, 10, 11, 14, 15, 16, 33, 34, 55}},
        {AV_ANIM_END_STAND, {12, 58, 59}},
        {AV_ANIM_END_SAME_SEQUENCE, {13, 60}},
        {AV_ANIM_END_RESTART_SEQUENCE, {17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30}},
        {AV_ANIM_END_NOTHING, {21, 22, 23, 31, 32, 53, 54, 61, CHAR_ANIMATION_NONE}},
        {AV_ANIM_END_CURRENT, {35, 36, 37, 38, 39, 40}},
        {AV_ANIM_END_COMBAT_IDLE, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52}},
        {AV_ANIM_END_FALLEN, {56}},
        {AV_ANIM_END_DEATH, {62}},
    };
    unsigned covered = 0;
    for (const auto &row : rows) {
        for (u32 anim : row.animations)
            EXPECT_EQ(AvCharAnimEndRule(anim), row.rule) << anim;
        covered += (unsigned)row.animations.size();
    }
    // The rows hold 64 entries, the animations 0 to 62 and CHAR_ANIMATION_NONE. An animation has
    // one rule and so cannot pass in two rows, which makes the sum a proof that none was
    // forgotten. A new animation fails here until it is given a row.
    EXPECT_EQ(covered, CHAR_ANIMATIONS + 1);

    // Idle variations: players soon, special-sequence classes rarely, others in between.
    const struct {
        BOOL player;
        u32 classFlags;
        float r, delay;
    } idles[] = {
        {TRUE, AV_CHAR_CLASS_SPECIALS, 0.5f, 12.5f},
        {FALSE, AV_CHAR_CLASS_SPECIALS, 0.5f, 230.0f},
        {FALSE, 0, 0.0f, 5.0f},
        {FALSE, 0, 0.5f, 10.0f},
    };
    for (const auto &c : idles)
        EXPECT_FLOAT_EQ(AvCharIdleDelay(c.player, c.classFlags, c.r), c.delay);

    // Poses are numbered 1 to 5. Both ends are checked together with the number just outside each,
    // which must give no sequence.
    EXPECT_EQ(AvCharPoseSequence(0), AV_SEQ_NONE);
    EXPECT_EQ(AvCharPoseSequence(1), 0xB0C99972u);
    EXPECT_EQ(AvCharPoseSequence(5), 0x34EEBC0Bu);
    EXPECT_EQ(AvCharPoseSequence(6), AV_SEQ_NONE);

    // Footsteps: party members in a game map, the own player elsewhere.
    EXPECT_TRUE(AvCharWantsFootsteps(MISSION_MAP_GAME, AV_CHAR_PARTY));
    // The own player's flag is not enough in a game map; there the party flag decides. The view
    // tests below run outside one and therefore set AV_CHAR_OWN_PLAYER to get footstep triggers.
    EXPECT_FALSE(AvCharWantsFootsteps(MISSION_MAP_GAME, AV_CHAR_OWN_PLAYER));
    EXPECT_TRUE(AvCharWantsFootsteps(MISSION_MAP_OUTPOST, AV_CHAR_OWN_PLAYER));
    EXPECT_FALSE(AvCharWantsFootsteps(MISSION_MAPS, AV_CHAR_PARTY));
}

// The scale is length / duration, so one second played in 0.5 gives 2 and in 0.02 gives 50. An
// infinite duration is a case of its own, as the division would give 0 and freeze the sequence.
// Refused durations, among them zero, negative and NaN ones, still deliver a usable scale of 1
// along with FALSE.
TEST_F(AvCharPlayTest, PlaybackScaleIsLimited) {
    const struct {
        float length, duration, scale;
        BOOL ok;
    } cases[] = {
        {1.0f, INF, 1.0f, TRUE},
        {1.0f, 0.5f, 2.0f, TRUE},
        {1.0f, 0.02f, 50.0f, TRUE},
        {1.0f, 0.01f, 1.0f, FALSE},  // 100 is over the limit
        {1.0f, 0.0f, 1.0f, FALSE},
        {1.0f, -1.0f, 1.0f, FALSE},
        {1.0f, -INF, 1.0f, FALSE},
        {1.0f, std::nanf(""), 1.0f, FALSE},
    };
    for (const auto &c : cases) {
        CTestLog log;
        // The start value is one that no case expects, so a call that returns without writing the
        // scale is caught.
        float scale = -7;
        EXPECT_EQ(AvCharSequenceScale(c.length, c.duration, nullptr, &scale), c.ok) << c.duration;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.duration;
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("Animation scale limit exceeded") != std::string::npos;
        // The log line must appear for refused durations and for no others. The log is captured
        // anew for each case, so a line from one cannot count for the next.
        EXPECT_EQ(logged, !c.ok) << c.duration;
    }
}

// The get-up is placed to finish exactly when the time is over: getUpDelay is seconds minus getUp.
// With 2.0 that is 2.0 - 0.6 = 1.4, which leaves 0.6 s on the ground after the fall of 0.8. With
// 1.4 both just fit at full length and the get-up follows the fall at once.
TEST(AvCharPlayRules, KnockdownFitsFallAndGetUpIntoItsTime) {
    const struct {
        float seconds, fall, getUp;
        AvCharKnockdownTiming expected;
    } cases[] = {
        // 0.8 + 0.6 > 1.0: both scaled by 1 / 1.4.
        {1.0f, 0.8f, 0.6f, {0.8f / 1.4f, 0.6f / 1.4f, 1.0f - 0.6f / 1.4f}},
        {2.0f, 0.8f, 0.6f, {0.8f, 0.6f, 1.4f}},
        {1.4f, 0.8f, 0.6f, {0.8f, 0.6f, 0.8f}},
    };
    for (const auto &c : cases) {
        AvCharKnockdownTiming k = {};
        ASSERT_TRUE(AvCharKnockdownTimes(c.seconds, c.fall, c.getUp, &k));
        EXPECT_NEAR(k.fall, c.expected.fall, 1e-6) << c.seconds;
        EXPECT_NEAR(k.getUp, c.expected.getUp, 1e-6) << c.seconds;
        EXPECT_NEAR(k.getUpDelay, c.expected.getUpDelay, 1e-6) << c.seconds;
    }
    // Times that would scale the sequences to nothing or backwards play nothing.
    AvCharKnockdownTiming k = {};
    // Infinity is refused here, although it is a valid duration for the playback scale: a get-up
    // that ends at infinity would never start.
    for (float bad : {0.0f, -1.0f, INF, std::nanf("")})
        EXPECT_FALSE(AvCharKnockdownTimes(bad, 0.8f, 0.6f, &k)) << bad;
}

// Loads models against a device whose commands go to the recorder, so no graphics hardware is
// needed. The interface entry is replaced before the device is created, and the old one is kept to
// be put back for the tests that follow.
class AvCharPlayModelTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    }
    void TearDown() override {
        // The model is closed first, then the cache of model files, and the device last, so that
        // nothing loaded is left when the device goes. The handle is still null if a test or its
        // set-up never got as far as creating a model.
        if (m_model)
            HandleClose(m_model);
        ModelFileCacheDestroy();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        PropContextTest::TearDown();
    }
    CTestDir m_dir;
    HModel m_model = nullptr;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(AvCharPlayModelTest, FootstepsComeAtStoredEventTimesWhileTheEndFollowsTheScale) {
    // A walk of one second with footfalls at 0.25 s and 0.75 s, and a sequence without events.
    mdltest::SkelSpec spec;
    // Times are in units of 1/100000 s, so 25000 is 0.25 s and a length of 100000 is one second.
    // The last number of a sequence is its count of events. The event with code 4 at 0.5 s is no
    // footfall and must not show up among the footsteps.
    spec.events = {{25000, 2}, {50000, 4}, {75000, 6}};
    spec.seqs = {{0x365BE353, 0, 100000, 0, 0, 3}, {0x33E46F23, 0, 100000}};
    const std::string path = m_dir.File("walk.mdl");
    TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                       {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
    const Coord3f at = {0, 0, 0};
    m_model = ModelCreate(TestU16(path).c_str(), &at, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(m_model));
    const float length = AvSeqGetLength(m_model, 0);
    ASSERT_NEAR(length, 1.0f, 1e-5);

    AvCharSequenceTimes t = {};
    // Only the end is divided by the scale: 1.0 / 2 = 0.5. The footsteps keep their stored times,
    // so at this scale the second one, at 0.75, lies after the end.
    AvCharSequenceTriggerTimes(m_model, 0, length, 2.0f, TRUE, &t);
    EXPECT_NEAR(t.footstep[0], 0.25f, 1e-5);
    EXPECT_NEAR(t.footstep[1], 0.75f, 1e-5);
    EXPECT_NEAR(t.end, 0.5f, 1e-5);
    // Not heard, or a sequence without footfalls: no footstep triggers.
    AvCharSequenceTriggerTimes(m_model, 0, length, 1.0f, FALSE, &t);
    EXPECT_EQ(t.footstep[0], INF);
    EXPECT_EQ(t.footstep[1], INF);
    EXPECT_NEAR(t.end, 1.0f, 1e-5);
    AvCharSequenceTriggerTimes(m_model, 1, length, 1.0f, TRUE, &t);
    EXPECT_EQ(t.footstep[0], INF);
    EXPECT_EQ(t.footstep[1], INF);
}


// A character view over a fixture model in variant u: stand, walk with footfalls and one pose of
// one second, a fall of 0.8 s and a get-up of 0.6 s.
class AvCharPlayViewTest : public AvCharPlayModelTest {
protected:
    // The id is built with the functions the views themselves use, so the sequences written into
    // the fixture model are the ones a view will look for.
    static u32 Seq(u32 animation) {
        return AvCharAnimSequenceId(AvCharAnimGetRow(animation)->family, AvCharAnimGetVariant(0)->letter);
    }
    void SetUp() override {
        AvCharPlayModelTest::SetUp();
        AvProjInitialize();
        WorldUiTapSet(Tap, this);
        struct Entry {
            u32 id;
            i32 length;
            bool walk;
        };
        // Apart from four animations the model gets the sequence of pose 2, given by its id
        // because poses do not go through the animation rows. Animations such as 16, 41 and 62 get
        // no entry here, which some of the tests below build on.
        std::vector<Entry> entries = {{Seq(2), 100000, false}, {Seq(17), 100000, true}, {Seq(56), 80000, false},
                                      {Seq(58), 60000, false}, {0xD5AA4667, 100000, false}};
        // The ids are computed, so their order is not known beforehand. The walk mark travels with
        // its entry, and the two events therefore stay with the walk wherever sorting puts it.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
        mdltest::SkelSpec spec;
        spec.events = {{25000, 2}, {75000, 6}};
        spec.seqs.clear();
        for (const Entry &e : entries)
            spec.seqs.push_back({e.id, 0, e.length, 0, 0, (u8)(e.walk ? 2 : 0)});
        const std::string path = m_dir.File("char.mdl");
        TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                           {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
        const Coord3f at = {0, 0, 0};
        m_model = ModelCreate(TestU16(path).c_str(), &at, 0, nullptr);
        ASSERT_TRUE(ModelIsLoaded(m_model));
        AvCharInitialize();  // the bars' statics every character view draws with
        m_view = new AvChar(0, 0, 1, 0);
        // The view gets a handle of its own, as the base fixture closes m_model separately.
        m_view->m_model = HandleDuplicate(m_model);  // SetModel would ask a map for the ground
        m_view->m_animSet = AvCharAnimGet(m_model, FALSE);
    }
    void TearDown() override {
        // The set is released by hand and the pointer cleared before the view is deleted, so the
        // destructor does not meet a set that has already been released. The triggers and the
        // record pools are shut down after the view, whose queue holds records.
        AvCharAnimRelease(m_view->m_animSet);
        m_view->m_animSet = nullptr;
        delete m_view;
        AvCharShutdown();
        AvCharAnimShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        // The tap was given a pointer to this fixture object, so it has to be removed before the
        // object is gone.
        WorldUiTapSet(nullptr, nullptr);
        AvRecordTakeLog();
        AvCharPlayModelTest::TearDown();
    }
    static void Tap(unsigned id, const void *, void *param) { ((AvCharPlayViewTest *)param)->m_posts.push_back(id); }
    // The view's unfired triggers of a kind as {delay from now, parameter a}.
    std::vector<std::pair<float, u32>> Pending(u32 kind) {
        // A fired trigger can still be in the list, hence the test of the flag. Delays are
        // measured from the clock at the time of the call; the tests never advance it, so they
        // come out as they were set.
        std::vector<std::pair<float, u32>> out;
        for (IAgentView::CTrigger *t = m_view->m_queue.triggerList.Head(); t; t = m_view->m_queue.triggerList.Next(t))
            if (t->kind == kind && !t->fired)
                out.push_back({(float)(t->FireTime() - AvProjGetClock()), t->param0});
        return out;
    }
    // Hands the first unfired trigger of the kind to the handler at once, without waiting for its
    // time. With no such trigger the result is FALSE, so expecting TRUE also proves that one was
    // pending.
    BOOL Fire(u32 kind) {
        for (IAgentView::CTrigger *t = m_view->m_queue.triggerList.Head(); t; t = m_view->m_queue.triggerList.Next(t))
            if (t->kind == kind && !t->fired)
                return AvCharPlayOnTrigger(m_view, t);
        return FALSE;
    }
    u32 Queued() {
        u32 count = 0;
        for (auto *a = m_view->m_queue.actionQueue.Head(); a; a = m_view->m_queue.actionQueue.Next(a))
            ++count;
        return count;
    }
    AvChar *m_view = nullptr;
    std::vector<unsigned> m_posts;
};

TEST_F(AvCharPlayViewTest, AWalkAtScaleTwoStepsAtItsStoredEventsAndEndsAtHalfItsLength) {
    m_view->ViewFlags() |= AV_CHAR_OWN_PLAYER;  // outside a game map the own player's steps are heard
    // One second squeezed into 0.5 gives the scale of 2. Playing only chooses the sequence and
    // raises the restart flag; the triggers appear when AvCharStartSequenceTriggers runs, which
    // also clears the flag. The two calls are needed in this order.
    AvCharPlayAnimationTimed(m_view, 17, 0.5f);
    EXPECT_EQ(m_view->m_sequenceHash, Seq(17));
    EXPECT_FLOAT_EQ(m_view->m_animScale, 2.0f);
    EXPECT_TRUE(m_view->ViewFlags() & AV_CHAR_SEQ_RESTART);
    AvCharStartSequenceTriggers(m_view);
    EXPECT_FALSE(m_view->ViewFlags() & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_STARTED));
    const auto steps = Pending(AV_TRIGGER_FOOTSTEP);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[0].first, 0.25f, 1e-5);
    // The parameter of a footstep trigger is the number of the step, 0 or 1, while that of an end
    // trigger is the animation it was set for.
    EXPECT_EQ(steps[0].second, 0u);
    EXPECT_NEAR(steps[1].first, 0.75f, 1e-5);
    EXPECT_EQ(steps[1].second, 1u);
    const auto ends = Pending(AV_TRIGGER_ANIMATION_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0].first, 0.5f, 1e-5);
    EXPECT_EQ(ends[0].second, 17u);
    EXPECT_TRUE(m_view->AnimFlags() & (AV_CHAR_ANIM_END_TRIGGERS | AV_CHAR_ANIM_FOOTSTEP_TRIGGERS));

    // A new sequence replaces the pending triggers; a walk's end restarts its sequence.
    AvCharPlayAnimationIndex(m_view, 2);
    AvCharStartSequenceTriggers(m_view);
    EXPECT_EQ(Pending(AV_TRIGGER_FOOTSTEP).size(), 0u);
    ASSERT_EQ(Pending(AV_TRIGGER_ANIMATION_END).size(), 1u);
    EXPECT_EQ(Pending(AV_TRIGGER_ANIMATION_END)[0].second, 2u);
    // Animation 2 has the repeat rule, so its end plays it again. The index does not change, and
    // the restart shows in AV_CHAR_SEQ_STARTED, which starting the triggers had cleared.
    EXPECT_TRUE(Fire(AV_TRIGGER_ANIMATION_END));
    EXPECT_EQ(m_view->m_animation, 2u);
    EXPECT_TRUE(m_view->ViewFlags() & AV_CHAR_SEQ_STARTED);
}

TEST_F(AvCharPlayViewTest, KnockdownFallsWithinItsTimeAndGetsUp) {
    AvCharPlayAnimationIndex(m_view, 2);
    // Fall and get-up need 0.8 + 0.6 = 1.4 s but have 1.0, so both play at scale 1.4. The get-up
    // then lasts about 0.43 s and is due at about 0.57 s.
    AvCharKnockdown(m_view, 1.0f);
    EXPECT_EQ(m_view->m_animation, 56u);
    EXPECT_NEAR(m_view->m_animScale, 1.4f, 1e-5);
    auto getUp = Pending(AV_TRIGGER_GET_UP);
    ASSERT_EQ(getUp.size(), 1u);
    EXPECT_NEAR(getUp[0].first, 1.0f - 0.6f / 1.4f, 1e-5);
    // A second knockdown while down moves the get-up instead of falling again.
    AvCharKnockdown(m_view, 2.0f);
    EXPECT_EQ(m_view->m_animation, 56u);
    getUp = Pending(AV_TRIGGER_GET_UP);
    ASSERT_EQ(getUp.size(), 1u);
    EXPECT_NEAR(getUp[0].first, 1.4f, 1e-5);
    EXPECT_TRUE(Fire(AV_TRIGGER_GET_UP));
    EXPECT_EQ(m_view->m_animation, 58u);
    EXPECT_NEAR(m_view->m_animScale, 1.0f, 1e-5);
    // Over a higher-priority animation (dying, 62) a knockdown does nothing.
    AvCharPlayAnimationIndex(m_view, 62);
    AvCharKnockdown(m_view, 1.0f);
    EXPECT_EQ(m_view->m_animation, 62u);
}

TEST_F(AvCharPlayViewTest, TheDyingAnimationsEndCompletesEveryQueuedAction) {
    m_view->ViewFlags() |= AV_CHAR_CONTROLLED;
    for (int i = 0; i < 3; ++i)
        AvCharQueueAction(&m_view->m_queue, AV_ACTION_INTERACT);
    ASSERT_EQ(Queued(), 3u);
    AvCharPlayAnimationIndex(m_view, 62);
    AvCharStartSequenceTriggers(m_view);
    // Queueing and playing may have posted messages of their own. Clearing them lets the
    // comparison below demand that the end of dying posts exactly one.
    m_posts.clear();
    EXPECT_TRUE(Fire(AV_TRIGGER_ANIMATION_END));
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_posts, std::vector<unsigned>{UI_MSG_PLAYER_DIED});
    EXPECT_EQ(m_view->m_animation, 62u);
}

TEST_F(AvCharPlayViewTest, PosesPlayTheirSequenceOrAnimationSixteen) {
    // A pose shows as animation 16 whichever it is, so the sequence hash is what tells poses
    // apart.
    AvCharSetPose(m_view, 2);
    EXPECT_EQ(m_view->m_animation, 16u);
    EXPECT_EQ(m_view->m_sequenceHash, 0xD5AA4667u);
    EXPECT_GE(m_view->m_sequenceIndex, 0);
    EXPECT_TRUE(m_view->ViewFlags() & AV_CHAR_POSE);
    // Pose 3 is not in the model, 7 is no pose: animation 16 from the data (here none).
    for (u32 pose : {3u, 7u}) {
        AvCharSetPose(m_view, pose);
        EXPECT_EQ(m_view->m_animation, 16u);
        EXPECT_EQ(m_view->m_sequenceHash, AV_SEQ_NONE);
    }
}

TEST_F(AvCharPlayViewTest, MovementOverridesLowerPrioritiesAndStandsWhenItStops) {
    AvCharPlayAnimationIndex(m_view, 2);
    m_view->m_direction[0] = 0;
    m_view->m_direction[1] = 1;
    // The velocity points the same way as the direction, which makes this a forward walk,
    // animation 17. Outside combat and without a stand status, stopping leads back to animation 2.
    m_view->m_velocity = {0, 100, 0};
    AvCharUpdateAnimation(m_view);
    EXPECT_EQ(m_view->m_animation, 17u);
    EXPECT_TRUE(m_view->AnimFlags() & AV_CHAR_ANIM_MOVING);
    m_view->m_velocity = {0, 0, 0};
    AvCharUpdateAnimation(m_view);
    EXPECT_EQ(m_view->m_animation, 2u);
    // An attack (priority above walking) is not replaced by movement.
    AvCharPlayAnimationIndex(m_view, 41);
    m_view->m_velocity = {0, 100, 0};
    AvCharUpdateAnimation(m_view);
    EXPECT_EQ(m_view->m_animation, 41u);
}

TEST_F(AvCharPlayViewTest, TheViewsWeaponsAndTiming) {
    // An empty archive: the weapon models the equipment attaches stay loading.
    mdltest::CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    WorldProcs procs = {};
    // Only these two items exist. Cut to 16 bits, 0x12345 would become 0x2345, which itemValidate
    // refuses, so a shortened id could not pass unnoticed. The data is static because the callback
    // returns a pointer to it.
    procs.itemValidate = [](u32 item) -> BOOL { return item == 100 || item == 0x12345; };
    procs.itemGetData = [](u32 item) -> const ItemCliData * {
        static ItemCliData data[2] = {{0, 2, 0, 0}, {0, 24, 0, 0}};
        return item == 100 ? &data[0] : &data[1];
    };
    WorldSetProcs(&procs);
    AvCharPlayAnimationIndex(m_view, 2);
    // An item id above 16 bits is kept whole.
    AvCharSetWeaponItems(m_view, 100, 0x12345);
    EXPECT_EQ(m_view->m_weaponItem[1], 0x12345u);
    EXPECT_EQ(m_view->m_animVariant, 1);
    EXPECT_EQ(m_view->m_weaponSoundClass, 2);
    AvRecordTakeLog();
    m_view->DataVisible().status = 2 << AV_CHAR_DRAW_STATE_SHIFT;
    AvCharUnequip(m_view, 1);
    EXPECT_EQ(m_view->m_weaponItem[1], 0u);
    EXPECT_EQ(AvCharLinkObjectCount(m_view, 10), 1u);
    EXPECT_EQ(m_view->m_animVariant, 1);  // the draw state's
    // The callbacks are removed so that later tests do not see these two items; procs itself is a
    // local of this test.
    WorldSetProcs(nullptr);

    // An interval of zero is replaced by 1, while a positive one is stored as given together with
    // its modifier.
    AvCharSetAttackTiming(m_view, 0.0f, 1.0f);
    EXPECT_EQ(m_view->m_attackInterval, 1.0f);
    AvCharSetAttackTiming(m_view, 2.0f, 0.5f);
    EXPECT_EQ(m_view->m_attackInterval, 2.0f);
    EXPECT_EQ(m_view->m_attackModifier, 0.5f);
}

}  // namespace AvCharPlayTestNs
