// The game view's floating dialogs: one table of the windows the player opens during play (children
// 18..74 of the view, code = index + 18) and the one opener that creates, activates, closes and
// re-creates them by index.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Game/GmContext.h"   // DLG_AGENT_COMMANDERS: the commanders are indexes 0..6
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_DIALOGS = 57,
    GM_DIALOG_CODE_FIRST = 18,
    GM_DIALOG_NO_TITLE = 100298,
    GM_DIALOG_NO_KEY_ACTION = 298,
    GM_DIALOG_NO_START_MENU_ITEM = 17,
    GM_DIALOG_NO_WINDOW_PREF = 102,
    DLG_TEMPLATES_MANAGE = 50,
    DLG_TRADE = 53,
};

// Remember bits of a row.
enum : u8 {
    GM_DIALOG_REMEMBER = 0x1,            // the open state lives in the window preference's visible flag
    GM_DIALOG_REMEMBER_NO_ITEM = 0x2,    // reopened even without a start-menu item
};

struct GmViewDialogRow {
    FrameProc proc;
    const char16_t *layoutName;
    u32 chromeFlags;   // 0x8: the saved width is kept, 0x10: the saved height
    u32 styles;
    u8 rememberFlags;
    u32 titleText;
    u32 keyAction;
    u32 startMenuItem;
    u32 windowPref;
};
const GmViewDialogRow *GmViewDialogGetTable(unsigned *count);

// Opens (show) or closes dialog index; an open dialog without a create parameter is only activated,
// with one it is made again. -> the dialog, 0 when closed or not made. An index above 56 is fatal.
FrameId GmViewDialogOpen(FrameId viewId, unsigned index, BOOL show, void *createParam);
FrameId GmViewDialogToggle(FrameId viewId, unsigned index, void *createParam);
// The open dialog of the index, 0 for none.
FrameId GmViewDialogGetFrame(FrameId viewId, unsigned index);
// Closes the NPC interaction dialogs (25 and 55).
void GmViewCloseNpcWindows(FrameId viewId);
void GmViewDialogSavePlacement(FrameId dialogFrame, u32 windowPref);
void GmViewDialogApplyPlacement(FrameId dialogFrame, BOOL keepWidth, BOOL keepHeight, u32 windowPref);
// The template dialog of a template type 0..6 (a type above 6 is fatal).
unsigned GmViewTemplateDialog(unsigned templateType);

// ---- the view's use --------------------------------------------------------------------------------
// The HUD's end: in outposts the auxiliary inventory (dialog 20) when the item client's bag 6 exists.
void GmViewDialogOpenHud(FrameId viewId);
// Creation: the remembered dialogs that were open.
void GmViewDialogReopen(FrameId viewId);
// UI_MSG_DIALOG_MOVED: a floating dialog of the view saves its placement.
void GmViewDialogOnMoved(FrameId viewId, FrameId movedFrame);
// A notification of dialog index (FRAME_MSG_NOTIFY of codes 18..74); non-zero when it was the
// dialogs' own. The inventory's 8 writes the answer into the int data points to; the mission
// selection's 6 {mission, foe option} reaches the party window as message 71 with a pointer to a
// copy of those two words.
int GmViewDialogOnNotify(FrameId viewId, unsigned index, u32 notifyId, void *data);

// ---- tests ------------------------------------------------------------------------------------------
// Reopening asks this instead of GmStartMenuIsItemEnabled (null: the start menu again).
void GmViewDialogSetItemEnabledForTest(BOOL (*enabled)(u32 item));
