// Skill bars (slots, adrenaline, recharge, pending uses) and the skill inventory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Model/Model.h"

namespace {

// Sent as raw float bits in the pulse message that SkillBarAddAdrenaline posts.
constexpr float PULSE = 25.0f;
// Adrenaline that each other filled slot loses when SkillBarSpendAdrenaline empties the skill
// used.
constexpr u32 SPEND = 25;

// While null, SkillPreloadEffects goes to ModelPreload and needs a default archive; once set, this
// hook is called instead and the archive test is bypassed.
BOOL (*s_preload)(const char16_t *path);

CharSkillsState &State() {
    return CharCliGetContext()->skills;
}

// Message payloads are arrays of u32, so a float travels as its bit pattern and not as a converted
// number: 25.0f becomes 0x41C80000, not 25.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

void PostAgent(u32 id, AgentId agent) {
    const u32 payload[1] = {agent};
    CharCliPost(id, payload);
}

// The first slot holding the copy, or SKILL_HOTKEY_NONE.
u32 SlotOf(const HotKeyState *bar, u32 skill, u32 copy) {
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (bar->hotKey[i].skillId == skill && bar->hotKey[i].copy == copy)
            return i;
    return SKILL_HOTKEY_NONE;
}

// A skill can be on the bar several times, so skill and copy together name a slot. The result
// points into the bars vector and must not be kept across SkillBarLoad or SkillBarRemove, which
// may move the elements. When the agent has a bar, out is filled even if no slot matches.
HotKey *SlotFind(AgentId agent, u32 skill, u32 copy, HotKeyState **out = nullptr) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return nullptr;
    u32 i = SlotOf(bar, skill, copy);
    if (out)
        *out = bar;
    return i < CHAR_SKILL_HOTKEYS ? &bar->hotKey[i] : nullptr;
}

// Null means only that the agent has no bar. An empty slot still comes back, with skillId 0, so
// callers that care must test for it.
const HotKey *Slot(AgentId agent, u32 hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    const HotKeyState *bar = SkillBarGet(agent);
    return bar ? &bar->hotKey[hotKey] : nullptr;
}

// Local edits are allowed in an outpost, or on any map when the client has the synth flag.
bool CanEditBar() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST ||
           (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// 0 and 0xFFFFFFFF keep their meanings: an end time landing on either moves on.
u32 EndTime(u32 now, u32 ms) {
    // The sum may wrap, which callers allow for by comparing as a signed difference. With now
    // 0xFFFFFFF0 and ms 15 the sum is 0xFFFFFFFF, which would read as "never"; one step gives 0,
    // which would read as "no recharge"; the next gives 1, which is kept.
    u32 end = now + ms;
    while (end == 0 || end == SKILL_RECHARGE_NEVER)
        ++end;
    return end;
}

void PostEvent(AgentId agent, u32 skill, u32 copy, float remaining, float total) {
    const u32 payload[5] = {agent, skill, copy, Bits(remaining), Bits(total)};
    CharCliPost(UI_MSG_SKILLBAR_EVENT, payload);
}

// Zeroes the slot's adrenaline; the controlled character's bar redraws when it showed some.
void DropAdrenaline(HotKey *slot, AgentId notify) {
    // Adrenaline still waiting to be shown is dropped without a message, because nothing on screen
    // changes.
    bool shown = slot->adrenalineShown != 0;
    slot->adrenaline = slot->adrenalineShown = 0;
    if (shown)
        PostAgent(UI_MSG_SKILLBAR_ADRENALINE, notify);
}

void AdrenalineUpdate(void *) {
    SkillAdrenalineUpdateCallback();
}

// Skill n is bit n % 32 of word n / 32, so skill 70 is bit 6 of word 2. The vector may be shorter
// than the skill table; a skill beyond its end counts as not held.
bool Held(const SkillInventory &inv, u32 skill) {
    return skill / 32 < inv.unlockedBits.size() && (inv.unlockedBits[skill / 32] >> (skill % 32) & 1);
}

void SetHeld(SkillInventory &inv, u32 skill, bool on) {
    ASSERT(skill && skill < SKILLS);
    // Setting a bit past the end grows the vector with zero words; clearing one there has nothing
    // to do.
    if (skill / 32 >= inv.unlockedBits.size()) {
        if (!on)
            return;
        inv.unlockedBits.resize(skill / 32 + 1);
    }
    if (on)
        inv.unlockedBits[skill / 32] |= 1u << (skill % 32);
    else
        inv.unlockedBits[skill / 32] &= ~(1u << (skill % 32));
}

// Binary search over countSorted, which must stay sorted by skillId without duplicates. On a miss
// the iterator is the place where an entry for the skill belongs, and CountSet inserts there to
// keep the order.
std::vector<SkillCount>::iterator CountFind(SkillInventory &inv, u32 skill, bool *found) {
    auto it = std::lower_bound(inv.countSorted.begin(), inv.countSorted.end(), skill,
                               [](const SkillCount &c, u32 s) { return c.skillId < s; });
    *found = it != inv.countSorted.end() && it->skillId == skill;
    return it;
}

void CountSet(SkillInventory &inv, u32 skill, u32 copies) {
    bool found;
    auto it = CountFind(inv, skill, &found);
    if (found)
        it->copies = copies;
    else
        inv.countSorted.insert(it, {skill, copies});
}

// The entry's count, 0 when there is none.
u32 CountRemove(SkillInventory &inv, u32 skill) {
    bool found;
    auto it = CountFind(inv, skill, &found);
    if (!found)
        return 0;
    u32 copies = it->copies;
    inv.countSorted.erase(it);
    return copies;
}

}  // namespace

