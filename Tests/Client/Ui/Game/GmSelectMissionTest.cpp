// The mission selection dialog under a recording parent: the random entry drawn uniformly from the
// offered missions, the foe entry 0 drawn from the options and entry i taking option i - 1, the
// double click that accepts, the foe panel's map name, cancel, and the server's lists the dialog
// refuses to open with.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmSelectMission.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_select_mission_test {

// Drives the mission selection dialog as a child of a test host frame and checks what it shows and
// what it answers. Open builds the dialog from mission and foe lists; the tests then send mouse,
// click and notify messages straight to its controls and read the labels back as coded text. The
// react hook set in SetUp copies an accepted answer into m_answers. Accepting or cancelling
// destroys the dialog, so m_dialog can hold the id of a dead frame and is checked with
// FrameIsValid before use.
constexpr u32 kCode = 42 + 18;
// These ids need records in the client's mission table, because the tests read nameText through
// ConstMissionGetClientData for 27 and 300.
const std::vector<u32> kMissions = {10, 27, 300};
// The first number is the value an answer carries, the last the text id shown as the description:
// choosing entry 3 gives value 503 and text 9103.
const std::vector<GmSelectMissionFoe> kFoes = {{501, 9001, 9101}, {502, 9002, 9102}, {503, 9003, 9103}};

class GmSelectMissionTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // A fixed seed repeats the same draws on each run, so the statistical checks give a steady
        // result.
        RandomSetSeed(0x1234, 0x5678);
        // The hook also sees messages meant for other frames, hence the filter on the parent, the
        // control code and the notify id. The answer is copied because the tests read it after the
        // dialog is gone.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                if (notify->controlId == kCode && notify->notifyId == GM_SELECT_MISSION_NOTIFY_ANSWER)
                    m_answers.push_back(*static_cast<const GmSelectMissionAnswer *>(notify->notifyData));
            }
            return 0;
        };
    }
    void TearDown() override {
        // An accepted or cancelled dialog has already destroyed itself, and its old id must not be
        // destroyed again.
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        GmViewHost::TearDown();
    }
    // Returns 0 when the dialog refuses to open. m_dialog holds a single id, so close one dialog
    // before opening the next, as the draw loop does by accepting each time.
    FrameId Open(const std::vector<u32> &missions = kMissions, const std::vector<GmSelectMissionFoe> &foes = kFoes) {
        GmSelectMissionCreate create;
        for (u32 mission : missions)
            create.missions.Add(mission);
        for (const GmSelectMissionFoe &foe : foes)
            create.foes.Add(foe);
        m_dialog = FrameCreate(m_parent, 0, kCode, GmSelectMissionProc, &create, nullptr);
        // A refused creation may still hand back an id whose frame is dead or being destroyed.
        // Both count as not opened, and zeroing the id makes TearDown skip it.
        if (m_dialog && (!FrameIsValid(m_dialog) || FrameIsDestroying(m_dialog)))
            m_dialog = 0;
        return m_dialog;
    }
    // The child is a scrolling view; the frame list itself is that view's page.
    FrameId List() const { return CtlViewGetPageFrame(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_LIST)); }
    FrameId Foes() const { return FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_FOES); }
    FrameId Item(u32 code) const { return CtlFrameListGetItemFrameId(List(), code); }
    // Dispatches straight to the item's frame object. With doubleClick 0 the click only selects,
    // with 1 it also accepts.
    static void Mouse(FrameId item, u32 doubleClick) {
        FrameMsgMouse mouse = {0, doubleClick, 5, 5, 1, 1, 0};
        FrameDispatch(FrameIdGetObject(item), FRAME_MSG_MOUSE_BUTTON, &mouse, nullptr);
    }
    void Accept() { FrameSendMsg(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_ACCEPT), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    int FoeValue() const {
        // -7 is neither an option value nor the -1 used for no options, so an unanswered message
        // shows up as a failure.
        int value = -7;
        FrameSendMsg(Foes(), GM_SELECT_MISSION_FOE_MSG_GET_VALUE, &value, nullptr);
        return value;
    }
    std::u16string MapNameShown() const {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(Foes(), GM_SELECT_MISSION_FOE_CHILD_MAP_NAME), &text);
        return text.Ptr();
    }
    std::u16string FoeDescription() const {
        TArray<char16_t> text;
        // Unlike the map name, the description sits in a scrolling view, so its text is read from
        // the view's page.
        CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(Foes(), GM_SELECT_MISSION_FOE_CHILD_DESCRIPTION)),
                              &text);
        return text.Ptr();
    }

    FrameId m_dialog = 0;
    std::vector<GmSelectMissionAnswer> m_answers;
};

