// Character views over the character models of the scene runner's fixture archive
// (Tools/content/avfixtures.py): the model build of a monster and of a player composite,
// the action points and sequence families the views look for, the animations a walk, a run, a
// stop and a death play with real sequences, and the rebuilds of the model word and the composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvProj.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/Model.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharModelTestNs {

using namespace avfixture;

class AvCharModelTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        DdiRecordReset();
        DdiRecordSetLogging(FALSE);
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        GrDeviceSetDefault(m_device);
        ASSERT_TRUE(m_views.Start(m_dir, Context())) << CompositeDataGetError();
    }
    void TearDown() override {
        m_views.Stop(Context());
        HandleClose(m_device);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        DdiRecordReset();
        PropContextTest::TearDown();
    }
    static AvChar *Make(u32 id, u32 classId, float x = 0) { return CFixtureViews::Make(id, classId, x); }
    static void RunRebuilds() {
        for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
            CompositeUpdate();
    }

    CTestDir m_dir;
    CFixtureViews m_views;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(AvCharModelTest, AMonsterAndAPlayerGetTheirModelsPointsAndSequences) {
    CTestLog log;
    AvChar *monster = Make(3, MONSTER_CLASS);
    AvChar *player = Make(4, PLAYER_CLASS, 100);
    ASSERT_NE(monster, nullptr);
    ASSERT_NE(player, nullptr);
    RunRebuilds();
    // The player's own profession and race have their assets: nothing missing, nothing substituted.
    for (const std::string &line : log.Take()) {
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        EXPECT_EQ(line.find("Composite:"), std::string::npos) << line;
    }

    // The monster's class names its model file; the player is a composite of the fixture's six parts
    // on the humanoid skeleton.
    ASSERT_TRUE(monster->m_model && ModelIsLoaded(monster->m_model));
    EXPECT_EQ(player->m_playerId, PLAYER);
    CICompositePlayer *composite = dynamic_cast<CICompositePlayer *>(
        HandleGetObject((HHandle)player->m_composite, COMPOSITE_KEY));
    ASSERT_NE(composite, nullptr);
    EXPECT_FALSE(composite->IsEmpty());
    EXPECT_EQ(composite->GetProfession(), 2u);
    EXPECT_EQ(composite->GetPartCount(), 6u);
    ASSERT_TRUE(player->m_model && ModelIsLoaded(player->m_model));

    struct {
        const char *name;
        AvChar *view;
        std::vector<u32> points;
    } views[] = {
        {"monster", monster, {POINT_FOOT0, POINT_FOOT1, POINT_MAIN_HAND, POINT_LAUNCH, POINT_OVERHEAD}},
        {"player", player, {POINT_FOOT0, POINT_FOOT1, POINT_MAIN_HAND, POINT_LAUNCH, POINT_OFF_HAND,
                            POINT_OFF_HAND_DRAW, POINT_MAP_MARKER, POINT_OVERHEAD}},
    };
    for (const auto &v : views) {
        ASSERT_NE(v.view->m_animSet, nullptr) << v.name;
        for (u32 key : v.points)
            EXPECT_TRUE(AvCharAnimHasActionPoint(v.view->m_animSet, key)) << v.name << " " << std::hex << key;
        EXPECT_FALSE(AvCharAnimHasActionPoint(v.view->m_animSet, 0x12345678)) << v.name;
        // Stand, walk, run, idle, attack and death in the stance without weapons.
        for (u32 anim : {2u, 6u, 17u, 24u, 41u, 61u, 62u}) {
            u32 id = 0, index = 0;
            EXPECT_TRUE(AvCharAnimSelect(v.view->m_animSet, 0, anim, &id, &index)) << v.name << " " << anim;
            EXPECT_EQ(id, AvCharAnimSequenceId(AvCharAnimGetRow(anim)->family, 'u')) << v.name << " " << anim;
        }
        // Another stance falls back to the same sequences.
        u32 id = 0, index = 0;
        EXPECT_TRUE(AvCharAnimSelect(v.view->m_animSet, 3, 17, &id, &index)) << v.name;
        EXPECT_EQ(id, AvCharAnimSequenceId(AvCharAnimGetRow(17)->family, 'u')) << v.name;
        EXPECT_EQ(v.view->m_animation, 2u) << v.name;
        EXPECT_NE(v.view->m_sequenceIndex, -1) << v.name;
    }
    // Only the humanoid has the combat stand, fall and get-up; the monster's stay unresolved.
    u32 id = 0, index = 0;
    EXPECT_TRUE(AvCharAnimSelect(player->m_animSet, 0, 3, &id, &index));
    EXPECT_TRUE(AvCharAnimSelect(player->m_animSet, 0, 56, &id, &index));
    EXPECT_FALSE(AvCharAnimSelect(monster->m_animSet, 0, 56, &id, &index));
}

