// Core actions on a target: which world actions (attack, go to, talk, pick up, trade, use) fit an
// agent, which is the default, the order they are listed in, and the character-client request
// each makes; the call-out to the party; the target's action menu control.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

struct AgentPoint;

enum : u32 {
    CORE_ACTION_CALL_OUT    = 3,
    CORE_ACTION_WORLD_FIRST = 24,
    CORE_ACTION_WORLD_TERM  = 30,
    CORE_ACTIONS            = 31,
    CORE_ACTION_PLACEHOLDER = 31,   // the menu's entry when nothing fits
    WORLD_ACTIONS           = 6,
};

// World actions (code - CORE_ACTION_WORLD_FIRST); WORLD_ACTIONS: none.
enum : u32 {
    WORLD_ACTION_ATTACK,
    WORLD_ACTION_GO_TO,
    WORLD_ACTION_TALK,
    WORLD_ACTION_PICK_UP,
    WORLD_ACTION_TRADE,
    WORLD_ACTION_USE,
};

// The core-action control's target.
struct GmCoreActionTarget {
    FrameId frameId;
    u32 agentId;
    char16_t decodedName[20];
    u32 value1;
    u32 value2;
};

// Control messages of GmCoreActionProc; each clears the other target fields and rebuilds an open
// menu (child 0).
enum : u32 {
    GM_CORE_ACTION_MSG_SET_AGENT = 70,   // data: the agent id (valid)
    GM_CORE_ACTION_MSG_SET_NAME = 71,    // data: const char16_t *, the decoded name
    GM_CORE_ACTION_MSG_SET_VALUE1 = 72,  // data: the value
    GM_CORE_ACTION_MSG_SET_VALUE2 = 73,  // data: the value
};
constexpr u32 GM_CORE_ACTION_CHILD_MENU = 0;

// The agent must be valid. WORLD_ACTIONS: none.
u32 GmCoreDefaultWorldAction(u32 agentId);
// Replaces *out with the codes of the target's menu: the default world action first, the call-out
// last.
void GmCoreActionList(u32 targetId, TArray<u32> *out);
// The call-out is added when not from a single click and key action 148 is held.
void GmCoreActionRun(u32 worldAction, u32 agentId, BOOL fromSingleClick);
void GmCoreActionExecute(const GmCoreActionTarget *target, u32 code);
// Calls the agent out to the party (CORE_ACTION_CALL_OUT).
void GmCoreActionCallOut(u32 agentId);
// The text id of a code's menu entry (CORE_ACTION_PLACEHOLDER included).
u32 GmCoreActionGetTextId(u32 code, u32 agentId);
int GmCoreActionProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Tests: where "go to" walks instead of the walking module (null: walking again).
void GmCoreActionSetWalkForTest(void (*walk)(const AgentPoint *point));
