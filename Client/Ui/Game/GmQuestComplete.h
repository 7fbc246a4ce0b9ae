// The completion display: a completed quest or mission plays a short animation of its own model
// in the display's viewport, shows the completion notes and the rewards for 7 s, and writes them
// to the chat log. The game view creates it as child 8 on the first completion message and
// forwards that message; the display subscribes to the others and destroys itself once its
// animation, notes and rewards are all gone.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_QUEST_COMPLETE_CHILD_NOTES = 0,
    GM_QUEST_COMPLETE_CHILD_REWARDS = 1,
};

// The model file and animation a completion plays; modelFile 0 when it plays none.
struct GmQuestCompleteAnim {
    u32 modelFile;
    u32 animationId;
};

// The medal table: medal 1..3, kind the map record's kind word. FALSE (no animation) for a medal
// or kind without a row.
BOOL GmQuestCompleteMedalAnim(u32 medal, u32 kind, BOOL modeB, GmQuestCompleteAnim *out);
// The non-medal table: flags the message's flag word, gained its completionFlagsGained. FALSE for
// a message that gained no flag and for a mode-B map kind other than 0 or 1.
BOOL GmQuestCompleteNonMedalAnim(u32 flags, u32 gained, u32 kind, BOOL modeB, GmQuestCompleteAnim *out);

int GmQuestCompleteProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Tests: the animation playing now (modelFile 0 when there is no model) and its length.
struct GmQuestCompleteState {
    GmQuestCompleteAnim anim;
    float seconds;
};
bool GmQuestCompleteGetStateForTest(FrameId frameId, GmQuestCompleteState *out);
