/*
 * Logs zone updates, rendering and switches without acting on them. No models are added, and the
 * active flag and detail level are not kept.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Zones, ZonesElement)

void ZonesUpdate(ZonesElement *, const Coord3f *, const Coord3f *) {
    MAP_STUB_LOG("ZonesUpdate()");
}
void ZonesRender(ZonesElement *, unsigned pass, float, float, u32 frame, TArray<HGrModel> *) {
    MAP_STUB_LOG("ZonesRender(%u, %u)", pass, frame);
}
void ZonesSetActive(ZonesElement *, BOOL active) {
    MAP_STUB_LOG("ZonesSetActive(%d)", active);
}
void ZonesSetDetailLevel(unsigned level) {
    MAP_STUB_LOG("ZonesSetDetailLevel(%u)", level);
}
// Neither pointer is stored, so this places no demand on the terrain's lifetime.
void ZonesLinkTerrain(ZonesElement *, ClientTerrain *) {
    MAP_STUB_LOG("ZonesLinkTerrain()");
}
