#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Water, WaterElement)

float WaterGetLevel(WaterElement *) {
    return 0.0f;
}
void MapWaterFinishReflection(WaterElement *, TArray<HGrModel> *models) {
    MAP_STUB_LOG("MapWaterFinishReflection(%u)", models->Count());
}
void MapWaterRender(WaterElement *, TArray<HGrModel> *) {
    MAP_STUB_LOG("MapWaterRender()");
}
