// The re-login dialog: the credentials page with the playing account's address locked in its
// field, the login and cancel buttons, the sign-in without a character name and its reply.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Chat/Chat.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs a sign-in for an account that is already known, from creating the page to handling the
// reply. OnCreate fills the credentials page and takes the login button's first state from it;
// later changes arrive in OnNotify. LogIn puts up a wait box, disables the dialog and sends the
// request, and OnInputEvent passes the answer to OnSignInReply. Success is reported to the owner,
// while a failure leads back through Reenable, directly or after an error box is closed. The wait
// child doubles as the sign that a request is running.
enum : u32 {
    TEXT_TITLE = 343,
    TEXT_LOGIN = 344,
    TEXT_CANCEL = 345,
    BTN_LOGIN_STYLES = 0x224002,
    BTN_CANCEL_STYLES = 0x222000,
    DIALOG_STYLES = 0x30,   // modal, top level
    TITLE_TEXT_STYLE = 1,
    REQUEST_KIND_LOGIN = 1,
    CODE_CANCELLED = 1,
    CODE_TERRITORY = 8,
    CODE_FOCUS_EMPTY = 11,
    CODE_MAINTENANCE = 3039,
    CODE_MAINTENANCE_TEXT = 247,
};
// Size of the name buffer and the limit given to both copies in PlayingName, so they must stay
// equal.
constexpr unsigned kNameChars = 20;

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

class ActDlgAuth : public UiCtlHandler {
public:
    // Handles what belongs to the class and not to an instance. True means the message is finished
    // and answer holds the result; false lets it go on, as FRAME_MSG_CREATED does after adding its
    // class.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        switch (hdr->msgId) {
        case FRAME_MSG_GET_BASE: {
            auto *base = static_cast<FrameMsgGetBase *>(msgData);
            *base->styles |= DIALOG_STYLES;
            *base->baseProc = CtlDefProc;
            *answer = 0;
            return true;
        }
        case FRAME_MSG_CREATED:
            // The chrome goes on once the frame is made: a new class moves the list the create
            // message's header points into.
            FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
            return false;
        default:
            return false;
        }
    }

    void OnCreate(void *) override;
    void OnDestroy() override {
        // LogIn registers this message and the reply unregisters it, so a dialog destroyed while
        // still waiting has to drop it here.
        FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    }
    void OnNotify(void *data) override;
    void OnInputEvent(void *data) override;

    FrameId Holder() const { return FrameGetChild(m_frameId, ACT_DLG_AUTH_CHILD_HOLDER); }
    void EnableLogin(bool enable) {
        if (const FrameId button = FrameGetChild(m_frameId, ACT_DLG_AUTH_CHILD_LOGIN))
            FrameEnable(button, enable);
    }
    void LogIn();
    void Reenable(u32 focusMsg);
    void OnSignInReply(const FrameMsgInputEvent *event);
};

// The name of the account that is playing; the remembered character's when nobody plays.
void PlayingName(char16_t (&name)[kNameChars]) {
    // An empty first character means no name was found yet. It triggers the fallback below and
    // must be set before the copy, which may not happen.
    name[0] = 0;
    if (const u32 player = MissionCliGetPlayerId())
        if (const char16_t *account = CharCliPlayerGetAccountNameAlt(player))
            ChatCopyName(name, account, kNameChars);
    if (!name[0])
        StrCopy(name, PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), kNameChars);
}

void ActDlgAuth::OnCreate(void *) {
    const FrameId dialog = m_frameId;
    if (const FrameId title = FrameCreate(dialog, 0, ACT_DLG_AUTH_CHILD_TITLE, UiCtlTextProc, Coded(TEXT_TITLE),
                                          u"TxtTitle"))
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    char16_t email[ACT_LOGIN_ACCOUNT_CHARS] = {};
    VcGetAccountEmail(email, ACT_LOGIN_ACCOUNT_CHARS);
    char16_t name[kNameChars];
    PlayingName(name);
    // An empty name is passed as null, and the same test picks the page styles, so the two agree.
    ActLoginCreateParam param = {email, name[0] ? name : nullptr};
    FrameCreate(dialog, name[0] ? ACT_DLG_AUTH_PAGE_STYLES_NAMED : ACT_DLG_AUTH_PAGE_STYLES,
                ACT_DLG_AUTH_CHILD_HOLDER, ActLoginPageHolderProc, &param, u"CtlLogin");
    FrameCreate(dialog, BTN_LOGIN_STYLES, ACT_DLG_AUTH_CHILD_LOGIN, UiCtlBtnProc, Coded(TEXT_LOGIN), u"BtnLogin");
    FrameCreate(dialog, BTN_CANCEL_STYLES, ACT_DLG_AUTH_CHILD_CANCEL, UiCtlBtnProc, Coded(TEXT_CANCEL),
                u"BtnCancel");
    // Starts at 0 so that the login button stays disabled if the page could not be created.
    u32 ready = 0;
    if (const FrameId holder = Holder())
        FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_CAN_LOG_IN, &ready, nullptr);
    EnableLogin(ready != 0);
    FrameApplyForm(dialog, u"ActDlgAuth");
    // The account is given and locked: the password is what is typed.
    if (const FrameId holder = Holder())
        FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY, nullptr, nullptr);
}

