// The call log: every call of the api leaves one line with its arguments, and an agent without a
// view is answered neutrally; no stand-in is left in the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Tests/TestSupport.h"

namespace {

struct Call {
    std::function<void()> call;
    const char *line;
};

const AgentPoint POINT = {12.5f, -3, 2, nullptr};
const u32 IDS[6] = {101, 102, 103, 104, 105, 106};
const u32 VALUES_A[6] = {1, 2, 3, 4, 5, 6};
const u32 VALUES_B[6] = {7, 8, 9, 10, 11, 12};
const float PLACE[3] = {1, 2, 3.5f};
const float FACING[2] = {0, -1};

const Call CALLS[] = {
    // views and their queries
    {[] { AvCreateChar(4, 0x20000003); }, "AvCreateChar(4, 0x20000003)"},
    {[] { AvCreateCharEx(4, 0x30000009, 9); }, "AvCreateCharEx(4, 0x30000009, 9)"},
    // target
    {[] { AvSelectAgent(0); }, "AvSelectAgent(0)"},
    {[] { EXPECT_EQ(AvGetManualTarget(), 0u); }, "AvGetManualTarget()"},
    // character actions
    // character data
    {[] { AvSetCharVisible(4, FALSE); }, "AvSetCharVisible(4, 0)"},
    // what the character view itself answers: an agent without one
    {[] { u32 argb = 1; EXPECT_EQ(AvGetNameColor(&argb, 4, TRUE) + argb, 0u); }, "AvGetNameColor(4, 1)"},
    {[] { EXPECT_EQ(AvGetPlayerId(4), 0u); }, "AvGetPlayerId(4)"},
    {[] { EXPECT_EQ(AvGetAllegiance(4), 7u); }, "AvGetAllegiance(4)"},
    {[] { EXPECT_FALSE(AvHasPlayerFlag(4)); }, "AvHasPlayerFlag(4)"},
    {[] { EXPECT_FALSE(AvIsPlayer(4)); }, "AvIsPlayer(4)"},
    {[] { AvCharSetModelWord(4, 0xFFFF); }, "AvCharSetModelWord(4, 65535)"},
    {[] { AvCharResetModelWord(4, 3); }, "AvCharResetModelWord(4, 3)"},
    {[] { AvCharRebuildComposite(4); }, "AvCharRebuildComposite(4)"},
    {[] { AvRefreshCharEquipment(4); }, "AvRefreshCharEquipment(4)"},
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
     "AvMannequinSet(3, 0x0, 5, [101, 102, 103, 104, 105], [1, 2, 3, 4, 5], [7, 8, 9, 10, 11])"},
    {[] { AvMannequinClear(3); }, "AvMannequinClear(3)"},
    {[] { AvMannequinSetPlace(3, PLACE, FACING); }, "AvMannequinSetPlace(3, [1, 2, 3.5], [0, -1])"},
};

class AvRecordTest : public ::testing::Test {
protected:
    void SetUp() override { AvRecordTakeLog(); }
    void TearDown() override {
        AvRecordTakeLog();
        AvSetManagerFlagsForTest(0);
    }
};

// Outside a map no agent has a view: each call is answered neutrally and leaves its line, first
// in the log as a debug line.
TEST_F(AvRecordTest, EveryCallAnswersNeutrallyAndLogsOneLine) {
    CTestLog log;
    for (const Call &c : CALLS) {
        c.call();
        EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{c.line}) << c.line;
        std::vector<std::string> debug = log.Take();
        ASSERT_FALSE(debug.empty()) << c.line;
        EXPECT_NE(debug[0].find(c.line), std::string::npos) << debug[0];
    }
}

TEST_F(AvRecordTest, ManagerFlagsAreAnsweredUnlogged) {
    EXPECT_EQ(AvManagerGetFlags(), 0u);
    AvSetManagerFlagsForTest(1);
    EXPECT_EQ(AvManagerGetFlags(), 1u);
    EXPECT_TRUE(AvRecordTakeLog().empty());
}

// Nothing takes the log in a running client: it keeps only the newest lines.
TEST_F(AvRecordTest, TheLogKeepsTheNewestLines) {
    for (u32 i = 0; i < AV_RECORD_LOG_MAX + 3; ++i)
        AvCharNoOp(i);
    std::vector<std::string> lines = AvRecordTakeLog();
    ASSERT_EQ(lines.size(), AV_RECORD_LOG_MAX);
    EXPECT_EQ(lines.front(), "AvCharNoOp(3)");
    EXPECT_EQ(lines.back(), "AvCharNoOp(" + std::to_string(AV_RECORD_LOG_MAX + 2) + ")");
    EXPECT_TRUE(AvRecordTakeLog().empty());
}

// The module's sources and its row of the module map name no stand-in: no file of the kind, no
// declaration waiting for later work.
TEST_F(AvRecordTest, NoStandInIsLeftInTheModule) {
    const std::filesystem::path dir = VY_SOURCE_DIR "/Client/AgentView";
    const char *const MARKS[] = {"NotYet", "not built yet", "later work", "stand-ins in", "until it lands"};
    unsigned files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("NotYet"), std::string::npos) << name;
        EXPECT_EQ(name.find("Seam"), std::string::npos) << name;
        std::ifstream in(entry.path());
        std::string line;
        for (unsigned number = 1; std::getline(in, line); ++number) {
            for (const char *mark : MARKS)
                EXPECT_EQ(line.find(mark), std::string::npos) << name << ":" << number << ": " << line;
        }
        ++files;
    }
    EXPECT_GT(files, 40u);
    std::ifstream map(VY_SOURCE_DIR "/docs/ARCHITECTURE.md");
    std::string line;
    bool found = false;
    while (std::getline(map, line))
        if (line.rfind("| `Client/AgentView` | the agent views", 0) == 0) {
            found = true;
            for (const char *mark : MARKS)
                EXPECT_EQ(line.find(mark), std::string::npos) << mark;
            EXPECT_EQ(line.find("stand-ins for the components"), std::string::npos);
        }
    EXPECT_TRUE(found);
}

}  // namespace
