// The posse roster: a row of up to eight small agent dolls, the player's character followed by the
// heroes the player owns in the own party, padded with empty slots. One is selected; the windows
// that act on one character's equipment embed a roster and follow its selection, which every roster
// on screen shares.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned POSSE_ROSTER_SLOTS = 8;
constexpr u32 CHILD_DOLL_AGENT_FIRST = 0x1000000;
constexpr u32 CHILD_DOLL_AGENT_TERM = 0x2000000;

// Control messages.
enum : u32 {
    POSSE_ROSTER_MSG_GET_SELECTED = 70,   // result -> u32: the selected agent
    POSSE_ROSTER_MSG_SELECT = 71,         // word: the agent to select
};
// To the parent: the selection moved from one agent to the one of the data word.
constexpr u32 POSSE_ROSTER_NOTIFY_SELECTED = 6;
// Broadcast when the shared selection moves, so that every roster follows.
constexpr u32 UI_MSG_POSSE_ROSTER_UPDATE = 0x100004D0;

// Doll backgrounds (ARGB).
constexpr u32 POSSE_ROSTER_COLOR_NORMAL = 0xFF100060;
constexpr u32 POSSE_ROSTER_COLOR_SELECTED = 0xFFF0D050;
constexpr u32 POSSE_ROSTER_COLOR_EMPTY = 0xFF000000;

int GmPosseRosterProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The side of one slot for a roster width and slot count: min(45, width / count), the height 1.5
// times that.
float GmPosseRosterSlotWidth(float width, unsigned count);
// The selection all rosters share, 0 while no roster lives.
u32 GmPosseRosterGetSharedSelection();
