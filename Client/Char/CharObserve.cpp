// Professions, pets, player groups and the observed-party ranking.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharSkills.h"

namespace {

// An interval in milliseconds, added to AgentGetTime() to set the next deadline.
constexpr u32 RANK_INTERVAL_MS = 5000;
constexpr u32 DEADLINE_RANK = 0x1;
// Both limits are squared so that ObserveRank can compare squared distances and needs no square
// root.
constexpr float NEAR_SQ = 1250.0f * 1250.0f;
constexpr float MIDDLE_SQ = 2000.0f * 2000.0f;

CharSkillsState &State() {
    return CharCliGetContext()->skills;
}

// Binary search, so the table must be sorted by ascending agentId. When the agent is absent, the
// returned iterator is the place where inserting it keeps that order, and callers insert right
// there. Any insert or erase makes the iterator stale.
template <class T>
typename std::vector<T>::iterator FindByAgent(std::vector<T> &table, AgentId agent, bool *found) {
    auto it = std::lower_bound(table.begin(), table.end(), agent,
                               [](const T &r, AgentId a) { return r.agentId < a; });
    *found = it != table.end() && it->agentId == agent;
    return it;
}

// The pointer leads into the sorted vector, so it holds only until the next insert or erase on
// that table. Null means the agent has no record.
CharProfession *Profession(AgentId agent) {
    bool found;
    auto it = FindByAgent(State().professions, agent, &found);
    return found ? &*it : nullptr;
}

CharPet *Pet(AgentId agent) {
    bool found;
    auto it = FindByAgent(State().pets, agent, &found);
    return found ? &*it : nullptr;
}

// The payload is a local array, so its address is good only for the duration of the call.
void PostPair(u32 id, u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    CharCliPost(id, payload);
}

void PostValue(u32 id, u32 value) {
    const u32 payload[1] = {value};
    CharCliPost(id, payload);
}

// A character scores for its team if it has at least one of the three flags or is a player; the
// others are skipped before their token is read.
bool Ranks(const CChar *c) {
    return (c->m_flags & (CChar::FLAG_CLASS_10 | CChar::FLAG_CLASS_20 | CChar::FLAG_DISPLAY)) || c->IsPlayer();
}

// The focus point of the ranking: the followed agent, else the followed marker (a marker outside
// the table, or an empty record, gives none).
bool Focus(const CharCliContext *context, const CharObserver &o, float focus[2]) {
    // A followed agent that is no longer valid falls through to the marker test.
    // ObserveFollowAgent has set the marker to 0, so in that case there is no focus.
    if (o.followedAgent && AgentIsValid(o.followedAgent)) {
        AgentPoint p;
        AgentGetPoint(&p, o.followedAgent);
        focus[0] = p.x, focus[1] = p.y;
        return true;
    }
    if (!o.followedMarker)
        return false;
    if (o.followedMarker >= context->markers.Count() || !context->markers[o.followedMarker].id)
        return false;
    const CharCliMarker &m = context->markers[o.followedMarker];
    // The four bytes are copied unchanged: the stored word is taken as the bit pattern of a float,
    // not converted to one.
    std::memcpy(&focus[0], &m.data[0], 4);
    std::memcpy(&focus[1], &m.data[1], 4);
    return true;
}

}  // namespace

// ---- professions ---------------------------------------------------------------------------------
void ProfessionSet(AgentId agent, u32 primary, u32 secondary) {
    std::vector<CharProfession> &table = State().professions;
    bool found;
    auto it = FindByAgent(table, agent, &found);
    // A new record starts with no secondary bits, while an existing one keeps the bits it has, as
    // only the two professions are overwritten below. The iterator is taken from insert because
    // the old one is stale after it.
    if (!found)
        it = table.insert(it, {agent, 0, 0, 0});
    it->primary = primary;
    it->secondary = secondary;
    const u32 payload[3] = {agent, primary, secondary};
    CharCliPost(UI_MSG_AGENT_PROFESSIONS, payload);
}

// Bits never create a record: ProfessionSet must have run for the agent first, otherwise the value
// is logged and dropped.
void OnProfessionSecondaryBits(AgentId agent, u32 bits) {
    CharProfession *p = Profession(agent);
    if (!p) {
        LogMsg(LOG_TYPE_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               (int)agent, (int)bits);
        return;
    }
    p->secondaryBits = bits;
    PostPair(UI_MSG_AGENT_SECONDARY_BITS, agent, bits);
}

void ProfessionRemove(AgentId agent) {
    std::vector<CharProfession> &table = State().professions;
    bool found;
    auto it = FindByAgent(table, agent, &found);
    if (found)
        table.erase(it);
}

// CHAR_PROFESSIONS stands for "no record" here and in ProfessionGetSecondary; callers must test
// for it before using the result as an index.
u32 ProfessionGetPrimary(AgentId agent) {
    const CharProfession *p = Profession(agent);
    return p ? p->primary : CHAR_PROFESSIONS;
}

