// The buttons of multi-page screens (wizards, character creation, the store): "Next", "Back" and
// the page title. Each names its base, label and styles when the frame asks for its base.
#pragma once

#include "Engine/Frame/Frame.h"

enum : u32 {
    UI_TEXT_BTN_BACK = 27,
    UI_TEXT_BTN_NEXT = 28,
};

// A default push button (Enter clicks it) labelled "Next", on UiCtlBtnProc.
int UiBtnNextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A cancel push button (Escape clicks it) labelled "Back", on UiCtlBtnProc.
int UiBtnPrevProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// UiCtlBtnProc with its label in the title text style (8); the procedure naming it as its base
// gives the text and styles.
int UiCtlBtnTitleProc(const FrameMsgHdr *hdr, void *msgData, void *result);
