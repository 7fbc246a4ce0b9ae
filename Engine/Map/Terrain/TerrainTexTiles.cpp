// Tile texturing of high-detail chunks: the tile atlas's cells, each tile's corner order by
// precedence, its up to three layers, and their atlas coordinates on the tile's four vertices.
#include <cstring>
#include <utility>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"

namespace {

// Turns the tile ids at a tile's four corners into texture layers and atlas coordinates.
// TerrainTexTileCode sorts the corners by precedence into one byte; TerrainTexSelectLayers reads
// it to lay a full base tile and, above it, shaped layers for each higher precedence;
// TerrainTexLayersHi places those layers in the atlas laid out by the atlas functions.
// Low-resolution images use the same selection with other cell numbers. The codes are cached for
// one chunk at a time, and variants come from the shared m_random, so seeding and tile order
// affect the result.
enum : u32 {
    TILE_TEXELS  = 256,
    PATTERN_NONE = 0xFF,
    PATTERN_ROT  = 4,  // with the quadrant in bits 0-1
    LAYER_ROT    = 0x80000000,
};

// Per corner mask (bit k for corner k): the first and second pattern of a group's layers.
const u8 s_patterns[16][2] = {
    {0 | PATTERN_ROT, 0},        {3 | PATTERN_ROT, PATTERN_NONE}, {1, PATTERN_NONE},
    {0 | PATTERN_ROT, PATTERN_NONE}, {1 | PATTERN_ROT, PATTERN_NONE}, {2, PATTERN_NONE},
    {1 | PATTERN_ROT, 1},        {2, 1},                          {3, PATTERN_NONE},
    {3 | PATTERN_ROT, 3},        {2 | PATTERN_ROT, PATTERN_NONE}, {0 | PATTERN_ROT, 3},
    {0, PATTERN_NONE},           {0, 3 | PATTERN_ROT},            {0, 1},
    {2 | PATTERN_ROT, 2},
};

// Low resolution: the cells of the low-resolution tile texture holding the plain quadrants.
const u32 s_loResBaseCell[4] = {12, 2, 5, 8};

// Packs the tile id in the low 16 bits, the quadrant from bit 16 and the rotation in bit 31: tile
// 5 with quadrant 3 rotated is 0x80030005.
u32 PatternCode(u32 tileId, u8 pattern) {
    return tileId | (u32)(pattern & 3) << 16 | ((pattern & PATTERN_ROT) ? (u32)LAYER_ROT : 0u);
}

u32 TileIdAt(const ClientTerrain *terrain, u32 x, u32 y) {
    return *(const u8 *)BlockGridCell(&terrain->mapMgr.m_tileIds, x, y);
}

}  // namespace

// ---- atlas ---------------------------------------------------------------------------------------
void TerrainTexAtlasCreate(TerrainTexAtlas *atlas, u32 count) {
    ASSERT(count <= TERRAIN_MAX_TILES);
    // One cell more than the tiles, for the transparent cell 0, rounded up to a power of two; an
    // odd exponent makes the atlas wider than high. Five tiles need 6 cells, so b = 3 and the
    // atlas is 4 by 2.
    u32 cells = count + 1, b = 0;
    while ((1u << b) < cells)
        ++b;
    const u32 cols = 1u << (b - b / 2), rows = 1u << (b / 2);
    const float w = (float)(TILE_TEXELS * cols), h = (float)(TILE_TEXELS * rows);
    atlas->m_tileDims = {cols, rows};
    atlas->m_cellStep[0] = 1.0f / (float)cols;
    atlas->m_cellStep[1] = 1.0f / (float)rows;
    atlas->m_texelStep[0] = 1.0f / w;
    atlas->m_texelStep[1] = 1.0f / h;
    // A quadrant is 128 texels wide and is sampled from 8.5 to 119.5, which is 111 or 128 - 17.
    // The 8.5 texels left on each side keep filtering away from the neighbouring quadrants and
    // cells.
    atlas->m_extent[0] = 0.5f / (float)cols - 17.0f / w;
    atlas->m_extent[1] = 0.5f / (float)rows - 17.0f / h;
    for (u32 q = 0; q < 4; ++q) {
        atlas->m_quadOrigin[q][0] = ((q & 1) ? 0.5f / (float)cols : 0.0f) + 8.5f / w;
        atlas->m_quadOrigin[q][1] = ((q & 2) ? 0.5f / (float)rows : 0.0f) + 8.5f / h;
    }
    atlas->m_advance[0] = atlas->m_advance[1] = 0;
    atlas->m_advTilePos = {0, 0};
    atlas->m_tileOrigin.SetCount(0);
    // Cell 0: the transparent tile.
    atlas->m_centre[0] = 0.5f / (float)cols;
    atlas->m_centre[1] = 0.5f / (float)rows;
    // Steps past cell 0, so the first tile added lands in cell 1 while its m_tileOrigin index is
    // 0.
    TerrainTexAtlasAdvance(atlas);
}

