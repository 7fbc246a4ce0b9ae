// The vote dialog: the stored reason checked at opening, the leech rule and its fallback, a reason
// stored the moment it is chosen, the vote carrying the reason last chosen, a cancel that sends
// nothing, a stored value outside the reasons, and a name the server left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Game/GmVote.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_vote_test {

// Each test opens a real dialog through Open, drives it with Click, and judges it by the checked
// buttons, the description text, the stored preference and the records gathered in m_sent.
class GmVoteTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // The sink is a plain function, so the fixture goes along as its parameter and Sink casts
        // it back to reach m_sent.
        WorldSendSinkSet(Sink, this);
    }
    void TearDown() override {
        // A click on vote or cancel already destroys the dialog, so m_dialog may name a frame that
        // is gone. The dialog goes before the sink and the host that it was built on.
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewHost::TearDown();
    }
    static void Sink(const void *record, unsigned bytes, void *param) {
        const u8 *b = static_cast<const u8 *>(record);
        // The bytes are copied, so a test can still read the record after the send has returned.
        static_cast<GmVoteTest *>(param)->m_sent.emplace_back(b, b + bytes);
    }
    FrameId Open(u32 leechAllowed, const char16_t *name = u"Tavi Ro") {
        CharVoteDialog create = {leechAllowed, name};
        m_dialog = FrameCreate(m_parent, 0, 56 + 18, GmVoteProc, &create, nullptr);
        Tick(16);
        return m_dialog;
    }
    FrameId Button(u32 reason) const { return FrameGetChild(m_dialog, GmVoteChildOfReason(reason)); }
    // Takes a child index, not a reason; a test that thinks in reasons converts with
    // GmVoteChildOfReason first.
    void Click(u32 child) { FrameSendMsg(FrameGetChild(m_dialog, child), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    // The reasons whose buttons are checked.
    std::vector<u32> Checked() const {
        std::vector<u32> out;
        // Goes through the buttons in child order, so a one-element result also proves that no
        // other reason is checked.
        for (u32 child = 0; child < CHAR_VOTES; ++child)
            if (CtlBtnGetCheck(FrameGetChild(m_dialog, child)))
                out.push_back(GmVoteReasonOfChild(child));
        return out;
    }
    std::u16string Description() const {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(m_dialog, GM_VOTE_CHILD_DESCRIPTION), &text);
        return text.Ptr();
    }
    // Game message 0xbf {name as 32 units, vote}: its name and vote.
    static void ReadVote(const std::vector<u8> &record, std::u16string *name, u32 *vote) {
        // 4 bytes of id, 64 of name and 4 of vote make 72, which puts the vote at offset 68. A
        // failed ASSERT leaves only this helper, so the caller's outputs keep their starting
        // values.
        ASSERT_EQ(record.size(), 4u + 64u + 4u);
        u32 id;
        memcpy(&id, record.data(), 4);
        EXPECT_EQ(id, 0xbfu);
        char16_t units[32];
        memcpy(units, record.data() + 4, sizeof(units));
        *name = std::u16string(units, std::char_traits<char16_t>::length(units));
        memcpy(vote, record.data() + 68, 4);
    }

    FrameId m_dialog = 0;
    std::vector<std::vector<u8>> m_sent;
};

TEST_F(GmVoteTest, TheTableMapsEachChildToItsReason) {
    // Indexed by child: child 0 shows reason 2 and child 3 shows reason 0. Checking both
    // directions proves the two functions undo each other.
    const u32 reasons[CHAR_VOTES] = {2, 1, 4, 0, 5, 3};
    for (u32 child = 0; child < CHAR_VOTES; ++child) {
        EXPECT_EQ(GmVoteReasonOfChild(child), reasons[child]);
        EXPECT_EQ(GmVoteChildOfReason(reasons[child]), child);
    }
}

TEST_F(GmVoteTest, TheStoredReasonIsCheckedWithItsDescription) {
    // The preference has to be set before Open, because the dialog picks its checked button while
    // opening.
    PrefSetValue(PREF_VALUE_VOTE, 4);
    ASSERT_TRUE(Open(TRUE));
    EXPECT_EQ(Checked(), std::vector<u32>{4});
    EXPECT_EQ(Description(), std::u16string(TextEncodeId(77618)));
    EXPECT_TRUE(FrameIsEnabled(Button(GM_VOTE_REASON_LEECH)));
    EXPECT_FALSE(FrameHasTip(Button(GM_VOTE_REASON_LEECH)));
}

