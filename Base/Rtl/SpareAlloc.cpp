/*
 * Hands out blocks from a free list and allocates a whole chunk when the list is empty. Each chunk
 * begins with a link to the one allocated before it, which is how Destroy reaches them all. A
 * freed block only goes back on the list.
 */
#include "Base/Rtl/SpareAlloc.h"

#include "Base/Os/Mem.h"

// Blocks hold a free-list pointer while free and may hold pointers when used: pointer-sized at
// least and pointer-aligned.
static unsigned BlockBytes(unsigned blockSize) {
    const unsigned align = sizeof(void *);
    if (blockSize < align)
        blockSize = align;
    // With 8-byte pointers, a size of 12 becomes 16.
    return (blockSize + align - 1) & ~(align - 1);
}

void *CSpareAlloc::Alloc(unsigned blockSize, const char *tag) {
    if (!m_freeList) {
        unsigned size = BlockBytes(blockSize);
        unsigned lower = 256 / size;
        if (lower < 1)
            lower = 1;
        unsigned upper = 32768 / size;
        if (upper < 512)
            upper = 512;
        // Chunks double within the limits: 32-byte blocks come 8, 16, 32 and so on up to 1024 at a
        // time.
        unsigned count = m_growCount * 2;
        if (count < lower)
            count = lower;
        if (count > upper)
            count = upper;
        m_growCount = count;

        size_t header = sizeof(void *);
        u8 *chunk = (u8 *)MemAlloc(ARRAY_BYTES(count, size) + header, 0, tag ? tag : __FILE__,
                                   tag ? 0 : __LINE__);
        *(void **)chunk = m_chunkList;
        m_chunkList = chunk;
        // Pushed in address order, so the chunk's last block is handed out first.
        for (u8 *block = chunk + header, *end = block + (size_t)count * size; block < end; block += size) {
            *(void **)block = m_freeList;
            m_freeList = block;
        }
    }
    void *block = m_freeList;
    m_freeList = *(void **)block;
    return block;
}

// The link overwrites the block's first word, so its contents are damaged at once.
void CSpareAlloc::Free(void *block) {
    if (!block)
        return;
    *(void **)block = m_freeList;
    m_freeList = block;
}

void CSpareAlloc::Destroy(const char *) {
    while (void *chunk = m_chunkList) {
        m_chunkList = *(void **)chunk;
        MemFree(chunk);
    }
    m_freeList = nullptr;
    // A pool used again after this starts from its smallest chunk.
    m_growCount = 0;
}
