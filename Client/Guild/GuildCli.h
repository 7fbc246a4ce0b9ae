// The guild client: the player's own guild (id, key, rank, announcement, hall), a record for every
// guild the server told the client about, the own guild's members, invitations and history, the
// alliance and the territory records. The interface reads them here; every change is announced
// with a UI_MSG_GUILD_* or UI_MSG_ALLIANCE_* message. Guild id 0 means the own guild everywhere.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"  // GuildCape; GuildCliGetGuildId, GuildCliGetTag, GuildCliGetCape and
                                 // GuildCliGetAllianceRole are reached through its call table

constexpr u32 GUILD_RANKS = 6;  // 5 is the highest
constexpr u32 GUILD_INVITE_KINDS = 3;
constexpr u32 GUILD_TERRITORY_SIDES = 2;
constexpr u32 GUILD_FACTION_NONE = 4;
constexpr u32 GUILD_VALUE172_UNKNOWN = 7;
constexpr u32 GUILD_ROLE_LEADER = 3;          // an alliance entry of a leading guild
constexpr u32 GUILD_STATUS_CAPE = 20;         // the cape shows from this status on
constexpr u32 GUILD_STATUS_HALL = 40;         // the hall is the guild's own from this status on

// Units of the texts, terminator included.
constexpr unsigned GUILD_NAME_UNITS = 32;
constexpr unsigned GUILD_TAG_UNITS = 5;
constexpr unsigned GUILD_PLAYER_NAME_UNITS = 20;
constexpr unsigned GUILD_TEXT_UNITS = 64;
constexpr unsigned GUILD_ANNOUNCEMENT_UNITS = 256;

// What the tables hold at most; a server record beyond a cap is dropped with a log line (the
// history drops its oldest event instead).
constexpr u32 GUILD_MEMBERS_MAX = 8192;
constexpr u32 GUILD_INVITES_MAX = 1024;
constexpr u32 GUILD_HISTORY_MAX = 4096;
constexpr u32 GUILD_TERRITORY_MAX = 4096;
constexpr u32 GUILD_ALLIANCE_MAX = 256;

// A guild's 16-byte key as the server sends it.
struct GuildKey {
    u32 words[4];
    bool operator==(const GuildKey &) const = default;
};

// GuildRecord::flags
enum : u32 {
    GUILD_RECORD_ALLIANCE = 0x01,  // the guild belongs to the player's alliance
    GUILD_RECORD_FULL = 0x02,      // the record came in the full form
    GUILD_RECORD_FLAG4 = 0x04,     // bit 0 of the record message's flags byte
    GUILD_RECORD_FLAG8 = 0x08,     // bit 1
};

struct GuildRecord {
    GuildKey key;
    u32 guildId;
    u32 value40;
    u32 status;
    char16_t name[GUILD_NAME_UNITS];  // terminated
    u32 value112;
    u32 faction;  // GUILD_FACTION_NONE = none
    u32 factionValue;
    u32 value124;
    char16_t tag[GUILD_TAG_UNITS];  // terminated
    u32 flags;                      // GUILD_RECORD_*
    GuildCape cape;
    u32 value172;  // GUILD_VALUE172_UNKNOWN when unknown
};

struct GuildMember {
    char16_t name[GUILD_PLAYER_NAME_UNITS];         // the key
    char16_t displayName[GUILD_PLAYER_NAME_UNITS];  // name when the server sent none
    char16_t name3[GUILD_PLAYER_NAME_UNITS];
    char16_t text[GUILD_TEXT_UNITS];
    u32 value;
    u32 updateTime;  // TimeGetMs when added or its values last updated
    u32 value3;
    u32 rank;  // below GUILD_RANKS
    u32 value4;
    u32 slot;
};

struct GuildInvitation {
    char16_t guildName[GUILD_NAME_UNITS];
    char16_t tag[GUILD_TAG_UNITS];
    char16_t name[GUILD_NAME_UNITS];  // filled from a 20-unit field
    u32 valueB;
    u32 arrivalTime;  // TimeGetMs at arrival
    u32 valueA;
    u32 slot;
    u32 kind;      // below GUILD_INVITE_KINDS
    GuildKey key;  // the inviting guild's
};

struct GuildHistoryEvent {
    u32 value;
    char16_t text[GUILD_TEXT_UNITS];
    u32 index;  // the event's position in the history
};

struct GuildAllianceEntry {
    u32 guildId;  // 0 until the guild's record arrives, and again after a disconnect
    u32 value;
    u32 role;  // GUILD_ROLE_LEADER marks a leading guild
    GuildKey key;
};

struct GuildTerritoryRecord {
    u32 value;
    u32 side;  // below GUILD_TERRITORY_SIDES
    u32 value2;
    char16_t name[GUILD_NAME_UNITS];
    char16_t tag[GUILD_TAG_UNITS];
    GuildCape cape;
    u32 key;  // the map key GuildCliFindMapRecord searches
};

// ---- own guild
const GuildKey *GuildCliGetGuildGuid();
u32 GuildCliGetRank();
// Null when empty.
const char16_t *GuildCliGetPlayerName();
BOOL GuildCliIsDataReady();
u32 GuildCliGetLastDoneToken();
const char16_t *GuildCliGetAnnouncement();
// The author while the announcement is not empty, else the empty announcement.
const char16_t *GuildCliGetAnnouncementAuthor();
// The hall while the own record's status is GUILD_STATUS_HALL or more, else MISSIONS.
u32 GuildCliGetGuildHall();
u32 GuildCliGetFlaggedGuildId();

// ---- guild records; unknown is an id without a record. GuildCliGetGuildId, GuildCliGetTag and
// GuildCliGetCape (null below GUILD_STATUS_CAPE): World.h.
const char16_t *GuildCliGetName(u32 guildId);
u32 GuildCliGetStatus(u32 guildId);
// GUILD_FACTION_NONE and 0 when unknown.
void GuildCliGetFaction(u32 guildId, u32 *faction, u32 *value);
u32 GuildCliGetValue40(u32 guildId);
u32 GuildCliGetValue112(u32 guildId);
u32 GuildCliGetValue124(u32 guildId);
// GUILD_VALUE172_UNKNOWN when unknown.
u32 GuildCliGetValue172(u32 guildId);
BOOL GuildCliIsInAlliance(u32 guildId);
BOOL GuildCliHasFlag4(u32 guildId);

// ---- alliance; GuildCliGetAllianceRole: World.h
// The first entry's guild when it leads, else the own entry's; 0 when neither exists.
u32 GuildCliGetAllianceLeader();
BOOL GuildCliIsAllianceLeader();
const GuildKey *GuildCliGetAllianceGuildKey(u32 guildId);
// Null starts at the first entry (the own entry when there is no other); null at the end.
const GuildAllianceEntry *GuildCliAllianceEnum(const GuildAllianceEntry *position);
void GuildCliGetAllianceFaction(u32 *faction, u32 *value);

// ---- territory
// Searches the last finished batch; null when absent.
const GuildTerritoryRecord *GuildCliFindMapRecord(u32 key);
u32 GuildCliGetTerritoryValue();

// ---- lifecycle
// The connect and reset hooks: own guild id and rank to 0; the reset also frees the records and
// sets every alliance entry's guild to 0 (the entries stay).
void GuildCliOnConnect();
void GuildCliReset();
// Empties everything, then UI_MSG_GUILD_RESET.
void GuildCliClearAll();
// Registers the slot, fills Client/World's guild entries.
void GuildCliRegister();
