// The master file table: entries, chains of streams, and the rules that accept a stored table.
#include <cstring>

#include "Base/File/ArchiveMgr.h"
#include "Base/Rtl/Crc.h"

// A failure sticks: after one failed read, later calls return FALSE without calling the callback,
// so the caller can test failed once at the end.
BOOL ArchiveReader::Read(u64 offset, void *buffer, unsigned bytes) {
    if (failed)
        return FALSE;
    if (!read(user, offset, buffer, bytes))
        failed = TRUE;
    return !failed;
}

const MftEntry &CMft::Entry(unsigned index) const {
    return m_entryArray[index];
}

// Builds the table of an archive without files: 16 blank entries, of which header, directory and
// MFT are marked as used heads. Generation 0 is the state before the first commit, which stores 1.
void CMft::InitNew() {
    ArchiveArrayFill(&m_entryArray, INDEX_FIRST_FILE, MftEntry{});
    m_freeEntries.SetCountFewer(0);
    m_descriptorEntry.descriptor = {MftDescriptor::SIGNATURE, 0, 0, INDEX_FIRST_FILE};
    m_entryArray[INDEX_HEADER].alloc.flags = MftEntry::FLAGS_HEAD;
    m_entryArray[INDEX_MFT].alloc.flags = MftEntry::FLAGS_HEAD;
    m_entryArray[INDEX_DIRECTORY].alloc.flags = MftEntry::FLAGS_HEAD;
}

static BOOL IsFixedEntrySound(const MftEntry &entry) {
    return !entry.alloc.extraBytes && (entry.alloc.flags & MftEntry::FLAGS_HEAD) == MftEntry::FLAGS_HEAD &&
           !entry.alloc.stream && !entry.alloc.nextStream;
}