// The position is checked before the move, so after the last cell it may rest one row below the
// atlas; only a further advance fails. The steps are reciprocals of powers of two, so the running
// sums stay exact.
void TerrainTexAtlasAdvance(TerrainTexAtlas *atlas) {
    ASSERT(atlas->m_advTilePos.x < atlas->m_tileDims.x);
    ASSERT(atlas->m_advTilePos.y < atlas->m_tileDims.y);
    atlas->m_advance[0] += atlas->m_cellStep[0];
    if (++atlas->m_advTilePos.x == atlas->m_tileDims.x) {
        atlas->m_advTilePos.x = 0;
        atlas->m_advance[0] = 0;
        ++atlas->m_advTilePos.y;
        atlas->m_advance[1] += atlas->m_cellStep[1];
    }
}

void TerrainTexAtlasAddTile(TerrainTexAtlas *atlas) {
    atlas->m_tileOrigin.Add({atlas->m_advance[0], atlas->m_advance[1]});
    TerrainTexAtlasAdvance(atlas);
}

// Lays out the same cells as a textured load, without any texture, and gives every tile the colour
// white. A count of 0 still makes one tile, so id 0 is valid.
void TerrainTexSetTiles(TerrainTexMgr *tex, u32 count) {
    const u32 tiles = count ? count : 1;
    tex->m_tileColors.SetCount(tiles);
    for (u16 &colour : tex->m_tileColors)
        colour = 0xFFFF;
    TerrainTexAtlasCreate(&tex->m_atlas, tiles);
    for (u32 k = 0; k < tiles; ++k)
        TerrainTexAtlasAddTile(&tex->m_atlas);
    tex->m_random.Seed(0);
    tex->m_codeChunk = {0xFFFFFFFF, 0xFFFFFFFF};
}

// ---- tile codes ----------------------------------------------------------------------------------
u8 TerrainTexTileCode(const u32 precedence[4]) {
    struct Corner {
        u32 p, c;
    };
    Corner lo = {precedence[0], 0}, hi = {precedence[1], 1};
    if (hi.p < lo.p)
        std::swap(lo, hi);
    // m becomes the lowest of the four; each corner it pushes out takes the place of the newcomer.
    // Equal precedences don't always keep corner order: {1, 1, 0, 1} gives 2, 1, 0, 3. Another
    // sort could thus change which tile stands for a group of equals.
    Corner m = lo, x = {precedence[2], 2};
    if (precedence[2] < m.p) {
        x = m;
        m = {precedence[2], 2};
    }
    Corner y = {precedence[3], 3};
    if (precedence[3] < m.p) {
        y = m;
        m = {precedence[3], 3};
    }
    if (x.p < hi.p)
        std::swap(x, hi);
    Corner s = hi, g = y;
    if (y.p < hi.p) {
        s = y;
        g = hi;
    }
    const Corner order[4] = {m, s, g.p < x.p ? g : x, g.p < x.p ? x : g};
    return (u8)(order[0].c | order[1].c << 2 | order[2].c << 4 | order[3].c << 6);
}

void TerrainTexBuildTileCodes(TerrainTexMgr *tex, const ClientTerrain *terrain,
                              const Coord2u *chunk) {
    const TArray<u8> &bytes = terrain->mapMgr.m_tileBytes;
    ASSERT(bytes.Count());
    // The cache is keyed by chunk coordinates alone. Whoever changes tile ids or precedences must
    // reset m_codeChunk, or the old codes stay in use.
    if (tex->m_codeChunk.x == chunk->x && tex->m_codeChunk.y == chunk->y)
        return;
    for (u32 ty = 0; ty < CHUNK_SIZE; ++ty)
        for (u32 tx = 0; tx < CHUNK_SIZE; ++tx) {
            const u32 x = CHUNK_SIZE * chunk->x + tx, y = CHUNK_SIZE * chunk->y + ty;
            const u32 p[4] = {bytes[TileIdAt(terrain, x, y)], bytes[TileIdAt(terrain, x + 1, y)],
                              bytes[TileIdAt(terrain, x, y + 1)],
                              bytes[TileIdAt(terrain, x + 1, y + 1)]};
            tex->m_tileCodes[CHUNK_SIZE * ty + tx] = TerrainTexTileCode(p);
        }
    tex->m_codeChunk = *chunk;
}

// Seeding from the coordinates gives a chunk the same variants each time it is built, provided its
// tiles are visited in the same order. Chunk (2, 3) seeds 0x20003.
void TerrainTexSeedChunk(TerrainTexMgr *tex, const Coord2u *chunk) {
    tex->m_random.Seed(chunk->x << 16 ^ chunk->y);
}

