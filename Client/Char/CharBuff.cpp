// The buff store: per agent, the buffs it maintains and the buffs on it, each list sorted by buff
// id, the agents sorted by id.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"

namespace {

// The field pointer lets one search serve both the store, keyed by agent, and the buff lists,
// keyed by buffId. The vector must be sorted by that field. When the key is absent, the result is
// the place to insert it, which may be end().
template <class T>
typename std::vector<T>::iterator LowerBound(std::vector<T> &list, u32 key, u32 T::*field) {
    return std::lower_bound(list.begin(), list.end(), key,
                            [field](const T &entry, u32 k) { return entry.*field < k; });
}

// Used by the removers, the extension and the enumerators, which must not create a state for an
// unknown agent. The pointer holds until a state is added to or removed from the store.
BuffState *FindState(BuffStore &store, u32 agent) {
    auto it = LowerBound(store, agent, &BuffState::agent);
    return it != store.end() && it->agent == agent ? &*it : nullptr;
}

// Adding a state shifts the ones behind it or reallocates them all, so the reference must not be
// kept across another add. A state whose lists have become empty stays until BuffStateRemove.
BuffState &FindOrAddState(BuffStore &store, u32 agent) {
    auto it = LowerBound(store, agent, &BuffState::agent);
    if (it == store.end() || it->agent != agent)
        it = store.insert(it, BuffState{agent, {}, {}});
    return *it;
}

// The entry's place, or null when the list holds no entry of that buff id.
template <class T>
T *FindBuff(std::vector<T> &list, u32 buffId) {
    auto it = LowerBound(list, buffId, &T::buffId);
    return it != list.end() && it->buffId == buffId ? &*it : nullptr;
}

// Inserts at its sorted place; false when the buff id is present already.
template <class T>
T *InsertBuff(std::vector<T> &list, const T &entry) {
    // An entry already there is left as it was. The returned pointer leads into the vector and
    // holds until the list next changes.
    auto it = LowerBound(list, entry.buffId, &T::buffId);
    if (it != list.end() && it->buffId == entry.buffId)
        return nullptr;
    return &*list.insert(it, entry);
}

// The entry must be an element of this very list, because its index is worked out from the
// address. The pointer is no longer usable for that entry afterwards.
template <class T>
void EraseBuff(std::vector<T> &list, T *entry) {
    list.erase(list.begin() + (entry - list.data()));
}

// Shared by maintained and timed buffs; the receiver gets a pointer to the stored entry and can
// tell the two apart by sourceAgent.
void PostTargetAdd(u32 agent, const BuffTarget *target) {
    BuffAddPost post = {agent, target};
    CharCliPost(UI_MSG_BUFF_TARGET_ADD, &post);
}

}  // namespace

// Records a buff under the agent that maintains it. Only the buff id has to be unique, so one
// skill may appear several times under different ids.
void BuffSourceAdd(u32 extra, u32 agent, u32 skill, u32 value, u32 buffId) {
    BuffState &state = FindOrAddState(CharCliGetContext()->buffStore, agent);
    BuffSource *source = InsertBuff(state.sources, BuffSource{skill, value, buffId, extra});
    if (!source) {
        LogMsg(LOG_TYPE_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", (int)agent,
               (int)skill);
        return;
    }
    BuffAddPost post = {agent, source};
    CharCliPost(UI_MSG_BUFF_SOURCE_ADD, &post);
}

void BuffSourceRemove(u32 agent, u32 buffId) {
    BuffState *state = FindState(CharCliGetContext()->buffStore, agent);
    if (!state) {
        LogMsg(LOG_TYPE_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", (int)agent,
               (int)buffId);
        return;
    }
    BuffSource *source = FindBuff(state->sources, buffId);
    if (!source) {
        LogMsg(LOG_TYPE_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", (int)agent,
               (int)buffId);
        return;
    }
    EraseBuff(state->sources, source);
    // Carries ids and no pointer, since the entry is already gone.
    BuffSourceRemovePost post = {agent, buffId};
    CharCliPost(UI_MSG_BUFF_SOURCE_REMOVE, &post);
}

