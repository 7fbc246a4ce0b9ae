// The account chooser (sorted names, the log-in button's rule, one choice per dialog), the name
// order, and the security code dialog (the code sent and wiped, the reply codes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Net/Login/LoginClient.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace chooseacct {

// A login library whose game-account list and secondary authentication the test sets and reads.
std::vector<PortalGameAccount> s_accounts;
// The replaced library functions are plain function pointers with no context argument, so the
// values they share with the tests are globals that SetUp resets.
std::u16string s_sentCode;
const char16_t *s_held = nullptr;

// The caller gets a pointer into s_accounts, not a copy. Changing the vector while that list is in
// use would leave the pointer dangling.
void GetList(PortalGameAccountList *out) {
    out->count = u32(s_accounts.size());
    out->list = s_accounts.data();
}
void SecondaryAuth(const char16_t *code) {
    // The code is copied into a string of its own, so the test can still read it after the dialog
    // has wiped the text.
    s_sentCode = code;
}
BOOL Initialize(u32) {
    return TRUE;
}
void Destroy() {}
const char16_t *Held() {
    return s_held;
}

class ActChooseHost : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        unsigned count = 0;
        const LoginExport *all = LoginGetExports(&count);
        // The whole export table is copied and four entries are replaced by name; the others keep
        // their real functions. The copy is a member because the portal layer is given a pointer
        // to it.
        m_table.assign(all, all + count);
        // Functions of different signatures share one field type, so they are cast to void (*)()
        // here and must be called through their real type. Destroy already has that type and needs
        // no cast.
        for (LoginExport &e : m_table) {
            if (!strcmp(e.name, "PortalGetGameAccountList"))
                e.fn = reinterpret_cast<void (*)()>(GetList);
            else if (!strcmp(e.name, "PortalLoginSecondaryAuth"))
                e.fn = reinterpret_cast<void (*)()>(SecondaryAuth);
            else if (!strcmp(e.name, "PortalInitialize"))
                e.fn = reinterpret_cast<void (*)()>(Initialize);
            else if (!strcmp(e.name, "PortalDestroy"))
                e.fn = Destroy;
        }
        // The table is installed before the load, so that the load finds the replaced functions.
        VcPortalSetExportsForTest(m_table.data(), unsigned(m_table.size()));
        ASSERT_TRUE(VcPortalLoad(u"", nullptr));
        s_accounts.clear();
        s_sentCode.clear();
        s_held = nullptr;
        ActChooseSetHeldNameForTest(Held);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(n->notifyId);
                // The name is copied while the notification is being handled, since the pointer
                // belongs to the sender. The check for control 15 limits this to the chooser; the
                // security code dialog is created as 16.
                if (n->notifyData && n->controlId == 15 && n->notifyId == ACT_CHOOSE_NOTIFY_CHOSEN)
                    m_chosen = static_cast<const char16_t *>(n->notifyData);
            }
            return 0;
        };
    }
    void TearDown() override {
        ActChooseSetHeldNameForTest(nullptr);
        // The portal is destroyed while the replaced table is still installed, so its shutdown
        // reaches the stubs. The table is taken out afterwards, before the fixture that owns it
        // goes away.
        VcPortalDestroy();
        VcPortalSetExportsForTest(nullptr, 0);
        ActLoginHost::TearDown();
    }
    // Call this before Open, because the dialog builds its list from the accounts present when it
    // is created. The position of a name here becomes its item code, counted from 0.
    static void SetAccounts(std::initializer_list<const char16_t *> names) {
        s_accounts.clear();
        for (const char16_t *name : names) {
            PortalGameAccount account = {};
            StrCopy(account.name, name, PORTAL_ACCOUNT_NAME_CHARS);
            s_accounts.push_back(account);
        }
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }

    std::vector<LoginExport> m_table;
    std::vector<u32> m_notes;
    std::u16string m_chosen;
};

