// The root frame: the screen's only child, "Root", living as long as the interface. It holds the
// window buttons, the "Game" frame, the web-address confirmation, the performance graphs and a few
// hot keys; it writes the client modules' chat messages into the chat log, shows the rating notice
// and the play-time reminder, and runs the client's per-frame housekeeping while no game view does.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrPerf.h"

// One root frame at a time (a second is fatal).
int UiRootProc(const FrameMsgHdr *hdr, void *data, void *result);

// Children of the root frame by child code.
enum : u32 {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_EXIT = 1,
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_CONFIRM = 8,
    UI_ROOT_CHILD_PAGE_WAIT = 9,
};

// Its frame timers: the rating notice (hourly) and the play-time reminder (every 5 minutes).
enum : u32 {
    UI_ROOT_TIMER_RATING = 0,
    UI_ROOT_TIMER_PLAY_TIME = 1,
};

// Its hot keys, logical keys of the frame system (the key map gives them their physical keys):
// the debug view with Shift, hiding the interface with Ctrl and Shift, the screenshot (with Shift:
// without the interface) and the temporary language switch while held.
enum : u32 {
    UI_ROOT_KEY_DEBUG = 41,
    UI_ROOT_KEY_HIDE_UI = 72,
    UI_ROOT_KEY_SCREENSHOT = 174,
    UI_ROOT_KEY_LANGUAGE = 187,
};

// Texts of the chat lines, the reminders and the boxes.
enum : u32 {
    UI_ROOT_TEXT_OK = 23,
    UI_ROOT_TEXT_CANCEL = 24,
    UI_ROOT_TEXT_CHAT_LINE = 1643,
    UI_ROOT_TEXT_CHAT_LINE_OBSERVED = 1644,
    UI_ROOT_TEXT_NAME_TITLE = 2067,
    UI_ROOT_TEXT_PLAY_TIME = 31476,
    UI_ROOT_TEXT_PLAY_TIME_LONG = 31477,
    UI_ROOT_TEXT_URL_CONFIRM = 68604,
    UI_ROOT_TEXT_URL_DONT_ASK = 68605,
    UI_ROOT_TEXT_URL_WIKI = 69099,
    UI_ROOT_TEXT_PAGE_WAIT = 87737,
};

// Payloads of the shell messages the root answers and posts.
struct UiLogoutMsg {           // UI_MSG_LOGOUT: a play period starts when either word is non-zero
    u32 playStarts;
    u32 value;
};
struct UiGameSuspendMsg {      // UI_MSG_GAME_SUSPEND
    u32 on;
    u32 keepSelection;
};
struct UiPageWaitMsg {         // UI_MSG_EXTERNAL_PAGE_WAIT
    u32 on;
};
// UI_MSG_EXTERNAL_PAGE_QUERY's data is an int the root sets to 1 while the wait box is up or after
// the player confirmed it. UI_MSG_URL_CONFIRM_RESULT and UI_MSG_URL_OPENED carry a UiUrlMsg.

// The per-frame housekeeping's calls, in their order.
struct UiRootHousekeeping {
    void (*downloadFlush)();
    void (*textUpdate)(unsigned elapsedMs);
    void (*textReleaseBuffers)();
    void (*flushMessages)(unsigned flushMs);
    void (*sndUpdate)();
};

// ---- tests ------------------------------------------------------------------------------------
// Replaces the housekeeping's calls (null: the real ones again).
// The per-frame housekeeping of the render tick; the game view runs it while it holds it.
void UiRootRunHousekeeping(const FrameMsgRenderTick *tick);
void UiRootSetHousekeepingForTest(const UiRootHousekeeping *calls);
// The performance graphs (null when none) and whether the debug view and the hidden interface
// are on.
HGrPerfGraph UiRootGetNetGraphForTest();
HGrPerfGraph UiRootGetPingGraphForTest();
BOOL UiRootIsDebugViewForTest();
BOOL UiRootIsUiHiddenForTest();
