// The in-game windows' controls the shell uses (stand-ins until they land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The agent doll: 71 {packed appearance}; 82 {view preset, 1}, 73 (-16) and 77 {0, 0, view
// preset} set its view; 70 {phase}; 78 the cell's opacity. Words by value, the rest by pointer.
int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Tests: what a doll stand-in was last told (zeros for what it was not); false for another frame.
struct GmDollSeamView {
    u32 appearance;        // 71
    unsigned appearances;  // how many 71 it got
    u32 preset[2];         // 82
    u32 parts;             // 73
    u32 mouse[3];          // 77
    float phase;           // 70
    float opacity;         // 78
};
bool GmDollGetViewForTest(FrameId frameId, GmDollSeamView *out);

// The colour picker: create parameter GmCtlColorCreate; 71 {index} selects; notifies 6 with the
// chosen index.
int GmCtlColorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct GmCtlColorCreate {
    const u32 *colors;
    u32 reserved[2];
    u32 count;
    u32 columns;
    int selection;   // -1: none
};

// The item icon: create parameter {2, 0, 0, 0}; 75 {0, item id, 0} sets the item.
int GmCtlItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct GmCtlItemCreate {
    u32 words[4];
};
