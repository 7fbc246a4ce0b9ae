// Chunk vertices from the height grid: the shared 33 x 33 low-detail scratch, whose triangles the
// level of detail picks, and four private vertices a tile for high-detail chunks.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

enum : u32 {
    TERRAIN_FVF_LOW        = 261,
    TERRAIN_FVF_HIGH       = 3845,
    TERRAIN_HI_VERTEX_BYTES = 56,
    TERRAIN_HI_VERTICES    = 4 * CHUNK_SIZE * CHUNK_SIZE,
};

struct TerrainLowVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(TerrainLowVertex) == TERRAIN_VERTEX_BYTES);

// The normal stays zero (the light map lights the chunk); sets 0 to 2 are the tile's layers in
// the atlas, the last set is chunk-wide.
struct TerrainHighVertex {
    float x, y, z;
    float nx, ny, nz;
    float tex[3][2];
    float u, v;
};
static_assert(sizeof(TerrainHighVertex) == TERRAIN_HI_VERTEX_BYTES);

// Texture coordinate of lattice column or row k (0 to 32), half a texel in from each side.
float TerrainTexRamp(u32 k);
// Unnormalised upward normal of a sample (z -2); neighbours off the grid count as the sample.
Coord3f TerrainSampleNormal(const TerrainMapMgr *mapMgr, u32 x, u32 y);
// Fills the update state's scratch with the chunk's 1,089 vertices, in the tables' vertex order,
// unless it already holds that chunk.
void TerrainGeoFillLow(ClientTerrain *terrain, const Coord2u *chunk);
// Replaces the update state's high-detail vertices with the chunk's: four a tile (top-left,
// top-right, bottom-left, bottom-right), tiles row by row, with their tile layers.
void TerrainGeoFillHigh(ClientTerrain *terrain, const Coord2u *chunk);
// The scratch no longer holds a released chunk.
void TerrainGeoForget(ClientTerrain *terrain, const Coord2u *chunk);
