// Inside the archive engine: the block allocator, the MFT, the directory and the manager that
// commits them. Only the archive's own sources and its tests include this.
#pragma once

#include "Base/File/Archive.h"
#include "Base/File/ArchiveFormat.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BTree.h"

// Largest MFT or directory the engine reads or writes: one heap block.
constexpr u64 ARCHIVE_MAX_TABLE_BYTES = 0x7FFFFFF8;
// Repair reads the file in pieces of this size.
constexpr unsigned ARCHIVE_SCAN_CHUNK = 1 << 20;

struct ArchiveExtent {
    u64 offset;
    u64 size;  // a block multiple; 64 bits because a gap between extents may pass 4 GB
};

// Free space of the file: two B-trees over the same free extents, one by (size, offset) for the
// best fit and one by offset for merging neighbours. Extents freed by a change wait in the
// pending list, then in the committing list, and become reusable only when the commit that stops
// referring to them is on disk. Free extents in the trees never touch one another.
class CArchiveSpace {
public:
    CArchiveSpace();
    CArchiveSpace(const CArchiveSpace &) = delete;
    CArchiveSpace &operator=(const CArchiveSpace &) = delete;

    void Reset(u32 blockSize);
    u32 BlockSize() const { return m_blockSize; }
    u64 End() const { return m_end; }
    // Best fit for bytes (> 0): the smallest free extent large enough, the lowest offset among
    // equal sizes; else at the end, which grows.
    u64 Alloc(u32 bytes);
    void Free(u64 offset, u32 bytes);
    // A commit begins: what was freed so far becomes reusable when it completes.
    void BeginCommit();
    // The commit in flight completed.
    void ApplyFrees();
    // Rebuilds the free space from every used extent (in any order). FALSE when two overlap or
    // one passes fileSize.
    BOOL Rebuild(TArray<ArchiveExtent> *used, u64 fileSize);

    // For tests: the free extents by offset, and the frees not yet reusable.
    TArray<ArchiveExtent> FreeExtents() const;
    unsigned PendingCount() const { return m_pending.Count(); }
    unsigned CommittingCount() const { return m_committing.Count(); }

private:
    void Insert(u64 offset, u64 size);
    void Remove(u64 offset, u64 size);

    u32 m_blockSize = ARCHIVE_BLOCK_SIZE;
    u64 m_end = 0;
    CBTree m_bySize;    // ArchiveExtent by (size, offset)
    CBTree m_byOffset;  // ArchiveExtent by offset
    TArray<ArchiveExtent> m_pending;
    TArray<ArchiveExtent> m_committing;
};

// Reads synchronously from the archive's file.
struct ArchiveReader {
    ArchiveReadSyncFn read;
    void *user;
    BOOL failed;  // set by the first failed read
    BOOL Read(u64 offset, void *buffer, unsigned bytes);
};

// A TArray of count elements, each set to value.
template <class T> void ArchiveArrayFill(TArray<T> *array, unsigned count, const T &value) {
    array->SetCount(count);
    for (T &element : *array)
        element = value;
}

class CMft {
public:
    CMft() {
        m_entryArray.SetGrowStep(10);
        m_freeEntries.SetGrowStep(64);
    }

    TArray<MftEntry> m_entryArray;  // entry 0 is a placeholder for the descriptor
    TArray<u32> m_freeEntries;
    struct DescriptorEntry {
        MftDescriptor descriptor;
    } m_descriptorEntry;  // entry 0
    MftDescriptor &Descriptor() { return m_descriptorEntry.descriptor; }

    unsigned Count() const { return m_entryArray.Count(); }
    const MftEntry &Entry(unsigned index) const;
    // The 16 fixed entries of a new archive.
    void InitNew();
    // Reads and accepts the MFT at (offset, bytes) and rebuilds the free space from it.
    BOOL Load(ArchiveReader *reader, u64 offset, u64 bytes, u64 fileSize, CArchiveSpace *space,
              u32 *generation);
    // TRUE when some entry from INDEX_FIRST_FILE is used.
    BOOL HasFiles() const;
    // A new head (first 0) or a new stream entry linked behind the head first.
    unsigned AllocEntry(unsigned first, unsigned stream);
    // Gives the entry a new extent of bytes (freeing the old one); returns its offset.
    u64 SetAlloc(CArchiveSpace *space, unsigned mftIndex, unsigned size, unsigned extraBytes, u32 crc,
                 const u64 *reservedAt = nullptr);
    // Frees every entry of the chain starting at first and their extents.
    void FreeFile(CArchiveSpace *space, unsigned first);
    // Entry of the stream in the chain of head, 0 when absent.
    unsigned FindStream(unsigned head, unsigned stream) const;
    // The whole table as stored; entry 3 as it stands.
    void Serialize(TArray<u8> *out) const;

private:
    void FreeEntry(unsigned index);
};

class CDirectory {
public:
    CDirectory() {
        m_slots.SetGrowStep(32);
        m_freeSlots.SetGrowStep(64);
        m_buckets.SetGrowStep(64);
        m_mftArray.SetGrowStep(32);
    }

