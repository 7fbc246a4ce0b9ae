/*
 * Answers skill-use queries from one file-wide table of eight slots, whichever agent is asked
 * about. Setting the table also zeroes the count of pending uses, so set the bar first and read
 * the count after the uses.
 */
#include "Client/Char/CharSkillBarStandIn.h"

#include <cstring>

namespace {
SkillBarStandInSlot s_slots[8];
unsigned s_pending;
}  // namespace

u32 SkillBarGetSkill(AgentId, u32 hotKey, u32 *skill, u32 *copy) {
    ASSERT(hotKey < 8);
    *skill = s_slots[hotKey].skill;
    *copy = s_slots[hotKey].copy;
    return *skill ? 0 : 1;
}

u32 SkillBarGetRecharge(AgentId, u32 hotKey) {
    ASSERT(hotKey < 8);
    return s_slots[hotKey].recharge;
}

void SkillBarPendingAdd(AgentId, u32, u32) {
    ++s_pending;
}

void SkillBarStandInSet(const SkillBarStandInSlot slots[8]) {
    if (slots)
        std::memcpy(s_slots, slots, sizeof(s_slots));
    else
        std::memset(s_slots, 0, sizeof(s_slots));
    s_pending = 0;
}

unsigned SkillBarStandInPendingCount() {
    return s_pending;
}
