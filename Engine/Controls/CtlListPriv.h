// Inside the controls: the decode requests that list fields and drop-list items wait on, for
// tests that deliver decodes.
#pragma once

#include "Engine/Controls/CtlList.h"

// 0 when the field's text is not waiting on a decode.
u32 CtlListFieldRequest(FrameId frameId, u32 row, u32 column);
// 0 when the item's text is not waiting on a decode.
u32 CtlDropListItemRequest(FrameId frameId, u32 index);