u32 ProfessionGetSecondary(AgentId agent) {
    const CharProfession *p = Profession(agent);
    return p ? p->secondary : CHAR_PROFESSIONS;
}

u32 ProfessionGetSecondaryBits(AgentId agent) {
    const CharProfession *p = Profession(agent);
    return p ? p->secondaryBits : 0;
}

BOOL ProfessionHas(AgentId agent, u32 profession) {
    return ProfessionGetPrimary(agent) == profession || ProfessionGetSecondary(agent) == profession;
}

// ---- pets ----------------------------------------------------------------------------------------
void PetAdd(AgentId agent, u32 value, const char16_t *name, u32 value2, u32 value3, u32 aiMode) {
    std::vector<CharPet> &table = State().pets;
    bool found;
    auto it = FindByAgent(table, agent, &found);
    // A second add leaves the first record as it was and posts nothing.
    if (found) {
        LogMsg(LOG_TYPE_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", (int)agent, (int)aiMode);
        return;
    }
    // Inserting at the searched position keeps the table sorted for Pet(). A null name is stored
    // as an empty string.
    table.insert(it, {agent, value, name ? name : u"", value2, value3, aiMode, 0});
    PostPair(UI_MSG_PET_ADDED, agent, aiMode);
}

// The strict form of PetForget: an unknown agent is logged as an error here, while PetForget
// passes over it silently.
void PetRemove(AgentId agent) {
    if (!Pet(agent)) {
        LogMsg(LOG_TYPE_ERROR, "PetRemove (agent %d): Pet not added", (int)agent);
        return;
    }
    PetForget(agent);
}

// Also called for agents that may never have had a pet, so a missing record is normal. The message
// goes out after the erase, so a receiver that looks the pet up no longer finds it.
void PetForget(AgentId agent) {
    std::vector<CharPet> &table = State().pets;
    bool found;
    auto it = FindByAgent(table, agent, &found);
    if (!found)
        return;
    table.erase(it);
    PostValue(UI_MSG_PET_REMOVED, agent);
}

void PetRename(AgentId agent, const char16_t *name) {
    CharPet *pet = Pet(agent);
    if (!pet) {
        LogMsg(LOG_TYPE_ERROR, "PetRename (agent %d): Pet data not reported", (int)agent);
        return;
    }
    pet->name = name ? name : u"";
    PostValue(UI_MSG_PET_RENAMED, agent);
}

// An unknown agent is ignored without a log line. For a known one the message is posted even if
// the mode is the same as before.
void PetSetAiMode(AgentId agent, u32 mode) {
    if (CharPet *pet = Pet(agent)) {
        pet->aiMode = mode;
        PostPair(UI_MSG_PET_AI_MODE, agent, mode);
    }
}

void PetSetState(AgentId agent, u32 value) {
    if (CharPet *pet = Pet(agent)) {
        pet->state = value;
        PostPair(UI_MSG_PET_STATE, agent, value);
    }
}

// The caller starts with *iterator at 0 and calls until FALSE; two pets give TRUE at 0 and 1, then
// FALSE at 2. The iterator is a plain index in agent order, so adding or removing a pet between
// calls shifts what it points to.
BOOL PetEnum(unsigned *iterator, CharPet *out) {
    const std::vector<CharPet> &table = State().pets;
    if (*iterator >= table.size())
        return FALSE;
    *out = table[(*iterator)++];
    return TRUE;
}

// Without a pet, out is left untouched, so the caller has to check the result.
BOOL PetGet(AgentId agent, CharPet *out) {
    const CharPet *pet = Pet(agent);
    if (pet)
        *out = *pet;
    return pet != nullptr;
}

// ---- player groups -------------------------------------------------------------------------------
void GroupMemberAdd(CharCliPlayer *group, u32 player) {
    // The list is created with the first member and belongs to the player record, which deletes it
    // when the player is freed.
    if (!group->members)
        group->members = new TArray<u32>();
    group->members->Add(player);
}

// Removes the first match only. The unordered delete does not keep the order of the members, so
// nothing may rely on it.
void GroupMemberRemove(CharCliPlayer *group, u32 player) {
    if (!group->members)
        return;
    TArray<u32> &members = *group->members;
    for (unsigned i = 0; i < members.Count(); ++i) {
        if (members[i] == player) {
            members.DeleteUnordered(i);
            return;
        }
    }
}

// Both values are stored before the messages go out, so a receiver that reads the group sees the
// new ones. Only listed members are announced.
void GroupSet(CharCliPlayer *group, u32 id, u32 value) {
    group->groupId = id;
    group->groupValue = value;
    if (!group->members)
        return;
    for (u32 member : *group->members)
        PostValue(UI_MSG_AGENT_PARTY_CHANGED, member);
}

// ---- observer ------------------------------------------------------------------------------------
void ObserveFollowAgent(AgentId agent) {
    CharObserver &o = State().observer;
    // Agent and marker exclude each other: each follow function sets its own and clears the other,
    // and must do so before ObserveRank reads them.
    o.followedAgent = agent;
    o.followedMarker = 0;
    AvSetControlledAgent(agent);
    ObserveRank();
}

void ObserveFollowMarker(u32 marker) {
    CharObserver &o = State().observer;
    o.followedAgent = 0;
    o.followedMarker = marker;
    AvFollowMarker(marker);
    ObserveRank();
}

// Makes one zero entry per team token found among the players, adds up the scores of the
// characters, posts the tokens best first and sets the next deadline. Without a focus point it
// returns before posting and sets no new deadline.
void ObserveRank() {
    CharCliContext *context = CharCliGetContext();
    CharObserver &o = context->skills.observer;
    std::vector<CharRanking> &ranking = o.ranking;
    ranking.clear();
    auto byToken = [](const CharRanking &r, u32 t) { return r.teamToken < t; };
    for (const CharCliPlayer &player : context->players) {
        if (!player.agent || !AgentIsValid(player.agent))
            continue;
        const u32 token = AgentGetTeamToken(player.agent);
        auto it = std::lower_bound(ranking.begin(), ranking.end(), token, byToken);
        // Token 0 means no team and gets no entry. Inserting at the lower bound keeps the tokens
        // unique and sorted, which the search in the scoring loop needs.
        if (token && (it == ranking.end() || it->teamToken != token))
            ranking.insert(it, {0.0f, token});
    }
    float focus[2];
    if (!Focus(context, o, focus))
        return;
    const AgentId manual = AvGetManualTarget();
    for (const CChar *c = context->charHead; c; c = c->m_next) {
        if (!Ranks(c) || !AgentIsValid(c->m_agent))
            continue;
        const u32 token = AgentGetTeamToken(c->m_agent);
        auto it = std::lower_bound(ranking.begin(), ranking.end(), token, byToken);
        // Teams come only from the player table; a character of another team adds nothing.
        if (it == ranking.end() || it->teamToken != token)
            continue;
        // The bonus outweighs any ordinary crowd: a team with the followed character and two near
        // ones has 102, a team with eight near ones has 8.
        if (c->m_agent == o.followedAgent || c->m_agent == manual) {
            it->score += 100.0f;
            continue;
        }
        float pos[2];
        AgentGetPosition(pos, c->m_agent);
        const float dx = pos[0] - focus[0], dy = pos[1] - focus[1];
        const float d2 = dx * dx + dy * dy;
        // At dx 900 and dy 1200, d2 is 2250000: above the near limit of 1562500 and within the
        // middle limit of 4000000, so the character adds 0.5.
        it->score += d2 <= NEAR_SQ ? 1.0f : d2 <= MIDDLE_SQ ? 0.5f : 0.25f;
    }
    // The entries are in token order here, and a stable sort keeps that order between equal
    // scores, so tied teams do not swap places from run to run.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const CharRanking &a, const CharRanking &b) { return a.score > b.score; });
    std::vector<u32> tokens;
    for (const CharRanking &r : ranking)
        tokens.push_back(r.teamToken);
    CharObservedPartiesMsg msg = {(u32)tokens.size(), tokens.data()};
    CharCliPost(UI_MSG_OBSERVED_PARTIES, &msg);
    // Back to token order once the ranked list is sent; tokens are unique, so a plain sort gives
    // one definite result.
    std::sort(ranking.begin(), ranking.end(),
              [](const CharRanking &a, const CharRanking &b) { return a.teamToken < b.teamToken; });
    o.deadlineMask |= DEADLINE_RANK;
    o.deadline = AgentGetTime() + RANK_INTERVAL_MS;
    o.Reschedule();
}

// Brings the timer queue in line with the mask: set for the deadline while the bit is on,
// otherwise taken out if still linked.
void CharObserver::Reschedule() {
    if (deadlineMask & DEADLINE_RANK)
        AgentTimerSet(this, deadline);
    else if (IsLinked())
        AgentTimerQueueRemove(m_queue, m_heapIndex);
}

// The queue has unlinked the node before it fires.
void CharObserver::OnTimer() {
    // A firing whose target is not the current deadline only reschedules. The bit is cleared
    // before ranking, so if ObserveRank finds no focus the timer stays off; otherwise ObserveRank
    // sets the bit again.
    if ((deadlineMask & DEADLINE_RANK) && GetTargetMs() == deadline) {
        deadlineMask &= ~DEADLINE_RANK;
        ObserveRank();
    }
    Reschedule();
}

// ---- reset ---------------------------------------------------------------------------------------
void CharSkillsReset(CharCliContext *context) {
    // Pets and professions vanish here without any removal messages, and the observer is left as
    // it is.
    CharSkillsState &s = context->skills;
    s.bars.clear();
    s.adrenalineUpdates.clear();
    s.inventory = {};
    s.attribs.clear();
    s.pets.clear();
    s.professions.clear();
}
