// Payload records of the world-state clients' UI messages (ids in WorldUiMsg.h), fields in the
// order the clients fill them. Texts and pointers are valid only while the message is posted.
#pragma once

#include "Base/Os/OsTypes.h"

// Records the posting client owns; only that client and its windows read them.
struct FriendEntry;
struct PartyHenchman;
struct PartyHero;
struct PartyPlayer;
struct PartySearchEntry;
struct GuildRecord;
struct GuildMember;
struct GuildInvitation;
struct GuildHistoryEvent;
struct GuildAllianceEntry;
struct MissionScoreRecord;
struct ChatNameSet;

// ---- item client
struct WorldItemBagChanged {
    u32 inventory, bagSlot;
    u32 bagItem;  // 0 when the slot holds no bag item
};
struct WorldItemBagSlot {
    u32 inventory, bagSlot;
};
struct WorldItemSlotsSwapped {
    u32 inventory, slot1, slot2;
};
struct WorldItemBagSize {
    u32 inventory, bagSlot, count;
};
struct WorldItemEquipSet {
    u32 inventory, set;
};
struct WorldItemWeaponState {
    u32 zero, value;
};
struct WorldItemGold {
    u32 inventory, gold;
};
struct WorldItemSlotNotice {
    u32 inventory, item, bagSlot, slot;
};
struct WorldItemEquipShow {
    u32 inventory, item, equipSlot;
    u32 visible;  // 0 or 1
};
struct WorldItemEquipSetSlot {
    u32 inventory, item;
    u32 setMask;  // the item's sets after the change
};
struct WorldItemUnequipped {
    u32 inventory, item, equipSlot;
};
struct WorldItemOpenBook {
    u32 book, value;
};
// A salvage offer or an upgrade session record.
struct WorldItemSession {
    u32 session, item;
    u32 values[3];
};
struct WorldItemDialog {
    u32 value, value2, value3;
};
struct WorldItemSessionOpen {
    u32 value, value2;
};

// ---- mission client
struct WorldGameConnectStart {
    u32 mission;
    BOOL sameMap;
    u32 isTransfer;
};
// A transfer or connect result; the key words are the transfer key, never shown or logged.
struct WorldMissionError {
    u32 result;
    u32 key[6];
    u32 value;
};
struct WorldCharCreateDone {
    u32 key[4];
    const char16_t *name;
    u32 value;
    u32 count;  // bytes of data
    const u8 *data;
};
struct WorldCharSummaryRequest {
    u32 type, a, b;
};
struct WorldMissionModeFlag {
    u32 zero;
    u32 modeIs2;
};
struct WorldText {
    const char16_t *text;
};
struct WorldSkillFiles {
    u32 count;
    const u32 *files;
};
struct WorldMissionObjective {
    u32 flagBit0, flagBit1;
    const char16_t *text;
};
struct WorldScoreUpdate {
    u32 id;
    const MissionScoreRecord *record;
};
struct WorldFeatUpdate {
    u32 group, feat;
};
// A map to load: the game frame sets *loaded once it has created it.
struct WorldMapCreate {
    const char16_t *path;
    u32 mission, map;
    float x, y, angle;
    u32 value;
    BOOL *loaded;
};
struct WorldTournamentNotice {
    const char16_t *text;
    u32 kind, tournament, seconds;
};
struct WorldTournamentRound {
    u32 tournament, round;
};

// ---- friend client
struct WorldFriendQueryResult {
    const char16_t *name;
    u32 result;
};
// Posted after the change, with the values before it.
struct WorldFriendStatus {
    const FriendEntry *entry;
    u32 previousCategory, previousStatus;
};

// ---- trade client
struct WorldTradeRequest {
    u32 byOther;  // 1 when the partner asked, 0 for the player's own request
    u32 agent;
};

// ---- party client; party 0 is the own party
struct WorldPartyJoined {
    u32 party, leader;
};
struct WorldPartyPlayerState {
    u32 playerId, state;
    u32 clearedPlayerId;  // 0 unless a call was cleared
};
// A result code with its coded text.
struct WorldPartyCodeText {
    u32 code;
    const char16_t *text;
};
struct WorldPartyHenchmanAdded {
    u32 party;
    const PartyHenchman *entry;
};
struct WorldPartyHeroAdded {
    u32 party;
    const PartyHero *entry;
};
struct WorldPartyHeroRemoved {
    u32 party, agent, value, heroValue;
};
struct WorldPartyPlayerNotice {
    u32 party;
    const PartyPlayer *entry;
};
struct WorldPartyPlayerRemoved {
    u32 party, playerId;
};
struct WorldPartyAgent {
    u32 party, agent;
};
struct WorldPartyMinionAdded {
    u32 party;
    const u32 *agent;
};
// Left a request list: reasons 0 and 2 the received list, 1 and 3 the sent list.
struct WorldPartyRequestRemoved {
    u32 party, reason;
};
struct WorldPartyFlag8 {
    u32 value, flag;
    const char16_t *text;
};
struct WorldPartyValue {
    u32 party, value;
};
struct WorldPartySearchUpdate {
    const PartySearchEntry *entry;
    u32 changes;  // 1 size or extra count, 2 flags, 4 mode; 0 replaced
};
struct WorldPartyText {
    u32 code, kind;
    const char16_t *text;
};

// ---- guild client
struct WorldGuildUpdate {
    const char16_t *name, *tag;
    u32 cape[7];
};
struct WorldGuildRecordNotice {
    u32 guild;
    const GuildRecord *record;
};
struct WorldGuildFaction {
    u32 faction, value;
};
struct WorldGuildStatus {
    u32 guild, status;
};
struct WorldGuildMemberUpdate {
    const GuildMember *member;
    u32 oldUpdateTime, oldValue4;
};
struct WorldGuildAnnouncement {
    const char16_t *text;
    const char16_t *author;  // empty when the text is empty
};
struct WorldGuildError {
    u32 transaction;
    u32 code;  // 0 success, 25 refused by the client at once, others from the server
};
