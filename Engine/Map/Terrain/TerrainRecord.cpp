/*
 * Creates, configures and destroys client terrains and gives access to their per-sample grids.
 * TerrainCreate fits a world rectangle to whole chunks and hands it to TerrainNew, which sizes the
 * grids and the chunk table before it starts the texture manager; TerrainDestroy runs the queued
 * work first and then takes the managers down. Preferences sit in one process-wide record, and a
 * new texture quality reaches a terrain through TerrainApplyPrefs. The chunk height ranges are a
 * cache of the height grid: TerrainGetChunkBox reads the cache alone, so
 * TerrainComputeHeightRanges has to run after heights change.
 */
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainTask.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Base/Rtl/Handle.h"

namespace {

// One set for the whole process; these initial values are also what TerrainResetPrefsForTest
// restores.
struct TerrainPrefs {
    u32 texQuality = 2;
    u32 reflections = 1;
    u32 detailFactor = 1;
    float lodScaleRecip = 1.0f;
};
TerrainPrefs s_prefs;

constexpr u32 BUDGETS[TERRAIN_BUDGETS] = {3000, 5000, 5000000};

// The level of detail's process-wide scratch goes with the last terrain.
u32 s_terrains;

void RequireClient(const ClientTerrain *terrain) {
    ASSERT(terrain);
    ASSERT(terrain->type == TERRAIN_TYPE_CLIENT);
}

// Rounds a side up to whole chunks: 3,200 units make 33 samples, and (33 + 31) & ~31 gives 64. A
// side that rounds to no samples gets the default size, so the grid is not empty.
u32 SideSamples(float side) {
    u32 samples = MathRoundToUnsigned(side / (float)XY_DIST);
    if (!samples)
        return TERRAIN_DEFAULT_DIM;
    return (samples + CHUNK_SIZE - 1) & ~(CHUNK_SIZE - 1);
}

// The exclusive bounds may lie one past the grid, so a caller can include the closing edge column
// and row that the last chunks share with nobody.
void CheckIterRect(const ClientTerrain *terrain, const Rect2u *rect) {
    ASSERT(rect->x1 <= terrain->dims.x + 1);
    ASSERT(rect->y1 <= terrain->dims.y + 1);
    ASSERT(rect->x0 <= rect->x1);
    ASSERT(rect->y0 <= rect->y1);
}


}  // namespace

// ---- map manager ---------------------------------------------------------------------------------
void TerrainMapMgr::Init(const Coord2u *sampleDims) {
    dims = *sampleDims;
    BlockGridInit(&m_heights, &dims, 4);
    BlockGridInit(&m_tileIds, &dims, 1);
    BlockGridInit(&m_intensity, &dims, 1);
    // The shift drops a partial chunk, so dims should be multiples of CHUNK_SIZE, as TerrainCreate
    // makes them.
    Coord2u chunkDims = {dims.x >> CHUNK_SIZE_LOG2, dims.y >> CHUNK_SIZE_LOG2};
    m_ranges.SetCount(chunkDims.x * chunkDims.y);
    // Ranges read as 0 to 0 until TerrainComputeHeightRanges fills them.
    memset(m_ranges.Ptr(), 0, m_ranges.Bytes());
    m_blend.dims = dims;
    m_blend.m_bits.SetCount(dims.x * dims.y / 4);
    memset(m_blend.m_bits.Ptr(), 0, m_blend.m_bits.Bytes());
}

void TerrainMapMgr::Free() {
    BlockGridFree(&m_heights);
    BlockGridFree(&m_tileIds);
    BlockGridFree(&m_intensity);
    m_ranges.Free();
    m_tileTypes.Free();
    m_tileBytes.Free();
    m_shadows = TerrainShadowRecords();
    m_blend = TerrainBlendGrid();
}

// The shift comes from x alone while the byte comes from the whole index, which agrees only
// because dims.x is a multiple of 4. With dims.x = 64, sample (6, 1) is index 70: byte 17, bits 4
// and 5.
u32 TerrainBlendGet(const TerrainBlendGrid *grid, u32 x, u32 y) {
    ASSERT(x < grid->dims.x && y < grid->dims.y);
    return (grid->m_bits[(y * grid->dims.x + x) / 4] >> (2 * (x & 3))) & 3;
}

void TerrainBlendSet(TerrainBlendGrid *grid, u32 x, u32 y, u32 selector) {
    ASSERT(x < grid->dims.x && y < grid->dims.y);
    ASSERT(selector < 4);
    u8 &bits = grid->m_bits[(y * grid->dims.x + x) / 4];
    u32 shift = 2 * (x & 3);
    // The old pair is cleared before the new one is merged in; the other three samples of the byte
    // keep theirs.
    bits = (u8)((bits & ~(3u << shift)) | (selector << shift));
}

