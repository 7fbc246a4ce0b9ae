// Tile texturing: the atlas cells of the tile textures, tile codes (a tile's corners by blend
// precedence) and the layers each tile draws.
#pragma once

#include <string>

#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Base/Services/Riff.h"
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

// ---- texture manager -----------------------------------------------------------------------------
enum : u32 {
    TERRAIN_LTILE_TEXELS  = 128,  // the low-resolution tile texture
    TERRAIN_HTILE_TEXELS  = 256,  // the tile texture
    TERRAIN_HTILE_LEVELS  = 9,
    TERRAIN_ATLAS_LEVELS  = 6,
    TERRAIN_ATLAS_FLAGS   = 848,
    TERRAIN_LIGHT_BUFFER  = 65536,
    TERRAIN_TEXTURE_RIFF_TYPE = 7,
    TERRAIN_TEXTURE_TRAILER   = 12,
    TERRAIN_TEXTURE_TAG   = (u32)'M' << 24 | (u32)'T' << 16 | (u32)'T' << 8 | (u32)'X',
};

// One loaded terrain texture file, shared by every tile id of the terrain that names it.
struct TerrainTileTex {
    virtual ~TerrainTileTex();
    std::u16string m_name;
    // The 16 low-resolution cells: 128 x 128 DXT3, 4 levels, each level's cells one after another.
    void *m_loRes = nullptr;
    // 256 x 256 DXT3 with 9 levels. Kept after the atlas has its copy, so that a later tile load
    // that reuses the record can fill its new cell.
    void *m_hiRes = nullptr;
    float m_u = 0.0f, m_v = 0.0f;  // atlas cell
    u16 m_color = 0xFFFF;
};

// Construction: the defaults; in a context that is not interactive nothing more (no textures).
void TerrainTexInit(TerrainTexMgr *tex, u32 terrainFlags);
void TerrainTexDestroy(TerrainTexMgr *tex);
// Frees the light map and colour image a cancelled texture task was building.
void TerrainTexAbort(TerrainTexMgr *tex);
// The DXT3 blocks of a cell of tile id's low-resolution texture at a tile level (a
// TerrainTexCellProc over the texture manager).
const u8 *TerrainTexLoResCell(void *texMgr, u32 tileId, u32 cell, u32 level);

// ---- the terrain texture file --------------------------------------------------------------------
// TRUE when the last eight bytes are {0, the tag}: the file was converted and is never again.
BOOL TerrainTextureIsConverted(u32 bytes, const void *data);
// Reads a converted file: its 256 x 256 DXT3 texture part of 9 levels, the 128 x 128 DXT3
// low-resolution cells of at least 4 levels and the 2-byte colour. Anything else is refused
// (FALSE, nothing allocated) without a message.
BOOL TerrainTextureReadConverted(u32 bytes, const void *data, void **loRes, void **hiRes,
                                 u16 *colour);
// Loads a file into the record, converting a raw one first; the converted bytes replace the
// file's content only when writeBack. FALSE: the record holds the solid white substitute.
BOOL TerrainTextureLoad(TerrainTileTex *tile, HFile file, BOOL writeBack);
void TerrainTextureMakeSolid(TerrainTileTex *tile);
// The low-resolution cells (chunk 1) and the colour (chunk 2) of a 256 x 256 DXT3 image of 9
// levels.
void TerrainEncodeLoTileTexture(HRiff riff, void *hiRes);
void TerrainEncodeTileColor(HRiff riff, void *hiRes);
// The colour of texel (0, 0) of a DXT colour block, as RGB 565 through 8-bit channels.
u16 TerrainTileColor(const u8 colourBlock[8]);
// A 64 x 64 DXT3 level with every 32 x 32 quadrant turned by 180 degrees in place.
void TerrainRotateQuadrants(const u8 *src, u8 *dst);

// ---- light maps ----------------------------------------------------------------------------------
// Texture task phase 1: the chunk's shadow mask into the shadow buffer.
BOOL TerrainTexShadowStep(ClientTerrain *terrain, TerrainTask *task, long long *allowance);
// Texture task phase 2: the light bytes in passes, then the DXT5 light map.
BOOL TerrainTexLightStep(ClientTerrain *terrain, TerrainTask *task, long long *allowance);
// The light bytes of one tile at level 0 to 3 (t = 8 >> level texels a side) from its corner
// lights a (top-left), b, c, d (bottom-right), before shadows.
void TerrainTexShadeTile(u32 level, u32 a, u32 b, u32 c, u32 d, u8 *out, u32 pitch);
// Darkens the light bytes of tile (tx, ty) of the chunk by the shadow mask (rows of 34 bytes).
void TerrainTexDarkenTile(u32 level, const u8 *mask, u32 tx, u32 ty, u8 *out, u32 pitch);
// The light map image of the light bytes (256 >> level texels a side, reduced in place) in
// the shadow colour.
void *TerrainTexEncodeLightMap(u8 *light, u32 level, u32 shadowColor);
