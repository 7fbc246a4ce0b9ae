// The push button, also the base of check boxes, radio buttons and the game's skinned buttons. It
// keeps a label (coded and decoded, or literal), an optional image-list image, a checked and a
// pushed state; it clicks on the mouse, on its registered keys (default, cancel, the label's
// mnemonic) and on the gamepad, and groups radio buttons among its siblings. Its drawing comes in
// three pieces a derived procedure may replace: the background (FRAME_MSG_PAINT_BACKGROUND with
// flags 0), the check indicator (a paint-background request with flags 1, sized through
// CTL_BTN_MSG_GET_INDICATOR) and the label (CTL_BTN_MSG_DRAW_LABEL).
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

// Create parameter: a coded label or null.
int CtlBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_BTN_STYLE_CANCEL = 0x2000,          // Escape clicks it
    CTL_BTN_STYLE_DEFAULT = 0x4000,         // Enter and numpad Enter (with priority) and Space click it
    CTL_BTN_STYLE_TOGGLE = 0x8000,          // each click flips the checked state
    CTL_BTN_STYLE_ACT_ON_PRESS = 0x10000,   // the mouse clicks on the press, not the release
    CTL_BTN_STYLE_NO_INDICATOR = 0x20000,   // a toggle or radio button drawn without an indicator
    CTL_BTN_STYLE_RADIO = 0x40000,
    CTL_BTN_STYLE_GROUP = 0x80000,          // starts a new radio group
    CTL_BTN_STYLE_WIDTH_MASK = 0x300000,    // minimum width: 3, 4.5 or 6 heights
    CTL_BTN_STYLE_ENTER_SPACE = 0x400000,   // Enter, numpad Enter and Space without priority
};
enum : u32 {
    CTL_BTN_MSG_CLICK = 70,
    CTL_BTN_MSG_SET_CHECK = 71,        // data: bool
    CTL_BTN_MSG_GET_CHECK = 72,        // result: int
    CTL_BTN_MSG_IS_PUSHED = 73,        // result: int
    CTL_BTN_MSG_SET_IMAGE_INDEX = 74,  // data: the index
    CTL_BTN_MSG_SET_IMAGE_LIST = 75,   // data: HFrameImageList or null (duplicated)
    CTL_BTN_MSG_SET_CODED_TEXT = 76,   // data: const char16_t *
    CTL_BTN_MSG_SET_BLINK = 77,        // data: const float * seconds, or null to stop
    CTL_BTN_MSG_SET_TEXT = 78,         // data: const char16_t *
    CTL_BTN_MSG_DRAW_LABEL = 79,       // data: FrameMsgText {label, length, rect, align, text flags, blink phase}
    CTL_BTN_MSG_GET_INDICATOR = 80,    // result: CtlBtnIndicator, answered by a class that draws one
};
enum : u32 {
    CTL_BTN_NOTIFY_CLICK = 6,
    CTL_BTN_NOTIFY_CHECKED = 7,
    CTL_BTN_NOTIFY_UNCHECKED = 8,
};
struct CtlBtnIndicator {
    float height;
    float width;
    float gap;
};

void CtlBtnSetCheck(FrameId frameId, bool checked);
bool CtlBtnGetCheck(FrameId frameId);
bool CtlBtnIsPushed(FrameId frameId);
void CtlBtnSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlBtnSetText(FrameId frameId, const char16_t *text);