void TerrainComputeHeightRanges(TerrainMapMgr *mapMgr, const Rect2u *chunkRect) {
    u32 chunkCols = mapMgr->dims.x >> CHUNK_SIZE_LOG2;
    ASSERT(chunkRect->x1 <= chunkCols);
    ASSERT(chunkRect->y1 <= mapMgr->dims.y >> CHUNK_SIZE_LOG2);
    for (u32 cy = chunkRect->y0; cy < chunkRect->y1; ++cy) {
        for (u32 cx = chunkRect->x0; cx < chunkRect->x1; ++cx) {
            // The inverted start lets the first sample set both ends.
            TerrainHeightRange range = {INFINITY, -INFINITY};
            // Chunks overlap by one sample: column 32 is the last of chunk 0 and the first of
            // chunk 1. A height changed on a border therefore needs the ranges of the chunks on
            // both sides recomputed.
            Rect2u samples = {cx * CHUNK_SIZE, cy * CHUNK_SIZE, cx * CHUNK_SIZE + CHUNK_SIZE + 1,
                              cy * CHUNK_SIZE + CHUNK_SIZE + 1};
            BlockGridIter iter;
            BlockGridIterInit(&iter, &mapMgr->m_heights, &samples);
            for (u32 n = (CHUNK_SIZE + 1) * (CHUNK_SIZE + 1); n; --n, BlockGridIterNext(&iter)) {
                float h;
                memcpy(&h, iter.cur, sizeof h);
                range.zMin = h < range.zMin ? h : range.zMin;
                range.zMax = h > range.zMax ? h : range.zMax;
            }
            mapMgr->m_ranges[cy * chunkCols + cx] = range;
        }
    }
}

// The chunk must lie inside the grid, as nothing here checks it.
void TerrainGetChunkBox(const TerrainMapMgr *mapMgr, const Rect2f *mapRect, const Coord2u *chunk,
                        TerrainChunkBox *out) {
    const float side = (float)(XY_DIST * CHUNK_SIZE);
    out->x0 = mapRect->x0 + side * (float)chunk->x;
    out->x1 = out->x0 + side;
    // Chunk rows count downward from the top edge while world y grows upward. With mapRect->y1 =
    // 6,144, chunk row 1 spans y 0 to 3,072.
    out->y1 = mapRect->y1 - side * (float)chunk->y;
    out->y0 = out->y1 - side;
    const TerrainHeightRange &range =
        mapMgr->m_ranges[chunk->y * (mapMgr->dims.x >> CHUNK_SIZE_LOG2) + chunk->x];
    out->zMin = range.zMin;
    out->zMax = range.zMax;
}

// ---- create and destroy --------------------------------------------------------------------------
ClientTerrain *TerrainNew(const Coord2u *dims, const Rect2f *rect, u32 flags) {
    ASSERT(dims->x <= TERRAIN_MAX_DIM);
    ASSERT(dims->y <= TERRAIN_MAX_DIM);
    ClientTerrain *terrain = new ClientTerrain();
    ++s_terrains;
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = *dims;
    terrain->chunkDims = {dims->x >> CHUNK_SIZE_LOG2, dims->y >> CHUNK_SIZE_LOG2};
    terrain->flags = flags;
    terrain->rect = *rect;

    terrain->mapMgr.Init(dims);
    terrain->debugFlag = 0;
    TerrainChunkMgr *chunks = &terrain->chunkMgr;
    chunks->m_gridDims = terrain->chunkDims;
    chunks->m_chunks.SetCount(terrain->chunkDims.x * terrain->chunkDims.y);
    memset(chunks->m_chunks.Ptr(), 0, chunks->m_chunks.Bytes());
    terrain->update.m_vertexScratch.SetCount(TERRAIN_VERTEX_SCRATCH * TERRAIN_VERTEX_BYTES);

    TerrainTexInit(&terrain->texMgr, flags);
    // This checks the type and may request refreshes and run tasks, so the type, the grids and the
    // chunk table have to be set up before it.
    TerrainApplyPrefs(terrain);
    TerrainShadowRecordsInit(&terrain->mapMgr.m_shadows, &terrain->chunkDims);
    // The texture manager of an empty tile list: one solid white tile.
    TerrainTexLoadTiles(&terrain->texMgr, 0, nullptr);
    return terrain;
}

