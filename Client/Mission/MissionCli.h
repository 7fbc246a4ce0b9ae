// The mission client (slot 17): which character plays, which game server the client is connected
// to, the mission and map kind it is in, the requests that move the player between game servers
// (map transfer, redirect, reconnect) and the connect and reset hooks of the game-state clients.
// Everything runs on the interactive context's thread.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"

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
// A game type whose low five bits reach MISSION_GAME_TYPES is refused with a log line (FALSE:
// nothing was sent, and whoever waits for the travel must end it).
BOOL RedirectMission(u32 gameType, u32 mission, int territory, int district, int value);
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

// ---- values the server tunes by name (MissionValues.cpp) -----------------------------------------
// Three tables, kept across game connections: two of numbers (0x182, 0x184) and one of strings
// (0x183). Names are UTF-8, case matters. The readers ask the second number table.
constexpr unsigned MISSION_SERVER_VALUE_NAMES = 256;       // names per table; more are refused
constexpr unsigned MISSION_SERVER_VALUE_NAME_BYTES = 127;  // a longer name is cut on a character
int MissionCliServerValueLookup(const char *name, int defaultValue);
// The same for the current context ("MsgQueueFlushMs", "CostumeRefreshFix").
int MissionCliGetServerValue(const char *name, int defaultValue);
// Sets a value of the second table as the server would; a null name forgets the whole table.
void MissionCliSetServerValueForTest(const char *name, int value);

// ---- objective clock, score timers, progress bars (MissionClock.cpp) -----------------------------
// The objective's shown time: its countdown, or the time it has run when it counts up. FALSE
// (and 0) without an objective.
BOOL MissionCliGetCountdown(u32 *ms);
// What UI_MSG_SCORE_UPDATE carries, as the server sent it.
struct MissionScoreRecord {
    u32 flags;  // 0x2 the score has a timer, 0x8 the timer runs
    u32 limitMs;
    const char16_t *text1;
    u32 value;
    const char16_t *text2;
    u32 a, b, c;
};
// The shown time of a score's timer; 0 for an empty slot or a score without a timer.
u32 MissionCliScoreGetTime(u32 id);
constexpr unsigned MISSION_PROGRESS_BARS = 32;
struct MissionCliProgress {
    u32 id;
    const char16_t *text1, *text2;  // null when sent empty; valid until the bar changes
    i32 kind;
    float rate;   // change of value per second
    float value;  // 0 to 1
    u32 valueA, valueB;
};
// FALSE, and the record zeroed, when the bar does not exist.
BOOL MissionCliProgressGet(u32 id, MissionCliProgress *out);
// Every bar moves by seconds times its rate, kept within 0 to 1; once a frame.
void MissionCliProgressAdvance(float seconds);

// ---- observable games and map loading (MissionObserve.cpp) ---------------------------------------
constexpr unsigned MISSION_OBSERVE_PENDING_MAX = 1024;  // entries of one batch; more are refused
constexpr u32 MISSION_OBSERVE_REQUEST_MS = 15000;       // between two list requests
constexpr unsigned MISSION_OBSERVE_NAME_CHARS = 48;     // with the terminator
struct MissionCliObserveTeam {
    u32 t2, t1Bit0, t1Bit1, t3, t4, t5, t6, t7, t8, t9;
    char16_t name[MISSION_OBSERVE_NAME_CHARS];
};
struct MissionCliObserveEntry {
    u32 key, gameKey, a, b, c, d, e;
    u32 teamCount;                     // 0 to 2; teams past it are zero
    MissionCliObserveTeam teams[2];
};
// Sends the list request 0x8e, at most once in 15 s; a request sooner only posts
// UI_MSG_MISSION_REFRESH_WAIT.
void MissionCliRequestObserveList();
// The table of the last complete batch, in arrival order. Entries stay valid until the next batch.
u32 MissionCliObserveGetCount();
const MissionCliObserveEntry *MissionCliObserveGetByIndex(u32 index);
const MissionCliObserveEntry *MissionCliObserveFind(u32 gameKey);
// Asks to watch a game of the table (0x8d); a key the table does not hold is refused with a line.
void MissionCliObserveGame(u32 gameKey);
// The map files the server names are archive files from this id up; below it lie the program's
// own (the preferences, the reconnect record, the version cache).
constexpr u32 MISSION_MAP_FILE_MIN = 16;

// Slot PROP_SLOT_MISSION: its callbacks. The connection listener of the game connection's module
// list: when a connection that was up ends without the client message that reports it, the game
// state is reset all the same.
void MissionCliRegister();
void MissionCliSetConnection(MsgConn *conn);

// ---- game channel (MissionMsg.cpp) ---------------------------------------------------------------
// The game-info message 0x198 through the module's dispatch: a player id with class bits, a
// mission past the table or a map kind above 2 is dropped.
int MissionRecvGameInfo(const void *msg, void *param);

