// The login dialog: the credentials page in its holder, the login button and links, the
// territory list of the regional services, the sign-in and its reply.
#include <cstring>
#include <string>

#include "Base/Lang/LangApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Diag/DiagDialog.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"
#include "Net/DiagLib/Diag.h"
#include "Net/GameLib/Name.h"

namespace {

// Runs the login dialog from typed credentials to the sign-in reply. The dialog talks to the
// credentials page through a holder frame, which passes messages down to the page and the page's
// notifications up. A sign-in disables the dialog, puts up the network-cancel box and registers
// for input events before the request goes out; the reply removes the box, ends the registration
// and either notifies the parent, shows an error or makes the dialog usable again. The presence of
// that box is the shared sign that a sign-in is running.
enum : u32 {
    TEXT_LOGIN = 173,
    TEXT_CREATE = 174,
    TEXT_FORGOT = 177,
    TEXT_BAD_ADDRESS = 1276,
    TEXT_TERRITORY = 47364,
    TEXT_TERRITORY_NONE = 47369,
    TEXT_TERRITORY_5 = 47368,
    TEXT_TERRITORY_6 = 47759,
    TEXT_NET_DIAG = 82770,
    TEXT_PAGE_LABEL = 89218,

    URL_FORGOT = 11,
    URL_SUPPORT = 13,

    BTN_LOGIN_STYLES = 0x224002,
    PAGE_CONTROL_STYLES = 0x22300,
    PAGE_STYLE_MASK = 0x17000,
    HOLDER_CHILD_PAGES = 0,
    PAGE_CODE = 0,

    NAME_FLAGS_ACCOUNT = 6,   // "*@*", with the backslash as the '@'
    CODE_CANCELLED = 1,
    CODE_TERRITORY = 8,
    CODE_MAINTENANCE = 3039,
    CODE_MAINTENANCE_TEXT = 247,
    REQUEST_KIND_LOGIN = 1,
};
// Stands for "no regional territory", the first entry of the drop list. It is also what server
// values other than 5 and 6 are mapped to.
constexpr int SERVER_TERRITORY_NONE = 7;
constexpr u32 kLinkColor = 0xFFFFEAB8, kLinkHover = 0xFFFFF5DF;
constexpr float kTerritoryListHeight = 100;
constexpr u32 kSoundFadeMs = 100;
// Drop-list values 0..2 against the server territories they stand for.
constexpr int kTerritories[LOGIN_TERRITORIES] = {SERVER_TERRITORY_NONE, 5, 6};

// Holds the e-mail status, which arrives in a message of its own, until a successful sign-in reply
// hands it to the parent in ActLoginResult. It is 0 until such a message has come.
struct LoginDialog {
    u32 emailStatus = 0;
};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Asserts that the holder exists, so it may be called only after CreateChildren has made it. Code
// that can run earlier looks the child up itself.
FrameId Holder(FrameId dialog) {
    const FrameId holder = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_HOLDER);
    ASSERT(holder && "loginId");
    return holder;
}

FrameId HolderPage(FrameId holder) {
    const FrameId pages = FrameGetChild(holder, HOLDER_CHILD_PAGES);
    return pages ? CtlPageGetPageFrame(pages, PAGE_CODE) : 0;
}

// The holder forwards the question to its page, which writes into ready. With no page to answer,
// ready stays 0 and login counts as not possible.
u32 PageCanLogIn(FrameId dialog) {
    u32 ready = 0;
    FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_CAN_LOG_IN, &ready, nullptr);
    return ready;
}

void EnableLoginButton(FrameId dialog, bool enable) {
    if (const FrameId button = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN))
        FrameEnable(button, enable);
}

// Undoes the disabling done by ActLoginStart and ChooseAccount once an attempt has ended without
// success. The login button is not simply switched on but follows what the page says about its
// fields. The password is cleared before the focus request, so the page handles that request with
// the password already gone.
void Reenable(FrameId dialog) {
    FrameEnable(dialog, true);
    const FrameId holder = Holder(dialog);
    FrameEnable(holder, true);
    EnableLoginButton(dialog, PageCanLogIn(dialog) != 0);
    FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY, nullptr, nullptr);
}

