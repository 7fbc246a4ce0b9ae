// The texture manager: its set-up, the tile texture records by name, the atlas texture the
// high-detail chunks draw from, and the images a texture task builds.
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"

namespace {

// Keeps the loaded tiles in two arrays: m_tileTable owns them until TerrainTexDestroy, while
// m_tileList points at those of the current set in tile id order. TerrainTexLoadTiles finds or
// loads each name, copies it into the atlas at the running position and records its colour, so one
// id indexes list, colours and atlas alike. TerrainTexInit must come first, as it decides whether
// textures are used at all; without them only colours and cell geometry are kept. TerrainTexAbort
// drops the images a task has in progress.
enum : u32 {
    BLOCK_BYTES = 16,
    MATERIAL_TEX_FLAGS_LOW  = 0x180,
    MATERIAL_TEX_FLAGS_HIGH = 0x2180,
};

// Shared by all terrains: the latest interactive TerrainTexInit sets it for every one of them.
u32 s_materialTexFlags = MATERIAL_TEX_FLAGS_LOW;

// Cell 0: fully transparent grey, so that an absent layer adds nothing.
const u8 s_clearGreyBlock[BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};

// With adopt the texture takes over the bits and the caller must not free them; without it they
// stay the caller's.
HGrTexture TileTexture(void *bits, BOOL adopt) {
    const Coord2u dims = {TERRAIN_HTILE_TEXELS, TERRAIN_HTILE_TEXELS};
    return GrTextureCreate(bits, GR_FORMAT_DXT3, &dims, TERRAIN_HTILE_LEVELS,
                           adopt ? (u32)GR_TEXTURE_TRANSFER_OWNERSHIP : 0u);
}

// Writes at the atlas's current position, so it has to run before the atlas advances.
void CopyIntoCell(TerrainTexMgr *tex, HGrTexture source) {
    const TerrainTexAtlas *atlas = &tex->m_atlas;
    const Coord2u pos = {TERRAIN_HTILE_TEXELS * atlas->m_advTilePos.x,
                         TERRAIN_HTILE_TEXELS * atlas->m_advTilePos.y};
    GrTextureBltAll(tex->m_atlasTexture, &pos, source, 0);
}

// A new atlas for count tiles with the transparent cell 0 filled.
void AtlasBuild(TerrainTexMgr *tex, u32 count) {
    HandleCloseSafe(tex->m_atlasTexture);
    tex->m_atlasTexture = nullptr;
    TerrainTexAtlas *atlas = &tex->m_atlas;
    // The cell geometry, cell 0 taken.
    TerrainTexAtlasCreate(atlas, count);
    // The size comes from the cell counts TerrainTexAtlasCreate has just set, so the geometry must
    // be built first.
    const Coord2u dims = {TERRAIN_HTILE_TEXELS * atlas->m_tileDims.x,
                          TERRAIN_HTILE_TEXELS * atlas->m_tileDims.y};
    tex->m_atlasTexture = GrTextureCreateEmpty(GR_FORMAT_DXT3, &dims, TERRAIN_ATLAS_LEVELS,
                                               TERRAIN_ATLAS_FLAGS);
    const Coord2u tile = {TERRAIN_HTILE_TEXELS, TERRAIN_HTILE_TEXELS};
    void **grey = (void **)GrImageAlloc(GR_FORMAT_DXT3, &tile, TERRAIN_HTILE_LEVELS, nullptr);
    for (u32 k = 0; k < TERRAIN_HTILE_LEVELS; ++k) {
        const u32 side = TERRAIN_HTILE_TEXELS >> k, blocks = side >= 4 ? side / 4 : 1;
        for (u32 i = 0; i < blocks * blocks; ++i)
            memcpy((u8 *)grey[k] + i * BLOCK_BYTES, s_clearGreyBlock, BLOCK_BYTES);
    }
    // The texture adopts the grey image, which is why it isn't freed here.
    HGrTexture cell = TileTexture(grey, TRUE);
    // The running position is already past cell 0, so this copy names the origin itself.
    const Coord2u origin = {0, 0};
    GrTextureBltAll(tex->m_atlasTexture, &origin, cell, 0);
    HandleClose(cell);
}

// The tile's origin, its pixels and its m_tileOrigin entry must all mean the same cell, so the
// advance comes last. The temporary texture only borrows m_hiRes, which stays with the tile for
// later atlases.
void AtlasAdd(TerrainTexMgr *tex, TerrainTileTex *tile) {
    TerrainTexAtlas *atlas = &tex->m_atlas;
    tile->m_u = atlas->m_advance[0];
    tile->m_v = atlas->m_advance[1];
    HGrTexture source = TileTexture(tile->m_hiRes, FALSE);
    CopyIntoCell(tex, source);
    HandleClose(source);
    TerrainTexAtlasAddTile(atlas);
}

TerrainTileTex *FindTile(const TerrainTexMgr *tex, const char16_t *name) {
    for (TerrainTileTex *tile : tex->m_tileTable)
        if (!StrCmpI(tile->m_name.c_str(), name))
            return tile;
    return nullptr;
}

// Returns a tile even when loading fails, so that the ids of the names after it don't shift. The
// caller puts it in m_tileTable, which then owns it.
TerrainTileTex *CreateTile(const char16_t *name, HFile file, BOOL writeBack) {
    TerrainTileTex *tile = new TerrainTileTex();
    tile->m_name = name;
    if (!TerrainTextureLoad(tile, file, writeBack)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, name);
        LogMsg(LOG_TYPE_ERROR, "Terrain texture '%S' failed to load.Solid texture substituted.",
               display);
    }
    return tile;
}

