// The damage monitor on the fixed clock: the capacity's closed form for three heights, hits of one
// skill summed on one row, a full monitor reusing its oldest row, ageing (hover and a dead own
// character hold a row, observers' rows keep fading), faded rows reused as free slots, a shrink
// down to capacity + 1 rows, and the icon's effect floater with its nine-piece burst.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmDmgMonitor.h"
#include "Client/Ui/Game/GmEffectFloater.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmDmgMonitorTestNs {

constexpr u32 PLAYER = 5, OWN = 1;

TEST(GmDmgMonitorCapacityTest, RowsOfHalfALinePlus32Fit) {
    const struct {
        float height, line;
        unsigned capacity;
    } cases[] = {{100, 16, 2}, {120, 16, 3}, {39.9f, 16, 0}, {200, 20, 4}, {0, 16, 0}};
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(GmDmgMonitorRowHeight(c.line), c.line / 2 + 32);
        EXPECT_EQ(GmDmgMonitorCapacity(c.height, c.line), c.capacity) << c.height << " " << c.line;
    }
}

class GmDmgMonitorTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&m_procs);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(MISSION_MAP_GAME, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        for (u32 skill = 1; skill < SKILLS && m_skills.size() < 4; ++skill)
            if (ConstSkillGet(skill)->nameText)
                m_skills.push_back(skill);
        ASSERT_EQ(m_skills.size(), 4u);
    }
    void TearDown() override {
        if (m_monitor)
            FrameDestroy(m_monitor);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }
    // A monitor of room for that many rows.
    void MakeMonitor(unsigned rows) {
        m_monitor = FrameCreate(m_parent, 0, 14, GmDmgMonitorProc, nullptr, u"DamageMonitor");
        m_row = GmDmgMonitorRowHeight(FrameGetTextHeight(m_monitor));
        Resize(rows);
    }
    void Resize(unsigned rows) {
        Place(m_monitor, 100, 100, 300, m_row * float(rows) + m_row / 2);
        Tick(16);
    }
    void Hit(unsigned skillIndex, i32 points) {
        const AvUiDamageMonitor record = {points, m_skills[skillIndex]};
        FrameSendMsg(m_monitor, UI_MSG_DAMAGE_MONITOR_ADD, const_cast<AvUiDamageMonitor *>(&record), nullptr);
    }
    FrameId List() const { return FrameGetChild(m_monitor, 0); }
    std::vector<FrameId> Rows() const {
        std::vector<FrameId> out;
        FrameId item = 0;
        u32 code = 0;
        CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            out.push_back(item);
            CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return out;
    }
    static GmDmgMonitorHit HitOf(FrameId row) {
        GmDmgMonitorHit hit = {};
        FrameSendMsg(row, GM_DMG_ROW_MSG_GET_HIT, nullptr, &hit);
        return hit;
    }
    static std::u16string Coded(FrameId label) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(label, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    void Advance(u32 ms) {
        for (u32 step; ms; ms -= step) {
            step = ms < 16 ? ms : 16;
            TimeAdvanceContextClock(step);
            Tick(step);
        }
    }

    AvCharCliProcs m_procs = GmViewSupport::AgentCharProcs();
    std::vector<u32> m_skills;
    FrameId m_monitor = 0;
    float m_row = 0;
};

// Two hits of one skill: one row, the damage summed, the counter showing 2; skill 0 is no hit.
TEST_F(GmDmgMonitorTest, HitsOfOneSkillAreSummedOnOneRow) {
    MakeMonitor(3);
    Hit(0, 40);
    const FrameId count = FrameGetChild(Rows().at(0), GM_DMG_ROW_CHILD_COUNT);
    EXPECT_FALSE(FrameIsShown(count));
    Hit(0, 25);
    ASSERT_EQ(Rows().size(), 1u);
    const FrameId row = Rows()[0];
    EXPECT_EQ(HitOf(row).damage, 65u);
    EXPECT_EQ(HitOf(row).skillId, m_skills[0]);
    EXPECT_TRUE(FrameIsShown(count));
    EXPECT_EQ(Coded(count), std::u16string(TextEncode(GM_DMG_MONITOR_TEXT_HITS, TEXT_PARAM_NUM_1, 2u, 0)));
    EXPECT_EQ(Coded(FrameGetChild(row, GM_DMG_ROW_CHILD_NAME)),
              std::u16string(TextEncodeId(ConstSkillGet(m_skills[0])->nameText)));
    const AvUiDamageMonitor none = {10, 0};
    FrameSendMsg(m_monitor, UI_MSG_DAMAGE_MONITOR_ADD, const_cast<AvUiDamageMonitor *>(&none), nullptr);
    const AvUiDamageMonitor beyond = {10, SKILLS};
    FrameSendMsg(m_monitor, UI_MSG_DAMAGE_MONITOR_ADD, const_cast<AvUiDamageMonitor *>(&beyond), nullptr);
    EXPECT_EQ(Rows().size(), 1u);
}

// Full: a new skill takes the row with the greatest age, reset to one hit; the list never grows
// beyond the capacity.
TEST_F(GmDmgMonitorTest, AFullMonitorReusesItsOldestRow) {
    MakeMonitor(2);
    Hit(0, 10);
    Advance(1000);
    Hit(1, 10);
    Advance(500);
    Hit(0, 10);   // the first row is the newest hit now
    Advance(500);
    Hit(2, 10);
    const std::vector<FrameId> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(HitOf(rows[0]).skillId, m_skills[0]);
    EXPECT_EQ(HitOf(rows[1]).skillId, m_skills[2]);
    EXPECT_EQ(HitOf(rows[1]).damage, 10u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(rows[1], GM_DMG_ROW_CHILD_COUNT)));
}

