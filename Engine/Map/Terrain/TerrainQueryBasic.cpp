// Small conversions between world positions and the terrain's sample lattice, and the shadow test
// on a chunk's light map.
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr float TILE = (float)XY_DIST;
constexpr float CHUNK_SIDE = TILE * (float)CHUNK_SIZE;
// Positions beyond this never lie on a terrain and would overflow the rounding helpers.
constexpr float WORLD_LIMIT = 1.0e8f;

bool Placeable(float v) {
    return std::isfinite(v) && std::fabs(v) <= WORLD_LIMIT;
}

int Nearest(float v) {
    return MathRoundToInt(v);
}

// The sign is tested before the cast because -1 as u32 would be huge and land on limit instead of
// 0. The limit itself is a legal result: callers pass the tile count, which is the index of the
// last sample.
u32 ClampLattice(int v, u32 limit) {
    return v < 0 ? 0u : ((u32)v > limit ? limit : (u32)v);
}

}  // namespace

void TerrainGetElementSize(ClientTerrain *, float out[2], unsigned element) {
    switch (element) {
    case 0:
        out[0] = out[1] = CHUNK_SIDE;
        break;
    case 1:
        out[0] = out[1] = TILE;
        break;
    default:
        FATAL("No valid case for switch variable 'element'");
    }
}