// ---- queries -------------------------------------------------------------------------------------
HotKeyState *SkillBarFind(AgentId agent, unsigned *index) {
    // The bars are sorted by agentId. The index is written on a miss too: it is then the insertion
    // position, which SkillBarLoad uses to add a bar without sorting again.
    std::vector<HotKeyState> &bars = State().bars;
    auto it = std::lower_bound(bars.begin(), bars.end(), agent,
                               [](const HotKeyState &s, AgentId a) { return s.agentId < a; });
    if (index)
        *index = (unsigned)(it - bars.begin());
    return it != bars.end() && it->agentId == agent ? &*it : nullptr;
}

HotKeyState *SkillBarGet(AgentId agent) {
    return SkillBarFind(agent, nullptr);
}

// Returns 0 on success and 1 when the agent has no bar or the slot is empty; both outputs are
// zeroed first, so they are defined either way.
u32 SkillBarGetSkill(AgentId agent, u32 hotKey, u32 *skill, u32 *copy) {
    *skill = *copy = 0;
    const HotKey *slot = Slot(agent, hotKey);
    if (!slot || !slot->skillId)
        return 1;
    *skill = slot->skillId;
    *copy = slot->copy;
    return 0;
}

// Reports the shown value, which can lag behind the real one until SkillAdrenalineUpdateCallback
// has run.
u32 SkillBarGetAdrenaline(AgentId agent, u32 hotKey) {
    const HotKey *slot = Slot(agent, hotKey);
    return slot ? slot->adrenalineShown : 0;
}

u32 SkillBarGetSlotFlag(AgentId agent, u32 hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    const HotKeyState *bar = SkillBarGet(agent);
    return bar ? (bar->slotFlags >> hotKey) & 1 : 0;
}

BOOL SkillBarIsPending(AgentId agent, u32 hotKey) {
    const HotKey *slot = Slot(agent, hotKey);
    if (!slot)
        return FALSE;
    // Must be built exactly as in SkillBarPendingAdd: skill 5, copy 1 gives 0x50001.
    const u32 key = (slot->skillId << 16) + slot->copy;
    const std::vector<HotKeyPending> &pending = SkillBarGet(agent)->pending;
    // The probe's refCount of 0 plays no part, as the comparison looks at the key alone. The
    // second bar lookup cannot fail, since Slot has just found the bar.
    return std::binary_search(pending.begin(), pending.end(), HotKeyPending{key, 0},
                              [](const HotKeyPending &a, const HotKeyPending &b) { return a.key < b.key; });
}

BOOL SkillBarIsActive(AgentId agent, u32 hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    const HotKeyState *bar = SkillBarGet(agent);
    return bar && bar->activeHotKey == hotKey;
}

