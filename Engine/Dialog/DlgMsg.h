// The message box: a modal popup with an optional image, a scrolling markup text, one to three
// push buttons in fixed sets and an optional check box. It lays them out itself, tells its parent
// which button or link was clicked and then closes itself (unless DLG_MSG_STYLE_KEEP_OPEN). It
// draws nothing of its own: the classes the game stacks on it answer DLG_MSG_MSG_GET_CLASSES with
// the classes that skin its buttons and text view.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

// Create parameter: the coded text of the message, or null.
int DlgMsgProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The image list all message boxes take their image from (by the image style bits); the box keeps
// a duplicate, released at EVENT_QUIT.
void DlgMsgSetImageList(HFrameImageList imageList);

enum : u32 {
    DLG_MSG_STYLE_BTN_CANCEL = 0x1000,  // with ok, or with yes and no; also FRAME_STYLE_FOCUSABLE
    DLG_MSG_STYLE_BTN_CHECK = 0x2000,   // a check box below the text
    DLG_MSG_STYLE_BTN_NO = 0x4000,
    DLG_MSG_STYLE_BTN_OK = 0x8000,
    DLG_MSG_STYLE_BTN_YES = 0x10000,
    DLG_MSG_STYLE_IMAGE_2 = 0x20000,
    DLG_MSG_STYLE_IMAGE_1 = 0x40000,
    DLG_MSG_STYLE_IMAGE_0 = 0x80000,
    DLG_MSG_STYLE_IMAGE_MASK = 0xE0000,
    DLG_MSG_STYLE_KEEP_OPEN = 0x100000, // stays open after a click
    DLG_MSG_STYLE_WIDE = 0x400000,      // the text measured 560 wide instead of 360
};
enum : u32 {
    DLG_MSG_CHILD_IMAGE = 0,
    DLG_MSG_CHILD_TEXT = 1,
    DLG_MSG_CHILD_BTN_CANCEL = 2,
    DLG_MSG_CHILD_BTN_CHECK = 3,
    DLG_MSG_CHILD_BTN_NO = 4,
    DLG_MSG_CHILD_BTN_OK = 5,
    DLG_MSG_CHILD_BTN_YES = 6,
};
enum : u32 {
    DLG_MSG_MSG_GET_CLASSES = 70,          // result: DlgMsgClasses, zeroed; answered by derived classes
    DLG_MSG_MSG_GET_CHECK = 71,            // result: int
    DLG_MSG_MSG_SET_TEXT = 72,             // data: coded text
    DLG_MSG_MSG_SET_BTN_CANCEL_TEXT = 73,  // data: coded text
    DLG_MSG_MSG_SET_CHECK = 74,            // data: bool
    DLG_MSG_MSG_SET_BTN_CHECK_TEXT = 75,   // data: coded text
    DLG_MSG_MSG_SET_BTN_NO_TEXT = 76,      // data: coded text
    DLG_MSG_MSG_SET_BTN_OK_TEXT = 77,      // data: coded text
    DLG_MSG_MSG_SET_BTN_YES_TEXT = 78,     // data: coded text
    DLG_MSG_MSG_SET_IMAGE = 79,            // data: const CtlImgImage *
};
enum : u32 {
    DLG_MSG_NOTIFY_LINK = 6,    // notifyData: the anchor id
    DLG_MSG_NOTIFY_CANCEL = 7,
    DLG_MSG_NOTIFY_CHECK = 8,   // notifyData: 1 checked, 0 unchecked
    DLG_MSG_NOTIFY_NO = 9,
    DLG_MSG_NOTIFY_OK = 10,
    DLG_MSG_NOTIFY_YES = 11,
};
// DLG_MSG_MSG_GET_CLASSES: the classes added to the buttons (the check box too) and the text view.
struct DlgMsgClasses {
    FrameProc button;
    FrameProc textView;
};
