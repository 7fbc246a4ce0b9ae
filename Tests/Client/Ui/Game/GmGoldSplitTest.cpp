// The gold split dialog over a real gold edit and the item client's gold: OK following the amount,
// Max filling in the maximum without an amount notification, OK reporting the edit's amount at the
// click while the dialog still exists, Cancel, the Max label and the cut when the carried gold
// changes, a maximum below the minimum, and the storage limits on amounts no wrap may touch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemText.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmGoldSplit.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace GmGoldSplitTestNs {

constexpr u32 kCode = 105;
constexpr u32 kBackspace = 18;

class GmGoldSplitTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        ItemCliGetContext()->playerInventory = &m_inventory;
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *notify = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_parent && notify->controlId == kCode &&
                notify->notifyId == GM_GOLD_SPLIT_NOTIFY_AMOUNT)
                m_reported.push_back({u32(uintptr_t(notify->notifyData)), FrameIsValid(m_dialog) &&
                                                                              !FrameIsDestroying(m_dialog)});
            else if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_dialog &&
                     notify->controlId == GM_GOLD_SPLIT_CHILD_EDIT)
                m_editNotes.push_back(notify->notifyId);
            else if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && data)
                m_maxLabel = static_cast<const char16_t *>(data);
            return 0;
        };
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        ItemCliGetContext()->playerInventory = nullptr;
        CtlTestHost::TearDown();
    }

    // The dialog as the game view opens it, watched from its top class and the Max button's.
    FrameId Open(u32 carried, u32 styles = 0, u32 stored = 0) {
        m_inventory.m_gold = carried;
        m_inventory.m_goldStorage = stored;
        const std::u16string prompt = TextEncodeId(809), ok = TextEncodeId(808);
        GmGoldSplitCreateParam param = {prompt.c_str(), ok.c_str()};
        m_dialog = FrameCreate(m_parent, styles, kCode, GmGoldSplitProc, &param, nullptr);
        FrameAddClass(m_dialog, FrameTestProc, 0);
        FrameAddClass(Child(GM_GOLD_SPLIT_CHILD_MAX), FrameTestProc, 0);
        m_editNotes.clear();
        m_reported.clear();
        return m_dialog;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    FrameId Edit() const { return Child(GM_GOLD_SPLIT_CHILD_EDIT); }
    u32 Amount() const {
        u32 amount = ~0u;
        FrameSendMsg(Edit(), GOLD_EDIT_MSG_GET_AMOUNT, nullptr, &amount);
        return amount;
    }
    u32 Max() const {
        u32 max = ~0u;
        FrameSendMsg(Edit(), GOLD_EDIT_MSG_GET_MAX, nullptr, &max);
        return max;
    }
    bool OkEnabled() const { return FrameIsEnabled(Child(GM_GOLD_SPLIT_CHILD_OK)); }

public:   // the cases' steps
    void Press(u32 button) { FrameSendMsg(Child(button), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    // Typed at the end of a box of the gold edit ('\b' a backspace).
    void Type(u32 box, const char *keys) {
        const FrameId edit = FrameGetChild(Edit(), box);
        for (const char *k = keys; *k; ++k) {
            FrameMsgKey key = {*k == '\b' ? kBackspace : u32(*k), 0, 0};
            FrameForwardMsg(edit, *k == '\b' ? FRAME_MSG_KEY_DOWN : FRAME_MSG_CHAR, &key, nullptr);
        }
    }
    void GoldChanges(u32 carried, u32 stored = 0) {
        m_inventory.m_gold = carried;
        m_inventory.m_goldStorage = stored;
        WorldItemGold gold = {1, carried};
        FrameBroadcastMsg(UI_MSG_ITEM_GOLD, &gold, nullptr);
    }

protected:
    static std::u16string Label(u32 max) {
        const std::u16string gold = ItemCliGoldToText(max, 1);
        return TextEncode(GM_GOLD_SPLIT_TEXT_MAX, TEXT_PARAM_CODED_1, gold.c_str(), 0);
    }

    struct Report {
        u32 amount;
        bool dialogAlive;
        bool operator==(const Report &) const = default;
    };
    CInventory m_inventory;
    FrameId m_dialog = 0;
    std::vector<u32> m_editNotes;
    std::vector<Report> m_reported;
    std::u16string m_maxLabel;
};

TEST_F(GmGoldSplitTest, TheMaxLabelSplitsThousandsAndUnits) {
    EXPECT_EQ(std::u16string(ItemCliGoldToText(1500, 1)), TextEncode(2500, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 500, 0));
    EXPECT_EQ(std::u16string(ItemCliGoldToText(2000, 1)), TextEncode(2499, TEXT_PARAM_NUM_1, 2, 0));
    EXPECT_EQ(std::u16string(ItemCliGoldToText(999, 1)), TextEncode(2498, TEXT_PARAM_NUM_1, 999, 0));
}

TEST_F(GmGoldSplitTest, OkFollowsTheAmountMaxFillsItAndTheCarriedGoldRelabelsAndCuts) {
    const struct {
        const char *name;
        std::function<void(GmGoldSplitTest &)> act;
        bool ok;
        u32 amount, max;
        std::vector<u32> notes;   // the edit's notifications to the dialog
    } cases[] = {
        {"nothing yet", [](GmGoldSplitTest &) {}, false, 0, 5000, {}},
        {"5 typed", [](GmGoldSplitTest &t) { t.Type(GOLD_EDIT_CHILD_GOLD, "5"); }, true, 5, 5000, {6}},
        {"5 typed, then 0", [](GmGoldSplitTest &t) { t.Type(GOLD_EDIT_CHILD_GOLD, "5\b"); }, false, 0, 5000, {6, 6}},
        {"2 platinum typed", [](GmGoldSplitTest &t) { t.Type(GOLD_EDIT_CHILD_PLATINUM, "\b2"); }, true, 2000, 5000,
         {6}},
        {"beyond the maximum: dropped", [](GmGoldSplitTest &t) { t.Type(GOLD_EDIT_CHILD_PLATINUM, "\b9"); }, false, 0,
         5000, {}},
        {"Max", [](GmGoldSplitTest &t) { t.Press(GM_GOLD_SPLIT_CHILD_MAX); }, true, 5000, 5000, {}},
        {"picked up to 1,500", [](GmGoldSplitTest &t) { t.GoldChanges(1500); }, false, 0, 1500, {7}},
        {"2,000 typed, then down to 1,200: cut", [](GmGoldSplitTest &t) {
             t.Type(GOLD_EDIT_CHILD_PLATINUM, "\b2");
             t.GoldChanges(1200);
         }, true, 1200, 1200, {6, 6, 7}},
        {"5 typed, then none carried", [](GmGoldSplitTest &t) {
             t.Type(GOLD_EDIT_CHILD_GOLD, "5");
             t.GoldChanges(0);
         }, false, 0, 0, {6, 6, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open(5000);
        ASSERT_TRUE(Edit());
        EXPECT_EQ(FrameGetFocus(), Edit());
        c.act(*this);
        EXPECT_EQ(OkEnabled(), c.ok);
        EXPECT_EQ(Amount(), c.amount);
        EXPECT_EQ(Max(), c.max);
        EXPECT_EQ(m_editNotes, c.notes);
        FrameDestroy(m_dialog);
    }
}

// The Max label follows the maximum the carried gold gives.
TEST_F(GmGoldSplitTest, TheMaxLabelFollowsTheCarriedGold) {
    for (u32 carried : {1500u, 2000u, 999u}) {
        SCOPED_TRACE(carried);
        Open(5000);
        m_maxLabel.clear();
        GoldChanges(carried);
        EXPECT_EQ(m_maxLabel, Label(carried));
        FrameDestroy(m_dialog);
    }
}

// OK reports what the edit holds at the click (set here without a notification), to a parent
// that still sees the dialog; Cancel reports nothing. Both close it.
TEST_F(GmGoldSplitTest, OkReportsTheEditsAmountWhileTheDialogExistsAndCancelNothing) {
    Open(5000);
    Type(GOLD_EDIT_CHILD_GOLD, "5");
    FrameSendMsg(Edit(), GOLD_EDIT_MSG_SET_AMOUNT, reinterpret_cast<void *>(uintptr_t(777)), nullptr);
    const FrameId dialog = m_dialog;
    Press(GM_GOLD_SPLIT_CHILD_OK);
    EXPECT_EQ(m_reported, (std::vector<Report>{{777, true}}));
    EXPECT_TRUE(!FrameIsValid(dialog) || FrameIsDestroying(dialog));

    Open(5000);
    Type(GOLD_EDIT_CHILD_GOLD, "5");
    Press(GM_GOLD_SPLIT_CHILD_CANCEL);
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(!FrameIsValid(m_dialog) || FrameIsDestroying(m_dialog));

    // A maximum that falls below the minimum closes it without a report.
    Open(5000);
    FrameSendMsg(Edit(), GOLD_EDIT_MSG_SET_MIN, reinterpret_cast<void *>(uintptr_t(10)), nullptr);
    GoldChanges(5);
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(!FrameIsValid(m_dialog) || FrameIsDestroying(m_dialog));
}

// Deposits and withdrawals: the limits hold whatever the server says the purse and the storage
// hold, and the storage's changes move the maximum too.
TEST_F(GmGoldSplitTest, StorageLimitsHoldForAnyAmounts) {
    const struct {
        u32 styles, carried, stored, max;
    } cases[] = {
        {GM_GOLD_SPLIT_STYLE_DEPOSIT, 5000, 0, 5000},
        {GM_GOLD_SPLIT_STYLE_DEPOSIT, 0xFFFFFFF0u, 999000, 1000},
        {GM_GOLD_SPLIT_STYLE_DEPOSIT, 5000, 0xFFFFFFF0u, 0},
        {GM_GOLD_SPLIT_STYLE_WITHDRAW, 99000, 5000, 1000},
        {GM_GOLD_SPLIT_STYLE_WITHDRAW, 0xFFFFFFF0u, 5000, 0},
        {GM_GOLD_SPLIT_STYLE_WITHDRAW, 0, 0xFFFFFFF0u, 100000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.styles << " " << c.carried << " " << c.stored);
        Open(c.carried, c.styles, c.stored);
        EXPECT_EQ(Max(), c.max);
        FrameDestroy(m_dialog);
    }
    Open(5000, GM_GOLD_SPLIT_STYLE_DEPOSIT, 0);
    m_inventory.m_goldStorage = 998000;
    WorldItemGold stored = {1, 998000};
    FrameBroadcastMsg(UI_MSG_ITEM_GOLD_STORAGE, &stored, nullptr);
    EXPECT_EQ(Max(), 2000u);
    EXPECT_EQ(m_maxLabel, Label(2000));
}

}  // namespace GmGoldSplitTestNs