// Milliseconds left: 0 means no recharge, and a disabled skill reports the largest positive int. A
// recharge whose time has run out still reports 1 until something clears the end time, such as
// SkillBarEndRecharge, so the clock alone never makes a slot ready.
u32 SkillBarGetRecharge(AgentId agent, u32 hotKey) {
    const HotKey *slot = Slot(agent, hotKey);
    if (!slot || !slot->rechargeEndMs)
        return 0;
    if (slot->rechargeEndMs == SKILL_RECHARGE_NEVER)
        return 0x7FFFFFFF;
    // Signed difference, so the clock's wrap does not end a recharge early.
    int left = (int)(slot->rechargeEndMs - TimeGetMs());
    return left > 0 ? (u32)left : 1;
}

// ---- requests ------------------------------------------------------------------------------------
void SkillBarSendUse(AgentId agent, u32 hotKey, AgentId target) {
    // The request names the skill and copy and not the slot number. Nothing changes locally here,
    // and outside a game map nothing is sent.
    const HotKey *slot = Slot(agent, hotKey);
    if (slot && MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendSkillBarUse(agent, slot->skillId, slot->copy, target);
}

void SkillBarSendCancel(AgentId agent, u32 hotKey) {
    const HotKey *slot = Slot(agent, hotKey);
    if (slot && MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendSkillBarCancel(agent, slot->skillId, slot->copy);
}

// The edit is sent and also applied to the local bar at once, without waiting for an answer. The
// new slot starts with no adrenaline, no recharge and its slot flag cleared.
void SkillBarSetHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar || !CanEditBar())
        return;
    CharMsgSendSkillBarSetHotKey(agent, hotKey, skill, copy);
    bar->hotKey[hotKey] = {0, 0, 0, skill, copy};
    bar->slotFlags &= ~(1u << hotKey);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void SkillBarSetAll(AgentId agent, unsigned count, const u32 *skills) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar || !CanEditBar())
        return;
    // Limits both the message and the reads from skills to the size of the bar; slots at or beyond
    // count are left empty.
    count = std::min(count, CHAR_SKILL_HOTKEYS);
    CharMsgSendSkillBarSetAll(agent, count, skills);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        bar->hotKey[i] = {};
        if (i < count) {
            bar->hotKey[i].skillId = skills[i];
            // The copy number is how many earlier slots in the list hold the same skill, so skills
            // {5, 9, 5} get copies 0, 0 and 1.
            bar->hotKey[i].copy = (u32)std::count(skills, skills + i, skills[i]);
        }
    }
    bar->slotFlags = 0;
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void SkillBarSwap(AgentId agent, u32 hotKey1, u32 hotKey2) {
    ASSERT(hotKey1 < CHAR_SKILL_HOTKEYS);
    ASSERT(hotKey2 < CHAR_SKILL_HOTKEYS);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    HotKey &a = bar->hotKey[hotKey1], &b = bar->hotKey[hotKey2];
    // Two filled slots make a swap; one filled slot makes a move of that skill to the other
    // position. With both empty there is nothing to send.
    if (a.skillId && b.skillId)
        CharMsgSendSkillBarSwap(agent, a.skillId, a.copy, b.skillId, b.copy);
    else if (a.skillId)
        CharMsgSendSkillBarMove(agent, a.skillId, a.copy, hotKey2);
    else if (b.skillId)
        CharMsgSendSkillBarMove(agent, b.skillId, b.copy, hotKey1);
    std::swap(a, b);
    // Slot flags belong to positions in a mask, so std::swap on the slots does not carry them.
    // Both bits are read before either is cleared: flags 0001 with slots 0 and 3 swapped become
    // 1000.
    u32 bit1 = (bar->slotFlags >> hotKey1) & 1, bit2 = (bar->slotFlags >> hotKey2) & 1;
    bar->slotFlags &= ~((1u << hotKey1) | (1u << hotKey2));
    bar->slotFlags |= (bit1 << hotKey2) | (bit2 << hotKey1);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

// ---- changes from the server ---------------------------------------------------------------------
void SkillBarLoad(AgentId agent, unsigned count, const u32 *skills, const u32 *copies, BOOL replace) {
    unsigned index;
    HotKeyState *bar = SkillBarFind(agent, &index);
    HotKey old[CHAR_SKILL_HOTKEYS];
    // Decided before a bar is created below, so a fresh bar never tries to carry anything over;
    // old stays uninitialised in that case and must not be read.
    bool carry = bar && !replace;
    if (!bar) {
        if (!replace)
            return;
        std::vector<HotKeyState> &bars = State().bars;
        HotKeyState fresh;
        fresh.agentId = agent;
        // Inserting at the index from SkillBarFind keeps the bars sorted by agent. The insertion
        // may reallocate, so pointers to other bars taken earlier are no longer valid.
        bar = &*bars.insert(bars.begin() + index, std::move(fresh));
    }
    auto order = [](const HotKey &x, const HotKey &y) {
        return x.skillId != y.skillId ? x.skillId < y.skillId : (int)x.copy < (int)y.copy;
    };
    if (carry) {
        // The old slots have to be copied before the memset below wipes them, and sorted with the
        // same order that the lower_bound uses.
        std::memcpy(old, bar->hotKey, sizeof(old));
        std::sort(old, old + CHAR_SKILL_HOTKEYS, order);
    }
    bar->activeHotKey = SKILL_HOTKEY_NONE;
    bar->slotFlags = 0;
    std::memset(bar->hotKey, 0, sizeof(bar->hotKey));
    const bool game = MissionCliGetMap() == MISSION_MAP_GAME;
    for (unsigned i = 0; i < std::min(count, CHAR_SKILL_HOTKEYS); ++i) {
        HotKey &slot = bar->hotKey[i];
        slot.skillId = skills[i];
        slot.copy = copies[i];
        if (carry) {
            const HotKey *end = old + CHAR_SKILL_HOTKEYS;
            const HotKey *it = std::lower_bound((const HotKey *)old, end, slot, order);
            // lower_bound gives only the first slot not below the wanted one, so equality still
            // has to be checked. A match copies the whole old slot, with its timers.
            if (it != end && it->skillId == slot.skillId && it->copy == slot.copy)
                slot = *it;
        }
        // Effects are loaded ahead of use only on a game map.
        if (game)
            SkillPreloadEffects(slot.skillId);
    }
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void SkillBarUpdateHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    bar->hotKey[hotKey] = {0, 0, 0, skill, copy};
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        SkillPreloadEffects(skill);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}

void SkillBarRemove(AgentId agent) {
    unsigned index;
    if (SkillBarFind(agent, &index))
        State().bars.erase(State().bars.begin() + index);
}

void SkillBarSetSlotFlag(AgentId agent, u32 hotKey, u32 on) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    if (on)
        bar->slotFlags |= 1u << hotKey;
    else
        bar->slotFlags &= ~(1u << hotKey);
    const u32 payload[3] = {agent, hotKey, on};
    CharCliPost(UI_MSG_SKILLBAR_SLOT_FLAG, payload);
}

