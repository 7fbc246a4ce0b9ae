// The party client's context (property slot PROP_SLOT_PARTY) and the operations the party
// messages drive. An operation that refuses a server record changes nothing and returns the
// reason for the record's WorldDrop line; null means done.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/Party/PartyCli.h"

// PartyClient.flags
enum : u32 {
    PARTY_CLIENT_LOCK_PENDING = 0x001,
    PARTY_CLIENT_A2_PENDING = 0x002,
    PARTY_CLIENT_ENTRY_PENDING = 0x004,
    PARTY_CLIENT_PROGRESS = 0x008,
    PARTY_CLIENT_MODE_B = 0x010,
    PARTY_CLIENT_REDIRECT = 0x020,
    PARTY_CLIENT_SERVER_LOCK = 0x040,
    PARTY_CLIENT_MANAGER = 0x080,
    PARTY_CLIENT_FLAG_100 = 0x100,
};

// One key of a member index: an agent or player id and the member's position.
struct PartyMemberKey {
    u32 key;
    u32 position;
};

enum PartyRequestList : u32 {
    PARTY_REQUEST_NONE = 0,
    PARTY_REQUEST_IN = 1,   // the received request list
    PARTY_REQUEST_OUT = 2,  // the sent request list
};

struct PartyClient {
    struct Party {
        u32 partyId = 0;
        std::vector<PartyPlayer> players;
        std::vector<PartyHenchman> henchmen;
        std::vector<PartyHero> heroes;
        std::vector<u32> minions;
        std::vector<PartyMember> members;
        std::vector<PartyMemberKey> memberByAgent;   // sorted by agent id
        std::vector<PartyMemberKey> memberByPlayer;  // sorted by player id
        u32 value = 0;
        u32 membersDirty = 0;
        PartyRequestList link = PARTY_REQUEST_NONE;  // the request list it is in
    };

    std::vector<std::unique_ptr<PartyBattleEntry>> battleEntries;  // by index; holes null
    u32 flags = 0;
    u32 serverValue = 0;
    std::vector<Party *> requestsIn;   // in list order; the records live in parties
    std::vector<Party *> requestsOut;
    u32 m_membershipLockRefCount = 0;
    std::vector<std::unique_ptr<Party>> parties;  // by party id; holes null
    std::unique_ptr<Party> m_partyBuilding;
    Party *m_partyClient = nullptr;
    u32 readyValue = 0;
    u32 reserved = 0;
    std::vector<u32> stateList;  // own party player positions with a state, the last most recent
};

struct PartySearch {
    u32 ownSearchId = 0;
    std::vector<u32> requestsSent;      // bit n: the own entry asked entry n
    std::vector<u32> requestsReceived;  // bit n: entry n asked the own entry
    std::vector<std::unique_ptr<PartySearchEntry>> entries;  // by search id; holes null
};

enum : u32 { PARTY_CONTEXT_CATALOGUE = 0x1 };

struct PartyCliContext {
    u32 flags = 0;  // PARTY_CONTEXT_*
    PartyClient client;
    std::vector<u32> catalogueIds;
    std::vector<PartyCatalogueEntry> catalogueEntries;
    PartySearch search;
};

// The calling thread's context; outside an event context an empty one of no game.
PartyCliContext *PartyCliGetContext();
// The record of a party id (0 the own party); null when unknown.
PartyClient::Party *PartyCliResolve(u32 party);
// For records that add players, heroes and henchmen: the party being built when it has the id,
// else as PartyCliResolve.
PartyClient::Party *PartyCliResolveForAdd(u32 party);
// The id a UI message carries for a record: 0 for the own party.
u32 PartyCliUiId(const PartyClient::Party *p);
// The player's entry in the party, null when absent.
PartyPlayer *PartyCliFindPlayerEntry(PartyClient::Party *p, u32 playerId);
// A UI message whose payload is one value.
void PartyCliPostValue(u32 uiMsg, u32 value);
// Lets the character views ask again whether their agents are in the own party.
void PartyCliRefreshAgents();

// ---- what the party messages drive
const char *PartyCliOnOwnParty(u32 party, u32 leader);
const char *PartyCliOnBuildStart(u32 party);
const char *PartyCliOnBuildEnd(u32 party);
const char *PartyCliOnPlayerAdd(u32 party, u32 playerId, u32 flags);
// Clears then sets bits of the player's flags and announces uiMsg.
const char *PartyCliOnPlayerFlags(u32 party, u32 playerId, u32 clear, u32 set, u32 uiMsg);
const char *PartyCliOnPlayerRemove(u32 party, u32 playerId);
void PartyCliOnHenchmanAdd(u32 party, u32 agent, const char16_t *name, u32 value1, u32 value2);
void PartyCliOnHenchmanRemove(u32 party, u32 agent);
void PartyCliOnHenchmenClear(u32 party);
void PartyCliOnHeroAdd(u32 party, u32 agent, u32 owner, u32 heroValue, u32 heroLevelValue);
void PartyCliOnHeroRemove(u32 party, u32 agent, u32 value);
void PartyCliOnPartyValue(u32 party, u32 value);
// The character client's minions (PartyCliAddMinion, PartyCliRemoveMinion of World.h).
void PartyCliOnMinionAdd(u32 party, u32 agent);
void PartyCliOnMinionRemove(u32 party, u32 agent);
const char *PartyCliOnRequestLink(u32 party, PartyRequestList list);
// reason: 0 and 2 leave the received list, 1 and 3 the sent list.
const char *PartyCliOnRequestUnlink(u32 party, u32 reason);
// The membership lock; the release refuses a count of 0.
void PartyCliMembershipLock();
const char *PartyCliMembershipUnlock();
void PartyCliOnServerLock();
const char *PartyCliOnServerUnlock();
void PartyCliOnReady(u32 ready, u32 ready2, const char16_t *text);
const char *PartyCliOnBattleEntryAdd(const PartyBattleEntry &entry, BOOL announce);
void PartyCliOnBattleEntriesClear();
const char *PartyCliOnBattleEntryRemove(u32 index);
void PartyCliOnCatalogue(std::span<const u32> ids, std::span<const PartyCatalogueEntry> entries);

// ---- what the party search messages drive
void PartyCliSearchOnEntry(const PartySearchEntry &entry);
void PartyCliSearchOnValues(u32 searchId, u32 b2, u32 b3);
void PartyCliSearchOnValueAB(u32 searchId, u32 valueA, u32 valueB);
void PartyCliSearchOnRequestSet(u32 from, u32 to);
void PartyCliSearchOnRequestClear(u32 from, u32 to);
void PartyCliSearchOnReset(u32 ownSearchId);
const char *PartyCliSearchOnRemove(u32 searchId);

// Sends a record of the party module's send table registered on the game channel: the integer
// fields in format order, a string field taking text. Nothing goes out, with an error line, when
// the format is not registered.
void PartyCliSend(u32 msgId, std::initializer_list<u32> values, const char16_t *text = nullptr);