// ---- territory list -------------------------------------------------------------------------------
int ServerTerritory() {
    int value = 0;
    return VcGetAuthWelcome(&value) == 0 ? value : 0;
}

// Brings list, page and visibility in line with language and server, replacing a choice made in
// the list. With LANGUAGE_CHS the territory is 5 whatever the server says, which is index 1.
// Otherwise server value 6 gives index 2, and server value 3 becomes 7 and gives index 0. List and
// page both receive the index, not the server's number.
void RefreshTerritories(FrameId dialog) {
    const FrameId list = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_DRP_TERRITORY);
    const FrameId label = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY);
    if (!list)
        return;
    const bool chs = TextGetLanguage() == LANGUAGE_CHS;
    const int server = ServerTerritory();
    const int wanted = chs ? 5 : (server == 5 || server == 6) ? server : SERVER_TERRITORY_NONE;
    u32 index = 0;
    for (u32 i = 0; i < LOGIN_TERRITORIES; ++i)
        if (kTerritories[i] == wanted) {
            index = i;
            FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_SET_TERRITORY, Value(i), nullptr);
        }
    FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, Value(index), nullptr);
    // Visibility depends on the installed territory or the language, not on the server's value.
    // The selection above is set even when the list ends up hidden.
    const int installed = InstallGetTerritory();
    const bool show = installed == 5 || installed == 6 || chs;
    FrameShow(list, show);
    if (label)
        FrameShow(label, show);
}

// ---- children -------------------------------------------------------------------------------------
FrameId MakeLink(FrameId dialog, u32 code, u32 textId, const char16_t *layout) {
    const FrameId link = FrameCreate(dialog, 0, code, CtlTextBtnProc, Coded(textId), layout);
    if (link) {
        FrameSendMsg(link, CTL_TEXTBTN_MSG_SET_COLOR, Value(kLinkColor), nullptr);
        FrameSendMsg(link, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, Value(kLinkHover), nullptr);
        FrameAddClass(link, UiCtlLinkArtClass, 0);
    }
    return link;
}

// The holder comes first because RefreshTerritories and PageCanLogIn assert that it exists. The
// parameter structure is a local of the caller and is passed on to the page by pointer, so the
// page must not keep that pointer after creation. The form is applied last, when the children with
// layout names have been created.
void CreateChildren(FrameId dialog, const ActLoginCreateParam &param) {
    const FrameId holder = FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_HOLDER, ActLoginPageHolderProc,
                                       const_cast<ActLoginCreateParam *>(&param), u"Login");
    if (holder)
        FrameSetLayer(holder, -1);
    FrameCreate(dialog, BTN_LOGIN_STYLES, ACT_DLG_LOGIN_CHILD_BTN_LOGIN, UiCtlBtnProc, Coded(TEXT_LOGIN), u"BtnLogin");
    if (const FrameId label = FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY, UiCtlTextProc,
                                          Coded(TEXT_TERRITORY), u"TxtTerritory"))
        FrameSetLayer(label, 1);
    if (const FrameId list =
            FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_DRP_TERRITORY, UiCtlDropListProc, nullptr, u"DrpTerritory")) {
        FrameSetLayer(list, 1);
        const u32 texts[LOGIN_TERRITORIES] = {TEXT_TERRITORY_NONE, TEXT_TERRITORY_5, TEXT_TERRITORY_6};
        for (u32 i = 0; i < LOGIN_TERRITORIES; ++i) {
            // The item's value is its index in kTerritories. OnNotify reads it back and passes it
            // to the page, so texts and kTerritories must keep the same order.
            CtlDropListAdd item = {Coded(texts[i]), i};
            FrameSendMsg(list, CTL_DROPLIST_MSG_ADD_ITEM, &item, nullptr);
        }
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_LIST_HEIGHT, const_cast<float *>(&kTerritoryListHeight), nullptr);
    }
    MakeLink(dialog, ACT_DLG_LOGIN_CHILD_BTN_CREATE, TEXT_CREATE, u"BtnCreate");
    MakeLink(dialog, ACT_DLG_LOGIN_CHILD_BTN_FORGOT, TEXT_FORGOT, u"BtnForgot");
    MakeLink(dialog, ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG, TEXT_NET_DIAG, u"BtnNetDiag");
    if (const FrameId support =
            FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_URL_SUPPORT, UiCtlWebLinkProc, nullptr, u"UrlSupport"))
        FrameSendMsg(support, UI_CTL_WEBLINK_MSG_SET_URL, Value(URL_SUPPORT), nullptr);
    RefreshTerritories(dialog);
    EnableLoginButton(dialog, PageCanLogIn(dialog) != 0);
    FrameApplyForm(dialog, u"ActDlgLogin");
}

