// The mission client's record in slot 17 and what its files share: the lifecycle steps the
// message handlers run, and the network layer's calls (replaceable by tests).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Services/IdCache.h"
#include "Client/Mission/MissionCli.h"

struct ExeAddr;
struct EventHdr;

// Game-state flags (MissionCliContext::gameFlags).
enum : u32 {
    MISSION_GAME_READY          = 0x1,    // the server's start signal (0x188) arrived
    MISSION_GAME_CANCEL_CONNECT = 0x2,    // the connection attempt's cancel was sent
    MISSION_GAME_CANCEL_TRAVEL  = 0x4,    // the travel request's cancel was sent
    MISSION_GAME_RECONNECT      = 0x8,    // the reconnect record is kept up every 60 s
    MISSION_GAME_TRANSFER       = 0x10,   // a transfer waits behind the connection attempt
    MISSION_GAME_CONNECTING     = 0x20,
    MISSION_GAME_CONNECT_DONE   = 0x40,   // the connection attempt is finished
    MISSION_GAME_INFO           = 0x80,   // game info received
    MISSION_GAME_REDIRECTING    = 0x200,  // a travel request is out
};

// Player flags (MissionCliContext::playerFlags).
enum : u32 {
    PLAYER_FLAG_1          = 0x1,   // bit 0 of message 0x16d
    PLAYER_FLAG_CONNECTED  = 0x2,
    PLAYER_FLAG_PRIVILEGED = 0x4,
    PLAYER_FLAG_GAME_MASTER = 0x8,
    PLAYER_FLAG_OBSERVER   = 0x10,
};

// Kinds of the stored travel request.
enum : u32 {
    MISSION_TRAVEL_NONE     = 0,
    MISSION_TRAVEL_DEFAULT  = 1,
    MISSION_TRAVEL_WITH_KEY = 2,
    MISSION_TRAVEL_REDIRECT = 3,
};

// Client messages of the network layer the mission client handles.
enum : u32 {
    MISSION_CM_MAP_TRANSFER = 29,  // {result, server, mission, value, ..., key u32[6] at 56, value at 80}
    MISSION_CM_GAME_CONNECT = 30,  // {result, ...}
    MISSION_CM_GAME_LOST    = 31,  // {reason}
};

// The reconnect record: archive file 11, 73 bytes, little-endian.
// Colours of the screen labels the mission messages put up.
constexpr u32 MISSION_LABEL_GREEN = 0xff00ff00;
constexpr u32 MISSION_LABEL_RED = 0xffff0000;
constexpr u32 MISSION_LABEL_WHITE = 0xffffffff;

constexpr u32 MISSION_RECONNECT_FILE_ID = 11;
constexpr unsigned MISSION_RECONNECT_BYTES = 73;
constexpr u8 MISSION_RECONNECT_VERSION = 1;
constexpr u32 MISSION_RECONNECT_MAX_AGE_MINUTES = 10;
constexpr float MISSION_RECONNECT_REFRESH_SECONDS = 60.0f;

// Manifest phases and types (kept here; the manifest handlers fill them).
constexpr u32 MANIFEST_PHASE_NONE = 2;
constexpr u32 MANIFEST_TYPES = 4;  // also "no type"

// ---- records of the context ----------------------------------------------------------------------
struct MissionConnectRequest {
    u32 server;
    u32 mission;
    u32 reconnectable;
    MissionCliTransferKey transferKey;
    u32 value;
    u32 guildValue;
    u32 value2;
};

struct MissionRedirectRequest {
    u32 kind;  // MISSION_TRAVEL_*
    u32 gameType;
    u32 mission;
    u32 key[4];
    i32 territory;
    i32 district;
    i32 value;
    u32 flag;
};

struct MissionTournamentRound {
    BOOL requested;     // lastRequestMs holds a request's (or the commit's) time
    u32 lastRequestMs;
    u32 value;
    std::vector<MissionTournamentMatch> matches;
};
struct MissionTournamentEntry {
    MissionTournament record;
    std::map<u32, MissionTournamentRound> rounds;  // by round number; only those sent or asked for
};
// Double-buffered: "current" and "target" are the same buffer outside a batch. The buffers are
// ordered by id so that enumeration runs in id order over sparse ids.
struct MissionTournamentTables {
    std::map<u32, MissionTournamentEntry> buffers[2];
    unsigned current = 0, target = 0;
    std::vector<MissionTournamentTeam> teams;
    std::vector<MissionTournamentMatch> matchQueue;
    BOOL noticeShown = FALSE;
    // Raised by every tournament record; an enumeration continues from its last place while the
    // table is unchanged and the caller's cursor is the one it handed out.
    u32 generation = 0;
    struct {
        BOOL valid = FALSE;
        u32 generation = 0, cursor = 0;
        std::map<u32, MissionTournamentEntry>::const_iterator next;
    } enumHint;
};

