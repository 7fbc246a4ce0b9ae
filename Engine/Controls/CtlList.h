// The multi-column list: rows of fields under fixed columns, an optional header row, one selected
// row and its own vertical scroll bar (child 0). Each field holds a coded text (decoded in the
// background and again on a language change), icons from the list's image list, a caller value
// and caller data, kept in one allocation per field.
//
// Row 0 is at the top unless CTL_LIST_STYLE_ORIGIN_BOTTOM stacks the rows from the bottom. The
// top row counts the rows scrolled past below the header; it is the scroll bar's position.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

int CtlListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

constexpr u32 CTL_LIST_INDEX_HEADER = 0;
constexpr u32 CTL_LIST_INDEX_NULL = 0xFFFFFFFFu;

enum : u32 {
    CTL_LIST_STYLE_HEADER = 0x2000,         // row 0 is a header: never selected nor scrolled
    CTL_LIST_STYLE_SCROLL_LEFT = 0x4000,
    CTL_LIST_STYLE_NO_SELECT = 0x8000,
    CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000, // rows stacked from the bottom up; not with the header
    CTL_LIST_STYLE_OWNER_DRAW = 0x20000,    // the parent draws and measures the fields
    CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000,
};

// Field state bits.
enum : u32 {
    CTL_LIST_STATE_UNSELECTABLE = 1,  // of a row's first field: keys skip the row, clicks refuse it
    CTL_LIST_STATE_SINGLE_LINE = 2,   // the text is not wrapped
};

// The record through which callers write, read and find fields.
struct CtlListItem {
    enum : u32 {
        FIELD_DATA = 1,
        FIELD_STATE = 2,
        FIELD_IMAGES = 4,
        FIELD_INDEX = 8,
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_STYLE = 0x40,  // own colour and text flags; without it the list's frame draws the text
    };
    u32 fieldMask;
    u32 dataBytes;
    const void *data;    // copied in; the buffer to read into
    u32 state;
    u32 imageCount;
    const u32 *images;   // indices into the list's image list; the buffer to read into
    u32 index;           // the row
    u32 column;          // ignored by a list of one column
    u32 value;
    u32 textChars;       // size of the buffer text points to, when reading
    char16_t *text;      // a coded text when writing, the decoded text's buffer when reading
    u32 color;
    u32 textFlags;
};

// Create parameter, or null for one column. widths holds columns - 1 fractions of the content
// width (the last column takes what remains); headerItems one item a column, with the header style.
struct CtlListCreate {
    u32 columns;
    const float *widths;
    CtlListItem *headerItems;
};

// CTL_LIST_MSG_GET_METRICS: asked of the list's own top class, zeroed; zeros are the defaults.
struct CtlListMetrics {
    FrameProc scrollClass;  // added to the scroll bar after creation
    float leftBorder;
    float bottomBorder;
    float rightBorder;
    float topBorder;
    float rowGap;
    float columnGap;
};

// CTL_LIST_MSG_REFRESH: -1 for every row or every column.
struct CtlListField {
    u32 row;
    u32 column;
};
// CTL_LIST_MSG_HIT_TEST: the point in list coordinates; row and column come back, -1 for none.
struct CtlListHitTest {
    float x, y;
    u32 row;
    u32 column;
};
// CTL_LIST_MSG_CLICK_ROW and CTL_LIST_MSG_RIGHT_CLICK_ROW: the point in list coordinates.
struct CtlListClickRow {
    u32 row;
    u32 unused;
    float x, y;
};
struct CtlListMoveRow {
    u32 srcIndex;
    u32 dstIndex;
};

