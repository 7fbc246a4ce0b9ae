// The game's look of the engine controls. A skin is a frame procedure stacked on an engine control
// (as the procedure given to FrameCreate, naming the control as its base, or added with
// FrameAddClass) that answers the control's paint codes and metric queries with the game's art,
// colours and measures. A request a skin completes stops there; everything else goes on to the
// lower classes. Art is named by archive file id.
#pragma once

#include "Engine/Frame/Frame.h"

// ---- buttons ------------------------------------------------------------------------------------
// Push buttons, toggles and check boxes; the face is drawn only with CTL_BTN_STYLE_NO_INDICATOR
// (the game's push buttons carry it). Class flags (FrameSetClassFlags on UiCtlBtnProc):
enum : u32 {
    UI_CTL_BTN_FLAG_COMPACT = 0x01,        // the second art set, thinner insets
    UI_CTL_BTN_FLAG_MIN_WIDTH_100 = 0x02,
    UI_CTL_BTN_FLAG_MIN_WIDTH_120 = 0x04,
};
int UiCtlBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Expand and collapse toggles of group headers and lists (adds the toggle and act-on-press styles).
int UiCtlBtnExpandProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Flat buttons: a face only while pushed or hovered; also the candidate page buttons.
int UiCtlFlatBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Message boxes: their buttons wear UiCtlBtnProc, their text view UiCtlViewProc.
int UiCtlMsgBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- views, bars, lists -------------------------------------------------------------------------
int UiCtlViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlScrollProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlSliderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Title labels on a banner: white, text style 8.
int UiCtlBannerProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlDropListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The list a drop list opens.
int UiCtlDropListPopupProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Selectable rows of game lists and of autocomplete lists.
int UiCtlTextSelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Plain game labels (text style 8); with style 0x20000 half a text line above and below.
int UiCtlTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlTextStyle3Proc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- panels -------------------------------------------------------------------------------------
// Panels and backgrounds of game windows (an added class or a frame procedure). Class flags:
enum : u32 {
    UI_CTL_PANEL_FLAG_OVERLAY = 0x01,  // art 144524 on content layer 9 instead of a background
    UI_CTL_PANEL_FLAG_ART_B = 0x02,
    UI_CTL_PANEL_FLAG_ART_C = 0x04,
    UI_CTL_PANEL_FLAG_THIN = 0x08,     // wins over B, C and D
    UI_CTL_PANEL_FLAG_ART_D = 0x10,
    UI_CTL_PANEL_FLAG_FADED = 0x20,    // the background at colour 0x80FFFFFF
};
int UiCtlPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The skin border of the game's panels, an added class of its own: the panel's art, layer,
// fade and insets for the same class flags (the standard border without any of 0x02 to 0x10).
int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- edit boxes ---------------------------------------------------------------------------------
// Edit boxes: UiCtlEditBoxProc is added on creation and gives the look.
int UiCtlEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlEditBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Autocomplete edit boxes: UiCtlEditBoxProc is added on creation.
int UiCtlEditAutoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The input-method windows of edit boxes, on a panel (flag 0x04).
int UiCtlImeCandProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlImeReadingProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The suggestion list of autocomplete edit boxes, drawn upside down when it opens above its edit.
int UiCtlPopupViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// An edit box with a label beside it (a control-instance class). Create parameter:
struct UiCtlLabeledEditParams {
    u32 editStyles;
    const char16_t *codedLabel;
};
enum : u32 {
    UI_CTL_LABELED_EDIT_CHILD_EDIT = 0,
    UI_CTL_LABELED_EDIT_CHILD_LABEL = 1,
    UI_CTL_LABELED_EDIT_MSG_GET_LABEL_SIZE = 82,  // result: Coord2f
    UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR = 83,  // data: const u32 *
};
int UiCtlLabeledEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);
Coord2f UiCtlLabeledEditGetLabelSize(FrameId frameId);
void UiCtlLabeledEditSetLabelColor(FrameId frameId, u32 argb);

// ---- tab pages ----------------------------------------------------------------------------------
int UiCtlTabPagesProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlTabBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlTabPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
