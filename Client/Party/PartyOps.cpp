// What the party messages and the character client change in the party records, the request
// lists, the membership lock and the battle entries, and the UI messages that announce it.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Applies party changes to the client's party records and then tells the UI and the agent view.
// Functions that return const char * give null on success and a short reason on refusal. A whole
// roster arrives as a start, a run of adds and an end; adds to the party being built stay silent,
// and the end installs the members at once. Request lists and the own-party pointer refer to
// records owned elsewhere in the client, so records are updated in place. The server lock and the
// ready value share one counted membership lock.
PartyClient &Client() {
    return PartyCliGetContext()->client;
}

// The add handlers ask this to hold back their notices, since a party still being built is not yet
// in the party table.
bool IsBuilding(const PartyClient::Party *p) {
    return p == Client().m_partyBuilding.get();
}

// Removes the first element that matches; false when none did.
template <typename T, typename Pred>
bool EraseFirst(std::vector<T> &list, Pred pred, T *removed = nullptr) {
    auto it = std::find_if(list.begin(), list.end(), pred);
    if (it == list.end())
        return false;
    // The copy has to come before the erase, which destroys the element or moves its successor
    // over it.
    if (removed)
        *removed = *it;
    list.erase(it);
    return true;
}

}  // namespace

// ---- the own party and building --------------------------------------------------------------------

const char *PartyCliOnOwnParty(u32 party, u32 leader) {
    PartyClient &pc = Client();
    PartyClient::Party *own = PartyCliResolve(party);
    if (!own)
        return "own party unknown";
    // Naming the own party ends the wait for an answer to any of these three requests, even when
    // it names the same party again.
    pc.flags &= ~(PARTY_CLIENT_LOCK_PENDING | PARTY_CLIENT_A2_PENDING | PARTY_CLIENT_ENTRY_PENDING);
    if (own != pc.m_partyClient)
        pc.stateList.clear();  // positions of another party's players
    pc.m_partyClient = own;
    // A nonzero leader makes this client the manager and posts a second message about the flag;
    // with zero the flag is dropped and only the join is posted.
    if (leader) {
        pc.flags |= PARTY_CLIENT_MANAGER;
        WorldPartyJoined joined = {party, leader};
        WorldUiPost(UI_MSG_PARTY_JOINED, &joined);
        WorldUiPost(UI_MSG_PARTY_FLAG_CHANGED, nullptr);
    } else {
        pc.flags &= ~PARTY_CLIENT_MANAGER;
        WorldPartyJoined joined = {party, 0};
        WorldUiPost(UI_MSG_PARTY_JOINED, &joined);
    }
    PartyCliRefreshAgents();
    return nullptr;
}

// Only one party can be under construction, so a second start is refused until a matching end has
// consumed the first.
const char *PartyCliOnBuildStart(u32 party) {
    PartyClient &pc = Client();
    if (pc.m_partyBuilding)
        return "a party is already being built";
    pc.m_partyBuilding = std::make_unique<PartyClient::Party>();
    pc.m_partyBuilding->partyId = party;
    return nullptr;
}

const char *PartyCliOnBuildEnd(u32 party) {
    PartyClient &pc = Client();
    if (!pc.m_partyBuilding)
        return "no party is being built";
    // A mismatch leaves the party under construction untouched, so an end with the right id can
    // still complete it.
    if (pc.m_partyBuilding->partyId != party)
        return "built party has another id";
    if (party == 0 && !pc.m_partyClient)
        return "own party unknown";
    // A known party keeps its record and only takes over the three member lists. The own-party
    // pointer and the request lists hold its address, and its minions, value and link must survive
    // the rebuild.
    if (PartyClient::Party *old = PartyCliResolve(party)) {
        PartyClient::Party &built = *pc.m_partyBuilding;
        old->players = std::move(built.players);
        old->henchmen = std::move(built.henchmen);
        old->heroes = std::move(built.heroes);
        old->membersDirty = 1;
        if (old == pc.m_partyClient)
            pc.stateList.clear();  // the players it named are gone
        pc.m_partyBuilding.reset();
    } else {
        // The table is indexed by party id, and growing it leaves empty slots in between: id 5 in
        // a table of 3 makes it 6 long, with 3 and 4 null.
        if (pc.parties.size() <= party)
            pc.parties.resize(party + 1);
        pc.m_partyBuilding->membersDirty = 1;
        pc.parties[party] = std::move(pc.m_partyBuilding);
    }
    // Henchman and hero adds skip their per-agent refresh while the party is being built, so
    // agents are refreshed here once the roster is in place.
    PartyCliRefreshAgents();
    return nullptr;
}

