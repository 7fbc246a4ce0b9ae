// Core actions on a target: which world actions (attack, go to, talk, pick up, trade, use) fit an
// agent, which is the default, the order they are listed in, and the character-client request
// each makes; the call-out to the party; the target's action menu control.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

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

u32 GmCoreDefaultWorldAction(u32 agentId);
void GmCoreActionList(u32 targetId, TArray<u32> *out);
void GmCoreActionRun(u32 worldAction, u32 agentId, BOOL fromSingleClick);
void GmCoreActionExecute(const GmCoreActionTarget *target, u32 code);
int GmCoreActionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
