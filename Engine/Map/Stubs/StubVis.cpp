/*
 * Stands in for visibility without an element: the calls take no record and keep no state between
 * them, and the debug calls add no models.
 */
#include "Engine/Map/Stubs/StubCommon.h"

void MapVisReset() {
    MAP_STUB_LOG("MapVisReset()");
}
// Both outputs are written on each call. Recomputed is always FALSE, so callers see no change of
// visibility to react to.
void MapVisUpdate(const Coord3f *, float waterZ, BOOL *recomputed, BOOL *reflectionVisible) {
    MAP_STUB_LOG("MapVisUpdate(%g)", waterZ);
    *recomputed = FALSE;
    *reflectionVisible = MapStubGetAnswers()->reflectionVisible;
}
void MapVisSetAllVisible() {
    MAP_STUB_LOG("MapVisSetAllVisible()");
}
void MapVisDebugDraw() {
    MAP_STUB_LOG("MapVisDebugDraw()");
}
void MapVisDebugFree() {
    MAP_STUB_LOG("MapVisDebugFree()");
}
void MapVisDebugAddLine(TArray<HGrModel> *) {
    MAP_STUB_LOG("MapVisDebugAddLine()");
}
void MapVisDebugAddQuad(TArray<HGrModel> *) {
    MAP_STUB_LOG("MapVisDebugAddQuad()");
}
void MapVisResetDebugGrid() {
    MAP_STUB_LOG("MapVisResetDebugGrid()");
}
// Null for both start and end makes an empty range, so a walk from one to the other ends at once.
const u32 *MapVisGetLevel(unsigned visType, unsigned level, const u32 **end) {
    MAP_STUB_LOG("MapVisGetLevel(%u, %u)", visType, level);
    *end = nullptr;
    return nullptr;
}
