// The archive's block allocator: best fit over two orderings of the same free extents.
#include <algorithm>

#include "Base/Rtl/ArchiveMgr.h"

void CArchiveSpace::Reset(u32 blockSize) {
    ASSERT(ArchiveBlockSizeIsValid(blockSize));
    m_blockSize = blockSize;
    m_end = 0;
    m_bySize.clear();
    m_byOffset.clear();
    m_pending.clear();
    m_committing.clear();
}

void CArchiveSpace::Insert(u64 offset, u64 size) {
    ASSERT(size && size == ArchiveRoundUp(size, m_blockSize));
    m_bySize.insert({size, offset});
    m_byOffset.emplace(offset, size);
}

void CArchiveSpace::Remove(u64 offset, u64 size) {
    m_bySize.erase({size, offset});
    m_byOffset.erase(offset);
}

u64 CArchiveSpace::Alloc(u32 bytes) {
    ASSERT(bytes);
    u64 size = ArchiveRoundUp(bytes, m_blockSize);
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

void CArchiveSpace::Free(u64 offset, u32 bytes) {
    ASSERT(bytes);
    m_pending.push_back({offset, ArchiveRoundUp(bytes, m_blockSize)});
}

void CArchiveSpace::BeginCommit() {
    m_committing.insert(m_committing.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
}

void CArchiveSpace::ApplyFrees() {
    for (const ArchiveExtent &extent : m_committing) {
        u64 offset = extent.offset, size = extent.size;
        ASSERT(offset + size <= m_end);
        if (offset + size < m_end) {
            // Merge with the free neighbours on both sides.
            auto after = m_byOffset.find(offset + size);
            if (after != m_byOffset.end()) {
                u64 afterSize = after->second;
                Remove(offset + size, afterSize);
                size += afterSize;
            }
            auto before = m_byOffset.lower_bound(offset);
            if (before != m_byOffset.begin()) {
                --before;
                u64 end = before->first + before->second;
                ASSERT(end <= offset);
                if (end == offset) {
                    u64 beforeOffset = before->first, beforeSize = before->second;
                    Remove(beforeOffset, beforeSize);
                    offset = beforeOffset;
                    size += beforeSize;
                }
            }
            Insert(offset, size);
        } else {
            // The extent ends the archive: the end drops, taking a free extent just before along.
            m_end = offset;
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

BOOL CArchiveSpace::Rebuild(std::vector<ArchiveExtent> *used, u64 fileSize) {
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
            m_pending.push_back({end, extent.offset - end});
        end = ArchiveRoundUp(extent.offset + extent.size, m_blockSize);
    }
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
