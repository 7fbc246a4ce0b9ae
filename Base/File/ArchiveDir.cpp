// The directory: file ids to MFT head entries, with a hash by id and, per entry, the list of
// ids that name it (links).
#include <algorithm>
#include <functional>

#include "Base/Os/ByteOrder.h"
#include "Base/File/ArchiveMgr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"

void CDirectory::Reset() {
    m_slots.SetCountFewer(0);
    m_freeSlots.SetCountFewer(0);
    m_buckets.SetCountFewer(0);
    m_mask = 0;
    m_nodes.SetCountFewer(0);
    m_hashUnusedList = NIL;
    m_mftArray.SetCountFewer(0);
}

u32 CDirectory::FindNode(u32 fileId) const {
    if (!m_buckets.Count())
        return NIL;
    for (u32 n = m_buckets[fileId & m_mask]; n != NIL; n = m_nodes[n].nextInBucket) {
        if (m_nodes[n].fileId == fileId)
            return n;
    }
    return NIL;
}

unsigned CDirectory::Find(u32 fileId) const {
    u32 n = FindNode(fileId);
    return n == NIL ? 0 : m_nodes[n].mftIndex;
}

void CDirectory::GrowHash() {
    u64 slots = m_slots.Count();
    u32 buckets = 16;
    while ((u64)buckets * 2 <= slots + 512)
        buckets *= 2;
    u64 pool = std::max<u64>(slots, buckets) + 256;
    pool = (pool + 511) & ~(u64)511;
    ASSERT(pool < NIL);
    // The shortfall is allocated at once; its nodes go to the unused list.
    unsigned first = m_nodes.Count();
    m_nodes.SetCount((unsigned)pool);
    for (u32 n = first; n < pool; ++n) {
        m_nodes[n] = Node{NIL, NIL, m_hashUnusedList, FILE_ID_UNUSED, 0, 0};
        m_hashUnusedList = n;
    }
    ArchiveArrayFill(&m_buckets, buckets, NIL);
    m_mask = buckets - 1;
    for (u32 n = 0; n < m_nodes.Count(); ++n) {
        if (m_nodes[n].fileId == FILE_ID_UNUSED)
            continue;
        u32 &head = m_buckets[m_nodes[n].fileId & m_mask];
        m_nodes[n].nextInBucket = head;
        head = n;
    }
}

// Links a filled node into its bucket and its entry's id list.
void CDirectory::Link(u32 n) {
    Node &node = m_nodes[n];
    u32 &bucket = m_buckets[node.fileId & m_mask];
    node.nextInBucket = bucket;
    bucket = n;
    for (unsigned i = m_mftArray.Count(); i <= node.mftIndex; ++i)
        m_mftArray.Add(MftRef{NIL, 0});
    MftRef &ref = m_mftArray[node.mftIndex];
    node.prevInMft = NIL;
    node.nextInMft = ref.head;
    if (ref.head != NIL)
        m_nodes[ref.head].prevInMft = n;
    ref.head = n;
    ref.refCount++;
}

void CDirectory::Unlink(u32 n) {
    Node &node = m_nodes[n];
    u32 *link = &m_buckets[node.fileId & m_mask];
    while (*link != n)
        link = &m_nodes[*link].nextInBucket;
    *link = node.nextInBucket;
    MftRef &ref = m_mftArray[node.mftIndex];
    if (node.prevInMft != NIL)
        m_nodes[node.prevInMft].nextInMft = node.nextInMft;
    else
        ref.head = node.nextInMft;
    if (node.nextInMft != NIL)
        m_nodes[node.nextInMft].prevInMft = node.prevInMft;
    ref.refCount--;
    node = Node{NIL, NIL, m_hashUnusedList, FILE_ID_UNUSED, 0, 0};
    m_hashUnusedList = n;
}

unsigned CDirectory::Add(u32 fileId, unsigned mftIndex) {
    ASSERT(fileId != FILE_ID_UNUSED);
    if (m_buckets.Count()) {
        for (u32 n = m_buckets[fileId & m_mask]; n != NIL; n = m_nodes[n].nextInBucket) {
            const Node *curr = &m_nodes[n];
            ASSERT(curr->fileId != fileId);
        }
    }
    if (m_hashUnusedList == NIL)
        GrowHash();
    unsigned slot;
    if (m_freeSlots.Count()) {
        slot = m_freeSlots.Pop();
    } else {
        slot = m_slots.Count();
        m_slots.Add(DirectoryEntry{});
    }
    m_slots[slot] = {fileId, mftIndex};
    u32 n = m_hashUnusedList;
    m_hashUnusedList = m_nodes[n].nextInBucket;
    m_nodes[n] = Node{NIL, NIL, NIL, fileId, slot, mftIndex};
    Link(n);
    return slot;
}

// A freed last slot shortens the array; others go on the free-slot list.
void CDirectory::FreeSlot(unsigned slot) {
    m_slots[slot] = DirectoryEntry{};
    if (slot + 1 == m_slots.Count())
        m_slots.SetCountFewer(slot);
    else
        m_freeSlots.Add(slot);
}

BOOL CDirectory::Remove(u32 fileId, unsigned *lastIndex) {
    *lastIndex = 0;
    u32 n = FindNode(fileId);
    if (n == NIL)
        return FALSE;
    unsigned slot = m_nodes[n].slot, mftIndex = m_nodes[n].mftIndex;
    Unlink(n);
    FreeSlot(slot);
    if (!m_mftArray[mftIndex].refCount)
        *lastIndex = mftIndex;
    return TRUE;
}