// Clearing the pointer keeps a second abort from freeing the image again and leaves the slot
// empty, as the light step requires.
void FreeImage(void **image) {
    GrImageFree(*image);
    *image = nullptr;
}

}  // namespace

u32 TerrainTexGetMaterialFlags() {
    return s_materialTexFlags;
}

void TerrainTexInit(TerrainTexMgr *tex, u32 terrainFlags) {
    tex->m_tileColors.SetCount(0);
    tex->m_random.Seed(0);
    tex->m_altMaterial = (terrainFlags & TERRAIN_FLAG_ALT_MATERIAL) ? 1 : 0;
    // A process that isn't interactive stops here, with no light buffer and m_textured not
    // switched on, which sends TerrainTexLoadTiles down its colours-only path.
    if (!PropIsInteractive())
        return;
    tex->m_textured = TRUE;
    tex->m_displayMode = 0;
    const u32 black = 0;
    tex->m_blackTexture = GrBuildSolidColorTexture(&black);
    // The quality itself is taken by the terrain's preferences, which then ask for new textures.
    const u32 quality = TerrainGetPref(TERRAIN_PREF_TEX_QUALITY);
    s_materialTexFlags = quality < 3 ? MATERIAL_TEX_FLAGS_LOW : MATERIAL_TEX_FLAGS_HIGH;
    tex->m_lightBuffer.SetCount(TERRAIN_LIGHT_BUFFER);
    memset(tex->m_lightBuffer.Ptr(), 0, TERRAIN_LIGHT_BUFFER);
}

void TerrainTexDestroy(TerrainTexMgr *tex) {
    TerrainTexAbort(tex);
    HandleCloseSafe(tex->m_overlayTexture);
    HandleCloseSafe(tex->m_blackTexture);
    HandleCloseSafe(tex->m_normalMap);
    tex->m_overlayTexture = tex->m_blackTexture = tex->m_normalMap = nullptr;
    tex->m_lightBuffer.SetCount(0);
    // Deleting through the table frees each tile once, even when m_tileList holds it under several
    // ids.
    for (TerrainTileTex *tile : tex->m_tileTable)
        delete tile;
    tex->m_tileTable.SetCount(0);
    tex->m_tileList.SetCount(0);
    HandleCloseSafe(tex->m_atlasTexture);
    tex->m_atlasTexture = nullptr;
    tex->m_tileColors.SetCount(0);
}

// Tiles, atlas and buffers stay as they are, so another task can start afterwards. The task's own
// phase isn't touched.
void TerrainTexAbort(TerrainTexMgr *tex) {
    FreeImage(&tex->m_lightMap);
    FreeImage(&tex->m_loResBuffer);
}

