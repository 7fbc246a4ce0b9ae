// The visibility debug view. Its picture and cell boxes are not drawn yet: the calls keep the map's
// order of work and hold no objects.
#include "Engine/Map/MapVis.h"

void MapVisDebugDraw() {}

void MapVisDebugAddLine(TArray<HGrModel> *) {}

void MapVisDebugAddQuad(TArray<HGrModel> *) {}

void MapVisDebugFree() {}
