// The archive's block allocator: best fit over two orderings of the same free extents.
#include <algorithm>

#include "Base/Rtl/ArchiveMgr.h"

// Extents and gaps may pass 4 GB: the 64-bit form of the math header's rounding.
static inline u64 MathNextMultiplePow2(u64 value, u32 multiple) {
    return ArchiveRoundUp(value, multiple);
}

void CArchiveSpace::Reset(u32 blockSize) {
    ASSERT(ArchiveBlockSizeIsValid(blockSize));
    m_blockSize = blockSize;
    m_end = 0;
    m_bySize.clear();
    m_byOffset.clear();
    m_pending.clear();
    m_committing.clear();
}

// The two indexes hold the same extents, keyed by size and by offset, so both change together here
// and in Remove. Sizes must be non-zero whole blocks.
void CArchiveSpace::Insert(u64 offset, u64 size) {
    const ArchiveExtent space = {offset, size};
    ASSERT(space.size == MathNextMultiplePow2(space.size, m_blockSize));
    ASSERT(size);
    m_bySize.insert({size, offset});
    m_byOffset.emplace(offset, size);
}

void CArchiveSpace::Remove(u64 offset, u64 size) {
    m_bySize.erase({size, offset});
    m_byOffset.erase(offset);
}

// Best fit: the lower bound on {size, 0} finds the smallest free extent that is large enough, the
// lowest offset among equals. With 16-byte blocks, 20 bytes need 32; from a free 48 at offset 64
// the caller gets 64 and {96, 16} stays free. If nothing fits, the archive grows at m_end.
u64 CArchiveSpace::Alloc(u32 bytes) {
    ASSERT(bytes);
    u64 size = MathNextMultiplePow2((u64)bytes, m_blockSize);
    auto it = m_bySize.lower_bound({size, 0});
    if (it == m_bySize.end()) {
        u64 offset = m_end;
        m_end += size;
        return offset;
    }
    u64 freeSize = it->first, offset = it->second;
    Remove(offset, freeSize);
    if (freeSize > size)
        Insert(offset + size, freeSize - size);
    return offset;
}

// The space is not reusable yet: it enters the free indexes only after BeginCommit and then
// ApplyFrees. The byte count is rounded as in Alloc, so the size given at allocation frees the
// same blocks.
void CArchiveSpace::Free(u64 offset, u32 bytes) {
    ASSERT(bytes);
    m_pending.push_back({offset, MathNextMultiplePow2((u64)bytes, m_blockSize)});
}

void CArchiveSpace::BeginCommit() {
    // Appends rather than replaces, so a batch not yet applied is kept. Frees made after this
    // point wait for the next commit.
    m_committing.insert(m_committing.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
}

void CArchiveSpace::ApplyFrees() {
    for (const ArchiveExtent &extent : m_committing) {
        const ArchiveExtent *curr = &extent;
        ASSERT(curr->size == MathNextMultiplePow2(curr->size, m_blockSize));
        u64 offset = curr->offset, size = curr->size;
        ASSERT(offset + size <= m_end);
        if (offset + size < m_end) {
            // Merge with the free neighbours on both sides; free extents never overlap.
            auto next = m_byOffset.lower_bound(offset);
            if (next != m_byOffset.end()) {
                const ArchiveExtent f2 = {next->first, next->second};
                u64 end = offset + size;
                ASSERT(end <= f2.offset);
                if (end == f2.offset) {
                    Remove(f2.offset, f2.size);
                    size += f2.size;
                }
            }
            // Searches again because the merge above may have erased the following entry. Freeing
            // {16, 16} between free {0, 16} and {32, 16} gives {16, 32} first, then {0, 48}.
            auto prev = m_byOffset.lower_bound(offset);
            if (prev != m_byOffset.begin()) {
                --prev;
                const ArchiveExtent f1 = {offset, size};
                u64 end = prev->first + prev->second;
                ASSERT(end <= f1.offset);
                if (end == f1.offset) {
                    u64 prevOffset = prev->first, prevSize = prev->second;
                    Remove(prevOffset, prevSize);
                    offset = prevOffset;
                    size += prevSize;
                }
            }
            Insert(offset, size);
        } else {
            // The extent ends the archive: the end drops, taking a free extent just before along.
            m_end = offset;
            // One step back is enough: touching free extents are always merged, so whatever
            // precedes the last one is in use.
            if (!m_byOffset.empty()) {
                auto last = std::prev(m_byOffset.end());
                if (last->first + last->second == m_end) {
                    m_end = last->first;
                    Remove(last->first, last->second);
                }
            }
        }
    }
    m_committing.clear();
}

// Derives the free space from the extents in use, sorting the caller's list in place. Overlapping
// extents, or ones reaching past fileSize, give FALSE.
BOOL CArchiveSpace::Rebuild(std::vector<ArchiveExtent> *used, u64 fileSize) {
    Reset(m_blockSize);
    std::sort(used->begin(), used->end(),
              [](const ArchiveExtent &a, const ArchiveExtent &b) { return a.offset < b.offset; });
    u64 end = 0;
    for (const ArchiveExtent &extent : *used) {
        if (!extent.size)
            continue;
        // Comparing with fileSize - size, after size is known to fit, avoids overflow in offset +
        // size.
        if (extent.offset < end || extent.size > fileSize || extent.offset > fileSize - extent.size)
            return FALSE;
        if (extent.offset > end)
            m_pending.push_back({end, extent.offset - end});
        end = MathNextMultiplePow2(extent.offset + extent.size, m_blockSize);
    }
    // Must be set before ApplyFrees, which compares each gap with it. Every gap lies before a used
    // extent, so none is trimmed as the tail.
    m_end = end;
    BeginCommit();
    ApplyFrees();
    return TRUE;
}

std::vector<ArchiveExtent> CArchiveSpace::FreeExtents() const {
    std::vector<ArchiveExtent> out;
    for (const auto &[offset, size] : m_byOffset)
        out.push_back({offset, size});
    return out;
}
