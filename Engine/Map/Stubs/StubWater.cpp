/*
 * Reports a constant water level of zero without logging it; the reflection and render calls only
 * log.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Water, MapWater)

float WaterGetLevel(MapWater *) {
    return 0.0f;
}
void MapWaterFinishReflection(MapWater *, TArray<HGrModel> *models) {
    // Reads the list for its count, so models must not be null.
    MAP_STUB_LOG("MapWaterFinishReflection(%u)", models->Count());
}
void MapWaterRender(MapWater *, TArray<HGrModel> *) {
    MAP_STUB_LOG("MapWaterRender()");
}
