/*
 * Turns the height grid into vertices for one chunk at a time. The low-detail path fills a scratch
 * shared by all chunks and remembers in m_scratchChunk whose vertices it holds, so a repeated
 * request costs nothing until TerrainGeoForget clears that key. The high-detail path rebuilds its
 * own buffer on each call, first having the texture manager prepare tile codes, then emitting four
 * vertices a tile and handing them on for their layers.
 */
#include "Engine/Map/Terrain/TerrainGeo.h"

#include <cstring>

#include "Engine/Map/Terrain/TerrainTable.h"
#include "Engine/Map/Terrain/TerrainTex.h"

namespace {

float Height(const TerrainMapMgr *mapMgr, u32 x, u32 y) {
    float h;
    memcpy(&h, BlockGridCell(&mapMgr->m_heights, x, y), sizeof h);
    return h;
}

}  // namespace

float TerrainTexRamp(u32 k) {
    ASSERT(k <= CHUNK_SIZE);
    // The ends map to 1/2048 and 2047/2048, and k 16 lands on 0.5.
    const float lo = 1.0f / 2048.0f, hi = 2047.0f / 2048.0f;
    return lo + ((float)k / 32.0f) * (hi - lo);
}

Coord3f TerrainSampleNormal(const TerrainMapMgr *mapMgr, u32 x, u32 y) {
    const float h = Height(mapMgr, x, y);
    // On a grid border the missing neighbour repeats h, so the difference spans one step and the
    // slope comes out halved.
    const float left = x > 0 ? Height(mapMgr, x - 1, y) : h;
    const float right = x < mapMgr->dims.x ? Height(mapMgr, x + 1, y) : h;
    const float up = y > 0 ? Height(mapMgr, x, y - 1) : h;
    const float down = y < mapMgr->dims.y ? Height(mapMgr, x, y + 1) : h;
    // Central differences times two: the y term is up minus down because world y falls as rows
    // grow, and z is the matching -2.
    return {(right - left) / (float)XY_DIST, (up - down) / (float)XY_DIST, -2.0f};
}

void TerrainGeoFillLow(ClientTerrain *terrain, const Coord2u *chunk) {
    TerrainUpdateState *update = &terrain->update;
    // Only the chunk coordinate is compared, so heights changed under the same chunk go unnoticed
    // unless TerrainGeoForget runs first.
    if (update->m_scratchChunk.x == chunk->x && update->m_scratchChunk.y == chunk->y)
        return;
    ASSERT(chunk->x < terrain->chunkDims.x && chunk->y < terrain->chunkDims.y);
    const TrnTables *tab = TrnTableGet();
    TerrainLowVertex *out = (TerrainLowVertex *)update->m_vertexScratch.Ptr();
    for (u32 j = 0; j <= CHUNK_SIZE; ++j)
        for (u32 i = 0; i <= CHUNK_SIZE; ++i) {
            const u32 x = CHUNK_SIZE * chunk->x + i, y = CHUNK_SIZE * chunk->y + j;
            const Coord3f n = TerrainSampleNormal(&terrain->mapMgr, x, y);
            out[tab->vertex[j][i]] = {terrain->rect.x0 + (float)(XY_DIST * x),
                                      terrain->rect.y1 - (float)(XY_DIST * y),
                                      Height(&terrain->mapMgr, x, y),
                                      n.x,
                                      n.y,
                                      n.z,
                                      TerrainTexRamp(i),
                                      TerrainTexRamp(j)};
        }
    // Recorded only once the scratch is filled.
    update->m_scratchChunk = *chunk;
}

void TerrainGeoFillHigh(ClientTerrain *terrain, const Coord2u *chunk) {
    ASSERT(chunk->x < terrain->chunkDims.x && chunk->y < terrain->chunkDims.y);
    TArray<u8> *buffer = &terrain->update.m_hiVertices;
    buffer->Free();
    buffer->SetCount(TERRAIN_HI_VERTICES * TERRAIN_HI_VERTEX_BYTES);
    // This is what leaves the normals zero; the loop below does not write them.
    memset(buffer->Ptr(), 0, buffer->Bytes());
    TerrainHighVertex *out = (TerrainHighVertex *)buffer->Ptr();
    TerrainTexMgr *tex = &terrain->texMgr;
    // Must precede the loop, which reads m_tileCodes for each tile.
    TerrainTexBuildTileCodes(tex, terrain, chunk);
    TerrainTexSeedChunk(tex, chunk);
    const TerrainMapMgr *mapMgr = &terrain->mapMgr;
    for (u32 ty = 0; ty < CHUNK_SIZE; ++ty)
        for (u32 tx = 0; tx < CHUNK_SIZE; ++tx) {
            // Kept because out has moved past the four vertices by the time the layers are
            // written.
            TerrainHighVertex *quad = out;
            for (u32 k = 0; k < 4; ++k) {
                // Bit 0 of k picks the column and bit 1 the row, so k 2 is the bottom-left corner.
                const u32 dx = k & 1, dy = k >> 1;
                const u32 x = CHUNK_SIZE * chunk->x + tx + dx, y = CHUNK_SIZE * chunk->y + ty + dy;
                TerrainHighVertex &v = *out++;
                v.x = terrain->rect.x0 + (float)(XY_DIST * x);
                v.y = terrain->rect.y1 - (float)(XY_DIST * y);
                v.z = Height(&terrain->mapMgr, x, y);
                // Runs from 0 to 1 across the chunk, without the inset of TerrainTexRamp.
                v.u = (float)(tx + dx) / 32.0f;
                v.v = (float)(ty + dy) / 32.0f;
            }
            const u32 x = CHUNK_SIZE * chunk->x + tx, y = CHUNK_SIZE * chunk->y + ty;
            u32 ids[4];
            for (u32 k = 0; k < 4; ++k)
                ids[k] = *(const u8 *)BlockGridCell(&mapMgr->m_tileIds, x + (k & 1), y + (k >> 1));
            TerrainTexLayersHi(tex, terrain, ids, tex->m_tileCodes[CHUNK_SIZE * ty + tx],
                               TerrainBlendGet(&mapMgr->m_blend, x, y), quad);
        }
}

void TerrainGeoForget(ClientTerrain *terrain, const Coord2u *chunk) {
    TerrainUpdateState *update = &terrain->update;
    // Any other chunk's vertices stay valid; the all-ones key lies outside the grid, so the next
    // fill does its work.
    if (update->m_scratchChunk.x == chunk->x && update->m_scratchChunk.y == chunk->y)
        update->m_scratchChunk = {0xFFFFFFFF, 0xFFFFFFFF};
}
