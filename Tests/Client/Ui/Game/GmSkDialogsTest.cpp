// The skill capture, skill place and skill tome dialogs under a recording parent, with the own
// character alive in an outpost and the game messages they send taken as words: the capture's
// status texts and button, the place dialog's chosen slot or -1, the tome's list of its profession
// and kind, and the server's offers that cannot be shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Account/AcctCliInt.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Client/Ui/Game/GmSkDialogs.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_sk_dialogs_test {

// OWN is the agent id that belongs to player PLAYER. The two numbers are different id spaces, and
// SetUp ties them together.
constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 kCode = 40;
// The first word of each sent record, followed by its arguments: the skill for a capture, nothing
// for its cancel, the slot for a place, the item and then the skill for a tome.
constexpr u32 kMsgCapture = 0x5a, kMsgCaptureCancel = 0x59, kMsgPlace = 0x3b, kMsgUseTome = 108;
constexpr u32 kTomeItem = 700;

// Lives as long as the program, because AgentWorldSetUp is given its address in each SetUp.
const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

// Packs a number into the pointer-sized parameter of a frame message. The result is never an
// address to follow.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

using Words = std::vector<std::vector<u32>>;

// A skill of the table that fits, after the one given.
template <class F>
u32 FindSkill(F fits, u32 after = 0) {
    // The search starts one past the given skill, so handing in the previous hit finds the next
    // match. It begins at 1 by default, which leaves 0 free to mean that nothing fits; callers
    // must test for it before using the result.
    for (u32 skill = after + 1; skill < SKILLS; ++skill)
        if (fits(*ConstSkillGet(skill)))
            return skill;
    return 0;
}

