// The dye page: its rows on the in-game controls' stand-ins, the highlighted row, colour choices
// and the head row's "ShowHead".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Client/Ui/Game/CharCreate/CrItemColor.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/Ui/Game/CharCreate/CrLabel.h"
#include "Engine/Controls/CtlBtn.h"
#include "Tests/Client/Ui/Game/CharCreate/CrDollTestFixture.h"

namespace cr_doll {

// The item icon: the last item each icon frame was given.
std::map<FrameId, u32> g_iconItem;
// Message 75 carries at least two words, and the second is kept as the icon's item. The message
// still goes on to the default handler, so the frame behaves like any other. A 75 without data
// records nothing.
int IconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == 75 && msgData)
        g_iconItem[hdr->frameId] = static_cast<const u32 *>(msgData)[1];
    return FrameDefProc(hdr, msgData, result);
}

class CrItemColorTest : public CrDollFixture {
protected:
    // The map is global and outlives a test, so it is emptied here; an entry from an earlier test
    // could otherwise answer for a frame with the same id.
    void SetUp() override {
        CrDollFixture::SetUp();
        g_iconItem.clear();
        UiScreenTable table = *UiScreenTableGet();
        // Only this entry is replaced. The rest of the table is copied back as the base fixture
        // left it, which is why the table is read after the base SetUp. A test makes its page
        // after this, so the rows get icons that run IconProc.
        table.gmCtlItemProc = IconProc;
        UiScreenTableSet(&table);
    }
    // Gives 0xFFFFFFFF when the row's icon was never sent message 75, so a row told "item 0" can
    // be told apart from a row told nothing.
    u32 IconItem(u32 row) const {
        auto found = g_iconItem.find(FrameGetChild(Row(row), CR_ITEM_COLOR_ROW_ICON));
        return found == g_iconItem.end() ? 0xFFFFFFFFu : found->second;
    }
    // Sets m_page, which Row and Colors look under, so it must run before either of them or the
    // helpers built on them.
    FrameId MakePage() {
        CrContext *context = &m_cr;
        m_page = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CrItemColorProc, context, u"ItemColor");
        return m_page;
    }
    // A row's child code on the page is its own index, so row 2 is child 2.
    FrameId Row(u32 row) const { return FrameGetChild(m_page, row); }
    FrameId Colors(u32 row) const { return FrameGetChild(Row(row), CR_ITEM_COLOR_ROW_COLORS); }
    // The colour control telling its row the player chose an index.
    void Choose(u32 row, u32 index) { UiSeamNotify(Colors(row), 6, &index); }
    static u32 Count(const UiSeamRecord *record, u32 msgId) {
        return record ? u32(std::count(record->messages.begin(), record->messages.end(), msgId)) : 0;
    }
    // A colour of the offered list other than the slot's current one.
    u32 OtherIndex(u32 slot) const {
        // The loop has no upper bound and ends at the first colour that differs from the slot's.
        // If the slot already has colour 0 of the list and colour 1 is another, the result is 1.
        for (u32 i = 0;; ++i)
            if (CrDyeColor(i) != m_cr.GetSlotColor(slot))
                return i;
    }
};

TEST_F(CrItemColorTest, RowsStandOnTheStandInsWithTheOfferedColoursAndTheirItems) {
    Wear(11, 2, 501);
    MakePage();
    u32 colors[32];
    const unsigned offered = CrItemColorOffered(colors, 32);
    // Stops the test at once if no colour is offered.
    ASSERT_GT(offered, 0u);
    for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row) {
        SCOPED_TRACE(row);
        const UiSeamRecord *picker = UiSeamGetRecord(Colors(row));
        ASSERT_TRUE(picker);
        EXPECT_STREQ(picker->name, "GmCtlColorProc");
        // Wear put item 11 on the slot that row 1 shows, so that icon holds 11. The other rows
        // must have been told 0, as a row told nothing would read 0xFFFFFFFF and fail.
        EXPECT_EQ(IconItem(row), row == 1 ? 11u : 0u) << "the row's item went to its icon";
        // Comparing the two conditions checks both ways: the head row must have the box and the
        // other rows must not.
        EXPECT_EQ(FrameGetChild(Row(row), CR_ITEM_COLOR_ROW_SHOW_HEAD) != 0, row == 0);
        // Each label on its band, each row with the tooltip class.
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_page, CR_ITEM_COLOR_CHILD_LABEL + row), CrLabelProc));
        EXPECT_TRUE(FrameHasClass(Row(row), UiCtlTipProc));
    }
}

