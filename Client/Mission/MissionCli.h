// The mission client (slot 17): the game the connection is in. Only what the character client
// asks is here so far; the rest of the module lands in place.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME    = 1,
    MISSION_MAPS        = 2,   // no map known
};

// The current map kind (MISSION_MAPS when none), this client's player id (0 when none) and
// whether the player only observes.
u32 MissionCliGetMap();
u32 MissionCliGetPlayerId();
BOOL MissionCliIsObserver();

// What the calls above answer until the game messages fill them.
struct MissionCliGameInfo {
    u32 map;
    u32 playerId;
    BOOL observer;
};
// Null restores: no map, no player, not observing.
void MissionCliSetGameInfoForTest(const MissionCliGameInfo *info);
