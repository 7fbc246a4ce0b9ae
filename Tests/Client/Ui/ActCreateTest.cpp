// The account-creation wizard over a test "Email" page and network-wait dialog: which controls
// each page shows and enables, the request it sends with the page's entries, and what each result
// does; the account-edit web page's questions to its parent.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace ActCreateTestNs {
namespace {

// Tests the account-creation wizard without a network: posted messages go to s_posted instead of
// the event layer, and results are made by hand. SetUp swaps two screens for test procedures, then
// creates the wizard under a parent that records its notifications in m_notes. A test moves
// through the pages by sending the notifications a player's clicks would cause, then reads which
// children exist, are shown and are enabled. ToCompleteEmailPage leads up to "Create", and Result
// ends the wait that follows.
std::vector<std::pair<u32, std::vector<u8>>> s_posted;
// Copies the bytes, so a test can compare them after the poster's buffer is gone.
BOOL CapturePost(u32 msgId, const void *data, u32 bytes) {
    s_posted.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    return TRUE;
}

// The "Email" page: message 70 fills the record with what the test typed.
ActEmailRecord s_entered;
int EmailPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == ACT_MSG_GET_EMAIL_RECORD && msgData)
        memcpy(msgData, &s_entered, sizeof(s_entered));
    return FrameDefProc(hdr, msgData, result);
}

class ActCreateTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        // Set before PrefInitialize so that it is in force when the preferences are set up;
        // TearDown puts it back to 0 for later tests.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        VcSetPostProcForTest(CapturePost);
        s_posted.clear();
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.actEmailPageProc = EmailPageProc;
        table.dlgNetCancelProc = FrameTestProc;
        UiScreenTableSet(&table);
        // Registers the parent for the notify message, which the reaction below listens for.
        FrameRegisterMsg(m_parent, FRAME_MSG_NOTIFY);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // The reaction sees messages of other frames too, so it keeps only notifications to
            // the parent, and of those only ids from FRAME_NOTIFY_EX up.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
        memset(&s_entered, 0, sizeof(s_entered));
        // Comes last: the wizard takes its page procedures from the table installed above, and its
        // notifications need the reaction in place.
        m_wizard = FrameCreate(m_parent, 0, 1, ActCreateProc, nullptr, nullptr);
        ASSERT_TRUE(m_wizard);
    }
    void TearDown() override {
        // The reaction captures this fixture or a test's locals, so it is removed before the
        // frames shut down and send their last messages.
        FrameTestReact() = nullptr;
        FrameShutdown();
        // The capture is taken away only after the transactions are gone, so a result posted while
        // they end still lands in s_posted.
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        UiScreenTableSet(&m_screens);
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        CtlTestHost::TearDown();
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_wizard, code); }
    // False both for a child that does not exist and for one that is hidden. Tests that must tell
    // the two apart check Child as well.
    bool Shown(u32 code) const { return Child(code) && FrameIsShown(Child(code)); }
    bool Enabled(u32 code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    std::u16string Title() const {
        TArray<char16_t> text;
        CtlTextGetCodedText(Child(ACT_CREATE_CHILD_TITLE), &text);
        // Builds the string from a plain pointer, so it relies on the coded text being terminated.
        return text.Ptr();
    }
    void Notify(FrameId from, u32 code) { FrameNotify(from, code, nullptr, nullptr); }
    void Click(u32 code) { Notify(Child(code), CTL_BTN_NOTIFY_CLICK); }
    void ChooseNewAccount() {
        Notify(FrameGetChild(Child(ACT_CREATE_CHILD_LOGIN), ACT_LOGIN_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK);
    }
    // On the "Email" page with complete entries.
    void ToCompleteEmailPage() {
        ChooseNewAccount();
        Click(ACT_CREATE_CHILD_NEXT);
        Notify(Child(ACT_CREATE_CHILD_EMAIL), ACT_EMAIL_NOTIFY_COMPLETE);
    }
    // Client message 13 as the event layer hands it to the frames.
    static void Result(u32 error) {
        // Four bytes for the error behind the message head. The bytes are handed straight to the
        // frames, so no transaction has to finish first.
        u8 payload[sizeof(EventMessage) + 4];
        const EventMessage head = {VC_MSG_CREATE_ACCOUNT, nullptr, 4};
        memcpy(payload, &head, sizeof(head));
        memcpy(payload + sizeof(head), &error, 4);
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, sizeof(payload), nullptr, nullptr};
        FrameInputEventHandler(&hdr, payload);
    }

    UiScreenTable m_screens{};
    FrameId m_wizard = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActCreateTest, NextWaitsForTheNewAccountChoice) {
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_LOGIN));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_CANCEL));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BOTTOM_BAR));
    // The e-mail page is not merely hidden: it does not exist until "Next" is clicked for the
    // first time.
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_EMAIL));
    EXPECT_EQ(Title(), TextEncodeId(78));
    ASSERT_TRUE(Shown(ACT_CREATE_CHILD_NEXT));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_NEXT));

    ChooseNewAccount();
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
    Click(ACT_CREATE_CHILD_NEXT);
    EXPECT_EQ(Title(), TextEncodeId(76));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_EMAIL));
    // The focus has to land on the page or on a frame inside it, so the player can type at once.
    EXPECT_TRUE(FrameIsAncestor(Child(ACT_CREATE_CHILD_EMAIL), FrameGetFocus()));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_PREV));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_LOGIN));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_NEXT));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_CANCEL));

    // Back on the choice page the choice still stands.
    Click(ACT_CREATE_CHILD_PREV);
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_LOGIN));
    // Going back hides the page, and the earlier choice keeps "Next" enabled without another
    // click.
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_EMAIL));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
}

