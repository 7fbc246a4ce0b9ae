// Map labels on the test clock: the timeline of a label's lines, a new label fading the old one
// out, the default hold, which maps get a label and what its second line says.
#include <gtest/gtest.h>

#include <string>

#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmLabel.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"
#include "Tests/TestSupport.h"

namespace gm_label_test {

class GmLabelTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, FrameTestProc, nullptr, nullptr);
    }
    void TearDown() override {
        GmLabelClearAll();
        FrameDestroy(m_view);
        UiSharedFixture::TearDown();
    }
    // Steps of 100 ms up to the time since the last Reset.
    void RunTo(float seconds) {
        while (m_now + 0.05f < seconds) {
            FrameTestStep(100);
            m_now += 0.1f;
        }
    }
    static FrameId Line(FrameId label, u32 code) { return FrameGetChild(label, code); }
    static std::u16string Coded(FrameId line) {
        TArray<char16_t> text;
        CtlTextGetCodedText(line, &text);
        return text.Ptr();
    }
    // The first map of the kind, in an outpost or a game map.
    static u32 Enter(unsigned kind, u32 map) {
        for (u32 mission = 0; mission < MISSIONS; ++mission)
            if (mission != 38 && mission != 646 && ConstMissionGetClientData(mission)->mapType == kind &&
                !ConstMissionGetClientData(mission)->ordinal1) {
                EnterMission(mission, map);
                return mission;
            }
        ADD_FAILURE() << "no map of kind " << kind;
        return 0;
    }
    static void EnterMission(u32 mission, u32 map) {
        MissionCliGetContext()->mission = mission;
        MissionCliGetContext()->map = map;
    }

    FrameId m_view = 0;
    float m_now = 0;
};

// Delay 3, hold 6, fade 2: the name at 3 s, the kind at 4 s, both gone from 9 s to 11 s.
TEST_F(GmLabelTest, TheMapLabelFadesInLineByLineAndOutAfterItsHold) {
    const u32 mission = Enter(2, MISSION_MAP_GAME);
    const FrameId label = GmLabelShowMap(m_view);
    ASSERT_TRUE(label);
    EXPECT_EQ(FrameGetChildId(label), 0u);
    const FrameId text = Line(label, 0), subText = Line(label, 1);
    EXPECT_EQ(Coded(text), TextEncodeId(ConstMissionGetClientData(mission)->nameText));
    EXPECT_EQ(Coded(subText), TextEncodeId(23681));
    RunTo(2.8f);
    EXPECT_EQ(FrameGetOpacity(text), 0.0f);
    EXPECT_EQ(FrameGetOpacity(subText), 0.0f);
    RunTo(3.5f);
    EXPECT_GT(FrameGetOpacity(text), 0.0f);
    EXPECT_EQ(FrameGetOpacity(subText), 0.0f);
    RunTo(4.5f);
    EXPECT_GT(FrameGetOpacity(subText), 0.0f);
    RunTo(8.7f);
    EXPECT_EQ(FrameGetOpacity(text), 1.0f);
    EXPECT_EQ(FrameGetOpacity(subText), 1.0f);
    EXPECT_EQ(FrameGetOpacity(label), 1.0f);
    RunTo(9.6f);
    ASSERT_TRUE(FrameIsValid(label));
    EXPECT_LT(FrameGetOpacity(label), 1.0f);
    RunTo(11.5f);
    EXPECT_FALSE(FrameIsValid(label));
}