    TArray<DirectoryEntry> m_slots;
    TArray<u32> m_freeSlots;

    void Reset();
    // The head index the id names, 0 when absent.
    unsigned Find(u32 fileId) const;
    // The id must be absent. Returns its slot.
    unsigned Add(u32 fileId, unsigned mftIndex);
    // FALSE when absent; *lastIndex gets the index whose last id this was, else 0.
    BOOL Remove(u32 fileId, unsigned *lastIndex);
    // Removes every id that names mftIndex.
    void RemoveIndex(unsigned mftIndex);
    BOOL GetLinkRange(u32 fileId, u32 *lowest, u32 *highest) const;
    // Ids naming mftIndex.
    unsigned RefCount(unsigned mftIndex) const;
    // Reads and accepts the directory, then reconciles it with mft (which may lose files).
    BOOL Load(ArchiveReader *reader, const MftEntry &entry, CMft *mft, CArchiveSpace *space);
    void Serialize(TArray<u8> *out) const;
    // Calls fn(lowest, highest, head) for every file.
    template <class Fn> void ForEachFile(Fn fn) const;

private:
    static constexpr u32 NIL = 0xFFFFFFFF;
    struct Node {
        u32 prevInMft;
        u32 nextInMft;
        u32 nextInBucket;
        u32 fileId;
        u32 slot;
        u32 mftIndex;
    };
    struct MftRef {
        u32 head;       // first node of the ids naming this entry
        u32 refCount;
    };
    u32 FindNode(u32 fileId) const;
    void GrowHash();
    void Link(u32 node);
    void Unlink(u32 node);
    void Reconcile(CMft *mft, CArchiveSpace *space, TArray<u32> *farSlots);
    void FreeSlot(unsigned slot);

    TArray<u32> m_buckets;          // first node of each bucket
    u32 m_mask = 0;
    TArray<Node> m_nodes;           // the node pool: ids in use and m_hashUnusedList
    u32 m_hashUnusedList = NIL;
    TArray<MftRef> m_mftArray;      // by MFT index
};

template <class Fn> void CDirectory::ForEachFile(Fn fn) const {
    for (unsigned index = 0; index < m_mftArray.Count(); ++index) {
        if (!m_mftArray[index].refCount)
            continue;
        u32 lowest = 0xFFFFFFFF, highest = 0;
        for (u32 n = m_mftArray[index].head; n != NIL; n = m_nodes[n].nextInMft) {
            lowest = m_nodes[n].fileId < lowest ? m_nodes[n].fileId : lowest;
            highest = m_nodes[n].fileId > highest ? m_nodes[n].fileId : highest;
        }
        fn(lowest, highest, index);
    }
}

class CArchiveMgr {
public:
    enum : unsigned {
        STATE_READY    = 0,
        STATE_WRITING  = 1,  // directory and MFT written, flush queued
        STATE_POINTING = 2,  // header pointer written, flush and notify queued
    };

    ArchiveHeader m_header;
    CArchiveSpace m_space;
    CDirectory m_dir;
    CMft m_mft;

    ArchiveFlushFn m_flushFn = nullptr;
    ArchiveReadAsyncFn m_readAsyncFn = nullptr;
    ArchiveReadSyncFn m_readSyncFn = nullptr;
    ArchiveNotifyFn m_notifyFn = nullptr;
    ArchiveWriteAsyncFn m_writeAsyncFn = nullptr;
    ArchiveWriteSyncFn m_writeSyncFn = nullptr;
    void *m_user = nullptr;

    BOOL m_autoFlush = TRUE;
    BOOL m_commitWanted = FALSE;  // ArchiveCommit came while a commit was under way
    BOOL m_dirty = FALSE;
    unsigned m_writeState = STATE_READY;
    BOOL m_ioFailed = FALSE;    // a write or flush failed: nothing more is committed
    BOOL m_readFailed = FALSE;  // a read failed during the check
    TArray<u8> m_table;         // the directory and MFT of a commit, kept between commits

    const ArchiveHeader &GetHeader() const { return m_header; }
    BOOL Writable() const { return m_writeAsyncFn != nullptr; }

    // Open-time check and repair.
    BOOL Check(u64 fileSize, BOOL writable, ArchiveProgressFn progressFn);
    BOOL LoadMftAt(ArchiveReader *reader, u64 offset, u64 bytes, u64 fileSize, u32 *generation);
    // A new empty archive over whatever the file holds.
    BOOL Create();

    void BeginModification();
    void Changed();  // a change is done: commit when allowed
    void Flush();
    void OnIo(unsigned code, BOOL success);
    void MarkCorrupt();

private:
    void Repair(ArchiveReader *reader, u64 fileSize, BOOL loaded, BOOL writable, BOOL headerLost,
                ArchiveProgressFn progressFn, BOOL *result);
    void DataCheck(ArchiveReader *reader, u64 fileSize, TArray<u8> *buffer, unsigned scanFiles,
                   unsigned *numerator, unsigned denominator, ArchiveProgressFn progressFn);
    void WriteAsync(u64 offset, const void *data, unsigned bytes);
    void WriteHeaderPointer();
    void Fail(const char *what);
};
