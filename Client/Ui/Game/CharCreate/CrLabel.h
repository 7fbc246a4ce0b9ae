// A creation page's caption: a text label on a band, the band's caps a little outside the text.
#pragma once

#include "Engine/Frame/Frame.h"

// Create parameter: the coded text (as CtlTextProc's).
int CrLabelProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CR_LABEL_ART_BAND = 192411,  // 64 x 32: a 16-texel cap each side of a stretchable middle
};
