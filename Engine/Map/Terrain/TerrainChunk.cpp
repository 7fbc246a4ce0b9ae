/*
 * Manages the life of terrain chunk records, from a grid slot through reuse to final release, and
 * moves finished parts into each chunk's model. New geosets, materials and light textures are
 * first parked as pending handles; the install step then swaps the geoset and material into the
 * model or builds a new model when the level of detail changes. Destroyed records go to a recycle
 * list with their field and box allocations intact, so a later create can reuse them. Chunks hold
 * raw pointers to their neighbours, which are linked in pairs and cut in pairs on release. A small
 * set of process-wide scratch stacks is lent out here too.
 */
#include "Engine/Map/Terrain/TerrainChunk.h"

#include <cstring>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Row-major lookup: in a grid 4 chunks wide, chunk (1, 2) is slot 2 * 4 + 1 = 9.
TerrainChunk **Slot(TerrainChunkMgr *mgr, const Coord2u *coord) {
    ASSERT(coord->x < mgr->m_gridDims.x);
    ASSERT(coord->y < mgr->m_gridDims.y);
    return &mgr->m_chunks[coord->y * mgr->m_gridDims.x + coord->x];
}

// Handles and the index list are overwritten without being closed or freed, so a recycled record
// must have gone through ReleaseResources first.
void ResetChunk(TerrainChunkMgr *mgr, TerrainChunk *chunk) {
    chunk->coord = {};
    chunk->origin = {};
    for (TerrainChunk *&n : chunk->neighbours)
        n = nullptr;
    chunk->levelDistance = 0;
    memset(chunk->corners, 0, sizeof chunk->corners);
    chunk->pendingIndexCount = chunk->pendingVertexCount = 0;
    chunk->pendingIndices = nullptr;
    chunk->zMax = chunk->zMin = 0;
    // A null m_peakField marks a record fresh from new. A recycled one keeps its field buffer and
    // box sets, and its old field bytes stay until recomputed, which CHUNK_FLAG_NEEDS_FIELDS in
    // the initial flags asks for.
    if (!chunk->m_peakField) {
        ASSERT(!chunk->m_errorField);
        chunk->m_peakField = new u8[TRN_FIELD_ALLOC]();
        // One allocation serves both fields: 682 bytes of peaks, then 341 of errors. Only
        // m_peakField is ever passed to delete.
        chunk->m_errorField = chunk->m_peakField + TRN_PEAK_FIELD_BYTES;
        ChunkBoxInit(&chunk->current, mgr);
        ChunkBoxInit(&chunk->previous, mgr);
        for (TrnChain &c : chunk->sends)
            TrnChainInit(&c, mgr);
    } else {
        ChunkBoxReset(&chunk->current);
        ChunkBoxReset(&chunk->previous);
    }
    // This points into the record itself, so a chunk must not be copied or moved in memory.
    chunk->modelBoxes = &chunk->current;
    chunk->flags = CHUNK_FLAGS_INITIAL;
    chunk->texLevel = chunk->builtTexLevel = -1;
    chunk->triangleCount = 0;
    chunk->edgeFlags = chunk->m_splitsToBeSent = 0;
    chunk->geoset = chunk->pendingGeoset = nullptr;
    chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->debugModel = nullptr;
    chunk->pendingLightTexture = nullptr;
}