// Holds one dialog at a time. SetUp builds the world the dialogs read, Open creates the dialog,
// the small helpers talk to its children through frame messages, and the tests then compare the
// sent words as whole lists, so an extra message fails as well as a missing one.
class GmSkDialogsTest : public GmViewSupport::GmViewHost {
protected:
    // The base host comes first, then the agent world, and only then the agent, since it is
    // created in that world. Own player id, controlled agent and the player's agent entry must all
    // name the same character, or the dialogs would not find it as the own one.
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_OUTPOST, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(MISSION_MAP_OUTPOST, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        // The class carries the player number on top of CHAR_CLASS_PLAYER_BASE, so the agent is
        // recognised as the one of player 5.
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // The path is built from the source directory, so the forms load whatever directory the
        // tests run in.
        FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
        // Drops whatever the set-up itself sent, so each test starts from an empty record.
        GmViewSupport::TakeSentWords();
    }
    // A dialog left open goes first, while the data it may read still exists; the rest is then
    // cleared, ending with the base host. The validity test is needed because m_dialog keeps its
    // id after a dialog has closed itself.
    void TearDown() override {
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        // No words and a null pointer leave no skill owned for the next test.
        SkillInventorySetUnlocked(0, nullptr);
        AccountCliGetContext()->skillUnlocks.Clear();
        ItemCliReset();
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    // The dialog, or 0 when it did not open.
    FrameId Open(FrameProc proc, const void *param, float w = 420, float h = 360) {
        // The dialog procedure may refuse its parameter during creation. Alive is then false and
        // m_dialog goes back to 0, so TearDown has nothing to destroy. An earlier dialog must
        // already be gone, since its id is overwritten here.
        m_dialog = FrameCreate(m_parent, 0, kCode, proc, const_cast<void *>(param), nullptr);
        if (!Alive())
            return m_dialog = 0;
        // The size and one tick come before the caller looks at anything, so the children have
        // been given their places.
        Place(m_dialog, 0, 0, w, h);
        Tick(16);
        return m_dialog;
    }
    // A frame that is being destroyed counts as gone, so a test can ask right after the click that
    // closes the dialog.
    bool Alive() const { return m_dialog && FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // The message goes straight to the button, without mouse or hit testing. It is also sent to a
    // disabled button, to show that nothing happens.
    void Click(u32 code) const { FrameSendMsg(Child(code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    bool Enabled(u32 code) const { return FrameIsEnabled(Child(code)); }

    // Builds a bitmap with 32 skills to a word: skill 40 is bit 8 of word 1. The extra word covers
    // a SKILLS that is not a multiple of 32. An empty list passes words that are all zero.
    static void Own(const std::vector<u32> &skills) {
        std::vector<u32> words(SKILLS / 32 + 1, 0);
        for (u32 skill : skills)
            words[skill / 32] |= 1u << (skill % 32);
        SkillInventorySetUnlocked(unsigned(words.size()), words.data());
    }
    // Unlocks belong to the account and are apart from what the character owns, which Own sets.
    // They add up over calls until TearDown clears them.
    static void Unlock(std::initializer_list<u32> skills) {
        for (u32 skill : skills)
            AccountCliGetContext()->skillUnlocks.Set(skill);
    }
    // The count starts at 0, so a list that leaves the result untouched reads as having no copy.
    static u32 Copies(FrameId list, u32 skill) {
        u32 n = 0;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT, Value(skill), &n);
        return n;
    }
    // Starts as skill 0 without flags, which is what the caller sees if the list writes no
    // selection.
    static GmCtlSkListEntry Selection(FrameId list) {
        GmCtlSkListEntry entry = {0, 0};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry);
        return entry;
    }
    static void Select(FrameId list, u32 skill) { FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(skill), nullptr); }
    // Counts log lines, not occurrences: a line that holds the text twice still adds one.
    static unsigned Lines(CTestLog &log, const std::string &part) {
        unsigned n = 0;
        for (const std::string &line : log.Take())
            n += line.find(part) != std::string::npos;
        return n;
    }

    // The dialog under test, 0 when none opened. After a dialog closes the id stays here, so use
    // Alive rather than comparing with 0.
    FrameId m_dialog = 0;
};

// ---- skill capture -----------------------------------------------------------------------------------

// The status says whether any offered skill is new; the capture button takes only a new one.
TEST_F(GmSkDialogsTest, CaptureStatusTextsAndTheButton) {
    const u32 a = 10, b = 11;
    // One boss is enough, but it is needed: an offer without bosses opens no dialog.
    const u32 bosses[] = {77};
    // enabledAtFirst is the button's state before anything is selected by the test. It follows the
    // first offered skill: with a owned and b new the status still says new, yet the button starts
    // disabled.
    struct Row {
        std::vector<u32> offered;
        std::vector<u32> owned;
        u32 status;
        bool enabledAtFirst;
    };
    const Row rows[] = {
        {{a, b}, {}, GM_SK_CAPTURE_TEXT_NEW, true},
        {{a, b}, {a}, GM_SK_CAPTURE_TEXT_NEW, false},
        {{a, b}, {a, b}, GM_SK_CAPTURE_TEXT_ALL_OWNED, false},
        {{}, {}, GM_SK_CAPTURE_TEXT_NONE, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        // Set before Open, so the dialog is built with these skills already owned.
        Own(row.owned);
        // The empty row has no skills but still a boss, so its dialog opens and shows the status
        // for no skills.
        const CharSkillCapture offer = {1, bosses, u32(row.offered.size()), row.offered.data()};
        ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
        TArray<char16_t> status;
        CtlTextMlGetCodedText(Child(GM_SK_CAPTURE_CHILD_STATUS), &status);
        ASSERT_TRUE(status.Count());
        EXPECT_TRUE(GmViewSupport::IsText(status.Ptr(), row.status));
        EXPECT_EQ(Enabled(GM_SK_CAPTURE_CHILD_CAPTURE), row.enabledAtFirst);
        // An owned skill never enables the button.
        const FrameId list = Child(GM_SK_CAPTURE_CHILD_LIST);
        for (u32 skill : row.offered) {
            Select(list, skill);
            // No copies means the skill is new. In the second row a has a copy and must disable
            // the button, then b has none and must enable it again.
            EXPECT_EQ(Enabled(GM_SK_CAPTURE_CHILD_CAPTURE), !CharCliSkillGetCopies(skill)) << skill;
        }
        // Destroyed rather than closed, because FrameClose makes this dialog send its refusal and
        // the check after the loop expects no message at all.
        FrameDestroy(m_dialog);
    }
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
}

// Capture sends the chosen skill, cancel and closing send the refusal; the server's end of the
// offer closes the dialog; a skill gained meanwhile is shown as owned.
TEST_F(GmSkDialogsTest, CaptureAnswers) {
    const u32 a = 10, b = 11;
    const u32 bosses[] = {77, 78};
    const u32 skills[] = {a, b};
    const CharSkillCapture offer = {2, bosses, 2, skills};

    ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
    EXPECT_EQ(CtlFrameListGetItemFrameId(Child(GM_SK_CAPTURE_CHILD_BOSSES), 1) != 0, true);
    Select(Child(GM_SK_CAPTURE_CHILD_LIST), b);
    Click(GM_SK_CAPTURE_CHILD_CAPTURE);
    EXPECT_FALSE(Alive());
    // A single record also proves that closing after a capture does not send the refusal on top.
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (Words{{kMsgCapture, b}}));

    ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
    Click(GM_SK_CAPTURE_CHILD_CANCEL);
    EXPECT_FALSE(Alive());
    ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
    FrameClose(m_dialog);
    EXPECT_FALSE(Alive());
    // Two dialogs, two records: the cancel button and FrameClose send the refusal once each, so
    // cancelling does not repeat it while the dialog goes away.
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (Words{{kMsgCaptureCancel}, {kMsgCaptureCancel}}));

    ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
    const FrameId list = Child(GM_SK_CAPTURE_CHILD_LIST);
    // The inventory changes before the broadcast, so whoever reads it on the message already finds
    // b owned.
    Own({b});
    const u32 gained[3] = {b, 0, 0xFFFFFFFF};
    FrameBroadcastMsg(UI_MSG_SKILL_INVENTORY_REMOVED, const_cast<u32 *>(gained), nullptr);
    EXPECT_EQ(Copies(list, b), 1u);
    Select(list, b);
    EXPECT_EQ(Selection(list).flags, GM_CTL_SKILL_LIST_ENTRY_OWNED);
    EXPECT_FALSE(Enabled(GM_SK_CAPTURE_CHILD_CAPTURE));
    // The server has ended the offer itself, so the dialog must go without a refusal. The empty
    // record below checks that.
    FrameBroadcastMsg(UI_MSG_SKILL_CAPTURE_DONE, nullptr, nullptr);
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
}

// ---- skill place ---------------------------------------------------------------------------------------

// Slot 3 shows the offered skill by the fourth icon and sends 3; closing instead sends -1.
TEST_F(GmSkDialogsTest, PlaceSendsTheChosenSlotOrDeclines) {
    // Zeros are empty slots. Slots count from 0, so skill 12 sits in slot 3, under the fourth
    // icon.
    const u32 barSkills[8] = {10, 11, 0, 12, 0, 0, 0, 13}, copies[8] = {};
    SkillBarLoad(OWN, 8, barSkills, copies, TRUE);
    // Skill 20 is not on the bar, so when the marker shows 20 it can only come from the offer. The
    // last field says whether the skill is already owned, which adds the "later" line.
    const GmSkPlaceCreate offer = {OWN, 20, 0};
    ASSERT_TRUE(Open(GmSkPlaceProc, &offer));
    // Empty slots are checked too: they must have an icon, showing skill 0, or they could not be
    // chosen.
    for (u32 slot = 0; slot < 8; ++slot) {
        const GmCtlSkImageState *icon = GmCtlSkImageGetState(Child(GM_SK_PLACE_CHILD_ICON_FIRST + slot));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->skillId, barSkills[slot]) << slot;
    }
    // With no slot chosen there is nothing to equip and no place for the marker.
    EXPECT_FALSE(Enabled(GM_SK_PLACE_CHILD_EQUIP));
    EXPECT_FALSE(Child(GM_SK_PLACE_CHILD_LATER));
    EXPECT_FALSE(FrameIsShown(Child(GM_SK_PLACE_CHILD_MARKER)));

