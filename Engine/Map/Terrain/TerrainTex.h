// Tile texturing: the atlas cells of the tile textures, tile codes (a tile's corners by blend
// precedence) and the layers each tile draws.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

enum : u32 {
    TERRAIN_TEX_LAYERS   = 3,
    TERRAIN_TEX_NO_LAYER = 0xFFFF0000,
};

// An atlas for count tiles (at most 63): cols x rows cells of 256 texels, count + 1 raised to a
// power of two; cell 0 is taken by the transparent tile.
void TerrainTexAtlasCreate(TerrainTexAtlas *atlas, u32 count);
void TerrainTexAtlasAdvance(TerrainTexAtlas *atlas);
// The next tile takes the next cell.
void TerrainTexAtlasAddTile(TerrainTexAtlas *atlas);
// count tiles (0 gives the one solid white tile): white colours, their atlas cells, and the random
// generator and tile-code cache started again.
void TerrainTexSetTiles(TerrainTexMgr *tex, u32 count);

// The corners 0 (top-left) to 3 (bottom-right) in ascending precedence, two bits each from bit 0.
u8 TerrainTexTileCode(const u32 precedence[4]);
// Fills the tile-code cache with the chunk's 1,024 codes unless it holds that chunk.
void TerrainTexBuildTileCodes(TerrainTexMgr *tex, const ClientTerrain *terrain,
                              const Coord2u *chunk);
void TerrainTexSeedChunk(TerrainTexMgr *tex, const Coord2u *chunk);
// The tile's layer codes (tile id in bits 0-15, variant in 16-30, bit 31 rotated, or
// TERRAIN_TEX_NO_LAYER): the base from one random draw or the selector, then one group per
// further precedence. high: atlas quadrants; else cells of the low-resolution tile texture.
void TerrainTexSelectLayers(TerrainTexMgr *tex, const ClientTerrain *terrain,
                            const u32 cornerTileIds[4], u8 tileCode, u32 selector, BOOL high,
                            u32 layers[TERRAIN_TEX_LAYERS]);
// Texture coordinate sets 0 to 2 of a tile's vertices (top-left, top-right, bottom-left,
// bottom-right) in the atlas.
void TerrainTexLayersHi(TerrainTexMgr *tex, const ClientTerrain *terrain,
                        const u32 cornerTileIds[4], u8 tileCode, u32 selector,
                        TerrainHighVertex quad[4]);

// The smaller levels of a DXT1 colour image: levels[0] holds blocks x blocks blocks; every block
// of levels[k] (k = 1 to count - 1, half the blocks of the level above, at least one) reduces the
// 2 x 2 blocks above it.
void TerrainTexReduceLevels(u8 *const *levels, u32 count, u32 blocks);

enum : u32 {
    TERRAIN_TEX_LORES_LEVELS = 4,  // tile levels of the low-resolution tile textures
};

// One tile of a low-resolution image level: side x side DXT1 blocks at out (rows strideBlocks
// blocks apart) composed from the layers' cells, each side x side DXT3 blocks in row order (NULL:
// no layer).
void TerrainTexComposeTile(const u8 *const cells[TERRAIN_TEX_LAYERS], u32 side, u8 *out,
                           u32 strideBlocks);

// The DXT3 blocks of a cell of a tile's low-resolution texture at a tile level, or NULL.
typedef const u8 *(*TerrainTexCellProc)(void *context, u32 tileId, u32 cell, u32 level);

// Tile rows r0 to r0 + rowCount - 1 of the chunk whose tile codes are held, at tile level b (0-3)
// into image, a level of 32 tiles of (8 >> b) blocks a side. Draws one random number a tile.
void TerrainTexLoResRows(TerrainTexMgr *tex, const ClientTerrain *terrain, const Coord2u *chunk,
                         u32 b, u32 r0, u32 rowCount, TerrainTexCellProc cells, void *context,
                         u8 *image);
// The tile rows one step of the colour image builds at tile level b, and what it costs.
u32 TerrainTexLoResRowsPerStep(u32 b);
u32 TerrainTexLoResCost(u32 b);
