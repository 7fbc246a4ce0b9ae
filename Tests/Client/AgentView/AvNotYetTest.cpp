// The agent views' stand-ins: every call the character views will answer links, answers as if no
// agent had a character view and leaves one line in the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Tests/TestSupport.h"

namespace {

struct Call {
    std::function<void()> call;
    // The whole expected text, arguments included. It must equal the taken line exactly, but needs
    // only to occur somewhere within the debug line.
    const char *line;
};

// Only the three coordinates show up in the expected text, as (12.5, -3, 2); the null fourth
// member does not.
const AgentPoint POINT = {12.5f, -3, 2, nullptr};
// Six entries where at most five are read, so 106 turning up in a line would reveal a read past
// the limit.
const u32 IDS[6] = {101, 102, 103, 104, 105, 106};
// The two value arrays share no number with each other or with IDS, so arguments passed on in the
// wrong order change the logged text.
const u32 VALUES_A[6] = {1, 2, 3, 4, 5, 6};
const u32 VALUES_B[6] = {7, 8, 9, 10, 11, 12};
const float PLACE[3] = {1, 2, 3.5f};
const float FACING[2] = {0, -1};

// Appends 1 to the vector passed as the parameter. The queue holds just the pointer, so the vector
// has to live until the flush has run.
void Flushed(void *param) {
    ((std::vector<int> *)param)->push_back(1);
}

const Call CALLS[] = {
    // views and their queries
    {[] { AvCreateChar(4, 0x20000003); }, "AvCreateChar(4, 0x20000003)"},
    {[] { AvCreateCharEx(4, 0x30000009, 9); }, "AvCreateCharEx(4, 0x30000009, 9)"},
    // target
    {[] { AvSelectAgent(0); }, "AvSelectAgent(0)"},
    {[] { EXPECT_EQ(AvGetManualTarget(), 0u); }, "AvGetManualTarget()"},
    // character actions
    {[] { AvCharAttack(4, 5, 0); }, "AvCharAttack(4, 5, 0)"},
    {[] { AvCharAttackImpact(4); }, "AvCharAttackImpact(4)"},
    {[] { AvCharAttackFinish(4); }, "AvCharAttackFinish(4)"},
    {[] { AvCharAttackStop(4); }, "AvCharAttackStop(4)"},
    {[] { AvCharSetPendingFlag(4); }, "AvCharSetPendingFlag(4)"},
    {[] { AvCharSkillCast(4, 5, 312); }, "AvCharSkillCast(4, 5, 312)"},
    {[] { AvCharSkillCastInterrupt(4); }, "AvCharSkillCastInterrupt(4)"},
    {[] { AvCharSkillImpact(4); }, "AvCharSkillImpact(4)"},
    {[] { AvCharSkillFinish(4); }, "AvCharSkillFinish(4)"},
    {[] { AvCharSkillRelease(4); }, "AvCharSkillRelease(4)"},
    {[] { AvCharSkillActivate(4, 6, 313); }, "AvCharSkillActivate(4, 6, 313)"},
    {[] { AvCharSkillActivateInterrupt(4); }, "AvCharSkillActivateInterrupt(4)"},
    {[] { AvCharSetSkillActivationTime(4, 1.75f); }, "AvCharSetSkillActivationTime(4, 1.75)"},
    {[] { AvCharEmote(4, 0x303E5306, 2, 0x11); }, "AvCharEmote(4, 0x303e5306, 2, 0x11)"},
    {[] { AvCharEmoteProfession(4, 8, 3); }, "AvCharEmoteProfession(4, 8, 3)"},
    {[] { AvCharPlaySequenceEffect(4, 0xABC, 7); }, "AvCharPlaySequenceEffect(4, 0xabc, 7)"},
    {[] { AvCharPlaySequenceEffectIndexed(4, 0xABD, 1); }, "AvCharPlaySequenceEffectIndexed(4, 0xabd, 1)"},
    {[] { AvCharEquip(4, 1, 900); }, "AvCharEquip(4, 1, 900)"},
    {[] { AvUnequipChar(4, 0); }, "AvUnequipChar(4, 0)"},
    {[] { AvCharShowWeapons(4, TRUE); }, "AvCharShowWeapons(4, 1)"},
    {[] { AvCharQueueProjectile(4, &POINT, 0.5f, 143, 21); }, "AvCharQueueProjectile(4, (12.5, -3, 2), 0.5, 143, 21)"},
    {[] { AvCharWaitProjectile(4, 21, 3); }, "AvCharWaitProjectile(4, 21, 3)"},
    {[] { AvCharInteract(4, 11); }, "AvCharInteract(4, 11)"},
    {[] { AvCharRefreshComposite(4); }, "AvCharRefreshComposite(4)"},
    // character effects
    {[] { AvCharSetAura(4, 12, FALSE); }, "AvCharSetAura(4, 12, 0)"},
    {[] { AvCharCameraImpulse(4); }, "AvCharCameraImpulse(4)"},
    {[] { AvShowCharDamage(4, 5, -0.25f, 40, 2); }, "AvShowCharDamage(4, 5, -0.25, 40, 0x2)"},
    {[] { AvCharSetComboState(7, 0); }, "AvCharSetComboState(7, 0)"},
    {[] { AvCharShowTextNumber(4, 15); }, "AvCharShowTextNumber(4, 15)"},
    {[] { AvCharShowTextNumberColored(4, 2, 16); }, "AvCharShowTextNumberColored(4, 2, 16)"},
    {[] { AvCharShowFloatNumber(4, 0, 17); }, "AvCharShowFloatNumber(4, 0, 17)"},
    {[] { AvCharLevelUp(4, 20); }, "AvCharLevelUp(4, 20)"},
    {[] { AvCharAttackResult(4, 5, 3); }, "AvCharAttackResult(4, 5, 3)"},
    {[] { AvCharSetAllegiance(4, -1); }, "AvCharSetAllegiance(4, -1)"},
    {[] { AvCharPlayEffect(4, 4, 88); }, "AvCharPlayEffect(4, 4, 88)"},
    {[] { AvCharPlayEffectAtPoint(&POINT, 4, 89, 300, 255); }, "AvCharPlayEffectAtPoint((12.5, -3, 2), 4, 89, 300, 255)"},
    {[] { AvShowCharStatChange(4, 5, 1, 0.125f, 9, 1); }, "AvShowCharStatChange(4, 5, 1, 0.125, 9, 0x1)"},
    {[] { AvCharSetStatLimit(4, 0, 0.75f, 0.5f); }, "AvCharSetStatLimit(4, 0, 0.75, 0.5)"},
    {[] { AvCharSetStatMaximum(4, 1, 480); }, "AvCharSetStatMaximum(4, 1, 480)"},
    {[] { AvCharSetStatRate(4, 1, -0.5f); }, "AvCharSetStatRate(4, 1, -0.5)"},
    {[] { AvCharAddEnergy(4, 0, 0.25f); }, "AvCharAddEnergy(4, 0, 0.25)"},
    {[] { AvSetCharStatus(4, 0x10); }, "AvSetCharStatus(4, 0x10)"},
    {[] { AvCharUpdateStatus(4, 0x80000002); }, "AvCharUpdateStatus(4, 0x80000002)"},
    {[] { AvCharQueueKnockdown(4, 0.4f); }, "AvCharQueueKnockdown(4, 0.4)"},
    // character data
    {[] { AvSetCharVisible(4, FALSE); }, "AvSetCharVisible(4, 0)"},
    {[] { AvCharSetLevel(4, 3); }, "AvCharSetLevel(4, 3)"},
    {[] { AvCharSetProfessions(4, 6, 10); }, "AvCharSetProfessions(4, 6, 10)"},
    {[] { AvCharSetStatValue(4, 1, 1.0f); }, "AvCharSetStatValue(4, 1, 1)"},
    {[] { AvCharSetNameColorIndex(4, 2); }, "AvCharSetNameColorIndex(4, 2)"},
    {[] { AvCharSetExtraByte(4, 200); }, "AvCharSetExtraByte(4, 200)"},
    {[] { AvCharSetModelWord(4, 0xFFFF); }, "AvCharSetModelWord(4, 65535)"},
    {[] { AvCharResetModelWord(4, 3); }, "AvCharResetModelWord(4, 3)"},
    {[] { AvCharSetMonsterModel(4, 0x20000010); }, "AvCharSetMonsterModel(4, 0x20000010)"},
    {[] { AvCharRebuildComposite(4); }, "AvCharRebuildComposite(4)"},
    {[] { AvRefreshCharEquipment(4); }, "AvRefreshCharEquipment(4)"},
    {[] { AvCharResetPendingData(4); }, "AvCharResetPendingData(4)"},
    {[] { AvCharSetAnimScale(4, 1.5f, 0.5f); }, "AvCharSetAnimScale(4, 1.5, 0.5)"},
    {[] { AvCharFadeTo(4, 1.0f, 0); }, "AvCharFadeTo(4, 1, 0)"},
    {[] { AvSetCharGlow(4, 3); }, "AvSetCharGlow(4, 3)"},
    {[] { AvCharSetBang(4, 2); }, "AvCharSetBang(4, 2)"},
    {[] { AvCharClearBang(4); }, "AvCharClearBang(4)"},
    {[] { AvCharNoOp(4); }, "AvCharNoOp(4)"},
    // scripted animation, deformers and voice
    {[] { EXPECT_EQ(AvCharPlayScriptedAnim(4, 0x1234, TRUE, 2), -1); }, "AvCharPlayScriptedAnim(4, 0x1234, 1, 2)"},
    {[] { AvCharStopScriptedAnim(4); }, "AvCharStopScriptedAnim(4)"},
    {[] { AvPlayDeformer(4, 6, TRUE); }, "AvPlayDeformer(4, 6, 1)"},
    {[] { AvStopDeformer(4, 6); }, "AvStopDeformer(4, 6)"},
    {[] { AvSetDeformerWeight(4, 6, 0.5f); }, "AvSetDeformerWeight(4, 6, 0.5)"},
    {[] { AvStartLipSync(4, (HSound)(uintptr_t)0x40); }, "AvStartLipSync(4, 0x40)"},
    {[] { AvStopLipSync(4); }, "AvStopLipSync(4)"},
    {[] { AvPlayVoice(4, u"Voice/h\u00e9llo", 4); }, "AvPlayVoice(4, \"Voice/h\u00e9llo\", 4)"},
    {[] { AvPlayVoice(4, nullptr, 4); }, "AvPlayVoice(4, null, 4)"},
    // gadgets
    {[] { AvGadgetQueueProjectile(30, &POINT, 2.0f, 5, 22); }, "AvGadgetQueueProjectile(30, (12.5, -3, 2), 2, 5, 22)"},
    {[] { AvGadgetWaitProjectile(30, 22, 1); }, "AvGadgetWaitProjectile(30, 22, 1)"},
    // mannequins: at most five items are read, however many the count claims
    {[] { AvMannequinSet(3, 0x1234, 2, IDS, VALUES_A, VALUES_B); },
     "AvMannequinSet(3, 0x1234, 2, [101, 102], [1, 2], [7, 8])"},
    {[] { AvMannequinSet(3, 0, 9, IDS, VALUES_A, VALUES_B); },
     "AvMannequinSet(3, 0x0, 9, [101, 102, 103, 104, 105], [1, 2, 3, 4, 5], [7, 8, 9, 10, 11])"},
    {[] { AvMannequinClear(3); }, "AvMannequinClear(3)"},
    {[] { AvMannequinSetPlace(3, PLACE, FACING); }, "AvMannequinSetPlace(3, [1, 2, 3.5], [0, -1])"},
};

class AvNotYetTest : public ::testing::Test {
protected:
    // Drops lines left over from earlier code, since the tests compare the complete list of lines.
    void SetUp() override { AvNotYetTakeLog(); }
    // Flushing empties the queue of deferred calls, and the flags go back to the 0 that
    // ManagerFlagsAreAnsweredUnlogged expects at its start.
    void TearDown() override {
        AvNotYetTakeLog();
        AvNotYetFlush();
        AvNotYetSetManagerFlags(0);
    }
};

TEST_F(AvNotYetTest, EveryCallAnswersNeutrallyAndLogsOneLine) {
    CTestLog log;
    for (const Call &c : CALLS) {
        c.call();
        // Taking the lines after each call keeps the comparison to one element: a call that logs
        // nothing, or logs twice, fails on its own row.
        EXPECT_EQ(AvNotYetTakeLog(), std::vector<std::string>{c.line}) << c.line;
        std::vector<std::string> debug = log.Take();
        // Has to stop the test on failure, because the next check indexes the first element.
        ASSERT_EQ(debug.size(), 1u) << c.line;
        EXPECT_NE(debug[0].find(c.line), std::string::npos) << debug[0];
    }
}

// Queues two calls that append 1 and 2 to the same vector, so its contents show both whether they
// ran and in which order.
TEST_F(AvNotYetTest, DeferredCallsWaitForTheFlushInOrder) {
    std::vector<int> ran;
    AvRunAfterActions(Flushed, &ran);
    AvRunAfterActions([](void *p) { ((std::vector<int> *)p)->push_back(2); }, &ran);
    // The line is written when the call is queued, not when it runs, and it names neither function
    // nor parameter.
    EXPECT_EQ(AvNotYetTakeLog(), (std::vector<std::string>{"AvRunAfterActions()", "AvRunAfterActions()"}));
    EXPECT_TRUE(ran.empty());
    AvNotYetFlush();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // A second flush finds nothing left: the vector stays at two entries, so a deferred call runs
    // once.
    AvNotYetFlush();
    EXPECT_EQ(ran.size(), 2u);
}

// Covers a read, a set and another read; the empty list at the end shows that none of the three
// logs a line.
TEST_F(AvNotYetTest, ManagerFlagsAreAnsweredUnlogged) {
    EXPECT_EQ(AvManagerGetFlags(), 0u);
    AvNotYetSetManagerFlags(1);
    EXPECT_EQ(AvManagerGetFlags(), 1u);
    EXPECT_TRUE(AvNotYetTakeLog().empty());
}

// Nothing takes the log in a running client: it keeps only the newest lines.
TEST_F(AvNotYetTest, TheLogKeepsTheNewestLines) {
    for (u32 i = 0; i < AV_NOT_YET_LOG_MAX + 3; ++i)
        AvCharNoOp(i);
    std::vector<std::string> lines = AvNotYetTakeLog();
    // Stops here on a wrong size, since front and back need a list that is not empty.
    ASSERT_EQ(lines.size(), AV_NOT_YET_LOG_MAX);
    EXPECT_EQ(lines.front(), "AvCharNoOp(3)");
    EXPECT_EQ(lines.back(), "AvCharNoOp(" + std::to_string(AV_NOT_YET_LOG_MAX + 2) + ")");
    // Taking the lines also empties the store, on which the one-line comparisons above depend.
    EXPECT_TRUE(AvNotYetTakeLog().empty());
}

}  // namespace
