// Drop menus: a button that opens a popup list of entries filled by the menu's parent each time
// it opens (UI_CTL_DROPMENU_NOTIFY_FILL), reporting the chosen entry's value
// (UI_CTL_DROPMENU_NOTIFY_SELECT). The menu keeps no object: it is open while child 1 (the list)
// exists, and the button's user value is 1 from the list's destruction to the next render tick,
// so that the press that closed the list by clicking its button does not reopen it.
//
// UiCtlMenuBtn is the usual menu button and the icon of an entry; window classes derived from it
// (their FRAME_MSG_GET_BASE names UiCtlMenuBtnProc) answer its paint-background requests with art:
// kind 1/2 background down/up (layer 0), 4/5 face down/up with the button's value (layer 1), 3
// hover (layer 2).
#pragma once

#include "Client/Ui/Controls/UiCtl.h"

// ---- menu ------------------------------------------------------------------------------------------------
struct UiCtlDropMenuCreate {
    FrameProc buttonClass;
    void *buttonParam;
};
// An entry is created with &entryClass as its create parameter; the standard entry reads the
// fields after it.
struct UiCtlDropMenuEntry {
    u32 value;
    FrameProc entryClass;    // null: UiCtlDropMenuEntryProc
    FrameProc iconClass;     // null: no icon
    void *iconParam;
    const char16_t *codedLabel;   // null: no label
};

int UiCtlDropMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlDropMenuEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);

constexpr u32 CTL_LIST_ENTRIES = 1;
enum : u32 {
    UI_CTL_DROPMENU_MSG_ADD_ENTRY = 70,            // data: const UiCtlDropMenuEntry *; needs the open list
    UI_CTL_DROPMENU_MSG_ADD_DISABLED_ENTRY = 71,   // the same, disabled
    UI_CTL_DROPMENU_MSG_ADD_SEPARATOR = 72,        // result: the separator class, null for the divider
    UI_CTL_DROPMENU_MSG_GET_BUTTON = 73,           // result: FrameId *
    UI_CTL_DROPMENU_MSG_REFILL = 74,               // while open: clear and ask for the entries again
    UI_CTL_DROPMENU_MSG_SET_VALUE = 75,            // data: the button's value
};
enum : u32 {
    UI_CTL_DROPMENU_NOTIFY_FILL = 6,     // data 0: fill the list now
    UI_CTL_DROPMENU_NOTIFY_SELECT = 7,   // data: the chosen entry's value; the list is gone
};
// The standard entry notifies this when the left button is released inside it.
constexpr u32 UI_CTL_DROPMENU_ENTRY_NOTIFY_CLICK = 6;

// ---- menu button -----------------------------------------------------------------------------------------
enum : u32 {
    UI_CTL_MENU_BTN_HIGHLIGHT = 0x1,
    UI_CTL_MENU_BTN_DOWN = 0x2,
};
enum : u32 {
    UI_CTL_MENU_BTN_MSG_SET_HIGHLIGHT = 70,   // data: bool
    UI_CTL_MENU_BTN_MSG_SET_VALUE = 71,       // data: the value
    UI_CTL_MENU_BTN_MSG_SET_DOWN = 72,        // data: bool; no notification
};
enum : u32 {
    UI_CTL_MENU_BTN_NOTIFY_UP = 6,
    UI_CTL_MENU_BTN_NOTIFY_DOWN = 7,
};
// Style: no background, transparent to the mouse.
constexpr u32 UI_CTL_MENU_BTN_STYLE_ICON = 0x1000;
enum : u32 {
    UI_CTL_MENU_BTN_ART_BACK_DOWN = 1,
    UI_CTL_MENU_BTN_ART_BACK_UP = 2,
    UI_CTL_MENU_BTN_ART_HOVER = 3,
    UI_CTL_MENU_BTN_ART_FACE_DOWN = 4,
    UI_CTL_MENU_BTN_ART_FACE_UP = 5,
};

class UiCtlMenuBtn : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);
    void OnPaint(void *data) override;
    void OnCreate(void *data) override;
    void OnMouseButton(void *data) override;
    void OnMouseOver(void *data) override;
    void OnMeasure(void *data) override;

    u32 m_state = 0;
    u32 m_value = 0;

private:
    void SetState(u32 bit, bool on);
};
int UiCtlMenuBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- divider ---------------------------------------------------------------------------------------------
// A separator line; transparent to the mouse.
int UiCtlDividerProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_DIVIDER_STYLE_ALT = 0x1000,        // the alternate line art
    UI_CTL_DIVIDER_STYLE_FRAMED = 0x2000,     // the thick framed look
    UI_CTL_DIVIDER_STYLE_VERTICAL = 0x4000,
};