void RunNetDiag() {
    SndStopAll(kSoundFadeMs);
    char16_t folder[OS_MAX_PATH];
    InstallGetUserDataPath(folder, arrsize(folder));
    std::u16string path = folder;
    // Adds the separator only where it is missing: folder "a/b" and log name "x" give "a/b/x", as
    // does "a/b/".
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    path += DiagGetLogName();
    PathCreateDirectory(path.c_str(), PATH_CREATE_FILE);
    DiagRunDialog(path.c_str());
}

// Signs in with the account from the page. A null password means the one typed there; a given
// password replaces it, while the account still comes from the page.
void LoginWithPageAccount(FrameId dialog, const char16_t *password) {
    ActLoginCredentials record;
    FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS, &record, nullptr);
    ActLoginStart(dialog, record.account, password ? password : record.password, ACT_LOGIN_ACCOUNT_CHARS);
    // The record holds the typed password in clear text. explicit_bzero is used because an
    // ordinary memset on a local about to go out of scope may be optimised away.
    explicit_bzero(&record, sizeof(record));
}

void OnNotify(FrameId dialog, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case ACT_DLG_LOGIN_CHILD_HOLDER:
        if (notify->notifyId == ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN)
            EnableLoginButton(dialog, notify->notifyData != nullptr);
        break;
    case ACT_DLG_LOGIN_CHILD_BTN_LOGIN:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            LoginWithPageAccount(dialog, nullptr);
        break;
    case ACT_DLG_LOGIN_CHILD_BTN_CREATE:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(dialog, ACT_DLG_LOGIN_NOTIFY_CREATE, nullptr, nullptr);
        break;
    case ACT_DLG_LOGIN_CHILD_BTN_FORGOT:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            UiOpenUrl(URL_FORGOT);
        break;
    case ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            RunNetDiag();
        break;
    case ACT_DLG_LOGIN_CHILD_DRP_TERRITORY:
        if (notify->notifyId == FRAME_NOTIFY_EX) {
            // The notification carries the index of the chosen item. The query takes that index in
            // the first field and brings back the item's value in the second.
            CtlDropListValue value = {u32(reinterpret_cast<uintptr_t>(notify->notifyData)), 0};
            FrameSendMsg(notify->frameId, CTL_DROPLIST_MSG_GET_ITEM_VALUE, &value, nullptr);
            if (value.value < LOGIN_TERRITORIES)
                FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_SET_TERRITORY, Value(value.value), nullptr);
        }
        break;
    case ACT_DLG_LOGIN_CHILD_NET_CANCEL:
        if (notify->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            // Cancelling does not free the dialog by itself. It stays disabled until a sign-in
            // reply arrives, and the disabled box keeps cancel from being pressed twice.
            VcCancelRequests(REQUEST_KIND_LOGIN);
            FrameEnable(notify->frameId, false);
        }
        break;
    case ACT_DLG_LOGIN_CHILD_ERROR:
        // For errors shown under this child id the dialog has stayed disabled until now;
        // confirming the box is what makes it usable again.
        if (notify->notifyId == UI_ERROR_NOTIFY_OK) {
            FrameDestroy(notify->frameId);
            Reenable(dialog);
        }
        break;
    default:
        break;
    }
}

void ShowReplyError(FrameId dialog, u32 childId, const ErrorRecord &record) {
    UiErrorShowCode(dialog, childId, VC_MSG_SIGN_IN, &record);
}

