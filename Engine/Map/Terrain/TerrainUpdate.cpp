// The per-frame camera update, the active chunk rectangle, the task loop and its steps, and the
// render pass of the terrain.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainTask.h"

namespace {

// TerrainUpdate gets the chunk of a cell as cell >> 1, so a cell is half a chunk wide and
// CHUNK_UNITS has to stay twice this value.
constexpr float CELL_UNITS = 1536.0f;
constexpr float CHUNK_UNITS = (float)(XY_DIST * CHUNK_SIZE);
constexpr float JUMP_SQUARED = 2359296.0f;  // 1,536 units
// The boosts are run budgets, which TerrainRunTasks multiplies by 1,000: a jump gives 5,000,000
// units for one run, the base 3,000. RELEASE_ALLOWANCE below is already in units, so it equals a
// flush of 5,000.
constexpr u32 BOOST_JUMP = 5000;
constexpr u32 BOOST_NEAR = 10;
constexpr u32 BOOST_BASE = 3;
// A radius of 12 gives an active rectangle of at most 12 + 1 + 12 = 25 chunks a side, the same as
// the visibility window. Raising it without VIS_HALF would leave the outer chunks with no
// visibility bit, and TerrainRender would skip them.
constexpr u32 MAX_RADIUS = 12;
constexpr u32 RELEASE_ALLOWANCE = 5000000;
constexpr u32 FLUSH_BUDGET = 5000;
constexpr u32 VIS_LEVEL = 4;
constexpr int VIS_HALF = 12;  // the visibility rows are a 25 x 25 window around the camera chunk
constexpr u32 PLACEHOLDER_COLOR = 0xFF6F7F4F;

// One bit per direction. Directions come in opposite pairs, 0 with 1 and 2 with 3, so d ^ 1 is the
// side by which a neighbour sees this chunk.
const u8 EDGE_BIT[DIRECTIONS] = {1, 2, 4, 8};

void RequireClient(const ClientTerrain *terrain) {
    ASSERT(terrain);
    ASSERT(terrain->type == TERRAIN_TYPE_CLIENT);
}

TerrainChunk *ChunkAt(ClientTerrain *terrain, u32 x, u32 y) {
    const Coord2u c = {x, y};
    return TerrainChunkGet(&terrain->chunkMgr, &c);
}

BOOL ChunkIsBuilt(const TerrainChunk *chunk) {
    return chunk->FlagTest(CHUNK_FLAG_BUILT);
}

// Far-away or broken positions stay within the int range of the cell arithmetic.
long long FloorCell(float units, float cell) {
    // Floor rather than truncation, so positions left of or above the map get negative cells: half
    // a cell outside is cell -1, not cell 0. NaN would slip through both comparisons below, which
    // is why TerrainUpdate drops positions that are not finite before it gets here.
    const double v = std::floor((double)units / (double)cell);
    if (v < -(double)(1 << 30))
        return -(1 << 30);
    if (v > (double)(1 << 30))
        return 1 << 30;
    return (long long)v;
}

// Negative values are caught before the cast, since -1 as a u32 would become the largest
// coordinate instead of 0.
u32 Clamp(long long v, u32 hi) {
    return v < 0 ? 0u : v > (long long)hi ? hi : (u32)v;
}

BOOL Inside(const Rect2u &r, u32 x, u32 y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// The upper edges are cut first and the lower ones then held to them, so a rect beyond the map
// becomes empty instead of inverted. With 10 columns, x from 12 to 15 turns into 10 to 10, and the
// loops over it do nothing.
Rect2u ClampToMap(const ClientTerrain *terrain, const Rect2u *rect) {
    Rect2u r = *rect;
    r.x1 = r.x1 < terrain->chunkDims.x ? r.x1 : terrain->chunkDims.x;
    r.y1 = r.y1 < terrain->chunkDims.y ? r.y1 : terrain->chunkDims.y;
    r.x0 = r.x0 < r.x1 ? r.x0 : r.x1;
    r.y0 = r.y0 < r.y1 ? r.y0 : r.y1;
    return r;
}

// Both the build and the texture task end here, and the flag keeps a chunk that finishes both in
// one generation from being listed twice. InstallAll expects each listed chunk to carry this flag.
void AddInstall(ClientTerrain *terrain, TerrainChunk *chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
    terrain->update.m_installList.Add(chunk->coord);
}

// The flags mirror the queue entries, so they are set together with the pushes. The callers test
// CHUNK_FLAG_BUILD_QUEUED first to avoid a second build entry. The key is the generation that the
// work belongs to, and TerrainRunTasks installs finished chunks when it changes.
void PushChunkWork(ClientTerrain *terrain, TerrainChunk *chunk, const Coord2u *coord, u32 key) {
    chunk->flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
    TerrainTaskPush(&terrain->taskMgr, TERRAIN_TASK_BUILD, key, coord);
    TerrainTaskPush(&terrain->taskMgr, TERRAIN_TASK_PREDECIMATE, key, coord);
    TerrainTaskPush(&terrain->taskMgr, TERRAIN_TASK_TEXTURE, key, coord);
}

// Chunk records for the rect, each with its Build, Predecimate and Texture work queued.
BOOL QueueChunk(ClientTerrain *terrain, u32 x, u32 y, u32 flags) {
    const Coord2u coord = {x, y};
    TerrainChunk *chunk = TerrainChunkGetOrCreate(&terrain->chunkMgr, &coord);
    if (!ChunkIsBuilt(chunk))
        TerrainChunkSetOrigin(chunk, &coord, &terrain->rect);
    // A build still waiting in the queue will pick up the current data when it runs, so nothing
    // more is pushed for this chunk.
    if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
        return FALSE;
    const u32 key = terrain->update.m_generation;
    // Read by the second phase of BuildStep, which then recomputes the chunk's errors and peaks
    // before it makes the geoset.
    if (flags & TERRAIN_REFRESH_GEOMETRY)
        chunk->flags |= CHUNK_FLAG_NEEDS_FIELDS;
    PushChunkWork(terrain, chunk, &coord, key);
    if (flags & TERRAIN_REFRESH_LIGHT) {
        chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
        TerrainTaskPush(&terrain->taskMgr, TERRAIN_TASK_LIGHT, key, &coord);
    }
    return TRUE;
}

void QueueBuildRect(ClientTerrain *terrain, const Rect2u &rect, u32 flags) {
    BOOL any = FALSE;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x)
            any |= QueueChunk(terrain, x, y, flags);
    if (any)
        TerrainTaskPushDecimate(&terrain->taskMgr, TERRAIN_TASK_DECIMATE, terrain->update.m_generation);
}

// Unlike QueueBuildRect this creates no records: chunks that are absent or not yet built are
// passed over. A geometry refresh rebuilds high detail chunks, while the others just get their
// texture queued again. The decimate task is pushed only if some chunk was rebuilt.
void RefreshRect(ClientTerrain *terrain, const Rect2u &rect, u32 flags) {
    const u32 key = terrain->update.m_generation;
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    BOOL rebuilt = FALSE;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TerrainChunk *chunk = ChunkAt(terrain, x, y);
            if (!chunk || !ChunkIsBuilt(chunk))
                continue;
            const Coord2u coord = {x, y};
            if ((flags & TERRAIN_REFRESH_LIGHT) && !chunk->FlagTest(CHUNK_FLAG_LIGHT_QUEUED)) {
                chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
                TerrainTaskPush(tasks, TERRAIN_TASK_LIGHT, key, &coord);
            }
            if ((flags & TERRAIN_REFRESH_GEOMETRY) && chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) &&
                !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
                PushChunkWork(terrain, chunk, &coord, key);
                rebuilt = TRUE;
            } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
                chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
                TerrainTaskPush(tasks, TERRAIN_TASK_TEXTURE, key, &coord);
            }
        }
    if (rebuilt)
        TerrainTaskPushDecimate(tasks, TERRAIN_TASK_DECIMATE, key);
}

