// Until the chunk task loop lands, a chunk keeps the mesh it has.
#include "Engine/Map/Terrain/TerrainRecord.h"

void TerrainCompleteChunk(ClientTerrain *, TerrainChunk *, u32) {}
