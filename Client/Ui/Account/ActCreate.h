// The account-creation wizard (child 1 of the "Game" frame): a choice page, then the "Email"
// page, whose e-mail address and password go to the account-creation request; the account-edit
// wizard's frame (child 2) and its web page; and the least of the account screens' border art and
// explanatory text that the wizard's pages use.
#pragma once

#include "Client/Ui/Shared/UiInterfaceState.h"
#include "Engine/Frame/Frame.h"

// Page states of the wizard; the e-mail page's next state only marks complete entries.
enum : u32 {
    ACT_CREATE_STATE_CHOICE = 1,
    ACT_CREATE_STATE_EMAIL = 2,
    ACT_CREATE_STATES = 3,
    ACT_CREATE_STATE_COMPLETE = 7,
};
// Children of the wizard (the control table's rows) and the dialogs it opens.
enum : u32 {
    ACT_CREATE_CHILD_BOTTOM_BAR = 0,
    ACT_CREATE_CHILD_EMAIL = 4,
    ACT_CREATE_CHILD_CANCEL = 6,
    ACT_CREATE_CHILD_CREATE = 7,
    ACT_CREATE_CHILD_LOGIN = 8,
    ACT_CREATE_CHILD_NEXT = 10,
    ACT_CREATE_CHILD_PREV = 12,
    ACT_CREATE_CHILD_TITLE = 13,
    ACT_CREATE_CHILD_NET_CANCEL = 15,
    ACT_CREATE_CHILD_ERROR = 17,
    ACT_CREATE_CHILD_CREATED = 18,
};
// Children of the choice page.
enum : u32 {
    ACT_LOGIN_CHILD_BORDER = 1,
    ACT_LOGIN_CHILD_CREATE = 3,
    ACT_LOGIN_CHILD_BANNER = 4,
    ACT_LOGIN_CHILD_HEADER = 6,
};
enum : u32 {
    ACT_CREATE_NOTIFY_CLOSED = 6,         // to the "Game" frame
    ACT_LOGIN_NOTIFY_CHOICE = 8,          // the choice page to the wizard, data 1: a new account
    ACT_EMAIL_NOTIFY_COMPLETE = 6,        // the "Email" page: its entries are complete and valid
    ACT_EMAIL_NOTIFY_INCOMPLETE = 7,
    ACT_NET_CANCEL_NOTIFY_CANCEL = 7,
};
enum : u32 {
    ACT_MSG_GET_EMAIL_RECORD = 70,        // to the "Email" page: fills an ActEmailRecord
    ACT_EDIT_WEB_MSG_OPEN = 70,           // the web page to its parent: its link was clicked
    ACT_EDIT_WEB_MSG_GET_ADDRESS = 71,    // the web page to its parent: fills an ActEditWebAddress
};
constexpr u32 ACT_CREATE_REQUEST_KIND = 13;   // the account-creation request's error kind
constexpr u32 ACT_CREATE_TEXT_CREATED = 298;

constexpr unsigned ACT_EMAIL_CHARS = 64;
constexpr unsigned ACT_PASSWORD_CHARS = 101;
// What the "Email" page enters: both terminated. The wizard wipes it once the request took it.
struct ActEmailRecord {
    char16_t email[ACT_EMAIL_CHARS];
    char16_t password[ACT_PASSWORD_CHARS];
};
struct ActEditWebAddress {
    char16_t address[256];
};

int ActCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The account-edit wizard (child 2; its pages and requests are in ActEdit.h).
int ActEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The wizard's choice page ("Login").
int ActCreateLoginPage(const FrameMsgHdr *hdr, void *msgData, void *result);
// The account-edit web page: asks its parent for the address, opens it through the parent.
int ActEditWeb(const FrameMsgHdr *hdr, void *msgData, void *result);

// The account screens' border art: the mouse passes through it.
int ActBorderArtProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The account screens' explanatory text: a markup text over its create parameter's coded text.
int ActExplainTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
