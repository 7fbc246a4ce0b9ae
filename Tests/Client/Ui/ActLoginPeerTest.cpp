// The login screen against the loopback realm (Tools/TestServer) and its portal: a security code
// asked for, a wrong one asked again in a new dialog, the right one signing in; a portal account
// with two game accounts signing in through the chooser.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/Services/Url.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Account/ActMatrixCard.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

namespace ActLoginPeerTestNs {
namespace {

// Runs the login screen against a real loopback realm and portal, with the frame system hosted by
// the test. A test sets up an account, opens the screen and signs in, then alternates between
// acting on a dialog and calling WaitAndDeliver, which takes one expected client message and feeds
// it to the frames. The screen changes its dialogs in answer to those messages, so they have to be
// delivered in the order the test expects them. Dialogs are found again by code after each step,
// and m_notes shows whether the parent was told of the sign-in.
class ActLoginPeer : public vc_peer::VcAuthPeer {
protected:
    void SetUp() override {
        VcAuthPeer::SetUp();
        m_frames.Start();
        PrefResetForTest();
        PrefInitialize();
        UiSeamsRegister();
        UrlSetLanguage(0);
        // Both XDG directories point into the test's own directory before the install data is
        // initialized, which keeps the user's home out of the test.
        setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        // Static, so the string pointers stay valid after SetUp returns.
        static const char *const texts[INSTALL_STRINGS] = {
            "Veyrmont", "&Location", "&Folders", "Select", "Invalid", "Error", "OK", "Cancel", "/opt", "Site",
            "Support", "https://www.example.com/", "https://support.example.com/", "Space", "Uninstalled"};
        static const u32 gameId[4] = {1, 2, 3, 4};
        InstallResetForTest();
        InstallInitialize(texts, gameId);
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        // Frames that use this table entry get the plain test procedure in place of the network
        // cancel dialog.
        table.dlgNetCancelProc = FrameTestProc;
        UiScreenTableSet(&table);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // The cast pointer is read last: for messages other than FRAME_MSG_NOTIFY, data is not
            // a FrameMsgNotify.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        StartWithPortal();
    }
    void TearDown() override {
        // The frames stop first, while the replaced screen table, the preferences and the peer's
        // client are still in place.
        m_frames.Stop();
        UiScreenTableSet(&m_screens);
        PrefResetForTest();
        InstallResetForTest();
        VcAuthPeer::TearDown();
    }
    // The screen keeps dialog d under child code 10 + d, which leaves the low codes for boxes such
    // as 6 and 7. The result is 0 when that dialog is not open, and the tests use this to see that
    // one has gone.
    FrameId Dialog(u32 d) const { return FrameGetChild(m_screen, 10 + d); }
    // The client message as the frame loop hands it to the subscribed frames.
    void Deliver(const vc_peer::Posted &message) {
        // The payload is an EventMessage head followed directly by the message's bytes. An 8-byte
        // message thus gives sizeof(EventMessage) + 8 bytes in all, while the size in the head
        // counts just the 8.
        std::vector<u8> payload(sizeof(EventMessage));
        const EventMessage head = {message.id, nullptr, u32(message.data.size())};
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), message.data.begin(), message.data.end());
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, u32(payload.size()), nullptr, nullptr};
        FrameInputEventHandler(&hdr, payload.data());
    }
    // Flushes before it waits, so a test can act on a frame and call this straight away. It
    // delivers the one message it waited for, which lets the test look at the screen between two
    // replies.
    void WaitAndDeliver(u32 id) {
        VcFlushMessages(0);
        Deliver(WaitFor(id));
    }
    // Passes the credentials straight to the login dialog instead of typing them. The ASSERT
    // leaves this helper but not the calling test, so a screen that failed to open shows up again
    // in the caller's own checks.
    void OpenAndSignIn(const char *email, const std::string &password) {
        ActLoginCreateParam param = {nullptr, nullptr};
        m_screen = FrameCreate(m_parent, 0, 1, ActFrLogin, &param, nullptr);
        ASSERT_NE(m_screen, 0u);
        ActLoginStart(Dialog(ACT_LOGIN_DLG_LOGIN), TestU16(email).c_str(), TestU16(password).c_str(),
                      ACT_LOGIN_ACCOUNT_CHARS);
    }
    // Changes the stored account through the server's command line, and has to run before the
    // sign-in that depends on it. The settings go into a shell command unquoted: a value with a
    // semicolon, such as the matrix ones below, must bring its own single quotes.
    void SetAccount(const char *email, const std::string &settings) {
        const std::string set = "PYTHONPATH=" + m_root + "/Tools/TestServer /usr/bin/python3 -m vytestsrv account set --state " +
                                m_state + " --email " + email + " " + settings;
        ASSERT_EQ(system(set.c_str()), 0);
    }
    // True once the notice has arrived at any time in the test, since m_notes is not cleared
    // between steps.
    bool SignedIn() const {
        return std::find(m_notes.begin(), m_notes.end(), u32(ACT_FR_LOGIN_NOTIFY_SIGNED_IN)) != m_notes.end();
    }
    void TypeCode(const char16_t *code) {
        // Looked up on every call, because a refused code replaces the dialog and an id kept from
        // before would be stale.
        const FrameId dialog = Dialog(ACT_LOGIN_DLG_SECURITY_CODE);
        CtlEditSetText(FrameGetChild(dialog, ACT_CODE_CHILD_EDIT), code);
        FrameNotify(FrameGetChild(dialog, ACT_CODE_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }

    FrameTestSystem m_frames;
    UiScreenTable m_screens{};
    FrameId m_parent = 0, m_screen = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActLoginPeer, ASecurityCodeIsAskedAgainUntilRightThenTheAccountIsIn) {
    const std::string password = AddAccount("code@example.invalid");
    SetAccount("code@example.invalid", "security-code=4711 eula=24");
    OpenAndSignIn("code@example.invalid", password);
    WaitAndDeliver(VC_MSG_SECONDARY_AUTH);
    const FrameId first = Dialog(ACT_LOGIN_DLG_SECURITY_CODE);
    ASSERT_NE(first, 0u);
    // The login dialog is hidden and still exists; its child code keeps giving a valid frame.
    EXPECT_FALSE(FrameIsShown(Dialog(ACT_LOGIN_DLG_LOGIN)));

    TypeCode(u"1234");
    WaitAndDeliver(VC_MSG_SECONDARY_AUTH);
    ASSERT_NE(Dialog(ACT_LOGIN_DLG_SECURITY_CODE), 0u);
    // A different id proves that the dialog was made anew and not just left open after the wrong
    // code.
    EXPECT_NE(Dialog(ACT_LOGIN_DLG_SECURITY_CODE), first);

    TypeCode(u"4711");
    WaitAndDeliver(VC_MSG_SIGN_IN);
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_SECURITY_CODE), 0u);
    EXPECT_TRUE(SignedIn()) << Trace();
}

