/*
 * Records each debug call as one line of text through UiSeamCall and touches no game state; the
 * two calls that take a number put it in the line.
 */
#include "Client/Ui/Game/GmKeysNotYet.h"

#include "Client/Ui/UiSeam.h"

void GmDebugMapGridReset() {
    UiSeamCall("GmDebugMapGridReset()");
}

void GmDebugModelLodToggle() {
    UiSeamCall("GmDebugModelLodToggle()");
}

void GmDebugModelFlagToggle() {
    UiSeamCall("GmDebugModelFlagToggle()");
}

void GmDebugPropsCycleDisplay() {
    UiSeamCall("GmDebugPropsCycleDisplay()");
}

void GmDebugGraphicsOptionToggle() {
    UiSeamCall("GmDebugGraphicsOptionToggle()");
}

void GmDebugTerrainToggle() {
    UiSeamCall("GmDebugTerrainToggle()");
}

void GmDebugPathTextureBuild() {
    UiSeamCall("GmDebugPathTextureBuild()");
}

void GmDebugPathDisplayToggle(u32 color) {
    UiSeamCall("GmDebugPathDisplayToggle(0x%x)", color);
}

void GmDebugAgentsResync() {
    UiSeamCall("GmDebugAgentsResync()");
}

void GmDebugTerrainOccluderToggle() {
    UiSeamCall("GmDebugTerrainOccluderToggle()");
}

// Reports no hit for every ray: the outputs become 0 and null before FALSE is returned, so both
// pointers must be valid. The screen point is left out of the line.
BOOL GmDebugPropRayCast(const float[2], float length, u32 *fileId, const char16_t **path) {
    UiSeamCall("GmDebugPropRayCast(%g)", length);
    *fileId = 0;
    *path = nullptr;
    return FALSE;
}