ClientTerrain *TerrainCreate(const Rect2f *mapRect, u32 flags) {
    ASSERT(mapRect->x1 - mapRect->x0 >= 0);
    ASSERT(mapRect->y1 - mapRect->y0 >= 0);
    Coord2u dims = {SideSamples(mapRect->x1 - mapRect->x0),
                    SideSamples(mapRect->y1 - mapRect->y0)};
    // The left and top edges stay; the right and bottom edges move to fit the samples. 5,000 units
    // make 52 samples, rounded to 64, so the side grows to 6,144. It can also shrink a little:
    // 3,100 units round to 32 samples, or 3,072 units.
    Rect2f rect = {mapRect->x0, mapRect->y1 - (float)(XY_DIST * dims.y),
                   mapRect->x0 + (float)(XY_DIST * dims.x), mapRect->y1};
    ClientTerrain *terrain = TerrainNew(&dims, &rect, flags);

    TerrainMapMgr *mapMgr = &terrain->mapMgr;
    const float unset = TERRAIN_UNSET_HEIGHT;
    BlockGridFillBlocks(&mapMgr->m_heights, &unset);
    const u8 tile = 0;
    BlockGridFillBlocks(&mapMgr->m_tileIds, &tile);
    // Tile id 0, which now fills the grid, needs an entry in both tables: TerrainGetTileAt checks
    // ids against the length of m_tileBytes and then indexes m_tileTypes.
    mapMgr->m_tileBytes.Add(0);
    mapMgr->m_tileTypes.Add(0);

    const TerrainTexMgr *tex = &terrain->texMgr;
    // The light on level ground, where the diffuse part scales with the sine of the light's
    // elevation. The header's defaults give 0.55 + 0.7 * 0.643, just under 1, which is stored as
    // 255. The clamp keeps brighter settings from overflowing the byte.
    float v = tex->m_lightAmbient + tex->m_lightDiffuse * std::sin(tex->m_lightElevation);
    v = v < 1.0f ? v : 1.0f;
    const u8 intensity = (u8)MathRoundToUnsigned(v * 255.0f);
    BlockGridFillBlocks(&mapMgr->m_intensity, &intensity);
    return terrain;
}

void TerrainTexSetShine(TerrainTexMgr *tex, float normalScale, float height, float scale,
                        float strength) {
    tex->m_normalScale = normalScale;
    tex->m_shineHeight = height;
    tex->m_shineScale = scale;
    tex->m_shineStrength = strength;
}

void TerrainSetViewDistance(ClientTerrain *terrain, float units) {
    RequireClient(terrain);
    u32 radius = MathRoundToUnsigned(units / (float)(XY_DIST * CHUNK_SIZE));
    terrain->update.m_chunkRadius = radius <= 2 ? 3 : radius;
}

void TerrainDestroy(ClientTerrain *terrain) {
    ASSERT(terrain);
    // Queued work runs while the chunks, textures and grids it uses still exist, so this comes
    // before everything that frees them.
    TerrainFlushTasks(terrain);
    TerrainTaskFree(&terrain->taskMgr);
    TerrainChunkMgrFree(&terrain->chunkMgr);
    HandleCloseSafe(terrain->update.m_placeholder);
    HandleCloseSafe(terrain->update.m_debugMaterial);
    TerrainMaterialFree(&terrain->matMgr);
    TerrainTexDestroy(&terrain->texMgr);
    terrain->mapMgr.Free();
    delete terrain;
    TerrainGeometryFree();
    TerrainLineFree();
    if (!--s_terrains)
        TerrainLodRelease();
}

// ---- preferences ---------------------------------------------------------------------------------
u32 TerrainGetPref(unsigned kind) {
    switch (kind) {
    case TERRAIN_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case TERRAIN_PREF_TEX_QUALITY:
        return s_prefs.texQuality;
    default:
        FATAL("No valid case for switch variable '\"Invalid pref\"'");
        return 0;
    }
}

void TerrainSetPref(unsigned kind, u32 value) {
    switch (kind) {
    case TERRAIN_PREF_REFLECTIONS:
        ASSERT(value < TERRAIN_REFLECTIONS_TERM);
        s_prefs.reflections = value;
        break;
    case TERRAIN_PREF_TEX_QUALITY:
        ASSERT(value < TERRAIN_TEX_QUALITY_TERM);
        s_prefs.texQuality = value;
        break;
    default:
        break;
    }
}

