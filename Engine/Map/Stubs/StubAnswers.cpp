#include "Engine/Map/Stubs/StubCommon.h"

static constexpr MapStubAnswers s_defaults = {
    /* terrainTileType */ 0, /* sightBlocked */ FALSE, 0.0f,
    /* reflectionVisible */ TRUE, /* peLoaded */ FALSE, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0x40, 0x80, 0xC0, 255}}};
static MapStubAnswers s_answers = s_defaults;

MapStubAnswers *MapStubGetAnswers() {
    return &s_answers;
}

void MapStubResetForTest() {
    s_answers = s_defaults;
}
