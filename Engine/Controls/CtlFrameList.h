// The frame list: a container control whose items are its own child frames, in sibling order and
// known by their child codes. It stacks them from the top (or lets the caller place and measure
// them), can keep them sorted, shows and hides single items and answers queries by code and by
// neighbourhood. The selectable frame list (CtlFrameListSelProc, built on CtlFrameListProc) adds a
// single selection and speaks the item protocol below with its items.
//
// Misuse is fatal: a code that names no item where one is required stops the client. An item code
// that may be absent (an id that came from a server, an entry that another message may already
// have removed) is looked up with CtlFrameListGetItemFrameId first.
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
// Places the items (in list order) inside the list's size pass.
using CtlFrameListLayoutFunc = void (*)(const TArray<FrameId> *items, const FrameMsgSize *size);
// Writes the size the list wants into *measure->size.
using CtlFrameListMeasureFunc = void (*)(const TArray<FrameId> *items, FrameMsgMeasure *measure);

int CtlFrameListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int CtlFrameListSelProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN = 0x2000,    // hidden items keep their place
    CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000,        // measures the widest item, not the whole width
    CTL_FRAMELIST_STYLE_KEEP_SELECTION = 0x8000,   // a released selection moves to a shown neighbour
    CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000,    // the first item added to an empty list is selected
};

enum : u32 {
    CTL_FRAMELIST_REL_AFTER = 0,   // towards the last item from the sibling
    CTL_FRAMELIST_REL_BEFORE = 1,  // towards the first item from the sibling
    CTL_FRAMELIST_REL_FIRST = 2,
    CTL_FRAMELIST_REL_LAST = 3,
};

enum : u32 {
    CTL_FRAMELIST_MSG_CLEAR = 70,
    CTL_FRAMELIST_MSG_ADD_ITEM = 71,          // data: CtlFrameListAddItemMsg *; result: FrameId or null
    CTL_FRAMELIST_MSG_REMOVE_ITEM = 72,       // data: the item code
    CTL_FRAMELIST_MSG_GET_ITEM = 73,          // data: CtlFrameListGetItemMsg *
    CTL_FRAMELIST_MSG_GET_SHOWN_ITEM = 74,    // data: CtlFrameListGetItemMsg *, hidden items skipped
    CTL_FRAMELIST_MSG_GET_ITEM_FRAME = 75,    // data: the item code; result: FrameId, 0 for none
    CTL_FRAMELIST_MSG_GET_ITEM_RECT = 76,     // data: the item code; result: Rect2f on the screen
    CTL_FRAMELIST_MSG_IS_EMPTY = 77,          // result: u32
    CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 78,     // data: the item code; result: u32
    CTL_FRAMELIST_MSG_MOVE_ITEM = 79,         // data: CtlFrameListMoveItemMsg *
    CTL_FRAMELIST_MSG_SORT = 80,
    CTL_FRAMELIST_MSG_RESORT_ITEM = 81,       // data: the item code
    CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC = 82,   // data: CtlFrameListLayoutFunc or null
    CTL_FRAMELIST_MSG_SET_MEASURE_FUNC = 83,  // data: CtlFrameListMeasureFunc or null
    CTL_FRAMELIST_MSG_SET_SORT_FUNC = 84,     // data: CtlFrameListSortFunc or null
    CTL_FRAMELIST_MSG_SHOW_ITEM = 85,         // data: CtlFrameListShowItemMsg *
    // Selectable list only.
    CTL_FRAMELIST_MSG_CLEAR_SELECTION = 86,
    CTL_FRAMELIST_MSG_GET_SELECTION = 87,     // result: CtlFrameListSelection
    CTL_FRAMELIST_MSG_SELECT_ITEM = 88,       // data: the item code
};

enum : u32 {
    CTL_FRAMELIST_NOTIFY_ITEM = 6,          // notifyData: a copy of the item's FrameMsgNotify
    CTL_FRAMELIST_NOTIFY_DESELECTED = 7,    // notifyData: the item code
    CTL_FRAMELIST_NOTIFY_SELECTED = 8,      // notifyData: the item code
};

struct CtlFrameListAddItemMsg {
    u32 styles;
    u32 childCode;
    FrameProc proc;
    void *createParam;
};
struct CtlFrameListGetItemMsg {
    u32 relation;
    u32 siblingCode;   // for AFTER and BEFORE; that item must exist
    FrameId *outItem;  // 0 when there is none; may be null
    u32 *outCode;      // 0 when there is none; may be null
};
struct CtlFrameListMoveItemMsg {
    u32 itemCode;
    u32 relation;
    u32 siblingCode;
};
struct CtlFrameListShowItemMsg {
    u32 itemCode;
    u32 show;
};
struct CtlFrameListSelection {
    u32 hasSelection;
    u32 selectedCode;  // the last selected code, kept after a deselection
};

// The item frame, 0 when the message was not answered.
FrameId CtlFrameListAddItem(FrameId listFrameId, u32 styles, u32 childCode, FrameProc frameProc, void *createParam);
void CtlFrameListClear(FrameId listFrameId);
void CtlFrameListRemoveItem(FrameId listFrameId, u32 itemCode);
void CtlFrameListGetItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId *outItem, u32 *outCode);
void CtlFrameListGetShownItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId *outItem, u32 *outCode);
// 0 when no item has the code.
FrameId CtlFrameListGetItemFrameId(FrameId listFrameId, u32 childCode);
void CtlFrameListGetItemRect(FrameId listFrameId, u32 itemCode, Rect2f *out);
// Hidden items count.
bool CtlFrameListIsEmpty(FrameId listFrameId);
bool CtlFrameListIsItemShown(FrameId listFrameId, u32 itemCode);
// The sort order is not checked again until the next sort.
void CtlFrameListMoveItem(FrameId listFrameId, u32 itemCode, u32 relation, u32 siblingCode);
void CtlFrameListSort(FrameId listFrameId);
void CtlFrameListResortItem(FrameId listFrameId, u32 itemCode);
void CtlFrameListSetLayoutFunc(FrameId listFrameId, CtlFrameListLayoutFunc func);
void CtlFrameListSetMeasureFunc(FrameId listFrameId, CtlFrameListMeasureFunc func);
// A new non-null function sorts at once.
void CtlFrameListSetSortFunc(FrameId listFrameId, CtlFrameListSortFunc func);
void CtlFrameListShowItem(FrameId listFrameId, u32 itemCode, bool show);
void CtlFrameListClearSelection(FrameId listFrameId);
// Writes the selected (or last selected) code; true while there is a selection.
bool CtlFrameListGetSelection(FrameId listFrameId, u32 *selectedCode);
void CtlFrameListSelectItem(FrameId listFrameId, u32 itemCode);
