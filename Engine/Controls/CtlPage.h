// The tab control: a row (or rows) of page buttons along the top and one visible page below them.
// Every page is a child frame made together with its button; a click on a button shows its page,
// hides the one before and tells the parent. A skin gives pages and buttons their look by
// answering CTL_PAGE_MSG_GET_METRICS with a class for each.
//
// A page's child code is a non-negative integer p; its button's child code is ~p, so button codes
// are the negative ones (as i32). A button code where a page code is required, or the reverse, is
// fatal.
#pragma once

#include "Engine/Controls/Ctl.h"

int CtlPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The child code a window usually gives its tab control.
constexpr u32 CTL_PAGE = 0;

enum : u32 {
    // Fewer than two buttons: the lone button is hidden and the page takes the whole control.
    CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000,
    CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000,  // measures as tall as the current page
    CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000,  // measures as wide as the current page
    CTL_PAGE_STYLE_MULTI_ROW = 0x20000,       // buttons that do not fit wrap instead of narrowing
};

enum : u32 {
    CTL_PAGE_MSG_ADD = 70,            // data: const CtlPageRecord *; result: FrameId of the page or null
    CTL_PAGE_MSG_DISABLE = 71,        // data: the page code
    CTL_PAGE_MSG_ENABLE = 72,         // data: the page code
    CTL_PAGE_MSG_GET_CURRENT = 73,    // result: i32, -1 for none
    CTL_PAGE_MSG_GET_PAGE_FRAME = 74, // data: the page code; result: FrameId, 0 for none
    CTL_PAGE_MSG_GET_PAGE_CODE = 75,  // data: a button code; result: i32
    CTL_PAGE_MSG_IS_ENABLED = 76,     // data: the page code; result: u32
    CTL_PAGE_MSG_SELECT = 77,         // data: the page code; not notified
    CTL_PAGE_MSG_GET_METRICS = 78,    // data: the single-page flag; result: CtlPageMetrics, prefilled
};

enum : u32 {
    CTL_PAGE_NOTIFY_CHANGED = FRAME_NOTIFY_EX,  // notifyData: the new page code, after a button click
    CTL_PAGE_NOTIFY_PAGE = 7,                   // notifyData: CtlPageNotifyPage * of a page's notification
};

struct CtlPageRecord {
    void *buttonParam;  // the button's create parameter (its coded label)
    u32 styles;
    u32 code;           // the page code, at least 0
    FrameProc proc;
    void *createParam;
};

struct CtlPageMetrics {
    FrameProc pageClass;    // added to every page; null: none
    FrameProc buttonClass;  // added to every button; null: none
    float leftMargin;       // of the button row
    float gap;              // between buttons
    float rowGap;           // between the button rows and the pages
    float rowHeight;
    float minWidth;         // of a button
};
constexpr CtlPageMetrics CTL_PAGE_DEFAULT_METRICS = {nullptr, nullptr, 0, 1, 0, 20, 0};

struct CtlPageNotifyPage {
    i32 pageCode;
    u32 notifyId;
    void *notifyData;
};

// The page frame.
FrameId CtlPageAddPage(FrameId frameId, void *buttonParam, u32 styles, u32 code, FrameProc proc, void *createParam);
// 0 when there is no such page.
FrameId CtlPageGetPageFrame(FrameId frameId, u32 pageCode);
i32 CtlPageGetPageCode(FrameId frameId, u32 btnCode);
bool CtlPageIsEnabled(FrameId frameId, u32 pageCode);
void CtlPageDisable(FrameId frameId, u32 pageCode);
void CtlPageEnable(FrameId frameId, u32 pageCode);
i32 CtlPageGetCurrent(FrameId frameId);
void CtlPageSelect(FrameId frameId, u32 pageCode);
