// UI message ids of the user-interface shell: the ones it posts, the ones its screens answer and
// the ones the game windows send it. Ids another module posts keep their constants there
// (WorldUiMsg.h, CharUiMsg.h, CharRecvUiMsg.h, AvUiMsg.h).
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u32 UI_MSG_LOGOUT = 0x10000050;                    // {playStarts, value}
constexpr u32 UI_MSG_TEAM_COLOR_QUERY = 0x1000008D;          // none; cancels a pending game connection
constexpr u32 UI_MSG_GAME_SUSPEND = 0x1000009B;              // {on, keepSelection}
constexpr u32 UI_MSG_PREGAME_SELECT_ENTERED = 0x10000142;    // none
constexpr u32 UI_MSG_CUSTOMIZE_PARTY = 0x1000013D;           // value: the chat filter level chosen
constexpr u32 UI_MSG_PREGAME_LOGIN_ENTERED = 0x10000143;     // none
constexpr u32 UI_MSG_CHAR_CREATE_IS_CANCELLED = 0x10000167;  // lparam: int* preset to 0
constexpr u32 UI_MSG_CHAR_CREATE_IS_ENTERING = 0x10000168;   // lparam: int* preset to 0
constexpr u32 UI_MSG_OPTIONS_MENU = 0x1000016C;              // none: the exit dialog
constexpr u32 UI_MSG_OPTIONS_MENU_2 = 0x1000016D;            // none: the options dialog
constexpr u32 UI_MSG_DISTRICT_COUNTS = 0x1000016E;           // data begins {mission, territory}
constexpr u32 UI_MSG_GAME_FRAME_16F = 0x1000016F;            // none: direct entry into the world
constexpr u32 UI_MSG_GET_UI_STATE = 0x10000170;              // lparam: int* preset to UI_STATE_NONE
constexpr u32 UI_MSG_PREGAME_RESULT = 0x10000171;            // none
constexpr u32 UI_MSG_ITEM_ICON_DROPPED = 0x10000172;         // value: the item whose cached icon went
constexpr u32 UI_MSG_FRAME_QUEUE_SHOWN = 0x10000173;         // value: 1 a queued window shown, 0 one hidden
constexpr u32 UI_MSG_TRAVEL_549 = 0x10000176;                // none
constexpr u32 UI_MSG_TRAVEL_TO_GUILD_HALL = 0x10000177;      // {guild key}
constexpr u32 UI_MSG_TRAVEL_PARTY = 0x10000178;              // none
constexpr u32 UI_MSG_TRAVEL_TO_MISSION = 0x10000179;         // none
constexpr u32 UI_MSG_TRAVEL_TO_DISTRICT = 0x1000017A;        // const UiDistrict*
constexpr u32 UI_MSG_OPEN_URL = 0x1000017B;                  // const UiUrlMsg*
constexpr u32 UI_MSG_URL_CONFIRM_RESULT = 0x1000017C;        // {address}: the player declined it
constexpr u32 UI_MSG_URL_OPENED = 0x1000017D;                // {address}
constexpr u32 UI_MSG_EXTERNAL_PAGE_WAIT = 0x1000017E;        // {on}
constexpr u32 UI_MSG_EXTERNAL_PAGE_QUERY = 0x10000180;       // {out int}

// The data of UI_MSG_OPEN_URL: a terminated UTF-8 address, valid during the broadcast.
struct UiUrlMsg {
    const char *url;
};

// The answers of UI_MSG_GET_UI_STATE.
enum : int {
    UI_STATE_ACCOUNT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME_IDLE = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_SUSPENDED = 9,
    UI_STATE_NONE = 10,
};