void TerrainTexLoadTiles(TerrainTexMgr *tex, unsigned count, const char16_t *const *names) {
    if (!tex->m_textured) {
        // No textures here: only the colours (white) and the cell geometry.
        TerrainTexSetTiles(tex, count);
        return;
    }
    ASSERT(count <= TERRAIN_MAX_TILES);
    TerrainTileTex *reused[TERRAIN_MAX_TILES] = {};
    HFile files[TERRAIN_MAX_TILES] = {};
    BOOL writable[TERRAIN_MAX_TILES] = {};
    // Looks up and opens everything before any tile is created. A name that is an archive id is
    // not opened when there is no default archive; its null file then goes to CreateTile.
    for (unsigned k = 0; k < count; ++k) {
        reused[k] = FindTile(tex, names[k]);
        if (reused[k])
            continue;
        const BOOL archived = ExtractArchiveFileId(names[k], nullptr) != 0;
        if (archived && !FileHasDefaultArchive())
            continue;
        files[k] = FileOpen(names[k], FILE_OPEN_READ, nullptr);
        // Only archive files are converted in place: a disk file a map names is never written.
        if (files[k] && archived) {
            // The read handle is given up only once the writable one is open. If that open fails,
            // the tile still loads, without being written back.
            HFile rw = FileOpen(names[k], FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
            if (rw) {
                HandleClose(files[k]);
                files[k] = rw;
                writable[k] = TRUE;
            }
        }
    }
    const u32 tiles = count ? count : 1;
    tex->m_tileList.SetCount(tiles);
    tex->m_tileColors.SetCount(tiles);
    AtlasBuild(tex, tiles);
    // The k-th add fills atlas cell k + 1 and m_tileOrigin[k], so this loop must run in id order
    // and add each tile exactly once, reused ones included.
    for (unsigned k = 0; k < count; ++k) {
        TerrainTileTex *tile = reused[k];
        if (!tile) {
            tile = CreateTile(names[k], files[k], writable[k]);
            tex->m_tileTable.Add(tile);
        }
        tex->m_tileList[k] = tile;
        AtlasAdd(tex, tile);
        tex->m_tileColors[k] = tile->m_color;
    }
    for (unsigned k = 0; k < count; ++k)
        HandleCloseSafe(files[k]);
    // Tile id 0 must exist even for an empty set, so a solid tile takes the one place reserved
    // above.
    if (!count) {
        TerrainTileTex *tile = new TerrainTileTex();
        tile->m_name = u"SolidWhite";
        TerrainTextureMakeSolid(tile);
        tex->m_tileTable.Add(tile);
        tex->m_tileList[0] = tile;
        AtlasAdd(tex, tile);
        tex->m_tileColors[0] = tile->m_color;
    }
    tex->m_random.Seed(0);
    // These coordinates match no chunk, so the next TerrainTexBuildTileCodes can't mistake codes
    // of the old tile set for current ones.
    tex->m_codeChunk = {0xFFFFFFFF, 0xFFFFFFFF};
}

// Has the shape of the cell callback of TerrainTexLoResRows, with the texture manager as context.
// A cell's blocks lie in one run: at level 1, cell 5 starts at 5 * 4 * 4 * 16 = 1280 bytes. The
// result points into the tile and is gone when the tile is deleted.
const u8 *TerrainTexLoResCell(void *texMgr, u32 tileId, u32 cell, u32 level) {
    const TerrainTexMgr *tex = (const TerrainTexMgr *)texMgr;
    ASSERT(tileId < tex->m_tileList.Count());
    ASSERT(cell < 16);
    ASSERT(level < TERRAIN_TEX_LORES_LEVELS);
    const TerrainTileTex *tile = tex->m_tileList[tileId];
    const u32 side = 8 >> level;
    return (const u8 *)((void **)tile->m_loRes)[level] + cell * side * side * BLOCK_BYTES;
}

// Returns the manager's own array, one packed colour per tile id. The pointer must not be kept
// across a tile load or TerrainTexDestroy, which resize the array.
const u16 *TerrainGetTextureData(ClientTerrain *terrainPtr, int *outCount) {
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
    *outCount = (int)terrainPtr->texMgr.m_tileColors.Count();
    return terrainPtr->texMgr.m_tileColors.Ptr();
}