// The sub-text sits under the name, 12 units apart, both centred across the label.
TEST_F(GmLabelTest, TheLinesMakeOneCentredBlock) {
    const GmLabelText text = {TextEncodeId(23681), TextEncodeId(23682), TRUE, 5, 0xFF102030};
    const FrameId label = GmLabelShow(m_view, 9, &text);
    RunTo(0.2f);
    Coord2f labelSize, textPos, textSize, subPos, subSize;
    FrameGetRect(label, nullptr, &labelSize, nullptr, nullptr);
    FrameGetRect(Line(label, 0), &textPos, &textSize, nullptr, nullptr);
    FrameGetRect(Line(label, 1), &subPos, &subSize, nullptr, nullptr);
    EXPECT_EQ(labelSize.x, 1024.0f);
    EXPECT_FLOAT_EQ(textPos.y, subPos.y + subSize.y + 12);
    EXPECT_FLOAT_EQ(subPos.y, (labelSize.y - (textSize.y + subSize.y + 12)) / 2);
    EXPECT_FLOAT_EQ(textPos.x, (labelSize.x - textSize.x) / 2);
    EXPECT_FLOAT_EQ(subPos.x, (labelSize.x - subSize.x) / 2);
    EXPECT_EQ(FrameGetTextStyle(Line(label, 0)), 10u);
    EXPECT_EQ(FrameGetTextStyle(Line(label, 1)), 8u);
    u32 colour = 0;
    FrameSendMsg(Line(label, 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFF102030u);
}

// A new label fades the one still fading in out over a second; no hold means 4 s.
TEST_F(GmLabelTest, ANewLabelReplacesTheOldOneAndTheHoldDefaultsToFourSeconds) {
    const GmLabelText first = {TextEncodeId(23681), u"", TRUE, 0, 0};
    const FrameId old = GmLabelShow(m_view, 0, &first);
    EXPECT_EQ(FrameGetTextStyle(Line(old, 1)), 9u);  // no sub-text: the small style
    RunTo(0.5f);
    const GmLabelText second = {TextEncodeId(23682), nullptr, FALSE, -1, 0};
    const FrameId label = GmLabelShow(m_view, 0, &second);
    m_now = 0;
    RunTo(0.5f);
    ASSERT_TRUE(FrameIsValid(old));
    EXPECT_LT(FrameGetOpacity(old), 1.0f);
    RunTo(1.3f);
    EXPECT_FALSE(FrameIsValid(old));
    RunTo(3.8f);
    EXPECT_EQ(FrameGetOpacity(label), 1.0f);
    RunTo(4.4f);
    EXPECT_LT(FrameGetOpacity(label), 1.0f);
    // Clearing fades the survivor out too.
    GmLabelClearAll();
    m_now = 0;
    RunTo(1.2f);
    EXPECT_FALSE(FrameIsValid(label));
}

TEST_F(GmLabelTest, WhichMapsGetALabel) {
    // An explorable map of kind 1 gets none; its outpost shows text 23682 under the name.
    Enter(1, MISSION_MAP_GAME);
    EXPECT_EQ(GmLabelShowMap(m_view), 0u);
    Enter(1, MISSION_MAP_OUTPOST);
    FrameId label = GmLabelShowMap(m_view);
    ASSERT_TRUE(label);
    EXPECT_EQ(Coded(Line(label, 1)), TextEncodeId(23682));
    EXPECT_EQ(FrameGetTextStyle(Line(label, 1)), 9u);
    // Map 646 never, nor no map at all.
    EnterMission(646, MISSION_MAP_OUTPOST);
    EXPECT_EQ(GmLabelShowMap(m_view), 0u);
    EnterMission(MISSIONS, MISSION_MAPS);
    EXPECT_EQ(GmLabelShowMap(m_view), 0u);
    // A kind without a text of its own shows the name alone.
    Enter(3, MISSION_MAP_OUTPOST);
    label = GmLabelShowMap(m_view);
    ASSERT_TRUE(label);
    EXPECT_EQ(Coded(Line(label, 1)), u"");
}

// The server put the player in a guild hall whose guild the client has no record of: the label
// comes without its guild line, and the log says why.
TEST_F(GmLabelTest, AGuildHallOfAnUnknownGuildLeavesItsLineOut) {
    const u32 mission = Enter(4, MISSION_MAP_OUTPOST);
    CTestLog log;
    const FrameId label = GmLabelShowMap(m_view);
    ASSERT_TRUE(label);
    EXPECT_EQ(Coded(Line(label, 0)), TextEncodeId(ConstMissionGetClientData(mission)->nameText));
    EXPECT_EQ(Coded(Line(label, 1)), u"");
    bool logged = false;
    for (const std::string &line : log.Take())
        logged |= line.find("guild of the hall") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace gm_label_test
