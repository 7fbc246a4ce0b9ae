// The store's page machine on the UI test host: the rows each state shows against the masks of
// the page table, hidden pages kept, the Next buttons live exactly with a next link, leaving with
// and without a cart, the local messages and the close.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"
#include "Tests/TestSupport.h"

namespace StoreFrameTest {

using storetest::TakeRequests;

// The page table's state masks, row by row.
constexpr u32 kMasks[STORE_PAGE_ROWS] = {0x30,  0x18,  0x4D,  0x600, 0x680, 0x1,        0x1,
                                         0x2,   0x4,   0x8,   0x4,   0x30,  0x20,       0xFFFFFEFF,
                                         0x40,  0x80,  0x780, 0x100, 0x600, 0x780,      0x641};

std::vector<u32> RowsOfMask(u32 state) {
    std::vector<u32> rows;
    for (u32 code = 0; code < STORE_PAGE_ROWS; ++code)
        if (kMasks[code] & (1u << state))
            rows.push_back(code);
    return rows;
}

class StoreFrame : public storetest::StoreHost {};

TEST_F(StoreFrame, AFreshStoreShowsTheLinkRowsUnderItsFormsAndAsksToOpen) {
    // The forms' sizes tell which was applied last.
    const int base[2] = {300, 200}, link[2] = {400, 250};
    const int control[][8] = {{999, 0, 0, 10, 10, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0}};
    const FrameId scratch = Make(0, 0, 90);
    FrameRegisterForm(scratch, u"Store-Base", base, 1, control);
    FrameRegisterForm(scratch, u"Store-Link", link, 1, control);
    FrameDestroy(scratch);

    Open(7, 0x10, 0);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{0, 1, 11, 13}));
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_CHILD_BTN_NEXT)));
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_CHILD_BTN_CANCEL)));
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"open 7"});
    EXPECT_NE(Child(STORE_CHILD_NET_CANCEL), 0u);
    EXPECT_EQ(StoreShopCartGet()->offerFlags, 0x10u);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    EXPECT_EQ(State().next, -1);
    Coord2f measured;
    FrameMeasureUnbounded(&measured, m_store);
    EXPECT_EQ(measured.x, 400.0f);

    // The start page has no form of its own: the base one stays.
    StoreSetStateForTest(m_store, STORE_STATE_START);
    FrameMeasureUnbounded(&measured, m_store);
    EXPECT_EQ(measured.x, 300.0f);
}

TEST_F(StoreFrame, EveryStateShowsTheRowsOfItsMaskAndKeepsHiddenPages) {
    Open();
    const FrameId logo = Child(STORE_CHILD_LOGO), link = Child(STORE_CHILD_LINK_EXISTING);
    for (u32 state = 0; state < STORE_STATES; ++state) {
        SCOPED_TRACE(state);
        StoreSetStateForTest(m_store, state);
        EXPECT_EQ(ShownRows(), RowsOfMask(state));
        for (u32 code = 0; code < STORE_PAGE_ROWS; ++code)
            if (const FrameId child = Child(code); child && !(kMasks[code] & (1u << state))) {
                EXPECT_FALSE(FrameIsEnabled(child)) << code;
                EXPECT_EQ(FrameGetOpacity(child), 0.0f) << code;
            }
    }
    // Back to the first state: the same frames, faded in again.
    StoreSetStateForTest(m_store, STORE_STATE_LINK_CHOICE);
    EXPECT_EQ(ShownRows(), RowsOfMask(STORE_STATE_LINK_CHOICE));
    EXPECT_EQ(Child(STORE_CHILD_LOGO), logo);
    EXPECT_EQ(Child(STORE_CHILD_LINK_EXISTING), link);
}

