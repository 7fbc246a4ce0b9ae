// The in-game windows' controls the shell uses (stand-ins until they land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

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
