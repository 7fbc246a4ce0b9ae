// The game view: the frame that fills the screen while the player is in a map (child 6 of the
// game frame). It draws the world, owns the HUD, the floating dialogs and the agent-bound
// overlays, and turns input into world actions.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    CONTROL_DIRECTLY_MAPPED_TERM = 134,
    CONTROL_PARTY_MAIN = 89,
    CONTROL_PARTY_SPAWNED = 134,
    SHOW_TYPES = 4,
};

// Ranges of the agent-bound child codes.
enum : u32 {
    GM_VIEW_CODE_FLOATER = 0x1000000,
    GM_VIEW_CODE_BUBBLE = 0x2000000,
    GM_VIEW_CODE_NAME_TAG = 0x3000000,
    GM_VIEW_CODE_PARTY_TAG = 0x4000000,
};

// Create parameter: the connect flags; bit 0: a cinematic starts at once.
int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
u32 GmViewMakeCode(u32 rangeBegin, u32 id);
void GmViewSetShown(FrameId viewId, u32 code, BOOL show, unsigned showType);
void GmViewSetShownRange(FrameId viewId, unsigned showType, BOOL show);
// Width and height at the last layout; 0 after destroy.
void GmViewGetDims(float out[2]);
// The view flags (0 without a view).
u32 GmViewGetFlags();
