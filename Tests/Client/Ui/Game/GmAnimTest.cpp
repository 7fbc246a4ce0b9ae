// The animation monitor: hidden until its first row, one row per agent refreshed in place, rows
// dropped when an agent's view goes and the window hidden with its last row or on a close, and the
// columns at their fractions of the width.
#include <gtest/gtest.h>

#include <string>

#include "Client/AgentView/AvUiMsg.h"
#include "Client/Ui/Game/GmAnim.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Support/GmViewHost.h"

namespace GmAnimTestNs {

// The view host: the dialog chrome reads the preferences.
class GmAnimTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        m_monitor = Place(FrameCreate(m_parent, 0, 0, GmAnimProc, nullptr, u"AnimMonitor"), 0, 0, 1000, 400);
        for (u32 i = 0; i < 3; ++i)
            m_texts[i] = TextEncodeId(2 + i);
    }
    FrameId List() const { return CtlViewGetPageFrame(FrameGetChild(m_monitor, GM_ANIM_CHILD_VIEW)); }
    FrameId Row(u32 agent) const { return CtlFrameListGetItemFrameId(List(), agent); }
    void Show(u32 agent, const std::u16string &sequence) {
        GmAnimMonitorRecord record = {agent, m_texts[0].c_str(), sequence.c_str(), m_texts[2].c_str()};
        FrameSendMsg(m_monitor, UI_MSG_ANIM_MONITOR_SHOW, &record, nullptr);
    }
    void Gone(u32 agent) { FrameBroadcastMsg(UI_MSG_AGENT_ANIMATION, &agent, nullptr); }
    static std::u16string Coded(FrameId label) {
        TArray<char16_t> text;
        FrameSendMsg(label, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? text.Ptr() : u"";
    }

    FrameId m_monitor = 0;
    std::u16string m_texts[3];
};

TEST_F(GmAnimTest, RowsFollowTheAgentsAndTheWindowHidesWithoutThem) {
    EXPECT_TRUE(FrameTestStyles(m_monitor, FRAME_STYLE_TOPLEVEL));
    EXPECT_FALSE(FrameIsShown(m_monitor));
    Show(7, m_texts[1]);
    EXPECT_TRUE(FrameIsShown(m_monitor));
    ASSERT_TRUE(Row(7));
    EXPECT_EQ(Coded(FrameGetChild(Row(7), GM_ANIM_CHILD_AGENT)), TextEncode(4, TEXT_PARAM_NUM_1, 7, 0));
    EXPECT_EQ(Coded(FrameGetChild(Row(7), GM_ANIM_CHILD_SEQUENCE)), m_texts[1]);
    Show(9, m_texts[1]);
    // The same agent again: its row, refreshed.
    Show(7, m_texts[2]);
    EXPECT_EQ(Coded(FrameGetChild(Row(7), GM_ANIM_CHILD_SEQUENCE)), m_texts[2]);
    unsigned rows = 0;
    for (FrameId item = FrameGetRelative(List(), FRAME_REL_FIRST_SIBLING, 0); item;
         item = FrameGetRelative(List(), FRAME_REL_NEXT_SIBLING, item))
        rows += !FrameIsDestroying(item);
    EXPECT_EQ(rows, 2u);
    // A close only hides it.
    EXPECT_EQ(FrameClose(m_monitor), 0);
    EXPECT_TRUE(FrameIsValid(m_monitor));
    EXPECT_FALSE(FrameIsShown(m_monitor));
    // A known agent's refresh leaves it hidden; a new agent shows it again.
    Show(9, m_texts[1]);
    EXPECT_FALSE(FrameIsShown(m_monitor));
    Show(11, m_texts[1]);
    EXPECT_TRUE(FrameIsShown(m_monitor));
    Gone(7);
    EXPECT_FALSE(Row(7));
    Gone(8);   // never shown: nothing
    Gone(9);
    EXPECT_TRUE(FrameIsShown(m_monitor)) << "a row is left";
    Gone(11);
    EXPECT_FALSE(FrameIsShown(m_monitor));
}

TEST_F(GmAnimTest, ColumnsSitAtTheirFractionsOfTheWidth) {
    Show(7, m_texts[1]);
    Tick(16);
    const FrameId row = Row(7);
    ASSERT_TRUE(row);
    Rect2f rowRect;
    FrameGetScreenRect(row, &rowRect);
    const float w = rowRect.x1 - rowRect.x0;
    ASSERT_GT(w, 0);
    const float x[GM_ANIM_COLUMNS] = {0, 0.1f, 0.45f, 0.625f}, width[GM_ANIM_COLUMNS] = {0.085f, 0.335f, 0.16f, 0.39f};
    for (u32 cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
        Rect2f r;
        FrameGetScreenRect(FrameGetChild(row, cell), &r);
        EXPECT_NEAR(r.x0 - rowRect.x0, x[cell] * w, 1) << cell;
        EXPECT_NEAR(r.x1 - r.x0, width[cell] * w, 1) << cell;
        Rect2f header;
        FrameGetScreenRect(FrameGetChild(m_monitor, cell), &header);
        EXPECT_GT(header.y0, rowRect.y1 - 0.5f) << "the headers above the rows";
    }
}

}  // namespace GmAnimTestNs
