// The options window and its pages.
//
// DlgOptionsProc is the window the root frame opens (layout "Options"): a build label and a tab
// control of five pages (general, graphics, sound, key mapping, HUD customisation). Outside the
// game (style 0x1000) the last two tabs are disabled; style 0x2000 opens on the customisation tab.
// The tab last chosen and the window's placement outlive the window.
//
// The pages write every change to its preference at once:
//   DlgOptGeneralProc  languages, chat filter, clock, 21 check boxes and three sliders
//   DlgOptSoundProc    volumes, quality, device switches, the music plug-in's status icon
//   DlgKeyProc         key actions and the keys bound to them, captured in DlgKeyCaptureProc
#pragma once

#include "Engine/Frame/Frame.h"

int DlgOptionsProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgOptGeneralProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgOptSoundProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgKeyProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgKeyCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The music plug-in's status icon (layout "MusicPlugStatus").
int DlgOptMusicPlugProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// An action of the key page's list (create parameter: the action's coded name).
int UiCtlActionItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    DLG_OPTIONS_STYLE_PREGAME = 0x1000,    // outside the game: tabs 3 and 4 disabled
    DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000,  // opens on tab 4
};
enum : u32 {
    DLG_OPTIONS_CHILD_BUILD = 0,
    DLG_OPTIONS_CHILD_PAGES = 1,
};
enum : u32 {
    DLG_OPTIONS_TAB_GENERAL = 0,
    DLG_OPTIONS_TAB_GRAPHICS = 1,
    DLG_OPTIONS_TAB_SOUND = 2,
    DLG_OPTIONS_TAB_KEYS = 3,
    DLG_OPTIONS_TAB_CUSTOMIZE = 4,
    DLG_OPTIONS_TABS = 5,
};
enum : u32 {
    DLG_OPTIONS_PREF_WINDOW_GAME = 69,
    DLG_OPTIONS_PREF_WINDOW_PREGAME = 70,
};

// The page procedure's frame of a tab (inside its scroll view when it has one); 0 for none.
FrameId DlgOptionsGetPage(FrameId window, u32 tab);
// The tab remembered across windows.
u32 DlgOptionsGetRememberedTab();
void DlgOptionsResetForTest();

// Natural order of action names: runs of digits compare by value, everything else by code unit.
// Negative, zero or positive as a sorts before, with or after b.
int DlgKeyCompareNames(const char16_t *a, const char16_t *b);
