// The character client's skill bars and skill inventory, attribute states, professions, pets,
// player groups and the observed-party ranking: their state in the context and their operations.
// Server values reach these only after the message handlers checked them (CharRecvForward.cpp);
// what is asserted here are the client's own invariants.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/ConstTypes.h"
#include "Engine/Agent/Agent.h"

struct CharCliContext;
struct CharCliPlayer;

enum : u32 {
    UI_MSG_ATTRIB_REMOVED          = 0x1000002d,  // {agent, attribute}
    UI_MSG_ATTRIB_POINTS           = 0x1000002e,  // {agent, points}
    UI_MSG_ATTRIB_STATE_VALUE      = 0x1000002f,  // {agent, value}
    UI_MSG_ATTRIB_CHANGED          = 0x10000030,  // CharAttribChangedMsg
    UI_MSG_AGENT_PARTY_CHANGED     = 0x10000048,  // value: player id
    UI_MSG_PET_ADDED               = 0x10000049,  // {agent, aiMode}
    UI_MSG_PET_REMOVED             = 0x1000004a,  // value: agent
    UI_MSG_PET_AI_MODE             = 0x1000004b,  // {agent, mode}
    UI_MSG_PET_STATE               = 0x1000004c,  // {agent, value}
    UI_MSG_AGENT_SECONDARY_BITS    = 0x1000004d,  // {agent, bits}
    UI_MSG_AGENT_PROFESSIONS       = 0x1000004e,  // {agent, primary, secondary}
    UI_MSG_SKILL_INVENTORY_REMOVED = 0x10000051,  // {skill, highest copy held, 0xFFFFFFFF}
    UI_MSG_SKILL_COPY_MOVED        = 0x10000054,  // value: target skill
    UI_MSG_SKILLBAR_PULSE          = 0x10000058,  // {agent, float 25}
    UI_MSG_SKILLBAR_ADRENALINE     = 0x10000059,  // {agent}
    UI_MSG_SKILLBAR_SLOT_FLAG      = 0x1000005a,  // {agent, hotKey, on}
    UI_MSG_SKILLBAR_SLOT_STATE     = 0x1000005b,  // {agent, skill, copy, pending}
    UI_MSG_SKILLBAR_RECHARGE       = 0x1000005c,  // {agent, skill, copy, in use}
    UI_MSG_SKILLBAR_EVENT          = 0x1000005d,  // {agent, skill, copy, float remaining, float total}
    // UI_MSG_SKILLBAR_CHANGED 0x1000005e (CharRecvUiMsg.h): {agent}
    UI_MSG_SKILLS_UNLOCKED         = 0x1000005f,  // none
    UI_MSG_SKILL_INVENTORY_COUNT   = 0x10000060,  // {skill, copy that went away}
    UI_MSG_PET_RENAMED             = 0x100000ab,  // value: agent
    UI_MSG_OBSERVED_PARTIES        = 0x1000010c,  // CharObservedPartiesMsg
};

constexpr u32 CHAR_CLIENT_FLAG_SYNTH = 2;
constexpr u32 CHAR_ATTRIB_MAX_RANK = 12;
// No active slot.
constexpr u32 SKILL_HOTKEY_NONE = CHAR_SKILL_HOTKEYS;
constexpr u32 SKILL_RECHARGE_NEVER = 0xFFFFFFFF;
// The longest recharge kept: due times are compared by their signed difference.
constexpr u32 SKILL_RECHARGE_MAX_MS = 0x7FFFFFFE;

// ---- state ---------------------------------------------------------------------------------------
struct HotKey {
    u32 adrenaline;
    u32 adrenalineShown;
    u32 rechargeEndMs;  // 0 ready, SKILL_RECHARGE_NEVER until the server says otherwise
    u32 skillId;        // 0 empty
    u32 copy;
};
struct HotKeyPending {
    u32 key;  // (skill << 16) + copy
    u32 refCount;
};
struct HotKeyState {
    u32 agentId = 0;
    HotKey hotKey[CHAR_SKILL_HOTKEYS] = {};
    u32 slotFlags = 0;
    std::vector<HotKeyPending> pending;  // sorted by key, no refCount 0
    u32 activeHotKey = SKILL_HOTKEY_NONE;
};
struct SkillCount {
    u32 skillId;
    u32 copies;
};
struct SkillInventory {
    std::vector<u32> auxSkillBits;
    std::vector<u32> unlockedBits;         // never bit 0
    std::vector<SkillCount> countSorted;   // held skills with more than one copy (or set by count)
};