TEST_F(ActCreateTest, CreateFollowsTheEmailPagesCompleteness) {
    ChooseNewAccount();
    Click(ACT_CREATE_CHILD_NEXT);
    ASSERT_TRUE(Shown(ACT_CREATE_CHILD_CREATE));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE));
    const FrameId email = Child(ACT_CREATE_CHILD_EMAIL);
    // Goes on, off and on again, so the button must follow each notice and not just the first one.
    // It starts disabled, before any notice has come.
    for (const auto &[code, enabled] : {std::pair<u32, bool>{ACT_EMAIL_NOTIFY_COMPLETE, true},
                                        {ACT_EMAIL_NOTIFY_INCOMPLETE, false},
                                        {ACT_EMAIL_NOTIFY_COMPLETE, true}}) {
        Notify(email, code);
        EXPECT_EQ(Enabled(ACT_CREATE_CHILD_CREATE), enabled) << code;
    }
}

TEST_F(ActCreateTest, CreateSendsTheEntriesAndWaits) {
    ToCompleteEmailPage();
    StrCopy(s_entered.email, u"New@Example.invalid", ACT_EMAIL_CHARS);
    StrCopy(s_entered.password, u"secret words", ACT_PASSWORD_CHARS);
    // Compared as a difference, so transactions that already exist do not matter.
    const unsigned before = VcTransGetCount();
    Notify(Child(ACT_CREATE_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK);
    EXPECT_EQ(VcTransGetCount(), before + 1);
    EXPECT_TRUE(Child(ACT_CREATE_CHILD_NET_CANCEL));
    // The page's controls are locked while the request runs, so the entries cannot change and
    // "Create" cannot be clicked twice.
    for (u32 code : {ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_CREATE, ACT_CREATE_CHILD_PREV, ACT_CREATE_CHILD_TITLE})
        EXPECT_FALSE(Enabled(code)) << code;

    // Cancelling the wait cancels the request: it ends as cancelled (1).
    s_posted.clear();
    Notify(Child(ACT_CREATE_CHILD_NET_CANCEL), ACT_NET_CANCEL_NOTIFY_CANCEL);
    ASSERT_FALSE(s_posted.empty());
    EXPECT_EQ(s_posted[0].first, VC_MSG_CREATE_ACCOUNT);
    // The error code 1 as four little-endian bytes, the same layout Result builds.
    EXPECT_EQ(s_posted[0].second, (std::vector<u8>{1, 0, 0, 0}));
}

TEST_F(ActCreateTest, EachResultEndsTheWaitItsOwnWay) {
    // 0 opens the created box and 8 the error box, both with "Create" still disabled. 1 is the
    // cancelled result: no box opens and the button is free again at once.
    const struct {
        u32 error;
        u32 box;      // the child that opens, 0: none
        bool enabled; // right after the result
    } cases[] = {
        {0, ACT_CREATE_CHILD_CREATED, false},
        {1, 0, true},
        {8, ACT_CREATE_CHILD_ERROR, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        // The first case uses the wizard from SetUp; later ones need a new one because the loop
        // destroys it at its end.
        if (!FrameIsValid(m_wizard))
            m_wizard = FrameCreate(m_parent, 0, 1, ActCreateProc, nullptr, nullptr);
        ToCompleteEmailPage();
        Notify(Child(ACT_CREATE_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK);
        // Drops the notifications sent on the way here, so the checks below see only what the
        // result and the acknowledgement cause.
        m_notes.clear();
        Result(c.error);
        EXPECT_FALSE(Child(ACT_CREATE_CHILD_NET_CANCEL));
        EXPECT_EQ(Enabled(ACT_CREATE_CHILD_CREATE), c.enabled);
        // Checks both boxes in every case: the expected one must exist and the other must not.
        // With c.box at 0 neither may exist.
        for (u32 box : {u32(ACT_CREATE_CHILD_CREATED), u32(ACT_CREATE_CHILD_ERROR)})
            EXPECT_EQ(bool(Child(box)), box == c.box) << box;
        if (c.box) {
            // The box's acknowledgement: the created box closes the wizard, the error box enables it.
            Notify(Child(c.box), UI_ERROR_NOTIFY_OK);
            if (c.box == ACT_CREATE_CHILD_CREATED) {
                EXPECT_EQ(m_notes, std::vector<u32>{ACT_CREATE_NOTIFY_CLOSED});
            } else {
                // After an error the wizard stays open, so the player can correct the entries and
                // try again.
                EXPECT_TRUE(m_notes.empty());
                EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
            }
        }
        // A fresh wizard for each case keeps an open box or a disabled button from carrying over
        // into the next.
        FrameDestroy(m_wizard);
    }
}

TEST_F(ActCreateTest, CancelClosesTheWizard) {
    Click(ACT_CREATE_CHILD_CANCEL);
    EXPECT_EQ(m_notes, std::vector<u32>{ACT_CREATE_NOTIFY_CLOSED});
}

TEST_F(ActCreateTest, TheEditWebPageAsksItsParent) {
    std::vector<u32> asked;
    const FrameId host = Make(m_parent);
    // Replaces the fixture's reaction and refers to locals of this test. TearDown clears it before
    // it shuts the frames down, so it is not called once those locals are gone.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *, void *) {
        if (hdr->frameId == host && (hdr->msgId == ACT_EDIT_WEB_MSG_GET_ADDRESS || hdr->msgId == ACT_EDIT_WEB_MSG_OPEN))
            asked.push_back(hdr->msgId);
        return 0;
    };
    // Created hidden, so that the later FrameShow is a real change from hidden to shown.
    const FrameId page = FrameCreate(host, FRAME_STYLE_HIDDEN, 3, ActEditWeb, nullptr, u"ActEditWeb");
    ASSERT_TRUE(page);
    EXPECT_TRUE(FrameGetChild(page, 0));
    const FrameId link = Make(page, 0, 5);
    FrameNotify(link, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameShow(page, true);
    // The order matters as well as the content: over creation, the link's click and the showing,
    // the parent is asked for the address, then to open it, then for the address again. The page
    // thus fetches the address anew instead of relying on the first answer.
    EXPECT_EQ(asked, (std::vector<u32>{ACT_EDIT_WEB_MSG_GET_ADDRESS, ACT_EDIT_WEB_MSG_OPEN, ACT_EDIT_WEB_MSG_GET_ADDRESS}));
}

}  // namespace
}  // namespace ActCreateTestNs
