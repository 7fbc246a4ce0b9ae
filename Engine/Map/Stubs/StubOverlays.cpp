/*
 * Defines its record and lifetime calls by hand, since it has no Import or Bloat; creating and
 * destroying log nothing.
 */
#include "Engine/Map/Stubs/StubCommon.h"

struct OverlayManager {
    int unused;
};

OverlayManager *MapOverlaysCreate() {
    return new OverlayManager();
}
void MapOverlaysDestroy(OverlayManager *overlays) {
    delete overlays;
}
void MapOverlaysInvalidate(OverlayManager *) {
    MAP_STUB_LOG("MapOverlaysInvalidate()");
}
void MapOverlaysRender(OverlayManager *, TArray<HGrModel> *) {
    MAP_STUB_LOG("MapOverlaysRender()");
}
