// The mission client (slot 17): which character plays, which game server the client is connected
// to, the mission and map kind it is in, the requests that move the player between game servers
// (map transfer, redirect, reconnect) and the connect and reset hooks of the game-state clients.
// Everything runs on the interactive context's thread.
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
constexpr u32 MISSION_GAME_TYPES = 17;     // game types; a lookup without a match answers this
constexpr unsigned MISSION_CHARACTER_NAME_CHARS = 20;  // with the terminator
constexpr unsigned MISSION_LOGIN_NAME_CHARS = 64;      // with the terminator

// ---- lifecycle -----------------------------------------------------------------------------------
// Start listens to the network layer's client messages; Stop (the same as Shutdown) stops
// listening, resets the game-state clients when a game connection was up and deletes the
// reconnect record.
void MissionCliStart();
void MissionCliStop();
void MissionCliShutdown();
// The character chosen on the character screen and the account name as entered; longer names
// are cut (19 and 63 characters kept).
void MissionCliSetCharacterKey(const u32 key[4]);
void MissionCliSetCharacterName(const char16_t *name);
void MissionCliSetLoginName(const char16_t *name);
const u32 *MissionCliGetCharacterKey();
const char16_t *MissionCliGetCharacterName();
const char16_t *MissionCliGetLoginName();

// ---- travel --------------------------------------------------------------------------------------
// The six-word record of a game-server transfer; it begins with the server's IPv4 socket address
// (family, port, address as a sockaddr_in lays them out). All zero until a transfer.
struct MissionCliTransferKey {
    u32 words[6];
};
// Connects to a game server; the result arrives as client message 30.
void MissionCliConnectGame(u32 server, u32 mission, u32 reconnectable, const MissionCliTransferKey *transferKey,
                           u32 value, u32 value2, BOOL isTransfer);
// Cancel the connection attempt (and, for CancelAll, the travel request) once; nonzero while a
// game connection is up.
int MissionCliCancelConnect();
int MissionCliCancelAll();
// The travel requests; each is kept so that MissionCliRetryTravel can send it again.
void MissionCliTravelDefault(BOOL flag);
void MissionCliTravelWithKey(u32 mission, const u32 key[4]);
// A game type whose low five bits reach MISSION_GAME_TYPES is refused with a log line.
void RedirectMission(u32 gameType, u32 mission, int territory, int district, int value);
// The server's "go elsewhere" for a mission (0x190): a redirect to the mission's game type; a
// mission without a game type for its kind is refused with a log line.
void OnErrorRedirect(u32 mission);
void MissionCliRetryTravel();
// Reconnects with the reconnect record (archive file 11) when it is valid; else the guild client
// drops its guild data.
void MissionCliReconnect();
void MissionCliForgetReconnect();
BOOL MissionCliCanReconnect(const u32 characterKey[4]);
// The record's transfer key, zero when the record is not valid.
void MissionCliGetReconnectKey(MissionCliTransferKey *key);
// The transfer key of the current connect request.
void MissionCliGetTransferKey(MissionCliTransferKey *key);
// Sets the current connect request's transfer key (null: all zero again).
void MissionCliSetTransferKey(const MissionCliTransferKey *key);

// ---- queries -------------------------------------------------------------------------------------
BOOL MissionCliIsConnecting();
BOOL MissionCliIsConnected();
BOOL MissionCliIsGameReady();
BOOL MissionCliIsPrivileged();
BOOL MissionCliIsGameMaster();
BOOL MissionCliIsObserver();
// This client's player id (0 when none).
u32 MissionCliGetPlayerId();
// The map the client is in (877 when none), the current district's territory (-1 when none),
// language (18 when none) and number (0 when not in a district).
u32 MissionCliGetMission();
int MissionCliGetLanguage();
int MissionCliGetTerritory();
u32 MissionCliGetDistrictNumber();
// The mission and map kind the player itself is in (they differ from the game's while observing).
u32 MissionCliGetPlayerMission();
u32 MissionCliGetPlayerMap();
// The current map kind (MISSION_MAPS when none).
u32 MissionCliGetMap();
// Local FILETIME plus the server's offset.
u64 MissionCliGetServerTime();
u32 MissionCliGetSummaryValue();
// The current mission's constant record: flags, type code, world, chapter (0 without a mission).
u32 MissionCliGetMissionFlags();
u32 MissionCliGetMissionType();
u32 MissionCliGetWorld();
BOOL MissionCliIsChapterFive();
BOOL MissionCliIsAltContentTerritory();
BOOL MissionCliIsCrossTerritory();
// The game type of a mission's type code: mode 0 for outposts, nonzero for game instances;
// MISSION_GAME_TYPES when none matches.
u32 MissionCliGetGameType(u32 mission, u32 mode);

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

// Slot PROP_SLOT_MISSION: its callbacks. The connection listener of the game connection's module
// list: when a connection that was up ends without the client message that reports it, the game
// state is reset all the same.
void MissionCliRegister();
void MissionCliSetConnection(MsgConn *conn);

// ---- game channel (MissionMsg.cpp) ---------------------------------------------------------------
// The game-info message 0x198 through the module's dispatch: a player id with class bits, a
// mission past the table or a map kind above 2 is dropped.
int MissionRecvGameInfo(const void *msg, void *param);
