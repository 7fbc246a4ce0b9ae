// Attribute states: ranks with their costs, the player's changes predicted until the server
// acknowledges them, and the list of attributes the agent's professions give it.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"

namespace {

// Stored in nextCost when the profession rules forbid a raise. AttribRaise tests for it by name,
// before it compares the cost with the points left.
constexpr u32 CANNOT_RAISE = 0xFFFFFFFF;

// One state per agent, kept sorted by agentId because AttribStateGet and AttribStateCreate search
// it by halves. The states sit directly in the vector, so creating or removing any state can move
// the others and leave older AttribState and AttribEntry pointers stale.
std::vector<AttribState> &States() {
    return CharCliGetContext()->skills.attribs;
}

// For callers that cannot work without a state: a missing one asserts. AttribStateGet is the
// lookup for agents that may have none.
AttribState *Require(AgentId agent) {
    AttribState *attribState = AttribStateGet(agent);
    ASSERT(attribState);
    return attribState;
}

// Some callers below drop the result and use this for its range check alone, before the attribute
// number goes into the list.
AttribEntry &Entry(AttribState *attribState, u32 attrib) {
    ASSERT(attrib < arrsize(attribState->attrib));
    return attribState->attrib[attrib];
}

void PostPoints(u32 agent, u32 points) {
    const u32 payload[2] = {agent, points};
    CharCliPost(UI_MSG_ATTRIB_POINTS, payload);
}

// The message carries a pointer to the live entry, so the callers bring its ranks and costs up to
// date before they post.
void PostChanged(u32 agent, const AttribEntry *entry) {
    CharAttribChangedMsg msg = {agent, entry};
    CharCliPost(UI_MSG_ATTRIB_CHANGED, &msg);
}

// Both costs come from the base rank, so this has to run after every change of baseValue. The
// value field plays no part.
void ComputeCosts(const AttribState *s, AttribEntry *e, u32 attrib) {
    e->refund = CharDataAttribGetRankCost(e->baseValue);
    e->nextCost = CharDataAttribGetNextCost(e->baseValue);
    const u32 profession = ConstAttribGetProfession(attrib);
    const u32 primary = ProfessionGetPrimary(s->agentId);
    // A raise is barred when the attribute has no valid profession, when the agent lacks that
    // profession, or when it is a primary attribute of a profession the agent does not have as its
    // primary. The refund stays set, so ranks already there can still be lowered.
    if (profession >= CHAR_PROFESSIONS || !ProfessionHas(s->agentId, profession) ||
        (profession != primary && ConstAttribIsPrimary(attrib)))
        e->nextCost = CANNOT_RAISE;
}

// Moves a rank by a delta, clamped (and stored back) so the rank stays within 0..12: the server's
// values may already hold a change we still predict.
void MoveRank(AttribEntry *e, AttribMod *mod) {
    int base = (int)e->baseValue;
    if (base + mod->baseDelta < 0)
        mod->baseDelta = -base;
    // With a server rank of 12 and a pending +1, the delta becomes 0. Undoing the change later
    // then takes away 0 and not a rank that was never added.
    if (base + mod->baseDelta > (int)CHAR_ATTRIB_MAX_RANK)
        mod->baseDelta = (int)CHAR_ATTRIB_MAX_RANK - base;
    e->baseValue = (u32)(base + mod->baseDelta);
    // The value moves by the same clamped delta as the base rank. It is floored at 0 but has no
    // upper limit here.
    e->value = (u32)std::max(0, (int)e->value + mod->baseDelta);
}

// Applies a change to both the rank and the points. The mod must be the one stored in s->mods,
// since the clamped deltas are written back into it and UndoMod later reverses exactly those.
void ApplyMod(AttribState *s, AttribMod *mod) {
    AttribEntry &e = Entry(s, mod->attrib);
    // With 3 points left and a delta of -5, the stored delta becomes -3 and the total ends at 0.
    if (s->attribPointsAvail + mod->pointsDelta < 0)
        mod->pointsDelta = -s->attribPointsAvail;
    MoveRank(&e, mod);
    ASSERT((int)e.baseValue >= 0);
    s->attribPointsAvail += mod->pointsDelta;
    ASSERT((int)s->attribPointsAvail >= 0);
    PostPoints(s->agentId, (u32)s->attribPointsAvail);
}

// Takes back the deltas as ApplyMod or a later replay left them after clamping. The new points
// total is posted, but the entry's costs are not recomputed here.
void UndoMod(AttribState *s, const AttribMod &mod) {
    AttribEntry &e = Entry(s, mod.attrib);
    e.baseValue = (u32)std::max(0, (int)e.baseValue - mod.baseDelta);
    e.value = (u32)std::max(0, (int)e.value - mod.baseDelta);
    s->attribPointsAvail = std::max(0, s->attribPointsAvail - mod.pointsDelta);
    PostPoints(s->agentId, (u32)s->attribPointsAvail);
}

// Released numbers are used again before new ones, so a number says nothing about age; the
// position in mods does. If 5 and 6 are pending and 5 is acknowledged, the next change takes 5 and
// mods holds 6, 5.
u32 TakeSequence(AttribState *s) {
    if (!s->freeSequences.empty()) {
        u32 seq = s->freeSequences.back();
        s->freeSequences.pop_back();
        return seq;
    }
    return s->nextSequence++;
}

// The entry from the server's values with every pending change for it on top.
void SetEntry(AttribState *s, u32 attrib, u32 base, u32 value) {
    AttribEntry &e = Entry(s, attrib);
    e = {attrib, base, value, 0, 0};
    // Only ranks are replayed here; the points of the same changes are replayed in
    // AttribSetPointsAvail. The costs come last because they depend on the rank that results.
    for (AttribMod &mod : s->mods)
        if (mod.attrib == attrib)
            MoveRank(&e, &mod);
    ComputeCosts(s, &e, attrib);
}

bool Listed(const AttribState *s, u32 attrib) {
    return std::binary_search(s->list.begin(), s->list.end(), attrib);
}

// Keeps the list sorted, as Listed requires. It does not look for duplicates, so the caller must
// make sure the attribute is not in the list yet.
void ListInsert(AttribState *s, u32 attrib) {
    s->list.insert(std::upper_bound(s->list.begin(), s->list.end(), attrib), attrib);
}

// Lists the profession's attributes that are not there yet, each starting from rank 0 plus any
// pending changes. A secondary profession does not bring its primary attributes. The enumeration
// ends with a value of CHAR_ATTRIBS or more.
void AddProfession(AttribState *s, u32 profession, bool primary) {
    unsigned cursor = 0;
    for (u32 a = ConstAttribEnumByProfession(profession, &cursor); a < CHAR_ATTRIBS;
         a = ConstAttribEnumByProfession(profession, &cursor)) {
        if (Listed(s, a) || (!primary && ConstAttribIsPrimary(a)))
            continue;
        ListInsert(s, a);
        SetEntry(s, a, 0, 0);
        PostChanged(s->agentId, &s->attrib[a]);
    }
}

// Brings the list in line with the agent's current professions: first it drops what no longer
// belongs, then it adds what is missing.
void RebuildList(AttribState *s) {
    const u32 primary = ProfessionGetPrimary(s->agentId);
    const u32 secondary = ProfessionGetSecondary(s->agentId);
    // Walks backwards so that an erase shifts only entries already visited.
    for (size_t i = s->list.size(); i-- > 0;) {
        const u32 a = s->list[i];
        const u32 profession = ConstAttribGetProfession(a);
        const bool orphan = profession >= CHAR_PROFESSIONS || (profession != primary && profession != secondary) ||
                            (ConstAttribIsPrimary(a) && profession != primary);
        const AttribEntry &e = s->attrib[a];
        // An attribute of a lost profession stays listed while it still holds a rank or value, so
        // AttribEnum keeps returning it.
        if (!orphan || e.baseValue || e.value)
            continue;
        s->list.erase(s->list.begin() + (long)i);
        const u32 payload[2] = {s->agentId, a};
        CharCliPost(UI_MSG_ATTRIB_REMOVED, payload);
    }
    if (primary && primary < CHAR_PROFESSIONS)
        AddProfession(s, primary, true);
    if (secondary && secondary < CHAR_PROFESSIONS)
        AddProfession(s, secondary, false);
}

}  // namespace