TEST_F(ActLoginPeer, TwoGameAccountsSignInThroughTheChooser) {
    const std::string password = AddAccount("two@example.invalid", "--game-accounts 2");
    SetAccount("two@example.invalid", "eula=24");
    OpenAndSignIn("two@example.invalid", password);
    // With two game accounts the first sign-in message does not finish the login. It opens the
    // chooser, and a second message of the same id follows once an account is picked.
    WaitAndDeliver(VC_MSG_SIGN_IN);
    const FrameId chooser = Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    ASSERT_NE(chooser, 0u);
    const FrameId login = FrameGetChild(chooser, ACT_CHOOSE_CHILD_LOGIN);
    // The button is already enabled although the test has selected nothing in the chooser.
    EXPECT_TRUE(FrameIsEnabled(login));
    FrameSendMsg(login, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    WaitAndDeliver(VC_MSG_SIGN_IN);
    EXPECT_TRUE(SignedIn()) << Trace();
    EXPECT_TRUE(TraceHas("portal TOKEN"));
}

TEST_F(ActLoginPeer, TheMatrixAnswerClickedOnTheKeypadReachesTheRealm) {
    const std::string password = AddAccount("card@example.invalid");
    // The setting names the cells 0, 80 and 40 and, after the semicolon, the answer 407. Cell 80
    // is still on the card; the next test uses 81, which is not.
    SetAccount("card@example.invalid", "'matrix=0,80,40;407' eula=24");
    OpenAndSignIn("card@example.invalid", password);
    WaitAndDeliver(VC_MSG_SIGN_IN);
    const FrameId card = Dialog(ACT_LOGIN_DLG_MATRIX_CARD);
    ASSERT_NE(card, 0u) << Trace();
    const FrameId keypad = FrameGetChild(card, ACT_MATRIX_CHILD_KEYPAD);
    // The keypad's child codes are the digits themselves, so {4, 0, 7} clicks children 4, 0 and 7.
    // The card has to be disabled between submitting and the reply, which prevents a second answer
    // while one is on its way.
    auto answer = [&](std::initializer_list<u32> digits) {
        for (u32 d : digits)
            FrameSendMsg(FrameGetChild(keypad, d), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        FrameSendMsg(FrameGetChild(card, ACT_MATRIX_CHILD_SUBMIT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_FALSE(FrameIsEnabled(card));
        WaitAndDeliver(VC_MSG_REQUEST_26);
    };
    // A wrong answer: the realm's error in box 7.
    answer({4, 0, 8});
    ASSERT_NE(FrameGetChild(m_screen, 7), 0u);
    // The refusal leaves the same card open and enables it again, so the second answer can go
    // through the same frame id.
    EXPECT_TRUE(FrameIsEnabled(card));
    EXPECT_FALSE(SignedIn());
    // Removes the error box by hand before the second try.
    FrameDestroy(FrameGetChild(m_screen, 7));
    answer({4, 0, 7});
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_MATRIX_CARD), 0u);
    EXPECT_TRUE(SignedIn());
    // The 2 matches the two answers submitted, the wrong one and the right one.
    EXPECT_TRUE(TraceHas("auth 0x32", 2));
}

TEST_F(ActLoginPeer, AMatrixCellOffTheCardEndsInTheGeneralErrorAndALogout) {
    const std::string password = AddAccount("bad@example.invalid");
    // Cell 81 is one past the last usable cell, 80, so no card can be shown and the sign-in has to
    // end in an error.
    SetAccount("bad@example.invalid", "'matrix=0,81,40;1' eula=24");
    OpenAndSignIn("bad@example.invalid", password);
    WaitAndDeliver(VC_MSG_SIGN_IN);
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_MATRIX_CARD), 0u);
    const FrameId box = FrameGetChild(m_screen, 7);
    ASSERT_NE(box, 0u);
    // Confirming the box is what closes it and brings the login dialog back.
    FrameNotify(box, UI_ERROR_NOTIFY_OK, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(m_screen, 7), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog(ACT_LOGIN_DLG_LOGIN)));
    EXPECT_FALSE(SignedIn());
    // The logout is checked after a flush, once the client has had the chance to process it.
    VcFlushMessages(0);
    EXPECT_FALSE(VcIsLoggedIn());
}