// Rows fade after 4.75 s and become free slots that the next skill takes before a new row.
TEST_F(GmDmgMonitorTest, FadedRowsBecomeFreeSlots) {
    MakeMonitor(3);
    Hit(0, 10);
    Advance(4700);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Rows()[0]), 1);
    Advance(400);
    EXPECT_EQ(HitOf(Rows()[0]).skillId, 0u);
    Hit(1, 10);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(HitOf(Rows()[0]).skillId, m_skills[1]);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Rows()[0]), 1);
}

// A dead own character holds the rows; an observer's keep fading all the same.
TEST_F(GmDmgMonitorTest, ADeadCharacterHoldsTheRowsButNotForObservers) {
    MakeMonitor(3);
    // An own agent without a view: its status stands at once.
    constexpr u32 VIEWLESS = 9;
    CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = VIEWLESS;
    AvSetCharStatus(VIEWLESS, AV_CHAR_STATUS_DEAD);
    ASSERT_EQ(CharCliAgentGetControlled(), VIEWLESS);
    AvStatBars bars = {};
    AvGetStatBars(VIEWLESS, &bars);
    ASSERT_TRUE(bars.status & AV_CHAR_STATUS_DEAD);
    Hit(0, 10);
    Advance(6000);
    EXPECT_EQ(HitOf(Rows()[0]).skillId, m_skills[0]);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Rows()[0]), 1);
    SetMapAndObserver(MISSION_MAP_GAME, true);
    Advance(400);
    EXPECT_EQ(HitOf(Rows()[0]).skillId, 0u);
}

// The mouse over a row's icon holds it at full; once it leaves the fade starts at the next frame.
TEST_F(GmDmgMonitorTest, HoveringTheIconStopsTheFade) {
    MakeMonitor(3);
    Hit(0, 10);
    Advance(16);
    const FrameId row = Rows()[0];
    const FrameId icon = FrameGetChild(row, GM_DMG_ROW_CHILD_ICON);
    ASSERT_TRUE(icon);
    Rect2f rect = {};
    FrameGetScreenRect(icon, &rect);
    MoveTo((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    Advance(16);
    ASSERT_TRUE(FrameIsMouseOver(icon));
    Advance(6000);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1);
    MoveTo(900, 650);
    Advance(400);
    EXPECT_EQ(HitOf(row).skillId, 0u);
}

// A hit shows the icon anew on an effect floater and bursts nine 16-pixel pieces of it, started
// 0.05 s apart (the last at 0.45 s); a piece goes once it has flown, the icon stays.
TEST_F(GmDmgMonitorTest, AHitShowsTheIconOnAFloaterWithANinePieceBurst) {
    MakeMonitor(3);
    Hit(0, 10);
    Advance(16);
    const FrameId row = Rows().at(0);
    const FrameId icon = FrameGetChild(row, GM_DMG_ROW_CHILD_ICON);
    const GmEffectFloaterState *shown = GmEffectFloaterGetState(icon);
    ASSERT_TRUE(shown);
    EXPECT_FLOAT_EQ(shown->opacity, 1);
    EXPECT_FLOAT_EQ(shown->size, 1);
    Coord2f iconSize = {}, pieceSize = {};
    FrameGetRect(icon, nullptr, &iconSize, nullptr, nullptr);
    EXPECT_FLOAT_EQ(iconSize.x, GM_DMG_MONITOR_ICON_SIDE);
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i) {
        SCOPED_TRACE(i);
        const FrameId piece = FrameGetChild(row, GM_DMG_ROW_CHILD_PIECE_FIRST + i);
        const GmEffectFloaterState *state = GmEffectFloaterGetState(piece);
        ASSERT_TRUE(state);
        EXPECT_NEAR(state->duration, GM_DMG_ROW_PIECE_STEP * float(i + 1) + GM_DMG_ROW_PIECE_SECONDS, 1e-5f);
        EXPECT_EQ(state->opacity, 0.0f);   // not started yet
        FrameGetRect(piece, nullptr, &pieceSize, nullptr, nullptr);
        EXPECT_NEAR(state->size * pieceSize.x, GM_DMG_ROW_PIECE_SIDE, 0.1f);
    }
    EXPECT_NEAR(GM_DMG_ROW_PIECE_STEP * GM_DMG_ROW_PIECES, 0.45f, 1e-6f);
    // At 0.52 s the first five have flown (their ends 0.30 to 0.50 s), the others fly on.
    Advance(500);
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i)
        EXPECT_EQ(FrameGetChild(row, GM_DMG_ROW_CHILD_PIECE_FIRST + i) != 0, i >= 5) << i;
    Advance(300);
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i)
        EXPECT_FALSE(FrameGetChild(row, GM_DMG_ROW_CHILD_PIECE_FIRST + i)) << i;
    EXPECT_EQ(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON), icon);
    // The next hit of the skill shows the icon anew with a burst of its own.
    Hit(0, 10);
    EXPECT_NE(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON), icon);
    EXPECT_TRUE(FrameGetChild(row, GM_DMG_ROW_CHILD_PIECE_FIRST + GM_DMG_ROW_PIECES - 1));
}

// Shrinking removes rows from the end down to capacity + 1.
TEST_F(GmDmgMonitorTest, AShrinkLeavesCapacityPlusOneRows) {
    MakeMonitor(4);
    for (unsigned i = 0; i < 4; ++i)
        Hit(i, 10);
    ASSERT_EQ(Rows().size(), 4u);
    const std::vector<FrameId> before = Rows();
    Resize(1);
    const std::vector<FrameId> after = Rows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // Growing again adds nothing by itself.
    Resize(4);
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace GmDmgMonitorTestNs
