/*
 * Logs the shore's update, lighting and render calls; no lighting is kept and no models are added.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Shore, ShoreElement)

void ShoreUpdate(ShoreElement *, float elapsed, float waterZ, const Coord3f *) {
    MAP_STUB_LOG("ShoreUpdate(%g, %g)", elapsed, waterZ);
}
void ShoreSetLighting(ShoreElement *, const EnvLighting *, const Coord3f *) {
    MAP_STUB_LOG("ShoreSetLighting()");
}
void ShoreRender(ShoreElement *, TArray<HGrModel> *) {
    MAP_STUB_LOG("ShoreRender()");
}
