// The bars around the store's product pages: the category tabs on top, the navigation bar at the
// bottom with its drop-down cart list, and the cart list and its lines (also the checkout page's
// read-only list).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- navigation bar ---------------------------------------------------------------------------
// Messages from the store frame (Store.h): STORE_PAGE_MSG_71 answers the cart button's rect
// (result Rect2f, the bar's client coordinates), STORE_NAV_MSG_EMPTY_CART clicks the leave
// button, STORE_NAV_MSG_CART_FILLED (data BOOL) lights the cart button.
int StoreNavBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_NAV_CHILD_CART = 0,
    STORE_NAV_CHILD_CHECKOUT = 1,
    STORE_NAV_CHILD_LEAVE = 2,
    STORE_NAV_CHILD_LIST = 3,
};
enum : u32 {
    STORE_NAV_NOTIFY_CHECKOUT = 70,
    STORE_NAV_NOTIFY_LEAVE = 71,
};
// The list's drop: width and full height, its gap to the bar's right edge and above the bar's top.
constexpr float STORE_NAV_LIST_WIDTH = 375;
constexpr float STORE_NAV_LIST_HEIGHT = 370;
constexpr float STORE_NAV_LIST_RIGHT = 10;
constexpr float STORE_NAV_LIST_ABOVE = 61;
constexpr float STORE_NAV_DROP_SMOOTH = 0.25f;
// The list shows once the drop passes this.
constexpr float STORE_NAV_LIST_SHOWN = 0.15f;

// Tests: the drop spring {smooth time, current, target, velocity} of a navigation bar.
bool StoreNavBarGetDropForTest(FrameId bar, float out[4]);
// Tests: one rendered frame of dt seconds, as FRAME_MSG_RENDER_DONE brings it.
void StoreNavBarRenderDoneForTest(FrameId bar, float dt);

// ---- category tabs ----------------------------------------------------------------------------
// Tab 0 opens store page 1, tab 1 store page 0 (STORE_MSG_GO_TO_PAGE).
int StoreCategoryTabsProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- cart list --------------------------------------------------------------------------------
// Read-only with frame style STORE_CART_LIST_STYLE_READ_ONLY, editable otherwise. The editable list
// notifies its parent STORE_CART_LIST_NOTIFY_HAS_LINE (data: BOOL the cart has a line), and its
// checkout and close buttons' clicks.
int StoreCartListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_CART_LIST_STYLE_READ_ONLY = 0x1000;
enum : u32 {
    STORE_CART_LIST_CHILD_VIEW = 0,
    STORE_CART_LIST_CHILD_CHECKOUT = 1,
    STORE_CART_LIST_CHILD_CLOSE = 2,
};
enum : u32 {
    STORE_CART_LIST_NOTIFY_HAS_LINE = 70,
    STORE_CART_LIST_NOTIFY_CHECKOUT = 71,
    STORE_CART_LIST_NOTIFY_CLOSE = 72,
};
// Adds the line of the store item at the end of the list, fading in.
void StoreCartListAddLine(FrameId list, u32 item);
// The frame list holding the lines (0 when the list has none).
FrameId StoreCartListGetLines(FrameId list);

// One line of the list. Create parameter: the store item index.
int StoreCartLineProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_CART_LINE_CHILD_REMOVE = 0,
    STORE_CART_LINE_CHILD_COUNT = 1,
    STORE_CART_LINE_CHILD_NAME = 2,
    STORE_CART_LINE_CHILD_PRICE = 3,
    STORE_CART_LINE_CHILD_ICON = 4,
};
enum : u32 {
    STORE_CART_LINE_MSG_GET_ITEM = 70,   // result: u32
    STORE_CART_LINE_MSG_SET_COUNT = 71,  // data: the count
    STORE_CART_LINE_MSG_GET_NAME_COLOUR_FOR_TEST = 73,  // result: u32
};
constexpr u32 STORE_CART_LINE_NAME_COLOUR = 0xFFF0F0F0u;
constexpr u32 STORE_CART_LINE_ZERO_COLOUR = 0xFFFF0000u;

// At least one line and no line with a count of 0.
BOOL StoreCartIsFilled();
