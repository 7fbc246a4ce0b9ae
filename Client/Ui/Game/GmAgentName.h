// The agent name label: an agent's or a party player's name and, beside it, the profession
// abbreviation with the level. Agent status rows carry one; create parameter unused.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_AGENT_NAME_STYLE_NO_LEVEL = 0x1000,   // the profession text without the level
    GM_AGENT_NAME_STYLE_NO_NAME = 0x2000,    // no name child
    GM_AGENT_NAME_STYLE_HALF = 0x4000,       // drawn at opacity 0.5
    GM_AGENT_NAME_STYLE_ALL_CHARS = 0x8000,  // every agent counts as a character
};

// Control messages; values travel in the data pointer unless said.
enum : u32 {
    GM_AGENT_NAME_MSG_SET_AGENT = 70,        // the agent id: cleared, then shows the agent
    GM_AGENT_NAME_MSG_SET_COLOR = 71,        // ARGB of both texts
    GM_AGENT_NAME_MSG_ENABLE = 72,           // BOOL: FALSE stops refreshing, TRUE refreshes again
    GM_AGENT_NAME_MSG_SET_TEXT_FLAGS = 73,   // text flags of both texts
    GM_AGENT_NAME_MSG_SET_PLAYER = 74,       // the player id: cleared, then shows the player
    GM_AGENT_NAME_MSG_SET_NAME = 75,         // const char16_t *: a coded name
    GM_AGENT_NAME_MSG_SET_PROFESSION = 76,   // const GmProfessionRecord *
};

constexpr u32 GM_AGENT_NAME_CHILD_NAME = 0;
constexpr u32 GM_AGENT_NAME_CHILD_PROFESSION = 1;

struct GmProfessionRecord {
    u32 primary;
    u32 secondary;   // 0: none
    int level;       // -1: none
};

int GmAgentNameProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Text 825 (primary) or 826 (primary and secondary) with the abbreviations and, unless level is
// -1, the level. A profession beyond the table counts as none (logged). The result lives in the
// text scratch buffers.
const char16_t *GmProfessionGetText(u32 primary, u32 secondary, int level);
// The same for the agent view's professions and level.
const char16_t *GmAgentGetProfessionText(u32 agentId, BOOL withLevel);
