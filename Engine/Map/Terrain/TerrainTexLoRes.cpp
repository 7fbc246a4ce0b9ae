// The low-resolution colour images of distant chunks, built block by block.
#include <cstring>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Engine/Map/Terrain/TerrainTexBlock.h"

// Composes a chunk's DXT1 colour image one block at a time. TerrainTexLoResRows walks a span of
// tile rows, picks each tile's layers with TerrainTexSelectLayers, fetches their DXT3 cells
// through a callback and has TerrainTexComposeTile blend them into the image.
// TerrainTexReduceLevels derives smaller levels from a finished one. The chunk's tile codes must
// have been built beforehand.
enum : u32 { DXT1_BLOCK_BYTES = 8 };

// levels[0] must already be filled, and blocks is its width in blocks, a power of two so that each
// halving is exact: 8 gives 4, 2, 1 and then 1 for any further level.
void TerrainTexReduceLevels(u8 *const *levels, u32 count, u32 blocks) {
    ASSERT(blocks);
    for (u32 k = 1; k < count; ++k) {
        const u32 above = blocks;
        blocks = blocks > 1 ? blocks / 2 : 1;
        for (u32 y = 0; y < blocks; ++y)
            for (u32 x = 0; x < blocks; ++x) {
                u8 *out = levels[k] + (y * blocks + x) * DXT1_BLOCK_BYTES;
                if (above == 1) {
                    // Below one block the level repeats the block above.
                    std::memcpy(out, levels[k - 1], DXT1_BLOCK_BYTES);
                    continue;
                }
                // Points at the first of a 2 by 2 group in the level above: with above = 8, block
                // (1, 1) starts at block 2 * 8 + 2 = 18.
                TerrainReduceColorBlocks(levels[k - 1] + (2 * y * above + 2 * x) * DXT1_BLOCK_BYTES,
                                         above, out);
            }
    }
}

namespace {

enum : u32 { DXT3_BLOCK_BYTES = 16 };

const u32 s_rowCost[TERRAIN_TEX_LORES_LEVELS] = {700, 748, 983, 1147};
// A row is 32 tiles of side * side blocks with side = 8 >> level, so 32 * 64 = 2048 at level 0.
const u32 s_blocksPerRow[TERRAIN_TEX_LORES_LEVELS] = {2048, 512, 128, 32};
const u32 s_rowsPerStep[TERRAIN_TEX_LORES_LEVELS] = {1, 4, 16, 32};

const u8 s_clearBlock[DXT3_BLOCK_BYTES] = {};

}  // namespace

u32 TerrainTexLoResRowsPerStep(u32 b) {
    ASSERT(b < TERRAIN_TEX_LORES_LEVELS);
    return s_rowsPerStep[b];
}

// Level 0 comes to 700 * 2048 * 1 / 1024 = 1400 and is cut to 1000. With these tables all four
// listed levels reach the cap.
u32 TerrainTexLoResCost(u32 b) {
    ASSERT(b < TERRAIN_TEX_LORES_LEVELS);
    const u32 cost = s_rowCost[b] * s_blocksPerRow[b] * s_rowsPerStep[b] / 1024;
    return cost < 1000 ? cost : 1000;
}

void TerrainTexComposeTile(const u8 *const cells[TERRAIN_TEX_LAYERS], u32 side, u8 *out,
                           u32 strideBlocks) {
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const u32 at = (y * side + x) * DXT3_BLOCK_BYTES;
            const u8 *l[TERRAIN_TEX_LAYERS];
            // s_clearBlock is a single block, so a missing layer uses it without the offset.
            for (u32 k = 0; k < TERRAIN_TEX_LAYERS; ++k)
                l[k] = cells[k] ? cells[k] + at : s_clearBlock;
            TerrainBlendLayerBlocks(l[0], l[1], l[2],
                                    out + (y * strideBlocks + x) * DXT1_BLOCK_BYTES);
        }
}

// Rows can be built over several calls. Each tile draws one random number, so the variants repeat
// only when the rows run in the same order from the same seed.
void TerrainTexLoResRows(TerrainTexMgr *tex, const ClientTerrain *terrain, const Coord2u *chunk,
                         u32 b, u32 r0, u32 rowCount, TerrainTexCellProc cells, void *context,
                         u8 *image) {
    ASSERT(b < TERRAIN_TEX_LORES_LEVELS);
    ASSERT(r0 + rowCount <= CHUNK_SIZE);
    // m_tileCodes holds one chunk at a time; TerrainTexBuildTileCodes must have filled it for this
    // one.
    ASSERT(tex->m_codeChunk.x == chunk->x && tex->m_codeChunk.y == chunk->y);
    const TerrainMapMgr *mapMgr = &terrain->mapMgr;
    const u32 side = 8 >> b, stride = CHUNK_SIZE * side;
    for (u32 ty = r0; ty < r0 + rowCount; ++ty)
        for (u32 tx = 0; tx < CHUNK_SIZE; ++tx) {
            const u32 x = CHUNK_SIZE * chunk->x + tx, y = CHUNK_SIZE * chunk->y + ty;
            u32 ids[4];
            // Corner k lies k & 1 to the right and k >> 1 down, the numbering the tile codes use.
            for (u32 k = 0; k < 4; ++k)
                ids[k] = *(const u8 *)BlockGridCell(&mapMgr->m_tileIds, x + (k & 1), y + (k >> 1));
            u32 layers[TERRAIN_TEX_LAYERS];
            TerrainTexSelectLayers(tex, terrain, ids, tex->m_tileCodes[CHUNK_SIZE * ty + tx],
                                   TerrainBlendGet(&mapMgr->m_blend, x, y), FALSE, layers);
            const u8 *src[TERRAIN_TEX_LAYERS];
            for (u32 k = 0; k < TERRAIN_TEX_LAYERS; ++k)
                src[k] = layers[k] == TERRAIN_TEX_NO_LAYER
                             ? nullptr
                             : cells(context, layers[k] & 0xFFFF, (layers[k] >> 16) & 0x7FFF, b);
            // At b = 1 a tile is 4 blocks wide and the image 128, so tile (2, 1) starts at block 4
            // * 128 + 8 = 520, byte 4160.
            TerrainTexComposeTile(src, side, image + (ty * side * stride + tx * side) * DXT1_BLOCK_BYTES,
                                  stride);
        }
}
