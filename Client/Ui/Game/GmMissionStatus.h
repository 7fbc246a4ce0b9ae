// The mission status display: the HUD block (child 85, "MissionStatus") that says what the game is
// waiting for. The HUD element is a placement container hosting the status frame in its slot 0;
// the status frame holds the score box (child 0) and up to two of three panels: the redirect or
// party-wait notice (1), the tournament notice (2) and the mission objective with the game clock
// (3). Each panel is a framed column of a message text, a clock and up to three buttons.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// UI messages of the display and of the windows it talks to.
enum : u32 {
    UI_MSG_MISSION_STATUS_SHOWN = 0x10000186,   // query; result: int *, set nonzero by the tournament window
    UI_MSG_AUTO_TOURNAMENT_STATE = 0x10000188,  // data: non-null while the tournament window exists
    UI_MSG_MISSION_STATUS_PARTY = 0x100001A2,   // value: the panel's click parameter (the mission)
};

// Children of the status frame.
enum : u32 {
    MISSION_STATUS_CHILD_SCORE = 0,
    MISSION_STATUS_CHILD_WAIT = 1,        // redirect or party-wait notice
    MISSION_STATUS_CHILD_TOURNAMENT = 2,
    MISSION_STATUS_CHILD_OBJECTIVE = 3,
};
// Children of a panel.
enum : u32 {
    MISSION_STATUS_PANEL_BTN_PARTY = 0,   // text 1210
    MISSION_STATUS_PANEL_BTN_CANCEL = 1,  // text 24
    MISSION_STATUS_PANEL_BTN_GUIDE = 2,   // text 63139
    MISSION_STATUS_PANEL_CLOCK = 3,
    MISSION_STATUS_PANEL_TEXT = 4,
};

// Panel flags.
enum : u32 {
    MISSION_STATUS_FLAG_TINT = 0x01,       // with TIP_SKIN: the tip chrome tinted
    MISSION_STATUS_FLAG_BTN_PARTY = 0x02,
    MISSION_STATUS_FLAG_BLINK = 0x04,      // the party button blinks; the clock's own in the last 30 s
    MISSION_STATUS_FLAG_BTN_CANCEL = 0x08,
    MISSION_STATUS_FLAG_TIP_SKIN = 0x10,   // the tip chrome; else the plain panel
    MISSION_STATUS_FLAG_PARTY_WAIT = 0x20,
    MISSION_STATUS_FLAG_BTN_GUIDE = 0x40,
};
enum : u32 {
    TIMER_TYPE_NONE = 0,
    TIMER_TYPE_COUNT_DOWN = 1,   // from clockSeconds
    TIMER_TYPE_COUNT_UP = 2,     // from 0
    TIMER_TYPE_MISSION = 3,      // the mission client's countdown
};
constexpr u32 MISSION_STATUS_BLINK_SECONDS = 30;

// Control message 70 of a panel.
struct MissionStatusRecord {
    u32 clockSeconds;
    u32 reserved;
    u32 flags;
    const char16_t *text;   // coded, or null
    u32 timerType;
    u32 clickParam;         // what the party and guide buttons report (mission, tournament)
};
constexpr u32 MISSION_STATUS_PANEL_MSG_SET = 70;
// Control message 70 of the status frame: the party-wait logic (data: the value).
constexpr u32 MISSION_STATUS_MSG_PARTY_WAIT = 70;

// The HUD element (the placement container with the status frame in slot 0), the status frame and
// a panel.
int GmMissionStatusHostProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmMissionStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmMissionStatusPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A panel's flags as its clock left them (the blink bit included).
u32 GmMissionStatusPanelGetFlags(FrameId panel);
