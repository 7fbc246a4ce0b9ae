// The mission progress display: the HUD frame (child 84, "MissionProgress") that mirrors the
// mission client's progress entries as a stack of bars with captions. Three procedures stacked in
// one another: the container (one row per entry, child code = entry id), the row (the bar and a
// caption) and the bar (the fill bar control, which in map 467 lags the server's value on a
// critically damped spring). A wide container stacks horizontal bars with captions; a tall one puts
// vertical bars side by side without.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 MISSION_PROGRESS_ORIENTATIONS = 2;   // 0 horizontal with caption, 1 vertical
constexpr u32 GM_MISSION_PROGRESS_STEPS = 2048;     // the bar control's maximum
constexpr u32 GM_MISSION_PROGRESS_SMOOTH_MAP = 467; // the map whose bars lag on the spring
constexpr float GM_MISSION_PROGRESS_SMOOTH_TIME = 0.5f;
constexpr float GM_MISSION_PROGRESS_FADE_IN = 0.2f, GM_MISSION_PROGRESS_FADE_OUT = 0.4f;

// Control message 70 of a row and of a bar: the orientation (data: the value).
constexpr u32 GM_MISSION_PROGRESS_MSG_ORIENTATION = 70;

// Children of a row, and the bar's control.
enum : u32 {
    GM_MISSION_PROGRESS_ROW_BAR = 0,
    GM_MISSION_PROGRESS_ROW_CAPTION = 1,
    GM_MISSION_PROGRESS_BAR_CONTROL = 0,
};

// The container (the HUD element), a row (create parameter: const u32 * entry id) and a bar (the
// same).
int GmMissionProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmMissionProgressRowProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmMissionProgressBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// A value 0..1 as the bar's step: the nearest of 0..2048; below 0 (and not a number) 0, above 1
// full.
u32 GmMissionProgressScale(float value);
// One frame of the spring: shown moves towards target over dt seconds.
void GmMissionProgressSpringStep(float smoothTime, float dt, float target, float *shown, float *velocity);
