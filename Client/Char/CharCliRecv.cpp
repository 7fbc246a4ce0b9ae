// The character client's message handlers: so far each writes one debug line of what it
// received (never text contents); the client's state changes land with its message handling.
#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsgInt.h"

void CharCliRecvFields(u32 msgId, unsigned wordCount, const u32 *) {
    LogMsg(LOG_TYPE_DEBUG, "Char: message 0x%x, %u words", msgId, wordCount);
}

void CharCliRecvAgentEvent(u32 type, AgentId agent, AgentId source, u32 value) {
    LogMsg(LOG_TYPE_DEBUG, "Char: event %u agent %u source %u value %u", type, agent, source, value);
}

void CharCliRecvAgentFloatEvent(u32 type, AgentId agent, AgentId source, float value) {
    LogMsg(LOG_TYPE_DEBUG, "Char: float event %u agent %u source %u value %g", type, agent, source,
           (double)value);
}

void CharCliRecvAttributes(AgentId agent, unsigned count, const u32 *ids, const u32 *bases,
                           const u32 *values) {
    LogMsg(LOG_TYPE_DEBUG, "Char: agent %u attributes %u", agent, count);
    for (unsigned i = 0; i < count; ++i)
        LogMsg(LOG_TYPE_DEBUG, "Char: attribute %u base %u value %u", ids[i], bases[i], values[i]);
}

void CharCliRecvMonsterComposite(u32 classIndex, unsigned count, const u32 *) {
    LogMsg(LOG_TYPE_DEBUG, "Char: class %u composite of %u dwords", classIndex, count);
}

void CharCliRecvHero(const CharHeroRecord *record, const char16_t *name) {
    LogMsg(LOG_TYPE_DEBUG, "Char: hero %u custom %u named %u", record->hero, record->custom,
           name ? 1u : 0u);
}

void CharCliRecvSkillPendingRelease(AgentId agent, u32 skill, u32 copy) {
    LogMsg(LOG_TYPE_DEBUG, "Char: agent %u skill %u copy %u released", agent, skill, copy);
}