void TerrainApplyPrefs(ClientTerrain *terrain) {
    RequireClient(terrain);
    TerrainTexMgr *tex = &terrain->texMgr;
    // Texture quality is the sole preference compared, so a change of reflections alone ends here.
    if (tex->m_texQuality == s_prefs.texQuality)
        return;
    TerrainSetTextureQuality(terrain, s_prefs.texQuality);
    // Every chunk of the active rectangle gets a new texture.
    TerrainRefreshRequest(terrain, &terrain->update.m_activeRect, 0);
    terrain->update.m_flags |= TERRAIN_UPDATE_EVALUATE_LEVELS;
    TerrainFlushTasks(terrain);
}

void TerrainSetDetailLevel(u32 factor) {
    s_prefs.detailFactor = factor ? factor : 1;
}

u32 TerrainGetDetailLevel() {
    return s_prefs.detailFactor;
}

// The scale is kept for all terrains, but only the one passed is asked to evaluate its levels
// again; with null the value is just stored.
void TerrainSetLodScale(ClientTerrain *terrain, float scale) {
    // The floor of 0.1 keeps the reciprocal near 10 at most and rules out dividing by zero. A NaN
    // fails the comparison and becomes 0.1 too.
    float recip = scale > 0.1f ? scale : 0.1f;
    MathFastRecip(&recip);
    s_prefs.lodScaleRecip = recip;
    if (terrain) {
        RequireClient(terrain);
        terrain->update.m_flags |= TERRAIN_UPDATE_EVALUATE_LEVELS;
    }
}

float TerrainGetLodScaleRecip() {
    return s_prefs.lodScaleRecip;
}

void TerrainResetPrefsForTest() {
    s_prefs = TerrainPrefs();
}

// ---- per terrain ---------------------------------------------------------------------------------
u32 TerrainSetShown(ClientTerrain *terrain, BOOL shown) {
    RequireClient(terrain);
    u32 &flags = terrain->update.m_flags;
    flags = shown ? flags & ~TERRAIN_UPDATE_HIDDEN : flags | TERRAIN_UPDATE_HIDDEN;
    return flags;
}

// The argument is an index into BUDGETS, not an amount: 0 configures 3,000.
void TerrainSetBudget(ClientTerrain *terrain, u32 budget) {
    RequireClient(terrain);
    ASSERT(budget < TERRAIN_BUDGETS);
    terrain->update.m_configuredBudget = BUDGETS[budget];
}

void TerrainToggleDebugFlag(ClientTerrain *terrain) {
    RequireClient(terrain);
    terrain->debugFlag = !terrain->debugFlag;
}

// ---- grid access ---------------------------------------------------------------------------------
void TerrainTileIterate(BlockGridIter *out, ClientTerrain *terrain, const Rect2u *rect) {
    ASSERT(terrain);
    CheckIterRect(terrain, rect);
    BlockGridIterInit(out, &terrain->mapMgr.m_heights, rect);
}

void TerrainByteIterate(BlockGridIter *out, ClientTerrain *terrain, const Rect2u *rect) {
    CheckIterRect(terrain, rect);
    BlockGridIterInit(out, &terrain->mapMgr.m_tileIds, rect);
}

// Resizes the caller's array to one float per sample and copies the heights out of the block
// storage in the iterator's order. An empty grid returns before an iterator is set up.
void TerrainGetGridData(ClientTerrain *terrain, Coord2u *dims, TArray<float> *heights) {
    RequireClient(terrain);
    *dims = terrain->dims;
    heights->SetCount(dims->x * dims->y);
    if (!heights->Count())
        return;
    Rect2u all = {0, 0, dims->x, dims->y};
    BlockGridIter iter;
    BlockGridIterInit(&iter, &terrain->mapMgr.m_heights, &all);
    for (float &h : *heights) {
        memcpy(&h, iter.cur, sizeof h);
        BlockGridIterNext(&iter);
    }
}

// Goes from sample to tile id to that id's type flags, so the result is not the id itself.
u32 TerrainGetTileAt(ClientTerrain *terrain, const Coord2u *sample) {
    RequireClient(terrain);
    u32 tileId = *(const u8 *)BlockGridCell(&terrain->mapMgr.m_tileIds, sample->x, sample->y);
    ASSERT(tileId < terrain->mapMgr.GetTileCount());
    return terrain->mapMgr.m_tileTypes[tileId];
}

// The pointer leads into the terrain's own array, so it must not be used after that array is
// resized or the terrain destroyed.
const u32 *TerrainGetTileTypes(ClientTerrain *terrain, u32 *count) {
    ASSERT(terrain);
    ASSERT(count);
    *count = terrain->mapMgr.GetTileCount();
    return terrain->mapMgr.m_tileTypes.Ptr();
}