struct MissionObjective {
    u32 limitMs;
    u32 timeMs;
    u32 flags;
    std::u16string text;
};

// Values the server tunes by name (8-bit names, case matters).
struct MissionServerValueTables {
    std::unordered_map<std::string, u32> numbers1;
    std::unordered_map<std::string, u32> numbers2;
    std::unordered_map<std::string, std::u16string> strings;
};

struct MissionManifestState {
    std::vector<u8> buffers[2];  // composite phase, file phase
    u32 requestedVersion = 0;
    u32 requestedMission = MISSION_NONE;
    u32 phase = MANIFEST_PHASE_NONE;
    std::deque<u32> recheck;     // missions whose version must be checked
    std::vector<u32> skillArtFiles;
    u32 type = MANIFEST_TYPES;
};

// An entry owns its text block; the public record points into it.
struct MissionFeatSlot {
    MissionFeatEntry entry;
    std::u16string block;  // main text, terminator, then each sub-text with its terminator
};
struct MissionFeatGroup {
    u32 key, group, feat;
    std::vector<std::unique_ptr<MissionFeatSlot>> entries;  // by index; absent ones null
    BOOL complete;
    BOOL hasTime;  // completedMs holds a completion's time
    u32 completedMs;
};

struct MissionObserveTable {
    std::vector<MissionCliObserveEntry> entries;  // arrival order
    std::unordered_map<u32, unsigned> byGameKey;
    std::vector<MissionCliObserveEntry> pending;
};

// Per mission the version of the last manifest fully downloaded; bit m of the mask is set once
// mission m was verified since the mask time.
enum : u32 {
    MISSION_VERSIONS_DIRTY  = 0x2,
    MISSION_VERSIONS_LOADED = 0x4,
};
struct MissionVersionCache {
    u32 versions[MISSION_NONE] = {};
    u32 flags = MISSION_VERSIONS_DIRTY;
    u64 maskTime = 0;  // FILETIME
    u8 missionMask[112] = {};
};

struct MissionProgressBar {
    BOOL used;
    i32 kind;
    u32 valueA, valueB;
    std::u16string text1, text2;
    float rate, value;
};

// Score flags of the client's own.
enum : u32 {
    MISSION_SCORE_TIMER   = 0x2,
    MISSION_SCORE_RUNNING = 0x8,
};
struct MissionScore {
    BOOL used;
    u32 flags, limitMs;
    std::u16string text1;
    u32 value;
    std::u16string text2;
    u32 a, b, c;
    u32 timeMs;  // running: when the timer started; stopped: the time it ran
};

struct MissionTeamAccountInfo {
    u32 rank, rating;
    char16_t accountName[20];
};
struct MissionTeamGuildInfo {
    u32 rank, rating;
    GuildCape cape;
    char16_t guildName[32];
    char16_t tag[5];
};
struct MissionTeamParty {
    u32 teamKey, partyId, flags, colour, allegiance;
    char16_t name[20];
    std::unique_ptr<MissionTeamAccountInfo> accountInfo;
    std::unique_ptr<MissionTeamGuildInfo> guildInfo;
};
struct MissionTeamTable {
    std::map<u32, MissionTeamParty> parties;    // by party id
    std::unordered_map<u32, std::vector<u32>> byTeam;  // team key -> party ids in the order added
};

// ---- the context ---------------------------------------------------------------------------------
struct MissionCliContext {
    MissionTournamentTables tournaments;
    i32 accountValues[4] = {-1, -1, -1, -1};
    u32 characterKey[4] = {};
    char16_t characterName[MISSION_CHARACTER_NAME_CHARS] = {};
    char16_t loginName[MISSION_LOGIN_NAME_CHARS] = {};
    MissionObjective *clock = nullptr;
    MissionServerValueTables serverValues;
    u32 targetValue = 0;
    MissionManifestState manifest;
    std::unordered_map<u32, MissionFeatGroup> feats;
    u32 gameFlags = 0;
    MissionConnectRequest connect = {};
    MissionConnectRequest pending = {};
    MissionRedirectRequest redirect = {};
    i32 territory = -1;
    i32 language = MISSION_LANGUAGE_NONE;
    u32 mission = MISSION_NONE;
    u32 playerMission = MISSION_NONE;
    u32 map = MISSION_MAPS;
    u32 playerMap = MISSION_MAPS;
    MissionObserveTable observe;
    u32 lastObserveRequestMs = 0;
    BOOL observeRequested = FALSE;  // lastObserveRequestMs holds a request's time
    std::u16string pendingText;
    u32 playerFlags = 0;
    u32 playerId = 0;
    MissionVersionCache versions;
    MissionProgressBar progressBars[MISSION_PROGRESS_BARS] = {};
    std::vector<u32> progressOrder;    // bar ids in order of creation
    std::vector<MissionScore> scores;  // by score id
    i64 serverTimeOffset = 0;          // server minus local, FILETIME units
    CIdCache skillFiles;
    u32 summaryValue = 0;
    MissionTeamTable teams;