void SkillBarSetSlotFlags(AgentId agent, u32 mask) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    // XOR leaves just the slots that differ, so unchanged slots post nothing. Old mask 0101 and
    // new mask 0110 differ in 0011: slot 0 is posted as off and slot 1 as on.
    const u32 changed = bar->slotFlags ^ mask;
    bar->slotFlags = mask;
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (!(changed >> i & 1))
            continue;
        const u32 payload[3] = {agent, i, mask >> i & 1};
        CharCliPost(UI_MSG_SKILLBAR_SLOT_FLAG, payload);
    }
}

// At most one slot per bar is active. A skill that is not on the bar, or is already active,
// changes nothing; otherwise the previous slot is announced as off before the new one is announced
// as on.
void SkillBarSetActive(AgentId agent, u32 skill, u32 copy) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    const u32 i = SlotOf(bar, skill, copy);
    if (i >= CHAR_SKILL_HOTKEYS || i == bar->activeHotKey)
        return;
    const u32 previous = bar->activeHotKey;
    // Stored before the posts, so a handler that asks SkillBarIsActive already sees the new slot.
    bar->activeHotKey = i;
    if (previous != SKILL_HOTKEY_NONE) {
        const HotKey &p = bar->hotKey[previous];
        const u32 payload[4] = {agent, p.skillId, p.copy, 0};
        CharCliPost(UI_MSG_SKILLBAR_RECHARGE, payload);
    }
    const u32 payload[4] = {agent, skill, copy, 1};
    CharCliPost(UI_MSG_SKILLBAR_RECHARGE, payload);
}

