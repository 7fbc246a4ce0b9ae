// The interface's objects that exist for the whole program, made before the program's main runs:
// the game frame's travel destination, the account screens' composed style words and the
// message-of-the-day tokens.
#pragma once

#include "Base/Os/OsTypes.h"

class CTokenTable;

// A travel destination.
struct UiTravelDest {
    u32 serverKey[4];  // of a server instance; zero when unused
    u32 district;      // 0: any
    i32 language;      // -1: any
    u32 map;           // UI_TRAVEL_MAP_NONE: none
    i32 territory;     // -3: keep the current one, -2: international
    u32 kind;          // UI_TRAVEL_*
};
enum : u32 {
    UI_TRAVEL_BY_KEY = 0,
    UI_TRAVEL_BY_MAP = 1,
    UI_TRAVEL_DEFAULT_MAP = 2,
    UI_TRAVEL_NONE = 3,
};
constexpr u32 UI_TRAVEL_MAP_NONE = 877;
constexpr i32 UI_TRAVEL_TERRITORY_KEEP = -3;
constexpr UiTravelDest UI_TRAVEL_DEST_NONE = {{0, 0, 0, 0}, 0, -1, UI_TRAVEL_MAP_NONE, UI_TRAVEL_TERRITORY_KEEP,
                                              UI_TRAVEL_NONE};

// The game frame's last destination; "none" until it travels.
UiTravelDest *UiGameGetDestination();

// The account screens' composed style words, by control name ("BtnCancel", "BtnPrev", "Border");
// 0 for another name.
u32 ActControlTableGetStyle(const char *name);

// The message-of-the-day parser's tokens: languages and locations, case-insensitive, each its bit.
const CTokenTable *ActMotdTokensGet();
