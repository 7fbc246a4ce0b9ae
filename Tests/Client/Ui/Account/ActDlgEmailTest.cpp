// The e-mail dialogs: the validation error's requests and replies, and the change of e-mail's
// local checks, request and reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace dlgemail {

// Runs the two e-mail dialogs against hand-made network replies and checks what the user sees and
// what the parent frame is told. The derived fixtures create their dialog under m_parent and keep
// it in m_dialog, which Child and Reply need. Reply dispatches a built payload straight to that
// dialog, and the hook set in SetUp gathers the resulting notifications until a test takes them
// with Notes. No connection is needed, because a test plays the server's part itself.
class ActEmailHost : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(n->notifyId);
                // Control 13 is the id under which ActCtlChangeEmailTest creates its dialog. Its
                // data is laid out like the payload in Reply, with the new address from byte 132
                // as zero-terminated UTF-16, and the assignment copies the text out.
                if (n->notifyData && n->notifyId == ACT_CHANGE_EMAIL_NOTIFY_CHANGED && n->controlId == 13)
                    m_newAddress = reinterpret_cast<const char16_t *>(static_cast<const u8 *>(n->notifyData) + 132);
            }
            return 0;
        };
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // Builds a reply with the result code in bytes 0 to 3 and the new address from byte 132,
    // everything else zero. Validation replies use the same buffer and leave the address empty.
    void Reply(u32 msgId, u32 code, const char16_t *newAddress = u"") {
        std::vector<u8> payload(ACT_CHANGE_EMAIL_REPLY_BYTES, 0);
        memcpy(payload.data(), &code, 4);
        memcpy(payload.data() + 132, newAddress, 2 * std::char_traits<char16_t>::length(newAddress));
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // Hands over the gathered codes and empties the list, so a check covers what came since the
    // previous call.
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }

    FrameId m_dialog = 0;
    std::vector<u32> m_notes;
    std::u16string m_newAddress;
};