void OnSignInReply(FrameId dialog, const LoginDialog &object, const FrameMsgInputEvent *event) {
    // The box must go before the reply is handled, because ChooseAccount and OnShowOrFocus do
    // nothing while it exists. The input event registration made for this attempt ends with it.
    if (const FrameId box = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_NET_CANCEL))
        FrameDestroy(box);
    FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
    ErrorRecord record;
    // A reply from which no error record can be read is treated as a failed attempt without a
    // message, so the user can try again.
    if (!UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record)) {
        LogMsg(LOG_TYPE_ERROR, "Login: a reply of %u bytes, ignored", event->bytes);
        Reenable(dialog);
        return;
    }
    const u32 code = record.code;
    if (code)
        LogMsg(LOG_TYPE_DEBUG, "OnAccountLogin err=%u", code);
    switch (code) {
    case 0: {
        char16_t account[ACT_LOGIN_ACCOUNT_CHARS] = {};
        // The account name follows the 4-byte code. A payload too short for the whole field leaves
        // the name empty instead of reading past its end.
        if (event->bytes >= 4 + sizeof(account))
            memcpy(account, static_cast<const u8 *>(event->payload) + 4, sizeof(account));
        // The copied field may be filled to its last character, so the terminator is forced before
        // the name is used as a string.
        account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
        // When the preference flag is off an empty string is stored, which also removes an address
        // remembered earlier.
        PrefSetString(PREF_STRING_EMAIL, PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? account : u"");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"");
        // The result points at the event's payload without copying it, so the parent has to take
        // what it needs while handling the notification. The dialog stays disabled on this path.
        ActLoginResult result = {event->payload, event->bytes, object.emailStatus};
        FrameNotify(dialog, ACT_DLG_LOGIN_NOTIFY_SIGNED_IN, &result, nullptr);
        break;
    }
    case CODE_CANCELLED:
        Reenable(dialog);
        break;
    case CODE_TERRITORY:
        // The session is logged out before the error appears. The dialog becomes usable again only
        // when the user confirms the box.
        VcLogout();
        ShowReplyError(dialog, ACT_DLG_LOGIN_CHILD_ERROR, record);
        break;
    case CODE_MAINTENANCE: {
        // Only the code of the copy changes, so the box shows the text of 247 in place of 3039. It
        // uses the notice child id, which OnNotify does not handle, and therefore the dialog is
        // re-enabled here at once.
        ErrorRecord shown = record;
        shown.code = CODE_MAINTENANCE_TEXT;
        ShowReplyError(dialog, ACT_DLG_LOGIN_CHILD_ERROR_NOTICE, shown);
        Reenable(dialog);
        break;
    }
    case VC_ERROR_MANY_GAME_ACCOUNTS:
        // Not an error: the login screen lets the user pick one, and the choice signs in.
        Reenable(dialog);
        FrameNotify(dialog, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, nullptr, nullptr);
        break;
    default:
        ShowReplyError(dialog, ACT_DLG_LOGIN_CHILD_ERROR, record);
        break;
    }
}

// Takes the client messages that matter during a sign-in and skips events that carry a proc. Only
// the sign-in reply ends the wait; the status and secondary authentication messages leave the
// cancel box and the registration in place.
void OnInputEvent(FrameId dialog, LoginDialog *object, const FrameMsgInputEvent *event) {
    if (event->proc)
        return;
    switch (event->msgId) {
    case VC_MSG_EMAIL_STATUS:
        // A payload under 4 bytes leaves the earlier status as it was. memcpy avoids relying on
        // the payload's alignment.
        if (event->bytes >= 4)
            memcpy(&object->emailStatus, event->payload, 4);
        break;
    case VC_MSG_SECONDARY_AUTH:
        FrameNotify(dialog, ACT_DLG_LOGIN_NOTIFY_SECURITY_CODE, const_cast<void *>(event->payload), nullptr);
        break;
    case VC_MSG_SIGN_IN:
        OnSignInReply(dialog, *object, event);
        break;
    default:
        break;
    }
}

// Shown or focused again: the button and the focus follow the fields; hidden or blurred: the
// password goes. Nothing while a sign-in runs.
void OnShowOrFocus(FrameId dialog, bool on) {
    // Enabling the button or clearing the password here would disturb the attempt in progress.
    if (FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_NET_CANCEL))
        return;
    // Looked up directly because Holder would assert, and this handler accepts a dialog whose
    // holder does not exist.
    const FrameId holder = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_HOLDER);
    if (!holder)
        return;
    if (on) {
        EnableLoginButton(dialog, PageCanLogIn(dialog) != 0);
        FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY, nullptr, nullptr);
    } else {
        FrameSendMsg(holder, ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    }
}

}  // namespace

