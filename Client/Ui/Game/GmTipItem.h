// Item tooltips: the item's name over its description, from the item client's coded texts, within
// at most 400 units; the pair tooltip shows two items (a weapon set's) one above the other. Both
// rebuild when the item client announces that an item's texts changed.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The text flags the game's windows pass.
constexpr u32 GM_TIP_ITEM_TEXT_FLAGS = 255;
// The widest a tooltip lays out.
constexpr float GM_TIP_ITEM_MAX_WIDTH = 400;
// Tooltip style: texts for the level of the character owning the item (not built: level 0).
constexpr u32 GM_TIP_ITEM_STYLE_OWNER_LEVEL = 0x1000;

// Create records for FrameSetTip.
struct GmTipItemCreate {
    u32 itemId;
    u32 textFlags;
};
static_assert(sizeof(GmTipItemCreate) == 8);
struct GmTipItemPairCreate {
    u32 itemA;
    u32 itemB;
    u32 textFlags;
};
static_assert(sizeof(GmTipItemPairCreate) == 12);

// Text children: item A's name and description, then item B's.
enum : u32 {
    GM_TIP_ITEM_CHILD_DESCRIPTION = 0,
    GM_TIP_ITEM_CHILD_NAME = 1,
    GM_TIP_ITEM_CHILD_DESCRIPTION_B = 2,
    GM_TIP_ITEM_CHILD_NAME_B = 3,
};

int GmTipItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmTipItemPairProc(const FrameMsgHdr *hdr, void *msgData, void *result);