class ActDlgChooseAcctTest : public ActChooseHost {
protected:
    FrameId Open() {
        m_dialog = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, nullptr, nullptr);
        return m_dialog;
    }
    // The list is the page frame inside a view. Queries and selection go to this inner frame,
    // while item notifications are sent to the view child.
    FrameId List() const { return CtlViewGetPageFrame(FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_LIST)); }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        FrameId item = 0;
        u32 code = 0;
        // The walk follows the displayed order, not the codes: it asks for the first item, then
        // for the one after the last code seen, and stops when no item comes back. For zed, anna,
        // mike the codes visited are 1, 2, 0.
        CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            std::u16string name;
            FrameSendMsg(item, ACT_CHOOSE_ITEM_MSG_GET_NAME, &name, nullptr);
            names.push_back(name);
            CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return names;
    }
    FrameId LoginButton() const { return FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_LOGIN); }

    FrameId m_dialog = 0;
};

TEST_F(ActDlgChooseAcctTest, ListsTheAccountsSortedWithTheFirstSelected) {
    SetAccounts({u"zed", u"anna", u"mike"});
    Open();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"anna", u"mike", u"zed"}));
    u32 selected = 99;
    ASSERT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 1u);  // "anna", the second offered
    EXPECT_TRUE(FrameIsEnabled(LoginButton()));
}

TEST_F(ActDlgChooseAcctTest, LogInIsOffForAnEmptyListAndForTheAccountAlreadyHeld) {
    // No accounts have been set at this point, so the dialog opens with an empty list and nothing
    // to select.
    Open();
    EXPECT_FALSE(FrameIsEnabled(LoginButton()));
    FrameDestroy(m_dialog);

    SetAccounts({u"anna", u"mike"});
    s_held = u"anna";
    Open();
    EXPECT_FALSE(FrameIsEnabled(LoginButton()));
    // Code 1 is "mike". "anna" has code 0, sorts first and so starts selected, which is why the
    // button was off; selecting another account must switch it on again.
    CtlFrameListSelectItem(List(), 1);
    EXPECT_TRUE(FrameIsEnabled(LoginButton()));
}

TEST_F(ActDlgChooseAcctTest, TwoPressesIssueOneChoice) {
    SetAccounts({u"mike", u"anna"});
    Open();
    // The click goes to the button itself, so the second press also meets the button's disabled
    // state.
    FrameSendMsg(LoginButton(), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(LoginButton(), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_CHOOSE_NOTIFY_CHOSEN});
    EXPECT_EQ(m_chosen, u"anna");
    EXPECT_FALSE(FrameIsEnabled(LoginButton()));
    // Activating an item does nothing more either; cancel still answers.
    FrameMsgNotify activate = {0, 0, ACT_CHOOSE_ITEM_NOTIFY_ACTIVATE, nullptr, nullptr};
    // This path does not pass through the button, so it shows that the dialog itself remembers the
    // choice and does not rely on the disabled button alone.
    FrameNotify(FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_LIST), CTL_FRAMELIST_NOTIFY_ITEM, &activate, nullptr);
    FrameNotify(FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_CANCEL), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // The list must hold the cancel alone; a second choice caused by the activation would appear
    // before it.
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_CHOOSE_NOTIFY_CANCEL});
}

TEST_F(ActDlgChooseAcctTest, ActivatingAnItemLogsIn) {
    SetAccounts({u"anna"});
    Open();
    FrameMsgNotify activate = {0, 0, ACT_CHOOSE_ITEM_NOTIFY_ACTIVATE, nullptr, nullptr};
    FrameNotify(FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_LIST), CTL_FRAMELIST_NOTIFY_ITEM, &activate, nullptr);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_CHOOSE_NOTIFY_CHOSEN});
}