// The program's own forms on the 1024 x 768 screen: every row a state shows gets a place on it,
// and the state's page lies clear of the logo, the bars and the buttons around it.
TEST_F(StoreFrame, TheProgramsFormsPlaceEveryShownRowOnTheScreenAndKeepThePageClear) {
    FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
    const std::set<u32> pages = {STORE_CHILD_CHECKOUT,      STORE_CHILD_CONFIRM, STORE_CHILD_CREATE_LOGIN,
                                 STORE_CHILD_CREATE_NEW,    STORE_CHILD_PHONE,   STORE_CHILD_PROMO,
                                 STORE_CHILD_LINK_EXISTING, STORE_CHILD_START,   STORE_CHILD_PRODUCTS};
    // The game frame the store opens in covers the screen.
    const Coord2f origin = {0, 0}, screen = {1024, 768};
    FrameSetRect(m_parent, &origin, &screen);
    Open();
    for (u32 state = 0; state < STORE_STATES; ++state) {
        SCOPED_TRACE(state);
        StoreSetStateForTest(m_store, state);
        const std::vector<u32> rows = ShownRows();
        std::map<u32, Rect2f> rects;
        for (u32 code : rows) {
            Rect2f r;
            FrameGetScreenRect(Child(code), &r);
            EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 1024 && r.y1 <= 768 && r.x1 > r.x0 && r.y1 > r.y0)
                << "row " << code << ": " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
            rects[code] = r;
        }
        unsigned shownPages = 0;
        for (const auto &[page, p] : rects) {
            if (!pages.count(page))
                continue;
            ++shownPages;
            for (const auto &[code, r] : rects) {
                const bool overlap = code != page && p.x0 < r.x1 && r.x0 < p.x1 && p.y0 < r.y1 && r.y0 < p.y1;
                EXPECT_FALSE(overlap) << page << " over " << code;
            }
        }
        EXPECT_EQ(shownPages, 1u);
    }
}

TEST_F(StoreFrame, NextButtonsAreLiveExactlyWithANextLinkTheMarkIncluded) {
    Open();
    struct Case {
        u32 state;
        u32 button;
        u32 page;        // the page whose notification sets the link
        u32 notifyId;
        u32 expectNext;  // the link set with data 1
    };
    const Case cases[] = {
        {STORE_STATE_CHECKOUT, STORE_CHILD_CHECKOUT_NEXT, STORE_CHILD_CHECKOUT, 6, STORE_STATE_MARK},
        {STORE_STATE_CREATE_LOGIN, STORE_CHILD_NEW_NEXT, STORE_CHILD_CREATE_LOGIN, 6, STORE_STATE_MARK},
        {STORE_STATE_CREATE_NEW, STORE_CHILD_BTN_NEXT, STORE_CHILD_CREATE_NEW, 6, STORE_STATE_CREATE_LOGIN},
        {STORE_STATE_LINK_LOGIN, STORE_CHILD_LOGIN_NEXT, STORE_CHILD_LINK_EXISTING, 6, STORE_STATE_MARK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        StoreSetStateForTest(m_store, c.state);
        Notify(c.page, c.notifyId, 0);
        EXPECT_EQ(State().next, -1);
        EXPECT_FALSE(FrameIsEnabled(Child(c.button)));
        Notify(c.page, c.notifyId, 1);
        EXPECT_EQ(State().state, c.state);
        EXPECT_EQ(State().next, i32(c.expectNext));
        EXPECT_TRUE(FrameIsEnabled(Child(c.button)));
        Notify(c.page, c.notifyId, 0);
        EXPECT_FALSE(FrameIsEnabled(Child(c.button)));
    }
    // The link page's choice of a new account: state 4 leads on to the personal data.
    Notify(STORE_CHILD_LINK_EXISTING, 7, 0);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    EXPECT_EQ(State().next, i32(STORE_STATE_CREATE_NEW));
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_CHILD_BTN_NEXT)));
    Notify(STORE_CHILD_BTN_NEXT, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(State().state, STORE_STATE_CREATE_NEW);
    // Back returns to the choice.
    Notify(STORE_CHILD_BTN_PREV, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    // A page hidden in the state has no say.
    StoreSetStateForTest(m_store, STORE_STATE_START);
    Notify(STORE_CHILD_CHECKOUT, 6, 1);
    EXPECT_EQ(State().next, -1);
}

TEST_F(StoreFrame, LeavingFromTheNavigationBarClosesAtOnceOnlyWithAnEmptyCart) {
    OpenToStart(176);
    ASSERT_EQ(State().state, STORE_STATE_START);
    StoreShopCartAdd(0);
    EXPECT_EQ(State().next, i32(STORE_STATE_LINK_CHOICE));  // filled, no linked account: link first
    Notify(STORE_CHILD_NAV_BAR, 71);
    const FrameId ask = Child(STORE_CHILD_ASK_LEAVE);
    ASSERT_NE(ask, 0u);
    EXPECT_TRUE(TakeNotes().empty());
    // Yes empties the cart and tells the navigation bar, whose leave goes on: the store closes.
    FrameNotify(ask, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(StoreShopCartGet()->lines.Count(), 0u);
    EXPECT_EQ(State().next, -1);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{STORE_NOTIFY_CLOSED});
    EXPECT_FALSE(FrameIsEnabled(m_store));
}

TEST_F(StoreFrame, CartChangesSetTheShopPagesNextLinkAndTellTheNavigationBar) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    EXPECT_EQ(State().next, i32(STORE_STATE_LINK_CHOICE));
    // The navigation bar's checkout is live.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Child(STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_CHECKOUT)));
    // A count of 0 makes the cart count as empty.
    StoreShopCartSetCount(0, 0);
    EXPECT_EQ(State().next, -1);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Child(STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_CHECKOUT)));
    StoreShopCartRemove(0);
    EXPECT_EQ(State().next, -1);

    // With a linked account the checkout is next; the navigation bar's checkout goes there.
    FrameDestroy(m_store);
    TakeRequests();
    OpenToStart();
    StoreShopCartAdd(0);
    EXPECT_EQ(State().next, i32(STORE_STATE_CHECKOUT));
    Notify(STORE_CHILD_NAV_BAR, 70);
    EXPECT_EQ(State().state, STORE_STATE_CHECKOUT);
    // Its message 71 asks for the totals a second later.
    TakeRequests();
    Tick(500);
    EXPECT_TRUE(TakeRequests().empty());
    Tick(600);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"subtotal 1 1x1"});
    // Emptied on the checkout page: back to the page before.
    StoreShopCartClear();
    EXPECT_EQ(State().state, STORE_STATE_START);
}