struct AttribEntry {
    u32 attrib;
    u32 baseValue;
    u32 value;
    u32 refund;
    u32 nextCost;  // 0xFFFFFFFF: cannot be raised
};
struct AttribMod {
    u32 sequence;
    u32 attrib;
    int baseDelta;
    int pointsDelta;
};
struct AttribState {
    u32 agentId = 0;
    AttribEntry attrib[CHAR_ATTRIBS] = {};
    std::vector<AttribMod> mods;  // oldest first
    std::vector<u32> freeSequences;
    u32 nextSequence = 0;
    std::vector<u32> list;        // sorted attribute ids shown for the agent
    int attribPointsAvail = 0;
    u32 attribPointsExtra = 0;
};

struct CharPet {
    u32 agentId;
    u32 value;
    std::u16string name;
    u32 value2, value3;
    u32 aiMode;
    u32 state;
};
struct CharProfession {
    u32 agentId;
    u32 primary;
    u32 secondary;
    u32 secondaryBits;
};
struct CharRanking {
    float score;
    u32 teamToken;
};

// Ranks the observed teams on the sync world's clock.
class CharObserver : public AgentTimer {
public:
    void OnTimer() override;
    void Reschedule();
    u32 deadlineMask = 0;
    u32 deadline = 0;
    std::vector<CharRanking> ranking;  // sorted by team token
    AgentId followedAgent = 0;
    u32 followedMarker = 0;
};

struct CharSkillsState {
    std::vector<HotKeyState> bars;            // sorted by agent
    std::vector<AgentId> adrenalineUpdates;   // first in, first out
    SkillInventory inventory;
    std::vector<AttribState> attribs;         // sorted by agent
    std::vector<CharPet> pets;                // sorted by agent
    std::vector<CharProfession> professions;  // sorted by agent
    CharObserver observer;
};
// The reset at the end of a connection; the observer keeps its timer node.
void CharSkillsReset(CharCliContext *context);

// UI payloads that are not plain words.
struct CharAttribChangedMsg {
    u32 agent;
    const AttribEntry *entry;
};
struct CharObservedPartiesMsg {
    u32 count;
    const u32 *teamTokens;  // best first
};

// ---- skill bars ----------------------------------------------------------------------------------
HotKeyState *SkillBarFind(AgentId agent, unsigned *index);
HotKeyState *SkillBarGet(AgentId agent);
// 0 with the slot's skill and copy; 1 (outputs 0) for an empty slot or an agent without a bar.
u32 SkillBarGetSkill(AgentId agent, u32 hotKey, u32 *skill, u32 *copy);
u32 SkillBarGetAdrenaline(AgentId agent, u32 hotKey);
u32 SkillBarGetSlotFlag(AgentId agent, u32 hotKey);
BOOL SkillBarIsPending(AgentId agent, u32 hotKey);
BOOL SkillBarIsActive(AgentId agent, u32 hotKey);
// Milliseconds until the slot can be used: 0 ready, 0x7FFFFFFF never, 1 once the local end
// passed and the server has not ended the recharge.
u32 SkillBarGetRecharge(AgentId agent, u32 hotKey);

void SkillBarSendUse(AgentId agent, u32 hotKey, AgentId target);
void SkillBarSendCancel(AgentId agent, u32 hotKey);
// Only in an outpost or a synthetic client; nothing happens elsewhere.
void SkillBarSetHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy);
void SkillBarSetAll(AgentId agent, unsigned count, const u32 *skills);
void SkillBarSwap(AgentId agent, u32 hotKey1, u32 hotKey2);

void SkillBarLoad(AgentId agent, unsigned count, const u32 *skills, const u32 *copies, BOOL replace);
void SkillBarUpdateHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy);
void SkillBarRemove(AgentId agent);
void SkillBarSetSlotFlag(AgentId agent, u32 hotKey, u32 on);
void SkillBarSetSlotFlags(AgentId agent, u32 mask);
void SkillBarSetActive(AgentId agent, u32 skill, u32 copy);
void SkillBarClearActive(AgentId agent);
void SkillBarPendingAdd(AgentId agent, u32 skill, u32 copy);
void SkillBarPendingRelease(AgentId agent, u32 skill, u32 copy);
void SkillBarStartRecharge(AgentId agent, u32 skill, u32 copy, u32 seconds);
void SkillBarSetRecharge(AgentId agent, u32 skill, u32 copy, u32 totalSeconds, float remainingSeconds);
void SkillBarDisable(AgentId agent, u32 skill, u32 copy);
void SkillBarEndRecharge(AgentId agent, u32 skill, u32 copy);
void SkillBarAddAdrenaline(AgentId agent, u32 points);
void SkillBarClearAdrenaline(AgentId agent);
void SkillBarSetAdrenaline(AgentId agent, u32 skill, u32 copy, u32 value);
void SkillBarSpendAdrenaline(AgentId agent, u32 skill, u32 copy);
// The deferred shown-adrenaline update; with its queue emptied by a reset it does nothing.
void SkillAdrenalineUpdateCallback();
void SkillBarReplaceCopy(AgentId agent, u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy);
void SkillPreloadEffects(u32 skill);
// Tests: who preloads the model files (null: ModelPreload).
void SkillPreloadSetProcForTest(BOOL (*proc)(const char16_t *path));

