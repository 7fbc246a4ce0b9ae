#include "Engine/Map/Stubs/StubCommon.h"

static constexpr MapStubAnswers s_defaults = {
    /* terrainTileType */ 0};
static MapStubAnswers s_answers = s_defaults;

MapStubAnswers *MapStubGetAnswers() {
    return &s_answers;
}

void MapStubResetForTest() {
    s_answers = s_defaults;
}
