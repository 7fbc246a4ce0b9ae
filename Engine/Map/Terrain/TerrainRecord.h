// The client terrain record: the per-sample grids, the chunk height ranges and shadow records, and
// the managers that build, texture and schedule the chunks around the camera.
#pragma once

#include <deque>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/BlockGrid.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainCodec.h"

enum : u32 {
    TERRAIN_TYPE_CLIENT   = 0,
    XY_DIST               = 96,  // units between samples
    CHUNK_SIZE_LOG2       = 5,
    CHUNK_SIZE            = 1u << CHUNK_SIZE_LOG2,  // samples a chunk side
    TERRAIN_MAX_DIM       = BLOCK_GRID_MAX_DIM,
    TERRAIN_DEFAULT_DIM   = 64,  // samples a side of a zero-sized rectangle
    TERRAIN_VERTEX_SCRATCH = (CHUNK_SIZE + 1) * (CHUNK_SIZE + 1),
    TERRAIN_VERTEX_BYTES  = 32,
};
constexpr float TERRAIN_UNSET_HEIGHT = -100.0f;

// Creation flag: the altitude queries never place the ground below z = 0.
constexpr u32 TERRAIN_FLAG_GROUND_FLOOR = 0x1;
// Creation flag: the texture manager's alternate material mode.
constexpr u32 TERRAIN_FLAG_ALT_MATERIAL = 0x20;

// Update flags.
enum : u32 {
    TERRAIN_UPDATE_NEAR_HIGH_DETAIL = 0x1,
    TERRAIN_UPDATE_HIDDEN           = 0x2,
    TERRAIN_UPDATE_EVALUATE_LEVELS  = 0x4,
    TERRAIN_UPDATE_NO_TASKS         = 0x8,
};

// Refresh flags.
enum : u32 {
    TERRAIN_REFRESH_GEOMETRY = 0x1,
    TERRAIN_REFRESH_LIGHT    = 0x2,
};

struct TerrainHeightRange {
    float zMin;
    float zMax;
};

// A 2-bit blend selector per sample, four samples a byte (sample x in bits 2 (x mod 4) and up).
struct TerrainBlendGrid {
    Coord2u dims = {};
    TArray<u8> m_bits;  // dims.x / 4 bytes a row
};

class TerrainMapMgr {
public:
    void Init(const Coord2u *dims);
    void Free();
    u32 GetTileCount() const { return m_tileBytes.Count(); }

    Coord2u dims = {};
    BlockGrid m_heights;                  // float height per sample
    TArray<TerrainHeightRange> m_ranges;  // one per chunk, index cy * chunkDims.x + cx
    BlockGrid m_tileIds;                  // tile id per sample
    TArray<u32> m_tileTypes;              // type flags per tile id
    TArray<u8> m_tileBytes;               // blend precedence per tile id
    BlockGrid m_intensity;                // light intensity per sample
    TerrainShadowRecords m_shadows;
    TerrainBlendGrid m_blend;
};

struct TerrainChunk;

// A block of a chunk list: the values beyond the four a list holds itself.
struct TrnChainBlock {
    u16 next;  // 0 ends the list
    u16 value[16];
};

// Chunk records are created lazily by the update and recycled with their allocations.
struct TerrainChunkMgr {
    TArray<TrnChainBlock> m_chunkBuffer;  // block 0 is reserved
    u16 m_freeBlock = 0;                  // head of the free blocks, 0 when none
    TArray<TerrainChunk *> m_chunks;      // row-major, null until first needed
    Coord2u m_gridDims = {};
    TArray<TerrainChunk *> m_recycled;
};

enum : u32 {
    TERRAIN_TASK_BUILD       = 0,
    TERRAIN_TASK_PREDECIMATE = 1,
    TERRAIN_TASK_DECIMATE    = 2,
    TERRAIN_TASK_LIGHT       = 3,
    TERRAIN_TASK_TEXTURE     = 4,
    TERRAIN_TASKS            = 5,
    TERRAIN_TASK_NONE        = TERRAIN_TASKS,
};

// A queued piece of chunk work. Decimate tasks carry no chunk.
struct TerrainTask {
    u32 key;
    Coord2u coord;
    u32 phase;
    u32 subStep;
};