    // Hands the dialog the notification an icon gives its parent for a mouse event, naming the
    // icon's frame and code. The dialog can tell the slot from these; the mouse data is all zero.
    auto press = [&](u32 slot) {
        FrameMsgMouse mouse = {};
        const FrameId icon = Child(GM_SK_PLACE_CHILD_ICON_FIRST + slot);
        FrameMsgNotify notify = {icon, GM_SK_PLACE_CHILD_ICON_FIRST + slot, FRAME_NOTIFY_MOUSE, &mouse, nullptr};
        FrameForwardMsg(m_dialog, FRAME_MSG_NOTIFY, &notify, nullptr);
    };
    // Two presses in a row show that the choice moves: slot 1 must lose its selection when slot 3
    // gets it.
    press(1);
    press(3);
    Tick(16);
    const FrameId fourth = Child(GM_SK_PLACE_CHILD_ICON_FIRST + 3);
    EXPECT_TRUE(GmCtlSkImageGetState(fourth)->selected);
    EXPECT_FALSE(GmCtlSkImageGetState(Child(GM_SK_PLACE_CHILD_ICON_FIRST + 1))->selected);
    const FrameId marker = Child(GM_SK_PLACE_CHILD_MARKER);
    EXPECT_TRUE(FrameIsShown(marker));
    EXPECT_EQ(GmCtlSkImageGetState(marker)->skillId, 20u);
    Coord2f iconPos, iconSize, markerPos, markerSize;
    FrameGetRect(fourth, &iconPos, &iconSize, nullptr, nullptr);
    FrameGetRect(marker, &markerPos, &markerSize, nullptr, nullptr);
    // An icon without a width would let the comparisons of position and width pass without proving
    // anything.
    EXPECT_GT(iconSize.x, 0);
    EXPECT_EQ(markerPos.x, iconPos.x);
    // The marker has the icon's left edge and width and starts 2 below its bottom: an icon at 100
    // with height 50 puts it at 152.
    EXPECT_EQ(markerPos.y, iconPos.y + iconSize.y + 2);
    EXPECT_EQ(markerSize.x, iconSize.x);
    EXPECT_TRUE(Enabled(GM_SK_PLACE_CHILD_EQUIP));
    Click(GM_SK_PLACE_CHILD_EQUIP);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (Words{{kMsgPlace, 3}}));

    // An owned skill's dialog has the "later" line; closing it or cancelling declines.
    const GmSkPlaceCreate owned = {OWN, 20, 1};
    ASSERT_TRUE(Open(GmSkPlaceProc, &owned));
    EXPECT_TRUE(Child(GM_SK_PLACE_CHILD_LATER));
    // A slot is picked first, so the refusal below shows that closing drops the choice instead of
    // sending it.
    press(5);
    FrameClose(m_dialog);
    EXPECT_FALSE(Alive());
    ASSERT_TRUE(Open(GmSkPlaceProc, &offer));
    Click(GM_SK_PLACE_CHILD_CANCEL);
    EXPECT_FALSE(Alive());
    // The refusal is -1 in an unsigned word, which cannot be mistaken for a slot from 0 to 7.
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (Words{{kMsgPlace, 0xFFFFFFFF}, {kMsgPlace, 0xFFFFFFFF}}));
}