// Removes every trace of a chunk before its record is destroyed: half-finished work, waiting queue
// entries, the install entry and the links from its neighbours. The order matters, as the flags
// that tell where the chunk is still listed live in the record itself.
void ReleaseChunk(ClientTerrain *terrain, TerrainChunk *chunk, const Coord2u &coord) {
    TerrainUpdateState *update = &terrain->update;
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    TerrainGeoForget(terrain, &coord);
    TerrainTexMgr *tex = &terrain->texMgr;
    // The texture manager's m_codeChunk must not go on naming a released chunk; the all-ones pair
    // lies outside the map.
    if (tex->m_codeChunk.x == coord.x && tex->m_codeChunk.y == coord.y)
        tex->m_codeChunk = {0xFFFFFFFF, 0xFFFFFFFF};
    // A task half way through this chunk sits at the head of its queue.
    if (chunk->FlagTest(CHUNK_FLAG_GEOMETRY_READY)) {
        // CHUNK_FLAG_GEOMETRY_READY is set between the two phases of BuildStep, when the queued
        // flag is already cleared. The entry is therefore popped from the head here, before the
        // loop below removes a further entry that may have been queued for the same chunk.
        TerrainTaskPop(tasks, TERRAIN_TASK_BUILD);
        chunk->flags &= ~CHUNK_FLAG_GEOMETRY_READY;
    }
    if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
        TerrainTaskPop(tasks, TERRAIN_TASK_TEXTURE);
        TerrainTexAbort(tex);
        chunk->flags &= ~CHUNK_FLAG_TEXTURING;
    }
    static const struct {
        u32 type, flag;
    } queued[] = {{TERRAIN_TASK_BUILD, CHUNK_FLAG_BUILD_QUEUED},
                  {TERRAIN_TASK_PREDECIMATE, CHUNK_FLAG_PREDECIMATE_QUEUED},
                  {TERRAIN_TASK_LIGHT, CHUNK_FLAG_LIGHT_QUEUED},
                  {TERRAIN_TASK_TEXTURE, CHUNK_FLAG_TEXTURE_QUEUED}};
    for (const auto &q : queued) {
        TerrainTaskRemove(tasks, q.type, &coord);
        chunk->flags &= ~q.flag;
    }
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        // InstallAll asserts that each listed chunk exists, so the coordinate has to leave the
        // list with the chunk. Swapping the order of the rest is harmless because InstallAll goes
        // through the whole list in one go.
        TArray<Coord2u> &list = update->m_installList;
        unsigned i = 0;
        while (i < list.Count() && (list[i].x != coord.x || list[i].y != coord.y))
            ++i;
        const BOOL found = i < list.Count();
        ASSERT(found);
        list.DeleteUnordered(i);
    }
    for (u32 d = 0; d < DIRECTIONS; ++d)
        if (TerrainChunk *n = chunk->neighbours[d]) {
            // The neighbour holds a raw pointer back to this chunk under the opposite direction.
            // For d = 2 that is its slot 3 and EDGE_BIT[3] = 8. Without this step it would point
            // at a destroyed record.
            n->neighbours[d ^ 1] = nullptr;
            n->edgeFlags &= (u8)~EDGE_BIT[d ^ 1];
            chunk->neighbours[d] = nullptr;
        }
    TerrainChunkDestroy(&terrain->chunkMgr, &coord);
}

// Moves the rectangle of live chunks to the camera: chunks that fall out of it are released and
// those that enter are queued. Chunks in both rectangles keep their state, so crossing one chunk
// border costs a strip and not the whole area.
void SetActiveRect(ClientTerrain *terrain) {
    TerrainUpdateState *update = &terrain->update;
    u32 r = update->m_chunkRadius * TerrainGetDetailLevel();
    r = r < MAX_RADIUS ? r : MAX_RADIUS;
    const long long cx = (int)update->m_cameraChunk.x, cy = (int)update->m_cameraChunk.y;
    // The upper edges are exclusive. With the camera in column 5, a radius of 12 and 64 columns, x
    // runs from 0 to 18. A camera far outside gives an empty rect: column 70 with radius 3 has
    // both ends cut to 64.
    const Rect2u next = {Clamp(cx - r, terrain->chunkDims.x), Clamp(cy - r, terrain->chunkDims.y),
                         Clamp(cx + r + 1, terrain->chunkDims.x),
                         Clamp(cy + r + 1, terrain->chunkDims.y)};
    const Rect2u old = update->m_activeRect;
    if (next.x0 == old.x0 && next.y0 == old.y0 && next.x1 == old.x1 && next.y1 == old.y1)
        return;
    BOOL finished = FALSE;
    for (u32 y = old.y0; y < old.y1; ++y)
        for (u32 x = old.x0; x < old.x1; ++x) {
            if (Inside(next, x, y))
                continue;
            TerrainChunk *chunk = ChunkAt(terrain, x, y);
            if (!chunk)
                continue;
            // A decimate task in progress keeps coordinates and positions in the shared lists, so
            // it is given a large allowance to finish while the chunks it refers to still exist.
            // This is tried once, ahead of the first release.
            if (!finished && terrain->taskMgr.m_activeTask == TERRAIN_TASK_DECIMATE)
                TerrainDecimateFinish(terrain, RELEASE_ALLOWANCE);
            finished = TRUE;
            ReleaseChunk(terrain, chunk, {x, y});
        }
    update->m_activeRect = next;
    BOOL any = FALSE;
    for (u32 y = next.y0; y < next.y1; ++y)
        for (u32 x = next.x0; x < next.x1; ++x)
            if (!Inside(old, x, y))
                any |= QueueChunk(terrain, x, y, 0);
    if (any)
        TerrainTaskPushDecimate(&terrain->taskMgr, TERRAIN_TASK_DECIMATE, update->m_generation);
}

