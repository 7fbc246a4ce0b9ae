// The re-login dialog in the retry box: the locked account field, the sign-in it starts, and each
// reply code's outcome as the box's parent hears it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace ActDlgAuthTestNs {
namespace {

// The post hook is a plain function without a context argument, so what it records has to live
// outside the fixture, and SetUp empties it for each test.
std::vector<u32> s_posted;   // client messages the network layer posted
BOOL CapturePost(u32 msgId, const void *, u32) {
    s_posted.push_back(msgId);
    return TRUE;
}

class ActDlgAuthTest : public ActLoginHost {
protected:
    // The post hook, the account's email and the notification hook are all in place before Open,
    // because the dialog shows the email as soon as it is built.
    void SetUp() override {
        ActLoginHost::SetUp();
        VcSetPostProcForTest(CapturePost);
        s_posted.clear();
        StrCopy(VcAuthAccount()->email, u"ann@x.org", 64);
        FrameRegisterMsg(m_parent, FRAME_MSG_NOTIFY);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // Notifications below FRAME_NOTIFY_EX are dropped, so the tests can compare the whole
            // list with the ids the box sends.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
        Open();
    }
    void TearDown() override {
        // The hook captures this fixture, so it is removed before the frames shut down and can no
        // longer be called by what they send. The post hook stays until the transactions are
        // destroyed.
        FrameTestReact() = nullptr;
        FrameShutdown();
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        ActLoginHost::TearDown();
    }
    // The retry box status 14 gives, with the dialog as its child 0.
    void Open() {
        // A failed ASSERT in this helper only leaves the helper. When SetUp calls it, a fatal
        // failure keeps the test body from running, but a test that calls it again goes on with
        // whatever ids it has.
        m_box = UiErrorShowGeneric(m_parent, 9, UI_ERROR_CODE_RETRY);
        ASSERT_TRUE(m_box);
        m_dialog = FrameGetChild(m_box, 0);
        ASSERT_TRUE(m_dialog);
        m_notes.clear();
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // The credentials page sits two levels below the holder: child 0 is the page control, and its
    // page 0 is the frame with the fields. The result is 0 when the page control does not exist.
    FrameId Page() const {
        const FrameId pages = FrameGetChild(Child(ACT_DLG_AUTH_CHILD_HOLDER), 0);
        return pages ? CtlPageGetPageFrame(pages, 0) : 0;
    }
    FrameId Field(u32 code) const { return FrameGetChild(Page(), code); }
    void TypePassword(const char16_t *text) {
        CtlEditSetText(Field(ACT_LOGIN_PAGE_CHILD_PASSWORD), text);
        FrameNotify(Field(ACT_LOGIN_PAGE_CHILD_PASSWORD), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    std::u16string FieldText(u32 code) const {
        char16_t text[128] = {};
        CtlEditGetText(Field(code), 128, text);
        return text;
    }
    // The reply is handed straight to the dialog as an input event, without the network layer. The
    // code fills the first four bytes of the payload and the rest stays zero.
    void Reply(u32 code) {
        std::vector<u8> payload(304, 0);
        memcpy(payload.data(), &code, 4);
        FrameMsgInputEvent event = {VC_MSG_SIGN_IN, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }

    FrameId m_box = 0, m_dialog = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActDlgAuthTest, TheAccountIsThePlayingOneLockedAndThePasswordHasTheFocus) {
    EXPECT_TRUE(FrameHasClass(m_dialog, ActDlgAuthProc));
    EXPECT_TRUE(FrameHasClass(m_dialog, UiCtlDlgProc));
    EXPECT_TRUE(FrameTestStyles(m_dialog, 0x30));
    ASSERT_TRUE(Page());
    EXPECT_EQ(FieldText(ACT_LOGIN_PAGE_CHILD_ACCOUNT), u"ann@x.org");
    EXPECT_FALSE(FrameIsEnabled(Field(ACT_LOGIN_PAGE_CHILD_ACCOUNT)));
    EXPECT_FALSE(Field(ACT_LOGIN_PAGE_CHILD_REMEMBER));
    // The focus may rest on a frame inside the edit field, so the test asks for ancestry instead
    // of equal ids.
    EXPECT_TRUE(FrameIsAncestor(Field(ACT_LOGIN_PAGE_CHILD_PASSWORD), FrameGetFocus()));
    // Without a password there is nothing to log in with.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_LOGIN)));
    TypePassword(u"pw");
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_LOGIN)));
    // The remembered character names the page when nobody plays.
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Kept Name");
    // The box is destroyed and opened again because the page style is looked up while the dialog
    // is being built; the preference comes too late for the one already open.
    FrameDestroy(m_box);
    Open();
    EXPECT_TRUE(FrameTestStyles(Child(ACT_DLG_AUTH_CHILD_HOLDER), ACT_DLG_AUTH_PAGE_STYLES_NAMED));
}

TEST_F(ActDlgAuthTest, LogInSignsInWithTheAccountAndNoCharacterAndWaits) {
    TypePassword(u"pw");
    FrameNotify(Child(ACT_DLG_AUTH_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_TRUE(Child(ACT_DLG_AUTH_CHILD_WAIT));
    // The dialog is disabled while it waits, so a second log-in cannot be started, but the wait
    // box still answers its cancel button.
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    // Without the login library the sign-in ends at once with its error (as client message 14).
    EXPECT_EQ(s_posted, std::vector<u32>{VC_MSG_SIGN_IN});
    // The wait box's cancel cancels the sign-in and goes quiet.
    FrameNotify(Child(ACT_DLG_AUTH_CHILD_WAIT), DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_WAIT)));
}

// Code 0 closes the box, code 1 clears the wait without any error box, and the others each raise
// one of three error boxes that keep the dialog disabled until closed. Codes 8 and 6 share the
// same box.
TEST_F(ActDlgAuthTest, ReplyCodesAndWhatTheBoxsParentHears) {
    const struct {
        u32 code;
        u32 box;                  // 0: none
        bool enabled;             // right after the reply
        std::vector<u32> notes;   // what the retry box's parent heard
    } cases[] = {
        {0, 0, false, {UI_ERROR_NOTIFY_OTHER}},   // signed in: the box closes with 7
        {1, 0, true, {}},
        {8, ACT_DLG_AUTH_CHILD_ERROR, false, {}},
        {11, ACT_DLG_AUTH_CHILD_ERROR_FOCUS, false, {}},
        {3039, ACT_DLG_AUTH_CHILD_ERROR_NOTICE, false, {}},
        {6, ACT_DLG_AUTH_CHILD_ERROR, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The row with code 0 closes the box, so the next row needs a new one. A frame under
        // destruction may still count as valid, hence both checks.
        if (!FrameIsValid(m_box) || FrameIsDestroying(m_box))
            Open();
        TypePassword(u"pw");
        FrameNotify(Child(ACT_DLG_AUTH_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        // The wait box must be there before the reply, otherwise its absence afterwards would
        // prove nothing.
        ASSERT_TRUE(Child(ACT_DLG_AUTH_CHILD_WAIT));
        Reply(c.code);
        // Reading the notes also empties them, so the last check in the loop covers only what
        // closing the error box sends.
        EXPECT_EQ(Notes(), c.notes);
        if (c.code == 0) {
            EXPECT_FALSE(FrameIsValid(m_box) && !FrameIsDestroying(m_box));
            continue;
        }
        EXPECT_FALSE(Child(ACT_DLG_AUTH_CHILD_WAIT));
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.enabled);
        // All three error boxes are looked up, so a wrong or an extra one fails too. For code 1
        // the expected box is 0 and none may exist.
        for (u32 box : {ACT_DLG_AUTH_CHILD_ERROR_FOCUS, ACT_DLG_AUTH_CHILD_ERROR_NOTICE, ACT_DLG_AUTH_CHILD_ERROR})
            EXPECT_EQ(Child(box) != 0, box == c.box) << box;
        if (c.box) {
            // Closing the box gives the dialog back, the password cleared and focused.
            FrameNotify(Child(c.box), UI_ERROR_NOTIFY_OK, nullptr, nullptr);
            EXPECT_FALSE(Child(c.box));
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        // This holds for code 1 as well, where no box was closed: the reply alone clears the
        // password and returns the focus.
        EXPECT_EQ(FieldText(ACT_LOGIN_PAGE_CHILD_PASSWORD), u"");
        EXPECT_TRUE(FrameIsAncestor(Field(ACT_LOGIN_PAGE_CHILD_PASSWORD), FrameGetFocus()));
        EXPECT_TRUE(Notes().empty());
    }
}

TEST_F(ActDlgAuthTest, CancelClosesTheBoxWithSix) {
    FrameNotify(Child(ACT_DLG_AUTH_CHILD_CANCEL), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // The id tells the parent how the box ended: UI_ERROR_NOTIFY_OK stands for cancel here, while
    // a completed sign-in gives UI_ERROR_NOTIFY_OTHER.
    EXPECT_EQ(Notes(), std::vector<u32>{UI_ERROR_NOTIFY_OK});
    EXPECT_FALSE(FrameIsValid(m_box) && !FrameIsDestroying(m_box));
}

}  // namespace
}  // namespace ActDlgAuthTestNs
