// The skill list under a recording owner: entries with their copies, the selection and its
// notification, the card following it, skills beyond the table, the drag queries of a row and the
// sealed-deck choice broadcast.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_ctl_sk_list_test {

constexpr u32 kCode = 3;
constexpr u32 kSkillA = 10, kSkillB = 11, kSkillC = 12;

void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

class GmCtlSkListTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_parent)
                return OnNotify(static_cast<const FrameMsgNotify *>(data));
            if (hdr->msgId == UI_MSG_SKILL_LIST_SELECT && data)
                m_sealed.push_back(*static_cast<const GmCtlSkListSealed *>(data));
            return 0;
        };
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        if (m_list && FrameIsValid(m_list))
            FrameDestroy(m_list);
        MissionCliGetContext()->mission = MISSION_NONE;
        GmViewHost::TearDown();
    }
    int OnNotify(const FrameMsgNotify *notify) {
        if (notify->controlId != kCode)
            return 0;
        m_notes.push_back(notify->notifyId);
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
            m_selections.push_back(*static_cast<const GmCtlSkListEntry *>(notify->notifyData));
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW)
            *static_cast<u32 *>(notify->notifyParam) = m_allowDrag;
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE) {
            auto *size = static_cast<float *>(notify->notifyParam);
            m_dragSize = {size[0], size[1]};
        }
        return 1;
    }

    FrameId Make(u32 styles = 0) {
        m_list = Place(FrameCreate(m_parent, styles, kCode, GmCtlSkListProc, nullptr, nullptr), 0, 0, 300, 400);
        Tick(16);
        return m_list;
    }
    void Add(u32 skill, u32 flags = 0) {
        GmCtlSkListEntry entry = {skill, flags};
        FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_ADD, &entry, nullptr);
    }
    u32 Copies(u32 skill) const {
        u32 n = 99;
        FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT, Value(skill), &n);
        return n;
    }
    u32 Empty() const {
        u32 n = 99;
        FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &n);
        return n;
    }
    GmCtlSkListEntry Selection() const {
        GmCtlSkListEntry entry = {99, 99};
        FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry);
        return entry;
    }
    FrameId Page() const { return CtlViewGetPageFrame(FrameGetChild(m_list, GM_CTL_SKILL_LIST_CHILD_ENTRIES)); }
    FrameId Row(u32 skill, u32 copy = 0) const { return CtlFrameListGetItemFrameId(Page(), GmCtlSkListEntryCode(skill, copy)); }
    std::u16string CardName() const {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(FrameGetChild(m_list, GM_CTL_SKILL_LIST_CHILD_CARD), GM_CTL_SKILL_CARD_CHILD_NAME),
                            &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }

    FrameId m_list = 0;
    std::vector<u32> m_notes;
    std::vector<GmCtlSkListEntry> m_selections;
    std::vector<GmCtlSkListSealed> m_sealed;
    u32 m_allowDrag = 0;
    std::pair<float, float> m_dragSize = {0, 0};
};

bool Same(const GmCtlSkListEntry &a, const GmCtlSkListEntry &b) {
    return a.skillId == b.skillId && a.flags == b.flags;
}

// Copies of a skill are separate rows numbered from 0; removing takes the last copy; the first
// entry of an empty list is selected and reported; clearing reports the loss of the selection.
TEST_F(GmCtlSkListTest, EntriesCopiesAndTheFirstSelection) {
    Make();
    EXPECT_EQ(Empty(), 1u);
    EXPECT_TRUE(Same(Selection(), {0, 0}));
    Add(kSkillA, GM_CTL_SKILL_LIST_ENTRY_OWNED);
    Add(kSkillA);
    Add(kSkillB);
    EXPECT_EQ(Empty(), 0u);
    EXPECT_EQ(Copies(kSkillA), 2u);
    EXPECT_EQ(Copies(kSkillB), 1u);
    EXPECT_EQ(Copies(kSkillC), 0u);
    EXPECT_TRUE(Row(kSkillA, 1));
    ASSERT_EQ(m_selections.size(), 1u);
    EXPECT_TRUE(Same(m_selections[0], {kSkillA, GM_CTL_SKILL_LIST_ENTRY_OWNED}));
    EXPECT_TRUE(Same(Selection(), {kSkillA, GM_CTL_SKILL_LIST_ENTRY_OWNED}));
    EXPECT_EQ(CardName(), std::u16string(TextEncodeId(ConstSkillGet(kSkillA)->nameText)));

    // The second copy goes first; a skill that is not listed changes nothing.
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(kSkillA), nullptr);
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(kSkillC), nullptr);
    EXPECT_EQ(Copies(kSkillA), 1u);
    EXPECT_FALSE(Row(kSkillA, 1));
    EXPECT_TRUE(Same(Selection(), {kSkillA, GM_CTL_SKILL_LIST_ENTRY_OWNED}));

    m_selections.clear();
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Empty(), 1u);
    ASSERT_EQ(m_selections.size(), 1u);
    EXPECT_TRUE(Same(m_selections[0], {0, 0}));
    EXPECT_TRUE(Same(Selection(), {0, 0}));
}

