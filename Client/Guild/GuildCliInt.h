// The guild client's context (property slot PROP_SLOT_GUILD) and the operations the guild
// messages drive. An operation that refuses a server record changes nothing and returns the
// reason for the record's WorldDrop line; null means done.
#pragma once

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/Guild/GuildCli.h"

// Places GuildKey entries with the key hash the friend tables use.
struct GuildKeyHasher {
    size_t operator()(const GuildKey &key) const { return FriendKeyHash(key.words); }
};

struct GuildAlliance {
    std::unique_ptr<GuildAllianceEntry> ownEntry;  // role 3; in neither entries nor byKey
    std::list<GuildAllianceEntry> entries;         // leaders at the front, others at the back
    std::unordered_map<GuildKey, GuildAllianceEntry *, GuildKeyHasher> byKey;  // every entry of entries
};

struct GuildTerritory {
    std::vector<GuildTerritoryRecord> records;  // sorted by key once the batch ends
    u32 sideCounts[GUILD_TERRITORY_SIDES] = {};
    u32 territoryValue = 0;  // the 8-bit value of the last batch end
    u32 restartBatch = 1;    // the next record first empties the table
    u32 batchValue = 0;      // the 32-bit value of the last batch end
};

struct GuildHistory {
    std::deque<std::unique_ptr<GuildHistoryEvent>> events;  // arrival order, oldest first
};

struct GuildTable {
    u32 flaggedGuildId = 0;  // the last record stored with GUILD_RECORD_FLAG8
    std::vector<std::unique_ptr<GuildRecord>> byId;  // by guild id; holes null
    // Every record of byId. Two ids may share a key; a lookup finds one of them.
    std::unordered_multimap<GuildKey, GuildRecord *, GuildKeyHasher> byKey;
};

// Tables whose slot 0 is never used start with it empty.
struct GuildInviteTable {
    std::vector<std::unique_ptr<GuildInvitation>> slots = std::vector<std::unique_ptr<GuildInvitation>>(1);
    u32 kindCounts[GUILD_INVITE_KINDS] = {};
    std::vector<u32> freeSlots;  // reused last-freed first
};

struct GuildMemberTable {
    std::vector<std::unique_ptr<GuildMember>> slots = std::vector<std::unique_ptr<GuildMember>>(1);
    u32 count = 0;
    u32 rankCounts[GUILD_RANKS] = {};
    std::vector<u32> freeSlots;  // reused last-freed first
    std::unordered_map<std::u16string, GuildMember *> byName;
};

// GuildMemberUpdate::parts
enum : u32 {
    GUILD_UPDATE_DISPLAY_NAME = 0x1,
    GUILD_UPDATE_TEXT = 0x2,
    GUILD_UPDATE_VALUES = 0x4,
    GUILD_UPDATE_RANK = 0x8,
};
struct GuildMemberUpdate {
    u32 parts = 0;  // GUILD_UPDATE_*
    char16_t displayName[GUILD_PLAYER_NAME_UNITS] = {};
    char16_t text[GUILD_TEXT_UNITS] = {};
    u32 value = 0;
    u32 rank = 0;
    u32 value4 = 0;
};

struct GuildCliContext {
    GuildAlliance alliance;
    char16_t playerName[GUILD_PLAYER_NAME_UNITS] = {};
    u32 dataReady = 0;
    u32 guildId = 0;  // 0 when none
    GuildKey guildKey = {};
    u32 guildHall = 0;  // MISSIONS from the first clear on
    char16_t announcement[GUILD_ANNOUNCEMENT_UNITS] = {};
    char16_t announcementAuthor[GUILD_PLAYER_NAME_UNITS] = {};
    u32 rank = 0;           // below GUILD_RANKS
    u32 lastDoneToken = 0;  // the highest token the server reported done
    GuildTerritory territory;
    GuildHistory history;
    GuildTable guilds;
    GuildInviteTable invites;
    GuildMemberTable members;
    std::unique_ptr<GuildMemberUpdate> memberUpdate;  // null when none is pending
};

// The context of the current event context; outside one, a context of no game.
GuildCliContext *GuildCliGetContext();

// ---- guild records
// Id 0 is the own guild; null when unknown.
GuildRecord *GuildCliFindRecord(u32 guildId);
GuildRecord *GuildCliFindRecordByKey(const GuildKey &key);

// The fields of the two record messages; the short form ignores value172, value124, value112 and
// value40. Texts are terminated and cut to the record's fields when stored.
struct GuildRecordFields {
    u32 guildId;  // 16 bits on the wire
    GuildKey key;
    const char16_t *name;
    const char16_t *tag;
    u32 status;
    u32 value172;
    GuildCape cape;
    u32 faction;
    u32 factionValue;
    u32 value124;
    u32 value112;
    u32 value40;
    u32 flags;  // the message's flags byte
};
// Adds or replaces the record at the id and announces it with UI_MSG_GUILD_RANK_CHANGED (full) or
// UI_MSG_GUILD_RANK_CHANGED_2 (short).
GuildRecord *GuildCliStoreRecord(const GuildRecordFields &fields, BOOL fullForm);

// ---- alliance
// The role of a guild's entry (0 the own guild), 0 when none: Client/World's GuildCliGetAllianceRole.
u32 GuildCliAllianceRoleOf(u32 guildId);
// Adds the entry {guild, value, role, key}, replacing an entry of the same key; the caller has
// checked that the guild's record exists and sets its GUILD_RECORD_ALLIANCE itself.
const char *GuildCliAllianceAdd(u32 guildId, const GuildKey &key, u32 role, u32 value);
// A guild leaves the alliance: the entry of the key, or the own entry when its key matches; the
// own guild leaving empties the alliance. The caller clears the record's flag.
void GuildCliAllianceLeave(const GuildKey &key);
// Replaces the own entry: from the own guild's record, or none for null.
void GuildCliAllianceSetOwn(const GuildRecord *ownRecord);
// Frees every entry and the own entry, then UI_MSG_ALLIANCE_CLEARED.
void GuildCliAllianceClear();

// ---- territory
// Appends a record of the batch (emptying the table first when a batch ended before); a side of
// GUILD_TERRITORY_SIDES or more and a record beyond GUILD_TERRITORY_MAX are refused.
const char *GuildCliTerritoryAdd(u32 key, u32 value, u32 side, u32 value2, const char16_t *name,
                                 const char16_t *tag, const GuildCape &cape);
// Ends the batch: stores the values, sorts the records by key, UI_MSG_ALLIANCE_TERRITORY.
void GuildCliTerritoryEnd(u32 value, u32 value2);
