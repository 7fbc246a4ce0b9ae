// The mission client (slot 17): the game the connection is in. So far the game-info message 0x198,
// what the character client asks, and the reset when the game connection ends; the rest of the
// module lands in place.
#pragma once

#include "Base/Os/OsTypes.h"

struct MsgConn;

enum : u32 {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME    = 1,
    MISSION_MAPS        = 2,   // no map known
};

constexpr u32 MISSION_NONE = 877;          // no map
constexpr int MISSION_LANGUAGE_NONE = 18;  // no district language

// The map the client is in (877 when none), the current district's territory (-1 when none),
// language (18 when none) and number (0 when not in a district).
u32 MissionCliGetMission();
int MissionCliGetLanguage();
int MissionCliGetTerritory();
// The mission and map kind the player itself is in (they differ from the game's while observing).
u32 MissionCliGetPlayerMission();
u32 MissionCliGetPlayerMap();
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

// A value the server tunes by name ("CostumeRefreshFix"); the default while the server has given
// none.
int MissionCliGetServerValue(const char *name, int defaultValue);
// What the server would give; a null name forgets every value.
void MissionCliSetServerValueForTest(const char *name, int value);

// Slot PROP_SLOT_MISSION: its callbacks, the game channel table and the connection listener of
// the game connection's module list. When a connection that was up ends, the state is emptied and
// the game-state clients are reset in their order (WorldRunResets).
void MissionCliRegister();
void MissionMsgRegister();
void MissionCliSetConnection(MsgConn *conn);
// The game-info message 0x198: a player id with class bits or a map kind above 2 is dropped.
int MissionRecvGameInfo(const void *msg, void *param);
