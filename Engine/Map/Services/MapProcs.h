// What element modules ask of the map container, as procedure pointers the container sets when it
// registers: element modules never include it. Unset, or with no current map, the answers are the
// unbounded rectangle and mission 0.
#pragma once

#include "Base/Os/OsTypes.h"

struct MsMapProcs {
    // FALSE when there is no current map; else fills {x0, y0, x1, y1}.
    BOOL (*getRect)(float rect[4]);
    u32 (*getMissionId)();
};

// Copies the table; NULL clears it.
void MsSetMapProcs(const MsMapProcs *procs);
// The current map's rectangle, or {-inf, -inf, +inf, +inf}.
float *MsMapGetRect(float rect[4]);
u32 MsMapGetMissionId();