// ---- skill tome ----------------------------------------------------------------------------------------

class GmSkTomeTest : public GmSkDialogsTest {
protected:
    void SetUp() override {
        GmSkDialogsTest::SetUp();
        // The item the tome dialogs name must be known to the item client. The base TearDown
        // removes it again through ItemCliReset.
        const ItemGeneral tome = {kTomeItem, 0x1234, 0, 7, 0, 0, 0, 0, 0};
        ASSERT_TRUE(ItemCliSetGeneral(tome, nullptr));
        // Returns a predicate for one profession and one kind. It captures by value because it
        // outlives the call that makes it.
        auto of = [](u32 prof, bool elite) {
            return [=](const SkillConst &s) { return s.profession == prof && ((s.flags & SKILLFLAG_ELITE) != 0) == elite; };
        };
        m_elite1 = FindSkill(of(kProf, true));
        // Continues after the first hit, so the two elite skills differ.
        m_elite2 = FindSkill(of(kProf, true), m_elite1);
        m_plain = FindSkill(of(kProf, false));
        m_otherElite = FindSkill(of(kOther, true));
        // 0 means the table has no such skill. A fatal failure here makes the test framework skip
        // the test body.
        ASSERT_TRUE(m_elite1 && m_elite2 && m_plain && m_otherElite);
        // All four are unlocked, so a skill absent from a list is absent for its profession or its
        // kind and not for a missing unlock.
        Unlock({m_elite1, m_elite2, m_plain, m_otherElite});
        Own({m_elite2});
        // The tome's profession is only the second of the two, so the tests also show that it need
        // not come first.
        ProfessionSet(OWN, kOther, kProf);
    }
    void TearDown() override {
        ProfessionRemove(OWN);
        GmSkDialogsTest::TearDown();
    }
    FrameId List() const { return Child(GM_SK_TOME_CHILD_LIST); }