// Drops what the chunk holds but keeps the record, its field buffer and its box sets. The chains
// return their blocks to the manager here, so the manager's block buffer must still exist.
void ReleaseResources(TerrainChunk *chunk) {
    HandleCloseSafe(chunk->geoset);
    HandleCloseSafe(chunk->pendingGeoset);
    HandleCloseSafe(chunk->material);
    HandleCloseSafe(chunk->pendingMaterial);
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->debugModel);
    HandleCloseSafe(chunk->pendingLightTexture);
    chunk->geoset = chunk->pendingGeoset = nullptr;
    chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->debugModel = nullptr;
    chunk->pendingLightTexture = nullptr;
    if (chunk->pendingIndices)
        FREE(chunk->pendingIndices);
    chunk->pendingIndices = nullptr;
    chunk->pendingIndexCount = chunk->pendingVertexCount = 0;
    TrnChainClear(&chunk->current.m_leaves);
    TrnChainClear(&chunk->previous.m_leaves);
    for (TrnChain &c : chunk->sends)
        TrnChainClear(&c);
    // Unlink it from its neighbours so none keeps a pointer to a recycled record.
    for (u32 d = 0; d < DIRECTIONS; ++d)
        if (TerrainChunk *n = chunk->neighbours[d]) {
            // Directions come in opposite pairs, 0 with 1 and 2 with 3, so d ^ 1 is the side on
            // which the neighbour holds this chunk.
            n->neighbours[d ^ 1] = nullptr;
            chunk->neighbours[d] = nullptr;
        }
    chunk->flags |= CHUNK_FLAG_DESTROYED;
}

// Expects ReleaseResources to have run, as it closes no handles. Deleting m_peakField also frees
// the error field inside it.
void FreeRecord(TerrainChunk *chunk) {
    ChunkBoxFree(&chunk->current);
    ChunkBoxFree(&chunk->previous);
    delete[] chunk->m_peakField;
    delete chunk;
}

}  // namespace

TerrainChunk *TerrainChunkGet(TerrainChunkMgr *mgr, const Coord2u *coord) {
    return *Slot(mgr, coord);
}

// Returns the existing chunk untouched. A new one starts with coord and origin at zero, even
// though its slot is known, so the caller must still set them with TerrainChunkSetOrigin.
TerrainChunk *TerrainChunkGetOrCreate(TerrainChunkMgr *mgr, const Coord2u *coord) {
    TerrainChunk **slot = Slot(mgr, coord);
    if (*slot)
        return *slot;
    TerrainChunk *chunk;
    if (mgr->m_recycled.Count()) {
        chunk = mgr->m_recycled.Pop();
        ASSERT(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    } else {
        chunk = new TerrainChunk();
    }
    // The reset also takes CHUNK_FLAG_DESTROYED off a recycled record; the setters and the install
    // assert that it is clear.
    ResetChunk(mgr, chunk);
    *slot = chunk;
    return chunk;
}

// The chunk must exist. Its record stays allocated on the recycle list, so a pointer kept by a
// caller would later refer to a different chunk.
void TerrainChunkDestroy(TerrainChunkMgr *mgr, const Coord2u *coord) {
    TerrainChunk **slot = Slot(mgr, coord);
    TerrainChunk *chunk = *slot;
    ASSERT(chunk);
    ReleaseResources(chunk);
    mgr->m_recycled.Add(chunk);
    *slot = nullptr;
}

// Live chunks join the recycled ones so that one loop deletes both. No record is deleted until all
// are released, because releasing a chunk writes to its neighbours; the block buffer goes last
// because the chains give blocks back to it.
void TerrainChunkMgrFree(TerrainChunkMgr *mgr) {
    for (unsigned i = 0; i < mgr->m_chunks.Count(); ++i)
        if (TerrainChunk *chunk = mgr->m_chunks[i]) {
            ReleaseResources(chunk);
            mgr->m_recycled.Add(chunk);
            mgr->m_chunks[i] = nullptr;
        }
    for (unsigned i = 0; i < mgr->m_recycled.Count(); ++i)
        FreeRecord(mgr->m_recycled[i]);
    mgr->m_recycled.Free();
    mgr->m_chunks.Free();
    mgr->m_chunkBuffer.Free();
    mgr->m_freeBlock = 0;
}

void TerrainChunkSetOrigin(TerrainChunk *chunk, const Coord2u *coord, const Rect2f *mapRect) {
    ASSERT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    chunk->coord = *coord;
    // World y falls as the chunk row rises: with a side of 3,072 units, chunk (2, 1) starts at (x0
    // + 6144, y1 - 3072).
    chunk->origin = {mapRect->x0 + (float)(XY_DIST * CHUNK_SIZE * coord->x),
                     mapRect->y1 - (float)(XY_DIST * CHUNK_SIZE * coord->y)};
}

void TerrainChunkSetCorners(TerrainChunk *chunk, const float corners[4]) {
    memcpy(chunk->corners, corners, sizeof chunk->corners);
}

// The caller keeps its own reference and a null handle just clears the pending one. A part that
// was replaced before being installed is closed here.
template <class H>
static void ReplacePending(TerrainChunk *chunk, H *pending, H handle) {
    ASSERT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    HandleCloseSafe(*pending);
    *pending = handle ? HandleDuplicate(handle) : nullptr;
}

void TerrainChunkSetGeoset(TerrainChunk *chunk, HGrGeoset geoset) {
    ReplacePending(chunk, &chunk->pendingGeoset, geoset);
    // Records the detail the geoset was delivered for, since the chunk's own detail flag may
    // change before the install compares the parts.
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_GEOSET_HIGH) |
                   (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? (u32)CHUNK_FLAG_GEOSET_HIGH : 0u);
}

