// The mission client (slot 17): the game the connection is in. Only what the character client
// asks is here so far; the rest of the module lands in place.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME    = 1,
    MISSION_MAPS        = 2,   // no map known
};

constexpr u32 MISSION_NONE = 877;          // no map
constexpr int MISSION_LANGUAGE_NONE = 18;  // no district language

// The map the client is in (877 when none), the current district's language (18 when none) and
// number (0 when not in a district).
u32 MissionCliGetMission();
int MissionCliGetLanguage();
u32 MissionCliGetDistrictNumber();
// The six-word record of the last game-server transfer; it begins with the server's IPv4 socket
// address (family, port, address as a sockaddr_in lays them out). All zero until a transfer.
struct MissionCliTransferKey {
    u32 words[6];
};
void MissionCliGetTransferKey(MissionCliTransferKey *key);
// Sets what MissionCliGetTransferKey answers (null: all zero again).
void MissionCliSetTransferKey(const MissionCliTransferKey *key);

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