TEST_F(ActLoginPeer, RejectedMailIsSentAgainFromTheValidationDialog) {
    const std::string password = AddAccount("mail@example.invalid");
    SetAccount("mail@example.invalid", "email-status=3 eula=24");
    OpenAndSignIn("mail@example.invalid", password);
    // Two messages arrive for one sign-in, the mail status first. The validation dialog is looked
    // for after both have been delivered.
    WaitAndDeliver(VC_MSG_EMAIL_STATUS);
    WaitAndDeliver(VC_MSG_SIGN_IN);
    const FrameId dialog = Dialog(ACT_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(dialog, 0u) << Trace();
    // The anchor's number travels in the data pointer itself: 1 is a value here, not an address.
    FrameNotify(FrameGetChild(dialog, ACT_VALIDATE_CHILD_SEND), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    WaitAndDeliver(VC_MSG_EMAIL_VALIDATION);
    EXPECT_TRUE(TraceHas("auth 0x17"));
    // Sent: the login dialog again with the notice of the mail.
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_VALIDATION_ERROR), 0u);
    EXPECT_NE(FrameGetChild(m_screen, 6), 0u);
}

TEST_F(ActLoginPeer, TheAddressIsChangedFromTheValidationDialog) {
    const std::string password = AddAccount("old@example.invalid");
    SetAccount("old@example.invalid", "email-status=2 eula=24");
    OpenAndSignIn("old@example.invalid", password);
    WaitAndDeliver(VC_MSG_EMAIL_STATUS);
    WaitAndDeliver(VC_MSG_SIGN_IN);
    const FrameId validation = Dialog(ACT_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(validation, 0u);
    FrameNotify(FrameGetChild(validation, ACT_VALIDATE_CHILD_CHANGE), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    const FrameId change = Dialog(ACT_LOGIN_DLG_RENAME);
    ASSERT_NE(change, 0u);
    // Kept in a named string because the table below stores its c_str(); a temporary would be gone
    // before the loop reads it.
    const std::u16string password16 = TestU16(password);
    const std::pair<u32, const char16_t *> edits[] = {{ACT_CHANGE_EMAIL_CHILD_EMAIL_1, u"new@example.invalid"},
                                                      {ACT_CHANGE_EMAIL_CHILD_EMAIL_2, u"new@example.invalid"},
                                                      {ACT_CHANGE_EMAIL_CHILD_PASSWORD, password16.c_str()}};
    for (const auto &[code, text] : edits) {
        CtlEditSetText(FrameGetChild(change, code), text);
        // Setting the text is followed by a change notification sent by hand, so the dialog hears
        // of each edit as it would from typing.
        FrameNotify(FrameGetChild(change, code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    FrameSendMsg(FrameGetChild(change, ACT_CHANGE_EMAIL_CHILD_SUBMIT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    WaitAndDeliver(VC_MSG_CHANGE_EMAIL);
    // The realm checked the password's proof and took the address; the screen says so.
    EXPECT_TRUE(TraceHas("auth 0x05"));
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_RENAME), 0u);
    EXPECT_NE(FrameGetChild(m_screen, 0), 0u);
    // rfind with position 0 tests for a prefix: 0 means the answer starts with "ok ". The new
    // address must get a token and the old one must not, which shows that the account moved and
    // was not copied.
    EXPECT_EQ(Command("mint-token new@example.invalid").rfind("ok ", 0), 0u);
    EXPECT_NE(Command("mint-token old@example.invalid").rfind("ok ", 0), 0u);
}

}  // namespace
}  // namespace ActLoginPeerTestNs