// ---- layers --------------------------------------------------------------------------------------
void TerrainTexSelectLayers(TerrainTexMgr *tex, const ClientTerrain *terrain,
                            const u32 cornerTileIds[4], u8 tileCode, u32 selector, BOOL high,
                            u32 layers[TERRAIN_TEX_LAYERS]) {
    const TArray<u8> &bytes = terrain->mapMgr.m_tileBytes;
    u32 corner[4], p[4], id[4];
    for (u32 i = 0; i < 4; ++i) {
        // Undoes the code, so that index i now runs by rising precedence and corner[i] tells where
        // that tile sits.
        corner[i] = (tileCode >> (2 * i)) & 3;
        id[i] = cornerTileIds[corner[i]];
        p[i] = bytes[id[i]];
    }
    for (u32 k = 0; k < TERRAIN_TEX_LAYERS; ++k)
        layers[k] = TERRAIN_TEX_NO_LAYER;
    // Every tile draws one number, so tiles keep their choices whatever their selectors.
    const u32 random = tex->m_random.Next();
    // A selector of 0 means a random variant; any other value is taken as it is and must be below
    // 4, since it picks a quadrant or an entry of s_loResBaseCell.
    const u32 variant = selector ? selector : random & 3;
    layers[0] = id[0] | (high ? variant : s_loResBaseCell[variant]) << 16;
    u32 count = 1;
    // More layers than a tile holds (four precedences, or a pattern pair late) are dropped, and
    // said once a terrain.
    auto add = [&](u32 code) {
        if (count < TERRAIN_TEX_LAYERS) {
            layers[count++] = code;
            return;
        }
        if (!tex->m_layersDropped)
            LogMsg(LOG_TYPE_ERROR, "Terrain: a tile needs more than %u texture layers; the topmost are left out",
                   (unsigned)TERRAIN_TEX_LAYERS);
        tex->m_layersDropped = TRUE;
    };
    auto emit = [&](u32 tile, u32 mask) {
        if (!high)
            return add(tile | mask << 16);
        // A corner mask that no single pattern covers adds two layers, so even three distinct
        // precedences can use up the places in high detail.
        for (u8 pattern : s_patterns[mask])
            if (pattern != PATTERN_NONE)
                add(PatternCode(tile, pattern));
    };
    // Corners as low as the base are already covered by layer 0. When all four are equal, the base
    // is the only layer.
    u32 i = 1;
    while (i < 4 && p[i] == p[0])
        ++i;
    if (i == 4)
        return;
    // Each run of equal precedence becomes one group, drawn with the tile of its first corner.
    // Code 0xE4 with precedences 1, 1, 2, 3 emits the tile of corner 2 with mask 4, then that of
    // corner 3 with mask 8.
    u32 groupTile = id[i], groupP = p[i], mask = 1u << corner[i];
    for (u32 j = i + 1; j < 4; ++j) {
        if (p[j] != groupP) {
            emit(groupTile, mask);
            groupTile = id[j];
            groupP = p[j];
            mask = 0;
        }
        mask |= 1u << corner[j];
    }
    // The loop emits a group only when the next one begins, so the last is still due.
    emit(groupTile, mask);
}

void TerrainTexLayersHi(TerrainTexMgr *tex, const ClientTerrain *terrain,
                        const u32 cornerTileIds[4], u8 tileCode, u32 selector,
                        TerrainHighVertex quad[4]) {
    u32 layers[TERRAIN_TEX_LAYERS];
    TerrainTexSelectLayers(tex, terrain, cornerTileIds, tileCode, selector, TRUE, layers);
    const TerrainTexAtlas *atlas = &tex->m_atlas;
    for (u32 k = 0; k < TERRAIN_TEX_LAYERS; ++k) {
        // The empty marker is tested before the word is split, because its bits are not a tile and
        // quadrant.
        const u32 w = layers[k];
        float u0, v0, u1, v1;
        BOOL rotated = FALSE;
        if (w == TERRAIN_TEX_NO_LAYER) {
            // One texel of the transparent cell.
            u0 = atlas->m_centre[0];
            v0 = atlas->m_centre[1];
            u1 = u0 + atlas->m_texelStep[0];
            v1 = v0 + atlas->m_texelStep[1];
        } else {
            const u32 tile = w & 0xFFFF, q = (w >> 16) & 0x7FFF;
            ASSERT(tile < atlas->m_tileOrigin.Count());
            ASSERT(q < 4);
            // In a 4 by 4 atlas a tile at u = 0.25 with quadrant 1 starts at 0.25 + 0.125 + 8.5 /
            // 1024 = 0.3833 and ends 111 / 1024 further on, at 0.4917.
            u0 = atlas->m_tileOrigin[tile].x + atlas->m_quadOrigin[q][0];
            v0 = atlas->m_tileOrigin[tile].y + atlas->m_quadOrigin[q][1];
            u1 = u0 + atlas->m_extent[0];
            v1 = v0 + atlas->m_extent[1];
            rotated = (w & LAYER_ROT) != 0;
        }
        // Swapping both axes turns the quadrant by half a turn, which lets one picture serve two
        // opposite corner shapes.
        if (rotated) {
            std::swap(u0, u1);
            std::swap(v0, v1);
        }
        // The vertices follow the corner numbering, bit 0 to the right and bit 1 down; quad must
        // come in that order.
        const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        for (u32 c = 0; c < 4; ++c) {
            quad[c].tex[k][0] = uv[c][0];
            quad[c].tex[k][1] = uv[c][1];
        }
    }
}