AttribState *AttribStateGet(AgentId agent) {
    std::vector<AttribState> &states = States();
    auto it = std::lower_bound(states.begin(), states.end(), agent,
                               [](const AttribState &s, AgentId a) { return s.agentId < a; });
    return it != states.end() && it->agentId == agent ? &*it : nullptr;
}

// The list starts out without the profession attributes; AttribRebuild, AttribSetOne or
// AttribSetAll fills it. A second state for the same agent asserts.
void AttribStateCreate(AgentId agent, u32 pointsAvail, u32 pointsExtra) {
    ASSERT(!AttribStateGet(agent));
    std::vector<AttribState> &states = States();
    auto it = std::lower_bound(states.begin(), states.end(), agent,
                               [](const AttribState &s, AgentId a) { return s.agentId < a; });
    AttribState fresh;
    fresh.agentId = agent;
    fresh.attribPointsAvail = (int)pointsAvail;
    fresh.attribPointsExtra = pointsExtra;
    states.insert(it, std::move(fresh));
}

void AttribStateRemove(AgentId agent) {
    std::vector<AttribState> &states = States();
    if (AttribState *s = AttribStateGet(agent))
        states.erase(states.begin() + (s - states.data()));
}

const AttribEntry *AttribGet(AgentId agent, u32 attrib) {
    return &Entry(Require(agent), attrib);
}

// Start with *iterator at 0; entries come in rising attribute order until null. The iterator is a
// position in the list, so a change to the list in mid-walk can skip or repeat an entry.
const AttribEntry *AttribEnum(AgentId agent, unsigned *iterator) {
    AttribState *s = Require(agent);
    if (*iterator >= s->list.size())
        return nullptr;
    return &s->attrib[s->list[(*iterator)++]];
}

