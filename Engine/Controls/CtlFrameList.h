// The frame list's item protocol: the messages a list sends its items and the notifications an
// item sends the list, and the comparison a sorted list keeps its items in.
#pragma once

#include "Engine/Controls/Ctl.h"

enum : u32 {
    CTL_FRAMELIST_ITEM_MSG_DESELECT = 70,  // the item is no longer selected
    CTL_FRAMELIST_ITEM_MSG_SELECT = 71,    // the item is now selected
};
enum : u32 {
    CTL_FRAMELIST_ITEM_NOTIFY_DESELECT = 6,  // the item gives up the selection
    CTL_FRAMELIST_ITEM_NOTIFY_SELECT = 7,    // the item asks to be selected
};

// Non-zero when item a sorts strictly after item b; a sorted list keeps ascending order of it.
using CtlFrameListSortFunc = int (*)(FrameId a, FrameId b);
