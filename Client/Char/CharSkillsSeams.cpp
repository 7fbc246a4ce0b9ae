// Stand-ins for the buff, hero and morale component until it lands (see CharSkillsSeams.h).
#include "Client/Char/CharSkillsSeams.h"

#include "Base/Rtl/Log.h"

// extra leads the parameter list, ahead of the agent, and the line prints the values in that same
// order.
void BuffSourceAdd(u32 extra, AgentId agent, u32 skill, u32 value, u32 buffId) {
    LogMsg(LOG_TYPE_DEBUG, "BuffSourceAdd(%u, %u, %u, %u, %u)", extra, agent, skill, value, buffId);
}
void BuffSourceRemove(AgentId agent, u32 buffId) {
    LogMsg(LOG_TYPE_DEBUG, "BuffSourceRemove(%u, %u)", agent, buffId);
}
void BuffTargetAdd(AgentId agent, AgentId sourceAgent, u32 skill, u32 value, u32 buffId) {
    LogMsg(LOG_TYPE_DEBUG, "BuffTargetAdd(%u, %u, %u, %u, %u)", agent, sourceAgent, skill, value, buffId);
}
void BuffTargetAddTimed(AgentId agent, u32 skill, u32 value, u32 buffId, float seconds) {
    // %g takes a double, which a float becomes in a variadic call anyway; the cast only spells
    // that out.
    LogMsg(LOG_TYPE_DEBUG, "BuffTargetAddTimed(%u, %u, %u, %u, %g)", agent, skill, value, buffId, (double)seconds);
}
// No skill is passed here, unlike in BuffTargetAddTimed: the agent and buffId have to identify the
// buff.
void BuffTargetExtendTimed(AgentId agent, u32 value, u32 buffId, float seconds) {
    LogMsg(LOG_TYPE_DEBUG, "BuffTargetExtendTimed(%u, %u, %u, %g)", agent, value, buffId, (double)seconds);
}
void BuffTargetRemove(AgentId agent, u32 buffId) {
    LogMsg(LOG_TYPE_DEBUG, "BuffTargetRemove(%u, %u)", agent, buffId);
}
void HeroSetAiMode(AgentId agent, u32 mode) {
    LogMsg(LOG_TYPE_DEBUG, "HeroSetAiMode(%u, %u)", agent, mode);
}
void HeroSetFlags(AgentId agent, u32 value) {
    LogMsg(LOG_TYPE_DEBUG, "HeroSetFlags(%u, %u)", agent, value);
}
// point is read without a check, so it must not be null.
void CommandMoveToPoint(AgentId agent, const AgentPoint *point) {
    LogMsg(LOG_TYPE_DEBUG, "CommandMoveToPoint(%u, %g, %g, %u)", agent, (double)point->x, (double)point->y,
           (unsigned)point->plane);
}
void HeroActivate(u32 hero, AgentId agent, u32 inventoryId, u32 aiMode) {
    LogMsg(LOG_TYPE_DEBUG, "HeroActivate(%u, %u, %u, %u)", hero, agent, inventoryId, aiMode);
}
// The unnamed parameters are the five values and the parts and colours arrays. The line leaves
// them out and the arrays are never read here.
void HeroDataAdd(u32 hero, u32 level, u32, u32, u32, u32, u32, u32 disabled, u32 custom, const u32 *,
                 const u32 *, const char16_t *name) {
    // The name is only tested for null, its text is not printed: an empty but non-null name still
    // logs as named 1.
    LogMsg(LOG_TYPE_DEBUG, "HeroDataAdd(%u, %u, disabled %u, custom %u, named %u)", hero, level, disabled, custom,
           name ? 1u : 0u);
}
// Takes the agent, while HeroDisable, HeroEnable and HeroDataSetValue take the hero id; the two
// numbers are not interchangeable.
void HeroDeactivate(AgentId agent) {
    LogMsg(LOG_TYPE_DEBUG, "HeroDeactivate(%u)", agent);
}
void HeroDisable(u32 hero) {
    LogMsg(LOG_TYPE_DEBUG, "HeroDisable(%u)", hero);
}
void HeroEnable(u32 hero) {
    LogMsg(LOG_TYPE_DEBUG, "HeroEnable(%u)", hero);
}
void HeroDataSetValue(u32 hero, u32 value) {
    LogMsg(LOG_TYPE_DEBUG, "HeroDataSetValue(%u, %u)", hero, value);
}
void MoraleSet(AgentId agent, u32 value) {
    LogMsg(LOG_TYPE_DEBUG, "MoraleSet(%u, %u)", agent, value);
}