int AttribGetPointsAvail(AgentId agent) {
    return Require(agent)->attribPointsAvail;
}

u32 AttribGetPointsExtra(AgentId agent) {
    return Require(agent)->attribPointsExtra;
}

// Predicts the raise locally and then sends it. A raise that is not allowed or not affordable is
// dropped without a message. With 10 points and a cost of 4, the change is stored as +1 rank and
// -4 points, leaving 6.
void AttribRaise(AgentId agent, u32 attrib) {
    AttribState *s = Require(agent);
    AttribEntry &e = Entry(s, attrib);
    if (!e.nextCost || e.nextCost == CANNOT_RAISE || e.nextCost > (u32)s->attribPointsAvail)
        return;
    s->mods.push_back({TakeSequence(s), attrib, 1, -(int)e.nextCost});
    // Taken after push_back, which may move the whole vector.
    AttribMod &mod = s->mods.back();
    ApplyMod(s, &mod);
    ComputeCosts(s, &e, attrib);
    PostChanged(agent, &e);
    CharMsgSendAttribRaise(agent, mod.sequence, attrib);
}

void AttribLower(AgentId agent, u32 attrib) {
    AttribState *s = Require(agent);
    AttribEntry &e = Entry(s, attrib);
    if (!e.baseValue)
        return;
    // The refund has to be read before ApplyMod and ComputeCosts, which replace it with the refund
    // of the rank below.
    s->mods.push_back({TakeSequence(s), attrib, -1, (int)e.refund});
    AttribMod &mod = s->mods.back();
    ApplyMod(s, &mod);
    ComputeCosts(s, &e, attrib);
    PostChanged(agent, &e);
    CharMsgSendAttribLower(agent, mod.sequence, attrib);
}

// Predicts nothing: the local ranks stay as they are until the server's values arrive through the
// setters below.
void AttribSendSet(AgentId agent, unsigned count, const u32 *attribs, const u32 *values) {
    Require(agent);
    CharMsgSendAttribSet(agent, count, attribs, values);
}

// Changes are acknowledged strictly in the order they were made. The prediction is taken back out,
// since from here on the server's own values are to carry the change.
void AttribAcknowledge(AgentId agent, u32 sequence) {
    AttribState *s = Require(agent);
    ASSERT(!s->mods.empty());
    // A copy, because the erase below destroys the element.
    const AttribMod mod = s->mods.front();
    ASSERT(mod.sequence == sequence);
    UndoMod(s, mod);
    s->mods.erase(s->mods.begin());
    s->freeSequences.push_back(sequence);
}

// Takes the server's total and replays the pending costs on it in order. With 10 points and
// pending deltas of -4 and -8, the total goes to 6, then the second delta is cut to -6 and the
// total ends at 0.
void AttribSetPointsAvail(AgentId agent, u32 points) {
    AttribState *s = Require(agent);
    s->attribPointsAvail = (int)points;
    for (AttribMod &mod : s->mods) {
        if (s->attribPointsAvail + mod.pointsDelta < 0)
            mod.pointsDelta = -s->attribPointsAvail;
        s->attribPointsAvail += mod.pointsDelta;
    }
    ASSERT((int)s->attribPointsAvail >= 0);
    PostPoints(agent, points);
}

void AttribSetPointsExtra(AgentId agent, u32 value) {
    AttribState *s = Require(agent);
    s->attribPointsExtra = value;
    const u32 payload[2] = {agent, value};
    CharCliPost(UI_MSG_ATTRIB_STATE_VALUE, payload);
}

void AttribSetOne(AgentId agent, u32 attrib, u32 base, u32 value) {
    AttribState *s = Require(agent);
    Entry(s, attrib);
    if (!Listed(s, attrib))
        ListInsert(s, attrib);
    SetEntry(s, attrib, base, value);
    PostChanged(agent, &s->attrib[attrib]);
    // A value of 0 may have turned the attribute into one the professions no longer give, so the
    // list is checked again after the change.
    RebuildList(s);
}

// Replaces everything with the server's set and gives up all pending changes. The attributes
// passed in must be distinct, as each is inserted without a check.
void AttribSetAll(AgentId agent, unsigned count, const u32 *attribs, const u32 *bases, const u32 *values) {
    AttribState *s = Require(agent);
    for (const AttribMod &mod : s->mods) {
        s->freeSequences.push_back(mod.sequence);
        // The undo matters for the points, which this function does not set otherwise; the ranks
        // are wiped just below.
        UndoMod(s, mod);
    }
    s->mods.clear();
    std::fill(std::begin(s->attrib), std::end(s->attrib), AttribEntry{});
    s->list.clear();
    for (unsigned i = 0; i < count; ++i) {
        Entry(s, attribs[i]);
        ListInsert(s, attribs[i]);
        SetEntry(s, attribs[i], bases[i], values[i]);
        PostChanged(agent, &s->attrib[attribs[i]]);
    }
    RebuildList(s);
}

// Unlike the setters, this accepts an agent without a state and does nothing.
void AttribRebuild(AgentId agent) {
    if (AttribState *s = AttribStateGet(agent))
        RebuildList(s);
}
