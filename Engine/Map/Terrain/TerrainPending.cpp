// Terrain calls whose work is not built yet. Each logs one debug line "Name(args)"; the tile type answers what the map's test answers
// hold (Engine/Map/Stubs).
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Stubs/MapStubs.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"

#define TERRAIN_PENDING_LOG(...) LogMsg(LOG_TYPE_DEBUG, __VA_ARGS__)

BOOL TerrainGetTileType(ClientTerrain *, float x, float y, u32 *type) {
    TERRAIN_PENDING_LOG("TerrainGetTileType(%g, %g)", x, y);
    *type = MapStubGetAnswers()->terrainTileType;
    return TRUE;
}
