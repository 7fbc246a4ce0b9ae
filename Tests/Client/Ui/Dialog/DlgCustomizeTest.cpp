// The HUD customisation page over a real game view: its windows, the placement handles, the
// visibility boxes and the reset and revert buttons.
#include <gtest/gtest.h>

#include <algorithm>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgCustomize.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Tests/Support/GmViewHost.h"

namespace DlgCustomizeTest {

// Handle i is the parent's child kFirstHandle + i, where i is the window's index in the
// customization table. With 26 windows the handles run from 135 to 160.
constexpr u32 kFirstHandle = 135;

// StartView builds the game view, then OpenPage puts the page beside it under the same parent.
// Tests then act through button notifications or directly on the window preferences, and check
// that page, handles, windows and preferences agree. The tables from GmViewGetCustomization tie
// these together: one index gives a window's code, its preference and its handle.
class CustomizePageTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
    }
    void TearDown() override {
        ClosePage();
        GmViewHost::TearDown();
    }
    // Map, observer side and mission are set before the view is created. A failed ASSERT_NE
    // returns from here only, not from the test.
    void StartView(bool observer) {
        SetMapAndObserver(MISSION_MAP_GAME, observer);
        MissionCliGetContext()->mission = PlainMission();
        ASSERT_NE(CreateView(), 0u);
    }
    // The page as the options window's customisation tab holds it, which then shows the handles.
    FrameId OpenPage() {
        m_page = FrameCreate(m_parent, 0, 4, DlgCustomizeProc, nullptr, nullptr);
        EXPECT_NE(m_page, 0u);
        Place(m_page, 0, 0, 600, 500);
        // The message data is the number 1 itself carried in the pointer, not an address.
        FrameBroadcastMsg(UI_MSG_NET_CANCEL, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
        return m_page;
    }
    // Zeroing m_page makes a second call harmless, which TearDown relies on after a test has
    // closed the page itself. OpenPage doesn't close an earlier page, so call this before opening
    // another.
    void ClosePage() {
        if (m_page)
            FrameDestroy(m_page);
        m_page = 0;
    }
    // The visibility boxes are not children of the page but of the scroll view's inner page, which
    // is asked for by message. Each box has its preference number as child code. The result stays
    // 0 if nothing answers.
    static FrameId List(FrameId page) {
        FrameId list = 0;
        FrameSendMsg(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_LIST), CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
        return list;
    }
    static bool Enabled(FrameId page, u32 code) { return FrameIsEnabled(FrameGetChild(page, code)); }
    static void Click(FrameId page, u32 code) { FrameNotify(FrameGetChild(page, code), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); }
    // The placement a drag of the window's handle stores.
    static PrefWindow Dragged(u32 pref, float dx) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        w.flags &= ~u32(PREF_WINDOW_DEFAULT);
        w.left += dx;
        w.right += dx;
        return w;
    }

    FrameId m_page = 0;
};

TEST_F(CustomizePageTest, EveryCustomisableWindowGetsAHandleAndTheShownOnesABox) {
    for (const bool observer : {false, true}) {
        SCOPED_TRACE(observer);
        StartView(observer);
        const GmViewCustomization &custom = *GmViewGetCustomization(observer);
        ASSERT_EQ(custom.codeCount, observer ? 9u : 26u);
        const FrameId page = OpenPage();
        const FrameId list = List(page);
        ASSERT_NE(list, 0u);
        unsigned boxes = 0;
        for (u32 i = 0; i < custom.codeCount; ++i) {
            const FrameId handle = Child(kFirstHandle + i);
            ASSERT_NE(handle, 0u) << i;
            EXPECT_TRUE(FrameIsShown(handle)) << i;
            // A box is expected only if the window exists in the view now and bit 0 of its
            // alwaysShown entry is clear. The handle is expected in either case.
            const bool listed = Child(custom.codes[i]) && !(custom.alwaysShown[i] & 1);
            const FrameId box = FrameGetChild(list, custom.prefs[i]);
            EXPECT_EQ(box != 0, listed) << i;
            if (box) {
                EXPECT_EQ(CtlBtnGetCheck(box), PrefGetWindowVisible(custom.prefs[i]) != 0) << i;
                ++boxes;
            }
        }
        // Without this the test would pass even if no window qualified for a box.
        EXPECT_GT(boxes, 0u);
        // No handle beyond the table: child 161 for a player, 144 for an observer.
        EXPECT_EQ(Child(kFirstHandle + custom.codeCount), 0u);
        // Closing the page (with the options window) takes every handle away.
        ClosePage();
        for (u32 i = 0; i < custom.codeCount; ++i)
            EXPECT_EQ(Child(kFirstHandle + i), 0u) << i;
        DestroyView();
    }
}

