// The archive's block allocator: best fit over two orderings of the same free extents.
#include <algorithm>

#include "Base/File/ArchiveMgr.h"

// Extents and gaps may pass 4 GB: the 64-bit form of the math header's rounding.
static inline u64 MathNextMultiplePow2(u64 value, u32 multiple) {
    return ArchiveRoundUp(value, multiple);
}

static int Order(u64 a, u64 b) {
    return a < b ? -1 : a > b;
}

static int CompareBySize(const void *a, const void *b, void *) {
    const ArchiveExtent *x = (const ArchiveExtent *)a, *y = (const ArchiveExtent *)b;
    int bySize = Order(x->size, y->size);
    return bySize ? bySize : Order(x->offset, y->offset);
}

static int CompareByOffset(const void *a, const void *b, void *) {
    return Order(((const ArchiveExtent *)a)->offset, ((const ArchiveExtent *)b)->offset);
}

// Searches that never match: the key is placed just before (or just after) every item it would
// equal, and the search path leaves the nearest item on each side in the context.
struct Nearest {
    const ArchiveExtent *below = nullptr;  // the greatest item before the key
    const ArchiveExtent *above = nullptr;  // the least item after the key
};

// Key: a size. Items of at least that size sort after it.
static int SeekSize(const void *key, const void *item, void *context) {
    const ArchiveExtent *extent = (const ArchiveExtent *)item;
    Nearest *nearest = (Nearest *)context;
    if (extent->size >= ((const ArchiveExtent *)key)->size) {
        if (!nearest->above || CompareBySize(extent, nearest->above, nullptr) < 0)
            nearest->above = extent;
        return -1;
    }
    return 1;
}

// Key: an offset. Items at or after it sort after it.
static int SeekOffset(const void *key, const void *item, void *context) {
    const ArchiveExtent *extent = (const ArchiveExtent *)item;
    Nearest *nearest = (Nearest *)context;
    if (extent->offset >= ((const ArchiveExtent *)key)->offset) {
        if (!nearest->above || extent->offset < nearest->above->offset)
            nearest->above = extent;
        return -1;
    }
    if (!nearest->below || extent->offset > nearest->below->offset)
        nearest->below = extent;
    return 1;
}

CArchiveSpace::CArchiveSpace()
    : m_bySize(CompareBySize, sizeof(ArchiveExtent)), m_byOffset(CompareByOffset, sizeof(ArchiveExtent)) {
    m_pending.SetGrowStep(32);
    m_committing.SetGrowStep(32);
}

void CArchiveSpace::Reset(u32 blockSize) {
    ASSERT(ArchiveBlockSizeIsValid(blockSize));
    m_blockSize = blockSize;
    m_end = 0;
    m_bySize.Clear();
    m_byOffset.Clear();
    m_pending.SetCountFewer(0);
    m_committing.SetCountFewer(0);
}

void CArchiveSpace::Insert(u64 offset, u64 size) {
    const ArchiveExtent space = {offset, size};
    ASSERT(space.size == MathNextMultiplePow2(space.size, m_blockSize));
    ASSERT(size);
    m_bySize.Add(&space);
    m_byOffset.Add(&space);
}

void CArchiveSpace::Remove(u64 offset, u64 size) {
    const ArchiveExtent space = {offset, size};
    m_bySize.Delete(&space);
    m_byOffset.Delete(&space);
}

u64 CArchiveSpace::Alloc(u32 bytes) {
    ASSERT(bytes);
    const ArchiveExtent want = {0, MathNextMultiplePow2((u64)bytes, m_blockSize)};
    Nearest fit;
    m_bySize.Find(&want, SeekSize, &fit);
    if (!fit.above) {
        u64 offset = m_end;
        m_end += want.size;
        return offset;
    }
    const ArchiveExtent found = *fit.above;
    Remove(found.offset, found.size);
    if (found.size > want.size)
        Insert(found.offset + want.size, found.size - want.size);
    return found.offset;
}

void CArchiveSpace::Free(u64 offset, u32 bytes) {
    ASSERT(bytes);
    m_pending.Add({offset, MathNextMultiplePow2((u64)bytes, m_blockSize)});
}

void CArchiveSpace::BeginCommit() {
    m_committing.AddArray(m_pending);
    m_pending.SetCountFewer(0);
}

void CArchiveSpace::ApplyFrees() {
    for (const ArchiveExtent &extent : m_committing) {
        const ArchiveExtent *curr = &extent;
        ASSERT(curr->size == MathNextMultiplePow2(curr->size, m_blockSize));
        u64 offset = curr->offset, size = curr->size;
        ASSERT(offset + size <= m_end);
        if (offset + size < m_end) {
            // Merge with the free neighbours on both sides; free extents never overlap.
            Nearest around;
            const ArchiveExtent key = {offset, size};
            m_byOffset.Find(&key, SeekOffset, &around);
            // Copies: removing an item gives its block back.
            const ArchiveExtent none = {0, 0};
            const ArchiveExtent prev = around.below ? *around.below : none;
            const ArchiveExtent f2 = around.above ? *around.above : none;
            const ArchiveExtent f1 = {offset, size};
            ArchiveExtent merged = f1;
            if (f2.size) {
                u64 end = f1.offset + f1.size;
                ASSERT(end <= f2.offset);
                if (end == f2.offset) {
                    Remove(f2.offset, f2.size);
                    merged.size += f2.size;
                }
            }
            if (prev.size) {
                u64 end = prev.offset + prev.size;
                ASSERT(end <= f1.offset);
                if (end == f1.offset) {
                    Remove(prev.offset, prev.size);
                    merged.offset = prev.offset;
                    merged.size += prev.size;
                }
            }
            Insert(merged.offset, merged.size);
        } else {
            // The extent ends the archive: the end drops, taking a free extent just before along.
            m_end = offset;
            CBTree::Iterator iterator;
            const ArchiveExtent *last = (const ArchiveExtent *)CBTree::Last(&iterator, &m_byOffset);
            if (last && last->offset + last->size == m_end) {
                const ArchiveExtent absorbed = *last;
                iterator.End();
                m_end = absorbed.offset;
                Remove(absorbed.offset, absorbed.size);
            }
        }
    }
    m_committing.SetCountFewer(0);
}

BOOL CArchiveSpace::Rebuild(TArray<ArchiveExtent> *used, u64 fileSize) {
    Reset(m_blockSize);
    std::sort(used->begin(), used->end(),
              [](const ArchiveExtent &a, const ArchiveExtent &b) { return a.offset < b.offset; });
    u64 end = 0;
    for (const ArchiveExtent &extent : *used) {
        if (!extent.size)
            continue;
        if (extent.offset < end || extent.size > fileSize || extent.offset > fileSize - extent.size)
            return FALSE;
        if (extent.offset > end)
            m_pending.Add({end, extent.offset - end});
        end = MathNextMultiplePow2(extent.offset + extent.size, m_blockSize);
    }
    m_end = end;
    BeginCommit();
    ApplyFrees();
    return TRUE;
}

TArray<ArchiveExtent> CArchiveSpace::FreeExtents() const {
    TArray<ArchiveExtent> out;
    // Walk the offset tree by repeated successor searches (tests only).
    ArchiveExtent key = {0, 0};
    for (;;) {
        Nearest next;
        m_byOffset.Find(&key, SeekOffset, &next);
        if (!next.above)
            break;
        out.Add(*next.above);
        key.offset = next.above->offset + 1;
    }
    return out;
}