// ---- feat records (MissionFeat.cpp) --------------------------------------------------------------
constexpr unsigned MISSION_FEAT_SUB_TEXTS = 8;
constexpr unsigned MISSION_FEAT_GROUPS_MAX = 4096;  // a record opening one more is dropped
constexpr u32 MISSION_FEAT_CACHE_MS = 60000;        // a completed group answers locally this long
struct MissionFeatEntry {
    u32 group;
    u32 value;
    u32 feat;
    u32 index;   // place in its group
    u32 number;
    const char16_t *text;  // points into the entry's own text block
    u32 subTextCount;      // 0 to 8
    const char16_t *subTexts[MISSION_FEAT_SUB_TEXTS];  // unused ones null
};
// Posts UI_MSG_FEAT_UPDATE at once when the group completed less than 60 s ago, else asks the
// server (0x8c).
void MissionCliFeatRequest(u32 group, u32 feat);
// Null when the group or the entry is absent. Valid until the group changes.
const MissionFeatEntry *MissionCliFeatGet(u32 group, u32 feat, u32 index);

// ---- tournaments (MissionTournament.cpp) ---------------------------------------------------------
constexpr unsigned MISSION_TOURNAMENT_MATCH_QUEUE_MAX = 1024;  // queued matches; more are dropped
constexpr unsigned MISSION_TOURNAMENT_ROUNDS_MAX = 4096;       // round numbers below this
constexpr unsigned MISSION_TOURNAMENT_TEAMS_MAX = 256;         // team entries; more are dropped
constexpr unsigned MISSION_TOURNAMENT_TEAM_NAME_CHARS = 32;    // with the terminator
constexpr u32 MISSION_TOURNAMENT_REQUEST_MS = 2000;            // a round is asked at most this often
constexpr u32 MISSION_TOURNAMENT_CACHE_MS = 60000;             // its cached value is sent this long
// A match as the server sent it (0x177), numbered within its round from 1.
struct MissionTournamentMatch {
    u32 match;
    char16_t name[64];
    char16_t tag[6];
    i32 value;     // -1 when sent as 0xffff
    u32 bytes1[4];
    u32 words1[2];
    u32 bytes2[4];
    u32 words2[2];
    u32 dwords[3];
    u32 last;
    u32 number;
};
// A tournament record (0x170, 0x173) in its field order; the rounds are asked for separately.
struct MissionTournament {
    u32 id;
    u32 state;
    u32 nameText;  // string id
    u32 a;
    u32 b, c;
    u32 nextTime;  // server seconds of the next event
    u32 smallValues[5];
    u32 counts[5];
    u32 d;
    u32 e;
    u32 f;
    u32 g;
    u32 phase;     // 1, 2 or 3
    u32 timeBase;  // local seconds minus the server's at arrival
};
struct MissionTournamentTeam {
    u32 tournament, team, type;
    char16_t name[MISSION_TOURNAMENT_TEAM_NAME_CHARS];
};
// The current table (the old one while a batch arrives). Records stay valid until it changes.
const MissionTournament *MissionCliGetTournament(u32 id);
u32 MissionCliTournamentGetCount();
// The record at or after *cursor in id order, the cursor moved past it; null at the end.
const MissionTournament *MissionCliTournamentEnum(u32 *cursor);
// Seconds until the tournament's next event, never below 0.
u32 MissionCliTournamentGetSeconds(const MissionTournament *tournament);
// The type of the tournament's first team entry, 0 when none.
u32 MissionCliTournamentGetTeamType(u32 tournament);
const MissionTournamentMatch *MissionCliTournamentGetMatch(u32 tournament, u32 round, u32 index);
u32 MissionCliTournamentGetMatchCount(u32 tournament, u32 round);
// Sends 0x95 unless the round was asked for less than 2 s ago; unknown tournaments are not asked.
void MissionCliTournamentRequestRound(u32 tournament, u32 round);
// Recomputes the next-match notice (UI_MSG_MISSION_PROGRESS_TOURN); the party client calls it
// when its ready state or server value changes.
void MissionCliTournamentUpdateNotice();

// ---- teams of a game and their labels (MissionTeam.cpp) ------------------------------------------
enum : u32 {
    TEAM_PARTY_FLAG_ACCOUNT = 0x1,
    TEAM_PARTY_FLAG_GUILD   = 0x2,
    TEAM_PARTY_FLAG_CAPE    = 0x4,
};
constexpr u32 MISSION_TEAM_ALLEGIANCE_NONE = 7;
// Outside a game map the queries answer as for an unknown party.
u32 MissionCliTeamGetPartyCount();
// The index-th party of the team in the order added, 0 when none.
u32 MissionCliTeamPartyFind(u32 teamKey, u32 index);
// Appends the team key of every party, one per party, in party id order.
void MissionCliTeamEnumKeys(std::vector<u32> *keys);
BOOL MissionCliValidateTeam(u32 teamKey);
// Coded text of the party's name.
const char16_t *MissionCliTeamPartyGetName(u32 partyId);
// The colour index as sent (0 none).
u32 MissionCliTeamPartyGetColor(u32 partyId);
u32 MissionCliTeamPartyGetRank(u32 partyId);
u32 MissionCliTeamPartyGetRating(u32 partyId);
// The seven cape values of a party showing a cape, else null.
const GuildCape *MissionCliTeamPartyGetCape(u32 partyId);
u32 MissionCliTeamPartyGetAllegiance(u32 partyId);