enum : u32 {
    CTL_LIST_MSG_INSERT_ROW = 70,          // CtlListItem[columns]; index and column written back
    CTL_LIST_MSG_CLEAR = 71,               // every row but the header
    CTL_LIST_MSG_REMOVE_ROW = 72,          // row, or -1 for the selected row
    CTL_LIST_MSG_REFRESH = 73,             // CtlListField*
    CTL_LIST_MSG_FIND_ROW = 74,            // CtlListItem*: column and fields to match; index written
    CTL_LIST_MSG_HIT_TEST = 75,            // CtlListHitTest*
    CTL_LIST_MSG_SET_ITEM = 76,            // CtlListItem*
    CTL_LIST_MSG_GET_ROW_COUNT = 77,       // out u32, the header included
    CTL_LIST_MSG_GET_METRICS = 78,         // out CtlListMetrics (answered by skins)
    CTL_LIST_MSG_GET_TOP_ROW = 79,         // out u32
    CTL_LIST_MSG_GET_SELECTION = 80,       // out u32
    CTL_LIST_MSG_CLICK_ROW = 81,           // CtlListClickRow*
    CTL_LIST_MSG_MOVE_ROW = 82,            // CtlListMoveRow*
    CTL_LIST_MSG_RIGHT_CLICK_ROW = 83,     // CtlListClickRow*
    CTL_LIST_MSG_SET_IMAGE_LIST = 84,      // HFrameImageList or null; the list keeps its own reference
    CTL_LIST_MSG_GET_ITEM = 85,            // CtlListItem*: index -1 reads the selected row
    CTL_LIST_MSG_SCROLL_TO = 86,           // row
    CTL_LIST_MSG_ADD_SCROLL_CLASS = 87,    // FrameProc
    CTL_LIST_MSG_SELECT = 88,              // row or -1, not notified
    CTL_LIST_MSG_DRAW_TEXT = 89,           // FrameTextRecord*: a field's text (sent to itself)
    CTL_LIST_MSG_DRAW_TEXT_DISABLED = 90,  // the same for an unselectable field
    CTL_LIST_MSG_DRAW_TEXT_SELECTED = 91,  // the same for a field of the selected row
};

enum : u32 {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,         // CtlListNotifyPoint*
    CTL_LIST_NOTIFY_ROW_REMOVED = 7,          // the row index, before its fields are freed
    CTL_LIST_NOTIFY_CLICK = 8,                // CtlListNotifyClick*
    CTL_LIST_NOTIFY_DRAW_FIELD = 9,           // CtlListNotifyDrawField*
    CTL_LIST_NOTIFY_ROW_CLICKED = 10,         // CtlListNotifyRow*
    CTL_LIST_NOTIFY_MEASURE_FIELD = 11,       // CtlListNotifyMeasureField*; notifyParam: Coord2f* size
    CTL_LIST_NOTIFY_DRAG_END = 12,            // CtlListNotifyDrag*
    CTL_LIST_NOTIFY_DRAG_MOVE = 13,
    CTL_LIST_NOTIFY_DROP = 14,
    CTL_LIST_NOTIFY_DRAG_OVER = 15,
    CTL_LIST_NOTIFY_ROW_RIGHT_CLICKED = 16,   // CtlListNotifyRow*
    CTL_LIST_NOTIFY_SELECTION = 17,           // the selected row or -1
    CTL_LIST_NOTIFY_FIELD_ENTER = 18,         // CtlListNotifyField*
    CTL_LIST_NOTIFY_FIELD_LEAVE = 19,
};

// Points "in the parent" are in the parent's client coordinates; field points are relative to
// the field's lower-left corner.
struct CtlListNotifyPoint {
    u32 row;
    u32 column;
    Coord2f point;
};
struct CtlListNotifyClick {
    u32 row;
    u32 column;
    u32 value;
    Coord2f point;
    Coord2f fieldPoint;
    Coord2f fieldSize;
    u32 buttons;
    u32 modifiers;
};
// Owner draw: rect in field coordinates, position the field's lower-left corner in the list. The
// parent builds models at position + rect into models; the list adds them to its text layer.
struct CtlListNotifyDrawField {
    u32 row;
    u32 column;
    Rect2f rect;
    Coord2f position;
    TArray<HGrModel> *models;
};
struct CtlListNotifyRow {
    u32 row;
    Coord2f point;
};
struct CtlListNotifyMeasureField {
    u32 row;
    u32 column;
    float maxWidth;
    float maxHeight;
};
struct CtlListNotifyDrag {
    u32 row;
    u32 value;
    Coord2f point;
    FrameMsgDrag drag;
    Coord2f fieldPoint;
};
struct CtlListNotifyField {
    u32 row;
    u32 column;
    u32 value;
    Coord2f point;
    Coord2f fieldPoint;
};
