// The start menu: the HUD button (child 110 of the game view), its popup list of items and the items
// dragged out onto the view as icons (children 114..130, code = item + 114), whose places live in
// window preferences.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    START_MENU_ITEMS = 17,   // item 17: none
    GM_START_MENU_ICON_CODE_FIRST = 114,
};

u32 GmStartMenuItemGetPref(u32 item);
// The item's coded text.
const char16_t *GmStartMenuItemGetText(u32 item);
// The item's key action and the first OS key bound to it (117 when none).
void GmStartMenuItemGetKey(u32 item, u32 *keyAction, u32 *osKey);
BOOL GmStartMenuIsItemShown(u32 item);
BOOL GmStartMenuIsItemAvailable(u32 item);
BOOL GmStartMenuIsItemEnabled(u32 item);
// The next item after *cursor bound to the key action; 17 when none is left.
u32 GmStartMenuNextItemForKey(u32 keyAction, u32 *cursor);

BOOL GmStartMenuIsIconPlaced(u32 item);
void GmStartMenuIconCreate(FrameId viewId, u32 item, u32 code);
void GmStartMenuIconPlace(FrameId viewId, u32 item, u32 code, const Coord2f *point);
void GmStartMenuIconRemove(FrameId viewId, u32 item, u32 code);
// Creation and path resync: the missing icons of the enabled, placed items, 16 down to 0.
void GmStartMenuCreateIcons(FrameId viewId);
// Runs an enabled item's activation; a disabled one does nothing.
void GmViewStartMenuActivate(FrameId viewId, u32 item);

int GmStartMenuBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);     // child 110
int GmStartMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // the popup
int GmStartMenuEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmStartMenuIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