TEST_F(AvCharModelTest, WalkingRunningAndStoppingPlayTheModelsSequences) {
    u32 agent = 3;
    for (u32 classId : {MONSTER_CLASS, PLAYER_CLASS}) {
        AvChar *view = Make(agent, classId, 200.0f * agent);
        ++agent;
        ASSERT_NE(view, nullptr);
        RunRebuilds();
        view->ViewFlags() |= AV_CHAR_OWN_PLAYER;  // outside game maps the own player's steps are heard
        view->m_direction[0] = 0;
        view->m_direction[1] = 1;
        struct Step {
            float speed;
            u32 anim;
            float footstep[2];  // the model's footfall events; 0 none
        } steps[] = {{100, 17, {0.2f, 0.6f}}, {200, 24, {0.15f, 0.45f}}, {0, 2, {0, 0}}};
        for (const Step &s : steps) {
            view->m_velocity = {0, s.speed, 0};
            AvCharUpdateAnimation(view);
            EXPECT_EQ(view->m_animation, s.anim) << classId << " at " << s.speed;
            EXPECT_EQ(view->m_sequenceHash, AvCharAnimSequenceId(AvCharAnimGetRow(s.anim)->family, 'u'));
            AvCharStartSequenceTriggers(view);
            std::vector<float> steps;
            for (auto *t = view->m_queue.triggerList.Head(); t; t = view->m_queue.triggerList.Next(t))
                if (t->kind == AV_TRIGGER_FOOTSTEP && !t->fired)
                    steps.push_back((float)(t->FireTime() - AvProjGetClock()));
            if (s.footstep[0]) {
                ASSERT_EQ(steps.size(), 2u) << classId << " at " << s.speed;
                EXPECT_NEAR(steps[0], s.footstep[0], 1e-5);
                EXPECT_NEAR(steps[1], s.footstep[1], 1e-5);
            } else {
                EXPECT_TRUE(steps.empty()) << classId;
            }
        }
        // Dying plays its own sequence; its end leaves it in place.
        AvCharPlayAnimationIndex(view, 62);
        EXPECT_EQ(view->m_sequenceHash, AvCharAnimSequenceId(AvCharAnimGetRow(62)->family, 'u'));
    }
}

// The model word rebuilds the character on a change (Set) or always (Reset); without a view Set
// keeps it in the character data. The composite rebuild drops a monster model shown over it.
TEST_F(AvCharModelTest, TheModelWordAndCompositeRebuildTheCharacter) {
    AvChar *view = Make(4, PLAYER_CLASS);
    ASSERT_NE(view, nullptr);
    struct Step {
        bool reset;
        u16 value;
        bool rebuilt;
    };
    const Step steps[] = {{false, 5, true}, {false, 5, false}, {true, 5, true}, {false, 6, true}};
    for (const Step &s : steps) {
        view->m_animation = CHAR_ANIMATION_NONE;
        (s.reset ? AvCharResetModelWord : AvCharSetModelWord)(4, s.value);
        EXPECT_EQ(view->m_animation != CHAR_ANIMATION_NONE, s.rebuilt) << s.reset << " " << s.value;
    }
    AvCharSetModelWord(9, 7);
    ASSERT_NE(AvCharDataFind(9), nullptr);
    EXPECT_EQ(AvCharDataFind(9)->modelWord, 7);

    AvCharSetMonsterModel(4, MONSTER_CLASS);
    ASSERT_NE(view->m_secondComposite, nullptr);
    AvCharRebuildComposite(4);
    EXPECT_EQ(view->m_secondComposite, nullptr);
    // Without a view: a line, nothing else.
    CTestLog log;
    AvCharRebuildComposite(9);
    AvCharResetModelWord(9, 1);
    AvCharNoOp(9);
    std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("without a character view") != std::string::npos; }),
              2);
}

}  // namespace AvCharModelTestNs
