// The graphics and HUD customisation pages of the options window, until they are built: empty
// pages that log their creation.
#pragma once

#include "Engine/Frame/Frame.h"

int DlgOptGrProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The sound device's status for the sound page (1 to 4 have texts of their own); the engine
// does not report one yet: 0 with a log line.
int DlgOptSoundDeviceStatus();
