// The triangles the overlay and line queries read from a chunk: its full-resolution tiles, or the
// triangles it draws. Internal to the terrain.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

// Receives the triangles of the squares (world units, y up) it accepts. Triangles come in the
// tiles' winding: clockwise seen from above with y up.
class ITerrainTriSink {
public:
    virtual bool Meets(float left, float bottom, float right, float top) = 0;
    virtual void Triangle(const Coord3f v[3]) = 0;

protected:
    ~ITerrainTriSink() = default;
};

// Descends the chunk's quadtree to the tiles: each accepted tile gives (TL, TR, BL), (BR, TR, BL).
void TerrainCollectTiles(const ClientTerrain *terrain, const Coord2u *chunk, ITerrainTriSink *sink);
// The triangles a chunk with a record draws (its box set's leaf triangles, or every tile when it
// draws at full resolution); call TerrainCompleteChunk first.
void TerrainCollectDrawn(const ClientTerrain *terrain, const TerrainChunk *chunk,
                         ITerrainTriSink *sink);
