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
    GM_START_MENU_SEPARATOR = 17,   // in the popup order
};

// Item flags: visibility rules, then availability rules.
enum : u32 {
    GM_START_MENU_PRIVILEGED = 0x1,             // shown: privileged accounts only
    GM_START_MENU_PRIVILEGED_OR_GM = 0x2,       // shown: privileged accounts or game masters
    GM_START_MENU_EXPLORABLE = 0x10,            // shown: explorable maps only
    GM_START_MENU_OUTPOST = 0x200,              // shown: outposts only
    GM_START_MENU_OBSERVER = 0x100,             // shown: observers only
    GM_START_MENU_NOT_OBSERVER = 0x80,          // shown: not for observers
    GM_START_MENU_NEEDS_FLAG_40000 = 0x800,     // available: explorable maps with mission flag 0x40000
    GM_START_MENU_OUTPOST_ONLY = 0x400,         // available: not outside outposts
    GM_START_MENU_NOT_OBSERVING = 0x40,         // available: not while observing
    GM_START_MENU_NOT_TYPE_4 = 0x4,             // available: not in missions of type 4
    GM_START_MENU_NOT_FLAG_80000 = 0x1000,      // available: not with mission flag 0x80000
    GM_START_MENU_SCORES = 0x2000,              // available: flag 0x40000 explorable maps, or a score entry
    GM_START_MENU_NOT_CHAPTER_FIVE = 0x8,       // available: not in explorable maps of chapter five
};

// What an item does when activated.
enum : u32 {
    GM_START_MENU_DIALOG = 0,         // toggles its floating dialog
    GM_START_MENU_OPTIONS_MENU,       // broadcasts UI_MSG_OPTIONS_MENU
    GM_START_MENU_OPTIONS_MENU_2,     // broadcasts UI_MSG_OPTIONS_MENU_2
    GM_START_MENU_WORLD_MAP,          // toggles the world map overlay
    GM_START_MENU_PARTY_WINDOW,       // toggles the party window
    GM_START_MENU_LEAVE_OBSERVING,    // asks whether to leave observation
};

struct GmStartMenuItem {
    u32 text;
    u32 textChapterFive;   // the text in maps of chapter five
    u32 keyAction;
    u32 flags;
    u32 windowPref;
    u32 activation;
    u32 dialog;            // GM_START_MENU_DIALOG: the floating dialog's index
};
const GmStartMenuItem *GmStartMenuGetItems(unsigned *count);
// The popup's items top-down; GM_START_MENU_SEPARATOR between groups.
const u32 *GmStartMenuGetPopupOrder(unsigned *count);

// What the rules read of the game state.
struct GmStartMenuEnv {
    u32 map;            // MISSION_MAP_OUTPOST, _GAME or MISSION_MAPS
    BOOL observer;
    BOOL privileged;
    BOOL gameMaster;
    u32 missionFlags;
    u32 missionType;
    BOOL chapterFive;
    BOOL inParty;
    BOOL hasScores;     // the character has at least one score entry
};
void GmStartMenuGetEnv(GmStartMenuEnv *out);
// Tests: the rules read this instead of the clients (null: the clients again).
void GmStartMenuSetEnvForTest(const GmStartMenuEnv *env);

u32 GmStartMenuItemGetPref(u32 item);
// The item's coded text.
const char16_t *GmStartMenuItemGetText(u32 item);
// The item's key action and the first OS key bound to it (117 when none).
void GmStartMenuItemGetKey(u32 item, u32 *keyAction, u32 *osKey);
BOOL GmStartMenuIsItemShown(u32 item);
BOOL GmStartMenuIsItemAvailable(u32 item);
BOOL GmStartMenuIsItemEnabled(u32 item);
// The next item at or after *cursor bound to the key action, *cursor moved past it; 17 when none
// is left. Start with *cursor = 0.
u32 GmStartMenuNextItemForKey(u32 keyAction, u32 *cursor);

BOOL GmStartMenuIsIconPlaced(u32 item);
void GmStartMenuIconCreate(FrameId viewId, u32 item, u32 code);
// point: the icon's lower-left corner in the view.
void GmStartMenuIconPlace(FrameId viewId, u32 item, u32 code, const Coord2f *point);
void GmStartMenuIconRemove(FrameId viewId, u32 item, u32 code);
// Creation and path resync: the missing icons of the enabled, placed items, 16 down to 0.
void GmStartMenuCreateIcons(FrameId viewId);
// Runs an enabled item's activation; a disabled one does nothing.
void GmViewStartMenuActivate(FrameId viewId, u32 item);

// The party window (child 89): players open and close it; observers show or hide theirs (and the
// extra ones) and keep the choice in preference flag 36.
void GmStartMenuPartyWindowToggle(FrameId viewId);
// The prompt (child 87) whose yes (notification 11) leaves observation.
void GmStartMenuLeaveObservingPrompt(FrameId viewId);

int GmStartMenuBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);     // child 110
int GmStartMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // the popup
int GmStartMenuEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Create parameter: the item (an integer in the pointer).
int GmStartMenuIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- what the menu tells the view ------------------------------------------------------------------
enum : u32 {
    GM_START_MENU_BAR_MSG_TOGGLE = 81,          // key action 303: opens or closes the popup
    GM_START_MENU_NOTIFY_ICON_CLICK = 6,        // an icon: activate its item
    GM_START_MENU_NOTIFY_ICON_REMOVED = 9,      // an icon dropped outside the view
    GM_START_MENU_NOTIFY_ICON_MOVED = 11,       // data: const GmStartMenuDrop *
    GM_START_MENU_NOTIFY_BAR_DROPPED = 9,       // the button: data const GmStartMenuDrop *
    GM_START_MENU_NOTIFY_BAR_CHOSEN = 10,       // the button: data the item
};
// An item dragged out of the popup, or an icon moved: the icon's new lower-left corner in the view.
struct GmStartMenuDrop {
    u32 item;
    Coord2f point;
};
// The view's handling of the notifications of the button (110) and the icons (114..130): TRUE when
// the notification was the menu's.
BOOL GmStartMenuOnNotify(FrameId viewId, const FrameMsgNotify *notify);

// ---- popup and entry messages ------------------------------------------------------------------------
enum : u32 {
    GM_START_MENU_POPUP_MSG_CHOOSE = 70,   // the highlighted entry is chosen
    GM_START_MENU_POPUP_MSG_HOVER = 71,    // data: const Coord2f *, a point in the popup
    GM_START_MENU_ENTRY_MSG_HIGHLIGHT = 70,   // data: 0 or 1
    GM_START_MENU_NOTIFY_DRAGGED = 6,      // popup and entry: data const GmStartMenuDrop * (screen
                                           // point), null when nothing took the drop
    GM_START_MENU_NOTIFY_CHOSEN = 7,       // popup and entry: data the item
    GM_START_MENU_NOTIFY_ALT = 8,          // entry: the right button
};
enum : u32 {
    GM_START_MENU_ENTRY_ICON = 0,
    GM_START_MENU_ENTRY_SELECTION = 1,
    GM_START_MENU_ENTRY_LABEL = 2,
    GM_START_MENU_ENTRY_HOTKEY = 3,
};
// Tests: the item an entry is highlighted, 17 for none.
u32 GmStartMenuPopupGetHighlight(FrameId popupId);
