// The login dialog: the local account check, the sign-in reply codes and what they leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Lang/LangApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/Services/Url.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace {

// Tests the login dialog without a network: the account check before sending, the effect of
// sign-in replies, the initial credentials and the territory list. SetUp creates the dialog for
// the account "ann" and then hooks the parent to record its notifications. Waiting puts the dialog
// into the state a started sign-in leaves, and Reply then dispatches a built payload to it. The
// tests read the outcome from child frames, preferences, m_notes and m_status.
class ActDlgLoginTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        ActLoginCreateParam param = {u"ann", nullptr};
        m_dialog = FrameCreate(m_parent, 0, 3, ActDlgLoginProc, &param, nullptr);
        ASSERT_NE(m_dialog, 0u);
        // Installed after the dialog is created, so notifications sent during creation are not
        // recorded.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId != m_parent || hdr->msgId != FRAME_MSG_NOTIFY || n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            m_notes.push_back(n->notifyId);
            if (n->notifyId == ACT_DLG_LOGIN_NOTIFY_SIGNED_IN)
                m_status = static_cast<const ActLoginResult *>(n->notifyData)->emailStatus;
            return 0;
        };
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // The sign-in reply arriving as the network layer forwards it.
    void Reply(u32 msgId, u32 code, const char16_t *account = u"") {
        // The code takes bytes 0 to 3 and the account follows from byte 4 with its terminator. The
        // status message uses the same shape, with the status in place of the code.
        std::vector<u8> payload(304, 0);
        memcpy(payload.data(), &code, 4);
        memcpy(payload.data() + 4, account, 2 * (std::char_traits<char16_t>::length(account) + 1));
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }
    // A sign-in in progress as the login button starts it, without the network.
    void Waiting() {
        // A reply is expected to find the dialog disabled and the cancel box open. The box is a
        // plain test frame, as the tests care just whether it is there. Earlier notifications are
        // dropped last.
        FrameEnable(m_dialog, false);
        FrameCreate(m_dialog, 0, ACT_DLG_LOGIN_CHILD_NET_CANCEL, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_dialog, FRAME_MSG_INPUT_EVENT);
        m_notes.clear();
    }

    FrameId m_dialog = 0;
    u32 m_status = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActDlgLoginTest, TheTextLinksCarryTheirArrow) {
    for (u32 code : {ACT_DLG_LOGIN_CHILD_BTN_CREATE, ACT_DLG_LOGIN_CHILD_BTN_FORGOT, ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG})
        EXPECT_TRUE(FrameHasClass(Child(code), UiCtlLinkArtClass)) << code;
}

// Error box 12 of a refused address is modal and 500 x 500.
TEST_F(ActDlgLoginTest, AnAccountWithoutAtIsRefusedBeforeTheNetwork) {
    // No '@' at all, nothing at all, and an '@' with no name before it: the last shows that
    // finding an '@' is not enough.
    for (const char16_t *account : {u"ann", u"", u"@x.org"}) {
        ActLoginStart(m_dialog, account, u"pw", ACT_LOGIN_ACCOUNT_CHARS);
        EXPECT_NE(Child(ACT_DLG_LOGIN_CHILD_ERROR), 0u);
        Tick(16);
        Rect2f box;
        FrameGetScreenRect(Child(ACT_DLG_LOGIN_CHILD_ERROR), &box);
        EXPECT_FLOAT_EQ(box.x1 - box.x0, 500);
        EXPECT_FLOAT_EQ(box.y1 - box.y0, 500);
        // No cancel box means that no sign-in was started; the dialog is disabled because of the
        // error box, as the OK below shows.
        EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL), 0u);
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        // Closing the box gives the dialog back.
        FrameNotify(Child(ACT_DLG_LOGIN_CHILD_ERROR), UI_ERROR_NOTIFY_OK, nullptr, nullptr);
        EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_ERROR), 0u);
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
    }
}

TEST_F(ActDlgLoginTest, ReplyCodesAndWhatTheUserSees) {
    const struct {
        u32 code;
        u32 box;        // 0: none
        bool enabled;
    } cases[] = {
        {1, 0, true},                                       // cancelled: quietly back
        {3039, ACT_DLG_LOGIN_CHILD_ERROR_NOTICE, true},     // shown as code 247, the dialog usable
        {5, ACT_DLG_LOGIN_CHILD_ERROR, false},              // until the box is closed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        Waiting();
        Reply(VC_MSG_SIGN_IN, c.code);
        EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL), 0u);
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.enabled);
        // Both boxes are looked at, so a wrong box fails as well as a missing one. For code 1 the
        // expected id is 0, which matches neither. An open box is destroyed here rather than
        // closed with OK, so the dialog has to be enabled by hand for the next case.
        for (u32 box : {ACT_DLG_LOGIN_CHILD_ERROR_NOTICE, ACT_DLG_LOGIN_CHILD_ERROR}) {
            EXPECT_EQ(Child(box) != 0, box == c.box);
            if (Child(box))
                FrameDestroy(Child(box));
        }
        EXPECT_TRUE(Notes().empty() || c.code != 1);
        FrameEnable(m_dialog, true);
    }
}

