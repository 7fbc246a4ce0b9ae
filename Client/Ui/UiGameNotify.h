// What the "Game" frame's pages tell it: the notification codes each child sends and the records
// that come with them.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Net/Cli/VcAccount.h"

// The pre-game scene (child 5).
enum : u32 {
    UI_GAME_PREGAME_ACCOUNT_CREATE = 6,
    UI_GAME_PREGAME_ACCOUNT_EDIT = 7,
    UI_GAME_PREGAME_ACCOUNT_CREATE_ALT = 8,  // the wizard's second form (styles 0x8000)
    UI_GAME_PREGAME_ACCOUNT_EDIT_ALT = 9,    // ... (styles 0x2000)
    UI_GAME_PREGAME_STORE = 10,              // const UiGameStoreRequest *
    UI_GAME_PREGAME_SIGNED_IN = 11,          // const AccountRecord *
    UI_GAME_PREGAME_PLAY = 12,               // const UiGamePlayRecord *
    UI_GAME_PREGAME_LOGIN_NAME = 13,         // const char16_t *: the login name as entered
    UI_GAME_PREGAME_CREATE_TRAVEL = 14,      // data: 1 for a PvP character, 0 for roleplay
};
struct UiGameStoreRequest {
    u32 a;
    u32 b;
    u32 kind;
};
// The character chosen on the selection page.
struct UiGamePlayRecord {
    u32 key[4];
    char16_t name[20];          // terminated
    u32 status;                 // the friend status to take (4 becomes 1)
    u32 summaryType;
    u32 summaryBytes;           // at most NET_CHARACTER_SUMMARY_MAX
    const u8 *summary;
};

// Character creation (child 3).
enum : u32 {
    UI_GAME_CREATE_LOGOUT = 6,
    UI_GAME_CREATE_CANCEL = 7,
    UI_GAME_CREATE_DONE = 8,                 // const UiGameCreatedRecord *
};
// The character made and being entered.
struct UiGameCreatedRecord {
    u32 key[4];
    u32 map;
    u32 summaryBytes;                        // at most NET_CHARACTER_SUMMARY_MAX
    char16_t name[20];                       // terminated
    u8 summary[NET_CHARACTER_SUMMARY_MAX];
};

// The account wizards' forms (their styles).
enum : u32 {
    UI_GAME_ACCOUNT_EDIT_ALT = 0x2000,
    UI_GAME_ACCOUNT_EDIT_DETAILS = 0x4000,   // the account's details are missing
    UI_GAME_ACCOUNT_CREATE_ALT = 0x8000,
};

// The account wizards (children 1 and 2) and the store (child 4).
enum : u32 {
    UI_GAME_PAGE_CLOSED = 6,
    UI_GAME_ACCOUNT_EDIT_WEB = 7,            // child 2: open the account page on the web
};

// The network-cancel dialogs (children 8 and 13).
enum : u32 { UI_GAME_NET_CANCEL = 7 };

// The yes/no box (child 12) and the choice dialog (child 15).
enum : u32 {
    UI_GAME_CHOICE_FIRST = 6,
    UI_GAME_CHOICE_SECOND = 7,
};