// Five FIFO queues, one per task type; tasks run generation by generation (smallest key first)
// and within a generation in type order.
struct TerrainTaskMgr {
    std::deque<TerrainTask> m_queue[TERRAIN_TASKS];
    u32 m_currentKey = 0;
    u32 m_activeTask = TERRAIN_TASK_NONE;
    u32 m_taskCount = 0;
};

// Where each tile's texture sits in the tile atlas: cells of 256 x 256 texels, cell 0 a
// transparent tile, tile k in cell k + 1, cells filled row by row.
struct TerrainTexAtlas {
    Coord2u m_tileDims = {};  // cells across and down
    float m_cellStep[2] = {};
    float m_texelStep[2] = {};
    float m_extent[2] = {};         // a quadrant's usable part: 111 texels
    float m_quadOrigin[4][2] = {};  // quadrants inset by 8.5 texels
    float m_centre[2] = {};         // of cell 0
    float m_advance[2] = {};
    Coord2u m_advTilePos = {};
    TArray<Coord2f> m_tileOrigin;  // per tile id
};

struct TerrainTileTex;

struct TerrainTexMgr {
    u32 m_displayMode = 0;
    u32 m_altMaterial = 0;
    HGrTexture m_overlayTexture = nullptr;
    HGrTexture m_blackTexture = nullptr;
    u32 m_texQuality = 0;
    float m_lightAmbient = 0.55f;
    float m_lightDiffuse = 0.7f;
    u32 m_shadowColor = 0;
    float m_lightElevation = 0.6981317f;  // 40 degrees
    float m_lightDir[3] = {0.7660444f, 0.0f, 0.6427876f};
    TArray<u16> m_tileColors;  // RGB 565 per tile id
    TerrainTexAtlas m_atlas;
    HGrTexture m_atlasTexture = nullptr;
    TArray<TerrainTileTex *> m_tileList;   // per tile id
    TArray<TerrainTileTex *> m_tileTable;  // every record of the terrain, names unique ignoring case
    CRandomLcg m_random;
    Coord2u m_codeChunk = {0xFFFFFFFF, 0xFFFFFFFF};  // whose tile codes are held
    u8 m_tileCodes[CHUNK_SIZE * CHUNK_SIZE] = {};
    BOOL m_layersDropped = FALSE;  // a tile needing more than three layers was seen (and logged)
    // Built in an interactive context only: a terrain elsewhere (a map being bloated) has no
    // textures, loads no tile files and builds no atlas.
    BOOL m_textured = FALSE;
    u8 m_shadowBuffer[TERRAIN_SHADOW_IMAGE_BYTES] = {};
    TArray<u8> m_lightBuffer;     // 65,536 light bytes, rows of 256 >> level
    void *m_lightMap = nullptr;   // DXT5 image block being built, or NULL
    void *m_loResBuffer = nullptr;  // DXT1 image block being built, or NULL
    u32 m_materialOptions[3] = {1, 1, 1};
    float m_normalScale = 1.0f;
    float m_shineHeight = 0.0f;
    float m_shineScale = 0.0f;
    float m_shineStrength = 0.0f;
    HGrTexture m_normalMap = nullptr;
};

// The per-terrain state of the chunk materials: options tried once (1 not tried, 2 validated, 0
// failed), the overlay and black textures, the normal map.
struct TerrainMaterialMgr {
    u32 m_option[3] = {1, 1, 1};
    HGrTexture m_overlayTexture = nullptr;
    HGrTexture m_blackTexture = nullptr;
    HGrTexture m_normalMap = nullptr;  // loaded, or the solid stand-in made when first needed
    BOOL m_normalMapLoaded = FALSE;
};

// A chunk edge whose splits are to be carried over to the neighbour on that side.
struct TerrainEdgeEntry {
    u32 x, y;
    u32 direction;
};

