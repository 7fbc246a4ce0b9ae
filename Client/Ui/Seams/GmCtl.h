// The in-game windows' controls and sub-contexts the shell uses (stand-ins until they land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The agent doll: 71 {packed appearance}; 82 {view preset, 1}, 73 (-16) and 77 {0, 0, view
// preset} set its view; 70 {phase}; 78 the cell's opacity.
int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result);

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

void GmHelpGuideCreate();
void AtnContextCreate();
void GuildContextCreate();
void ObContextCreate();
