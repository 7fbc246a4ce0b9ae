// The root frame: the screen's child 0, parent of every other frame of the interface.
#pragma once

#include "Engine/Frame/Frame.h"

int UiRootProc(const FrameMsgHdr *hdr, void *data, void *result);
