// Character creation's root page (a stand-in in Client/Ui/Seams until it lands).
#pragma once

#include "Engine/Frame/Frame.h"

int CharCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);
