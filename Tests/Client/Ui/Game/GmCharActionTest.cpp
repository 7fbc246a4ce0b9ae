// The character action menu through the mouse: masks that offer nothing, the press that leaves
// the list open and the press that closes it, a drag onto an entry and a click on one, each
// reporting the entry's action rather than its place in the list.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "Client/Ui/Game/GmCharAction.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace GmCharActionTestNs {

constexpr u32 kCode = 3;

class GmCharActionTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *notify = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && notify->controlId == kCode &&
                notify->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
                m_chosen.push_back(u32(reinterpret_cast<uintptr_t>(notify->notifyData)));
            return 0;
        };
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        CtlTestHost::TearDown();
    }

    FrameId Make(u32 mask) {
        const GmCharActionCreate create = {mask, u"Someone With A Long Name"};
        m_button = Place(FrameCreate(m_parent, 0, kCode, GmCharActionProc, const_cast<GmCharActionCreate *>(&create),
                                     nullptr),
                         300, 100, 80, 24);
        Tick(16);
        return m_button;
    }
    FrameId List() const { return FrameGetChild(m_button, GM_CHAR_ACTION_CHILD_LIST); }
    void PressButton() {
        MoveTo(340, 112);
        Press(340, 112);
        Tick(16);
    }
    static Coord2f Centre(const Rect2f &r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }
    // The screen rect of the list's entry at a place.
    Rect2f EntryRect(unsigned place) const {
        FrameId item = 0;
        u32 code = 0;
        CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        for (unsigned i = 0; i < place; ++i)
            CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        Rect2f r = {};
        CtlFrameListGetItemRect(List(), code, &r);
        return r;
    }
    bool Checked() const {
        int checked = 0;
        FrameSendMsg(m_button, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }

    FrameId m_button = 0;
    std::vector<u32> m_chosen;
};

TEST_F(GmCharActionTest, AMaskWithoutItsLowSixBitsOpensNothing) {
    for (u32 mask : {0u, 0xC0u, 0xFFFFFFC0u}) {
        SCOPED_TRACE(mask);
        Make(mask);
        PressButton();
        Release(340, 112);
        EXPECT_FALSE(List());
        EXPECT_FALSE(Checked());
        FrameDestroy(m_button);
    }
}

// A press and its release leave the list open above the button with one entry per offered
// action; the next press closes it, and the button looks pressed exactly while it is open.
TEST_F(GmCharActionTest, PressAndReleaseLeavesTheListOpenAndTheNextPressClosesIt) {
    const u32 mask = 0x2D | 0x40;   // actions 0, 2, 3, 5 and a bit that counts for nothing
    Make(mask);
    PressButton();
    Release(340, 112);
    Tick(16);
    ASSERT_TRUE(List());
    EXPECT_TRUE(Checked());
    unsigned entries = 0;
    for (u32 action = 0; action < CHAR_ACTIONS + 1; ++action)
        entries += CtlFrameListGetItemFrameId(List(), action) != 0;
    EXPECT_EQ(entries, unsigned(std::popcount(mask & GM_CHAR_ACTION_MASK)));
    Rect2f button, list;
    FrameGetScreenRect(m_button, &button);
    FrameGetScreenRect(List(), &list);
    EXPECT_NEAR(list.y0, button.y1, 0.5f) << "directly above the button";
    EXPECT_TRUE(m_chosen.empty());
    PressButton();
    Release(340, 112);
    EXPECT_FALSE(List());
    EXPECT_FALSE(Checked());
    EXPECT_TRUE(m_chosen.empty());
}

// Dragging from the button onto the third entry lights it and reports its action (3, not its
// place 2); a click on an entry of an open list reports that entry's.
TEST_F(GmCharActionTest, ADragOrAClickReportsTheEntrysAction) {
    Make(0x2D);   // actions 0, 2, 3, 5
    PressButton();
    ASSERT_TRUE(List());
    const Rect2f third = EntryRect(2);
    const Coord2f at = Centre(third);
    MoveTo(at.x, at.y);
    EXPECT_TRUE(GmCharActionEntryIsLit(CtlFrameListGetItemFrameId(List(), 3)));
    EXPECT_FALSE(GmCharActionEntryIsLit(CtlFrameListGetItemFrameId(List(), 2)));
    EXPECT_EQ(GmCharActionHitTest(List(), at), 3u);
    Release(at.x, at.y);
    EXPECT_EQ(m_chosen, std::vector<u32>{3});
    EXPECT_FALSE(List());

    // A move of less than 4 units is no drag: the release over the button chooses nothing.
    m_chosen.clear();
    PressButton();
    MoveTo(342, 113);
    Release(342, 113);
    ASSERT_TRUE(List());
    EXPECT_TRUE(m_chosen.empty());
    Tick(16);
    const Coord2f last = Centre(EntryRect(3));
    Click(last.x, last.y);
    EXPECT_EQ(m_chosen, std::vector<u32>{5});
    EXPECT_FALSE(List());
    EXPECT_FALSE(Checked());
}

}  // namespace GmCharActionTestNs
