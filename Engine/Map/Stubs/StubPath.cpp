/*
 * Logs the path debug calls and answers a flood request with an all-zero tile grid.
 */
#include "Engine/Map/Stubs/StubCommon.h"

void PathToggleDebugDisplay(PathState *, u32 param) {
    MAP_STUB_LOG("PathToggleDebugDisplay(%u)", param);
}
void PathAddDebugModels(PathState *, TArray<HGrModel> *) {
    MAP_STUB_LOG("PathAddDebugModels()");
}
void PathFloodTiles(PathState *, Coord2u *dims, TArray<u8> *tiles) {
    MAP_STUB_LOG("PathFloodTiles(%u, %u)", dims->x, dims->y);
    // One byte per tile: 8 by 4 gives 32. Sizing comes first because the zeroing covers the
    // current count.
    tiles->SetCount(dims->x * dims->y);
    tiles->Zero(0, tiles->Count());
}
