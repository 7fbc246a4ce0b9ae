// The game's small controls on top of the engine's: the web address button, the framed button,
// the hint panel, the shy text, the fading panel, the section panel and the plus button. (The
// divider lives with the drop menus, UiCtlMenu.h.)
#pragma once

#include "Engine/Frame/Frame.h"

// ---- web address button ----------------------------------------------------------------------------------
// A link text (CtlTextBtnProc) opening one of the fixed addresses; create parameter: the index.
int UiCtlUrlProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_URLS = 26;
constexpr u32 UI_CTL_URL_MSG_SET_INDEX = 81;   // data: the index
struct UiCtlUrlInfo {
    u32 urlId;
    u32 labelText;
};
const UiCtlUrlInfo *UiCtlUrlGetInfo(u32 index);

// ---- framed button ---------------------------------------------------------------------------------------
// A compact game button (child 0) inside the tip chrome; create parameter: the button's label.
// Messages 70 and up go to the button, its notifications 6 and up come again from this frame.
int UiCtlTipBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- hint panel ------------------------------------------------------------------------------------------
// Added with FrameAddClass(frame, UiCtlHintProc, flags).
int UiCtlHintProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_HINT_FLAG_CLOSE = 0x1,
    UI_CTL_HINT_FLAG_WARNING = 0x2,
    UI_CTL_HINT_FLAG_ALT = 0x4,
};

// ---- shy text --------------------------------------------------------------------------------------------
// A label (CtlTextProc) fading to 0.2 while the mouse is over a watched sibling.
int UiCtlTextShyProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_SHY_MSG_SET_SIBLING = 78;   // data: the sibling's child code, -1 none

// ---- fading panel ----------------------------------------------------------------------------------------
// At 70 % opacity, opaque while the mouse is in it or its descendants.
int UiCtlFadePanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- section panel and plus button -----------------------------------------------------------------------
int UiCtlSectionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A compact game button labelled "+".
int UiCtlPlusBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
