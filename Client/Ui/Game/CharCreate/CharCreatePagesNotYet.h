// Plain stand-in pages for the preview doll and the dye page until they land: each keeps the
// creation context it is given and draws the panel, nothing more.
#pragma once

#include "Engine/Frame/Frame.h"

int CrPageNotYetProc(const FrameMsgHdr *hdr, void *msgData, void *result);
