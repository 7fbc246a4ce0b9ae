// The drop list: a field showing the selected item that opens, below it or above it when there is
// no room below, a list of every item (a CtlListProc list, the drop list's child CTL_LIST). Items
// are coded texts decoded in the background, each with a caller value, optionally kept sorted by
// a caller function. A focusable drop list takes the focus and every key while open and finds
// items by typing their first letters.
#pragma once

#include "Engine/Controls/Ctl.h"

int CtlDropListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The child code of the open list.
constexpr u32 CTL_LIST = 0;
constexpr u32 CTL_DROPLIST_INDEX_NULL = 0xFFFFFFFFu;

// Create parameter: coded texts one after the other, each with its terminator, ended by an empty
// string; or null. The first item is selected when there is one.

enum : u32 {
    CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000,  // the open list lays each text out on one line
};

// Non-zero when A sorts before B; compares decoded texts.
using CtlDropListSortFunc = int (*)(const char16_t *textA, u32 valueA, const char16_t *textB, u32 valueB);

struct CtlDropListAdd {
    const char16_t *codedText;
    u32 value;
};
struct CtlDropListGetText {
    u32 index;
    u32 bufferChars;
    char16_t *buffer;
};
struct CtlDropListValue {
    u32 index;  // CTL_DROPLIST_MSG_SET_ITEM_VALUE: -1 for the last item
    u32 value;  // out with CTL_DROPLIST_MSG_GET_ITEM_VALUE
};
// CTL_DROPLIST_MSG_GET_LIST_PARAMS, asked of the drop list's own top class, zeroed: the class of
// the open list (null: the default list) and offsets of its placement.
struct CtlDropListParams {
    FrameProc listProc;
    float xOffset;
    float widthExtra;
    float yOffsetBelow;
    float yOffsetAbove;
};

enum : u32 {
    CTL_DROPLIST_MSG_ADD_ITEM = 70,               // CtlDropListAdd*
    CTL_DROPLIST_MSG_ADD_ITEM_NO_REDECODE = 71,   // CtlDropListAdd*: kept in its first language, unselectable when open
    CTL_DROPLIST_MSG_CLEAR = 72,
    CTL_DROPLIST_MSG_CLOSE = 73,
    CTL_DROPLIST_MSG_GET_COUNT = 74,              // u32* as the argument
    CTL_DROPLIST_MSG_GET_LIST_PARAMS = 75,        // out CtlDropListParams
    CTL_DROPLIST_MSG_GET_SELECTION = 76,          // u32* as the argument
    CTL_DROPLIST_MSG_GET_ITEM_TEXT = 77,          // CtlDropListGetText*
    CTL_DROPLIST_MSG_GET_ITEM_VALUE = 78,         // CtlDropListValue*
    CTL_DROPLIST_MSG_OPEN = 79,
    CTL_DROPLIST_MSG_SET_LIST_HEIGHT = 80,        // const float*
    CTL_DROPLIST_MSG_SET_SELECTION = 81,          // index, -1 for the last item; not notified
    CTL_DROPLIST_MSG_SET_SORT = 82,               // CtlDropListSortFunc or null
    CTL_DROPLIST_MSG_SET_ITEM_VALUE = 83,         // CtlDropListValue*
    CTL_DROPLIST_MSG_DRAW_TEXT = 84,              // FrameTextRecord*, sent to itself
};

enum : u32 {
    CTL_DROPLIST_NOTIFY_SELECT = 6,  // notifyData: the new index, when the player changes it
    CTL_DROPLIST_NOTIFY_CLOSED = 7,
    CTL_DROPLIST_NOTIFY_OPENED = 8,
};

void CtlDropListAddItem(FrameId frameId, const char16_t *codedText, u32 value);
void CtlDropListAddItemNoRedecode(FrameId frameId, const char16_t *codedText, u32 value);
void CtlDropListClose(FrameId frameId);
u32 CtlDropListGetCount(FrameId frameId);
u32 CtlDropListGetSelection(FrameId frameId);
void CtlDropListGetItemText(FrameId frameId, u32 index, u32 bufferChars, char16_t *buffer);
u32 CtlDropListGetItemValue(FrameId frameId, u32 index);
bool CtlDropListIsOpen(FrameId frameId);
void CtlDropListOpen(FrameId frameId);
void CtlDropListSetListHeight(FrameId frameId, float height);
void CtlDropListSetSelection(FrameId frameId, u32 index);
void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc sortFunc);
void CtlDropListSetItemValue(FrameId frameId, u32 index, u32 value);