// A maintained buff: it names its source agent and has zero duration and start time.
// BuffTargetExtendTimed refuses such entries by their nonzero sourceAgent.
void BuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    BuffState &state = FindOrAddState(CharCliGetContext()->buffStore, agent);
    BuffTarget *target = InsertBuff(state.targets, BuffTarget{skill, value, buffId, sourceAgent, 0.0f, 0});
    if (!target) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               (int)agent, (int)skill, (int)buffId);
        return;
    }
    PostTargetAdd(agent, target);
}

// A timed buff has source agent 0 and is stamped with the current time: 12.5 seconds starting at
// 40000 ms run to 52500 ms. Nothing here removes it when the time is up; the entry stays until
// BuffTargetRemove or BuffStateRemove.
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float seconds) {
    BuffState &state = FindOrAddState(CharCliGetContext()->buffStore, agent);
    BuffTarget *target = InsertBuff(state.targets, BuffTarget{skill, value, buffId, 0, seconds, TimeGetMs()});
    if (!target) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               (int)agent, (int)skill, (int)buffId);
        return;
    }
    PostTargetAdd(agent, target);
}

void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float seconds) {
    BuffState *state = FindState(CharCliGetContext()->buffStore, agent);
    if (!state) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent",
               (int)agent, (int)buffId);
        return;
    }
    BuffTarget *target = FindBuff(state->targets, buffId);
    if (!target) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent",
               (int)agent, (int)buffId);
        return;
    }
    // A maintained buff lasts as long as its source keeps it: it has no time to extend.
    if (target->sourceAgent) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): buff is maintained by agent %d",
               (int)agent, (int)buffId, (int)target->sourceAgent);
        return;
    }
    // The new duration replaces the old one and counts from now. A buff with 4 seconds left that
    // is extended with 10 has 10 left, not 14. The value argument goes out in the message and is
    // not stored.
    target->duration = seconds;
    target->startMs = TimeGetMs();
    BuffExtendPost post = {buffId, value, seconds};
    CharCliPost(UI_MSG_BUFF_TARGET_EXTEND, &post);
}

void BuffTargetRemove(u32 agent, u32 buffId) {
    BuffState *state = FindState(CharCliGetContext()->buffStore, agent);
    if (!state) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", (int)agent,
               (int)buffId);
        return;
    }
    BuffTarget *target = FindBuff(state->targets, buffId);
    if (!target) {
        LogMsg(LOG_TYPE_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", (int)agent,
               (int)buffId);
        return;
    }
    EraseBuff(state->targets, target);
    // The payload is the bare buff id, without the agent, unlike the post of BuffSourceRemove.
    CharCliPost(UI_MSG_BUFF_TARGET_REMOVE, &buffId);
}

// Drops both of the agent's lists at once, without a removal message for each buff. An unknown
// agent is no error. Buffs it maintained on other agents remain in those agents' target lists.
void BuffStateRemove(u32 agent) {
    BuffStore &store = CharCliGetContext()->buffStore;
    auto it = LowerBound(store, agent, &BuffState::agent);
    if (it != store.end() && it->agent == agent)
        store.erase(it);
}

// Start with *index at 0; entries come in order of buff id, and null means the end or an unknown
// agent. Removing entries during the walk shifts the rest: if A of A, B, C is removed after it was
// returned, the next call gives C.
const BuffSource *CharCliBuffSourceEnum(u32 agent, unsigned *index) {
    BuffState *state = FindState(CharCliGetContext()->buffStore, agent);
    if (!state || *index >= state->sources.size())
        return nullptr;
    return &state->sources[(*index)++];
}

// Works like the source enumeration, on the buffs lying on the agent. The pointer holds only until
// that list or the store changes.
const BuffTarget *CharCliBuffTargetEnum(u32 agent, unsigned *index) {
    BuffState *state = FindState(CharCliGetContext()->buffStore, agent);
    if (!state || *index >= state->targets.size())
        return nullptr;
    return &state->targets[(*index)++];
}
