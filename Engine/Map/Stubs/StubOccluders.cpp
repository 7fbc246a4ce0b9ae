/*
 * Reports a map without occluders; the debug calls only log and add no models.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Occluders, OccludersElement)

unsigned OccludersGetQuads(OccludersElement *, const Coord3f *, const Coord3f (**quads)[4]) {
    MAP_STUB_LOG("OccludersGetQuads()");
    *quads = nullptr;
    // The count agrees with the null quad pointer, so a loop over the quads does not run.
    return 0;
}
void OccludersAddDebugModels(OccludersElement *, TArray<HGrModel> *) {
    MAP_STUB_LOG("OccludersAddDebugModels()");
}
void OccludersToggleDisplay(OccludersElement *) {
    MAP_STUB_LOG("OccludersToggleDisplay()");
}
