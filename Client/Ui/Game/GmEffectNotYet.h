// Stand-ins for the character client's call-out and buff-drop calls the effect icons make, which
// the character client does not offer yet. Each sends its game message through the character
// module's senders, as the character client's own call would.
#pragma once

#include "Base/Os/OsTypes.h"

// Game message 33 {agent, skill}.
void CharCliCalloutEffect(u32 agentId, u32 skillId);
// Game message 32 {source, buff}.
void CharCliCalloutUpkeep(u32 sourceAgentId, u32 buffId);
// Game message 40 {buffId} while a controlled character exists.
void CharCliBuffDrop(u32 buffId);
