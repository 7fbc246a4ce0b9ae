// The navigation bar, the category tabs and the cart list on the UI test host with the real cart:
// the drop spring against the exact critically damped motion, the list opening with the first
// line and closing with the last, a count of 0 turning the name red and checkout off, the
// read-only form, and the tabs' store pages.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/FrameTestHost.h"

namespace StoreNavTest {

struct Drop {
    float smooth, current, target, velocity;
};

class StoreNav : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        StoreShopCartInit();
        StoreShopCartGet()->offerFlags = 0;
        m_parent = Make(0, 0, 1);
        FrameRegisterMsg(m_parent, STORE_MSG_GO_TO_PAGE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId != m_parent)
                return 0;
            if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            else if (hdr->msgId == STORE_MSG_GO_TO_PAGE)
                m_pages.push_back(*static_cast<const u32 *>(data));
            return 0;
        };
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameTestReact() = nullptr;
        StoreShopCartGet()->lines.Free();
        FrameTestHost::TearDown();
    }
    FrameId MakeBar() {
        m_bar = FrameCreate(m_parent, 0, STORE_CHILD_NAV_BAR, StoreNavBarProc, nullptr, nullptr);
        const Coord2f pos = {0, 0}, size = {800, 32};
        FrameSetRect(m_bar, &pos, &size);
        return m_bar;
    }
    Drop GetDrop() const {
        float d[4] = {};
        EXPECT_TRUE(StoreNavBarGetDropForTest(m_bar, d));
        return {d[0], d[1], d[2], d[3]};
    }
    FrameId BarChild(u32 code) const { return FrameGetChild(m_bar, code); }
    FrameId List() const { return BarChild(STORE_NAV_CHILD_LIST); }
    // The line frames of a list, first to last.
    static std::vector<FrameId> Lines(FrameId list) {
        std::vector<FrameId> out;
        const FrameId lines = StoreCartListGetLines(list);
        FrameId line = 0;
        u32 code = 0;
        CtlFrameListGetItem(lines, CTL_FRAMELIST_REL_FIRST, 0, &line, &code);
        while (line) {
            out.push_back(line);
            FrameId next = 0;
            CtlFrameListGetItem(lines, CTL_FRAMELIST_REL_AFTER, code, &next, &code);
            line = next;
        }
        return out;
    }
    static u32 ItemOf(FrameId line) {
        u32 item = 0;
        FrameSendMsg(line, STORE_CART_LINE_MSG_GET_ITEM, nullptr, &item);
        return item;
    }
    static u32 NameColour(FrameId line) {
        u32 colour = 0;
        FrameSendMsg(line, STORE_CART_LINE_MSG_GET_NAME_COLOUR_FOR_TEST, nullptr, &colour);
        return colour;
    }
    // The player's keys in the line's count edit, over what it held.
    static void Type(FrameId line, const char16_t *text) {
        const FrameId edit = FrameGetChild(line, STORE_CART_LINE_CHILD_COUNT);
        constexpr u32 kBackspace = 18;
        CtlEditSetText(edit, *text ? u"" : u"9");
        if (!*text) {
            FrameMsgKey key = {kBackspace, 0, 0};
            FrameForwardMsg(edit, FRAME_MSG_KEY_DOWN, &key, nullptr);
        }
        for (const char16_t *c = text; *c; ++c) {
            FrameMsgKey key = {*c, 0, 0};
            FrameForwardMsg(edit, FRAME_MSG_CHAR, &key, nullptr);
        }
    }
    void Render(float dt) { StoreNavBarRenderDoneForTest(m_bar, dt); }
    // Enough loop steps for fades of 0.25 s to end and their frames to go.
    void Settle() {
        for (int i = 0; i < 20; ++i)
            Tick(50);
    }

    FrameId m_parent = 0;
    FrameId m_bar = 0;
    std::vector<u32> m_notes;
    std::vector<u32> m_pages;
};