// ---- skill inventory -----------------------------------------------------------------------------
// The next skill after *cursor (up to SKILLS - 1) that the account can unlock and that has the
// chapter and profession: TRUE with *cursor and *skillId set to it; FALSE when none is left.
BOOL CharSkillNextUnlockable(u32 chapter, u32 profession, unsigned *cursor, unsigned *skillId);
u32 SkillInventoryGetCopies(u32 skill);
BOOL SkillInventoryEnum(u32 *iterator, u32 *skill, u32 *copies);
// Bit 0 (no skill) is never taken.
void SkillInventorySetUnlocked(unsigned dwordCount, const u32 *dwords);
void SkillInventorySetAuxBits(unsigned byteCount, const void *bytes);
void SkillInventorySetCopies(u32 skill, u32 copies);
void SkillInventoryUpdateCopies(u32 skill, u32 copies);
void SkillInventoryRemove(u32 skill);
void SkillInventoryMoveCopy(u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy);
// Why a copy move cannot be made (null when it can).
const char *SkillInventoryCheckMove(u32 targetSkill, u32 sourceSkill, u32 sourceSkillCopy);

// ---- attributes ----------------------------------------------------------------------------------
AttribState *AttribStateGet(AgentId agent);
void AttribStateCreate(AgentId agent, u32 pointsAvail, u32 pointsExtra);
void AttribStateRemove(AgentId agent);
const AttribEntry *AttribGet(AgentId agent, u32 attrib);
const AttribEntry *AttribEnum(AgentId agent, unsigned *iterator);
int AttribGetPointsAvail(AgentId agent);
u32 AttribGetPointsExtra(AgentId agent);
void AttribRaise(AgentId agent, u32 attrib);
void AttribLower(AgentId agent, u32 attrib);
void AttribSendSet(AgentId agent, unsigned count, const u32 *attribs, const u32 *values);
void AttribSetPointsAvail(AgentId agent, u32 points);
void AttribSetPointsExtra(AgentId agent, u32 value);
void AttribSetOne(AgentId agent, u32 attrib, u32 base, u32 value);
void AttribSetAll(AgentId agent, unsigned count, const u32 *attribs, const u32 *bases, const u32 *values);
void AttribAcknowledge(AgentId agent, u32 sequence);
void AttribRebuild(AgentId agent);

// ---- professions, pets, groups, observer ---------------------------------------------------------
void ProfessionSet(AgentId agent, u32 primary, u32 secondary);
void OnProfessionSecondaryBits(AgentId agent, u32 bits);
void ProfessionRemove(AgentId agent);
u32 ProfessionGetPrimary(AgentId agent);
u32 ProfessionGetSecondary(AgentId agent);
u32 ProfessionGetSecondaryBits(AgentId agent);
BOOL ProfessionHas(AgentId agent, u32 profession);

void PetAdd(AgentId agent, u32 value, const char16_t *name, u32 value2, u32 value3, u32 aiMode);
void PetRemove(AgentId agent);
// The forgetting of an agent: like PetRemove without a line when there is none.
void PetForget(AgentId agent);
void PetRename(AgentId agent, const char16_t *name);
void PetSetAiMode(AgentId agent, u32 mode);
void PetSetState(AgentId agent, u32 value);
BOOL PetEnum(unsigned *iterator, CharPet *out);
BOOL PetGet(AgentId agent, CharPet *out);

void GroupMemberAdd(CharCliPlayer *group, u32 player);
void GroupMemberRemove(CharCliPlayer *group, u32 player);
void GroupSet(CharCliPlayer *group, u32 id, u32 value);

void ObserveFollowAgent(AgentId agent);
void ObserveFollowMarker(u32 marker);
void ObserveRank();
