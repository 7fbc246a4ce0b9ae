// The damage monitor (HUD child 14, "DamageMonitor"): the skills that recently damaged the watched
// agent, one row each with its icon, a hit counter and its name. Rows age and fade out; a faded
// row stays in the list as a free slot for the next skill. Its input is UI_MSG_DAMAGE_MONITOR_ADD
// (AvUiDamageMonitor {points, skillId}).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int GmDmgMonitorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A row of the monitor's list (child 0); create parameter: the GmDmgMonitorHit to show.
int GmDmgMonitorRowProc(const FrameMsgHdr *hdr, void *msgData, void *result);

struct GmDmgMonitorHit {
    u32 damage;
    u32 skillId;   // 0: the row is free
};

// Row messages.
enum : u32 {
    GM_DMG_ROW_MSG_RESET = 70,     // one hit, counter hidden
    GM_DMG_ROW_MSG_GET_AGE = 71,   // result: float * seconds since the last hit
    GM_DMG_ROW_MSG_GET_HIT = 72,   // result: GmDmgMonitorHit *
    GM_DMG_ROW_MSG_ONE_MORE = 73,  // one more hit
    GM_DMG_ROW_MSG_SET = 74,       // data: const GmDmgMonitorHit *
};
// The icon is an effect floater that shows the skill's icon; each hit replaces it and bursts nine
// small copies of the icon out of it (effect floaters too, gone when they end).
enum : u32 {
    GM_DMG_ROW_CHILD_ICON = 0,
    GM_DMG_ROW_CHILD_NAME = 1,
    GM_DMG_ROW_CHILD_COUNT = 2,
    GM_DMG_ROW_CHILD_PIECE_FIRST = 10,
};
constexpr unsigned GM_DMG_ROW_PIECES = 9;
constexpr float GM_DMG_ROW_PIECE_SIDE = 16;
// Piece i (0..8) starts (i + 1) x this after the hit, and flies for GM_DMG_ROW_PIECE_SECONDS.
constexpr float GM_DMG_ROW_PIECE_STEP = 0.05f;
constexpr float GM_DMG_ROW_PIECE_SECONDS = 0.25f;
constexpr u32 GM_DMG_MONITOR_TEXT_HITS = 55319;   // {1 = hits}
constexpr u32 GM_DMG_MONITOR_COLOR = 0xFFFF8080u;
constexpr float GM_DMG_MONITOR_ICON_SIDE = 32;
// A row fades once it is older than this, over GM_DMG_MONITOR_FADE_SECONDS.
constexpr float GM_DMG_MONITOR_HOLD_SECONDS = 4.75f;
constexpr float GM_DMG_MONITOR_FADE_SECONDS = 0.25f;

// A row is half a text line taller than its icon; the monitor holds as many as fit.
float GmDmgMonitorRowHeight(float lineHeight);
unsigned GmDmgMonitorCapacity(float height, float lineHeight);
