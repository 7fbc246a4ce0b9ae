// Terrain chunks: one 32 x 32-sample square each, created lazily by the chunk manager and
// recycled with their allocations; their lists of box indices live in the manager's blocks.
#pragma once

#include <cstdint>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTable.h"

// ---- chains --------------------------------------------------------------------------------------
enum : u32 {
    TRN_CHAIN_INLINE = 4,
    TRN_CHAIN_BLOCK  = 16,
};

// A list of u16 values: four held here, the rest in blocks of 16 of the chunk manager.
struct TrnChain {
    TerrainChunkMgr *m_allocator;
    u16 m_inline[TRN_CHAIN_INLINE];
    u16 m_first;     // first block, 0 when none
    u16 m_cursor;    // block of the read position
    u16 m_count;
    u16 m_position;  // read position
};

void TrnChainInit(TrnChain *chain, TerrainChunkMgr *allocator);
// Gives the blocks back; the chain is empty afterwards.
void TrnChainClear(TrnChain *chain);
void TrnChainAdd(TrnChain *chain, u16 value);
// Takes from's values (from ends empty); both must use the same manager.
void TrnChainMove(TrnChain *to, TrnChain *from);
void TrnChainRewind(TrnChain *chain);
// FALSE past the last value.
BOOL TrnChainNext(TrnChain *chain, u16 *value);
u32 TrnChainBlocksInUse(const TerrainChunkMgr *mgr);

// ---- box sets ------------------------------------------------------------------------------------
enum : u32 {
    TRN_BOX_MAP_BYTES  = 1 + 171,  // root marker, then 4 bits per tree box
    TRN_TRI_BIT_BYTES  = TRN_TRI_BITS / 8,
    TRN_BOX_ALLOC      = TRN_BOX_MAP_BYTES + TRN_TRI_BIT_BYTES,  // 684
    TRN_BOX_ROOT_MARK  = 255,
    TRN_FULL_LEAVES    = 1024,
};

// Which boxes of a chunk are subdivided, which triangles of its leaf boxes are split, and the
// chain of leaf boxes.
struct TrnChunkBox {
    u32 m_leafCount;
    TrnChain m_leaves;
    u8 *m_boxMap;   // TRN_BOX_ALLOC bytes
    u32 m_signature;
    u8 *m_triBits;  // inside m_boxMap
};

void ChunkBoxInit(TrnChunkBox *set, TerrainChunkMgr *allocator);
// Back to the root box alone, keeping the allocation.
void ChunkBoxReset(TrnChunkBox *set);
void ChunkBoxFree(TrnChunkBox *set);
BOOL ChunkBoxIsPresent(const TrnChunkBox *set, u32 box);
void ChunkBoxSubdivide(TrnChunkBox *set, u32 box);
BOOL ChunkBoxIsSubdivided(const TrnChunkBox *set, u32 box);
u32 ChunkBoxNearestPresent(const TrnChunkBox *set, u32 box);
void ChunkBoxSetFull(TrnChunkBox *set);
void ChunkBoxCopy(TrnChunkBox *to, TrnChunkBox *from);
void ChunkBoxMove(TrnChunkBox *to, TrnChunkBox *from);
void ChunkBoxCollectLeaves(TrnChunkBox *set);
// Triangle bits of a box: bit offset + u set when triangle u of its tree exists.
BOOL ChunkBoxTriTest(const TrnChunkBox *set, u32 box, u32 tri);
void ChunkBoxTriSet(TrnChunkBox *set, u32 box, u32 tri);

// ---- chunk records -------------------------------------------------------------------------------
enum : u32 {
    CHUNK_FLAG_NEW_HIGH_DETAIL          = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION   = 0x2,
    CHUNK_FLAG_AWAITING_MODELING        = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL         = 0x8,
    CHUNK_FLAG_BUILT                    = 0x10,
    CHUNK_FLAG_GEOMETRY_READY           = 0x20,
    CHUNK_FLAG_LIGHTING                 = 0x40,
    CHUNK_FLAG_TEXTURING                = 0x80,
    CHUNK_FLAG_DESTROYED                = 0x100,
    CHUNK_FLAG_NEEDS_FIELDS             = 0x200,
    CHUNK_FLAG_MODEL_HIGH               = 0x400,
    CHUNK_FLAG_UNFINISHED               = 0x800,
    CHUNK_FLAG_NEW_GEOMETRY             = 0x1000,
    CHUNK_FLAG_HIGH_DETAIL              = 0x2000,
    CHUNK_FLAG_NEAR                     = 0x4000,
    CHUNK_FLAG_GEOSET_HIGH              = 0x8000,
    CHUNK_FLAG_MATERIAL_HIGH            = 0x10000,
    CHUNK_FLAG_BUILD_QUEUED             = 0x20000,
    CHUNK_FLAG_LIGHT_QUEUED             = 0x40000,
    CHUNK_FLAG_PREDECIMATE_QUEUED       = 0x80000,
    CHUNK_FLAG_TEXTURE_QUEUED           = 0x100000,
    CHUNK_FLAGS_INITIAL                 = CHUNK_FLAG_NEEDS_FIELDS | CHUNK_FLAG_UNFINISHED,
};