class ActDlgValidationErrorTest : public ActEmailHost {
protected:
    FrameId Open(u32 status) {
        m_record.assign(VC_SIGN_IN_RESULT_BYTES, 0);
        // 20 bytes are the nine characters of the address plus the terminator, two bytes each.
        memcpy(m_record.data() + 4, u"ann@x.org", 20);
        // m_login points into m_record's buffer. Both are members, so the pointers stay valid
        // after Open returns.
        m_login = {m_record.data(), u32(m_record.size()), status};
        m_dialog = FrameCreate(m_parent, 0, 14, ActDlgValidationErrorProc, &m_login, nullptr);
        return m_dialog;
    }
    void Anchor(u32 child) {
        FrameNotify(Child(child), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    }
    std::vector<u8> m_record;
    ActLoginResult m_login = {};
};

TEST_F(ActDlgValidationErrorTest, LinksAndLogOutNotifyTheLoginScreen) {
    Open(NET_MAIL_VALIDATION_REJECTED);
    Anchor(ACT_VALIDATE_CHILD_CHANGE);
    Anchor(ACT_VALIDATE_CHILD_SKIP);
    FrameNotify(Child(ACT_VALIDATE_CHILD_LOGOUT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(Notes(), (std::vector<u32>{ACT_VALIDATE_NOTIFY_CHANGE, ACT_VALIDATE_NOTIFY_SKIP, ACT_VALIDATE_NOTIFY_LOGOUT}));
}

// Code 0 leaves the dialog disabled and tells the parent that the mail was sent, code 1 quietly
// gives the dialog back, and code 5 keeps it disabled behind an error box.
TEST_F(ActDlgValidationErrorTest, SendingAgainWaitsForTheReply) {
    const struct {
        u32 code;
        std::vector<u32> notes;
        bool enabled, box;
    } cases[] = {
        {0, {ACT_VALIDATE_NOTIFY_SENT}, false, false},
        {1, {}, true, false},
        {5, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        Open(NET_MAIL_VALIDATION_RETURNED);
        Anchor(ACT_VALIDATE_CHILD_SEND);
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        EXPECT_NE(Child(ACT_VALIDATE_CHILD_NET_CANCEL), 0u);
        Reply(VC_MSG_EMAIL_VALIDATION, c.code);
        EXPECT_EQ(Child(ACT_VALIDATE_CHILD_NET_CANCEL), 0u);
        EXPECT_EQ(Notes(), c.notes);
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.enabled);
        EXPECT_EQ(Child(ACT_VALIDATE_CHILD_ERROR) != 0, c.box);
        if (c.box) {
            // Closing the box gives the dialog back.
            FrameNotify(Child(ACT_VALIDATE_CHILD_ERROR), UI_ERROR_NOTIFY_OK, nullptr, nullptr);
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        FrameDestroy(m_dialog);
    }
}

TEST_F(ActDlgValidationErrorTest, OnlyForReturnedOrRejectedMail) {
    // The death test runs Open in a child process. Status 0 is neither of the two accepted ones,
    // so the process must exit with code 1 and print the checked condition, of which the pattern
    // needs to match just a part.
    EXPECT_EXIT(Open(0), testing::ExitedWithCode(1), "login.emailStatus == NET_MAIL_VALIDATION_REJECTED");
}

class ActCtlChangeEmailTest : public ActEmailHost {
protected:
    void SetUp() override {
        ActEmailHost::SetUp();
        // Set before the dialog exists; the refusal of the current address is tested against it.
        StrCopy(VcAuthAccount()->email, u"ann@x.org", 64);
        m_dialog = FrameCreate(m_parent, 0, 13, ActCtlChangeEmailProc, nullptr, nullptr);
        ASSERT_NE(m_dialog, 0u);
    }
    void TearDown() override {
        VcAuthAccount()->email[0] = 0;
        ActEmailHost::TearDown();
    }
    // The changed notification is sent by hand after each text, so the dialog gets the chance to
    // judge its submit button again.
    void Fill(const char16_t *address, const char16_t *confirm, const char16_t *password) {
        const std::pair<u32, const char16_t *> edits[] = {{ACT_CHANGE_EMAIL_CHILD_EMAIL_1, address},
                                                          {ACT_CHANGE_EMAIL_CHILD_EMAIL_2, confirm},
                                                          {ACT_CHANGE_EMAIL_CHILD_PASSWORD, password}};
        for (const auto &[code, text] : edits) {
            CtlEditSetText(Child(code), text);
            FrameNotify(Child(code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        }
    }
};

TEST_F(ActCtlChangeEmailTest, LocalRefusalsComeBeforeAnyRequest) {
    const struct {
        const char16_t *address, *confirm;
        unsigned text;
    } cases[] = {
        {u"bob@xorg", u"bob@xorg", 1276},      // no dot after the '@'
        {u"ANN@x.org", u"ANN@x.org", 317},     // the current address, whatever its case
        {u"bob@x.org", u"bob@y.org", 316},     // the confirmation differs
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CTestLog log;
        Fill(c.address, c.confirm, u"secret");
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT)));
        FrameNotify(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        const auto lines = log.Take();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Change of e-mail: refused before sending (text " + std::to_string(c.text) + ")"),
                  lines.end());
        EXPECT_EQ(Child(ACT_CHANGE_EMAIL_CHILD_NET_CANCEL), 0u);
        ASSERT_NE(Child(ACT_CHANGE_EMAIL_CHILD_ERROR), 0u);
        // Closing the box clears the password and gives the dialog back.
        FrameNotify(Child(ACT_CHANGE_EMAIL_CHILD_ERROR), UI_ERROR_NOTIFY_OK, nullptr, nullptr);
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(CtlEditGetTextLength(Child(ACT_CHANGE_EMAIL_CHILD_PASSWORD)), 0u);
        // With the password gone the form is incomplete again, so the next case has to fill it
        // anew.
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT)));
    }
}

TEST_F(ActCtlChangeEmailTest, SubmitSendsAndTheReplyDecides) {
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT)));
    Fill(u"bob@x.org", u"bob@x.org", u"secret");
    FrameNotify(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    EXPECT_NE(Child(ACT_CHANGE_EMAIL_CHILD_NET_CANCEL), 0u);
    // The password left the edit with the request.
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_CHANGE_EMAIL_CHILD_PASSWORD)), 0u);
    Reply(VC_MSG_CHANGE_EMAIL, 1);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_TRUE(Notes().empty());

    // The first send emptied the password, so a second submit needs the form filled again.
    Fill(u"bob@x.org", u"bob@x.org", u"secret");
    FrameNotify(Child(ACT_CHANGE_EMAIL_CHILD_SUBMIT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    Reply(VC_MSG_CHANGE_EMAIL, 0, u"bob@x.org");
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_CHANGE_EMAIL_NOTIFY_CHANGED});
    EXPECT_EQ(m_newAddress, u"bob@x.org");
}

}  // namespace dlgemail