// Selecting by skill reports the entry and shows it on the card; removing the selected entry
// moves the selection to its neighbour; a list without a card has none.
TEST_F(GmCtlSkListTest, SelectionFollowsMessagesAndRemovals) {
    Make();
    Add(kSkillA);
    Add(kSkillB, GM_CTL_SKILL_LIST_ENTRY_TAG_B);
    Add(kSkillC);
    m_selections.clear();
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(kSkillB), nullptr);
    ASSERT_FALSE(m_selections.empty());
    EXPECT_TRUE(Same(m_selections.back(), {kSkillB, GM_CTL_SKILL_LIST_ENTRY_TAG_B}));
    EXPECT_EQ(CardName(), std::u16string(TextEncodeId(ConstSkillGet(kSkillB)->nameText)));
    // A skill that is not listed leaves the selection.
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(kSkillC + 1), nullptr);
    EXPECT_TRUE(Same(Selection(), {kSkillB, GM_CTL_SKILL_LIST_ENTRY_TAG_B}));

    m_selections.clear();
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(kSkillB), nullptr);
    EXPECT_TRUE(Same(Selection(), {kSkillC, 0}));
    ASSERT_FALSE(m_selections.empty());
    EXPECT_TRUE(Same(m_selections.back(), {kSkillC, 0}));

    FrameDestroy(m_list);
    Make(GM_CTL_SKILL_LIST_STYLE_NO_CARD);
    EXPECT_FALSE(FrameGetChild(m_list, GM_CTL_SKILL_LIST_CHILD_CARD));
    Add(kSkillA);
    EXPECT_TRUE(Same(Selection(), {kSkillA, 0}));
}

// A skill the table lacks is not listed; the list goes on with one line.
TEST_F(GmCtlSkListTest, SkillsBeyondTheTableAreSkipped) {
    Make();
    CTestLog log;
    Add(SKILLS);
    Add(SKILLS + 7);
    Add(kSkillA);
    EXPECT_EQ(Copies(kSkillA), 1u);
    EXPECT_EQ(Copies(SKILLS), 0u);
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(SKILLS), nullptr);
    FrameSendMsg(m_list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(SKILLS), nullptr);
    unsigned lines = 0;
    for (const std::string &line : log.Take())
        lines += line.find("beyond the table") != std::string::npos;
    EXPECT_EQ(lines, 2u);
    EXPECT_TRUE(Same(Selection(), {kSkillA, 0}));
}

// A press selects the row and asks the owner whether the skill may be dragged; only then is the
// icon size asked.
TEST_F(GmCtlSkListTest, APressAsksTheOwnerBeforeADrag) {
    Make();
    Add(kSkillA);
    Add(kSkillB);
    FrameMsgMouse press = {};
    m_notes.clear();
    FrameForwardMsg(Row(kSkillB), FRAME_MSG_MOUSE_BUTTON, &press, nullptr);
    EXPECT_TRUE(Same(Selection(), {kSkillB, 0}));
    EXPECT_EQ(std::count(m_notes.begin(), m_notes.end(), GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW), 1);
    EXPECT_EQ(std::count(m_notes.begin(), m_notes.end(), GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE), 0);

    m_allowDrag = 1;
    m_notes.clear();
    FrameForwardMsg(Row(kSkillA), FRAME_MSG_MOUSE_BUTTON, &press, nullptr);
    EXPECT_EQ(std::count(m_notes.begin(), m_notes.end(), GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE), 1);
    EXPECT_EQ(m_dragSize, std::make_pair(GM_CTL_SKILL_LIST_DRAG_ICON, GM_CTL_SKILL_LIST_DRAG_ICON));
    FrameCancelDrag();
    FrameDestroyDragFrame();
}

// On a sealed-deck map the list has the sealed-deck menu; its choice goes out with the deck's
// preferences. Elsewhere there is no menu.
TEST_F(GmCtlSkListTest, TheSealedDeckChoiceIsBroadcast) {
    Make();
    EXPECT_FALSE(FrameGetChild(m_list, GM_CTL_SKILL_LIST_CHILD_SEALED));
    FrameDestroy(m_list);

    MissionCliGetContext()->mission = 796;
    ASSERT_TRUE(ConstIsSealedDeckMap(796));
    PrefSetValue(PREF_VALUE_SEALED_SEED, 1234);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, 20);
    PrefSetFlag(PREF_FLAG_SEALED_C0, 0);
    PrefSetFlag(PREF_FLAG_SEALED_C2, 1);
    Make();
    const FrameId menu = FrameGetChild(m_list, GM_CTL_SKILL_LIST_CHILD_SEALED);
    ASSERT_TRUE(menu);
    const FrameId listener = ::FrameTestHost::Make();
    FrameRegisterMsg(listener, UI_MSG_SKILL_LIST_SELECT);
    for (u32 choice : {1u, 0u}) {
        FrameMsgNotify notify = {menu, GM_CTL_SKILL_LIST_CHILD_SEALED, UI_CTL_DROPMENU_NOTIFY_SELECT, Value(choice), nullptr};
        FrameForwardMsg(m_list, FRAME_MSG_NOTIFY, &notify, nullptr);
    }
    ASSERT_EQ(m_sealed.size(), 2u);
    EXPECT_EQ(m_sealed[0].sealedSeed, 1234u);
    EXPECT_EQ(m_sealed[0].sealedCount, 20u);
    EXPECT_EQ(m_sealed[0].sealedC[2], 1u);
    EXPECT_EQ(m_sealed[0].sealedC[0], 0u);
    EXPECT_EQ(m_sealed[0].allProfessions, 1u);
    EXPECT_EQ(m_sealed[1].allProfessions, 0u);
    FrameDestroy(listener);
}

}  // namespace gm_ctl_sk_list_test
