// Stand-ins for the item split and gold split dialogs, which the item windows' units build. The game
// view opens them for a stack or gold dropped on the world. Each is the shell's stand-in procedure
// (UiSeamProc): it records its messages, keeps its create parameter unread and notifies nothing; the
// split dialog also answers its target query with the target it was given.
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

// Create parameter of the gold split dialog (child 105 of the game view); its notification 6 on OK
// carries the amount as the data word.
struct GmGoldSplitCreateParam {
    const char16_t *promptText;
    const char16_t *okText;
};
int GmGoldSplitProc(const FrameMsgHdr *hdr, void *msgData, void *result);