void SkillBarClearActive(AgentId agent) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar || bar->activeHotKey == SKILL_HOTKEY_NONE)
        return;
    // The slot has to be taken before activeHotKey is reset, because the message still needs its
    // skill and copy.
    const HotKey &p = bar->hotKey[bar->activeHotKey];
    bar->activeHotKey = SKILL_HOTKEY_NONE;
    const u32 payload[4] = {agent, p.skillId, p.copy, 0};
    CharCliPost(UI_MSG_SKILLBAR_RECHARGE, payload);
}

// The first pending use at or after key (skill << 16) + copy; the list is kept sorted.
static std::vector<HotKeyPending>::iterator PendingLowerBound(HotKeyState *bar, u32 key) {
    return std::lower_bound(bar->pending.begin(), bar->pending.end(), key,
                            [](const HotKeyPending &p, u32 k) { return p.key < k; });
}

// Pending uses are counted per skill and copy, and the pair need not be on the bar. Only the first
// use posts state 1, and only the release of the last posts state 0: two adds and two releases
// give two messages, not four.
void SkillBarPendingAdd(AgentId agent, u32 skill, u32 copy) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    const u32 key = (skill << 16) + copy;
    auto it = PendingLowerBound(bar, key);
    if (it != bar->pending.end() && it->key == key) {
        ++it->refCount;
        return;
    }
    // Inserting at the lower bound keeps the list sorted, which the binary search in
    // SkillBarIsPending depends on.
    bar->pending.insert(it, {key, 1});
    const u32 payload[4] = {agent, skill, copy, 1};
    CharCliPost(UI_MSG_SKILLBAR_SLOT_STATE, payload);
}

void SkillBarPendingRelease(AgentId agent, u32 skill, u32 copy) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    const u32 key = (skill << 16) + copy;
    auto it = PendingLowerBound(bar, key);
    if (it == bar->pending.end() || it->key != key) {
        LogMsg(LOG_TYPE_ERROR, "Pending skill %u copy %d not found", skill, (int)copy);
        return;
    }
    ASSERT(it->refCount);
    // Other uses of the same skill and copy are still outstanding, so the slot stays pending.
    if (--it->refCount)
        return;
    bar->pending.erase(it);
    const u32 payload[4] = {agent, skill, copy, 0};
    CharCliPost(UI_MSG_SKILLBAR_SLOT_STATE, payload);
}

void SkillBarStartRecharge(AgentId agent, u32 skill, u32 copy, u32 seconds) {
    HotKey *slot = SlotFind(agent, skill, copy);
    if (!slot)
        return;
    DropAdrenaline(slot, CharCliAgentGetControlled());
    // In 64 bits: a server's seconds times 1000 may not fit 32.
    const u64 ms = std::min<u64>((u64)seconds * 1000, SKILL_RECHARGE_MAX_MS);
    // Zero seconds clears the recharge; passing it through EndTime would store the current time
    // instead. The event below is posted in both cases and carries the seconds as given, without
    // the cap.
    slot->rechargeEndMs = seconds ? EndTime(TimeGetMs(), (u32)ms) : 0;
    PostEvent(agent, skill, copy, (float)seconds, (float)seconds);
}

// Sets a recharge that is already partly over: remainingSeconds alone decides the end time, and
// totalSeconds only goes into the event. A remaining time of 2.5 ends 2500 ms from now; zero or
// less clears the recharge.
void SkillBarSetRecharge(AgentId agent, u32 skill, u32 copy, u32 totalSeconds, float remainingSeconds) {
    HotKey *slot = SlotFind(agent, skill, copy);
    if (!slot)
        return;
    if (remainingSeconds > 0.0f) {
        // Saturates: a recharge of more than about 70 minutes is past the exact rounding.
        const double ms = std::min((double)remainingSeconds * 1000.0, (double)SKILL_RECHARGE_MAX_MS);
        const u32 rounded = ms <= 0x003FFFFF ? MathRoundToUnsigned((float)ms) : (u32)ms;
        slot->rechargeEndMs = EndTime(TimeGetMs(), rounded);
    } else {
        slot->rechargeEndMs = 0;
    }
    PostEvent(agent, skill, copy, remainingSeconds, (float)totalSeconds);
}

// Puts the slot on a recharge without end; the event tells the interface so with infinity for both
// times. A later recharge call for the same skill and copy overwrites the mark.
void SkillBarDisable(AgentId agent, u32 skill, u32 copy) {
    HotKey *slot = SlotFind(agent, skill, copy);
    if (!slot)
        return;
    DropAdrenaline(slot, agent);
    slot->rechargeEndMs = SKILL_RECHARGE_NEVER;
    const float inf = std::numeric_limits<float>::infinity();
    PostEvent(agent, skill, copy, inf, inf);
}