// Leech remembered but not allowed: reason 2 checked; the remembered value stays as it was.
TEST_F(GmVoteTest, WithLeechNotAllowedTheDialogFallsBackToReasonTwo) {
    PrefSetValue(PREF_VALUE_VOTE, GM_VOTE_REASON_LEECH);
    ASSERT_TRUE(Open(FALSE));
    EXPECT_FALSE(FrameIsEnabled(Button(GM_VOTE_REASON_LEECH)));
    EXPECT_TRUE(FrameHasTip(Button(GM_VOTE_REASON_LEECH)));
    EXPECT_EQ(Checked(), std::vector<u32>{2});
    EXPECT_EQ(Description(), std::u16string(TextEncodeId(77614)));
    // The fallback to 2 is not written back, so the remembered leech choice survives a dialog that
    // could not offer it.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), GM_VOTE_REASON_LEECH);
}

TEST_F(GmVoteTest, AChosenReasonIsStoredAtOnceAndCancelSendsNothing) {
    PrefSetValue(PREF_VALUE_VOTE, 0);
    ASSERT_TRUE(Open(TRUE));
    Click(GmVoteChildOfReason(5));
    // Read before any vote or cancel, so only the click on the reason can have stored the 5.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u);
    EXPECT_EQ(Checked(), std::vector<u32>{5});
    EXPECT_EQ(Description(), std::u16string(TextEncodeId(83741)));
    Click(GM_VOTE_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(m_sent.empty());
    // Cancel drops the vote but does not undo the stored choice.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u);
}

TEST_F(GmVoteTest, TheVoteCarriesTheReasonLastChosen) {
    PrefSetValue(PREF_VALUE_VOTE, 1);
    ASSERT_TRUE(Open(TRUE));
    Click(GmVoteChildOfReason(0));
    Click(GmVoteChildOfReason(GM_VOTE_REASON_LEECH));
    Click(GM_VOTE_CHILD_VOTE);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    ASSERT_EQ(m_sent.size(), 1u);
    std::u16string name;
    // 99 is no reason, so a ReadVote that gave up early cannot pass the check below.
    u32 vote = 99;
    ReadVote(m_sent[0], &name, &vote);
    EXPECT_EQ(name, u"Tavi Ro");
    EXPECT_EQ(vote, GM_VOTE_REASON_LEECH);
}

// The value lives on the server: one outside 0..5 is treated as reason 2, and a vote carries 2.
TEST_F(GmVoteTest, AStoredValueOutsideTheReasonsIsReasonTwo) {
    PrefSetValue(PREF_VALUE_VOTE, 9);
    ASSERT_TRUE(Open(TRUE));
    EXPECT_EQ(Checked(), std::vector<u32>{2});
    Click(GM_VOTE_CHILD_VOTE);
    ASSERT_EQ(m_sent.size(), 1u);
    std::u16string name;
    u32 vote = 99;
    ReadVote(m_sent[0], &name, &vote);
    EXPECT_EQ(vote, 2u);
}

TEST_F(GmVoteTest, WithoutANameTheDialogDoesNotOpen) {
    CTestLog log;
    CharVoteDialog create = {TRUE, nullptr};
    const FrameId dialog = FrameCreate(m_parent, 0, 74, GmVoteProc, &create, nullptr);
    // Refusal may show as no frame, a frame no longer valid, or one still being destroyed; each of
    // these counts as not open.
    EXPECT_FALSE(dialog && FrameIsValid(dialog) && !FrameIsDestroying(dialog));
    create.text = u"";
    const FrameId empty = FrameCreate(m_parent, 0, 74, GmVoteProc, &create, nullptr);
    EXPECT_FALSE(empty && FrameIsValid(empty) && !FrameIsDestroying(empty));
    // The log is taken once after both attempts, so it shows that the message was written but not
    // which attempt wrote it.
    EXPECT_TRUE(GmViewSupport::Has(log.Take(), "no player name"));
}

TEST_F(GmVoteTest, TheDialogMeasuresAtLeastItsMinimumWidthAndAllRows) {
    ASSERT_TRUE(Open(TRUE));
    Coord2f size;
    FrameMeasureUnbounded(&size, m_dialog);
    EXPECT_GE(size.x, 450.0f);
    Coord2f button;
    FrameMeasureUnbounded(&button, Button(0));
    // Seven rows are the six reasons and one more; the comparison is strict because the dialog
    // holds more than its rows of buttons.
    EXPECT_GT(size.y, 7 * button.y);
}

}  // namespace gm_vote_test