// ---- players ---------------------------------------------------------------------------------------

const char *PartyCliOnPlayerAdd(u32 party, u32 playerId, u32 flags) {
    PartyClient::Party *p = PartyCliResolveForAdd(party);
    if (!p)
        return "party unknown";
    // Only these two flag bits are taken from the caller; anything else in flags is dropped.
    p->players.push_back({playerId, 0, flags & (PARTY_PLAYER_FLAG_0 | PARTY_PLAYER_FLAG_2)});
    p->membersDirty = 1;
    if (!IsBuilding(p)) {
        // The notice points into the player vector, so the pointer holds only until the next add
        // or removal.
        WorldPartyPlayerNotice notice = {PartyCliUiId(p), &p->players.back()};
        WorldUiPost(UI_MSG_PARTY_PLAYER_ADDED, &notice);
    }
    return nullptr;
}

const char *PartyCliOnPlayerFlags(u32 party, u32 playerId, u32 clear, u32 set, u32 uiMsg) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return "party unknown";
    PartyPlayer *player = PartyCliFindPlayerEntry(p, playerId);
    if (!player)
        return "player not in the party";
    // Clearing comes first, so a bit in both masks ends up set. Flags 5 with clear 1 and set 2
    // become 4, then 6.
    player->playerFlags = (player->playerFlags & ~clear) | set;
    WorldPartyPlayerNotice notice = {PartyCliUiId(p), player};
    WorldUiPost(uiMsg, &notice);
    return nullptr;
}

const char *PartyCliOnPlayerRemove(u32 party, u32 playerId) {
    PartyClient &pc = Client();
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return "party unknown";
    PartyPlayer *player = PartyCliFindPlayerEntry(p, playerId);
    if (!player)
        return "player not in the party";
    // The position is taken before the erase because the erase invalidates the player pointer, and
    // the state list below needs the number.
    u32 position = (u32)(player - p->players.data());
    p->players.erase(p->players.begin() + position);
    p->membersDirty = 1;
    if (p == pc.m_partyClient) {
        // The state list names players by position: drop the removed one, shift those after it.
        std::erase(pc.stateList, position);
        // This must follow the erase of the removed position. With {1, 3, 4} and player 3 leaving,
        // the list becomes {1, 4} and then {1, 3}; shifting first would turn 4 into 3 and lose
        // that player as well.
        for (u32 &at : pc.stateList)
            if (at > position)
                --at;
    }
    WorldPartyPlayerRemoved removed = {PartyCliUiId(p), playerId};
    WorldUiPost(UI_MSG_PARTY_PLAYER_REMOVED, &removed);
    // A player without an agent gives 0 here and has nothing to refresh.
    if (AgentId agent = CharCliPlayerGetAgent(playerId))
        AvRefreshPartyFlag(agent);
    return nullptr;
}

// ---- henchmen, heroes, minions ---------------------------------------------------------------------

void PartyCliOnHenchmanAdd(u32 party, u32 agent, const char16_t *name, u32 value1, u32 value2) {
    PartyClient::Party *p = PartyCliResolveForAdd(party);
    if (!p)
        return;
    // An agent already listed is ignored, so a repeated add neither doubles the entry nor posts a
    // second notice.
    if (std::any_of(p->henchmen.begin(), p->henchmen.end(), [agent](const PartyHenchman &h) { return h.agentId == agent; }))
        return;
    PartyHenchman &h = p->henchmen.emplace_back();
    h.agentId = agent;
    // A null name is stored as an empty one, and a long name is cut to the record's size.
    StrCopy(h.name, name ? name : u"", PARTY_HENCHMAN_NAME_UNITS);
    h.value1 = value1;
    h.value2 = value2;
    p->membersDirty = 1;
    if (IsBuilding(p))
        return;
    WorldPartyHenchmanAdded added = {PartyCliUiId(p), &h};
    WorldUiPost(UI_MSG_PARTY_HENCHMAN_ADDED, &added);
    AvRefreshPartyFlag(agent);
}