void SkillBarEndRecharge(AgentId agent, u32 skill, u32 copy) {
    // Clears the end time without posting a message.
    if (HotKey *slot = SlotFind(agent, skill, copy))
        slot->rechargeEndMs = 0;
}

// ---- adrenaline ----------------------------------------------------------------------------------
void SkillBarAddAdrenaline(AgentId agent, u32 points) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    bool any = false;
    for (HotKey &slot : bar->hotKey) {
        // A skill that is recharging gains nothing, and an empty slot has no skill record worth
        // asking for.
        if (slot.rechargeEndMs || !slot.skillId)
            continue;
        const u32 need = ConstSkillGet(slot.skillId)->value250;
        if (!need)
            continue;
        any = true;
        // Capped at what the skill needs: with need 100, 90 plus 25 gives 100. The sum is taken in
        // 64 bits so that a large points value cannot wrap below the cap.
        slot.adrenaline = std::min<u64>(need, (u64)slot.adrenaline + points);
    }
    // Without a slot that can take adrenaline, there is neither a pulse nor a queued update. A
    // slot that is already full still counts.
    if (!any)
        return;
    const u32 pulse[2] = {agent, Bits(PULSE)};
    CharCliPost(UI_MSG_SKILLBAR_PULSE, pulse);
    // The agent has to be queued before the callback is scheduled, since the callback gets no
    // argument and takes its agent from the front of this queue. Each call adds one entry and one
    // callback.
    State().adrenalineUpdates.push_back(agent);
    AvRunAfterActions(AdrenalineUpdate, nullptr);
}

void SkillAdrenalineUpdateCallback() {
    std::vector<AgentId> &queue = State().adrenalineUpdates;
    // A reset empties the queue while its updates may still wait behind character actions.
    if (queue.empty())
        return;
    const AgentId agent = queue.front();
    // Removed before the bar is looked up, so an agent whose bar has gone still uses up its entry
    // and later callbacks keep matching their agents.
    queue.erase(queue.begin());
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    // Copies the current value and not the one at queueing time, so after two quick gains the
    // first callback may already show both.
    for (HotKey &slot : bar->hotKey)
        slot.adrenalineShown = slot.adrenaline;
    PostAgent(UI_MSG_SKILLBAR_ADRENALINE, agent);
}

void SkillBarClearAdrenaline(AgentId agent) {
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    for (HotKey &slot : bar->hotKey)
        slot.adrenaline = slot.adrenalineShown = 0;
    PostAgent(UI_MSG_SKILLBAR_ADRENALINE, agent);
}

// Sets the real and the shown value together, with no wait for character actions and no cap at the
// skill's need.
void SkillBarSetAdrenaline(AgentId agent, u32 skill, u32 copy, u32 value) {
    ASSERT(skill);
    HotKey *slot = SlotFind(agent, skill, copy);
    if (!slot)
        return;
    slot->adrenaline = slot->adrenalineShown = value;
    PostAgent(UI_MSG_SKILLBAR_ADRENALINE, agent);
}

void SkillBarSpendAdrenaline(AgentId agent, u32 skill, u32 copy) {
    ASSERT(skill);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    for (HotKey &slot : bar->hotKey) {
        if (!slot.skillId)
            continue;
        if (slot.skillId == skill && slot.copy == copy) {
            slot.adrenaline = slot.adrenalineShown = 0;
            continue;
        }
        // The values are unsigned, so they stop at 0 instead of wrapping: 60 becomes 35, and 20
        // becomes 0. The shown value is lowered separately because it may still lag behind the
        // real one.
        slot.adrenaline = slot.adrenaline <= SPEND ? 0 : slot.adrenaline - SPEND;
        slot.adrenalineShown = slot.adrenalineShown <= SPEND ? 0 : slot.adrenalineShown - SPEND;
    }
    PostAgent(UI_MSG_SKILLBAR_ADRENALINE, agent);
}

// ---- effects -------------------------------------------------------------------------------------
void SkillPreloadSetProcForTest(BOOL (*proc)(const char16_t *path)) {
    s_preload = proc;
}

