// The account-edit wizard (child 2 of the "Game" frame; its frame procedure ActEditProc is
// declared with the creation wizard's in ActCreate.h): a chain of 24 page states, a page table of
// children shown, focused and enabled by state, the requests for a new password, a new e-mail
// address and a password reset with their replies. And the re-login dialog (form "ActDlgAuth")
// that asks the playing account's password and signs in again.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Engine/Frame/Frame.h"

constexpr u32 ACT_EDIT_STATES = 24;
// Page states. ACT_EDIT_STATE_COMPLETE is only ever a next link: the page's entries are complete.
enum : u32 {
    ACT_EDIT_STATE_ADDRESS = 2,
    ACT_EDIT_STATE_PASSWORD = 3,
    ACT_EDIT_STATE_WEB_FIRST = 4,      // 4..10: the web account page
    ACT_EDIT_STATE_WEB_LAST = 10,
    ACT_EDIT_STATE_EMAIL = 11,
    ACT_EDIT_STATE_RESET_BUTTON = 13,
    ACT_EDIT_STATE_RESET = 14,
    ACT_EDIT_STATE_CHOICE = 15,
    ACT_EDIT_STATE_CONTENT = 16,
    ACT_EDIT_STATE_CHOICE_ACCOUNT = 17,
    ACT_EDIT_STATE_CHOICE_18 = 18,     // 18..21: the choice pages of other account kinds
    ACT_EDIT_STATE_CHOICE_19 = 19,
    ACT_EDIT_STATE_CHOICE_20 = 20,
    ACT_EDIT_STATE_CHOICE_21 = 21,
    ACT_EDIT_STATE_KEYS_CONTENT = 22,
    ACT_EDIT_STATE_DETAILS_CONTENT = 23,
    ACT_EDIT_STATE_COMPLETE = 24,
};
// The wizard's children: the page table's rows and the boxes it opens.
enum : u32 {
    ACT_EDIT_CHILD_WEB = 1,            // "AccountEditWeb"
    ACT_EDIT_CHILD_ADDRESS = 2,
    ACT_EDIT_CHILD_BOTTOM_BAR = 3,
    ACT_EDIT_CHILD_CHANGE = 8,         // "BtnChange"
    ACT_EDIT_CHILD_NEXT = 10,
    ACT_EDIT_CHILD_RESET = 12,         // "BtnReset"
    ACT_EDIT_CHILD_TITLE = 13,         // "TopBarText"
    ACT_EDIT_CHILD_EMAIL = 14,
    ACT_EDIT_CHILD_PASSWORD = 15,
    ACT_EDIT_CHILD_PASSWORD_RESET = 16,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 17,
    ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME = 18,
    ACT_EDIT_CHILD_TYPE_KEYS = 19,
    ACT_EDIT_CHILD_TYPE_PASSWORD = 20,
    ACT_EDIT_CHILD_TYPE_ADDRESS = 21,
    ACT_EDIT_CHILD_PORTAL_EXPLAIN = 23,
    ACT_EDIT_CHILD_CONTENT = 24,
    ACT_EDIT_CHILD_ERROR = 28,
    ACT_EDIT_CHILD_MESSAGE = 29,       // closing it closes the wizard
    ACT_EDIT_CHILD_WAIT_EMAIL = 32,    // network-cancel boxes: child code - 30 is the request kind
    ACT_EDIT_CHILD_WAIT_RESET = 34,
    ACT_EDIT_CHILD_WAIT_PASSWORD = 35,
};
enum : u32 {
    ACT_EDIT_NOTIFY_CLOSED = 6,        // to the "Game" frame
    ACT_EDIT_NOTIFY_WEB = 7,           // to the "Game" frame: open the account page on the web
    // The address, e-mail and password pages to the wizard.
    ACT_EDIT_PAGE_NOTIFY_COMPLETE = 6,
    ACT_EDIT_PAGE_NOTIFY_INCOMPLETE = 7,
    // The password-reset page to the wizard: what its e-mail entry and the server made of it.
    ACT_EDIT_RESET_NOTIFY_WEB_4 = 6,
    ACT_EDIT_RESET_NOTIFY_COMPLETE = 7,
    ACT_EDIT_RESET_NOTIFY_INCOMPLETE = 8,
    ACT_EDIT_RESET_NOTIFY_WEB_6 = 9,
    ACT_EDIT_RESET_NOTIFY_WEB_7 = 10,
    ACT_EDIT_RESET_NOTIFY_WEB_8 = 11,
    ACT_EDIT_CONTENT_NOTIFY_WEB = 6,
};
// Message 70 to a page fills the caller's record: the e-mail and the reset pages an
// ActEmailRecord (ActCreate.h), the password page an ActEditPasswordRecord.
constexpr u32 ACT_EDIT_PAGE_MSG_GET = 70;
struct ActEditPasswordRecord {
    char16_t oldPassword[ACT_PASSWORD_CHARS];
    char16_t newPassword[ACT_PASSWORD_CHARS];
};
// Frame styles choosing the first page.
enum : u32 {
    ACT_EDIT_STYLE_RESET = 0x2000,     // the password reset
    ACT_EDIT_STYLE_DETAILS = 0x4000,   // the account's details are missing: the content page
};
// The web address "BtnNext" opens instead of a page of states 2..11.
constexpr unsigned ACT_EDIT_URL_ACCOUNT = 17;
constexpr unsigned ACT_EDIT_URL_PORTAL = 34;

// The wizard's state of its frame (false when the frame is not the wizard); for tests and
// the bench.
struct ActEditStateForTest {
    u32 state;
    int next;
    int prev;
};
bool ActEditGetStateForTest(FrameId wizard, ActEditStateForTest *out);
// Sets the current state without touching a link, as a reset does, and shows it.
void ActEditSetStateForTest(FrameId wizard, u32 state);
// Tests give their own address and content pages; null restores the real one.
void ActEditSetPagesForTest(FrameProc address, FrameProc content);

// ---- the re-login dialog (form "ActDlgAuth") -----------------------------------------------------
// The child of the retry box (UiError.h) that status 14 opens: the account field holds the
// playing account's address, locked; the password is typed. Notifies 6 when signed in again, 7
// when cancelled.
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_DLG_AUTH_CHILD_TITLE = 0,
    ACT_DLG_AUTH_CHILD_HOLDER = 1,     // "CtlLogin": the login page holder (ActLogin.h)
    ACT_DLG_AUTH_CHILD_LOGIN = 2,
    ACT_DLG_AUTH_CHILD_CANCEL = 3,
    ACT_DLG_AUTH_CHILD_WAIT = 4,       // the network-cancel box while the sign-in runs
    ACT_DLG_AUTH_CHILD_ERROR_FOCUS = 5,
    ACT_DLG_AUTH_CHILD_ERROR_NOTICE = 6,
    ACT_DLG_AUTH_CHILD_ERROR = 7,

    ACT_DLG_AUTH_NOTIFY_SIGNED_IN = 6,
    ACT_DLG_AUTH_NOTIFY_CANCEL = 7,
};
// The login page styles: the account locked, no "Remember" box, and 0x2000 with a character name.
enum : u32 {
    ACT_DLG_AUTH_PAGE_STYLES = 0x5000,
    ACT_DLG_AUTH_PAGE_STYLES_NAMED = 0x7000,
};

// Fills the screen table's entries of the account-edit wizard and the re-login dialog.
void ActEditRegister();