void PartyCliOnHenchmanRemove(u32 party, u32 agent) {
    PartyClient::Party *p = PartyCliResolve(party);
    // An unknown party or an agent that is not listed ends here, with no notice and no refresh.
    if (!p || !EraseFirst(p->henchmen, [agent](const PartyHenchman &h) { return h.agentId == agent; }))
        return;
    p->membersDirty = 1;
    WorldPartyAgent removed = {PartyCliUiId(p), agent};
    WorldUiPost(UI_MSG_PARTY_HENCHMAN_REMOVED, &removed);
    AvRefreshPartyFlag(agent);
}

void PartyCliOnHenchmenClear(u32 party) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return;
    std::vector<PartyHenchman> gone;
    // Swapping empties the party's list before the UI hears of it, while the agent ids stay
    // available for the refreshes at the end.
    gone.swap(p->henchmen);
    p->membersDirty = 1;
    PartyCliPostValue(UI_MSG_PARTY_HENCHMEN_CLEARED, PartyCliUiId(p));
    PartyCliRefreshAgents();
    for (const PartyHenchman &h : gone)
        AvRefreshPartyFlag(h.agentId);
}

void PartyCliOnHeroAdd(u32 party, u32 agent, u32 owner, u32 heroValue, u32 heroLevelValue) {
    PartyClient::Party *p = PartyCliResolveForAdd(party);
    if (!p)
        return;
    p->heroes.push_back({agent, owner, heroValue, {0, 0}, heroLevelValue});
    p->membersDirty = 1;
    if (IsBuilding(p))
        return;
    WorldPartyHeroAdded added = {PartyCliUiId(p), &p->heroes.back()};
    WorldUiPost(UI_MSG_PARTY_HERO_ADDED, &added);
    AvRefreshPartyFlag(agent);
}

void PartyCliOnHeroRemove(u32 party, u32 agent, u32 value) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return;
    // The entry is copied out because its heroValue is still needed after the erase, both to
    // decide on the notice and to fill it.
    PartyHero removed = {};
    if (EraseFirst(p->heroes, [agent](const PartyHero &h) { return h.agentId == agent; }, &removed)) {
        p->membersDirty = 1;
        // A hero whose heroValue is 0 leaves the list without a UI message.
        if (removed.heroValue) {
            WorldPartyHeroRemoved notice = {PartyCliUiId(p), agent, value, removed.heroValue};
            WorldUiPost(UI_MSG_PARTY_HERO_REMOVED, &notice);
        }
    }
    // This runs even when the hero was not listed, as long as the party is known.
    AvRefreshPartyFlag(agent);
}

void PartyCliOnMinionAdd(u32 party, u32 agent) {
    PartyClient &pc = Client();
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p) {
        if (party == 0)
            return;  // no own party to add to
        // Unlike the other adds, a minion may arrive for a party id not yet known; the record is
        // created here with just its id, so a later build end for that id fills the same record.
        if (pc.parties.size() <= party)
            pc.parties.resize(party + 1);
        pc.parties[party] = std::make_unique<PartyClient::Party>();
        p = pc.parties[party].get();
        p->partyId = party;
    }
    if (std::find(p->minions.begin(), p->minions.end(), agent) != p->minions.end())
        return;
    p->minions.push_back(agent);
    p->membersDirty = 1;
    WorldPartyMinionAdded added = {PartyCliUiId(p), &p->minions.back()};
    WorldUiPost(UI_MSG_PARTY_MINION_ADDED, &added);
    AvRefreshPartyFlag(agent);
}

void PartyCliOnMinionRemove(u32 party, u32 agent) {
    if (PartyClient::Party *p = PartyCliResolve(party)) {
        if (EraseFirst(p->minions, [agent](u32 m) { return m == agent; }))
            p->membersDirty = 1;
        // The notice goes out even if the agent was not in the list; only the dirty mark depends
        // on a real removal.
        WorldPartyAgent removed = {PartyCliUiId(p), agent};
        WorldUiPost(UI_MSG_PARTY_MINION_REMOVED, &removed);
    }
    AvRefreshPartyFlag(agent);
}

void PartyCliOnPartyValue(u32 party, u32 value) {
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return;
    p->value = value;
    WorldPartyValue notice = {PartyCliUiId(p), value};
    WorldUiPost(UI_MSG_TOURNAMENT_PARTY, &notice);
}

