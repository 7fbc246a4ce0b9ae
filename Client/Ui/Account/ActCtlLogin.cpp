// The credentials page: the account field, "Remember", the password field, and the record the
// login dialog reads them into.
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs the page on which an account name and password are typed. Each change to either field makes
// the page work out whether login is possible and notify its parent, which can also ask for the
// same answer by message. The parent fetches the entries through a credentials record, and clears
// or focuses the fields with further messages. The "Remember" box writes straight to a preference
// flag, which is read back when the page is next created.
enum : u32 {
    TEXT_ACCOUNT = 171,
    TEXT_PASSWORD = 172,
    TEXT_REMEMBER = 175,
    LABEL_STYLES = 0x20000,
    REMEMBER_STYLES = 0x8000,
};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

FrameId Child(FrameId page, u32 code) {
    return FrameGetChild(page, code);
}

// A missing field counts as empty, so the callers need no separate check.
bool FieldEmpty(FrameId page, u32 code) {
    const FrameId field = Child(page, code);
    return !field || CtlEditGetTextLength(field) == 0;
}

void ClearField(FrameId page, u32 code) {
    if (const FrameId field = Child(page, code))
        CtlEditSetText(field, u"");
}

void Focus(FrameId page, u32 code) {
    if (const FrameId field = Child(page, code))
        FrameSetFocus(field);
}

// The account as it will be sent: the typed name with its suffix.
void FullAccount(FrameId page, char16_t (&account)[ACT_LOGIN_ACCOUNT_CHARS]) {
    // Leaves an empty string if the field does not exist. The reference parameter fixes the array
    // size, so the capacity given in the request always matches the buffer.
    account[0] = 0;
    ActLoginAccountGet get = {ACT_LOGIN_ACCOUNT_CHARS, account};
    if (const FrameId field = Child(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT))
        FrameSendMsg(field, ACT_LOGIN_ACCOUNT_MSG_GET, &get, nullptr);
}

// A name with a backslash (a domain account) signs in without a password.
u32 CanLogIn(FrameId page) {
    if (FieldEmpty(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT))
        return 0;
    if (!FieldEmpty(page, ACT_LOGIN_PAGE_CHILD_PASSWORD))
        return 1;
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS];
    FullAccount(page, account);
    return StrChr(account, u'\\') ? 1 : 0;
}

// The answer itself travels in the data pointer, so "cannot log in" arrives as a null pointer.
void NotifyCanLogIn(FrameId page) {
    FrameNotify(page, ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN, reinterpret_cast<void *>(uintptr_t(CanLogIn(page))), nullptr);
}

// Falls back to the password field whenever the account is filled in, disabled or missing, even if
// a password is already there.
void FocusFirstEmpty(FrameId page) {
    const FrameId account = Child(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT);
    if (account && FrameIsEnabled(account) && FieldEmpty(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT))
        Focus(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT);
    else
        Focus(page, ACT_LOGIN_PAGE_CHILD_PASSWORD);
}

// The whole record is zeroed first, so a missing field yields an empty string and no old contents
// remain after the text.
void GetCredentials(FrameId page, ActLoginCredentials *record) {
    memset(record, 0, sizeof(*record));
    FullAccount(page, record->account);
    if (const FrameId password = Child(page, ACT_LOGIN_PAGE_CHILD_PASSWORD))
        CtlEditGetText(password, ACT_LOGIN_PASSWORD_CHARS + 1, record->password);
}

// The parameter must not be null, though its e-mail address may be.
void Create(FrameId page, u32 styles, const ActLoginCreateParam *param) {
    FrameSetMouseFlags(page, 0, 0xFFFFFFFFu);
    const FrameId txtAccount =
        FrameCreate(page, LABEL_STYLES, ACT_LOGIN_PAGE_CHILD_TXT_ACCOUNT, UiCtlTextProc, Coded(TEXT_ACCOUNT), u"TxtAccount");
    (void)txtAccount;
    const FrameId account =
        FrameCreate(page, 0, ACT_LOGIN_PAGE_CHILD_ACCOUNT, ActCtlLoginAccountProc, nullptr, u"EditAccount");
    if (account) {
        if (param->email)
            CtlEditSetText(account, param->email);
        // The text is set whether or not the field is fixed; fixing it only stops the user from
        // changing it. OnEnable has to respect the same style.
        if (styles & ACT_LOGIN_PAGE_STYLE_ACCOUNT_FIXED)
            FrameEnable(account, false);
    }
    // Without the box the page neither reads nor changes the stored preference.
    if (!(styles & ACT_LOGIN_PAGE_STYLE_NO_REMEMBER)) {
        const FrameId remember =
            FrameCreate(page, REMEMBER_STYLES, ACT_LOGIN_PAGE_CHILD_REMEMBER, UiCtlBtnProc, Coded(TEXT_REMEMBER), u"BtnRemember");
        if (remember && PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS))
            FrameSendMsg(remember, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    }
    FrameCreate(page, LABEL_STYLES, ACT_LOGIN_PAGE_CHILD_TXT_PASSWORD, UiCtlTextProc, Coded(TEXT_PASSWORD), u"TxtPassword");
    const FrameId password =
        FrameCreate(page, CTL_EDIT_STYLE_PASSWORD, ACT_LOGIN_PAGE_CHILD_PASSWORD, UiCtlEditProc, nullptr, u"EditPassword");
    // One more than the password length, the same size GetCredentials passes when it reads the
    // field.
    if (password)
        FrameSendMsg(password, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(ACT_LOGIN_PASSWORD_CHARS + 1)),
                     nullptr);
    FrameApplyForm(page, u"ActCtlLogin");
    // With a name already filled in, typing can start at the password.
    Focus(page, param->email && param->email[0] ? ACT_LOGIN_PAGE_CHILD_PASSWORD : ACT_LOGIN_PAGE_CHILD_ACCOUNT);
}

