// Cinematic effects: what a server-scripted cinematic adds over the game view (HUD child 1): the
// black letterbox bars, full-screen colour fades, the subtitle, titles, and the skip button with
// the count of players who want to skip. The cinematic client drives it through UI messages
// only; the skip is the one request it makes.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_CINEMATIC_CHILD_BUTTON_SKIP = 0,
    GM_CINEMATIC_CHILD_BAR_BOTTOM = 1,   // along y = 0
    GM_CINEMATIC_CHILD_BAR_TOP = 2,
    GM_CINEMATIC_CHILD_COLOUR = 3,
    GM_CINEMATIC_CHILD_LABEL = 4,
    GM_CINEMATIC_CHILD_SKIP_COUNT = 5,
    GM_CINEMATIC_CHILD_SUBTITLE = 6,
};

// {u32 show}: shows or hides the bars.
constexpr u32 UI_MSG_CINEMATIC_BARS = 0x10000078;

// Key that toggles the bars for privileged accounts.
constexpr u32 GM_CINEMATIC_KEY_BARS = 66;

// The height of each bar for a view of width x height: half of what a 1.85 : 1 picture leaves
// over, at least height / 16 and at most height / 4.
float GmCinematicBarHeight(float width, float height);

// Create styles: 0x1000 starts behind opaque black (the map is entered through a cinematic).
int GmCinematicEffectsProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Whether a cinematic is on (between its start and its end) and whether the skip may be asked.
void GmCinematicGetState(FrameId effects, BOOL *active, BOOL *skip);
