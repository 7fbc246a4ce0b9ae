/*
 * Stores lists of u16 values, the first four inside the chain and the rest in 16-value blocks from
 * one buffer in the chunk manager. Blocks are linked by index, with 0 as the end, and cleared
 * chains return theirs to a free list that is used before the buffer grows. A chain needs its
 * manager set before it spills, and its one stored read position serves a single reader at a time.
 */
#include "Engine/Map/Terrain/TerrainChunk.h"

namespace {

TrnChainBlock *Block(TerrainChunkMgr *mgr, u16 index) {
    return &mgr->m_chunkBuffer[index];
}

u16 AllocBlock(TerrainChunkMgr *mgr) {
    if (!mgr->m_chunkBuffer.Count())
        mgr->m_chunkBuffer.Add({});  // block 0 marks the end of a list
    u16 index = mgr->m_freeBlock;
    if (index) {
        mgr->m_freeBlock = Block(mgr, index)->next;
    } else {
        ASSERT(mgr->m_chunkBuffer.Count() < (1 << 16) - 1);
        index = (u16)mgr->m_chunkBuffer.Add({});
    }
    // A block from the free list still carries its old link, which would join this chain to the
    // free blocks.
    Block(mgr, index)->next = 0;
    return index;
}

}  // namespace

void TrnChainInit(TrnChain *chain, TerrainChunkMgr *allocator) {
    *chain = {};
    chain->m_allocator = allocator;
}

void TrnChainClear(TrnChain *chain) {
    if (chain->m_first) {
        TerrainChunkMgr *mgr = chain->m_allocator;
        u16 last = chain->m_first;
        while (Block(mgr, last)->next)
            last = Block(mgr, last)->next;
        // Joining the last block to the old free list returns the whole run in one splice.
        Block(mgr, last)->next = mgr->m_freeBlock;
        mgr->m_freeBlock = chain->m_first;
    }
    chain->m_first = chain->m_cursor = 0;
    chain->m_count = chain->m_position = 0;
}

void TrnChainAdd(TrnChain *chain, u16 value) {
    const u32 index = chain->m_count;
    ASSERT(index < 0xFFFF);
    if (index < TRN_CHAIN_INLINE) {
        chain->m_inline[index] = value;
    } else {
        TerrainChunkMgr *mgr = chain->m_allocator;
        // Index 4 is slot 0 of the first block; index 20 gives (20 - 4) % 16 = 0 again and starts
        // the second.
        const u32 slot = (index - TRN_CHAIN_INLINE) % TRN_CHAIN_BLOCK;
        u16 block = chain->m_first;
        if (block)
            while (Block(mgr, block)->next)
                block = Block(mgr, block)->next;
        if (slot == 0) {
            const u16 fresh = AllocBlock(mgr);
            if (block)
                Block(mgr, block)->next = fresh;
            else
                chain->m_first = fresh;
            block = fresh;
        }
        Block(mgr, block)->value[slot] = value;
    }
    chain->m_count = (u16)(index + 1);
}

void TrnChainMove(TrnChain *to, TrnChain *from) {
    ASSERT(from->m_allocator == to->m_allocator);
    // Clearing a chain moved onto itself would lose its values.
    if (to == from)
        return;
    TrnChainClear(to);
    *to = *from;
    // The blocks now belong to the other chain, so they are forgotten here, not freed.
    from->m_first = from->m_cursor = 0;
    from->m_count = from->m_position = 0;
}

void TrnChainRewind(TrnChain *chain) {
    chain->m_position = 0;
    chain->m_cursor = 0;
}

BOOL TrnChainNext(TrnChain *chain, u16 *value) {
    const u32 pos = chain->m_position;
    if (pos >= chain->m_count)
        return FALSE;
    if (pos < TRN_CHAIN_INLINE) {
        *value = chain->m_inline[pos];
    } else {
        // The cursor changes only at a block's first slot: position 4 loads m_first, position 20
        // follows next, and 5 to 19 stay put.
        const u32 slot = (pos - TRN_CHAIN_INLINE) % TRN_CHAIN_BLOCK;
        if (pos == TRN_CHAIN_INLINE)
            chain->m_cursor = chain->m_first;
        else if (slot == 0)
            chain->m_cursor = Block(chain->m_allocator, chain->m_cursor)->next;
        *value = Block(chain->m_allocator, chain->m_cursor)->value[slot];
    }
    chain->m_position = (u16)(pos + 1);
    return TRUE;
}

u32 TrnChainBlocksInUse(const TerrainChunkMgr *mgr) {
    if (!mgr->m_chunkBuffer.Count())
        return 0;
    u32 free = 0;
    for (u16 b = mgr->m_freeBlock; b; b = mgr->m_chunkBuffer[b].next)
        ++free;
    return mgr->m_chunkBuffer.Count() - 1 - free;
}
