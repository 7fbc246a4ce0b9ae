/*
 * Keeps the client's records of parties for the current context and answers queries on them. A
 * query resolves a party number to a record, with 0 for the player's own party, then searches or
 * indexes that record's lists. The flat member list and its two sorted indexes are derived data,
 * rebuilt on demand when membersDirty is set. Changes of player state and the catalogue are passed
 * on through WorldUiPost. PartyCliRegister has to run first, as it installs the context slot's
 * create and destroy functions and the entries other code calls through.
 */
#include "Client/Party/PartyCli.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Outside a context (start-up, tools) the answers are those of no game.
PartyCliContext s_noContext;

void *CreateSlot() {
    return new PartyCliContext;
}

void DestroySlot(void *state) {
    delete (PartyCliContext *)state;
}

PartyClient &Client() {
    return PartyCliGetContext()->client;
}

// The positions of a sorted index whose key is key.
const PartyMember *FindInIndex(const PartyClient::Party *p, const std::vector<PartyMemberKey> &index, u32 key) {
    // Needs the index sorted by key, as Rebuild leaves it. The search stops at the first key not
    // below the wanted one, hence the equality test: with keys 3, 7 and 9, looking for 5 stops at
    // 7 and gives null.
    auto it = std::lower_bound(index.begin(), index.end(), key,
                               [](const PartyMemberKey &k, u32 v) { return k.key < v; });
    if (it == index.end() || it->key != key)
        return nullptr;
    return &p->members[it->position];
}

// Flattens the four lists into one order: each player followed by the heroes that player owns,
// then henchmen, then minions. With players 1 and 2, hero 50 owned by 1 and henchman 60, positions
// 0 to 3 are player 1, hero 50, player 2, henchman 60. Member pointers handed out earlier do not
// survive a rebuild.
void Rebuild(PartyClient::Party *p) {
    if (!p->membersDirty)
        return;
    p->members.clear();
    p->memberByAgent.clear();
    p->memberByPlayer.clear();
    p->members.reserve(p->players.size() + p->heroes.size() + p->henchmen.size() + p->minions.size());
    p->memberByPlayer.reserve(p->players.size());
    auto append = [p](u32 kind, u32 id) {
        u32 position = (u32)p->members.size();
        // Players are filed by player id and all others by agent id, in separate indexes, so equal
        // numbers of the two kinds cannot be confused.
        p->members.push_back({position, kind, id});
        (kind == PARTY_MEMBER_PLAYER ? p->memberByPlayer : p->memberByAgent).push_back({id, position});
    };
    for (const PartyPlayer &player : p->players) {
        append(PARTY_MEMBER_PLAYER, player.playerId);
        // A hero whose owner is not in the player list is left out, so the member count can be
        // below the sum of the four lists.
        for (const PartyHero &hero : p->heroes)
            if (hero.ownerPlayerId == player.playerId)
                append(PARTY_MEMBER_AGENT, hero.agentId);
    }
    for (const PartyHenchman &henchman : p->henchmen)
        append(PARTY_MEMBER_AGENT, henchman.agentId);
    for (u32 minion : p->minions)
        append(PARTY_MEMBER_AGENT, minion);
    auto byKey = [](const PartyMemberKey &a, const PartyMemberKey &b) { return a.key < b.key; };
    // Sorting moves keys and positions together, so each entry still leads to its member.
    std::sort(p->memberByAgent.begin(), p->memberByAgent.end(), byKey);
    std::sort(p->memberByPlayer.begin(), p->memberByPlayer.end(), byKey);
    // Code that changes any of the four lists must set this again, or lookups keep answering from
    // the old order.
    p->membersDirty = 0;
}

// Returns the first match as a pointer into the vector, which holds only until the vector
// reallocates or shifts its elements.
template <typename T, typename Pred>
T *FindIf(std::vector<T> &list, Pred pred) {
    auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? nullptr : &*it;
}

template <typename T>
const T *At(const std::vector<T> &list, u32 index) {
    return index < list.size() ? &list[index] : nullptr;
}

// Empties the client's records; the server value stays.
void ClearClient(PartyCliContext *c) {
    PartyClient &pc = c->client;
    u32 serverValue = pc.serverValue;
    // Replacing the whole structure resets the party records together with the raw pointers to
    // them, such as m_partyClient and the request lists.
    pc = PartyClient{};
    pc.serverValue = serverValue;
    // This also drops PARTY_CONTEXT_CATALOGUE, so the next PartyCliRequestCatalogue sends its
    // message again instead of posting the emptied lists.
    c->flags = 0;
    c->catalogueIds.clear();
    c->catalogueEntries.clear();
    c->search.entries.clear();
}

}  // namespace