// Shows the finished chunks together. It runs when the task key changes or the queues run empty,
// so the results of one generation appear at once instead of chunk by chunk.
void InstallAll(ClientTerrain *terrain) {
    TArray<Coord2u> &list = terrain->update.m_installList;
    for (unsigned i = 0; i < list.Count(); ++i) {
        TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &list[i]);
        ASSERT(chunk);
        ASSERT(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
        TerrainChunkInstall(chunk, terrain);
    }
    list.SetCount(0);
}

// Rates each built chunk in the active rect against the current camera and queues what the answer
// calls for. A change of detail needs the full set of work, a change of texture level only a
// texture task. In both of the lesser cases the boxes are selected again, since they too are due
// after a camera move.
void EvaluateLevels(ClientTerrain *terrain) {
    TerrainUpdateState *update = &terrain->update;
    update->m_flags &= ~TERRAIN_UPDATE_EVALUATE_LEVELS;
    const Rect2u r = update->m_activeRect;
    const u32 key = update->m_generation;
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    BOOL any = FALSE;
    for (u32 y = r.y0; y < r.y1; ++y)
        for (u32 x = r.x0; x < r.x1; ++x) {
            TerrainChunk *chunk = ChunkAt(terrain, x, y);
            if (!chunk || !ChunkIsBuilt(chunk))
                continue;
            // Set for any built chunk, even if it pushes nothing itself: a predecimate entry that
            // was already queued needs a decimate pass after it as well.
            any = TRUE;
            const Coord2u coord = {x, y};
            const u32 result = TerrainEvaluateLevel(chunk, terrain, &update->m_camera);
            if (result == TERRAIN_LEVEL_DETAIL_CHANGED && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
                PushChunkWork(terrain, chunk, &coord, key);
            } else {
                if (result == TERRAIN_LEVEL_TEXTURE_CHANGED &&
                    !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
                    chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
                    TerrainTaskPush(tasks, TERRAIN_TASK_TEXTURE, key, &coord);
                }
                if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
                    chunk->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
                    TerrainTaskPush(tasks, TERRAIN_TASK_PREDECIMATE, key, &coord);
                }
            }
        }
    if (any)
        TerrainTaskPushDecimate(tasks, TERRAIN_TASK_DECIMATE, key);
}

// The solid colour every chunk wears until its textures are built.
HGrMaterial Placeholder(ClientTerrain *terrain) {
    TerrainUpdateState *update = &terrain->update;
    // Made on first use and kept in the update state, so the chunks share one material. The local
    // texture handle is closed once the material has been created from it.
    if (!update->m_placeholder) {
        u32 texels[16];
        for (u32 &t : texels)
            t = PLACEHOLDER_COLOR;
        const Coord2u dims = {4, 4};
        void *levels[1] = {texels};  // an image block: its level pointers
        HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
        const unsigned op = 0;
        update->m_placeholder = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 1);
        HandleCloseSafe(texture);
    }
    return update->m_placeholder;
}

// ---- steps ---------------------------------------------------------------------------------------
// Each answers whether it ran; one that cannot pay its cost changes nothing.
BOOL Pay(long long *allowance, u32 cost) {
    if ((long long)cost > *allowance)
        return FALSE;
    *allowance -= cost;
    return TRUE;
}

// Two triangles per cell over four vertices of its own: cell 1 gives 4, 5, 6 and 6, 5, 7. The
// table is filled once, by the initialiser of the static. The indices are 16 bits wide, so 4 x
// CHUNK_SIZE x CHUNK_SIZE may not exceed 65,536, which allows a CHUNK_SIZE of up to 128.
const u16 *QuadIndices() {
    static u16 s_quads[6 * CHUNK_SIZE * CHUNK_SIZE];
    static const bool built = [] {
        for (u32 k = 0; k < CHUNK_SIZE * CHUNK_SIZE; ++k) {
            const u16 v = (u16)(4 * k);
            const u16 tri[6] = {v, (u16)(v + 1), (u16)(v + 2), (u16)(v + 2), (u16)(v + 1), (u16)(v + 3)};
            for (u32 i = 0; i < 6; ++i)
                s_quads[6 * k + i] = tri[i];
        }
        return true;
    }();
    (void)built;
    return s_quads;
}

// Builds the geometry in two paid phases, so that a small budget can spread it over several runs.
// Phase 0 sets up the chunk and fills vertices; phase 1 makes the geoset, lists the chunk for
// install and pops the task. An entry whose chunk is gone is dropped for free.
BOOL BuildStep(ClientTerrain *terrain, long long *allowance) {
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    TerrainTask *task = TerrainTaskFront(tasks, TERRAIN_TASK_BUILD);
    const Coord2u coord = task->coord;
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
    if (!chunk) {
        TerrainTaskPop(tasks, TERRAIN_TASK_BUILD);
        return TRUE;
    }
    const BOOL high = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
    if (task->phase == 0) {
        if (!Pay(allowance, high ? TERRAIN_COST_BUILD_HIGH : TERRAIN_COST_BUILD))
            return FALSE;
        // First build only. The level is evaluated after the corners are set, and the chunk counts
        // as built from here on, although it has no geoset until phase 1. The other steps rely on
        // this flag and pass over chunks without it.
        if (!ChunkIsBuilt(chunk)) {
            TerrainChunkSetOrigin(chunk, &coord, &terrain->rect);
            TerrainChunkLinkNeighbours(&terrain->chunkMgr, chunk);
            float corners[4];
            for (u32 k = 0; k < 4; ++k) {
                // Corner k takes its column from bit 0 and its row from bit 1, giving (0,0),
                // (1,0), (0,1), (1,1). The far corners are the first samples of the next chunk, as
                // adjoining chunks share their border samples.
                const u32 sx = CHUNK_SIZE * (coord.x + (k & 1)), sy = CHUNK_SIZE * (coord.y + (k >> 1));
                memcpy(&corners[k], BlockGridCell(&terrain->mapMgr.m_heights, sx, sy), sizeof(float));
            }
            TerrainChunkSetCorners(chunk, corners);
            TerrainEvaluateLevel(chunk, terrain, &terrain->update.m_camera);
            chunk->flags |= CHUNK_FLAG_BUILT;
        }
        // The flag is read again instead of using the value in high, because TerrainEvaluateLevel
        // has just run and may have changed it.
        if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
            TerrainGeoFillHigh(terrain, &coord);
        else
            TerrainGeoFillLow(terrain, &coord);
        // With the queued flag cleared, new changes can queue another build while this one waits
        // for its second phase. CHUNK_FLAG_GEOMETRY_READY tells ReleaseChunk that the entry at the
        // head of the queue belongs to this chunk.
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_BUILD_QUEUED) | CHUNK_FLAG_GEOMETRY_READY;
        task->phase = 1;
        return TRUE;
    }
    const BOOL fields = chunk->FlagTest(CHUNK_FLAG_NEEDS_FIELDS);
    const u32 cost = fields ? (high ? TERRAIN_COST_FIELDS_HIGH : TERRAIN_COST_FIELDS)
                            : (high ? TERRAIN_COST_GEOSET_HIGH : TERRAIN_COST_GEOSET);
    if (!Pay(allowance, cost))
        return FALSE;
    if (fields) {
        TerrainChunkComputeErrors(terrain, &coord);
        TerrainChunkComputePeaks(terrain, chunk);
        chunk->flags &= ~CHUNK_FLAG_NEEDS_FIELDS;
    }
    HGrGeoset geoset;
    if (high) {
        geoset = GrGeosetCreate(TERRAIN_HI_VERTICES, TERRAIN_FVF_HIGH, terrain->update.m_hiVertices.Ptr(),
                                6 * CHUNK_SIZE * CHUNK_SIZE, QuadIndices(), 0);
    } else {
        TerrainGeoFillLow(terrain, &coord);
        geoset = GrGeosetCreate(TERRAIN_VERTEX_SCRATCH, TERRAIN_FVF_LOW,
                                terrain->update.m_vertexScratch.Ptr(), 0, nullptr, 0);
    }
    // The chunk gets the geoset first and the local handle is closed afterwards, so the object is
    // still held while it is handed over.
    TerrainChunkSetGeoset(chunk, geoset);
    HandleCloseSafe(geoset);
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_GEOMETRY_READY) | CHUNK_FLAG_NEW_GEOMETRY;
    AddInstall(terrain, chunk);
    TerrainTaskPop(tasks, TERRAIN_TASK_BUILD);
    return TRUE;
}

