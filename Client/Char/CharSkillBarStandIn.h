// Stand-in for the skill bars until their component lands: the slot contents and recharges the
// skill-use command asks, settable by tests, and the pending uses it records.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Agent/Agent.h"

// The slot's skill and copy; nonzero (nothing to use) for an empty slot.
u32 SkillBarGetSkill(AgentId agent, u32 hotKey, u32 *skill, u32 *copy);
// Remaining milliseconds of a recharging slot, 0 when ready.
u32 SkillBarGetRecharge(AgentId agent, u32 hotKey);
void SkillBarPendingAdd(AgentId agent, u32 skill, u32 copy);

struct SkillBarStandInSlot {
    u32 skill;  // 0: empty
    u32 copy;
    u32 recharge;
};
// Tests: one bar for every agent (null empties it).
void SkillBarStandInSet(const SkillBarStandInSlot slots[8]);
unsigned SkillBarStandInPendingCount();