// Never returns null, so callers use the result unchecked. Without a context or a filled slot they
// all share s_noContext.
PartyCliContext *PartyCliGetContext() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_PARTY))
            return (PartyCliContext *)slot;
    return &s_noContext;
}

// Any number but 0 is a direct index into parties. The result is null for an index past the end,
// an empty slot, or 0 when there is no own party.
PartyClient::Party *PartyCliResolve(u32 party) {
    PartyClient &pc = Client();
    if (party == 0)
        return pc.m_partyClient;
    return party < pc.parties.size() ? pc.parties[party].get() : nullptr;
}

PartyClient::Party *PartyCliResolveForAdd(u32 party) {
    PartyClient &pc = Client();
    // The party being built is tried first, so additions go to it even if parties already holds a
    // record under the same id.
    if (pc.m_partyBuilding && pc.m_partyBuilding->partyId == party)
        return pc.m_partyBuilding.get();
    return PartyCliResolve(party);
}

// p must not be null. The result points into p->players, and callers subtract data() from it to
// get the player's position.
PartyPlayer *PartyCliFindPlayerEntry(PartyClient::Party *p, u32 playerId) {
    return FindIf(p->players, [playerId](const PartyPlayer &e) { return e.playerId == playerId; });
}

void PartyCliPostValue(u32 uiMsg, u32 value) {
    WorldUiPost(uiMsg, &value);
}

// The reverse of PartyCliResolve: the own party is reported as 0, another by its id.
u32 PartyCliUiId(const PartyClient::Party *p) {
    return p == Client().m_partyClient ? 0 : p->partyId;
}

void PartyCliRefreshAgents() {
    PartyClient &pc = Client();
    for (const auto &p : pc.parties) {
        if (!p)
            continue;
        for (const PartyHero &hero : p->heroes)
            AvRefreshPartyFlag(hero.agentId);
        for (const PartyHenchman &henchman : p->henchmen)
            AvRefreshPartyFlag(henchman.agentId);
        for (u32 minion : p->minions)
            AvRefreshPartyFlag(minion);
        // Players are stored by player id, so the agent has to be looked up; those without one are
        // skipped.
        for (const PartyPlayer &player : p->players)
            if (AgentId agent = CharCliPlayerGetAgent(player.playerId))
                AvRefreshPartyFlag(agent);
    }
}

// ---- queries ---------------------------------------------------------------------------------------

u32 PartyCliGetPartyId() {
    // Gives the own party's stored id rather than the alias 0; here 0 means there is no own party.
    const PartyClient::Party *own = Client().m_partyClient;
    return own ? own->partyId : 0;
}

// The four list counts read the source lists directly and need no Rebuild. An unknown party counts
// 0, the same as an empty list.
u32 PartyCliGetPlayerCount(u32 party) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? (u32)p->players.size() : 0;
}

u32 PartyCliGetHeroCount(u32 party) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? (u32)p->heroes.size() : 0;
}

u32 PartyCliGetHenchmanCount(u32 party) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? (u32)p->henchmen.size() : 0;
}

u32 PartyCliGetMinionCount(u32 party) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? (u32)p->minions.size() : 0;
}

// The index counts within the player list alone, not in the flat order PartyCliGetMember uses.
// Null stands for an unknown party or an index past the end.
const PartyPlayer *PartyCliGetPlayer(u32 party, u32 index) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? At(p->players, index) : nullptr;
}

const PartyHero *PartyCliGetHero(u32 party, u32 index) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? At(p->heroes, index) : nullptr;
}

const PartyHenchman *PartyCliGetHenchmanEntry(u32 party, u32 index) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? At(p->henchmen, index) : nullptr;
}

const u32 *PartyCliGetMinion(u32 party, u32 index) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? At(p->minions, index) : nullptr;
}

u32 PartyCliGetPartyValue(u32 party) {
    const PartyClient::Party *p = PartyCliResolve(party);
    return p ? p->value : 0;
}