TEST_F(StoreFrame, LocalMessagesAnswerTheCartAndStorePageAndMoveBetweenPages) {
    OpenToStart();
    StoreShopCart *cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_DATA, &cart, nullptr);
    EXPECT_EQ(cart, StoreShopCartGet());

    u32 page = 1;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_STORE_LAST);
    u32 shown = 99;
    // Pages ask the store frame itself.
    FrameSendMsg(m_store, STORE_MSG_GET_STORE_PAGE, &shown, nullptr);
    EXPECT_EQ(shown, 1u);
    page = 7;  // no such store page
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_STORE_LAST);

    u32 category = 16;
    FrameBroadcastMsg(STORE_MSG_SELECT, &category, nullptr);
    EXPECT_EQ(State().category, 16u);

    // The promotion page returns to the start page, from the logo as from itself.
    FrameBroadcastMsg(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_PROMO);
    Notify(STORE_CHILD_PROMO, 6);
    EXPECT_EQ(State().state, STORE_STATE_START);
    // The logo on a store page leads to the start page.
    page = 0;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    Notify(STORE_CHILD_LOGO, STORE_LOGO_NOTIFY_CLICK);
    EXPECT_EQ(State().state, STORE_STATE_START);

    FrameBroadcastMsg(STORE_MSG_SHOW_WAIT, nullptr, nullptr);
    EXPECT_NE(Child(STORE_CHILD_WAIT_PURCHASE), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_store));
}

TEST_F(StoreFrame, GetStorePageOutsideTheStorePagesIsFatal) {
    OpenToStart();
    u32 shown = 0;
    EXPECT_EXIT(FrameSendMsg(m_store, STORE_MSG_GET_STORE_PAGE, &shown, nullptr), testing::ExitedWithCode(1),
                "currentState >= STORE_STATE_STORE_START");
}

TEST_F(StoreFrame, PhoneChoiceWithoutAnAccountGoesToTheLinkPages) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    u32 index = 0;
    FrameBroadcastMsg(STORE_MSG_PHONE_CHOSEN, &index, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    EXPECT_EQ(State().phoneFlow, 1u);
    EXPECT_EQ(State().prev, i32(STORE_STATE_START));
    Notify(STORE_CHILD_BTN_CANCEL, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(State().state, STORE_STATE_START);
}

TEST_F(StoreFrame, SuspendConfirmationAndCancelBoxesCloseTheStore) {
    struct Case {
        const char *name;
        u32 child;
        u32 notifyId;
    };
    for (const Case &c : {Case{"net cancel", STORE_CHILD_NET_CANCEL, DLG_MSG_NOTIFY_CANCEL},
                          Case{"confirmation", STORE_CHILD_CONFIRM, 6}}) {
        SCOPED_TRACE(c.name);
        Open();
        if (c.child == STORE_CHILD_CONFIRM)
            StoreSetStateForTest(m_store, STORE_STATE_CONFIRM);
        Notify(c.child, c.notifyId);
        EXPECT_EQ(TakeNotes(), std::vector<u32>{STORE_NOTIFY_CLOSED});
        FrameDestroy(m_store);
        EXPECT_EQ(TakeRequests().back(), "close");
    }
    Open();
    u32 suspend[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, suspend, nullptr);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{STORE_NOTIFY_CLOSED});
}

}  // namespace StoreFrameTest
