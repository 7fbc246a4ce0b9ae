// The party client: the parties the game server tells the player about (the own party and the
// others of the map, each with players, heroes, henchmen and minions), the join request lists, the
// membership lock, the battle entries, the party catalogue and the party search board. The
// interface reads them here; every change is announced with a UI_MSG_PARTY_* message.
// Party id 0 means the player's own party everywhere.
#pragma once

#include <span>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"  // PartyCliFindMemberByAgent ... are reached through its call table

struct PartyPlayer {
    u32 playerId;
    u32 state;        // PartyCliSetPlayerState's value, 0 none
    u32 playerFlags;  // PARTY_PLAYER_FLAG_*
};
enum : u32 {
    PARTY_PLAYER_FLAG_0 = 0x1,
    PARTY_PLAYER_FLAG_2 = 0x2,  // PartyCliPlayerTestFlag2
    PARTY_PLAYER_FLAG_4 = 0x4,
};

constexpr unsigned PARTY_HENCHMAN_NAME_UNITS = 20;
struct PartyHenchman {
    u32 agentId;
    char16_t name[PARTY_HENCHMAN_NAME_UNITS];  // terminated
    u32 value1;
    u32 value2;
};

struct PartyHero {
    u32 agentId;
    u32 ownerPlayerId;
    u32 heroValue;
    u32 reserved[2];  // kept zero
    u32 heroLevelValue;
};

// One entry of a party's combined member list: players each followed by their heroes, then the
// henchmen, then the minions.
enum : u32 {
    PARTY_MEMBER_PLAYER = 0,
    PARTY_MEMBER_AGENT = 1,  // hero, henchman or minion
};
struct PartyMember {
    u32 position;  // the entry's own index in the member list
    u32 kind;      // PARTY_MEMBER_*
    u32 id;        // the player id of a player, else the agent id
};

constexpr unsigned PARTY_BATTLE_ENTRY_NAME_UNITS = 32;
// Battle entries are held at indexes below this; a record for another index is refused.
constexpr unsigned PARTY_BATTLE_ENTRY_MAX = 20;
struct PartyBattleEntry {
    u32 index;
    u32 kind;
    char16_t name[PARTY_BATTLE_ENTRY_NAME_UNITS];
    u32 value;
    u32 value2;
    u32 tournamentId;  // 0 none
};

// The party catalogue, the payload of UI_MSG_PARTY_FORMATION.
struct PartyCatalogueEntry {
    u32 a, b, c;
};
struct PartyCatalogue {
    std::span<const u32> ids;  // the message's 16-bit ids, widened
    std::span<const PartyCatalogueEntry> entries;
};

constexpr unsigned PARTY_SEARCH_TEXT_UNITS = 32;
constexpr unsigned PARTY_SEARCH_NAME_UNITS = 20;
struct PartySearchEntry {
    u32 searchId;
    u32 valueA;
    u32 valueB;
    u32 value;
    u32 b1, b2, b3;
    char16_t text[PARTY_SEARCH_TEXT_UNITS];  // terminated
    char16_t name[PARTY_SEARCH_NAME_UNITS];  // terminated
    u32 b6, b7, b8, w9;
};

