// Two small dialogs of the login screen: the account chooser, which lists the game accounts the
// login service offers for one sign-in, and the security code dialog.
#pragma once

#include <string>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- the account chooser ---------------------------------------------------------------------------
// Notifies its parent 6 with the chosen name (const char16_t *), 7 on cancel.
int ActDlgChooseAcctProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_CHOOSE_CHILD_TEXT = 0,
    ACT_CHOOSE_CHILD_LIST = 1,  // a view whose page is the selectable list of accounts
    ACT_CHOOSE_CHILD_CANCEL = 2,
    ACT_CHOOSE_CHILD_LOGIN = 3,

    ACT_CHOOSE_NOTIFY_CHOSEN = 6,
    ACT_CHOOSE_NOTIFY_CANCEL = 7,
};
// An account of the list (creation parameter: its name).
int ActChooseAcctItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_CHOOSE_ITEM_CHILD_MARKER = 0,
    ACT_CHOOSE_ITEM_CHILD_NAME = 1,
    ACT_CHOOSE_ITEM_MSG_GET_NAME = 72,  // data: std::u16string * the caller's text
    ACT_CHOOSE_ITEM_NOTIFY_ACTIVATE = 8,
};
constexpr unsigned ACT_CHOOSE_NAME_CHARS = 64;

// Frame-list order of account names: TRUE when item a's name sorts after item b's, compared over
// the shorter of the two lengths.
BOOL VnAcctNameCompare(FrameId itemA, FrameId itemB);

// Tests: the account name the character client holds (null: read it from the client).
void ActChooseSetHeldNameForTest(const char16_t *(*heldName)());

// ---- the security code dialog ------------------------------------------------------------------------
// Creation parameter: the secondary-authentication message's data (its first word 4 asks with
// the other text). Notifies its parent 6 when it is done or cancelled.
int ActDlgSecurityCodeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_CODE_CHILD_TEXT = 0,
    ACT_CODE_CHILD_ADDRESS = 1,
    ACT_CODE_CHILD_LABEL = 2,
    ACT_CODE_CHILD_EDIT = 3,
    ACT_CODE_CHILD_REMEMBER = 4,
    ACT_CODE_CHILD_LOGIN = 5,
    ACT_CODE_CHILD_CANCEL = 6,

    ACT_CODE_NOTIFY_DONE = 6,
};
constexpr unsigned ACT_CODE_EDIT_CHARS = 8;
constexpr unsigned ACT_CODE_READ_CHARS = 16;