void SkillPreloadEffects(u32 skill) {
    // Without an archive (tools, tests) there is nothing to preload from.
    if (!skill || (!s_preload && !FileHasDefaultArchive()))
        return;
    for (u32 effect : ConstSkillGet(skill)->effects) {
        // EFFECTS in the list marks an entry without an effect, and it must not be looked up.
        if (effect == EFFECTS)
            continue;
        const EffectConst *record = ConstEffectGet(effect);
        if (!record || !record->file)
            continue;
        char16_t path[3];
        FileMakeArchivePath(record->file, path);
        (s_preload ? s_preload : ModelPreload)(path);
    }
}

// ---- skill inventory -----------------------------------------------------------------------------
u32 SkillInventoryGetCopies(u32 skill) {
    SkillInventory &inv = State().inventory;
    // The bit decides whether the skill is held; a count entry without it still gives 0. A held
    // skill without an entry is a single copy, so the list needs entries only for larger counts.
    if (!Held(inv, skill))
        return 0;
    bool found;
    auto it = CountFind(inv, skill, &found);
    return found ? it->copies : 1;
}

// Walks the held skills in rising order. Start with *iterator at 0 and pass it back unchanged; it
// then holds the next bit to test. At the end it is left as it was, and both outputs are zeroed.
BOOL SkillInventoryEnum(u32 *iterator, u32 *skill, u32 *copies) {
    const SkillInventory &inv = State().inventory;
    for (u32 bit = *iterator; bit / 32 < inv.unlockedBits.size(); ++bit) {
        if (!(inv.unlockedBits[bit / 32] >> (bit % 32) & 1))
            continue;
        *skill = bit;
        // Holds because SkillInventorySetUnlocked clears bit 0 and SetHeld refuses skill 0.
        ASSERT(*skill);
        *copies = SkillInventoryGetCopies(bit);
        // Holds because no function here stores a zero count: SkillInventorySetCopies asserts
        // against it, SkillInventoryUpdateCopies drops entries below 2, and SkillInventoryMoveCopy
        // lowers only counts of 2 or more.
        ASSERT(*copies);
        *iterator = bit + 1;
        return TRUE;
    }
    *skill = *copies = 0;
    return FALSE;
}

// Byte 51 of the skill record marks the skills an account unlocks (and templates may name).
BOOL CharSkillNextUnlockable(u32 chapter, u32 profession, unsigned *cursor, unsigned *skillId) {
    // The search starts after the cursor, so a cursor of 0 begins at skill 1. When nothing is left
    // the cursor becomes SKILLS, which makes further calls fail at once, and skillId is not
    // written.
    for (unsigned skill = *cursor + 1; skill < SKILLS; ++skill) {
        const SkillConst *record = ConstSkillGet(skill);
        if (record->smallValues[3] != 1 || record->campaign != chapter || record->profession != profession)
            continue;
        *cursor = *skillId = skill;
        return TRUE;
    }
    *cursor = SKILLS;
    return FALSE;
}

void SkillInventorySetUnlocked(unsigned dwordCount, const u32 *dwords) {
    std::vector<u32> &bits = State().inventory.unlockedBits;
    bits.assign(dwords, dwords + dwordCount);
    // Bit 0 names no skill, and skills past the table are none either.
    if (!bits.empty())
        bits[0] &= ~1u;
    if (bits.size() > SKILLS / 32) {
        // Drops whole words past the table, then masks the last one down to the bits below SKILLS
        // % 32. If that remainder were 10, the mask would be 0x3FF.
        bits.resize(SKILLS / 32 + 1);
        bits[SKILLS / 32] &= (1u << (SKILLS % 32)) - 1;
    }
    CharCliPost(UI_MSG_SKILLS_UNLOCKED, nullptr);
}

void SkillInventorySetAuxBits(unsigned byteCount, const void *bytes) {
    std::vector<u32> &bits = State().inventory.auxSkillBits;
    // Rounded up to whole words and zeroed first, so 5 bytes make 2 words whose last 3 bytes are
    // 0.
    bits.assign((byteCount + 3) / 4, 0);
    if (byteCount)
        std::memcpy(bits.data(), bytes, byteCount);
}

