// Skills as they are used: the skill progress icon (an icon, a bar filling over the use and glows
// at its start and end), the skill monitor (the skills the selected target uses and warms up, one
// list a skill-using agent) and the warm-up bar (the own character's warm-ups of 1.5 s or more).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- skill progress icon ----------------------------------------------------------------------------
// Style: no icon and no glows, only the bar.
constexpr u32 GM_CTL_SKILL_PROGRESS_STYLE_BAR_ONLY = 0x1000;
// Control messages.
enum : u32 {
    GM_CTL_SKILL_PROGRESS_MSG_END = 70,           // none: finished
    GM_CTL_SKILL_PROGRESS_MSG_END_FULL = 71,      // none: finished, the bar shown full
    GM_CTL_SKILL_PROGRESS_MSG_INTERRUPT = 72,     // none: the bar stops
    GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL = 73,     // lparam -> u32 skill id
    GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL = 74,     // wparam skill id
    GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION = 75,  // wparam -> float seconds (more may follow)
};
// Children.
enum : u32 {
    GM_CTL_SKILL_PROGRESS_CHILD_ICON = 0,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END = 1,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN = 2,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN_SLOW = 3,
    GM_CTL_SKILL_PROGRESS_CHILD_BAR = 4,
};
// Notifications to the parent: a mouse button on a child (data: its FrameMsgMouse), the bar ran out.
enum : u32 {
    GM_CTL_SKILL_PROGRESS_NOTIFY_DONE = 6,
    GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE = 7,
};
// Durations the control takes: seconds outside 0..this (or not a number) count as 0 or this.
constexpr float GM_CTL_SKILL_PROGRESS_MAX_SECONDS = 86400;

int GmCtlSkProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmCtlSkProgressGlowProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- skill monitor ----------------------------------------------------------------------------------
// Children of the monitor: one list an agent, at the agent id plus the first code.
enum : u32 {
    GM_SK_MONITOR_CHILD_FIRST = 0x1000000,
    GM_SK_MONITOR_CHILD_TERM = 0x1FFFFFF,
};
// Entries of a list: used skills and warm-ups, each range's counter wrapping to its first code.
enum : u32 {
    GM_SK_MONITOR_FAST_FIRST = 0x1000000,
    GM_SK_MONITOR_FAST_TERM = 0x1FFFFFF,
    GM_SK_MONITOR_WARMUP_FIRST = 0x2000000,
    GM_SK_MONITOR_WARMUP_TERM = 0x2FFFFFF,
};
// A used skill's entry lives this long, a warm-up's this long after its warm-up.
constexpr float GM_SK_MONITOR_ENTRY_SECONDS = 5;

int GmSkMonitorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Create parameter: the agent id (never 0).
int GmSkMonitorListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// A list's counters, for tests: null for a frame without a list.
struct GmSkMonitorListState {
    u32 agentId;
    u32 nextWarmupCode;
    u32 nextFastCode;
};
GmSkMonitorListState *GmSkMonitorListGetState(FrameId listId);

// ---- warm-up bar ------------------------------------------------------------------------------------
// Entries' codes, wrapping from the last to the first.
enum : u32 {
    GM_SK_WARMUP_CODE_FIRST = 0x1000000,
    GM_SK_WARMUP_CODE_TERM = 0x1FFFFFF,
};
// The shortest warm-up the bar shows.
constexpr float GM_SK_WARMUP_MIN_SECONDS = 1.5f;

int GmSkWarmupProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The bar's current entry code, for tests (0 for a frame without the bar).
u32 GmSkWarmupGetCode(FrameId barId);
void GmSkWarmupSetCodeForTest(FrameId barId, u32 code);