// ---- holder ---------------------------------------------------------------------------------------------
int ActLoginPageHolderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId holder = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *param = static_cast<ActLoginCreateParam *>(*static_cast<void **>(msgData));
        const FrameId pages = FrameCreate(holder, PAGE_CONTROL_STYLES, HOLDER_CHILD_PAGES, UiCtlTabPagesProc, nullptr, nullptr);
        // The page gets only those of the holder's style bits that lie in the mask, together with
        // the holder's own creation parameter.
        if (pages)
            CtlPageAddPage(pages, Coded(TEXT_PAGE_LABEL), hdr->styles & PAGE_STYLE_MASK, PAGE_CODE, ActCtlLoginProc, param);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId != HOLDER_CHILD_PAGES)
            break;
        if (notify->notifyId == CTL_PAGE_NOTIFY_CHANGED) {
            if (const FrameId page = HolderPage(holder)) {
                u32 ready = 0;
                // The password is cleared before readiness is asked for, so the state reported to
                // the dialog already accounts for the empty field.
                FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
                FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_CAN_LOG_IN, &ready, nullptr);
                FrameNotify(holder, ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN, Value(ready), nullptr);
            }
        } else if (notify->notifyId == CTL_PAGE_NOTIFY_PAGE) {
            const auto *page = static_cast<const CtlPageNotifyPage *>(notify->notifyData);
            // The page control wraps the page's own notification in this one. Ids above 5 are sent
            // on as if they were the holder's, so 6 reaches the dialog and 5 stops here.
            if (page && page->notifyId > 5)
                FrameNotify(holder, page->notifyId, page->notifyData, nullptr);
        }
        break;
    }
    case FRAME_MSG_SIZE:
        if (const FrameId pages = FrameGetChild(holder, HOLDER_CHILD_PAGES)) {
            const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
                                         0, 0, 0, 0};
            FrameSetPlacement(pages, &fill);
        }
        break;
    default:
        // Page messages are recognised by id range. A new one must lie between these two ids, or
        // it goes to the default handler and never reaches the page.
        if (hdr->msgId >= ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS && hdr->msgId <= ACT_LOGIN_PAGE_MSG_SET_TERRITORY) {
            if (const FrameId page = HolderPage(holder))
                return FrameSendMsg(page, hdr->msgId, msgData, result);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- dialog -----------------------------------------------------------------------------------------------
namespace {

// Disabled, with the network-cancel box, until client message 14 comes.
void WaitForSignIn(FrameId dialog) {
    FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
    // Both callers register before they send their request, so the reply cannot arrive while
    // nobody is listening. OnSignInReply ends the registration.
    FrameRegisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
}

// Continues a sign-in after the reply that several game accounts exist. The choice needs no
// password, and its answer comes back through OnSignInReply like that of a normal login. While
// another attempt is waiting the call does nothing.
void ChooseAccount(FrameId dialog, const char16_t *name) {
    if (FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_NET_CANCEL))
        return;
    FrameEnable(dialog, false);
    FrameEnable(Holder(dialog), false);
    WaitForSignIn(dialog);
    VcChooseGameAccount(name);
}

}  // namespace

