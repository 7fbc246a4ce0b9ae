// The game view the shell creates (a stand-in until the game view lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Child 6 of the "Game" frame; create parameter: the connect flags (u32).
int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