    static constexpr u32 kProf = 2, kOther = 3;
    u32 m_elite1 = 0, m_elite2 = 0, m_plain = 0, m_otherElite = 0;
};

// An elite tome lists the elite skills of its profession only; an owned one is listed but cannot
// be chosen; using sends the item and the skill.
TEST_F(GmSkTomeTest, AnEliteTomeListsItsEliteSkillsAndRefusesOwnedOnes) {
    const WorldItemDialog elite = {kTomeItem, kProf, 1};
    ASSERT_TRUE(Open(GmSkTomeProc, &elite));
    // The count tells listed from not listed here: m_elite1 is not owned and still gives 1.
    EXPECT_EQ(Copies(List(), m_elite1), 1u);
    EXPECT_EQ(Copies(List(), m_elite2), 1u);
    EXPECT_EQ(Copies(List(), m_plain), 0u);
    EXPECT_EQ(Copies(List(), m_otherElite), 0u);
    Select(List(), m_elite2);
    EXPECT_EQ(Selection(List()).flags, GM_CTL_SKILL_LIST_ENTRY_OWNED);
    EXPECT_FALSE(Enabled(GM_SK_TOME_CHILD_USE));
    // The click reaches a disabled button. The dialog must stay, and the record further down has
    // no entry for m_elite2.
    Click(GM_SK_TOME_CHILD_USE);
    EXPECT_TRUE(Alive());
    Select(List(), m_elite1);
    EXPECT_TRUE(Enabled(GM_SK_TOME_CHILD_USE));
    // A refill keeps the selection.
    FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKS_REPLACED, nullptr, nullptr);
    EXPECT_EQ(Selection(List()).skillId, m_elite1);
    Click(GM_SK_TOME_CHILD_USE);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (Words{{kMsgUseTome, kTomeItem, m_elite1}}));

    // The same item and profession with the last field 0 turns the list around: plain skills in,
    // elite ones out. Unlike the other two dialogs, cancelling a tome sends nothing.
    const WorldItemDialog plain = {kTomeItem, kProf, 0};
    ASSERT_TRUE(Open(GmSkTomeProc, &plain));
    EXPECT_EQ(Copies(List(), m_plain), 1u);
    EXPECT_EQ(Copies(List(), m_elite1), 0u);
    Click(GM_SK_TOME_CHILD_CANCEL);
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
}