BOOL PredecimateStep(ClientTerrain *terrain, long long *allowance) {
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    const Coord2u coord = TerrainTaskFront(tasks, TERRAIN_TASK_PREDECIMATE)->coord;
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
    if (chunk && ChunkIsBuilt(chunk)) {
        if (!Pay(allowance, TERRAIN_COST_PREDECIMATE))
            return FALSE;
        // Cleared before the boxes are selected, so that from here on a new request for this chunk
        // can be queued again.
        chunk->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        TerrainSelectBoxes(terrain, chunk);
    }
    TerrainTaskPop(tasks, TERRAIN_TASK_PREDECIMATE);
    return TRUE;
}

BOOL LightStep(ClientTerrain *terrain, long long *allowance) {
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    const Coord2u coord = TerrainTaskFront(tasks, TERRAIN_TASK_LIGHT)->coord;
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
    if (chunk && ChunkIsBuilt(chunk)) {
        if (!Pay(allowance, TERRAIN_COST_LIGHT))
            return FALSE;
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_LIGHT_QUEUED) | CHUNK_FLAG_LIGHTING;
        // The upper edges are exclusive, so the rect covers CHUNK_SIZE + 1 samples a side and
        // includes the border shared with the next chunks. Chunk column 2 lights samples 2 x
        // CHUNK_SIZE up to and including 3 x CHUNK_SIZE.
        const Rect2u samples = {CHUNK_SIZE * coord.x, CHUNK_SIZE * coord.y,
                                CHUNK_SIZE * coord.x + CHUNK_SIZE + 1, CHUNK_SIZE * coord.y + CHUNK_SIZE + 1};
        TerrainLightRect(terrain, &samples);
        chunk->flags &= ~CHUNK_FLAG_LIGHTING;
    }
    TerrainTaskPop(tasks, TERRAIN_TASK_LIGHT);
    return TRUE;
}

// A textured chunk passes through these in order after phase 0 of TextureStep, which covers the
// setup. An untextured terrain goes from phase 0 straight to the finish.
enum : u32 {
    TEXTURE_PHASE_SHADOW = 1,
    TEXTURE_PHASE_LIGHT  = 2,
    TEXTURE_PHASE_COLOR  = 3,
    TEXTURE_PHASE_REDUCE = 4,
    TEXTURE_PHASE_FINISH = 5,
    TEXTURE_REDUCE_COST  = 265,
};

// Phase 3: rows of tiles of the colour image at tile level b = L + (sub-step >> 16), from the row
// in the low 16 bits; every level makes the same random choices.
BOOL ColorStep(ClientTerrain *terrain, TerrainTask *task, TerrainChunk *chunk, long long *allowance) {
    TerrainTexMgr *tex = &terrain->texMgr;
    const u32 level = (u32)chunk->builtTexLevel;
    // With a built level of 1 and a sub-step of 0x00020004, b is 3 and r0 is 4: the third image of
    // the chain, from tile row 4 on.
    const u32 b = level + (task->subStep >> 16), r0 = task->subStep & 0xFFFF;
    if (!Pay(allowance, TerrainTexLoResCost(b)))
        return FALSE;
    TerrainTexBuildTileCodes(tex, terrain, &task->coord);
    // Sub-step 0 occurs once per texture, at the first row of the largest level, so the image
    // chain is allocated just here. The assert holds because FinishTexture or TerrainTexAbort has
    // dealt with the previous image before another texture task starts.
    if (task->subStep == 0) {
        TerrainTexSeedChunk(tex, &task->coord);
        ASSERT(!tex->m_loResBuffer);
        const Coord2u dims = {1024u >> level, 1024u >> level};
        tex->m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, &dims, 0, nullptr);
    }
    const u32 rows = TerrainTexLoResRowsPerStep(b);
    // The image block starts with its level pointers. Index 0 is the chunk's own built level,
    // hence the subtraction.
    u8 *image = (u8 *)((void **)tex->m_loResBuffer)[b - level];
    TerrainTexLoResRows(tex, terrain, &task->coord, b, r0, rows, TerrainTexLoResCell, tex, image);
    if (r0 + rows < CHUNK_SIZE) {
        // Rows left over stay with the same level, and only the low half moves on. After the last
        // row the high half goes up by one and the row returns to 0, until the levels drawn from
        // tiles are used up.
        task->subStep = (task->subStep & 0xFFFF0000) | (r0 + rows);
    } else {
        TerrainTexSeedChunk(tex, &task->coord);
        if (b + 1 < TERRAIN_TEX_LORES_LEVELS) {
            task->subStep = (b + 1 - level) << 16;
        } else {
            task->phase = TEXTURE_PHASE_REDUCE;
            task->subStep = 0;
        }
    }
    return TRUE;
}