// Checks the stored table in stages, each relying on the one before: size and position, the fixed
// entries, the CRC, each extent, the stream chains, and last the space map. FALSE can leave the
// entry array partly filled, so the table is usable only after TRUE or a new InitNew.
BOOL CMft::Load(ArchiveReader *reader, u64 offset, u64 bytes, u64 fileSize, CArchiveSpace *space,
                u32 *generation) {
    m_entryArray.SetCountFewer(0);
    m_freeEntries.SetCountFewer(0);
    // Sizes come from the disk: bound them before reading or allocating anything.
    if (bytes % MFT_ENTRY_BYTES || bytes < MFT_FIXED_BYTES || bytes > ARCHIVE_MAX_TABLE_BYTES ||
        bytes > fileSize || offset > fileSize - bytes)
        return FALSE;
    unsigned count = (unsigned)(bytes / MFT_ENTRY_BYTES);

    TArray<u8> table;
    // The first 384 bytes are enough to compare the descriptor's count and the MFT's own entry
    // with the size the caller gave, before the full table is read.
    table.SetCount(MFT_FIXED_BYTES);
    if (!reader->Read(offset, table.Ptr(), MFT_FIXED_BYTES))
        return FALSE;
    MftDescriptor descriptor;
    descriptor.Load(table.Ptr());
    if (descriptor.signature != MftDescriptor::SIGNATURE || descriptor.reserved ||
        descriptor.entryCount != count)
        return FALSE;
    MftEntry fixed[INDEX_FIRST_FILE];
    for (unsigned i = 0; i < INDEX_FIRST_FILE; ++i)
        fixed[i].Load(table.Ptr(i * MFT_ENTRY_BYTES));
    for (unsigned i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        if (!IsFixedEntrySound(fixed[i]))
            return FALSE;
    }
    // The table describes itself: its entry 3 must name the same offset and size it was loaded
    // from, and entry 1 must name the 32 header bytes at offset 0.
    if (fixed[INDEX_HEADER].alloc.offset || fixed[INDEX_HEADER].alloc.size != ARCHIVE_HEADER_BYTES ||
        fixed[INDEX_MFT].alloc.offset != offset || fixed[INDEX_MFT].alloc.size != bytes)
        return FALSE;

    // The second read continues at byte 384, so the bytes already read have to survive this
    // growth.
    table.SetCount((unsigned)bytes);
    if (bytes > MFT_FIXED_BYTES &&
        !reader->Read(offset + MFT_FIXED_BYTES, table.Ptr(MFT_FIXED_BYTES), (unsigned)(bytes - MFT_FIXED_BYTES)))
        return FALSE;
    if (ArchiveMftCrc(table.Ptr(), table.Count()) != fixed[INDEX_MFT].crc)
        return FALSE;

    m_entryArray.SetCount(count);
    u32 blockSize = space->BlockSize();
    TArray<ArchiveExtent> used;
    for (unsigned i = 0; i < count; ++i) {
        MftEntry &entry = m_entryArray[i];
        // These bytes are the descriptor, not an allocation. The array slot stays blank and
        // Serialize writes entry 0 from m_descriptorEntry.
        if (i == INDEX_DESCRIPTOR) {
            entry = MftEntry{};
            continue;
        }
        entry.Load(table.Ptr(i * MFT_ENTRY_BYTES));
        if (!entry.alloc.size)
            continue;
        // With 512-byte blocks offset 1536 passes, while 1600 leaves 64 and fails. Testing the
        // size against fileSize first keeps the subtraction from wrapping, and subtracting avoids
        // an overflow in offset + size.
        if ((entry.alloc.offset & (blockSize - 1)) || entry.alloc.size > fileSize ||
            entry.alloc.offset > fileSize - entry.alloc.size)
            return FALSE;
        used.Add({entry.alloc.offset, entry.alloc.size});
    }

    // Chains: every index met lies in [16, count), is a used stream entry (not a head, not free)
    // and is reached from one entry only; so no chain loops, merges into another, or runs through
    // a free entry, and freeing one file can never free another's entries.
    TArray<u8> reached;
    ArchiveArrayFill<u8>(&reached, count, 0);
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry &entry = m_entryArray[i];
        if (!entry.IsUsed())
            continue;
        u32 next = entry.alloc.nextStream;
        if (!next)
            continue;
        // A set reached[next] means another entry already links there, so two chains would share a
        // tail.
        if (next < INDEX_FIRST_FILE || next >= count || reached[next])
            return FALSE;
        const MftEntry &target = m_entryArray[next];
        if (!target.IsUsed() || target.IsHead())
            return FALSE;
        reached[next] = 1;
    }
    // With in-degree at most one and heads never reached, a loop can only be a ring of stream
    // entries; walk every unvisited stream entry to find one.
    TArray<u8> state;  // 0 unseen, 1 on the current walk, 2 done
    ArchiveArrayFill<u8>(&state, count, 0);
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!m_entryArray[i].IsUsed() || state[i])
            continue;
        unsigned j = i;
        // The walk ends at 0, at an entry of an earlier walk (2), or at one of its own (1). For 20
        // -> 21 -> 20 both become 1, the walk comes back to 20 and finds 1: a loop.
        while (j && !state[j]) {
            state[j] = 1;
            j = m_entryArray[j].alloc.nextStream;
        }
        if (j && state[j] == 1)
            return FALSE;
        // Marks this walk as done, so a later walk that runs into it is not mistaken for a loop.
        for (j = i; j && state[j] == 1; j = m_entryArray[j].alloc.nextStream)
            state[j] = 2;
    }

    if (!space->Rebuild(&used, fileSize))
        return FALSE;
    // Starts at 16, so the unused fixed entries 4 to 15 are never handed out to files.
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!m_entryArray[i].IsUsed())
            m_freeEntries.Add(i);
    }
    m_descriptorEntry.descriptor = descriptor;
    *generation = descriptor.generation;
    return TRUE;
}

BOOL CMft::HasFiles() const {
    for (unsigned i = INDEX_FIRST_FILE; i < m_entryArray.Count(); ++i) {
        if (m_entryArray[i].IsUsed())
            return TRUE;
    }
    return FALSE;
}

