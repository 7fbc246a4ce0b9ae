// The in-game store page (stand-in until the store lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Child 4 of the "Game" frame; create parameter {three words of the pre-game's store request};
// notifies 6 when it closes.
int StoreFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct StoreRequest {
    u32 words[3];
};