// Phase 4: the levels below one block a tile, each reduced from the level above.
BOOL ReduceStep(ClientTerrain *terrain, TerrainTask *task, TerrainChunk *chunk, long long *allowance) {
    if (!Pay(allowance, TEXTURE_REDUCE_COST))
        return FALSE;
    const u32 level = (u32)chunk->builtTexLevel;
    const Coord2u dims = {1024u >> level, 1024u >> level};
    // This is the index of the last level that ColorStep drew, where b was
    // TERRAIN_TEX_LORES_LEVELS - 1. It serves as the source, so the count passed on includes it
    // together with the levels to be filled.
    const u32 levels = GrImageCalcLevelCount(&dims), first = TERRAIN_TEX_LORES_LEVELS - 1 - level;
    u8 *const *bits = (u8 *const *)terrain->texMgr.m_loResBuffer;
    TerrainTexReduceLevels(bits + first, levels - first, CHUNK_SIZE);
    task->phase = TEXTURE_PHASE_FINISH;
    return TRUE;
}

// Phase 5: the light map becomes the chunk's texture; the colour image waits for the chunk
// materials, so the chunk wears the placeholder and the image is freed.
void FinishTexture(ClientTerrain *terrain, TerrainChunk *chunk) {
    TerrainTexMgr *tex = &terrain->texMgr;
    if (tex->m_lightMap) {
        // The light map shrinks with the built level: 256 texels a side at level 0, 128 at level
        // 1.
        const u32 side = 256u >> chunk->builtTexLevel;
        const Coord2u dims = {side, side};
        HGrTexture light = GrTextureCreate(tex->m_lightMap, GR_FORMAT_DXT5, &dims,
                                           GrImageCalcLevelCount(&dims), GR_TEXTURE_TRANSFER_OWNERSHIP);
        // The texture has taken over the light map, so the pointer is cleared before
        // TerrainTexAbort runs below. Otherwise the manager would still hold memory that it no
        // longer owns.
        tex->m_lightMap = nullptr;
        TerrainChunkSetLightTexture(chunk, light);
        HandleClose(light);
    }
    TerrainTexAbort(tex);
    TerrainChunkSetMaterial(chunk, Placeholder(terrain));
}

// Runs one phase, or one part of a phase, per call. The manager has room for one texture in
// progress, and the entry stays at the head of its queue until the finish, so chunks are textured
// one after another.
BOOL TextureStep(ClientTerrain *terrain, long long *allowance) {
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    TerrainTask *task = TerrainTaskFront(tasks, TERRAIN_TASK_TEXTURE);
    const Coord2u coord = task->coord;
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
    if (task->phase == 0) {
        if (!chunk || !ChunkIsBuilt(chunk)) {
            if (chunk)
                chunk->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
            TerrainTaskPop(tasks, TERRAIN_TASK_TEXTURE);
            return TRUE;
        }
        if (!Pay(allowance, TERRAIN_COST_TEXTURE_STEP))
            return FALSE;
        // The level is frozen for the whole texture. The camera may change texLevel between steps,
        // and image sizes and sub-steps taken from two different levels would not fit together. As
        // the queued flag is cleared too, such a change can queue a fresh texture task.
        chunk->builtTexLevel = chunk->texLevel;
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_TEXTURE_QUEUED) | CHUNK_FLAG_TEXTURING;
        TerrainTexBuildTileCodes(&terrain->texMgr, terrain, &coord);
        // A terrain without textures (not interactive) has no light or colour to build.
        task->phase = terrain->texMgr.m_textured ? TEXTURE_PHASE_SHADOW : TEXTURE_PHASE_FINISH;
        task->subStep = 0;
        return TRUE;
    }
    // Past phase 0 the chunk has to exist, because ReleaseChunk pops the task of a chunk that is
    // being textured.
    ASSERT(chunk);
    switch (task->phase) {
    case TEXTURE_PHASE_SHADOW:
        return TerrainTexShadowStep(terrain, task, allowance);
    case TEXTURE_PHASE_LIGHT:
        return TerrainTexLightStep(terrain, task, allowance);
    case TEXTURE_PHASE_COLOR:
        return ColorStep(terrain, task, chunk, allowance);
    case TEXTURE_PHASE_REDUCE:
        return ReduceStep(terrain, task, chunk, allowance);
    default:
        break;
    }
    if (!Pay(allowance, TERRAIN_COST_TEXTURE_STEP))
        return FALSE;
    FinishTexture(terrain, chunk);
    AddInstall(terrain, chunk);
    chunk->flags &= ~CHUNK_FLAG_TEXTURING;
    TerrainTaskPop(tasks, TERRAIN_TASK_TEXTURE);
    return TRUE;
}

// Works through three shared lists in turn: triangulate the split chunks, pass splits across
// edges, then rebuild index lists. The positions are kept in the update state, so a call that runs
// out of allowance resumes at the same entry. It then returns TRUE if it had finished at least one
// entry before that.
BOOL DecimateStep(ClientTerrain *terrain, long long *allowance) {
    TerrainUpdateState *update = &terrain->update;
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    TerrainTask *task = TerrainTaskFront(tasks, TERRAIN_TASK_DECIMATE);
    BOOL progress = FALSE;
    if (task->phase == 0) {
        while (update->m_splitIndex < update->m_splitList.Count()) {
            const Coord2u coord = update->m_splitList[update->m_splitIndex];
            TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
            if (chunk && ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
                if (!Pay(allowance, TerrainTriangulateCost(chunk)))
                    return progress;
                TerrainTriangulate(terrain, chunk);
                for (u32 d = 0; d < DIRECTIONS; ++d)
                    if (chunk->neighbours[d] && !(chunk->m_splitsToBeSent & EDGE_BIT[d])) {
                        chunk->m_splitsToBeSent |= EDGE_BIT[d];
                        update->m_edgeList.Add({coord.x, coord.y, d});
                    }
                TerrainMarkModified(terrain, chunk);
            }
            ++update->m_splitIndex;
            progress = TRUE;
        }
        // Phase 1 is skipped if there are no edges. The tests below are not tied to this one by
        // else, so a call with allowance left carries on into the next phase.
        task->phase = update->m_edgeList.Count() ? 1 : 2;
        progress = TRUE;
    }
    if (task->phase == 1) {
        while (update->m_edgeIndex < update->m_edgeList.Count()) {
            // A copy, not a reference, and the loop reads the count anew each time, so the list
            // may grow while an edge is being passed on.
            const TerrainEdgeEntry e = update->m_edgeList[update->m_edgeIndex];
            const Coord2u coord = {e.x, e.y};
            TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
            const u32 direction = e.direction;
            ASSERT(direction < DIRECTIONS);
            if (chunk && ChunkIsBuilt(chunk) && chunk->neighbours[direction]) {
                if (!Pay(allowance, TERRAIN_COST_EDGE))
                    return progress;
                // Cleared ahead of the call, so that this edge can be listed again if passing on
                // the splits leads to new ones.
                chunk->m_splitsToBeSent &= (u8)~EDGE_BIT[direction];
                TerrainPropagateEdge(terrain, chunk, direction);
            } else if (chunk) {
                chunk->m_splitsToBeSent &= (u8)~EDGE_BIT[direction];
            }
            ++update->m_edgeIndex;
            progress = TRUE;
        }
        task->phase = 2;
        progress = TRUE;
    }
    while (update->m_modelingIndex < update->m_modelingList.Count()) {
        const Coord2u coord = update->m_modelingList[update->m_modelingIndex];
        TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
        if (chunk && ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
            if (!Pay(allowance, TerrainModelCost(chunk)))
                return progress;
            TerrainBuildIndexList(chunk);
        }
        ++update->m_modelingIndex;
        progress = TRUE;
    }
    // The lists are emptied and the positions set back together, and just when everything is done.
    // A position left behind would make the next decimate task skip its first entries.
    update->m_splitList.SetCount(0);
    update->m_edgeList.SetCount(0);
    update->m_modelingList.SetCount(0);
    update->m_splitIndex = update->m_edgeIndex = update->m_modelingIndex = 0;
    TerrainTaskPop(tasks, TERRAIN_TASK_DECIMATE);
    return TRUE;
}