TEST_F(ActDlgLoginTest, SuccessStoresTheRememberedAddressAndReportsTheReply) {
    // The order matters: the pass with the flag off finds the address stored by the pass before
    // it, and must leave the preference empty.
    for (const u32 remember : {1u, 0u}) {
        SCOPED_TRACE(remember);
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, remember);
        const u32 status = 3;
        Waiting();
        // The mail status comes in a message of its own ahead of the sign-in reply; the dialog has
        // to keep it and hand it over in the signed-in result.
        Reply(VC_MSG_EMAIL_STATUS, status);
        Reply(VC_MSG_SIGN_IN, 0, u"ann@x.org");
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), remember ? u"ann@x.org" : u"");
        EXPECT_EQ(Notes(), std::vector<u32>{ACT_DLG_LOGIN_NOTIFY_SIGNED_IN});
        EXPECT_EQ(m_status, status);
    }
}

}  // namespace

namespace {

TEST_F(ActDlgLoginTest, InitialCredentialsAreTheRememberedOnesUnlessTheCommandLineGivesThem) {
    PrefSetString(PREF_STRING_EMAIL, u"kept@x.org");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Kept Name");
    const struct {
        u32 remember;
        const char16_t *paramEmail, *paramCharacter;
        const char16_t *email, *character;  // nullptr: none
    } cases[] = {
        {0, u"", u"", nullptr, nullptr},
        {1, u"", u"", u"kept@x.org", u"Kept Name"},
        {1, u"cli@x.org", u"", u"cli@x.org", u"Kept Name"},
        {0, u"", u"Cli Name", nullptr, u"Cli Name"},
    };
    for (const auto &c : cases) {
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, c.remember);
        ParamSetString(PARAM_EMAIL, c.paramEmail);
        ParamSetString(PARAM_CHARACTER, c.paramCharacter);
        const ActLoginCreateParam param = ActLoginGetInitialCredentials();
        // A null pointer becomes "(none)", which keeps it apart from an empty string.
        EXPECT_EQ(param.email ? std::u16string(param.email) : u"(none)", c.email ? c.email : u"(none)");
        EXPECT_EQ(param.characterName ? std::u16string(param.characterName) : u"(none)",
                  c.character ? c.character : u"(none)");
    }
    ParamSetString(PARAM_EMAIL, u"");
    ParamSetString(PARAM_CHARACTER, u"");
}

}  // namespace

namespace {

TEST_F(ActDlgLoginTest, TerritoryListShowsForTheRegionalServicesAndPicksTheirSuffix) {
    const FrameId list = Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY);
    ASSERT_NE(list, 0u);
    // An English client installed elsewhere: no list, no suffix.
    EXPECT_FALSE(FrameIsShown(list));
    EXPECT_FALSE(FrameIsShown(Child(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)));
    ActLoginCredentials record;
    FrameSendMsg(m_dialog, ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, &record, nullptr);
    EXPECT_EQ(std::u16string(record.account), u"ann");

    // Simplified Chinese text: the list shows and starts on the first regional service.
    const std::u16string path = TestU16(m_dir.File("strings"));
    const char16_t *paths[] = {path.c_str()};
    TextSetLanguageFiles(LANGUAGE_CHS, 1, paths);
    TextSetLanguage(LANGUAGE_CHS);
    // The new language reaches the dialog as this message, sent by hand, and the list is shown in
    // answer to it.
    FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_LANGUAGE_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(list));
    EXPECT_TRUE(FrameIsShown(Child(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)));
    // Starts at 9 so that a message left unanswered cannot pass for selection 1.
    u32 selected = 9;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &selected, nullptr);
    EXPECT_EQ(selected, 1u);
    FrameSendMsg(m_dialog, ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, &record, nullptr);
    // The account given as u"ann" comes back with the selected entry's suffix, u"@china-ct".
    EXPECT_EQ(std::u16string(record.account), u"ann@china-ct");
}

}  // namespace