namespace {

// The index is zeroed before the search, so 0 is a real position only when the result is TRUE.
// Callers that need no position may pass null.
BOOL FindPlayer(u32 party, u32 playerId, u32 *index) {
    if (index)
        *index = 0;
    PartyClient::Party *p = PartyCliResolve(party);
    const PartyPlayer *e = p ? PartyCliFindPlayerEntry(p, playerId) : nullptr;
    if (!e)
        return FALSE;
    if (index)
        *index = (u32)(e - p->players.data());
    return TRUE;
}

BOOL GetHenchman(u32 party, u32 agent, u32 *index) {
    if (index)
        *index = 0;
    PartyClient::Party *p = PartyCliResolve(party);
    const PartyHenchman *e =
        p ? FindIf(p->henchmen, [agent](const PartyHenchman &h) { return h.agentId == agent; }) : nullptr;
    if (!e)
        return FALSE;
    if (index)
        *index = (u32)(e - p->henchmen.data());
    return TRUE;
}

// Unlike FindPlayer and GetHenchman, this hands back the owner's player id, not a position in the
// list.
BOOL FindHero(u32 party, u32 agent, u32 *owner) {
    if (owner)
        *owner = 0;
    PartyClient::Party *p = PartyCliResolve(party);
    const PartyHero *e = p ? FindIf(p->heroes, [agent](const PartyHero &h) { return h.agentId == agent; }) : nullptr;
    if (!e)
        return FALSE;
    if (owner)
        *owner = e->ownerPlayerId;
    return TRUE;
}

// Finds heroes, henchmen and minions only: Rebuild files players under their player id, so a
// player's agent id gives null here.
const PartyMember *FindMemberByAgent(u32 party, u32 agent) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return nullptr;
    Rebuild(p);
    return FindInIndex(p, p->memberByAgent, agent);
}

const PartyMember *FindMemberByPlayer(u32 party, u32 playerId) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return nullptr;
    Rebuild(p);
    return FindInIndex(p, p->memberByPlayer, playerId);
}

}  // namespace

BOOL PartyCliPlayerTestFlag2(u32 party, u32 playerId) {
    PartyClient::Party *p = PartyCliResolve(party);
    // An unknown party answers TRUE, while a known party that lacks the player answers FALSE.
    if (!p)
        return TRUE;
    const PartyPlayer *e = PartyCliFindPlayerEntry(p, playerId);
    return e && (e->playerFlags & PARTY_PLAYER_FLAG_2) ? TRUE : FALSE;
}

const PartyMember *PartyCliGetMember(u32 party, u32 position) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return nullptr;
    Rebuild(p);
    return At(p->members, position);
}

u32 PartyCliGetMemberCount(u32 party) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return 0;
    Rebuild(p);
    return (u32)p->members.size();
}

// stateList holds positions in the own party's player list, oldest first, and index 0 asks for the
// newest. With positions 2, 0, 5, index 0 gives the player at 5 and index 2 the one at 2. The
// bounds check must precede the subtraction, which would otherwise wrap.
const PartyPlayer *PartyCliGetStatePlayer(u32 index) {
    PartyClient &pc = Client();
    if (!pc.m_partyClient || index >= pc.stateList.size())
        return nullptr;
    return At(pc.m_partyClient->players, pc.stateList[pc.stateList.size() - 1 - index]);
}

BOOL PartyCliIsPlayerInRequestOut(u32 playerId) {
    for (PartyClient::Party *p : Client().requestsOut)
        if (PartyCliFindPlayerEntry(p, playerId))
            return TRUE;
    return FALSE;
}

namespace {

// Adds to the caller's vector without clearing it, so ids already there stay in front.
void AppendIds(const std::vector<PartyClient::Party *> &list, std::vector<u32> *ids) {
    ids->reserve(ids->size() + list.size());
    for (const PartyClient::Party *p : list)
        ids->push_back(p->partyId);
}

}  // namespace

void PartyCliGetRequestInIds(std::vector<u32> *ids) {
    AppendIds(Client().requestsIn, ids);
}

void PartyCliGetRequestOutIds(std::vector<u32> *ids) {
    AppendIds(Client().requestsOut, ids);
}

BOOL PartyCliIsLockedByServer() {
    return (Client().flags & PARTY_CLIENT_SERVER_LOCK) ? TRUE : FALSE;
}

BOOL PartyCliIsModeB() {
    return (Client().flags & PARTY_CLIENT_MODE_B) ? TRUE : FALSE;
}

BOOL PartyCliHasPartyFlag() {
    return (Client().flags & PARTY_CLIENT_MANAGER) ? TRUE : FALSE;
}

BOOL PartyCliHasFlag100() {
    return (Client().flags & PARTY_CLIENT_FLAG_100) ? TRUE : FALSE;
}

BOOL PartyCliIsMembershipLocked() {
    return Client().m_membershipLockRefCount > 0 ? TRUE : FALSE;
}

BOOL PartyCliHasServerEntry() {
    return Client().readyValue != 0 ? TRUE : FALSE;
}

BOOL PartyCliIsBusy() {
    const PartyClient &pc = Client();
    // With readyValue 1 and no pending lock this is FALSE although PartyCliHasServerEntry is TRUE;
    // readyValue 3 makes both TRUE.
    return pc.readyValue == 3 || (pc.flags & PARTY_CLIENT_LOCK_PENDING) ? TRUE : FALSE;
}

