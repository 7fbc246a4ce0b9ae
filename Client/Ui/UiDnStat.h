// The download and network status indicator ("DnStat"): a 16 x 16 widget showing a download icon
// while archive files are fetched and the connection's grade, with a tooltip of frame counter,
// ping, game server and download rate.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Switches download tracking on and off for every indicator.
void DnStatSetEnabled(BOOL enabled);
// The indicator's frame procedure (no create parameter).
int DnStatProc(const FrameMsgHdr *hdr, void *msgData, void *result);