void ActDlgAuth::LogIn() {
    const FrameId holder = Holder();
    // A wait box means a sign-in is already running, so a second click sends nothing.
    if (!holder || FrameGetChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT))
        return;
    ActLoginCredentials record;
    FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS, &record, nullptr);
    // Both strings are terminated here whatever the page wrote, since VcLogin gets them as plain
    // pointers.
    record.account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
    record.password[ACT_LOGIN_PASSWORD_CHARS - 1] = 0;
    FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
    // Registered before the request is sent, so the reply finds the dialog listening.
    FrameRegisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    FrameEnable(m_frameId, false);
    VcLogin(record.account, record.password, nullptr);
    // The login library kept what it needs; nothing of the password stays here.
    explicit_bzero(&record, sizeof(record));
}

// The dialog back for another try: the password typed before is gone.
void ActDlgAuth::Reenable(u32 focusMsg) {
    // The order matters: the dialog is enabled first, then the password is cleared, so that
    // FOCUS_EMPTY finds the password field empty and can choose it.
    FrameEnable(m_frameId, true);
    const FrameId holder = Holder();
    if (!holder)
        return;
    FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    FrameSendMsg(holder, focusMsg, nullptr, nullptr);
}

void ActDlgAuth::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->notifyId;
    switch (notify->controlId) {
    case ACT_DLG_AUTH_CHILD_HOLDER:
        if (code == ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN)
            EnableLogin(notify->notifyData != nullptr);
        break;
    case ACT_DLG_AUTH_CHILD_LOGIN:
        if (code == CTL_BTN_NOTIFY_CLICK)
            LogIn();
        break;
    case ACT_DLG_AUTH_CHILD_CANCEL:
        if (code == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(m_frameId, ACT_DLG_AUTH_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case ACT_DLG_AUTH_CHILD_WAIT:
        if (code == DLG_MSG_NOTIFY_CANCEL) {
            // Only the request is cancelled here. The wait box stays, disabled against a second
            // cancel, until OnSignInReply destroys it.
            VcCancelRequests(REQUEST_KIND_LOGIN);
            FrameEnable(notify->frameId, false);
        }
        break;
    case ACT_DLG_AUTH_CHILD_ERROR_FOCUS:
    case ACT_DLG_AUTH_CHILD_ERROR_NOTICE:
    case ACT_DLG_AUTH_CHILD_ERROR:
        // The account field is locked: each box gives the focus to the password.
        if (code == UI_ERROR_NOTIFY_OK) {
            // The box goes first, then the dialog it covered becomes usable again.
            FrameDestroy(notify->frameId);
            Reenable(ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY);
        }
        break;
    default:
        break;
    }
}

void ActDlgAuth::OnInputEvent(void *data) {
    const auto *event = static_cast<const FrameMsgInputEvent *>(data);
    // Other input events reach this handler too; only a sign-in message without a proc is the
    // reply.
    if (!event->proc && event->msgId == VC_MSG_SIGN_IN)
        OnSignInReply(event);
}

void ActDlgAuth::OnSignInReply(const FrameMsgInputEvent *event) {
    // The waiting state is undone before the reply is read, so every outcome below, even an
    // unreadable reply, leaves no wait box and no registration behind.
    if (const FrameId wait = FrameGetChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    ErrorRecord record;
    if (!UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record)) {
        LogMsg(LOG_TYPE_ERROR, "Re-login: a reply of %u bytes, ignored", event->bytes);
        Reenable(ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY);
        return;
    }
    const u32 code = record.code;
    if (code)
        LogMsg(LOG_TYPE_DEBUG, "Re-login: sign-in error %u", code);
    switch (code) {
    case 0:
        // The dialog stays disabled after success; what happens to it next is up to the owner that
        // gets this notification.
        FrameNotify(m_frameId, ACT_DLG_AUTH_NOTIFY_SIGNED_IN, nullptr, nullptr);
        break;
    // A cancelled request needs no message, so the dialog is ready for another try at once.
    case CODE_CANCELLED:
        Reenable(ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY);
        break;
    case CODE_TERRITORY:
        // This code also ends the session before the error box is shown.
        VcLogout();
        UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR, VC_MSG_SIGN_IN, &record);
        break;
    case CODE_FOCUS_EMPTY:
        UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_FOCUS, VC_MSG_SIGN_IN, &record);
        break;
    case CODE_MAINTENANCE: {
        // Only the copy's code changes, from 3039 to 247, to select another text. The other fields
        // of the reply are kept, and the log line above has already recorded the real code.
        ErrorRecord shown = record;
        shown.code = CODE_MAINTENANCE_TEXT;
        UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_NOTICE, VC_MSG_SIGN_IN, &shown);
        break;
    }
    default:
        // As with the other boxes, the dialog stays disabled until OK is pressed, when OnNotify
        // calls Reenable.
        UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR, VC_MSG_SIGN_IN, &record);
        break;
    }
}

}  // namespace

int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<ActDlgAuth>::Proc(hdr, msgData, result);
}