BOOL RunStep(ClientTerrain *terrain, u32 type, long long *allowance) {
    switch (type) {
    case TERRAIN_TASK_BUILD:
        return BuildStep(terrain, allowance);
    case TERRAIN_TASK_PREDECIMATE:
        return PredecimateStep(terrain, allowance);
    case TERRAIN_TASK_DECIMATE:
        return DecimateStep(terrain, allowance);
    case TERRAIN_TASK_LIGHT:
        return LightStep(terrain, allowance);
    case TERRAIN_TASK_TEXTURE:
        return TextureStep(terrain, allowance);
    default:
        FATAL("No valid case for switch variable 'm_activeTask'");
        return FALSE;
    }
}

// With nothing queued, no key is in use and the generations can start again at 0. The last key
// becomes a value that no fresh generation matches, so the next task counts as a key change even
// if its key is 0.
void QueuesEmptied(ClientTerrain *terrain) {
    TerrainUpdateState *update = &terrain->update;
    update->m_generation = 0;
    update->m_lastKey = 0xFFFFFFFF;
    // A camera that stays in one cell starts no later generation: what it built shows now.
    InstallAll(terrain);
}

}  // namespace

// ---- task loop -----------------------------------------------------------------------------------
u32 TerrainTriangulateCost(const TerrainChunk *chunk) {
    // About 1.4 units a leaf plus 200, in integers: 256 leaves give 571,648 / 1024 = 558. From 572
    // leaves on the cost stays at 1,000, so a run with a budget of 1 (1,000 units) can still pay
    // for any chunk.
    const u32 cost = (chunk->current.m_leafCount * 1433 + 204800) / 1024;
    return cost < 1000 ? cost : 1000;
}

u32 TerrainModelCost(const TerrainChunk *chunk) {
    // One unit a leaf plus 100, reaching the cap of 1,000 at 900 leaves.
    const u32 cost = chunk->current.m_leafCount + 100;
    return cost < 1000 ? cost : 1000;
}

// Spends one budget on queued tasks and returns whether some step got done. An override of 0 means
// the larger of the configured and the boost budget. It ends when the allowance is used up, a step
// cannot pay or the queues run empty.
BOOL TerrainRunTasks(ClientTerrain *terrain, u32 budgetOverride) {
    TerrainUpdateState *update = &terrain->update;
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    update->m_unitsSpent = 0;
    if (update->m_flags & TERRAIN_UPDATE_HIDDEN)
        return FALSE;
    // An idle terrain still has two things to do: levels due after a camera move, which may queue
    // new work for this run, and finished chunks that have not been installed yet.
    if (!TerrainTaskCount(tasks)) {
        if (update->m_flags & TERRAIN_UPDATE_EVALUATE_LEVELS)
            EvaluateLevels(terrain);
        if (!TerrainTaskCount(tasks)) {
            if (update->m_installList.Count())
                QueuesEmptied(terrain);
            return FALSE;
        }
    }
    // The configured budgets reach 5 x 10^9 units: formed in 64 bits, capped to what a step's
    // int arithmetic holds.
    u64 budget = budgetOverride;
    if (!budget)
        budget = update->m_configuredBudget > update->m_boostBudget ? update->m_configuredBudget
                                                                    : update->m_boostBudget;
    u64 units = budget * 1000;
    units = units < (u64)INT32_MAX ? units : (u64)INT32_MAX;
    long long allowance = (long long)units;
    // The boost for a jump lasts one run, while a smaller one fades by 1 a run: 10, 9, 8 and so on
    // down to 3. The budget of this run has already been taken above.
    if (update->m_boostBudget == BOOST_JUMP)
        update->m_boostBudget = BOOST_BASE;
    else if (update->m_boostBudget > BOOST_BASE)
        --update->m_boostBudget;
    if (allowance <= 0)
        return FALSE;

    BOOL any = FALSE, progress = TRUE;
    while (allowance > 0 && progress) {
        const u32 key = TerrainTaskCurrentKey(tasks);
        // A new key means that the work of the previous generation is through, so its chunks are
        // shown before the next one starts. Levels are evaluated at the same point, which keeps
        // the new camera from mixing into a generation half way.
        if (key != update->m_lastKey) {
            InstallAll(terrain);
            update->m_lastKey = key;
            if (update->m_flags & TERRAIN_UPDATE_EVALUATE_LEVELS)
                EvaluateLevels(terrain);
        }
        progress = RunStep(terrain, tasks->m_activeTask, &allowance);
        any |= progress;
        if (!TerrainTaskCount(tasks)) {
            QueuesEmptied(terrain);
            break;
        }
    }
    update->m_unitsSpent = units - (u64)allowance;
    return any;
}

// DecimateStep pops its entry when it is done, so a change in the queue's size marks the end. An
// empty queue is left alone. If the allowance runs out, a call without progress returns FALSE and
// ends the loop with the task still queued.
void TerrainDecimateFinish(ClientTerrain *terrain, u32 units) {
    TerrainTaskMgr *tasks = &terrain->taskMgr;
    long long allowance = units;
    const size_t before = tasks->m_queue[TERRAIN_TASK_DECIMATE].size();
    while (tasks->m_queue[TERRAIN_TASK_DECIMATE].size() == before && before &&
           DecimateStep(terrain, &allowance)) {
    }
}

