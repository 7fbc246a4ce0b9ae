// The match presentation: at the start of a team match the competing parties appear one after
// another in a ring in the middle of the screen (cape, name, home territory, rank and rating),
// stay 10 s and fade away; the ring removes itself after its last entry.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_MATCH_ENTRY_CHILD_NAME = 0,
    GM_MATCH_ENTRY_CHILD_TERRITORY = 1,
    GM_MATCH_ENTRY_CHILD_RANK = 2,
    GM_MATCH_ENTRY_CHILD_CAPE = 3,
};

// In a game map of a team match with more than one team: the ring as child 0 of parentId, else 0.
FrameId GmMatchShow(FrameId parentId);

// The ring. Create parameter: const TArray<u32> * of team keys (not empty), each team with a party.
int GmMatchProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// One entry; its child code is the team key. Create parameter: const float * delay in seconds.
int GmMatchEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The ring's radius and the angle between entries for n teams.
float GmMatchRadius(unsigned teamCount);
float GmMatchAngleStep(unsigned teamCount);