// The end is exclusive, and n tiles in a row have n + 1 corners, so 64 tiles give samples 0 to 64
// and an x1 of 65.
void TerrainGetSampleRect(ClientTerrain *terrain, Rect2u *out) {
    *out = {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

BOOL TerrainQuerySample(ClientTerrain *terrain, const Coord2f *point, Coord2u *outSample) {
    ASSERT(terrain);
    ASSERT(point);
    const Coord2f coord = *point;
    if (!Placeable(coord.x) || !Placeable(coord.y))
        return FALSE;
    // Rows count downward from the top edge, hence the flipped y. A point up to half a tile
    // outside still belongs to the border sample: a dx of -0.3 tiles rounds to 0. outSample is
    // left unwritten on FALSE.
    const float dx = coord.x - terrain->rect.x0, dy = terrain->rect.y1 - coord.y;
    const float half = TILE / 2;
    if (dx < -half || dy < -half || dx >= CHUNK_SIDE * (float)terrain->chunkDims.x + half ||
        dy >= CHUNK_SIDE * (float)terrain->chunkDims.y + half)
        return FALSE;
    *outSample = {ClampLattice(Nearest(dx / TILE), terrain->dims.x),
                  ClampLattice(Nearest(dy / TILE), terrain->dims.y)};
    return TRUE;
}

BOOL TerrainQueryVertexRect(ClientTerrain *terrain, const Rect2f *world, u32 alignment,
                            Rect2u *vertexRect, Coord2u *outCentre, Coord2u *outSize) {
    const Rect2f worldRect = *world;
    ASSERT(terrain);
    ASSERT(vertexRect);
    *vertexRect = {};
    if (outCentre)
        *outCentre = {};
    if (outSize)
        *outSize = {};
    // A power of two is required since alignment - 1 serves as a bit mask below; 0 has no bit set
    // and fails too.
    ASSERT(MathBitCount(alignment) == 1);
    const float x0 = worldRect.x0, y0 = worldRect.y0, x1 = worldRect.x1, y1 = worldRect.y1;
    // Rectangles come from game data and servers: nothing unplaceable reaches the rounding.
    if (!Placeable(x0) || !Placeable(y0) || !Placeable(x1) || !Placeable(y1))
        return FALSE;
    ASSERT(worldRect.x1 >= worldRect.x0);
    ASSERT(worldRect.y1 >= worldRect.y0);
    const Rect2f &rect = terrain->rect;

    // The centre snaps to a world multiple of TILE while the half extents stay exact. In tiles,
    // 1.2 to 3.6 has its centre at 2.4, snapped to 2, so the span becomes 0.8 to 3.2 and outSize
    // counts points 1 to 3, which is 3.
    const float cx = (float)Nearest((x0 + x1) / 2 / TILE) * TILE;
    const float cy = (float)Nearest((y0 + y1) / 2 / TILE) * TILE;
    const float hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    if (outSize)
        *outSize = {(u32)(Nearest((cx + hx) / TILE) - Nearest((cx - hx) / TILE) + 1),
                    (u32)(Nearest((cy + hy) / TILE) - Nearest((cy - hy) / TILE) + 1)};
    // Size and centre are written before the overlap test, so a rectangle beside the terrain
    // returns FALSE yet still reports its unclipped size and a centre clamped to the lattice.
    if (outCentre)
        *outCentre = {ClampLattice(Nearest((cx - rect.x0) / TILE), terrain->dims.x),
                      ClampLattice(Nearest((rect.y1 - cy) / TILE), terrain->dims.y)};

    const float left = std::fmax(cx - hx, rect.x0), right = std::fmin(cx + hx, rect.x1);
    const float bottom = std::fmax(cy - hy, rect.y0), top = std::fmin(cy + hy, rect.y1);
    // A rectangle beside the terrain covers no lattice point.
    if (left > right || bottom > top)
        return FALSE;
    // Clipping has made these differences non-negative, as the unsigned rounding needs. The top
    // edge gives the first row, and + 1 turns the last covered point into an exclusive end.
    Rect2u out = {MathRoundToUnsigned((left - rect.x0) / TILE),
                  MathRoundToUnsigned((rect.y1 - top) / TILE),
                  MathRoundToUnsigned((right - rect.x0) / TILE) + 1,
                  MathRoundToUnsigned((rect.y1 - bottom) / TILE) + 1};
    if (alignment > 1) {
        const u32 mask = alignment - 1;
        // With alignment 4, 5 to 10 widens to 4 to 12. The ends are then capped at dims, so a
        // rectangle on the last sample alone can shrink to nothing: with 16 tiles, 16 to 17
        // becomes 16 to 16 and the final test returns FALSE.
        out.x0 &= ~mask;
        out.y0 &= ~mask;
        out.x1 = (out.x1 + mask) & ~mask;
        out.y1 = (out.y1 + mask) & ~mask;
        out.x1 = out.x1 < terrain->dims.x ? out.x1 : terrain->dims.x;
        out.y1 = out.y1 < terrain->dims.y ? out.y1 : terrain->dims.y;
    }
    *vertexRect = out;
    return out.x0 < out.x1 && out.y0 < out.y1;
}

BOOL TerrainGetTileType(ClientTerrain *terrain, float x, float y, u32 *type) {
    ASSERT(terrain);
    ASSERT(type);
    *type = 0;
    // Tile (i, j) covers x from x0 + 96 i and y down from y1 - 96 j, as the tile ids are laid out.
    const float u = std::floor((x - terrain->rect.x0) / TILE);
    const float v = std::floor((terrain->rect.y1 - y) / TILE);
    // The range is checked while u and v are still floats, because casting a negative or too large
    // float to u32 is undefined.
    if (!(u >= 0 && v >= 0 && u < (float)terrain->dims.x && v < (float)terrain->dims.y))
        return FALSE;  // outside the terrain, or not a number
    const Coord2u tile = {(u32)u, (u32)v};
    *type = TerrainGetTileAt(terrain, &tile);
    return TRUE;
}

BOOL TerrainIsInShadow(ClientTerrain *terrain, const Coord2f *point) {
    ASSERT(terrain);
    const Rect2f &rect = terrain->rect;
    const float x = point->x, y = point->y;
    if (!(x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1))
        return FALSE;
    const float u = (x - rect.x0) / CHUNK_SIDE, v = (rect.y1 - y) / CHUNK_SIDE;
    const u32 cu = MathFloorToUnsigned(u), cv = MathFloorToUnsigned(v);
    // A y equal to rect.y0 passes the rectangle test but can give a cv equal to chunkDims.y, one
    // row too far.
    if (cu >= terrain->chunkDims.x || cv >= terrain->chunkDims.y)
        return FALSE;
    const Coord2u chunk = {cu, cv}, sample = {cu * CHUNK_SIZE, cv * CHUNK_SIZE};
    HGrTexture light = TerrainGetLightTexture(terrain, &sample, nullptr);
    if (!light)
        return FALSE;
    // The chunk's texture level: its light map holds 256 >> level texels a side.
    const TerrainChunk *record = TerrainChunkGet(&terrain->chunkMgr, &chunk);
    const int level = !record ? 0 : (record->builtTexLevel >= 0 ? record->builtTexLevel : record->texLevel);
    // Levels 0, 1 and 2 all end up sampled at 64 texels a side: 256 at mip 2, 128 at mip 1, 64 at
    // mip 0. Other levels use mip 0.
    const u32 mip = level == 0 || level == 1 ? (u32)(2 - level) : 0u;
    const float uv[2] = {u - (float)cu, v - (float)cv};
    const float alpha = GrTextureSampleAlpha(light, uv, mip);
    HandleClose(light);
    return alpha >= 255.0f;
}