enum : u32 {
    TERRAIN_RENDER_LAYER = 5,
};

enum : u32 {
    TRN_ERROR_FIELD_BYTES = TRN_TREE_BOXES,
    TRN_PEAK_FIELD_BYTES  = 2 * TRN_TREE_BOXES,
    TRN_FIELD_ALLOC       = TRN_PEAK_FIELD_BYTES + TRN_ERROR_FIELD_BYTES,  // 1,023
};

struct TerrainChunk {
    Coord2u coord;
    Coord2f origin;  // top-left corner
    TerrainChunk *neighbours[DIRECTIONS];
    float levelDistance;
    float corners[4];  // heights: top-left, top-right, bottom-left, bottom-right
    u8 *m_errorField;  // TRN_ERROR_FIELD_BYTES, inside m_peakField's allocation
    u32 pendingIndexCount;
    u32 pendingVertexCount;
    u16 *pendingIndices;
    u8 *m_peakField;  // TRN_FIELD_ALLOC bytes: 341 u16 peaks, then the error field
    float zMax, zMin;
    TrnChunkBox current;
    TrnChunkBox previous;
    TrnChunkBox *modelBoxes;
    u32 flags;
    int texLevel;
    int builtTexLevel;
    u32 triangleCount;
    TrnChain sends[DIRECTIONS];
    u8 edgeFlags;
    u8 m_splitsToBeSent;
    HGrGeoset geoset;
    HGrGeoset pendingGeoset;
    HGrMaterial material;
    HGrMaterial pendingMaterial;
    HGrModel model;
    HGrTexture pendingLightTexture;
    HGrModel debugModel;

    BOOL FlagTest(u32 flag) const { return (flags & flag) != 0; }
};

// A chunk draws triangles of its box set once it is built, has its fields and has been
// triangulated; a chunk with a high-detail model draws every tile.
inline bool TerrainChunkDrawsBoxSet(const TerrainChunk *chunk) {
    return chunk->FlagTest(CHUNK_FLAG_BUILT) &&
           !chunk->FlagTest(CHUNK_FLAG_NEEDS_FIELDS | CHUNK_FLAG_UNFINISHED |
                            CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_MODEL_HIGH | CHUNK_FLAG_DESTROYED);
}

TerrainChunk *TerrainChunkGet(TerrainChunkMgr *mgr, const Coord2u *coord);
TerrainChunk *TerrainChunkGetOrCreate(TerrainChunkMgr *mgr, const Coord2u *coord);
void TerrainChunkDestroy(TerrainChunkMgr *mgr, const Coord2u *coord);
// Gives back every chunk and the blocks (terrain destruction).
void TerrainChunkMgrFree(TerrainChunkMgr *mgr);
void TerrainChunkSetOrigin(TerrainChunk *chunk, const Coord2u *coord, const Rect2f *mapRect);
void TerrainChunkSetCorners(TerrainChunk *chunk, const float corners[4]);
// Each keeps a duplicate of the handle in place of the pending one.
void TerrainChunkSetGeoset(TerrainChunk *chunk, HGrGeoset geoset);
void TerrainChunkSetMaterial(TerrainChunk *chunk, HGrMaterial material);
void TerrainChunkSetLightTexture(TerrainChunk *chunk, HGrTexture texture);
// Puts the pending geoset, material and index list (allocated with ALLOC; the geoset takes it
// over) into the chunk's model, building a new one-submodel model when the detail of the parts
// and the model differ.
void TerrainChunkInstall(TerrainChunk *chunk, ClientTerrain *terrain);
// Links the chunk with its built neighbours both ways and marks the edges they have splits for.
void TerrainChunkLinkNeighbours(TerrainChunkMgr *mgr, TerrainChunk *chunk);

// ---- scratch stacks of the queries ----------------------------------------------------------------
enum : u32 {
    TRN_STACKS        = 4,
    TRN_STACK_ENTRIES = 4094,
};
typedef uintptr_t TrnStackEntry;

// Each stack is taken by one user at a time and given back.
TrnStackEntry *TrnStackTake(unsigned index);
TrnStackEntry *TrnStackGet(unsigned index);
void TrnStackGive(unsigned index);

// ---- error field ---------------------------------------------------------------------------------
// How far the heights of a node's square (s samples a side, its top-left at offset in the chunk's
// 33 x 33 heights) depart from the two flat triangles spanned by its corners.
u8 TerrainNodeError(const Coord2u *offset, u32 s, float worldSize, const float (*heights)[33]);
void TerrainChunkComputeErrors(ClientTerrain *terrain, const Coord2u *chunk);
