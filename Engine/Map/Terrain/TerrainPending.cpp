// Terrain calls whose work (tile textures, the chunk update and drawing, textures, queries)
// is not built yet. Each logs one debug line "Name(args)"; the queries answer what the map's test
// answers hold (Engine/Map/Stubs).
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Stubs/MapStubs.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"

#define TERRAIN_PENDING_LOG(...) LogMsg(LOG_TYPE_DEBUG, __VA_ARGS__)

void TerrainTexLoadShine(TerrainTexMgr *, const char16_t *) {
    TERRAIN_PENDING_LOG("TerrainTexLoadShine()");
}

void TerrainSetLighting(ClientTerrain *, const EnvLighting *, const Coord3f *) {
    TERRAIN_PENDING_LOG("TerrainSetLighting()");
}

BOOL TerrainQueryIntersect(ClientTerrain *, const Coord3f *, const Coord3f *, float *distance) {
    TERRAIN_PENDING_LOG("TerrainQueryIntersect()");
    if (!MapStubGetAnswers()->terrainHit || MapStubGetAnswers()->terrainDistance >= *distance)
        return FALSE;
    *distance = MapStubGetAnswers()->terrainDistance;
    return TRUE;
}

BOOL TerrainIntersectSegment(ClientTerrain *, const Coord3f *, const Coord3f *, float *distance) {
    TERRAIN_PENDING_LOG("TerrainIntersectSegment()");
    if (!MapStubGetAnswers()->terrainHit)
        return FALSE;
    *distance = MapStubGetAnswers()->terrainDistance;
    return TRUE;
}

BOOL TerrainGetTileType(ClientTerrain *, float x, float y, u32 *type) {
    TERRAIN_PENDING_LOG("TerrainGetTileType(%g, %g)", x, y);
    *type = MapStubGetAnswers()->terrainTileType;
    return TRUE;
}

unsigned TerrainQueryLine(ClientTerrain *, const Coord3f *, const Coord3f *, unsigned maxCount,
                          Coord3f *) {
    TERRAIN_PENDING_LOG("TerrainQueryLine(%u)", maxCount);
    return 0;
}

void TerrainGetElementSize(ClientTerrain *, float out[2], unsigned element) {
    switch (element) {
    case 0:
        out[0] = out[1] = (float)(XY_DIST * CHUNK_SIZE);
        break;
    case 1:
        out[0] = out[1] = (float)XY_DIST;
        break;
    default:
        FATAL("No valid case for switch variable 'element'");
    }
}

void TerrainGetSampleRect(ClientTerrain *terrain, Rect2u *out) {
    *out = {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

BOOL TerrainQueryVertexRect(ClientTerrain *, const float *, Rect2u *vertexRect) {
    TERRAIN_PENDING_LOG("TerrainQueryVertexRect()");
    *vertexRect = {};
    return FALSE;
}

void TerrainSetDebugTexture(ClientTerrain *, HGrTexture texture) {
    TERRAIN_PENDING_LOG("TerrainSetDebugTexture(%d)", texture ? 1 : 0);
    HandleCloseSafe(texture);
}

void TerrainSetTextureMode(ClientTerrain *, unsigned mode) {
    TERRAIN_PENDING_LOG("TerrainSetTextureMode(%u)", mode);
}
