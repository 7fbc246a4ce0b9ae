// The login screen's credentials: the page where the account name and password are typed, its
// account field, and the record they are read into.
#pragma once

#include <cstddef>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned ACT_LOGIN_ACCOUNT_CHARS = 64;   // with the suffix and the terminator
constexpr unsigned ACT_LOGIN_PASSWORD_CHARS = 101; // typed characters at most
constexpr u32 LOGIN_TERRITORIES = 3;               // 0 none, 1 and 2 the two regional services
constexpr u32 ACT_LOGIN_TERRITORY_NONE = 3;        // not chosen yet

// The credentials record, zero-filled by the page before it is written. Its password is wiped by
// whoever took the record once it has been handed on.
struct ActLoginCredentials {
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS];
    char16_t password[202];
};
static_assert(sizeof(ActLoginCredentials) == 532);
static_assert(offsetof(ActLoginCredentials, account) == 0);
static_assert(offsetof(ActLoginCredentials, password) == 128);

// The creation parameter of the page (and of the holders above it); either may be null.
struct ActLoginCreateParam {
    const char16_t *email;
    const char16_t *characterName;
};

// ---- the credentials page (form "ActCtlLogin") ----------------------------------------------------
// Styles: 0x1000 the account field disabled, 0x4000 no "Remember" box. Notifies its parent 6 with
// the can-log-in flag as data whenever a field changes.
int ActCtlLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_LOGIN_PAGE_STYLE_ACCOUNT_FIXED = 0x1000,
    ACT_LOGIN_PAGE_STYLE_NO_REMEMBER = 0x4000,

    ACT_LOGIN_PAGE_CHILD_TXT_ACCOUNT = 0,
    ACT_LOGIN_PAGE_CHILD_ACCOUNT = 1,
    ACT_LOGIN_PAGE_CHILD_REMEMBER = 2,
    ACT_LOGIN_PAGE_CHILD_TXT_PASSWORD = 3,
    ACT_LOGIN_PAGE_CHILD_PASSWORD = 4,

    ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS = 1070,  // data: ActLoginCredentials *
    ACT_LOGIN_PAGE_MSG_CLEAR = 1071,            // both fields, the focus to the account
    ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD = 1072,
    ACT_LOGIN_PAGE_MSG_CAN_LOG_IN = 1073,       // data: u32 * the flag
    ACT_LOGIN_PAGE_MSG_FOCUS_ACCOUNT = 1074,
    ACT_LOGIN_PAGE_MSG_FOCUS_EMPTY = 1075,      // the account when empty and enabled, else the password
    ACT_LOGIN_PAGE_MSG_SET_TERRITORY = 1076,    // data: the login territory (as a pointer-sized value)

    ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN = 6,
};

// ---- the account field (an edit) --------------------------------------------------------------------
// Marks the characters no account name has and shows the regional suffix a name without '@' gets.
int ActCtlLoginAccountProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_LOGIN_ACCOUNT_MSG_GET = 82,            // data: ActLoginAccountGet *
    ACT_LOGIN_ACCOUNT_MSG_SET_TERRITORY = 83,  // data: the login territory (as a pointer-sized value)
    ACT_LOGIN_ACCOUNT_CHILD_SUFFIX = 0,
};
struct ActLoginAccountGet {
    u32 bufferChars;
    char16_t *buffer;
};

// The suffix kind for a login territory, text language and server territory (7: no suffix), and
// its text ("" for none).
u32 ActLoginSuffixKind(u32 loginTerritory, u32 textLanguage, int serverTerritory);
const char16_t *ActLoginSuffixText(u32 kind);
// The edit's character classes for a typed name: 1 where the character cannot stand in an
// account name. Stops at the end of the text; returns the count written (at most maxMarks).
u32 ActLoginMarkChars(const char16_t *text, u32 *marks, u32 maxMarks);

// ---- the login page holder and the login dialog (form "ActDlgLogin") -------------------------------
// The holder: one credentials page in a page control; page messages sent to it reach the page.
// Notifies 6 with the page's can-log-in flag.
int ActLoginPageHolderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The login dialog; creation parameter: ActLoginCreateParam (or null).
int ActDlgLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_DLG_LOGIN_CHILD_HOLDER = 1,
    ACT_DLG_LOGIN_CHILD_BTN_LOGIN = 2,
    ACT_DLG_LOGIN_CHILD_BTN_CREATE = 3,
    ACT_DLG_LOGIN_CHILD_DRP_TERRITORY = 4,
    ACT_DLG_LOGIN_CHILD_TXT_TERRITORY = 5,
    ACT_DLG_LOGIN_CHILD_BTN_FORGOT = 6,
    ACT_DLG_LOGIN_CHILD_URL_SUPPORT = 8,
    ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG = 9,
    ACT_DLG_LOGIN_CHILD_ERROR_NOTICE = 10,  // closes itself
    ACT_DLG_LOGIN_CHILD_NET_CANCEL = 11,
    ACT_DLG_LOGIN_CHILD_ERROR = 12,         // closing it enables the dialog again

    ACT_DLG_LOGIN_MSG_LOGIN = 70,           // data: the password; the account is the page's
    ACT_DLG_LOGIN_MSG_CLEAR = 71,
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 72,
    ACT_DLG_LOGIN_MSG_GET_CREDENTIALS = 73, // data: ActLoginCredentials *
    ACT_DLG_LOGIN_MSG_CHOOSE_ACCOUNT = 74,  // data: the chosen game account's name; waits as for a sign-in

    ACT_DLG_LOGIN_NOTIFY_SIGNED_IN = 6,     // data: ActLoginResult *
    ACT_DLG_LOGIN_NOTIFY_CREATE = 7,
    ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 9,  // the portal account has several game accounts
    ACT_DLG_LOGIN_NOTIFY_SECURITY_CODE = 10,  // data: the client message's data
};
struct ActLoginResult {
    const void *reply;   // client message 14's record
    u32 replyBytes;
    u32 emailStatus;     // client message 15's value (0 when none came)
};
// Checks the account and starts the sign-in; an account the name rules refuse gets an error box
// and nothing is sent. The caller wipes its copy of the password.
void ActLoginStart(FrameId dialog, const char16_t *account, const char16_t *password, u32 accountChars);
// The e-mail and character name the login screen starts with: the remembered ones, replaced by
// non-empty command-line options. The strings stay valid until the next call.
ActLoginCreateParam ActLoginGetInitialCredentials();
