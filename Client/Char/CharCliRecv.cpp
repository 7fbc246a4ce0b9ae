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

void CharCliRecvMonsterComposite(u32 classIndex, unsigned count, const u32 *) {
    LogMsg(LOG_TYPE_DEBUG, "Char: class %u composite of %u dwords", classIndex, count);
}