    ~MissionCliContext() { delete clock; }
};

// The context of the calling thread's event context; outside one (start-up, tools) a record of no
// game answers.
MissionCliContext *MissionCliGetContext();

// ---- steps the message handlers run --------------------------------------------------------------
// Game info (0x198, 0x1a3) after its record was checked: stores it, marks game info and
// announces.
void MissionCliOnGameInfo(u32 playerId, u32 mission, u32 map, int territory, int language, BOOL observing);
// The start signal (0x188): game ready and game info, then the announce step.
void MissionCliOnGameReady();
// The transfer (0x1a4): held while a connection attempt is out, else connected at once.
void MissionCliOnTransfer(const MissionCliTransferKey *key, u32 server, int territory, u32 mission,
                          u32 reconnectable, u32 value);
// 0x18d: the reconnect record is written now and every 60 s.
void MissionCliStartReconnectUpkeep();
// Sends 0x88 once the game is ready, else the language pair 0x90; only after the connect result
// and game info.
void MissionCliAnnounce();
// The empties of the reset sequence: the manifest, then the context (the player's own mission and
// map, the character key and the connect request stay).
void MissionCliResetContext(MissionCliContext *c);

// The guild client's drop of its guild data when no reconnect is possible.
void MissionCliDropGuildData();

// EVENT_MESSAGE handler: client messages 29, 30 and 31.
void MissionCliOnConnectionEvent(const EventHdr *hdr, const void *payload);

// ---- server messages of the clock, the values and the observe list -------------------------------
class WorldMsgReader;
// 0x17d-0x181, 0x19f-0x1a2, 0x1a5-0x1a8.
void MissionClockRecv(const WorldMsgReader &r);
// 0x182-0x184.
void MissionValuesRecv(const WorldMsgReader &r);
// 0x19c, 0x19d.
void MissionObserveRecv(const WorldMsgReader &r);
// 0x191, 0x192.
void MissionFeatRecv(const WorldMsgReader &r);
// 0x16e-0x178.
void MissionTournamentRecv(const WorldMsgReader &r);
// 0x18f, 0x1ab-0x1ad.
void MissionTeamRecv(const WorldMsgReader &r);
// The game type of a mission type code (mode 0 outposts, else game instances).
u32 MissionGameTypeOf(u32 typeCode, u32 mode);
// The map of 0x194 or 0x1a3: the game frame creates it; the server hears the outcome.
void MissionMapLoad(u32 msgId, u32 fileId, float x, float y, u32 angleByte, u32 value);
// Radians of the angle byte the server sends (255 is a full turn).
float MissionAngleFromByte(u32 angleByte);

// ---- the reconnect record ------------------------------------------------------------------------
// Writes the connect request when it is reconnectable and the game is not ready; else deletes the
// record.
void MissionCliWriteReconnect(const MissionCliContext *c);
// Ends the 60-second upkeep when it runs.
void MissionCliStopReconnectUpkeep(MissionCliContext *c);
// The 73 bytes of a connect request, written at minutes. The buffer holds the transfer key:
// callers wipe it.
void MissionReconnectEncode(const MissionConnectRequest *request, const u32 characterKey[4], u32 minutes,
                            u8 out[MISSION_RECONNECT_BYTES]);
// Validates a record read from the archive against the running build and the minute now; the
// request's guildValue is 0.
BOOL MissionReconnectDecode(const void *data, unsigned bytes, u32 now, MissionConnectRequest *request,
                            u32 characterKey[4]);

// ---- the network layer and the event timers ------------------------------------------------------
typedef void (*MissionCliTimerProc)(const EventHdr *hdr, const void *payload);
struct MissionCliNetProcs {
    void (*connectGameServer)(u32 server, u32 mission, const ExeAddr *addr, u32 value, u32 guildValue,
                              u32 value2);
    void (*requestMapTransfer)(int gameType, u32 map, u32 district, int territory, const char16_t *characterName,
                               const u8 characterId[16], const u8 key[16], u32 value);
    void (*requestMapTransferDefault)();
    void (*cancelRequests)(u32 kind);
    void (*setCurrentTerritory)(int territory);
    int (*getCurrentTerritory)();
    int (*getAccountTerritory)();
    // Nonzero while a game connection is up.
    int (*gameConnPump)();
    void (*timerAdd)(float seconds, MissionCliTimerProc proc, u32 param);
    void (*timerRemove)(MissionCliTimerProc proc, u32 param);
};
const MissionCliNetProcs *MissionCliNet();
// Null restores the network layer's own calls; null entries keep theirs.
void MissionCliSetNetProcsForTest(const MissionCliNetProcs *procs);
