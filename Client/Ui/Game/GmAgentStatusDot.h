// The strip of condition dots at the right end of an agent status row: up to four dots from the
// agent's status bits and the attack-combo icon from its combo state. Create parameter: the agent
// id (u32) as the pointer's value, 0 for none.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 CHAR_COMBO_STATES = 4;

enum : u32 {
    GM_AGENT_STATUS_DOT_MSG_SET_AGENT = 70,   // the agent id
};

// Children by code: the combo icon, then the dots of status bits 0x80, 0x2, 0x800 and 0x8000.
enum : u32 {
    GM_AGENT_STATUS_DOT_CHILD_COMBO = 0,
    GM_AGENT_STATUS_DOT_CHILDREN = 5,
};
constexpr u32 GM_AGENT_STATUS_DOT_STATUS_BITS = 0x8882;

int GmAgentStatusDotProc(const FrameMsgHdr *hdr, void *msgData, void *result);
