// Character creation's state bar: one button per page, side by side and centred on the bar. The
// current page's button is a band with the page's name; the others show a marker, ticked for the
// pages before the current one. A click jumps to that page. The bar also tells the preview frame
// how to frame the character for the page.
#pragma once

#include "Engine/Frame/Frame.h"

// Create parameter: the creation context (CrContext *).
int CrStateProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// A state button; create parameter CrStateBtnParam.
int CrStateBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct CrStateBtnParam {
    u32 index;
    u32 state;
    u32 layoutType;  // below CR_STATE_LAYOUT_TYPES
};

enum : u32 {
    CR_STATE_LAYOUT_TYPES = 2,
    CR_STATE_ART_MARKERS = 192410,  // 64 x 64: four 32 x 32 cells
    CR_STATE_ART_BAND = 192411,     // 64 x 32: a 16-texel cap each side of a stretchable middle
    CR_STATE_MARKER_DONE = 1,       // drawn over the marker of a page before the current one
    CR_STATE_MARKER = 2,
    CR_STATE_BTN_BOX = 32,          // a button's box; the current one is wider by its label
    CR_STATE_BTN_CAP = 16,
    CR_STATE_LABEL_GAP = 9,         // from the box down to the current button's label
    CR_STATE_BTN_CHILD_LABEL = 1,
    CR_STATE_BTN_MSG_SET_CURRENT = 96,  // data: the current state (u32)
};