void OnEnable(FrameId page, u32 styles, bool enable) {
    if (!enable) {
        // Drops the keyboard focus, so that typing does not go on into a disabled page.
        FrameSetFocus(0);
        return;
    }
    // Enabling the page must not open an account field that its style fixes, so the style is
    // consulted again here.
    if (const FrameId account = Child(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT))
        FrameEnable(account, !(styles & ACT_LOGIN_PAGE_STYLE_ACCOUNT_FIXED));
    if (const FrameId password = Child(page, ACT_LOGIN_PAGE_CHILD_PASSWORD))
        FrameEnable(password, true);
    FocusFirstEmpty(page);
}

void OnNotify(FrameId page, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case ACT_LOGIN_PAGE_CHILD_ACCOUNT:
    case ACT_LOGIN_PAGE_CHILD_PASSWORD:
        // Tab moves between the two edit fields only; the "Remember" box is not part of the cycle.
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            NotifyCanLogIn(page);
        else if (notify->notifyId == CTL_EDIT_NOTIFY_TAB)
            Focus(page, notify->controlId == ACT_LOGIN_PAGE_CHILD_ACCOUNT ? ACT_LOGIN_PAGE_CHILD_PASSWORD
                                                                           : ACT_LOGIN_PAGE_CHILD_ACCOUNT);
        break;
    case ACT_LOGIN_PAGE_CHILD_REMEMBER:
        // Stored at the moment of the click and not at login, so the choice holds even if the user
        // never logs in. Other notifications from the box are ignored.
        if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, notify->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
        break;
    default:
        break;
    }
}

}  // namespace

// The page's own messages are answered here and return 0, while create, enable and notify also go
// on to FrameDefProc.
int ActCtlLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The message data points to the create parameter, not to the record itself, hence the
        // extra dereference.
        const auto *param = static_cast<const ActLoginCreateParam *>(*static_cast<void **>(msgData));
        ASSERT(param && "msg.createParam");
        Create(page, hdr->styles, param);
        break;
    }
    case FRAME_MSG_ENABLE:
        OnEnable(page, hdr->styles, msgData != nullptr);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(page, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS:
        if (msgData)
            GetCredentials(page, static_cast<ActLoginCredentials *>(msgData));
        return 0;
    case ACT_LOGIN_PAGE_MSG_CLEAR:
        ClearField(page, ACT_LOGIN_PAGE_CHILD_PASSWORD);
        NotifyCanLogIn(page);
        ClearField(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT);
        Focus(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT);
        NotifyCanLogIn(page);
        return 0;
    case ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD:
        // The account stays as typed, so a domain account can still log in after this.
        ClearField(page, ACT_LOGIN_PAGE_CHILD_PASSWORD);
        NotifyCanLogIn(page);
        return 0;
    case ACT_LOGIN_PAGE_MSG_CAN_LOG_IN:
        // The same answer that NotifyCanLogIn sends, for a parent that wants to ask. The caller
        // supplies a u32 to receive it.
        if (msgData)
            *static_cast<u32 *>(msgData) = CanLogIn(page);
        return 0;
    case ACT_LOGIN_PAGE_MSG_FOCUS_ACCOUNT:
        Focus(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT);
        return 0;
    case ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY:
        FocusFirstEmpty(page);
        return 0;
    case ACT_LOGIN_PAGE_MSG_SET_TERRITORY:
        // The page does not look at the territory; it passes the data unchanged to the account
        // field, which also supplies the full name in FullAccount.
        if (const FrameId account = Child(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT))
            FrameSendMsg(account, ACT_LOGIN_ACCOUNT_MSG_SET_TERRITORY, msgData, nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
