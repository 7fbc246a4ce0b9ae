// The game's small controls on top of the engine's: the web address button, the framed button,
// the hint panel, the shy text, the fading panel, the section panel and the plus button. (The
// divider lives with the drop menus, UiCtlMenu.h.)
#pragma once

#include "Client/Mission/MissionCli.h"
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

// ---- animated selection ----------------------------------------------------------------------------------
// A border whose texture runs around the client rect; style 0x1000 is the thin, slow look.
int UiCtlAnimSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_ANIMSEL_STYLE_THIN = 0x1000;
constexpr u32 UI_CTL_ANIMSEL_MSG_GET_STATE = 70;   // result: float[2] {offset, speed}
struct UiCtlRingVertex {
    float x, y, z;
    float u, v;
};
// A ring between the unit rect and the unit rect inset by width: five stations (top-left, top-right,
// bottom-right, bottom-left, top-left) at u 0 to 1, outer vertices at vOuter, inner at vInner.
void UiCtlAnimSelectionBuildRing(float width, float vOuter, float vInner, UiCtlRingVertex vertices[10],
                                 u16 indices[24]);
// The texture offset (0 to 1) and speed of a selection frame.
float UiCtlAnimSelectionGetOffset(FrameId frameId);
float UiCtlAnimSelectionGetSpeed(FrameId frameId);

// ---- group header ----------------------------------------------------------------------------------------
// An expand toggle ("CheckOpen") and a clickable group name ("TxtName"); create parameter: the
// coded name. Notifies UI_CTL_GROUP_NOTIFY_TOGGLED with 1 when the group opened, 0 when it closed.
int UiCtlGroupHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_GROUP_STYLE_STATIC = 0x1000,      // the toggle hidden, the name disabled
    UI_CTL_GROUP_STYLE_NAME_NO_MOUSE = 0x2000,
};
enum : u32 {
    UI_CTL_GROUP_MSG_IS_OPEN = 70,        // result: u32 *
    UI_CTL_GROUP_MSG_GET_NAME = 71,       // result: TArray<char16_t> *, the decoded name and terminator
    UI_CTL_GROUP_MSG_SET_OPEN = 72,       // data: bool; no notification
    UI_CTL_GROUP_MSG_SET_NAME = 73,       // data: coded text
};
enum : u32 {
    UI_CTL_GROUP_NOTIFY_TOGGLED = 6,   // data: 1 opened, 0 closed
    UI_CTL_GROUP_NOTIFY_DECODED = 7,   // data: the decode request's value
};

// ---- hide-interface button -------------------------------------------------------------------------------
// A toggle (UiCtlBtnProc): checked, it hides the interface after a one-second wait and a ten-second
// count in its label; any mouse move, mouse press or key press shows it again and restarts the
// wait. Only one lives: creating one destroys the previous. CTL_BTN_MSG_SET_CHECK arms or disarms
// it like a click.
int UiCtlHideUiProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_TEXT_HIDE_UI = 50513;
// Whether the live button's input handlers are registered (none when there is no button).
bool UiCtlHideUiHandlersRegistered();

// ---- wiki link -------------------------------------------------------------------------------------------
// A link text (child 0) opening a fixed address or the wiki page of a quest, guild, map, skill or
// profession; its tooltip shows the address (only the host for wiki pages).
int UiCtlWebLinkProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 CHALLENGES = 1452;
enum : u32 {
    UI_CTL_LINK_FIXED = 0,
    UI_CTL_LINK_QUEST = 1,
    UI_CTL_LINK_GUILD = 2,
    UI_CTL_LINK_MAP = 3,
    UI_CTL_LINK_SKILL = 4,
    UI_CTL_LINK_PROFESSION = 5,
    LINK_TYPES = 6,
};
enum : u32 {
    UI_CTL_WEBLINK_STYLE_TALL = 0x1000,            // 8 units taller than the link text
};
enum : u32 {
    UI_CTL_WEBLINK_MSG_SET_URL = 70,              // data: the address id (1 to URL_IDS - 1)
    UI_CTL_WEBLINK_MSG_SET_QUEST = 71,            // data: the challenge id
    UI_CTL_WEBLINK_MSG_SET_GUILD = 72,            // data: const char16_t * guild name, not empty (copied)
    UI_CTL_WEBLINK_MSG_SET_MAP = 73,              // data: const UiCtlWebLinkMap *
    UI_CTL_WEBLINK_MSG_SET_SKILL = 74,            // data: the skill id
    UI_CTL_WEBLINK_MSG_SET_PROFESSION = 75,       // data: the profession
    UI_CTL_WEBLINK_MSG_GET_TEXT = 76,             // data: TArray<char16_t> *, the label's decoded text
    UI_CTL_WEBLINK_MSG_GET_PAGE_AVAILABLE = 77,   // data: u32 *
    UI_CTL_WEBLINK_MSG_SET_LABEL = 78,            // data: coded text
    UI_CTL_WEBLINK_MSG_GET_ADDRESS = 79,          // data: char * buffer; result: unsigned * its bytes
};
constexpr u32 UI_CTL_WEBLINK_NOTIFY_DECODED = 7;
struct UiCtlWebLinkMap {
    u32 missionId;
    u32 missionMap;
};
// The link's address into url (chars bytes); the tooltip's text of an address.
void UiCtlWebLinkGetAddress(FrameId frameId, char *url, unsigned chars);
void UiCtlWebLinkTipText(const char *address, char *out, unsigned chars);

// ---- placement handle ------------------------------------------------------------------------------------
// While placements are customised: an overlay over a sibling window (the target) that moves and
// resizes it and stores its placement in the window preference.
int UiCtlPlaceProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct UiCtlPlaceCreate {
    u32 targetCode;
    u32 windowPref;
};
constexpr u32 UI_MSG_CUSTOMIZE_PLACEMENT = 0x10000174;   // placement handles destroy themselves
constexpr u32 UI_MSG_NET_CANCEL = 0x10000175;            // data: show flag
// Nonclient elements of the handle: the eight handle squares, then the whole rect (move).
enum : u32 {
    UI_CTL_PLACE_TOPLEFT = 4,
    UI_CTL_PLACE_TOPRIGHT = 5,
    UI_CTL_PLACE_BOTTOMRIGHT = 6,
    UI_CTL_PLACE_BOTTOMLEFT = 7,
    UI_CTL_PLACE_TOP = 8,
    UI_CTL_PLACE_RIGHT = 9,
    UI_CTL_PLACE_BOTTOM = 10,
    UI_CTL_PLACE_LEFT = 11,
    UI_CTL_PLACE_MOVE = 12,
};
