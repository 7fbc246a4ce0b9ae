// One agent, or one party player, as a row: core-action control, name label, condition dots and
// up to two stat bars. Create parameter: the agent id (u32). Control messages: 70 agent id,
// 71 BOOL something to show, 72 player id, 73 BOOL selected, 74 coded name, 75 profession record.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,
};

int GmAgentStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result);
