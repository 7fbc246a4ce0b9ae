// Buffs, heroes and morale, which the forwarded messages call: their component lands with its own
// work; until then each call writes one debug line and changes nothing.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Agent/Agent.h"

void BuffSourceAdd(u32 extra, AgentId agent, u32 skill, u32 value, u32 buffId);
void BuffSourceRemove(AgentId agent, u32 buffId);
void BuffTargetAdd(AgentId agent, AgentId sourceAgent, u32 skill, u32 value, u32 buffId);
void BuffTargetAddTimed(AgentId agent, u32 skill, u32 value, u32 buffId, float seconds);
void BuffTargetExtendTimed(AgentId agent, u32 value, u32 buffId, float seconds);
void BuffTargetRemove(AgentId agent, u32 buffId);
void HeroSetAiMode(AgentId agent, u32 mode);
void HeroSetFlags(AgentId agent, u32 value);
void CommandMoveToPoint(AgentId agent, const AgentPoint *point);
void HeroActivate(u32 hero, AgentId agent, u32 inventoryId, u32 aiMode);
void HeroDataAdd(u32 hero, u32 level, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5,
                 u32 disabled, u32 custom, const u32 parts[5], const u32 colours[5], const char16_t *name);
void HeroDeactivate(AgentId agent);
void HeroDisable(u32 hero);
void HeroEnable(u32 hero);
void HeroDataSetValue(u32 hero, u32 value);
void MoraleSet(AgentId agent, u32 value);
