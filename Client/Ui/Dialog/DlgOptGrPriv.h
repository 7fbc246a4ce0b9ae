// What the graphics page and its advanced panel share: each detail setting goes to the map,
// shadow or device setting that carries it and to its preference.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

namespace DlgOptGr {

// Both display modes get the metric.
void SetBothModes(u32 metric, u32 value);

void SetTerrain(u32 quality);
void SetReflections(u32 quality);
void SetShader(u32 quality);
void SetShadows(u32 quality);
void SetTexture(u32 detail);
void SetForceFiltering(u32 on);
void SetNoLod(u32 on);
void SetVsync(u32 on);
void SetGamma(u32 slider);
void SetPlayerResolution(u32 on);
// Post-processing is offered only on a device that can run it; elsewhere only the preference
// keeps the choice.
bool PostProcessOffered();
void SetPostProcess(u32 on);

// The terrain quality the map holds, brought into the rows offered (1..3) with a log line.
u32 TerrainQuality();

// The value of the list's selected row, or fallback without a selection.
u32 SelectedValue(FrameId list, u32 fallback);

}  // namespace DlgOptGr