TEST_F(GmSelectMissionTest, TheListHoldsTheRandomEntryFirstThenEachMission) {
    ASSERT_TRUE(Open());
    std::vector<u32> codes;
    u32 code = 0;
    FrameId item = 0;
    // The code variable is both the position to continue from and the output. The walk ends when
    // the list returns no item after the last one.
    CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
        codes.push_back(code);
        CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
    }
    EXPECT_EQ(codes, (std::vector<u32>{0, 10, 27, 300}));
    TArray<char16_t> name;
    CtlTextGetCodedText(FrameGetChild(Item(0), GM_SELECT_MISSION_ITEM_CHILD_NAME), &name);
    EXPECT_EQ(std::u16string(name.Ptr()), TextEncodeId(841));
    CtlTextGetCodedText(FrameGetChild(Item(27), GM_SELECT_MISSION_ITEM_CHILD_NAME), &name);
    EXPECT_EQ(std::u16string(name.Ptr()), TextEncodeId(ConstMissionGetClientData(27)->nameText));
    // 99 is no entry's code, so reading 0 proves the selection was written.
    u32 selected = 99;
    EXPECT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 0u);
}

// 2,000 accepts of the random entry (each a dialog of its own): only offered missions, each drawn,
// none far from a third (the bound is over five standard deviations).
TEST_F(GmSelectMissionTest, TheRandomEntryDrawsUniformlyFromTheOfferedMissions) {
    constexpr int kDraws = 2000;
    std::map<u32, int> counts;
    for (int draw = 0; draw < kDraws; ++draw) {
        ASSERT_TRUE(Open());
        Accept();
        // The dialog must be gone before the next pass opens another one under the same parent and
        // code.
        ASSERT_FALSE(FrameIsValid(m_dialog));
        ASSERT_EQ(m_answers.size(), 1u);
        ++counts[m_answers[0].missionId];
        m_answers.clear();
    }
    // Checked before the loop because counts[mission] inserts a zero for a missing key. With 2000
    // / 3 = 666, each count has to lie between 546 and 786.
    ASSERT_EQ(counts.size(), kMissions.size());
    for (u32 mission : kMissions)
        EXPECT_NEAR(counts[mission], kDraws / 3, 120) << mission;
}

TEST_F(GmSelectMissionTest, FoeEntryZeroDrawsAnOptionAndEntryITakesOptionIMinusOne) {
    ASSERT_TRUE(Open());
    std::set<int> drawn;
    // Entry 0 is still selected, so each query draws anew; with 10,000 queries the chance of
    // missing one of three options is negligible.
    for (int draw = 0; draw < 10000; ++draw)
        drawn.insert(FoeValue());
    EXPECT_EQ(drawn, (std::set<int>{501, 502, 503}));
    const FrameId list = FrameGetChild(Foes(), GM_SELECT_MISSION_FOE_CHILD_LIST);
    // Three options plus the random entry.
    EXPECT_EQ(CtlDropListGetCount(list), 4u);
    for (u32 index = 1; index <= 3; ++index) {
        CtlDropListSetSelection(list, index);
        EXPECT_EQ(FoeValue(), int(kFoes[index - 1].value));
    }
    // The answer names the option, not the entry.
    CtlDropListSetSelection(list, 2);
    Accept();
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_answers[0].foeOptionValue, 502);
}

