// The "Game" frame's pre-game scene (its procedure a stand-in in Client/Ui/Seams until it lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The pre-game scene. Queries: 72 {result float} creation height, 73 {result two floats}
// creation span, 77 {result u32} creation slot, 78 {result int} UI state; 79 {PregameAutoLogin}
// hands start-up credentials to the login page (child 0).
int UiPregameProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    PREGAME_MSG_GET_CREATE_HEIGHT = 72,
    PREGAME_MSG_GET_CREATE_SPAN = 73,
    PREGAME_MSG_GET_CREATE_SLOT = 77,
    PREGAME_MSG_GET_STATE = 78,
    PREGAME_MSG_AUTO_LOGIN = 79,
};
enum : u32 { PREGAME_CHILD_LOGIN = 0 };
struct PregameAutoLogin {
    const char16_t *email;
    const char16_t *password;
    const char16_t *characterName;
    u8 flag;
};