// The list lies in the skin border, and its boxes are as wide as the text column: the page's
// width less 210, never narrower than the inset.
TEST_F(CustomizePageTest, TheListHasItsBorderAndItsTextColumn) {
    StartView(false);
    const FrameId page = OpenPage(), list = List(page);
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_LIST), UiCtlFrameSkinProc));
    const GmViewCustomization &custom = *GmViewGetCustomization(false);
    FrameId box = 0;
    // Stops at the first window that has a box; that one stands for the column.
    for (u32 i = 0; i < custom.codeCount && !box; ++i)
        box = FrameGetChild(list, custom.prefs[i]);
    ASSERT_NE(box, 0u);
    // The two widths should give boxes of 390 and 190.
    for (const float width : {600.0f, 400.0f}) {
        Place(m_page, 0, 0, width, 500);
        Tick(16);
        Tick(16);
        Rect2f pageRect, boxRect;
        FrameGetScreenRect(page, &pageRect);
        FrameGetScreenRect(box, &boxRect);
        EXPECT_NEAR(boxRect.x1 - boxRect.x0, pageRect.x1 - pageRect.x0 - 210, 0.01f) << width;
    }
    ClosePage();
    DestroyView();
}

TEST_F(CustomizePageTest, WithoutAGameViewThePageIsEmpty) {
    const FrameId page = OpenPage(), list = List(page);
    ASSERT_NE(list, 0u);
    // With no view there is no table to walk, so the first 64 preference numbers are tried as
    // child codes.
    for (u32 pref = 0; pref < 64; ++pref)
        EXPECT_EQ(FrameGetChild(list, pref), 0u) << pref;
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
}

TEST_F(CustomizePageTest, ResetAndRevertFollowTheWindowPreferences) {
    StartView(false);
    const GmViewCustomization &custom = *GmViewGetCustomization(FALSE);
    // Two different windows, so that later steps can tell a reset or revert of all windows from
    // one that touches a single window.
    const u32 pref = custom.prefs[1], other = custom.prefs[5];
    FrameId page = OpenPage();
    // Every window at its default place: nothing to reset or revert.
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    // A drag enables both; reset puts it back and disables both.
    const PrefWindow moved = Dragged(pref, 40);
    PrefSetWindow(pref, &moved);
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    // The page opened with all windows at default, so reset also restores the opening state, and
    // revert goes off with it.
    Click(page, DLG_CUSTOMIZE_CHILD_RESET);
    EXPECT_TRUE(PrefIsWindowDefault(pref));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    // Moved again, reset is back.
    const PrefWindow movedOther = Dragged(other, -30);
    PrefSetWindow(other, &movedOther);
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    // Revert works against the places found at opening, so a new page is needed to take the moved
    // ones as its starting point. The other window keeps its shift of -30 meanwhile.
    ClosePage();

    // Opened with two windows moved, revert brings back those places after a reset.
    PrefSetWindow(pref, &moved);
    page = OpenPage();
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    // Reset compares with the defaults, revert with the opening state. Both windows are off
    // default here but unchanged since opening, so only reset is on. After the reset below it is
    // the other way round.
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    Click(page, DLG_CUSTOMIZE_CHILD_RESET);
    EXPECT_TRUE(PrefIsWindowDefault(pref));
    EXPECT_TRUE(PrefIsWindowDefault(other));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    Click(page, DLG_CUSTOMIZE_CHILD_REVERT);
    PrefWindow now;
    PrefGetWindow(pref, &now);
    EXPECT_TRUE(PrefWindowEqual(now, moved));
    PrefGetWindow(other, &now);
    EXPECT_TRUE(PrefWindowEqual(now, movedOther));
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
}

TEST_F(CustomizePageTest, UncheckingHidesTheWindowAndTheBoxFollowsItsPreference) {
    StartView(false);
    const GmViewCustomization &custom = *GmViewGetCustomization(FALSE);
    const FrameId page = OpenPage(), list = List(page);
    // codeCount stands for "none found". The search wants a window with a box, a visible
    // preference and a frame on screen, so that hiding it makes a difference. The assertion then
    // stops the test before the tables are read past their end.
    u32 index = custom.codeCount;
    for (u32 i = 0; i < custom.codeCount && index == custom.codeCount; ++i)
        if (FrameGetChild(list, custom.prefs[i]) && PrefGetWindowVisible(custom.prefs[i]) && FrameIsShown(Child(custom.codes[i])))
            index = i;
    ASSERT_LT(index, custom.codeCount);
    const u32 pref = custom.prefs[index], code = custom.codes[index];
    const FrameId box = FrameGetChild(list, pref);
    // Only the notification is sent; the test never sets the box's check itself. Preference,
    // window and check mark must all change as a result.
    FrameNotify(box, CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_FALSE(PrefGetWindowVisible(pref));
    EXPECT_FALSE(FrameIsShown(Child(code)));
    EXPECT_FALSE(CtlBtnGetCheck(box));
    // The visible bit is part of the placement the page opened with.
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_CHILD_REVERT));
    FrameNotify(box, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
    EXPECT_TRUE(PrefGetWindowVisible(pref));
    EXPECT_TRUE(FrameIsShown(Child(code)));
    // Changed elsewhere, the box follows.
    PrefSetWindowVisible(pref, FALSE);
    EXPECT_FALSE(CtlBtnGetCheck(box));
    PrefSetWindowVisible(pref, TRUE);
    EXPECT_TRUE(CtlBtnGetCheck(box));
}

}  // namespace DlgCustomizeTest
