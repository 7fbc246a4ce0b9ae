// The character action menu: a button that opens a small list of actions for one named character
// above itself. The player clicks an entry, or presses the button, drags onto an entry and
// releases; either way the button's parent gets notification GM_CHAR_ACTION_NOTIFY_CHOSEN with the
// entry's action. Pressing the button again, or anywhere outside the list, closes it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 CHAR_ACTIONS = 6;
constexpr u32 GM_CHAR_ACTION_NONE = CHAR_ACTIONS;
constexpr u32 GM_CHAR_ACTION_MASK = (1u << CHAR_ACTIONS) - 1;
// The name's longest form; a longer one is cut.
constexpr unsigned GM_CHAR_ACTION_NAME_CHARS = 20;

// Create parameter: bit i of the mask offers action i (the bits above 5 count for nothing).
struct GmCharActionCreate {
    u32 actionMask;
    const char16_t *name;
};

// Children of the button and of the list.
constexpr u32 GM_CHAR_ACTION_CHILD_LIST = 0;   // the list; its entries' codes are their actions
constexpr u32 GM_CHAR_ACTION_MSG_HIGHLIGHT = 70;   // to an entry: data non-zero lights it
constexpr u32 GM_CHAR_ACTION_ENTRY_NOTIFY_CLICK = 6;
constexpr u32 GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;    // notifyData: the action

int GmCharActionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmCharActionEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The action of the list's first entry whose screen rect holds the point; GM_CHAR_ACTION_NONE
// when none does.
u32 GmCharActionHitTest(FrameId list, const Coord2f &screenPoint);
// Whether the entry is lit (false for a frame that is no entry).
bool GmCharActionEntryIsLit(FrameId entry);