// Checks the address and starts the sign-in. The dialog is disabled first in either case: a bad
// address leaves it so until the error box is confirmed, a good one until the reply has been
// handled.
void ActLoginStart(FrameId dialog, const char16_t *account, const char16_t *password, u32 accountChars) {
    FrameEnable(dialog, false);
    FrameEnable(Holder(dialog), false);
    char16_t cleaned[ACT_LOGIN_ACCOUNT_CHARS] = {};
    // Limits the length to the size of the local buffer, whatever the caller passes; a smaller
    // value is kept.
    const u32 chars = accountChars < ACT_LOGIN_ACCOUNT_CHARS ? accountChars : ACT_LOGIN_ACCOUNT_CHARS;
    // A non-zero result means that the address was refused. The cleaned copy serves only this
    // check and the error text; VcLogin receives the account as it was given.
    if (NameCleanEmail(cleaned, account, chars, NAME_FLAGS_ACCOUNT)) {
        const Coord2f size = {500, 500};
        UiErrorDlgCreateSized(dialog, ACT_DLG_LOGIN_CHILD_ERROR,
                              TextEncode(TEXT_BAD_ADDRESS, TEXT_PARAM_LITERAL_1, cleaned, 0), TRUE, &size);
        return;
    }
    WaitForSignIn(dialog);
    FriendCliClear();
    const char16_t *character = ParamGetString(PARAM_CHARACTER);
    // An empty character parameter is passed as null, meaning that no character was named.
    VcLogin(account, password, character[0] ? character : nullptr);
}

// Start parameters override remembered preferences field by field: with a remembered address and
// only a character parameter, the result is that address with the given character. The returned
// pointers refer to static buffers, so a later call overwrites what an earlier result points to. A
// field found in neither source stays null when the preference flag is off.
ActLoginCreateParam ActLoginGetInitialCredentials() {
    static char16_t s_email[PARAM_STRING_CHARS], s_character[PARAM_STRING_CHARS];
    ActLoginCreateParam param = {nullptr, nullptr};
    if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS)) {
        StrCopy(s_email, PrefGetString(PREF_STRING_EMAIL), arrsize(s_email));
        StrCopy(s_character, PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), arrsize(s_character));
        param = {s_email, s_character};
    }
    if (ParamGetString(PARAM_EMAIL)[0]) {
        StrCopy(s_email, ParamGetString(PARAM_EMAIL), arrsize(s_email));
        param.email = s_email;
    }
    if (ParamGetString(PARAM_CHARACTER)[0]) {
        StrCopy(s_character, ParamGetString(PARAM_CHARACTER), arrsize(s_character));
        param.characterName = s_character;
    }
    return param;
}

int ActDlgLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    auto *object = hdr->param ? static_cast<LoginDialog *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        *hdr->param = object = new LoginDialog;
        // The remembered values first; non-empty creation values replace them.
        ActLoginCreateParam param = {nullptr, nullptr};
        if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS))
            param = {PrefGetString(PREF_STRING_EMAIL), PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)};
        // The creation value may be null, and its empty strings count as not given, so they do not
        // wipe out a remembered value.
        if (const auto *given = static_cast<const ActLoginCreateParam *>(*static_cast<void **>(msgData))) {
            if (given->email && given->email[0])
                param.email = given->email;
            if (given->characterName && given->characterName[0])
                param.characterName = given->characterName;
        }
        CreateChildren(dialog, param);
        FrameRegisterMsg(dialog, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, FRAME_MSG_LANGUAGE_CHANGED);
        // Covers a dialog destroyed while a sign-in is still waiting, when no reply has ended the
        // registration.
        FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
        delete object;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        RefreshTerritories(dialog);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_INPUT_EVENT:
        if (object)
            OnInputEvent(dialog, object, static_cast<const FrameMsgInputEvent *>(msgData));
        break;
    case FRAME_MSG_SHOW:
    case FRAME_MSG_FOCUS:
        // For both messages the data pointer serves as a flag: non-null means shown or focused,
        // null means hidden or blurred.
        OnShowOrFocus(dialog, msgData != nullptr);
        break;
    case ACT_DLG_LOGIN_MSG_LOGIN:
        // The message data is an optional password; null uses the one typed on the page.
        LoginWithPageAccount(dialog, static_cast<const char16_t *>(msgData));
        return 0;
    case ACT_DLG_LOGIN_MSG_CLEAR:
        FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_CLEAR, nullptr, nullptr);
        return 0;
    case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
        FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        return 0;
    case ACT_DLG_LOGIN_MSG_CHOOSE_ACCOUNT:
        ChooseAccount(dialog, static_cast<const char16_t *>(msgData));
        return 0;
    case ACT_DLG_LOGIN_MSG_GET_CREDENTIALS:
        // The caller's record goes straight through to the page, which fills it in. Since it then
        // holds the password, wiping it is up to the caller.
        FrameSendMsg(Holder(dialog), ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS, msgData, nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