TEST_F(GmSelectMissionTest, TheFoeDescriptionFollowsTheDropList) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(FoeDescription(), TextEncodeId(839));
    // The notify is built by hand, with the entry index packed into the data pointer. Index 3
    // takes the third option and so text 9103; a null pointer is index 0, which brings back text
    // 839.
    FrameMsgNotify notify = {FrameGetChild(Foes(), GM_SELECT_MISSION_FOE_CHILD_LIST), GM_SELECT_MISSION_FOE_CHILD_LIST,
                             CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(3)), nullptr};
    FrameDispatch(FrameIdGetObject(Foes()), FRAME_MSG_NOTIFY, &notify, nullptr);
    EXPECT_EQ(FoeDescription(), TextEncodeId(9103));
    notify.notifyData = nullptr;
    FrameDispatch(FrameIdGetObject(Foes()), FRAME_MSG_NOTIFY, &notify, nullptr);
    EXPECT_EQ(FoeDescription(), TextEncodeId(839));
}

TEST_F(GmSelectMissionTest, SelectingAnEntryNamesItsMapInTheFoePanel) {
    ASSERT_TRUE(Open());
    Mouse(Item(300), 0);
    EXPECT_EQ(MapNameShown(), TextEncodeId(ConstMissionGetClientData(300)->nameText));
    Mouse(Item(0), 0);
    EXPECT_EQ(MapNameShown(), TextEncodeId(841));
    // Single clicks changed the selection twice and yet neither answered nor closed the dialog.
    EXPECT_TRUE(m_answers.empty());
    EXPECT_TRUE(FrameIsValid(m_dialog));
}

TEST_F(GmSelectMissionTest, ADoubleClickAcceptsThatMissionAtOnce) {
    ASSERT_TRUE(Open());
    Mouse(Item(27), 1);
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_answers[0].missionId, 27u);
    // The foe list was left on its random entry, so any of the three values is right.
    EXPECT_TRUE(m_answers[0].foeOptionValue >= 501 && m_answers[0].foeOptionValue <= 503);
    EXPECT_FALSE(FrameIsValid(m_dialog));
}

TEST_F(GmSelectMissionTest, CancelClosesWithoutAnAnswer) {
    ASSERT_TRUE(Open());
    FrameSendMsg(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(m_answers.empty());
}

TEST_F(GmSelectMissionTest, WithoutFoeOptionsTheValueIsMinusOne) {
    ASSERT_TRUE(Open(kMissions, {}));
    // With no options there is nothing to draw from, and the same -1 travels in the answer below.
    EXPECT_EQ(FoeValue(), -1);
    Mouse(Item(10), 1);
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_answers[0].missionId, 10u);
    EXPECT_EQ(m_answers[0].foeOptionValue, -1);
}

// The server's lists: nothing to show, or a map the client has no record of, opens nothing.
TEST_F(GmSelectMissionTest, ListsThatCannotBeShownLeaveTheDialogClosed) {
    // Captures the log so the refusal message can be looked for further down.
    CTestLog log;
    EXPECT_FALSE(Open({}));
    // MISSIONS is one past the last valid id. One bad id refuses the whole list, even though 10
    // alone would be fine.
    EXPECT_FALSE(Open({10, MISSIONS}));
    // 0 is the random entry's own id and is dropped, which leaves no mission to offer.
    EXPECT_FALSE(Open({0}));
    // Created directly because Open can't pass null creation data.
    const FrameId none = FrameCreate(m_parent, 0, kCode, GmSelectMissionProc, nullptr, nullptr);
    EXPECT_FALSE(none && FrameIsValid(none) && !FrameIsDestroying(none));
    EXPECT_TRUE(GmViewSupport::Has(log.Take(), "does not open"));
    // Duplicates and the random entry's id are dropped, the rest is offered.
    ASSERT_TRUE(Open({27, 0, 27, 10}));
    EXPECT_TRUE(Item(27) && Item(10));
    Accept();
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_TRUE(m_answers[0].missionId == 27 || m_answers[0].missionId == 10);
}

}  // namespace gm_select_mission_test
