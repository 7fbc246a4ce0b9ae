// What the controls use of the user-interface shell. Until the shell is built these are seams:
// each logs one debug line "Name(arg, ...)" and does the least its callers need.
#pragma once

#include "Engine/Frame/Frame.h"

// The highlight art over rect grown by 2 on each side: one look for selected, one for
// highlighted, one for both; nothing for neither. outModel as FrameAddBackground's.
void UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                        HGrModel *outModel);