void TerrainFlushTasks(ClientTerrain *terrain) {
    RequireClient(terrain);
    if (TerrainTaskCount(&terrain->taskMgr))
        TerrainRunTasks(terrain, FLUSH_BUDGET);
}

void TerrainCompleteChunk(ClientTerrain *terrain, TerrainChunk *chunk, u32 budget) {
    RequireClient(terrain);
    ASSERT(chunk);
    TerrainUpdateState *update = &terrain->update;
    // TerrainRunTasks does nothing for a hidden terrain, so the flag is lifted for this call and
    // put back as it was found.
    const u32 hidden = update->m_flags & TERRAIN_UPDATE_HIDDEN;
    update->m_flags &= ~TERRAIN_UPDATE_HIDDEN;
    if (update->m_boostBudget == BOOST_JUMP) {
        TerrainRunTasks(terrain, FLUSH_BUDGET);
    } else {
        // A run that gets nothing done ends the wait (a budget too small for any step).
        while (chunk->FlagTest(CHUNK_FLAG_UNFINISHED) && TerrainRunTasks(terrain, budget)) {
        }
    }
    update->m_flags = (update->m_flags & ~TERRAIN_UPDATE_HIDDEN) | hidden;
}

void TerrainRebuildRect(ClientTerrain *terrain, const Rect2u *chunkRect, u32 flags) {
    RequireClient(terrain);
    const Rect2u r = ClampToMap(terrain, chunkRect);
    // The generation goes up before anything is queued, so that this work gets a key of its own
    // and is installed as a group.
    ++terrain->update.m_generation;
    QueueBuildRect(terrain, r, flags);
    const Rect2u &active = terrain->update.m_activeRect;
    if (r.x1 < active.x1) {
        // Up to two chunk columns right of the rebuilt rect are refreshed as well, as far as they
        // are active. With r.x1 = 10 and active columns up to 25, these are 10 and 11. If the rect
        // ends well left of the active area, x0 passes x1 and the test below drops the strip.
        Rect2u strip = {r.x1 > active.x0 ? r.x1 : active.x0, r.y0 > active.y0 ? r.y0 : active.y0,
                        r.x1 + 2 < active.x1 ? r.x1 + 2 : active.x1,
                        r.y1 < active.y1 ? r.y1 : active.y1};
        if (strip.x0 < strip.x1 && strip.y0 < strip.y1)
            RefreshRect(terrain, strip, TERRAIN_REFRESH_GEOMETRY);
    }
}

void TerrainRefreshRequest(ClientTerrain *terrain, const Rect2u *chunkRect, u32 flags) {
    RequireClient(terrain);
    ++terrain->update.m_generation;
    RefreshRect(terrain, ClampToMap(terrain, chunkRect), flags);
}