// Returns a blank used entry. With first 0 it becomes the head of a new file; otherwise it joins
// the chain of that head, which must not yet hold the stream number. The entry has no extent until
// SetAlloc.
unsigned CMft::AllocEntry(unsigned first, unsigned stream) {
    unsigned index;
    if (m_freeEntries.Count()) {
        index = m_freeEntries.Pop();
    } else {
        index = Count();
        ASSERT((u64)(index + 1) * MFT_ENTRY_BYTES <= ARCHIVE_MAX_TABLE_BYTES);
        m_entryArray.Add(MftEntry{});
    }
    // Taken after the Add above, so growth of the array cannot leave the reference dangling.
    MftEntry &entry = m_entryArray[index];
    // A free entry that came from disk may still hold old field values, among them a nextStream.
    entry = MftEntry{};
    entry.alloc.stream = (u8)stream;
    if (!first) {
        entry.alloc.flags = MftEntry::FLAGS_HEAD;
        return index;
    }
    ASSERT(first >= INDEX_FIRST_FILE && first < Count());
    MftEntry &head = m_entryArray[first];
    ASSERT(head.IsHead());
    const unsigned count = Count();
    // Changes nothing; it only checks that the stream number is new to the chain and that the
    // links stay inside the table.
    for (unsigned i = first; i;) {
        const MftEntry *curr = &m_entryArray[i];
        ASSERT(curr->alloc.stream != stream);
        ASSERT(curr->alloc.nextStream < count);
        i = curr->alloc.nextStream;
    }
    entry.alloc.flags = MftEntry::FLAG_ENTRY_USED;
    // Inserts right behind the head: head -> A becomes head -> new -> A. The new entry must take
    // over the old link before the head's is overwritten.
    entry.alloc.nextStream = head.alloc.nextStream;
    head.alloc.nextStream = index;
    return index;
}

static BOOL IsFixedLocation(unsigned index) {
    return index == INDEX_HEADER;
}

// Gives an entry a new extent, releasing its old one, and returns the offset. The data are not
// written here; that is left to the caller.
u64 CMft::SetAlloc(CArchiveSpace *space, unsigned mftIndex, unsigned size, unsigned extraBytes, u32 crc,
                   const u64 *reservedAt) {
    ASSERT(mftIndex && mftIndex < Count());
    MftEntry &entry = m_entryArray[mftIndex];
    ASSERT(entry.IsUsed());
    ASSERT(extraBytes <= size);
    // The header is rewritten in place while commits go on, so its entry carries no CRC of its
    // contents.
    ASSERT(!IsFixedLocation(mftIndex) || !crc);
    if (entry.alloc.size)
        space->Free(entry.alloc.offset, entry.alloc.size);
    // A reserved offset wins, since that space is already allocated; otherwise size decides, and
    // an empty stream gets offset 0 and no extent.
    entry.alloc.offset = reservedAt ? *reservedAt : size ? space->Alloc(size) : 0;
    ASSERT(!IsFixedLocation(mftIndex) || !entry.alloc.offset);
    entry.alloc.size = size;
    entry.alloc.extraBytes = (u16)extraBytes;
    entry.crc = crc;
    return entry.alloc.offset;
}

// Freeing the last entry shortens the table; any other index goes on the free list. An index
// leaving the table this way was in use and so not on the list, which keeps every listed index
// below Count().
void CMft::FreeEntry(unsigned index) {
    m_entryArray[index] = MftEntry{};
    if (index + 1 == Count())
        m_entryArray.SetCountFewer(index);
    else
        m_freeEntries.Add(index);
}

void CMft::FreeFile(CArchiveSpace *space, unsigned first) {
    ASSERT(first >= INDEX_FIRST_FILE && first < Count());
    for (unsigned i = first; i;) {
        const unsigned count = Count();
        const MftEntry *curr = &m_entryArray[i];
        ASSERT(curr->IsUsed());
        ASSERT(curr->alloc.nextStream < count);
        // Must be copied before FreeEntry, which clears the entry or cuts it off the table.
        unsigned next = curr->alloc.nextStream;
        if (curr->alloc.size)
            space->Free(curr->alloc.offset, curr->alloc.size);
        FreeEntry(i);
        i = next;
    }
}

// Returns 0 when the stream is absent, which cannot be confused with a stream because entry 0 is
// the descriptor.
unsigned CMft::FindStream(unsigned head, unsigned stream) const {
    for (unsigned i = head; i; i = m_entryArray[i].alloc.nextStream) {
        if (m_entryArray[i].alloc.stream == stream)
            return i;
    }
    return 0;
}

// The MFT's own entry goes out as it stands, still naming the previous table; Flush overwrites
// those bytes once the new place and CRC are known.
void CMft::Serialize(TArray<u8> *out) const {
    out->SetCount(Count() * MFT_ENTRY_BYTES);
    u8 *p = out->Ptr();
    m_descriptorEntry.descriptor.Store(p);
    for (unsigned i = 1; i < Count(); ++i)
        m_entryArray[i].Store(p + (size_t)i * MFT_ENTRY_BYTES);
}
