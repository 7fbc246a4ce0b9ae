// The scroll bar and the scroll view.
//
// CtlScrollProc: a position inside an inclusive integer range with a page size (the positions
// visible at once), drawn as two arrows, a track and a thumb. It never moves anything itself: it
// notifies its parent of the position it wants and the parent sets it. A vertical bar's positions
// grow downward (0 shows the top), a horizontal bar's to the right.
//
// CtlViewProc: a frame holding one page frame, an optional header above it and the scroll bars
// the page needs when it outgrows the view. Control messages (70 and up) and the focus sent to the
// view reach the page; the page's notifications pass up from the view.
#pragma once

#include "Engine/Controls/Ctl.h"

// ---- scroll bar -----------------------------------------------------------------------------------------
enum : u32 {
    CTL_SCROLL_STYLE_HORZ = 0x2000,
    CTL_SCROLL_STYLE_REVERSE = 0x4000,      // positions grow upward or leftward
    CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000,  // no track, no thumb
};

enum : u32 {
    CTL_SCROLL_MSG_GET_METRICS = FRAME_MSG_EX,  // out CtlScrollMetrics, asked of the bar's own top class
    CTL_SCROLL_MSG_GET_ELEMENT = 71,            // out u32: the pressed element, 0 none
    CTL_SCROLL_MSG_GET_SIZE = 72,               // out u32
    CTL_SCROLL_MSG_GET_POS = 73,                // out i32
    CTL_SCROLL_MSG_GET_RANGE = 74,              // out CtlScrollRange
    CTL_SCROLL_MSG_SCROLL_BY = 75,              // i32 amount: a quarter-second smooth scroll
    CTL_SCROLL_MSG_SHOW_RANGE = 76,             // CtlScrollRange*: the position that shows it
    CTL_SCROLL_MSG_SET_SIZE = 77,               // u32
    CTL_SCROLL_MSG_SET_POS = 78,                // i32, clamped, not notified
    CTL_SCROLL_MSG_SET_RANGE = 79,              // CtlScrollRange*
};

enum : u32 {
    CTL_SCROLL_NOTIFY_STEP_FORWARD = FRAME_NOTIFY_EX,
    CTL_SCROLL_NOTIFY_STEP_BACK = 7,
    CTL_SCROLL_NOTIFY_PAGE_FORWARD = 8,
    CTL_SCROLL_NOTIFY_PAGE_BACK = 9,
    CTL_SCROLL_NOTIFY_POS = 10,                 // notifyData: the wanted position (i32), clamped
};

// Elements: paint codes 1 to 4, hit codes 1 to 5.
enum : u32 {
    CTL_SCROLL_INC_ARROW = 1,
    CTL_SCROLL_DEC_ARROW = 2,
    CTL_SCROLL_TRACK = 3,          // paint: the track; hit: the track towards the increment arrow
    CTL_SCROLL_THUMB_PAINT = 4,    // paint: the thumb; hit: the track towards the decrement arrow
    CTL_SCROLL_HIT_TRACK_BACK = 4,
    CTL_SCROLL_HIT_THUMB = 5,
};

struct CtlScrollRange {
    i32 min;
    i32 max;
};
// Zeros mean the defaults (thickness 12, arrow length the bar's thickness).
struct CtlScrollMetrics {
    float thickness;
    float arrowLength;
};

int CtlScrollProc(const FrameMsgHdr *hdr, void *msgData, void *result);
void CtlScrollGetRange(FrameId frameId, CtlScrollRange *out);
// The page size is smaller than the count of positions.
bool CtlScrollCanScroll(FrameId frameId);

// ---- scroll view ---------------------------------------------------------------------------------------------
enum : u32 {
    CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000,
    CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000,
    CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000,
    CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000,
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000,
    CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000,
    CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000,
};

// Numbered down from the top so that controls built on the view keep 70 and up.
enum : u32 {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7FFFFFF3,       // u32 show
    CTL_VIEW_MSG_SET_VPOS = 0x7FFFFFF4,          // i32
    CTL_VIEW_MSG_SET_PAGE = 0x7FFFFFF5,          // CtlViewChild*
    CTL_VIEW_MSG_SET_LINE_STEP = 0x7FFFFFF6,     // i32
    CTL_VIEW_MSG_SET_HPOS = 0x7FFFFFF7,          // i32
    CTL_VIEW_MSG_SET_HEADER = 0x7FFFFFF8,        // CtlViewChild*
    CTL_VIEW_MSG_SET_SCROLL_RECT = 0x7FFFFFF9,   // Rect2f* in page coordinates
    CTL_VIEW_MSG_SHOW_SCROLL_BARS = 0x7FFFFFFA,  // u32 visible
    CTL_VIEW_MSG_GET_VSCROLL = 0x7FFFFFFB,       // out CtlScrollState
    CTL_VIEW_MSG_GET_PAGE = 0x7FFFFFFC,          // out FrameId
    CTL_VIEW_MSG_GET_SCROLL_CLASS = 0x7FFFFFFD,  // out FrameProc added to every bar made
    CTL_VIEW_MSG_GET_HSCROLL = 0x7FFFFFFE,       // out CtlScrollState
    CTL_VIEW_MSG_GET_HEADER = 0x7FFFFFFF,        // out FrameId
};
constexpr u32 CTL_VIEW_NOTIFY_PAGE_RESIZED = 0x7FFFFFFF;

// A page or header to create; also the view's create parameter (or null).
struct CtlViewChild {
    u32 styles;
    FrameProc proc;
    void *createParam;
};
// A bar's state, all zero without the bar.
struct CtlScrollState {
    u32 size;
    i32 min;
    i32 max;
    i32 pos;
};
// CTL_VIEW_NOTIFY_PAGE_RESIZED's data.
struct CtlViewPageResized {
    Coord2f pageBefore;
    CtlScrollState hBefore, vBefore;
    Coord2f pageAfter;
    CtlScrollState hAfter, vAfter;
};

int CtlViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
void CtlViewShowHeader(FrameId frameId, bool show);
void CtlViewSetVScrollPos(FrameId frameId, i32 pos);
void CtlViewSetPage(FrameId frameId, u32 styles, FrameProc proc, void *createParam);
void CtlViewSetLineStep(FrameId frameId, i32 step);
void CtlViewSetHScrollPos(FrameId frameId, i32 pos);
void CtlViewSetHeader(FrameId frameId, u32 styles, FrameProc proc, void *createParam);
void CtlViewSetScrollRect(FrameId frameId, const Rect2f *rect);
void CtlViewShowScrollBars(FrameId frameId, bool visible);
void CtlViewGetVScroll(FrameId frameId, CtlScrollState *out);
FrameId CtlViewGetPageFrame(FrameId frameId);
void CtlViewGetHScroll(FrameId frameId, CtlScrollState *out);
FrameId CtlViewGetHeaderFrame(FrameId frameId);