// ---- request lists ---------------------------------------------------------------------------------

const char *PartyCliOnRequestLink(u32 party, PartyRequestList list) {
    PartyClient &pc = Client();
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return "party unknown";
    // A party can be in one request list at a time, and link records which. It must change
    // together with the lists, because unlinking relies on it.
    if (p->link != PARTY_REQUEST_NONE)
        return "party already in a request list";
    p->link = list;
    bool in = list == PARTY_REQUEST_IN;
    (in ? pc.requestsIn : pc.requestsOut).push_back(p);
    // The two message names do not describe the event: both announce a party entering a list, the
    // first for the received list and the second for the sent one.
    PartyCliPostValue(in ? UI_MSG_PARTY_ADDED : UI_MSG_PARTY_REMOVED, PartyCliUiId(p));
    return nullptr;
}

const char *PartyCliOnRequestUnlink(u32 party, u32 reason) {
    PartyClient &pc = Client();
    PartyClient::Party *p = PartyCliResolve(party);
    if (!p)
        return "party unknown";
    // Reasons 0 and 2 name the received list, 1 and 3 the sent one.
    PartyRequestList list = (reason & 1) ? PARTY_REQUEST_OUT : PARTY_REQUEST_IN;
    // A reason that names the wrong list changes nothing. Reason 3 is odd and so needs the party
    // in the sent list; reason 2 needs it in the received one.
    if (p->link != list)
        return "party not in that request list";
    std::erase(list == PARTY_REQUEST_IN ? pc.requestsIn : pc.requestsOut, p);
    p->link = PARTY_REQUEST_NONE;
    WorldPartyRequestRemoved removed = {PartyCliUiId(p), reason};
    WorldUiPost(UI_MSG_PARTY_MEMBERS_CHANGED, &removed);
    return nullptr;
}

// ---- membership lock and ready value ---------------------------------------------------------------

void PartyCliMembershipLock() {
    // Only the step from 0 to 1 is announced, with value 1. If the server lock and a nonzero ready
    // value both hold it, the count is 2 and the UI has still heard of it once.
    if (Client().m_membershipLockRefCount++ == 0)
        PartyCliPostValue(UI_MSG_PARTY_MEMBERSHIP_UNLOCK, 1);
}

const char *PartyCliMembershipUnlock() {
    PartyClient &pc = Client();
    // The count is unsigned, so releasing a lock nobody holds would wrap it round and leave
    // membership locked.
    if (pc.m_membershipLockRefCount == 0)
        return "membership lock not held";
    if (--pc.m_membershipLockRefCount == 0)
        PartyCliPostValue(UI_MSG_PARTY_MEMBERSHIP_UNLOCK, 0);
    return nullptr;
}

void PartyCliOnServerLock() {
    PartyClient &pc = Client();
    PartyCliMembershipLock();
    pc.flags = (pc.flags | PARTY_CLIENT_SERVER_LOCK) & ~PARTY_CLIENT_LOCK_PENDING;
    PartyCliPostValue(UI_MSG_PARTY_MEMBERSHIP_LOCK, 1);
}

const char *PartyCliOnServerUnlock() {
    PartyClient &pc = Client();
    // The lock this message releases is the one the server's lock took.
    if (!(pc.flags & PARTY_CLIENT_SERVER_LOCK) || pc.m_membershipLockRefCount == 0)
        return "membership not locked by the server";
    // The battle entries go before the lock is released, so listeners told of the unlock no longer
    // find them.
    PartyCliOnBattleEntriesClear();
    pc.flags &= ~(PARTY_CLIENT_SERVER_LOCK | PARTY_CLIENT_LOCK_PENDING);
    PartyCliPostValue(UI_MSG_PARTY_MEMBERSHIP_LOCK, 0);
    return PartyCliMembershipUnlock();
}