struct TerrainUpdateState {
    u32 m_lastKey = 0xFFFFFFFF;
    Rect2u m_activeRect = {};  // chunks, x1 and y1 exclusive
    u32 m_generation = 0;
    u32 m_boostBudget = 3;
    u32 m_configuredBudget = 3;
    Coord2u m_scratchChunk = {0xFFFFFFFF, 0xFFFFFFFF};
    Coord3f m_camera = {-50000.0f, 50000.0f, 0.0f};
    Coord3f m_target = {};
    Coord2u m_cameraChunk = {0x80000000, 0x80000000};
    Coord2u m_cameraCell = {0x80000000, 0x80000000};
    u32 m_flags = 0;
    u32 m_modelingIndex = 0;
    u32 m_edgeIndex = 0;
    u32 m_splitIndex = 0;
    TArray<Coord2u> m_installList;
    TArray<Coord2u> m_modelingList;
    TArray<TerrainEdgeEntry> m_edgeList;
    TArray<Coord2u> m_splitList;
    TBuffer<u8> m_vertexScratch;  // TERRAIN_VERTEX_SCRATCH vertices of TERRAIN_VERTEX_BYTES
    TArray<u8> m_hiVertices;      // the last high-detail build's vertices
    u32 m_chunkRadius = 8;
    u64 m_unitsSpent = 0;           // by the last task loop
    HGrMaterial m_placeholder = nullptr;  // the chunks' material until they are textured
    HGrMaterial m_debugMaterial = nullptr;
};

struct ClientTerrain {
    u32 type;
    Coord2u dims;
    Coord2u chunkDims;
    u32 flags;
    Rect2f rect;
    TerrainMapMgr mapMgr;
    u32 debugFlag;
    TerrainChunkMgr chunkMgr;
    TerrainTaskMgr taskMgr;
    TerrainTexMgr texMgr;
    TerrainUpdateState update;
    TerrainMaterialMgr matMgr;
};

// The world box of a chunk: its x and y bounds and its height range.
struct TerrainChunkBox {
    float x0, y0, x1, y1;
    float zMin, zMax;
};

// Recomputes the height ranges of the chunks of chunkRect (x1, y1 exclusive) from the 33 x 33
// samples each covers, the edge column and row included.
void TerrainComputeHeightRanges(TerrainMapMgr *mapMgr, const Rect2u *chunkRect);
void TerrainGetChunkBox(const TerrainMapMgr *mapMgr, const Rect2f *mapRect, const Coord2u *chunk,
                        TerrainChunkBox *out);

u32 TerrainBlendGet(const TerrainBlendGrid *grid, u32 x, u32 y);
void TerrainBlendSet(TerrainBlendGrid *grid, u32 x, u32 y, u32 selector);

// A terrain of the given samples over rect (kept as it is) with every grid zero, one white tile
// texture and all-clear shadow records: the common start of TerrainCreate and TerrainImport.
ClientTerrain *TerrainNew(const Coord2u *dims, const Rect2f *rect, u32 flags);
// The chunk radius of the update: units / 3,072 rounded, at least 3 (units at most 193,536).
void TerrainSetViewDistance(ClientTerrain *terrain, float units);
// The shadow colour as RGB 565; asks for the active rectangle to be lit again.
void TerrainSetShadowColorPacked(ClientTerrain *terrain, u16 rgb565);

// Texture manager calls of the import. names[k] is tile id k's texture file.
void TerrainTexLoadTiles(TerrainTexMgr *tex, unsigned count, const char16_t *const *names);
void TerrainTexSetShine(TerrainTexMgr *tex, float normalScale, float height, float scale,
                        float strength);

// Runs the queued chunk work with a budget of 5,000 when any is queued.
void TerrainFlushTasks(ClientTerrain *terrain);

// Advances the update generation and queues new light (TERRAIN_REFRESH_LIGHT), geometry
// (TERRAIN_REFRESH_GEOMETRY, high-detail chunks) or texture work for the built chunks of chunkRect.
void TerrainRefreshRequest(ClientTerrain *terrain, const Rect2u *chunkRect, u32 flags);
// Builds the chunks of chunkRect again (clamped to the terrain), the error fields too with
// TERRAIN_REFRESH_GEOMETRY; the chunks just right of it are retextured.
void TerrainRebuildRect(ClientTerrain *terrain, const Rect2u *chunkRect, u32 flags);
// Runs the chunk work a query needs before it reads the chunk's triangles: the chunk's first
// triangulation, within budget units a run.
void TerrainCompleteChunk(ClientTerrain *terrain, TerrainChunk *chunk, u32 budget);
