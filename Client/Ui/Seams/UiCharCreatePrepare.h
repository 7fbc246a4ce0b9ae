// The pre-game's character-creation choice page, PvP or roleplay (a stand-in until it lands).
#pragma once

#include "Engine/Frame/Frame.h"

// The pre-game scene's child 2: notifies its parent 6 (back) and 7 {1 PvP, 0 roleplay} (next).
int UiCharCreatePrepareProc(const FrameMsgHdr *hdr, void *msgData, void *result);
