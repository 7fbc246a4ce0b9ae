// The vote dialog (floating dialog 56): the player picks the reason of a vote to remove another
// player from the party, and the vote goes to the server. The reason chosen last is kept in the
// account value PREF_VALUE_VOTE, written the moment it is chosen.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Create parameter: CharVoteDialog {leech allowed, player name}.
enum : u32 {
    GM_VOTE_CHILD_REASON_FIRST = 0,  // children 0..5: the reason buttons
    GM_VOTE_CHILD_CANCEL = 6,
    GM_VOTE_CHILD_VOTE = 7,
    GM_VOTE_CHILD_IMAGE = 8,
    GM_VOTE_CHILD_DESCRIPTION = 9,
    GM_VOTE_CHILD_TITLE = 10,
};
constexpr u32 GM_VOTE_REASON_LEECH = 3;
// A reason used when the stored one has no usable button.
constexpr u32 GM_VOTE_REASON_DEFAULT = 2;

// The button child of a reason (0..5), and the reason of a button child.
u32 GmVoteChildOfReason(u32 reason);
u32 GmVoteReasonOfChild(u32 child);

int GmVoteProc(const FrameMsgHdr *hdr, void *msgData, void *result);
