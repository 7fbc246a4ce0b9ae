// The HUD customisation page of the options window (in game only).
//
// DlgCustomizeProc asks the game view for its customisable windows (UI_MSG_CUSTOMIZE_CHANGED) and
// puts a placement handle over each (UiCtlPlaceProc, children of the game view from the set's
// first handle code on) for as long as the page lives; closing it broadcasts
// UI_MSG_CUSTOMIZE_PLACEMENT and the handles go. Its buttons reset every window to its default
// place or put them back where they were when the page opened. DlgCustomizeListProc, inside the
// page's scroll view, holds a check box per window that shows or hides it.
#pragma once

#include "Engine/Frame/Frame.h"

int DlgCustomizeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Create parameter: the const GmCustomizeSet * the page was answered.
int DlgCustomizeListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    DLG_CUSTOMIZE_CHILD_RESET = 0,   // every window to its default place
    DLG_CUSTOMIZE_CHILD_REVERT = 1,  // every window back to its place at opening
    DLG_CUSTOMIZE_CHILD_LABEL_1 = 2,
    DLG_CUSTOMIZE_CHILD_LABEL_2 = 3,
    DLG_CUSTOMIZE_CHILD_HEADER = 4,
    DLG_CUSTOMIZE_CHILD_LIST = 5,    // scroll view whose page is the window list
    // To the window list: data const float *, the text column its boxes are at least as wide as.
    DLG_CUSTOMIZE_LIST_MSG_SET_COLUMN = 70,
};