TEST_F(CrItemColorTest, TheLitRowFollowsTheProfessionAndTheMouse) {
    MakePage();
    // The opacity changes over time, so frames run before each reading and the test compares
    // settled values: 1.0 for the lit row and 0.1 for a dimmed one.
    Run(30);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(0)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(1)), 0.1f);
    // Confirming profession 6 while the page is open moves the light from row 0 to row 1; the page
    // is not made again.
    m_cr.OnProfessionConfirmed(6);
    ASSERT_EQ(m_cr.GetProfession(), 6u);
    Run(30);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(0)), 0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(1)), 1.0f);
    // The mouse over a row's control lights that row; off the rows nothing changes.
    FrameId over[2] = {Colors(3), 0};
    // The first entry of the pair is the frame now under the mouse. It is the colour control
    // inside row 3, not the row itself, so the page has to find the row it belongs to.
    FrameForwardMsg(m_page, FRAME_MSG_MOUSE_OVER_CHANGED, over, nullptr);
    Run(30);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(3)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(1)), 0.1f);
    // The preview frame is in no row. Row 3 must stay lit and not hand the light back to row 1,
    // the profession's row.
    over[0] = m_preview;
    FrameForwardMsg(m_page, FRAME_MSG_MOUSE_OVER_CHANGED, over, nullptr);
    Run(30);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Row(3)), 1.0f);
}

TEST_F(CrItemColorTest, AHeadColourDyesTheSlotAndChecksShowHead) {
    Wear(10, 4, 500);
    m_cr.SetState(4);
    MakePage();
    // The flag has to start clear, or finding it set after the choice would prove nothing.
    ASSERT_FALSE(m_cr.TestFlags(CR_FLAG_SHOW_HEAD));
    // An index with a colour unlike the present one, so that the slot's change can be seen.
    const u32 index = OtherIndex(0);
    Choose(0, index);
    EXPECT_EQ(m_cr.GetSlotColor(0), CrDyeColor(index));
    EXPECT_TRUE(m_cr.TestFlags(CR_FLAG_SHOW_HEAD));
    int checked = 0;
    // The box is asked as well as the context, since flag and box could disagree. With checked
    // starting at 0, a message nobody answers fails the test.
    FrameSendMsg(FrameGetChild(Row(0), CR_ITEM_COLOR_ROW_SHOW_HEAD), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_TRUE(checked);
    // Unchecking the box clears the flag; a torso colour leaves it alone.
    FrameNotify(FrameGetChild(Row(0), CR_ITEM_COLOR_ROW_SHOW_HEAD), CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_FALSE(m_cr.TestFlags(CR_FLAG_SHOW_HEAD));
    // The flag was cleared just above, so a torso choice that set it would show here.
    Choose(1, OtherIndex(1));
    EXPECT_FALSE(m_cr.TestFlags(CR_FLAG_SHOW_HEAD));
}

TEST_F(CrItemColorTest, AColourIndexOutsideTheOfferedListIsIgnored) {
    MakePage();
    u32 colors[32];
    const unsigned offered = CrItemColorOffered(colors, 32);
    const u32 before = m_cr.GetSlotColor(2);
    // The count is the first index past the end: with 12 colours, 0 to 11 are valid and 12 is not.
    // The second value is the largest a u32 holds, which would be -1 if read as signed.
    for (u32 index : {u32(offered), 0xFFFFFFFFu}) {
        Choose(2, index);
        EXPECT_EQ(m_cr.GetSlotColor(2), before);
        // A refused index must not start a change on the slot either, so the slot stays free as
        // well as keeping its colour.
        EXPECT_FALSE(m_cr.IsSlotBusy(2));
    }
}

TEST_F(CrItemColorTest, ADisconnectEmptiesTheIcons) {
    Wear(11, 2, 501);
    MakePage();
    // The icon must hold a real item first, so that the 0 at the end can only come from the
    // disconnect.
    ASSERT_EQ(IconItem(1), 11u);
    u32 reason = 0;
    FrameBroadcastMsg(UI_MSG_GAME_DISCONNECTED, &reason, nullptr);
    // 0 and not 0xFFFFFFFF: the icon is sent a new message with item 0, and the recorded entry is
    // overwritten, not removed.
    EXPECT_EQ(IconItem(1), 0u);
}

}  // namespace cr_doll
