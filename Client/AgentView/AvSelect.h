// The selection: the manual and automatic targets, the highlight, their marks on the views, the
// report to the server and the interface, the selection rings and the ground target cursor. The
// manager's calls into it are in AvInt.h; these are the rest of its entries.
#pragma once

#include "Base/Os/OsTypes.h"

// Ring styles of SelectMakeRing.
enum : u32 {
    SELECT_ART_DASHED = 0,
    SELECT_ART_DOUBLE = 1,
    SELECT_ART_PLAIN  = 2,
    SELECT_ART        = 3,
};

// The archive files of the ring textures and of the cursor model.
constexpr u32 SELECT_TEXTURE_FILE = 9089;
constexpr u32 SELECT_TEXTURE_DASHED_FILE = 9091;
constexpr u32 SELECT_CURSOR_FILE = 9097;

// Both ids are 0 or agents with a view (fatal otherwise): callers with outside ids check first.
void SelectSetTargets(u32 manualAgentId, u32 autoAgentId);
// Recomputes the automatic target from the switches.
void SelectRescore();
// The facing-score pick, 0 when no candidate scores.
u32 SelectPickBest();
// The nearest candidate within 200 units of the focus point, 0 when none.
u32 SelectPickNearest();
// Hysteresis time left after the automatic target changed, for tests and tools.
float SelectGetFade();
void SelectSetFadeForTest(float seconds);
// The manual target, without AvGetManualTarget's call line (tools read it every frame).
u32 SelectGetManual();
// Whether the target cursor shows.
BOOL SelectHasTargetCursor();