void CDirectory::RemoveIndex(unsigned mftIndex) {
    unsigned last;
    while (mftIndex < m_mftArray.Count() && m_mftArray[mftIndex].refCount)
        Remove(m_nodes[m_mftArray[mftIndex].head].fileId, &last);
}

unsigned CDirectory::RefCount(unsigned mftIndex) const {
    return mftIndex < m_mftArray.Count() ? m_mftArray[mftIndex].refCount : 0;
}

BOOL CDirectory::GetLinkRange(u32 fileId, u32 *lowest, u32 *highest) const {
    *lowest = *highest = 0;
    u32 n = FindNode(fileId);
    if (n == NIL)
        return FALSE;
    u32 lo = fileId, hi = fileId;
    for (u32 i = m_mftArray[m_nodes[n].mftIndex].head; i != NIL; i = m_nodes[i].nextInMft) {
        lo = std::min(lo, m_nodes[i].fileId);
        hi = std::max(hi, m_nodes[i].fileId);
    }
    *lowest = lo;
    *highest = hi;
    return TRUE;
}

BOOL CDirectory::Load(ArchiveReader *reader, const MftEntry &entry, CMft *mft, CArchiveSpace *space) {
    Reset();
    // The MFT has bounded the extent by the file; the size must still fit one heap block.
    if (entry.alloc.extraBytes || !entry.alloc.size || entry.alloc.size % DIRECTORY_ENTRY_BYTES ||
        entry.alloc.size > ARCHIVE_MAX_TABLE_BYTES)
        return FALSE;
    TArray<u8> bytes;
    bytes.SetCount(entry.alloc.size);
    if (!reader->Read(entry.alloc.offset, bytes.Ptr(), entry.alloc.size))
        return FALSE;
    if (CrcCompute(0, bytes.Ptr(), entry.alloc.size) != entry.crc)
        return FALSE;

    unsigned count = entry.alloc.size / DIRECTORY_ENTRY_BYTES;
    m_slots.SetCount(count);
    TArray<u32> ids;
    for (unsigned s = 0; s < count; ++s) {
        DirectoryEntry &slot = m_slots[s];
        slot.fileId = LoadU32Le(bytes.Ptr(s * DIRECTORY_ENTRY_BYTES));
        slot.mftIndex = LoadU32Le(bytes.Ptr(s * DIRECTORY_ENTRY_BYTES + 4));
        if (slot.fileId != FILE_ID_UNUSED && (i32)slot.mftIndex > 0)
            ids.Add(slot.fileId);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return FALSE;

    GrowHash();
    ArchiveArrayFill(&m_mftArray, mft->Count(), MftRef{NIL, 0});
    TArray<u32> farSlots;  // ids naming an index beyond the table
    for (unsigned s = 0; s < count; ++s) {
        const DirectoryEntry &slot = m_slots[s];
        if (slot.fileId == FILE_ID_UNUSED) {
            m_freeSlots.Add(s);
        } else if ((i32)slot.mftIndex > 0) {
            // Ids naming an index beyond the table never enter the hash: m_mftArray stays
            // bounded by the table, whatever the slot says.
            if (slot.mftIndex >= mft->Count()) {
                farSlots.Add(s);
                continue;
            }
            u32 n = m_hashUnusedList;
            m_hashUnusedList = m_nodes[n].nextInBucket;
            m_nodes[n] = Node{NIL, NIL, NIL, slot.fileId, s, slot.mftIndex};
            Link(n);
        }
        // A non-zero id with a zero or negative index is neither a file nor free: left as is.
    }
    Reconcile(mft, space, &farSlots);
    return TRUE;
}

void CDirectory::Reconcile(CMft *mft, CArchiveSpace *space, TArray<u32> *farSlots) {
    // Used heads and named indexes, both ascending, merged.
    // Freeing a file may drop the table's last entry, so the bound is taken first and every
    // index is tested against the table as it is now.
    unsigned count = mft->Count();
    for (unsigned index = 1; index < count; ++index) {
        BOOL head = index >= INDEX_FIRST_FILE && index < mft->Count() && mft->Entry(index).IsHead();
        BOOL named = m_mftArray[index].refCount != 0;
        if (head && !named) {
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in mft but not directory", index);
            mft->FreeFile(space, index);
        } else if (named && !head) {
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in directory but not mft", index);
            RemoveIndex(index);
        }
    }
    TArray<u32> &far = *farSlots;
    std::sort(far.begin(), far.end(), [this](u32 a, u32 b) { return m_slots[a].mftIndex < m_slots[b].mftIndex; });
    for (unsigned i = 0; i < far.Count(); ++i) {
        if (!i || m_slots[far[i]].mftIndex != m_slots[far[i - 1]].mftIndex)
            LogMsg(LOG_TYPE_ERROR, u"Entry %u exists in directory but not mft", m_slots[far[i]].mftIndex);
    }
    // Free from the highest slot down so that shortening the array never skips a slot.
    std::sort(far.begin(), far.end(), std::greater<u32>());
    for (u32 slot : far)
        FreeSlot(slot);
}

void CDirectory::Serialize(TArray<u8> *out) const {
    out->SetCount(m_slots.Count() * DIRECTORY_ENTRY_BYTES);
    u8 *p = out->Ptr();
    for (const DirectoryEntry &slot : m_slots) {
        StoreU32Le(p, slot.fileId);
        StoreU32Le(p + 4, slot.mftIndex);
        p += DIRECTORY_ENTRY_BYTES;
    }
}
