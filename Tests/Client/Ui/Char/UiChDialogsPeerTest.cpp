// The paid rename against the loopback peer (Tools/TestServer): the replies the peer sends for
// refused names reach the dialog as error boxes quoting the new name, and the accepted rename
// reaches the parent with both names while the account's list takes the new one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChDialogs.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FramePriv.h"
#include "Net/GameLib/Name.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

namespace ui_ch_dialogs_peer_test {

// Drives the paid rename dialog with replies from a real loopback peer. SignIn logs the account in
// and creates the character to rename; the test then fills in the dialog, and RenameAndReply
// confirms the question, waits for the peer's answer and dispatches it to the dialog. The peer is
// told to refuse several times before one request is let through. Accepted renames reach m_parent,
// where the callback stores them in m_renamed, and the account's character list is checked
// alongside.
class UiChRenamePeer : public vc_peer::VcAuthPeer {
protected:
    void SetUp() override {
        VcAuthPeer::SetUp();
        // Set before the preferences are initialized, so they are kept in the test's directory.
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        PrefResetForTest();
        PrefInitialize();
        m_frames.Start();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == UI_CH_DIALOG_NOTIFY_CONFIRMED) {
                const auto *notice = static_cast<const UiChRenameNotice *>(n->notifyData);
                // Builds one string from both names, as in "Ann Lee>Bob Lee", so a single
                // comparison covers the two. It is a copy and does not depend on the notice's
                // pointers afterwards.
                m_renamed.push_back(std::u16string(notice->oldName) + u">" + notice->newName);
            }
            return 0;
        };
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
    }
    void TearDown() override {
        // Destroying the parent takes any dialog still open with it while the frame system and the
        // client are running.
        FrameDestroy(m_parent);
        m_frames.Stop();
        VcAuthPeer::TearDown();
        PrefResetForTest();
    }
    void SignIn() {
        AddAccount(kEmail);
        Start(m_authPort);
        WaitFor(VC_MSG_WELCOME);
        u8 user[16], token[16];
        Mint(kEmail, user, token);
        StrCopy(VcAuthAccount()->email, TestU16(kEmail).c_str(), 64);
        VcAuthSignIn(user, token, u"");
        VcFlushMessages(0);
        ASSERT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), 0u);
        WaitFor(VC_MSG_LOGIN_STATE);
        const u8 key[16] = {1, 2, 3};
        // The rename needs a character that the account really owns, so one is created and its
        // reply awaited before any dialog opens.
        VcCreateCharacter(u"Ann Lee", key, 4, "abcd");
        VcFlushMessages(0);
        ASSERT_EQ(At(WaitFor(VC_MSG_CREATE_CHARACTER), 0), 0u);
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    static void Type(FrameId edit, const char16_t *text) {
        CtlEditSetText(edit, text);
        // The change is notified by hand, since the dialog decides from it whether Rename may be
        // enabled.
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // Presses Rename, answers the question yes, and hands the peer's reply to the dialog.
    void RenameAndReply() {
        FrameNotify(Child(1), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        ASSERT_NE(Child(13), 0u);
        FrameNotify(Child(13), 11, nullptr, nullptr);
        VcFlushMessages(0);
        vc_peer::Posted reply = WaitFor(VC_MSG_RENAME_PAID);
        // The event points into reply's bytes, so reply has to live until the dispatch returns.
        // The message goes straight to the dialog's frame and to no other.
        FrameMsgInputEvent event = {reply.id, nullptr, u32(reply.data.size()), reply.data.data()};
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    static constexpr const char *kEmail = "Hero@Example.invalid";

    FrameTestSystem m_frames;
    FrameId m_parent = 0, m_dialog = 0;
    std::vector<std::u16string> m_renamed;
};

TEST_F(UiChRenamePeer, RefusedNamesShowTheirBoxAndTheAcceptedOneReachesTheList) {
    SignIn();
    m_dialog = FrameCreate(m_parent, 0x30, 9, UiChPaidRename, const_cast<char16_t *>(u"Ann Lee"), nullptr);
    ASSERT_NE(m_dialog, 0u);
    // The current name is typed in lower case while the character is "Ann Lee"; the button is
    // still enabled below, so case does not matter here.
    Type(Child(4), u"ann lee");
    // English names, whichever mode the account's territory offers first.
    const FrameId modes = FrameGetChild(Child(5), UI_NAME_CHILD_MODES);
    // A list position is not the mode's value, so the English entry is searched for. Nothing is
    // sent if it is selected already; otherwise the selection is followed by its notification,
    // with the position carried in the data pointer.
    for (u32 i = 0; i < CtlDropListGetCount(modes); ++i)
        if (CtlDropListGetItemValue(modes, i) == NAME_MODE_ENGLISH && CtlDropListGetSelection(modes) != i) {
            CtlDropListSetSelection(modes, i);
            FrameNotify(modes, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(i)), nullptr);
        }
    Type(FrameGetChild(Child(5), UI_NAME_CHILD_EDIT), u"Bob Lee");
    ASSERT_TRUE(FrameIsEnabled(Child(1)));

    for (u32 code : {25u, 29u, 31u, 232u, 235u}) {
        SCOPED_TRACE(code);
        // The order covers just the next request of this kind, so it is given again for each code.
        ASSERT_EQ(Command("fail-next auth 0x37 " + std::to_string(code)), "ok");
        RenameAndReply();
        // After a refusal the dialog is usable again, child 2 is gone and child 3 is the error
        // box.
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(Child(2), 0u);
        ASSERT_NE(Child(3), 0u);
        // The box is destroyed and the pending removal flushed, so the child 3 found in the next
        // pass is a new box.
        FrameDestroy(Child(3));
        FrameIdFlushPending();
    }
    EXPECT_TRUE(m_renamed.empty());
    CharSummary c;
    EXPECT_TRUE(VcFindCharacter(u"Ann Lee", &c));

    // No failure is ordered this time. The names typed before the refusals are still in the
    // dialog, so pressing Rename again is enough.
    RenameAndReply();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(m_renamed, std::vector<std::u16string>{u"Ann Lee>Bob Lee"});
    EXPECT_TRUE(VcFindCharacter(u"Bob Lee", &c));
    EXPECT_FALSE(VcFindCharacter(u"Ann Lee", &c));
}

}  // namespace ui_ch_dialogs_peer_test