TEST_F(ActDlgChooseAcctTest, NamesCompareOverTheShorterLength) {
    const FrameId list = Make(m_parent);
    // The creation parameter is a plain void pointer, hence the const_cast. The names are literals
    // and outlive the frames.
    auto item = [&](u32 code, const char16_t *name) {
        return FrameCreate(list, 0, code, ActChooseAcctItemProc, const_cast<char16_t *>(name), nullptr);
    };
    const FrameId anna = item(1, u"anna"), annabel = item(2, u"annabel"), bob = item(3, u"bob"),
                  upper = item(4, u"Bob");
    // The comparison takes two item frames and is true when the first belongs after the second, so
    // bob against anna is true.
    EXPECT_TRUE(VnAcctNameCompare(bob, anna));
    EXPECT_FALSE(VnAcctNameCompare(anna, bob));
    // Both directions being false makes the two names equal for sorting, so the comparison alone
    // does not settle which of them is listed first.
    EXPECT_FALSE(VnAcctNameCompare(anna, annabel));  // equal over four units, either way
    EXPECT_FALSE(VnAcctNameCompare(annabel, anna));
    EXPECT_TRUE(VnAcctNameCompare(bob, upper));     // case counts: 'b' after 'B'
    // Asking for the name without a place to put it ends the process with code 1 and a message
    // containing "name". The check runs in a child process, so the test program itself goes on.
    EXPECT_EXIT(FrameSendMsg(anna, ACT_CHOOSE_ITEM_MSG_GET_NAME, nullptr, nullptr), testing::ExitedWithCode(1), "name");
}

class ActDlgSecurityCodeTest : public ActChooseHost {
protected:
    FrameId Open(u32 first) {
        m_data = first;
        // The dialog is given the address of a member, which stays valid for as long as the test
        // can use the dialog.
        m_dialog = FrameCreate(m_parent, 0, 16, ActDlgSecurityCodeProc, &m_data, nullptr);
        return m_dialog;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    void Reply(u32 code) {
        std::vector<u8> payload(VC_SIGN_IN_RESULT_BYTES, 0);
        memcpy(payload.data(), &code, 4);
        FrameMsgInputEvent event = {VC_MSG_SIGN_IN, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }

    u32 m_data = 0;
    FrameId m_dialog = 0;
};

TEST_F(ActDlgSecurityCodeTest, TheCodeIsSentAndWipedFromTheEdit) {
    Open(4);
    EXPECT_EQ(FrameGetChild(m_dialog, ACT_CODE_CHILD_EDIT) != 0, true);
    int checked = 0;
    // The check state is returned through the last argument. It starts at 0, so the expected 1 has
    // to be written by the button.
    FrameSendMsg(Child(ACT_CODE_CHILD_REMEMBER), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 1);
    CtlEditSetText(Child(ACT_CODE_CHILD_EDIT), u"1234567");
    FrameNotify(Child(ACT_CODE_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // The whole code has reached the library by the time the click returns, although the edit is
    // already empty.
    EXPECT_EQ(s_sentCode, u"1234567");
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_CODE_CHILD_EDIT)), 0u);
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CODE_CHILD_LOGIN)));
    // Sending the code does not finish the dialog. It stays open with its log-in button off until
    // a sign-in reply or cancel ends it.
    EXPECT_TRUE(Notes().empty());
}

TEST_F(ActDlgSecurityCodeTest, TheSignInReplyEndsItAndSomeCodesLeaveCancelUsable) {
    const struct {
        u32 code;
        bool cancelEnabled;
    } cases[] = {{42, true}, {49, true}, {241, true}, {244, true}, {0, false}, {5, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        Open(0);
        Reply(c.code);
        // The notification is the same for every code, successful or not, so the parent cannot
        // tell the result from the id; only the state of the cancel button differs.
        EXPECT_EQ(Notes(), std::vector<u32>{ACT_CODE_NOTIFY_DONE});
        EXPECT_EQ(FrameIsEnabled(Child(ACT_CODE_CHILD_CANCEL)), c.cancelEnabled);
        // Each round creates the dialog under the same child code, so the old one is removed
        // first.
        FrameDestroy(m_dialog);
    }
    Open(0);
    FrameNotify(Child(ACT_CODE_CHILD_CANCEL), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_CODE_NOTIFY_DONE});
    // Cancel switches itself off after reporting, unlike the replies 42, 49, 241 and 244, which
    // leave it usable.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CODE_CHILD_CANCEL)));
}

}  // namespace chooseacct