void PartyCliOnReady(u32 ready, u32 ready2, const char16_t *text) {
    PartyClient &pc = Client();
    if (ready && ready2)
        pc.flags = (pc.flags | PARTY_CLIENT_PROGRESS) & ~(PARTY_CLIENT_A2_PENDING | PARTY_CLIENT_ENTRY_PENDING);
    else
        pc.flags &= ~(PARTY_CLIENT_A2_PENDING | PARTY_CLIENT_ENTRY_PENDING | PARTY_CLIENT_PROGRESS);
    // The flags above are updated before this return, so a change in ready2 alone still takes
    // effect although nothing is posted.
    if (ready == pc.readyValue)
        return;
    u32 old = pc.readyValue;
    pc.readyValue = ready;
    // The lock is taken when the value leaves 0 and given back when it returns to 0. Going from 1
    // to 2 does neither, which keeps takes and releases paired.
    if (!old) {
        PartyCliMembershipLock();
        PartyCliPostValue(UI_MSG_PARTY_READY_STATE, 1);
        if (text && text[0]) {
            WorldPartyFlag8 notice = {0, ready2, text};
            WorldUiPost(UI_MSG_PARTY_FLAG_8, &notice);
        }
    } else if (!ready) {
        PartyCliPostValue(UI_MSG_PARTY_READY_STATE, 0);
        PartyCliMembershipUnlock();
    }
    MissionCliTournamentUpdateNotice();
}

// ---- battle entries --------------------------------------------------------------------------------

const char *PartyCliOnBattleEntryAdd(const PartyBattleEntry &entry, BOOL announce) {
    PartyClient &pc = Client();
    // This bound also limits how far the resize below can grow the list.
    if (entry.index >= PARTY_BATTLE_ENTRY_MAX)
        return "battle entry index out of range";
    if (pc.battleEntries.size() <= entry.index)
        pc.battleEntries.resize(entry.index + 1);
    pc.battleEntries[entry.index] = std::make_unique<PartyBattleEntry>(entry);  // frees a replaced one
    // Entries of kind 6 are stored without a refresh even when the caller asks for an
    // announcement.
    if (announce && entry.kind != 6)
        WorldUiPost(UI_MSG_PARTY_LIST_REFRESH, nullptr);
    return nullptr;
}

void PartyCliOnBattleEntriesClear() {
    Client().battleEntries.clear();
    WorldUiPost(UI_MSG_PARTY_LIST_REFRESH, nullptr);
}

const char *PartyCliOnBattleEntryRemove(u32 index) {
    PartyClient &pc = Client();
    if (index >= pc.battleEntries.size())
        return "battle entry index out of range";
    // The slot is emptied rather than erased, so the other entries keep their indices.
    pc.battleEntries[index].reset();
    WorldUiPost(UI_MSG_PARTY_LIST_REFRESH, nullptr);
    return nullptr;
}

const PartyBattleEntry *PartyCliGetBattleEntry(u32 index) {
    // Null means either an index past the end or a slot that was never filled or has been removed.
    const PartyClient &pc = Client();
    return index < pc.battleEntries.size() ? pc.battleEntries[index].get() : nullptr;
}

namespace {

// Whether the tournament state lets the entry show.
bool BattleEntryPasses(const PartyBattleEntry &e) {
    // An entry naming a tournament the mission client does not know is hidden whatever its kind.
    bool hasTournament = e.tournamentId && MissionCliGetTournament(e.tournamentId) != nullptr;
    if (e.tournamentId && !hasTournament)
        return false;
    // Kind 6 needs a known tournament of team type 0, kinds 7 and 8 one of another type. A kind 7
    // entry with tournamentId 0 is therefore hidden, while other kinds pass without a tournament.
    switch (e.kind) {
    case 6:
        return hasTournament && MissionCliTournamentGetTeamType(e.tournamentId) == 0;
    case 7:
    case 8:
        return hasTournament && MissionCliTournamentGetTeamType(e.tournamentId) != 0;
    default:
        return true;
    }
}

}  // namespace

// Start with *position at 0 and pass the same variable back until null comes. With slots {null, A,
// B} and both showing, the calls return A with position 2, B with position 3, then null. The
// tournament test runs anew on each call, so an entry's visibility can change between two walks.
const PartyBattleEntry *PartyCliBattleEntryEnum(u32 *position) {
    const PartyClient &pc = Client();
    for (u32 i = *position; i < pc.battleEntries.size(); ++i) {
        const PartyBattleEntry *e = pc.battleEntries[i].get();
        if (e && BattleEntryPasses(*e)) {
            *position = i + 1;
            return e;
        }
    }
    *position = (u32)pc.battleEntries.size();
    return nullptr;
}