// The tome closes when the character's professions no longer hold its own, or when its item
// changes; another agent's change or another item leaves it.
TEST_F(GmSkTomeTest, AProfessionChangeAwayFromTheTomesClosesIt) {
    const WorldItemDialog tome = {kTomeItem, kProf, 1};
    ASSERT_TRUE(Open(GmSkTomeProc, &tome));
    // Neither 1 nor 4 is the tome's profession 2, so only the foreign agent id keeps the dialog
    // open.
    const u32 otherAgent[3] = {OWN + 1, 1, 4};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(otherAgent), nullptr);
    // Profession 2 moves to the other place but is still held, so the tome stays.
    const u32 swapped[3] = {OWN, kProf, kOther};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(swapped), nullptr);
    const WorldItemSlotNotice otherItem = {0, kTomeItem + 1, 0, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, const_cast<WorldItemSlotNotice *>(&otherItem), nullptr);
    EXPECT_TRUE(Alive());
    // Now the own agent has 3 and 5 and the tome's 2 is gone.
    const u32 away[3] = {OWN, kOther, 5};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(away), nullptr);
    EXPECT_FALSE(Alive());

    ASSERT_TRUE(Open(GmSkTomeProc, &tome));
    const WorldItemSlotNotice changed = {0, kTomeItem, 0, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, const_cast<WorldItemSlotNotice *>(&changed), nullptr);
    EXPECT_FALSE(Alive());
}

// ---- what the server may send --------------------------------------------------------------------------

// Offers that cannot be shown open no dialog; skills beyond the table are left out; each case one
// line, and the interface goes on.
TEST_F(GmSkDialogsTest, OffersThatCannotBeShownOpenNothing) {
    // The opening is kept as a function so that it runs inside the loop, after the log of that
    // case has started.
    struct Case {
        const char *line;
        std::function<FrameId()> open;
    };
    const u32 skills[] = {10, SKILLS + 3};
    // The offered list begins with a valid skill, so the refusal can only come from the missing
    // bosses.
    const CharSkillCapture noBosses = {0, nullptr, 1, skills};
    // CHAR_PROFESSIONS is the first value past the valid professions; the log line names it as 11.
    const WorldItemDialog profession = {kTomeItem, CHAR_PROFESSIONS, 1};
    const WorldItemDialog noItem = {0, 2, 1};
    const GmSkPlaceCreate badSkill = {OWN, SKILLS + 1, 0};
    const Case cases[] = {
        {"without bosses", [&] { return Open(GmSkCaptureProc, &noBosses); }},
        {"without bosses", [&] { return Open(GmSkCaptureProc, nullptr); }},
        {"of profession 11", [&] { return Open(GmSkTomeProc, &profession); }},
        {"tome item 0", [&] { return Open(GmSkTomeProc, &noItem); }},
        {"not in the table", [&] { return Open(GmSkPlaceProc, &badSkill); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A log for each case, so the line of one refusal is not counted for the next.
        CTestLog log;
        EXPECT_FALSE(c.open());
        EXPECT_EQ(Lines(log, c.line), 1u);
    }
    // One skill the table lacks among the offered ones: the rest is shown.
    CTestLog log;
    const u32 bosses[] = {77};
    // Offers skill 10 and one three past the table's size. The second is dropped with one log
    // line, where the same fault in a place offer opens nothing.
    const CharSkillCapture offer = {1, bosses, 2, skills};
    ASSERT_TRUE(Open(GmSkCaptureProc, &offer));
    EXPECT_EQ(Copies(Child(GM_SK_CAPTURE_CHILD_LIST), 10), 1u);
    EXPECT_EQ(Lines(log, "not in the table"), 1u);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
}

}  // namespace gm_sk_dialogs_test