TEST_F(StoreNav, TheBarsButtonsAndItsHiddenListAtCreation) {
    MakeBar();
    for (u32 code : {STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT, STORE_NAV_CHILD_LEAVE, STORE_NAV_CHILD_LIST})
        ASSERT_NE(BarChild(code), 0u) << code;
    EXPECT_TRUE(FrameIsEnabled(BarChild(STORE_NAV_CHILD_CART)));
    EXPECT_FALSE(FrameIsEnabled(BarChild(STORE_NAV_CHILD_CHECKOUT)));
    EXPECT_EQ(FrameGetOpacity(List()), 0.0f);
    const Drop drop = GetDrop();
    EXPECT_EQ(drop.smooth, 0.25f);
    EXPECT_EQ(drop.current, 0.0f);
    EXPECT_EQ(drop.target, 0.0f);
    // The editable list: checkout off with an empty cart, a close button.
    EXPECT_EQ(FrameTestStyles(FrameGetChild(List(), STORE_CART_LIST_CHILD_CHECKOUT), FRAME_STYLE_DISABLED),
              u32(FRAME_STYLE_DISABLED));
    EXPECT_NE(FrameGetChild(List(), STORE_CART_LIST_CHILD_CLOSE), 0u);

    // The bar's buttons notify the store frame; the leave message clicks leave.
    FrameNotify(BarChild(STORE_NAV_CHILD_LEAVE), STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
    FrameSendMsg(m_bar, STORE_NAV_MSG_EMPTY_CART, nullptr, nullptr);
    EXPECT_EQ(m_notes, (std::vector<u32>{STORE_NAV_NOTIFY_LEAVE, STORE_NAV_NOTIFY_LEAVE}));
}

TEST_F(StoreNav, TheFirstLineOpensTheListAndTheLastOneClosesIt) {
    MakeBar();
    StoreShopCartAdd(0);
    EXPECT_EQ(GetDrop().target, 1.0f);
    EXPECT_TRUE(FrameIsEnabled(BarChild(STORE_NAV_CHILD_CHECKOUT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(List(), STORE_CART_LIST_CHILD_CHECKOUT)));
    StoreShopCartAdd(13);
    ASSERT_EQ(Lines(List()).size(), 2u);
    EXPECT_EQ(ItemOf(Lines(List())[0]), 0u);
    EXPECT_EQ(ItemOf(Lines(List())[1]), 13u);

    // The cart button toggles the list; the list's close button closes it.
    FrameNotify(BarChild(STORE_NAV_CHILD_CART), STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(GetDrop().target, 0.0f);
    FrameNotify(BarChild(STORE_NAV_CHILD_CART), STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(GetDrop().target, 1.0f);
    FrameNotify(FrameGetChild(List(), STORE_CART_LIST_CHILD_CLOSE), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(GetDrop().target, 0.0f);
    // The list's checkout button goes to the checkout.
    FrameNotify(FrameGetChild(List(), STORE_CART_LIST_CHILD_CHECKOUT), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(m_notes, std::vector<u32>{STORE_NAV_NOTIFY_CHECKOUT});

    // The remove button: the line fades out and goes; the last one closes the list.
    const FrameId first = Lines(List())[0];
    FrameNotify(FrameGetChild(first, STORE_CART_LINE_CHILD_REMOVE), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(StoreShopCartFind(0), -1);
    EXPECT_EQ(GetDrop().target, 1.0f);
    Settle();
    EXPECT_FALSE(FrameIsValid(first));
    ASSERT_EQ(Lines(List()).size(), 1u);
    StoreShopCartRemove(13);
    EXPECT_EQ(GetDrop().target, 0.0f);
    EXPECT_FALSE(FrameIsEnabled(BarChild(STORE_NAV_CHILD_CHECKOUT)));
    Settle();
    EXPECT_TRUE(Lines(List()).empty());

    // The store frame's list reset closes the list.
    StoreShopCartAdd(0);
    EXPECT_EQ(GetDrop().target, 1.0f);
    FrameBroadcastMsg(STORE_MSG_LIST_RESET, nullptr, nullptr);
    EXPECT_EQ(GetDrop().target, 0.0f);
}

TEST_F(StoreNav, AProductRemovedAndAddedAgainWhileItsLineFadesKeepsItsNewLine) {
    MakeBar();
    StoreShopCartAdd(0);
    StoreShopCartRemove(0);
    StoreShopCartAdd(0);
    StoreShopCartRemove(0);
    StoreShopCartAdd(0);
    Settle();
    const std::vector<FrameId> lines = Lines(List());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ItemOf(lines[0]), 0u);
}

TEST_F(StoreNav, TheDropSpringFollowsTheExactCriticallyDampedMotion) {
    MakeBar();
    StoreShopCartAdd(0);
    ASSERT_EQ(GetDrop().target, 1.0f);
    // No time: nothing moves.
    Render(0);
    EXPECT_EQ(GetDrop().current, 0.0f);
    EXPECT_EQ(GetDrop().velocity, 0.0f);

    // x(t) = 1 - (1 + w t) e^(-w t) with w = 2 / 0.25 from rest at 0.
    const float omega = 8;
    auto exact = [&](float t) { return 1 - (1 + omega * t) * expf(-omega * t); };
    float t = 0;
    bool shownEarly = false;
    for (int step = 0; step < 60; ++step) {
        Render(1.0f / 60);
        t += 1.0f / 60;
        EXPECT_NEAR(GetDrop().current, exact(t), 0.01f) << t;
        // The list shows only once the drop passes 0.15.
        if (GetDrop().current <= STORE_NAV_LIST_SHOWN && FrameGetOpacity(List()) > 0)
            shownEarly = true;
        if (step == 2) {
            EXPECT_LT(GetDrop().current, STORE_NAV_LIST_SHOWN);
        }
    }
    EXPECT_FALSE(shownEarly);
    EXPECT_NEAR(GetDrop().current, 1.0f, 0.005f);
    Settle();
    EXPECT_EQ(FrameGetOpacity(List()), 1.0f);
    // The list hangs above the bar at the right, as high as the drop.
    Coord2f pos, size;
    FrameGetRect(List(), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, STORE_NAV_LIST_WIDTH);
    EXPECT_NEAR(size.y, STORE_NAV_LIST_HEIGHT, 0.5f);
    EXPECT_EQ(pos.x, 800 - STORE_NAV_LIST_WIDTH - STORE_NAV_LIST_RIGHT);
    EXPECT_EQ(pos.y, 32 + STORE_NAV_LIST_ABOVE);

    // Closing: it fades once the drop falls below 0.15.
    StoreShopCartRemove(0);
    Render(1.0f / 60);
    EXPECT_EQ(FrameGetOpacity(List()), 1.0f);
    for (int step = 0; step < 60; ++step)
        Render(1.0f / 60);
    Settle();
    EXPECT_EQ(FrameGetOpacity(List()), 0.0f);
}

TEST_F(StoreNav, ACountOfZeroTurnsTheNameRedAndTurnsCheckoutOff) {
    MakeBar();
    // Two products the account may hold several of.
    constexpr u32 kFirst = 13, kSecond = 21;
    ASSERT_GE(StoreShopCartRemaining(kFirst, FALSE), 4);
    ASSERT_GE(StoreShopCartRemaining(kSecond, FALSE), 4);
    StoreShopCartAdd(kFirst);
    StoreShopCartAdd(kSecond);
    Tick(10);
    const std::vector<FrameId> lines = Lines(List());
    ASSERT_EQ(lines.size(), 2u);
    const FrameId checkout = FrameGetChild(List(), STORE_CART_LIST_CHILD_CHECKOUT);
    EXPECT_EQ(NameColour(lines[0]), STORE_CART_LINE_NAME_COLOUR);
    EXPECT_TRUE(FrameIsEnabled(checkout));

    struct Case {
        FrameId line;
        const char16_t *typed;
        const char *name;
        i32 countFirst, countSecond;
        u32 colour;
        bool filled;
    };
    const Case cases[] = {
        {lines[0], u"0", "first 0", 0, 1, STORE_CART_LINE_ZERO_COLOUR, false},
        {lines[1], u"2", "second 2, first still 0", 0, 2, STORE_CART_LINE_NAME_COLOUR, false},
        {lines[0], u"", "first empty: 0", 0, 2, STORE_CART_LINE_ZERO_COLOUR, false},
        {lines[0], u"3", "first 3", 3, 2, STORE_CART_LINE_NAME_COLOUR, true},
    };
    for (const Case &c : cases) {
        Type(c.line, c.typed);
        Tick(10);
        EXPECT_EQ(StoreShopCartGetCount(kFirst), c.countFirst) << c.name;
        EXPECT_EQ(StoreShopCartGetCount(kSecond), c.countSecond) << c.name;
        EXPECT_EQ(NameColour(c.line), c.colour) << c.name;
        EXPECT_EQ(FrameIsEnabled(checkout), c.filled) << c.name;
        EXPECT_EQ(StoreCartIsFilled(), BOOL(c.filled)) << c.name;
        // The store frame tells the bar after each cart change.
        FrameSendMsg(m_bar, STORE_NAV_MSG_CART_FILLED, reinterpret_cast<void *>(uintptr_t(c.filled)), nullptr);
        EXPECT_EQ(FrameIsEnabled(BarChild(STORE_NAV_CHILD_CHECKOUT)), c.filled) << c.name;
    }
    // A count the cart sets reaches its line.
    StoreShopCartSetCount(kFirst, 0);
    EXPECT_EQ(NameColour(lines[0]), STORE_CART_LINE_ZERO_COLOUR);
    StoreShopCartAdd(kFirst);
    EXPECT_EQ(StoreShopCartGetCount(kFirst), 1);
    EXPECT_EQ(NameColour(lines[0]), STORE_CART_LINE_NAME_COLOUR);
}

TEST_F(StoreNav, TheReadOnlyListShowsTheCartWithoutButtonsOrNotes) {
    StoreShopCartAdd(0);
    StoreShopCartAdd(13);
    const FrameId list =
        FrameCreate(m_parent, STORE_CART_LIST_STYLE_READ_ONLY, 5, StoreCartListProc, nullptr, nullptr);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT), 0u);
    EXPECT_EQ(FrameGetChild(list, STORE_CART_LIST_CHILD_CLOSE), 0u);
    const std::vector<FrameId> lines = Lines(list);
    ASSERT_EQ(lines.size(), 2u);
    for (FrameId line : lines)
        EXPECT_NE(FrameTestStyles(line, 0x1000), 0u);
    StoreShopCartAdd(19);
    StoreShopCartRemove(0);
    Settle();
    ASSERT_EQ(Lines(list).size(), 2u);
    EXPECT_EQ(ItemOf(Lines(list)[0]), 13u);
    EXPECT_EQ(ItemOf(Lines(list)[1]), 19u);
    EXPECT_TRUE(m_notes.empty());
}

TEST_F(StoreNav, EachTabOpensItsStorePageAndIsTheSelectedOne) {
    const FrameId tabs = FrameCreate(m_parent, 0, STORE_CHILD_CATEGORIES, StoreCategoryTabsProc, nullptr, nullptr);
    ASSERT_NE(FrameGetChild(tabs, 0), 0u);
    ASSERT_NE(FrameGetChild(tabs, 1), 0u);
    FrameNotify(FrameGetChild(tabs, 0), STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
    FrameNotify(FrameGetChild(tabs, 1), STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_pages, (std::vector<u32>{1, 0}));
}

}  // namespace StoreNavTest
