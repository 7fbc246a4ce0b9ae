// The "Game" frame, the root's child 2: the screen state machine of the whole client. It keeps
// one full-screen page alive at a time (sign-in and selection, account wizards, character
// creation, the store, the load screen, the game view) and moves between them as the mission and
// character clients report progress, lost connections and errors.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/UiProgramObjects.h"
#include "Engine/Frame/Frame.h"

class UiChSummary;

// Child codes of the "Game" frame.
enum : u32 {
    UI_GAME_CHILD_LOAD = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    UI_GAME_CHILD_VIEW = 6,  // the game view
    UI_GAME_CHILD_SKILL_OFFER = 7,
    UI_GAME_CHILD_CREATE_TRAVEL = 8,  // network-cancel dialog of a character-creation travel
    UI_GAME_CHILD_RECONNECT_LOST = 9,
    UI_GAME_CHILD_RECONNECT_SIGNIN = 10,
    UI_GAME_CHILD_MESSAGE = 11,
    UI_GAME_CHILD_CONFIRM = 12,
    UI_GAME_CHILD_TRAVEL = 13,  // network-cancel dialog of a travel
    UI_GAME_CHILD_ERROR_EDIT = 14,
    UI_GAME_CHILD_CHOICE = 15,  // made by another module; only its notifications come here
    UI_GAME_CHILD_ERROR_MISSION = 16,
    UI_GAME_CHILD_ERROR_CONNECTION = 17,
};

// Bits of the frame's flags.
enum : u32 {
    UI_GAME_FLAG_CREATE_TRAVEL = 1,  // a character-creation travel is under way
    UI_GAME_FLAG_CREATE_PVP = 2,     // ... for a PvP character
    UI_GAME_FLAG_TO_LOGIN = 4,       // the next disconnection returns to the login page
    UI_GAME_FLAG_SUSPENDED = 8,
};

int UiGameProc(const FrameMsgHdr *hdr, void *msgData, void *result);

UiTravelDest UiTravelDestByKey(const u32 key[4]);
UiTravelDest UiTravelDestByMap(u32 map);
UiTravelDest UiTravelDestByDistrict(u32 map, i32 territory, i32 language, u32 district);

void UiGameTravel(FrameId frame, const UiTravelDest *dest, BOOL party);
void UiGameEnterWorld(FrameId frame, u32 map, const u32 key[4], u32 friendStatus, u32 summaryBytes,
                      const void *summaryData);
void UiGameEnterPregame(FrameId frame);
void UiGameLogout(FrameId frame);
void UiGameReturnToPregame(FrameId frame);
void UiGameOpenAccountCreate(FrameId frame, u32 styles);
void UiGameOpenAccountEdit(FrameId frame, u32 styles);
// FrameEnable on character creation, the pre-game scene and the game view where they exist.
void UiGameEnableScreens(FrameId frame, BOOL enable);
// The summary of the character played: decoded on entering the world, updated from the live
// values before each report.
UiChSummary *UiGameGetSummary();
// The controlled character's summary to the character server; 0 when none was sent (nothing
// changed since the last report, or no look to report).
u32 UiGameSendCharacterSummary(u32 map, u32 value);
void UiGameTeardownWorld();

// The root frame's second class: the exit and options keys and dialogs. Its keys, logical keys of
// the frame system: the exit dialog, the options dialog, and the options dialog of the game alone.
int UiGameRootKeysProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_GAME_KEY_EXIT = 135,
    UI_GAME_KEY_OPTIONS = 141,
    UI_GAME_KEY_OPTIONS_GAME = 193,
};

// ---- for tests ------------------------------------------------------------------------------------
u32 UiGameGetFlags();
u32 UiGameGetMissionConnectFlags();
