// Stand-in for the item split dialog, which the item windows' unit builds. The game view opens it for
// a stack dropped on the world or on a bag slot. It is the shell's stand-in procedure (UiSeamProc):
// it records its messages, keeps its create parameter unread and notifies nothing; it also answers
// its target query with the target it was given.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Create parameter of the item split dialog (children 106 and 107 of the game view).
struct GmItemSplitCreateParam {
    u32 itemId;
    const char16_t *okText;
    const char16_t *promptText;
};
// Its notification 6 on OK: data -> this record.
struct GmItemSplitResult {
    u32 itemId;
    u32 quantity;
};
// The bag and slot a split dialog keeps for its caller.
struct GmItemSplitTarget {
    u32 bag;
    u32 slot;
};
enum : u32 {
    GM_ITEM_SPLIT_MSG_GET_TARGET = 70,   // result -> GmItemSplitTarget (required)
    GM_ITEM_SPLIT_MSG_SET_TARGET = 71,   // data -> GmItemSplitTarget
};
int GmItemSplitProc(const FrameMsgHdr *hdr, void *msgData, void *result);
