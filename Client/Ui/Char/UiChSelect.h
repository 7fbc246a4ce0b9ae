// The character selection screen: the account's characters as cards in their slots, the info
// panel of the selected one, the sort and online-status lists, the slot counter, and the buttons
// that play, create, delete and rename characters, edit the account and log out. It tells the
// pre-game scene which model stands in which slot and hands the chosen character upward.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The sort list's container: the list and its label; passes the list's notifications from 6 up
// to its parent as its own.
int UiChSortProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Fills the shell's screen table with the selection screen; part of the program's registration.
void UiChSelectRegister();

// Children of the screen.
enum : u32 {
    UI_CH_SELECT_CHILD_LOGOUT = 6,
    UI_CH_SELECT_CHILD_PLAY = 7,
    UI_CH_SELECT_CHILD_PLAY_NO_CHAR = 8,
    UI_CH_SELECT_CHILD_CREATE = 10,
    UI_CH_SELECT_CHILD_CREATE_NO_CHAR = 11,
    UI_CH_SELECT_CHILD_DELETE = 12,
    UI_CH_SELECT_CHILD_EDIT_ACCOUNT = 13,
    UI_CH_SELECT_CHILD_INFO = 14,
    UI_CH_SELECT_CHILD_DELETE_DIALOG = 15,
    UI_CH_SELECT_CHILD_RENAME = 16,
    UI_CH_SELECT_CHILD_STATUS = 17,
    UI_CH_SELECT_CHILD_RENAME_DIALOG = 19,
    UI_CH_SELECT_CHILD_RENAME_REQUIRED = 20,
    UI_CH_SELECT_CHILD_SELECTOR = 21,
    UI_CH_SELECT_CHILD_SLOT_COUNT = 22,
    UI_CH_SELECT_CHILD_SORT = 23,
    UI_CH_SELECT_CHILD_DELETE_WAIT = 24,
    UI_CH_SELECT_CHILD_PLAY_WAIT = 25,
    UI_CH_SELECT_CHILD_ERROR = 26,
};

// Messages the screen takes.
enum : u32 {
    UI_CH_SELECT_MSG_GET_SELECTED = 70,  // result int *: the selected slot
    // const char16_t * or null: selected, then played with a request to the server even when it
    // is the current character (the start-up character named at sign-in).
    UI_CH_SELECT_MSG_PLAY = 71,
    UI_CH_SELECT_MSG_FOCUS = 72,         // const char16_t * or null: selected, the parent not told
    UI_CH_SELECT_MSG_REFRESH = 73,       // rebuilt with the current sort order
};

// Notifications to the pre-game scene.
enum : u32 {
    UI_CH_SELECT_NOTIFY_EDIT_ACCOUNT = 6,
    UI_CH_SELECT_NOTIFY_CHARACTER = 7,   // const UiChSelectAnnounce *
    UI_CH_SELECT_NOTIFY_CREATE = 8,      // data: the slot
    UI_CH_SELECT_NOTIFY_CLEAR = 9,
    UI_CH_SELECT_NOTIFY_DELETED = 10,    // const char16_t *
    UI_CH_SELECT_NOTIFY_LOGOUT = 11,
    UI_CH_SELECT_NOTIFY_RENAMED = 13,    // const UiChRenameNotice *
    UI_CH_SELECT_NOTIFY_PLAY = 14,       // const CharPlayInfo *
    UI_CH_SELECT_NOTIFY_FOCUS = 15,      // const char16_t * or null
};

// The sort container's children.
enum : u32 {
    UI_CH_SORT_CHILD_LIST = 0,
    UI_CH_SORT_CHILD_LABEL = 1,
};

// Texts and art of the screen.
enum : u32 {
    UI_CH_SELECT_TEXT_LOGOUT = 450,
    UI_CH_SELECT_TEXT_PLAY = 451,
    UI_CH_SELECT_TEXT_CREATE = 447,
    UI_CH_SELECT_TEXT_DELETE = 448,
    UI_CH_SELECT_TEXT_EDIT_ACCOUNT = 449,
    UI_CH_SELECT_TEXT_RENAME = 87533,
    UI_CH_SELECT_TEXT_SLOTS = 41843,     // slot total, character count
    UI_CH_SELECT_TEXT_SORT_LABEL = 36213,
    UI_CH_SELECT_SOUND_CLICK = 175328,
};
// The character status that asks for a new name before the character can play.
constexpr u32 UI_CH_STATUS_RENAME_REQUIRED = 107;
// Request kinds the network-cancel boxes cancel.
constexpr u32 UI_CH_REQUEST_DELETE = 12;
constexpr u32 UI_CH_REQUEST_PLAY = 17;

// ---- tests ------------------------------------------------------------------------------------
struct UiChSelectStateForTest {
    u32 charCount;
    u32 slotTotal;
    u32 selectedSlot;
    u32 sortOrder;
    const char16_t *selected;   // the screen's own buffer
    bool playPending;
    bool deletePending;
};
// False when the frame is not a selection screen.
bool UiChSelectGetStateForTest(FrameId frameId, UiChSelectStateForTest *out);