void TerrainChunkSetMaterial(TerrainChunk *chunk, HGrMaterial material) {
    ReplacePending(chunk, &chunk->pendingMaterial, material);
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_MATERIAL_HIGH) |
                   (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? (u32)CHUNK_FLAG_MATERIAL_HIGH : 0u);
}

void TerrainChunkSetLightTexture(TerrainChunk *chunk, HGrTexture texture) {
    ReplacePending(chunk, &chunk->pendingLightTexture, texture);
}

// An unbuilt neighbour counts as absent; the pair is linked when that chunk makes this call itself
// after being built. Edge bits are only added here, not cleared.
void TerrainChunkLinkNeighbours(TerrainChunkMgr *mgr, TerrainChunk *chunk) {
    static const int step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const u8 edgeBit[DIRECTIONS] = {1, 2, 4, 8};
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        // Signed arithmetic lets column or row 0 step to -1 and fail the range test instead of
        // wrapping.
        const long x = (long)chunk->coord.x + step[d][0], y = (long)chunk->coord.y + step[d][1];
        TerrainChunk *n = nullptr;
        if (x >= 0 && y >= 0 && x < (long)mgr->m_gridDims.x && y < (long)mgr->m_gridDims.y) {
            const Coord2u c = {(u32)x, (u32)y};
            n = TerrainChunkGet(mgr, &c);
            if (n && !n->FlagTest(CHUNK_FLAG_BUILT))
                n = nullptr;
        }
        chunk->neighbours[d] = n;
        if (!n)
            continue;
        n->neighbours[d ^ 1] = chunk;
        // The side a list comes from, as seen by its receiver.
        if (chunk->sends[d].m_count)
            n->edgeFlags |= edgeBit[d ^ 1];
        if (n->sends[d ^ 1].m_count)
            chunk->edgeFlags |= edgeBit[d];
    }
}

// ---- install -------------------------------------------------------------------------------------
namespace {

BOOL HighAgrees(const TerrainChunk *chunk, u32 partFlag) {
    return chunk->FlagTest(partFlag) == chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH);
}

// Transfers the pending reference without duplicating it, leaving the pending handle null so that
// it is not closed twice.
template <class H>
void Adopt(H *installed, H *pending) {
    HandleCloseSafe(*installed);
    *installed = *pending;
    *pending = nullptr;
}

}  // namespace

