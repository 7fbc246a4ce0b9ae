// The "Game" frame's pre-game scene: the 3-D backdrop behind the login, character selection and
// creation-choice pages.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The pre-game scene (create parameter: the login name, or null for the selection page at once).
// Queries: 72 {result float} creation height, 73 {result two floats} creation span, 77 {result u32}
// creation slot, 78 {result int} UI state; 79 {PregameAutoLogin} hands start-up credentials to the
// login page (child 0). Commands: 70 ends and 71 begins character creation, 74 {u32} the creation
// model's packed appearance, 75 {u32 value, u32 index} one of its options, 76 {BOOL} focuses it,
// 80 {AccountRecord} the sign-in is done, 81 {u32} camera mode 0 to 3, 82 refreshes the selection
// page, 83 {BOOL} shows or hides the current page.
int UiPregameProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    PREGAME_MSG_END_CREATE = 70,
    PREGAME_MSG_BEGIN_CREATE = 71,
    PREGAME_MSG_GET_CREATE_HEIGHT = 72,
    PREGAME_MSG_GET_CREATE_SPAN = 73,
    PREGAME_MSG_SET_CREATE_APPEARANCE = 74,
    PREGAME_MSG_SET_CREATE_OPTION = 75,
    PREGAME_MSG_FOCUS_CREATE = 76,
    PREGAME_MSG_GET_CREATE_SLOT = 77,
    PREGAME_MSG_GET_STATE = 78,
    PREGAME_MSG_AUTO_LOGIN = 79,
    PREGAME_MSG_LOGIN_DONE = 80,
    PREGAME_MSG_SET_CAMERA = 81,
    PREGAME_MSG_REFRESH_SELECT = 82,
    PREGAME_MSG_SHOW_PAGE = 83,
};
enum : u32 { PREGAME_CHILD_LOGIN = 0 };
struct PregameAutoLogin {
    const char16_t *email;
    const char16_t *password;
    const char16_t *characterName;
    u8 flag;
};

// The signed-in account: the pre-game's notification 11 to the "Game" frame and its message 80.
struct AccountRecord {
    u32 accountKey[4];
    char16_t accountName[64];   // terminated
    u32 detailKey[4];           // all zero while the account's details are not filled in
};
// The account record of the login screen's 304-byte sign-in record (account id, e-mail).
AccountRecord PregameAccountFromSignIn(const void *record);
