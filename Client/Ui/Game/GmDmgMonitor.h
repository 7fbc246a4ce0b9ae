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
enum : u32 {
    GM_DMG_ROW_CHILD_ICON = 0,
    GM_DMG_ROW_CHILD_NAME = 1,
    GM_DMG_ROW_CHILD_COUNT = 2,
};
constexpr u32 GM_DMG_MONITOR_TEXT_HITS = 55319;   // {1 = hits}
constexpr u32 GM_DMG_MONITOR_COLOR = 0xFFFF8080u;
constexpr float GM_DMG_MONITOR_ICON_SIDE = 32;
// A row fades once it is older than this, over GM_DMG_MONITOR_FADE_SECONDS.
constexpr float GM_DMG_MONITOR_HOLD_SECONDS = 4.75f;
constexpr float GM_DMG_MONITOR_FADE_SECONDS = 0.25f;

// A row is half a text line taller than its icon; the monitor holds as many as fit.
float GmDmgMonitorRowHeight(float lineHeight);
unsigned GmDmgMonitorCapacity(float height, float lineHeight);
