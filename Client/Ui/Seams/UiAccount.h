// The account screens and their dialogs (stand-ins until their screens land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The retry page (the re-login dialog): notifies 6 and 7.
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result);
