// Terrain calls whose work (tile textures, light maps, the environment's lighting) is not built
// yet. Each logs one debug line "Name(args)"; the tile type answers what the map's test answers
// hold (Engine/Map/Stubs).
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Stubs/MapStubs.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"

#define TERRAIN_PENDING_LOG(...) LogMsg(LOG_TYPE_DEBUG, __VA_ARGS__)

// Tile texture records come with the terrain texture files: until then every tile is the solid
// white substitute of a texture that does not load.
void TerrainTexLoadTiles(TerrainTexMgr *tex, unsigned count, const char16_t *const *) {
    TERRAIN_PENDING_LOG("TerrainTexLoadTiles(%u)", count);
    TerrainTexSetTiles(tex, count);
}

void TerrainTexLoadShine(TerrainTexMgr *, const char16_t *) {
    TERRAIN_PENDING_LOG("TerrainTexLoadShine()");
}

void TerrainSetLighting(ClientTerrain *, const EnvLighting *, const Coord3f *) {
    TERRAIN_PENDING_LOG("TerrainSetLighting()");
}

BOOL TerrainGetTileType(ClientTerrain *, float x, float y, u32 *type) {
    TERRAIN_PENDING_LOG("TerrainGetTileType(%g, %g)", x, y);
    *type = MapStubGetAnswers()->terrainTileType;
    return TRUE;
}

const void *TerrainGetTextureData(ClientTerrain *terrain, u32 *count) {
    ASSERT(terrain);
    ASSERT(terrain->type == TERRAIN_TYPE_CLIENT);
    *count = terrain->texMgr.m_tileColors.Count();
    return terrain->texMgr.m_tileColors.Ptr();
}

HGrTexture TerrainGetLightTexture(ClientTerrain *, const Coord2u *sample) {
    TERRAIN_PENDING_LOG("TerrainGetLightTexture(%u, %u)", sample->x, sample->y);
    return nullptr;
}

BOOL TerrainTextureBloat(u32 bytes, const void *, TArray<u8> *) {
    TERRAIN_PENDING_LOG("TerrainTextureBloat(%u)", bytes);
    return TRUE;
}
