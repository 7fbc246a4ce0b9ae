// The bundle button of the HUD: while the own character carries a bundle, a button that drops it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 GM_BUNDLE_CHILD_BUTTON = 0;

int GmBundleProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The bundle shown, 0 for none (also for a frame that is no bundle button).
u32 GmBundleGetItem(FrameId frameId);
