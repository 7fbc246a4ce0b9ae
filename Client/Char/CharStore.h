// Three small stores of the character client that server messages fill and the interface reads:
// the buffs every agent maintains or carries, the account's heroes, and the agents' morale. Each
// change is posted as a UI message; an unknown or duplicate entry is logged and ignored.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Map/Path/PathData.h"

// ---- buffs ---------------------------------------------------------------------------------------
struct BuffSource {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 extra;
};
struct BuffTarget {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 sourceAgent;   // 0 for a timed buff
    float duration;    // seconds, 0 for an untimed buff
    u32 startMs;       // TimeGetMs, 0 for an untimed buff
};
// Both lists sorted by buff id.
struct BuffState {
    u32 agent;
    std::vector<BuffSource> sources;
    std::vector<BuffTarget> targets;
};
// Sorted by agent id.
using BuffStore = std::vector<BuffState>;

void BuffSourceAdd(u32 extra, u32 agent, u32 skill, u32 value, u32 buffId);
void BuffSourceRemove(u32 agent, u32 buffId);
void BuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float seconds);
// Only timed buffs are extended; the target's value stays.
void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float seconds);
void BuffTargetRemove(u32 agent, u32 buffId);
void BuffStateRemove(u32 agent);
// The next entry from index on, null at the end.
const BuffSource *CharCliBuffSourceEnum(u32 agent, unsigned *index);
const BuffTarget *CharCliBuffTargetEnum(u32 agent, unsigned *index);

// UI payloads.
struct BuffAddPost {
    u32 agent;
    const void *entry;   // the new BuffSource or BuffTarget
};
struct BuffSourceRemovePost {
    u32 agent;
    u32 buffId;
};
struct BuffExtendPost {
    u32 buffId;
    u32 value;
    float seconds;
};

// ---- heroes --------------------------------------------------------------------------------------
constexpr unsigned HERO_NAME_UNITS = 20;
// A hero that is active as an agent; sorted by agent id.
struct CharCliHero {
    u32 hero;
    u32 agent;
    u32 inventoryId;
    u32 aiMode;
    AgentPoint flagPoint;   // x and y +infinity when none
    u32 flags;
};
// A hero the account owns; sorted by hero id.
struct CharCliHeroData {
    u32 hero;
    u32 agent;   // 0 while not active
    u32 level;
    u32 values[5];
    u32 flags;   // bit 0: disabled
    u32 custom;
    u32 parts[5];
    u32 colours[5];
    char16_t name[HERO_NAME_UNITS];
};
constexpr u32 HERO_FLAG_DISABLED = 1;

// Hero ids outside 1..HEROES-1 are refused with a line, as is an activation of a hero the pool
// does not hold.
void HeroDataAdd(u32 hero, u32 level, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5,
                 u32 disabled, u32 custom, const u32 parts[5], const u32 colours[5], const char16_t *name);
void HeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode);
void HeroDeactivate(u32 agent);
// As HeroDeactivate, silent when the agent is no active hero.
void HeroRemoveAgent(u32 agent);
void HeroSetAiMode(u32 agent, u32 mode);
void HeroSetFlags(u32 agent, u32 flags);
void CommandMoveToPoint(u32 agent, const AgentPoint *point);
void HeroSetLevel(u32 agent, u32 level);
void HeroDisable(u32 hero);
void HeroEnable(u32 hero);
void HeroDataSetValue(u32 hero, u32 value);
// Custom 0 clears parts and colours; otherwise dresses the record like the player's character.
void HeroSetAppearance(u32 hero, u32 custom);

const CharCliHero *CharCliHeroEnum(unsigned *index);
const CharCliHeroData *CharCliHeroDataEnum(unsigned *index);
unsigned CharCliHeroGetCount();
unsigned CharCliHeroDataGetCount();
const CharCliHeroData *CharCliHeroDataGet(u32 hero);
const CharCliHero *CharCliHeroGetByAgent(u32 agent);
BOOL CharCliHeroIsDisabled(u32 hero);

struct HeroMovePost {
    u32 agent;
    AgentPoint point;
};

// ---- morale --------------------------------------------------------------------------------------
// Posts UI_MSG_MORALE {agent, value} on every call.
void MoraleSet(u32 agent, u32 value);
u32 MoraleGet(u32 agent);
u32 CharCliMoraleGet(u32 agent);
