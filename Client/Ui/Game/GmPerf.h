// Two small HUD frames of the game view.
//
// The performance display (GmPerfProc, child 7 "Perf", only with the -perf flag): a text line of
// render and network figures refreshed once a second, and the sound engine's load drawn as a
// performance graph. Every performance frame shares the one graph and the one 1-s timer; the last
// frame to go releases both.
//
// The overlay (GmOverlayProc, child 9): a flash of one colour over the whole view; the view fades
// it out and it goes with its fade.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrPerf.h"

int GmPerfProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The shared graph; null while no performance frame exists.
HGrPerfGraph GmPerfGetGraph();
// The coded text a performance frame was last given (empty before the first second).
const char16_t *GmPerfGetCodedText(FrameId frameId);

constexpr u32 GM_PERF_TEXT = 1115;
constexpr float GM_PERF_SECONDS = 1.0f;

// Create parameter: the AvUiOverlayFlash record {colour ARGB, ...}.
int GmOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result);