void PartyCliRequestCatalogue() {
    PartyCliContext *c = PartyCliGetContext();
    // Until PartyCliOnCatalogue sets the flag, each call sends the message and posts nothing;
    // afterwards the stored copy is posted at once.
    if (!(c->flags & PARTY_CONTEXT_CATALOGUE)) {
        PartyCliSend(0x99, {});
        return;
    }
    PartyCatalogue catalogue = {c->catalogueIds, c->catalogueEntries};
    WorldUiPost(UI_MSG_PARTY_FORMATION, &catalogue);
}

void PartyCliOnCatalogue(std::span<const u32> ids, std::span<const PartyCatalogueEntry> entries) {
    PartyCliContext *c = PartyCliGetContext();
    // Set even when both lists are empty, so an empty catalogue counts as received and is not
    // requested again.
    c->flags |= PARTY_CONTEXT_CATALOGUE;
    c->catalogueIds.assign(ids.begin(), ids.end());
    c->catalogueEntries.assign(entries.begin(), entries.end());
    PartyCatalogue catalogue = {c->catalogueIds, c->catalogueEntries};
    WorldUiPost(UI_MSG_PARTY_FORMATION, &catalogue);
}

u32 PartyCliGetPlayerParty(u32 playerId) {
    PartyClient &pc = Client();
    // The own party is tested first and reported as 0, matching PartyCliResolve. A player found in
    // no party also gives 0, so the result alone does not prove membership.
    if (pc.m_partyClient && PartyCliFindPlayerEntry(pc.m_partyClient, playerId))
        return 0;
    for (const auto &p : pc.parties)
        if (p && PartyCliFindPlayerEntry(p.get(), playerId))
            return p->partyId;
    return 0;
}

// ---- player state ----------------------------------------------------------------------------------

namespace {

// Works on the own party only. A nonzero value makes the player the newest entry of stateList,
// moving an existing entry to the end; 0 removes it. For stateList 1, 4, clearing the player at 4
// posts the player at 1 with its state, while clearing the one at 1 posts zeros, as the newest has
// not changed. The third field names the cleared player.
void SetPlayerState(u32 playerId, u32 value) {
    PartyClient &pc = Client();
    PartyClient::Party *own = pc.m_partyClient;
    PartyPlayer *player = own ? PartyCliFindPlayerEntry(own, playerId) : nullptr;
    if (!player)
        return;
    // stateList stores this position, not the id, so code that reorders or removes players has to
    // keep the list in step.
    u32 position = (u32)(player - own->players.data());
    u32 old = player->state;
    player->state = value;
    bool wasLast = false;
    if (old) {
        auto it = std::find(pc.stateList.begin(), pc.stateList.end(), position);
        if (it != pc.stateList.end()) {
            // Has to be worked out before the erase, which invalidates the iterator.
            wasLast = it + 1 == pc.stateList.end();
            pc.stateList.erase(it);
        }
    }
    if (value) {
        pc.stateList.push_back(position);
        WorldPartyPlayerState notice = {playerId, value, 0};
        WorldUiPost(UI_MSG_PARTY_PLAYER_STATE, &notice);
        return;
    }
    WorldPartyPlayerState notice = {0, 0, playerId};
    if (wasLast && !pc.stateList.empty()) {
        const PartyPlayer &latest = own->players[pc.stateList.back()];
        notice.playerId = latest.playerId;
        notice.state = latest.state;
    }
    WorldUiPost(UI_MSG_PARTY_PLAYER_STATE, &notice);
}

}  // namespace

// ---- lifecycle -------------------------------------------------------------------------------------

void PartyCliReset() {
    ClearClient(PartyCliGetContext());
}

void PartyCliRegister() {
    PropRegisterCreate(PROP_SLOT_PARTY, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_PARTY, DestroySlot);
    // Other clients' entries stay as they filled them.
    WorldProcs procs = *WorldGetProcs();
    procs.partyGetPlayerParty = PartyCliGetPlayerParty;
    procs.partyAddMinion = PartyCliOnMinionAdd;
    procs.partyRemoveMinion = PartyCliOnMinionRemove;
    procs.partyFindMemberByAgent = FindMemberByAgent;
    procs.partyFindMemberByPlayer = FindMemberByPlayer;
    procs.partyFindPlayer = FindPlayer;
    procs.partyGetHenchman = GetHenchman;
    procs.partyFindHero = FindHero;
    procs.partySetPlayerState = SetPlayerState;
    procs.partyGetOwnId = PartyCliGetPartyId;
    procs.partyIsBusy = PartyCliIsBusy;
    procs.partyHasServerEntry = PartyCliHasServerEntry;
    procs.partyHasManagerFlag = PartyCliHasPartyFlag;
    // The entries were changed in a local copy, so the table is handed back whole, with other
    // modules' entries included.
    WorldSetProcs(&procs);
}
