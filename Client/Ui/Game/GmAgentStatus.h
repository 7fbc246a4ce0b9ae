// One agent, or one party player, as a row: core-action control, name label, condition dots and
// up to two stat bars. Create parameter: the agent id (u32). Control messages: 70 agent id,
// 71 BOOL something to show, 72 player id, 73 BOOL selected, 74 coded name, 75 profession record.
// Ids and BOOLs travel as the data pointer's value; the agent id of the create parameter too.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,
};

int GmAgentStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- the rest of the row's api -------------------------------------------------------------------
constexpr u32 AGENT_STATUS_STYLE_NO_DOTS = 0x1000;
constexpr u32 AGENT_STATUS_STYLE_THIN = 0x2000;            // measured 8% of the width high; thin bar styles
constexpr u32 AGENT_STATUS_STYLE_CORE_ACTION = 0x4000;     // child 0, the core-action control
constexpr u32 AGENT_STATUS_STYLE_SELECTION = 0x8000;       // hover and selection on the bars, a yellow name
constexpr u32 AGENT_STATUS_STYLE_TRACK_VIEW = 0x40000;     // flag 0x8 follows the agent view's life
constexpr u32 AGENT_STATUS_STYLE_COMPACT = 0x80000;        // numbers on the bars, no label, no dots; call-outs
constexpr u32 AGENT_STATUS_STYLE_VIEW_HEALTH_COLOR = 0x100000;
constexpr u32 AGENT_STATUS_STYLE_TALL = 0x200000;
constexpr u32 AGENT_STATUS_STYLE_ANY_AGENT = 0x400000;     // a non-character still shows a full health bar

enum : u32 {
    AGENT_STATUS_MSG_SET_AGENT = 70,
    AGENT_STATUS_MSG_SHOW = 71,
    AGENT_STATUS_MSG_SET_PLAYER = 72,
    AGENT_STATUS_MSG_SET_SELECTED = 73,
    AGENT_STATUS_MSG_SET_NAME = 74,          // const char16_t *: coded
    AGENT_STATUS_MSG_SET_PROFESSION = 75,    // const GmProfessionRecord * (GmAgentName.h)
};

// Children by code.
enum : u32 {
    AGENT_STATUS_CHILD_CORE_ACTION = 0,
    AGENT_STATUS_CHILD_PARTY_MARKER = 1,
    AGENT_STATUS_CHILD_NAME = 2,
    AGENT_STATUS_CHILD_HEALTH = 3,
    AGENT_STATUS_CHILD_ENERGY = 4,
    AGENT_STATUS_CHILD_DOTS = 5,
};

// To the parent: selected by a click, or became the target, in an outpost.
constexpr u32 AGENT_STATUS_NOTIFY_SELECTED = 6;

// Tests: where the rows read the stat records (null: the agent view again).
struct AvStatBars;
typedef void (*GmAgentStatusStatSource)(u32 agentId, BOOL energy, AvStatBars *out);
void GmAgentStatusSetStatSourceForTest(GmAgentStatusStatSource source);