// ---- camera update -------------------------------------------------------------------------------
void TerrainUpdate(ClientTerrain *terrain, const Coord3f *eye, const Coord3f *target, BOOL runTasks) {
    RequireClient(terrain);
    TerrainUpdateState *update = &terrain->update;
    // Positions come from servers: a broken camera is ignored.
    const BOOL finite = std::isfinite(eye->x) && std::isfinite(eye->y) && std::isfinite(eye->z) &&
                        std::isfinite(target->x) && std::isfinite(target->y) &&
                        std::isfinite(target->z);
    if (finite) {
        // Map rows count downwards from the top edge, so y is measured from rect.y1 and grows as
        // the world y falls.
        const float ex = eye->x - terrain->rect.x0, ey = terrain->rect.y1 - eye->y;
        const long long cellX = FloorCell(ex, CELL_UNITS), cellY = FloorCell(ey, CELL_UNITS);
        // The 2 x 2 group of chunks nearest the camera, by the quadrant of its chunk it is in.
        static const int group[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                           {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                           {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                           {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
        const long long gx = cellX >> 1, gy = cellY >> 1;
        // Bit 0 is the right half of the chunk and bit 1 the lower half. Cell (5, 2) lies in chunk
        // (2, 1) with q = 1, the upper right, and so picks chunks (2, 0), (3, 0), (3, 1) and (2,
        // 1). The shift and the mask also work for negative cells: -1 is the right half of chunk
        // -1.
        const u32 q = (u32)(cellX & 1) + 2 * (u32)(cellY & 1);
        BOOL nearHigh = FALSE;
        for (const auto &o : group[q]) {
            const long long x = gx + o[0], y = gy + o[1];
            if (x < 0 || y < 0 || x >= terrain->chunkDims.x || y >= terrain->chunkDims.y)
                continue;
            const TerrainChunk *chunk = ChunkAt(terrain, (u32)x, (u32)y);
            nearHigh |= chunk && chunk->FlagTest(CHUNK_FLAG_NEW_HIGH_DETAIL);
        }
        update->m_flags = nearHigh ? update->m_flags | TERRAIN_UPDATE_NEAR_HIGH_DETAIL
                                   : update->m_flags & ~TERRAIN_UPDATE_NEAR_HIGH_DETAIL;

        // m_camera still holds the position of the last update here, so this has to stay ahead of
        // the assignments below. Height plays no part in a jump.
        const float dx = eye->x - update->m_camera.x, dy = eye->y - update->m_camera.y;
        u32 boost = dx * dx + dy * dy > JUMP_SQUARED ? BOOST_JUMP : nearHigh ? BOOST_NEAR : BOOST_BASE;
        // The last update ran no tasks, so its boost is still unused. The larger one is kept:
        // after a jump of 5000 an ordinary frame would otherwise lower it to 3 before it was ever
        // spent.
        if (update->m_flags & TERRAIN_UPDATE_NO_TASKS) {
            update->m_flags &= ~TERRAIN_UPDATE_NO_TASKS;
            boost = boost > update->m_boostBudget ? boost : update->m_boostBudget;
        }
        update->m_boostBudget = boost;

        // Cells may be negative but are stored unsigned, so they are compared as int: -1 is kept
        // as 0xFFFFFFFF and reads back as -1. Moves within one cell change neither the generation
        // nor the levels.
        if ((int)update->m_cameraCell.x != cellX || (int)update->m_cameraCell.y != cellY) {
            update->m_cameraCell = {(u32)(int)cellX, (u32)(int)cellY};
            ++update->m_generation;
            const long long chunkX = FloorCell(ex, CHUNK_UNITS), chunkY = FloorCell(ey, CHUNK_UNITS);
            update->m_camera = *eye;
            update->m_target = *target;
            if ((int)update->m_cameraChunk.x != chunkX || (int)update->m_cameraChunk.y != chunkY) {
                update->m_cameraChunk = {(u32)(int)chunkX, (u32)(int)chunkY};
                SetActiveRect(terrain);
            }
            // This just marks the levels as due. TerrainRunTasks evaluates them at the next change
            // of key, or at once if nothing is queued.
            update->m_flags |= TERRAIN_UPDATE_EVALUATE_LEVELS;
        }
        update->m_camera = *eye;
        update->m_target = *target;
    }
    if (!runTasks) {
        update->m_flags |= TERRAIN_UPDATE_NO_TASKS;
        update->m_unitsSpent = 0;
        return;
    }
    TerrainRunTasks(terrain, 0);
}

// ---- debug display -------------------------------------------------------------------------------
namespace {

constexpr u32 DEBUG_EDGE_COLOR = 0x6000FF00;
constexpr u32 DEBUG_BORDER_COLOR = 0x600F0FFF;
constexpr float WEDGE_HALF = 12.0f;
constexpr float WEDGE_RISE = 50.0f;

// The layout has to match GR_FVF_POSITION | GR_FVF_DIFFUSE, the format given to GrGeosetCreate:
// three floats, then a packed colour.
struct DebugVertex {
    float x, y, z;
    u32 color;
};

// A wedge is an upright triangle with its tip at the bottom. At (100, 200, 30) along x the corners
// are (88, 200, 30) and (112, 200, 30), with the tip at (100, 200, -20).
void AddWedge(std::vector<DebugVertex> *out, float x, float y, float z, BOOL alongX, u32 color) {
    const float dx = alongX ? WEDGE_HALF : 0, dy = alongX ? 0 : WEDGE_HALF;
    out->push_back({x - dx, y - dy, z, color});
    out->push_back({x + dx, y + dy, z, color});
    out->push_back({x, y, z - WEDGE_RISE, color});
}

float SampleHeight(const ClientTerrain *terrain, u32 x, u32 y) {
    float h;
    memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, x, y), sizeof h);
    return h;
}

HGrMaterial DebugMaterial(ClientTerrain *terrain) {
    HGrMaterial &material = terrain->update.m_debugMaterial;
    if (!material) {
        u32 texels[16];
        for (u32 &t : texels)
            t = 0xFFFFFFFF;
        const Coord2u dims = {4, 4};
        void *levels[1] = {texels};
        HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
        const unsigned op = 3;  // blended
        material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 4);
        HandleCloseSafe(texture);
    }
    return material;
}

}  // namespace

// Wedges along the chunk's first row of samples, and along its first column in the chunk columns
// and rows next to the terrain's border.
void TerrainChunkUpdateDebug(ClientTerrain *terrain, TerrainChunk *chunk) {
    // The model follows the flag: it is built once when the flag is on, then reused, and dropped
    // as soon as the flag is off.
    if (!terrain->debugFlag) {
        HandleCloseSafe(chunk->debugModel);
        chunk->debugModel = nullptr;
        return;
    }
    if (chunk->debugModel)
        return;
    std::vector<DebugVertex> vertices;
    const u32 cx = chunk->coord.x, cy = chunk->coord.y;
    const Coord2u dims = terrain->chunkDims;
    for (u32 i = 0; i <= CHUNK_SIZE; ++i) {
        const u32 sx = CHUNK_SIZE * cx + i, sy = CHUNK_SIZE * cy;
        AddWedge(&vertices, terrain->rect.x0 + (float)(XY_DIST * sx),
                 terrain->rect.y1 - (float)(XY_DIST * sy), SampleHeight(terrain, sx, sy), TRUE,
                 DEBUG_EDGE_COLOR);
    }
    // The second column from either side, without its end rows. In a terrain 8 chunks wide these
    // are columns 1 and 6. Adding 2 to cx instead of subtracting it from the width avoids an
    // unsigned wrap on very narrow maps.
    const BOOL borderColumn = (cx == 1 || cx + 2 == dims.x) && cy != 0 && cy + 1 != dims.y;
    const BOOL borderRow = (cy == 1 || cy + 2 == dims.y) && cx != 0 && cx + 1 != dims.x;
    if (borderColumn || borderRow)
        for (u32 j = 0; j <= CHUNK_SIZE; ++j) {
            const u32 sx = CHUNK_SIZE * cx, sy = CHUNK_SIZE * cy + j;
            AddWedge(&vertices, terrain->rect.x0 + (float)(XY_DIST * sx),
                     terrain->rect.y1 - (float)(XY_DIST * sy), SampleHeight(terrain, sx, sy), FALSE,
                     DEBUG_BORDER_COLOR);
        }
    // The wedges share no vertices, so the index list simply counts up, three to a triangle.
    std::vector<u16> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = (u16)i;
    HGrGeoset geoset = GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                      vertices.data(), (u32)indices.size(), indices.data(), 0);
    HGrMaterial material = DebugMaterial(terrain);
    chunk->debugModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    // The vertices are already in world units, so the model is given an identity transform. The
    // push and pop keep the caller's world matrix as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(chunk->debugModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderLayer(chunk->debugModel, TERRAIN_RENDER_LAYER);
}

// ---- render --------------------------------------------------------------------------------------
void TerrainRender(ClientTerrain *terrain, unsigned pass, TArray<HGrModel> *models) {
    RequireClient(terrain);
    ASSERT(models);
    // Without a device (a map updated headless) nothing can take the view the models need.
    if (!GrDeviceExists())
        return;
    const TerrainUpdateState *update = &terrain->update;
    const Rect2u r = update->m_activeRect;
    // Two for each active chunk, its model and its debug model. A full 25 x 25 rect comes to
    // 1,250.
    models->SetCount(models->Count() + 2 * (r.x1 - r.x0) * (r.y1 - r.y0), models->Count());
    const u32 *end = nullptr;
    const u32 *rows = MsMapVisGetLevel(pass, VIS_LEVEL, &end);
    for (u32 y = r.y0; y < r.y1; ++y)
        for (u32 x = r.x0; x < r.x1; ++x) {
            TerrainChunk *chunk = ChunkAt(terrain, x, y);
            if (!chunk || !ChunkIsBuilt(chunk) || !chunk->model)
                continue;
            // Without rows the visibility test is left out and the built chunks of the active rect
            // are all added.
            if (rows) {
                // The camera chunk sits at row 12, bit 12. With the camera in chunk (30, 40),
                // chunk (33, 38) is found at row 10, bit 15. Chunks outside the window, or past
                // the end of the rows, count as not visible.
                const long long row = (long long)y - (int)update->m_cameraChunk.y + VIS_HALF;
                const long long bit = (long long)x - (int)update->m_cameraChunk.x + VIS_HALF;
                if (row < 0 || bit < 0 || bit > 2 * VIS_HALF || rows + row >= end ||
                    !((rows[row] >> bit) & 1))
                    continue;
            }
            TerrainChunkUpdateDebug(terrain, chunk);
            models->Add(chunk->model);
            if (chunk->debugModel)
                models->Add(chunk->debugModel);
        }
}