// A part whose detail matches the model's is swapped in place; otherwise a new model is needed.
// Parts that cannot go in yet stay pending for a later call, although the awaiting-install flag is
// cleared either way.
void TerrainChunkInstall(TerrainChunk *chunk, ClientTerrain *terrain) {
    ASSERT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    BOOL rebuild = FALSE;
    if (chunk->pendingGeoset) {
        HandleCloseSafe(chunk->debugModel);
        chunk->debugModel = nullptr;
        if (!chunk->model || !HighAgrees(chunk, CHUNK_FLAG_GEOSET_HIGH)) {
            rebuild = TRUE;
        } else {
            GrModelSetSubmodelGeoset(chunk->model, 0, chunk->pendingGeoset);
            Adopt(&chunk->geoset, &chunk->pendingGeoset);
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && HighAgrees(chunk, CHUNK_FLAG_MATERIAL_HIGH)) {
            GrModelSetSubmodelMaterial(chunk->model, 0, chunk->pendingMaterial);
            Adopt(&chunk->material, &chunk->pendingMaterial);
        } else {
            rebuild = TRUE;
        }
    }
    // A rebuild waits for a geoset and a material of the same detail.
    if (rebuild && chunk->pendingGeoset && chunk->pendingMaterial &&
        chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH) == chunk->FlagTest(CHUNK_FLAG_MATERIAL_HIGH)) {
        HandleCloseSafe(chunk->model);
        Adopt(&chunk->geoset, &chunk->pendingGeoset);
        Adopt(&chunk->material, &chunk->pendingMaterial);
        chunk->model = GrModelCreate(1, &chunk->geoset, &chunk->material, nullptr, nullptr);
        // An identity world transform is current while the model's transform is set, and the pop
        // restores the caller's.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetRenderLayer(chunk->model, TERRAIN_RENDER_LAYER);
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_MODEL_HIGH) |
                       (chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH) ? (u32)CHUNK_FLAG_MODEL_HIGH : 0u);
    }
    // This follows the geoset step so that the indices reach the newly installed geoset. A
    // high-detail chunk or model draws every tile, so a reduced list is discarded.
    if (chunk->pendingIndices) {
        if (chunk->flags & (CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_MODEL_HIGH)) {
            FREE(chunk->pendingIndices);
            chunk->pendingIndices = nullptr;
        } else if (chunk->geoset) {
            // The geoset takes the buffer over. Without one yet the list waits for it.
            GrGeosetSetIndices(chunk->geoset, chunk->pendingIndexCount, chunk->pendingIndices,
                               chunk->pendingVertexCount, GR_GEOSET_ADOPT_INDICES);
            chunk->triangleCount = chunk->pendingIndexCount / 3;
            // Ownership has passed to the geoset, so the pointer is dropped without FREE.
            chunk->pendingIndices = nullptr;
        }
        if (!chunk->pendingIndices)
            chunk->pendingIndexCount = chunk->pendingVertexCount = 0;
    }
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_NEW_HIGH_DETAIL);
    if (terrain->texMgr.m_displayMode == 1 && chunk->model) {
        // The chunk's square of one texture over the whole terrain.
        const float sx = 1.0f / (float)terrain->chunkDims.x, sy = 1.0f / (float)terrain->chunkDims.y;
        const Coord3f scale = {sx, sy, 0};
        // The offset backs up by half a sample, 1/64 of a chunk. With 4 chunks across, sx is 0.25
        // and chunk 2 starts at 0.5 - 0.25 / 64 = 0.49609375.
        const Coord3f offset = {(float)chunk->coord.x * sx - sx / 64, (float)chunk->coord.y * sy - sy / 64,
                                0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &scale, &offset);
        GrModelSetTexTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

// ---- scratch stacks --------------------------------------------------------------------------------
namespace {

TrnStackEntry s_stackStore[TRN_STACKS][TRN_STACK_ENTRIES];
// A non-null entry means that the stack is taken. The storage is shared by the whole process, so
// nested users need different indices.
TrnStackEntry *s_stack[TRN_STACKS];

}  // namespace

// Entries keep whatever the last user left, so the taker must write before reading.
TrnStackEntry *TrnStackTake(unsigned index) {
    ASSERT(index < TRN_STACKS);
    ASSERT(!s_stack[index]);
    s_stack[index] = s_stackStore[index];
    return s_stack[index];
}

// Lets code running under the current holder reach the stack without taking it again.
TrnStackEntry *TrnStackGet(unsigned index) {
    ASSERT(index < TRN_STACKS);
    ASSERT(s_stack[index]);
    return s_stack[index];
}

void TrnStackGive(unsigned index) {
    ASSERT(index < TRN_STACKS);
    ASSERT(s_stack[index]);
    s_stack[index] = nullptr;
}
