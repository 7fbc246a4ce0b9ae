// Stand-ins for the windows the game view's world-side UI messages create whose own units have not
// landed yet: the shell's stand-in procedure (UiSeamProc) under each window's own name.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Child 9: the full-screen overlay flash; create parameter {colour, on}.
int GmOverlayFlashProc(const FrameMsgHdr *hdr, void *msgData, void *result);
