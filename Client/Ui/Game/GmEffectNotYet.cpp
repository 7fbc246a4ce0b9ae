/*
 * Passes each call straight to one request sender with its arguments unchanged; only the buff drop
 * first needs a controlled agent.
 */
#include "Client/Ui/Game/GmEffectNotYet.h"

#include "Client/Char/CharCli.h"
#include "Client/Char/CharMsgSend.h"

void CharCliCalloutEffect(u32 agentId, u32 skillId) {
    CharMsgSendRequest33(agentId, skillId);
}

void CharCliCalloutUpkeep(u32 sourceAgentId, u32 buffId) {
    CharMsgSendRequest32(sourceAgentId, buffId);
}

void CharCliBuffDrop(u32 buffId) {
    if (CharCliAgentGetControlled())
        CharMsgSendRequest40(buffId);
}
