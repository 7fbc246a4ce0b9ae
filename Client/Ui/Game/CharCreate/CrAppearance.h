// The appearance page of character creation (the root's child 0): four pickers in two columns
// beside the preview character, hair style and hair colour on the left, face and skin colour on
// the right. The picker under the mouse is the active one.
#pragma once

#include "Engine/Frame/Frame.h"

// Create parameter: the CrContext.
int CrAppearanceProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CR_APPEARANCE_CHILD_HAIR_STYLE = 0,
    CR_APPEARANCE_CHILD_HAIR_COLOR = 1,
    CR_APPEARANCE_CHILD_FACE = 2,
    CR_APPEARANCE_CHILD_SKIN_COLOR = 3,
    CR_APPEARANCE_PICKERS = 4,
};