// ---- queries; an unknown party is an id without a record, 0 before the own party exists
u32 PartyCliGetPartyId();
u32 PartyCliGetPlayerCount(u32 party);
u32 PartyCliGetHeroCount(u32 party);
u32 PartyCliGetHenchmanCount(u32 party);
u32 PartyCliGetMinionCount(u32 party);
// Null when the party is unknown or the index out of range.
const PartyPlayer *PartyCliGetPlayer(u32 party, u32 index);
const PartyHero *PartyCliGetHero(u32 party, u32 index);
const PartyHenchman *PartyCliGetHenchmanEntry(u32 party, u32 index);
const u32 *PartyCliGetMinion(u32 party, u32 index);
u32 PartyCliGetPartyValue(u32 party);
// PartyCliFindPlayer, PartyCliGetHenchman, PartyCliFindHero (its out value is the hero's owner),
// PartyCliFindMemberByAgent and PartyCliFindMemberByPlayer: World.h.
// Bit 1 of the player's flags; 1 for an unknown party, 0 for a player not in it.
BOOL PartyCliPlayerTestFlag2(u32 party, u32 playerId);
// The member list, rebuilt when a list of the party changed; null when unknown or out of range.
const PartyMember *PartyCliGetMember(u32 party, u32 position);
u32 PartyCliGetMemberCount(u32 party);
// The own party's players whose state is set, 0 the most recent; null past the last.
const PartyPlayer *PartyCliGetStatePlayer(u32 index);
BOOL PartyCliIsPlayerInRequestOut(u32 playerId);
// Append the party ids of the received and sent request lists, in list order.
void PartyCliGetRequestInIds(std::vector<u32> *ids);
void PartyCliGetRequestOutIds(std::vector<u32> *ids);
// Null when out of range or empty.
const PartyBattleEntry *PartyCliGetBattleEntry(u32 index);
// The next entry at or after *position that the tournament filter passes; null at the end.
const PartyBattleEntry *PartyCliBattleEntryEnum(u32 *position);
BOOL PartyCliIsLockedByServer();
BOOL PartyCliIsModeB();
BOOL PartyCliHasPartyFlag();
BOOL PartyCliHasFlag100();
BOOL PartyCliIsMembershipLocked();
BOOL PartyCliHasServerEntry();
BOOL PartyCliIsBusy();
// The catalogue to UI_MSG_PARTY_FORMATION once it has arrived, else asks the server for it.
void PartyCliRequestCatalogue();
// The id of the party the player is in: 0 for the own party and for a player in none.
u32 PartyCliGetPlayerParty(u32 playerId);

// ---- calls of the character client and the mission client
// PartyCliSetPlayerState, PartyCliAddMinion, PartyCliRemoveMinion: World.h.
// Empties everything but the server value; announces nothing.
void PartyCliReset();
// Registers the slot, fills Client/World's party entries.
void PartyCliRegister();

// ---- result and status texts
// Party result codes: 0 to 80 from the server and the client's refusals; 81 means the command was
// sent, and a server's code 81 keeps the server's own text.
enum : u32 {
    PARTY_RESULT_PENDING = 2,
    PARTY_RESULT_LOCK_STATE = 43,
    PARTY_RESULT_NOT_MANAGER = 56,
    PARTY_RESULT_CODES = 81,
    PARTY_RESULT_ALLOWED = 81,
    PARTY_STATUS_CODES = 8,
    PARTY_TEXT_NONE = 100298,      // a table entry without a text
    PARTY_TEXT_FALLBACK = 2599,    // the text of a code without one
};
extern const u32 PartyResultText[PARTY_RESULT_CODES];
extern const u32 PartyStatusText[PARTY_STATUS_CODES];
// The text id of a code or status from any byte: beyond the table or without a text, 2599.
u32 PartyCliResultTextId(u32 code);
u32 PartyCliStatusTextId(u32 status);
// The coded text of a result code with its numbers; code 81 gives serverText (may be null).
const char16_t *PartyCliResultText(u32 code, const char16_t *serverText);

// ---- party search
u32 PartyCliSearchGetOwnId();
const PartySearchEntry *PartyCliSearchGetParty(u32 searchId);
const PartySearchEntry *PartyCliSearchEnum(u32 *position);
BOOL PartyCliSearchHasRequestFrom(u32 searchId);
BOOL PartyCliSearchHasRequestTo(u32 searchId);
// Send only for an existing entry.
void PartyCliSearchRequestA7(u32 searchId);
void PartyCliSearchRequestA8(u32 searchId);
// Only while the party flag is set; an id without an entry goes as 0, the text cut to 31 units.
void PartyCliSearchAdvertise(u32 value, const char16_t *text, u32 searchId);
// Only while the own search id is set.
void PartyCliSearchSetValue(u32 value);