void SkillInventorySetCopies(u32 skill, u32 copies) {
    ASSERT(copies);
    SkillInventory &inv = State().inventory;
    SetHeld(inv, skill, true);
    CountSet(inv, skill, copies);
    // Copies are numbered from 0, so copies - 1 is the highest one: a count of 3 posts 2.
    const u32 payload[3] = {skill, copies - 1, 0xFFFFFFFF};
    CharCliPost(UI_MSG_SKILL_INVENTORY_REMOVED, payload);
}

// Brings the bit and the count list in line without posting. Zero copies clears both, one copy
// keeps just the bit, and more also store a count.
void SkillInventoryUpdateCopies(u32 skill, u32 copies) {
    SkillInventory &inv = State().inventory;
    SetHeld(inv, skill, copies != 0);
    if (copies < 2)
        CountRemove(inv, skill);
    else
        CountSet(inv, skill, copies);
}

void SkillInventoryRemove(u32 skill) {
    SkillInventory &inv = State().inventory;
    SetHeld(inv, skill, false);
    u32 copies = CountRemove(inv, skill);
    // No entry stands for a single copy, so one message with copy 0 still goes out.
    if (!copies)
        copies = 1;
    // One message per copy, highest first: 3 copies post 2, 1 and 0. The decrement sits in the
    // condition because an unsigned k >= 0 would never end the loop.
    for (u32 k = copies; k-- > 0;) {
        const u32 payload[2] = {skill, k};
        CharCliPost(UI_MSG_SKILL_INVENTORY_COUNT, payload);
    }
}

// Returns null when the move is allowed, otherwise the reason as text. SkillInventoryMoveCopy
// asserts on the result, so a caller with doubtful values should ask here first.
const char *SkillInventoryCheckMove(u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy) {
    if (targetSkill == sourceSkill)
        return "copy moved onto its own skill";
    if ((int)sourceSkillCopy < 0)
        return "copy out of range";
    SkillInventory &inv = State().inventory;
    bool found;
    CountFind(inv, targetSkill, &found);
    // The move sets only the target's bit, which stands for one copy; an existing entry would go
    // on reporting its own count.
    if (found)
        return "target skill already counted";
    auto it = CountFind(inv, sourceSkill, &found);
    const u32 copies = found ? it->copies : 1;
    return sourceSkillCopy < copies ? nullptr : "copy out of range";
}

void SkillInventoryMoveCopy(u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy) {
    ASSERT(!SkillInventoryCheckMove(targetSkill, sourceSkill, sourceSkillCopy));
    SkillInventory &inv = State().inventory;
    SetHeld(inv, targetSkill, true);
    const u32 removed[3] = {targetSkill, 0, 0xFFFFFFFF};
    CharCliPost(UI_MSG_SKILL_INVENTORY_REMOVED, removed);
    bool found;
    auto it = CountFind(inv, sourceSkill, &found);
    // A count of 2 drops to 1 and the entry stays, which reads the same as having none. Taking the
    // last copy removes the entry and clears the bit, so the source is no longer held.
    if (found && it->copies >= 2) {
        --it->copies;
    } else {
        if (found)
            inv.countSorted.erase(it);
        SetHeld(inv, sourceSkill, false);
    }
    const u32 count[2] = {sourceSkill, sourceSkillCopy};
    CharCliPost(UI_MSG_SKILL_INVENTORY_COUNT, count);
    SkillBarReplaceCopy(CharCliAgentGetControlled(), targetSkill, sourceSkill, sourceSkillCopy);
}

// Keeps the bar in step with a moved copy. If copy 1 of a skill moves, copy 0 stays, copy 1
// becomes copy 0 of the target, and copy 2 is renumbered to 1. The replaced slot loses its
// adrenaline and recharge, while renumbered slots keep theirs.
void SkillBarReplaceCopy(AgentId agent, u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy) {
    ASSERT(targetSkill != sourceSkill);
    ASSERT((int)sourceSkillCopy >= 0);
    HotKeyState *bar = SkillBarGet(agent);
    if (!bar)
        return;
    for (HotKey &slot : bar->hotKey) {
        if (slot.skillId != sourceSkill)
            continue;
        if (slot.copy == sourceSkillCopy)
            slot = {0, 0, 0, targetSkill, 0};
        else if (slot.copy > sourceSkillCopy)
            --slot.copy;
    }
    SkillPreloadEffects(targetSkill);
    PostAgent(UI_MSG_SKILLBAR_CHANGED, agent);
}
