// What the controls use of the user-interface shell, until the shell's own module holds it.
#pragma once

#include "Engine/Frame/Frame.h"

// The highlight art over rect grown by 2 on every side on a content layer: one look when only
// highlighted, one when selected, one when both; nothing (0) when neither, else 1. outModel, when
// not null, receives a reference of the model (null when nothing was added).
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel);
