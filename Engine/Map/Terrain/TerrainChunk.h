// Terrain chunks: one 32 x 32-sample square each, created lazily by the chunk manager and
// recycled with their allocations; their lists of box indices live in the manager's blocks.
#pragma once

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
