// The dye page of character creation (the root's child 5, on the body page): one row per dyeable
// creation slot with the slot's item icon and a colour picker; the head row also toggles whether
// the helm is shown on the preview.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Create parameter: the CrContext.
int CrItemColorProc(const FrameMsgHdr *hdr, void *msgData, void *result);

constexpr u32 CR_ITEM_COLOR_ROWS = 5;
enum : u32 {
    // Rows are children 0..4 (creation slots 0..4), their labels 5..9.
    CR_ITEM_COLOR_CHILD_LABEL = 5,
    // A row's children.
    CR_ITEM_COLOR_ROW_SHOW_HEAD = 0,
    CR_ITEM_COLOR_ROW_ICON = 1,
    CR_ITEM_COLOR_ROW_COLORS = 2,
    // A row's messages.
    CR_ITEM_COLOR_MSG_SET_COLOR = 70,  // data: the item colour
    CR_ITEM_COLOR_MSG_SET_ITEM = 71,   // data: the item id
    CR_ITEM_COLOR_MSG_REFRESH = 72,
    // What a row tells the page.
    CR_ITEM_COLOR_NOTIFY_SHOW_HEAD = 6,  // data: u32 on
    CR_ITEM_COLOR_NOTIFY_COLOR = 7,      // data: u32 {creation slot, colour index}
};

// The offered dye colours in order; their count.
unsigned CrItemColorOffered(u32 *colors, unsigned max);
