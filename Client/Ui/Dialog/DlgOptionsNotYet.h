// The HUD customisation page of the options window, until it is built: an empty page that logs
// its creation.
#pragma once

#include "Engine/Frame/Frame.h"

int DlgCustomizeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The sound device's status for the sound page (1 to 4 have texts of their own); the engine
// does not report one yet: 0 with a log line.
int DlgOptSoundDeviceStatus();
