// The archive engine's api and its copy-on-write commits.
#include <cstring>

#include "Base/File/ArchiveMgr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"

// Callers reuse or drop the buffer as soon as this returns (WriteHeaderPointer passes a stack
// array, Flush refills m_table), so the callback has to be done with data by then.
void CArchiveMgr::WriteAsync(u64 offset, const void *data, unsigned bytes) {
    m_writeAsyncFn(m_user, offset, data, bytes);
}

// Rewrites only bytes 16 to 31, leaving the part under the header CRC untouched. The flags travel
// with the MFT pointer, so each call also stores the pointer held in memory.
void CArchiveMgr::WriteHeaderPointer() {
    u8 bytes[ArchiveHeader::POINTER_BYTES];
    m_header.StorePointer(bytes);
    WriteAsync(ArchiveHeader::POINTER_OFFSET, bytes, sizeof(bytes));
}

// Only the first failure is logged. The flag then stops Flush and further header writes.
void CArchiveMgr::Fail(const char *what) {
    if (!m_ioFailed)
        LogMsg(LOG_TYPE_ERROR, "Archive %s failed; no further changes are committed", what);
    m_ioFailed = TRUE;
}

// Starts an empty archive: the header is written synchronously with the modification flag set and
// no MFT, then an ordinary commit adds the first table. TRUE means that commit was started, not
// that it has finished.
BOOL CArchiveMgr::Create() {
    ASSERT(Writable());
    m_header.Init();
    m_mft.InitNew();
    m_space.Reset(m_header.blockSize);
    m_dir.Reset();
    m_dirty = FALSE;
    m_writeState = STATE_READY;
    // The header takes the first block.
    MftEntry &header = m_mft.m_entryArray[INDEX_HEADER];
    // Relies on the first allocation after Reset being offset 0, because the header is written
    // there and CMft::Load accepts no other offset for it.
    header.alloc.offset = m_space.Alloc(ARCHIVE_HEADER_BYTES);
    header.alloc.size = ARCHIVE_HEADER_BYTES;
    u8 bytes[ARCHIVE_HEADER_BYTES];
    m_header.Store(bytes);
    if (!m_writeSyncFn(m_user, 0, bytes, sizeof(bytes))) {
        Fail("header write");
        return FALSE;
    }
    // Set by hand because Init has already raised the modification flag, which BeginModification
    // expects to be clear. Flush asserts both.
    m_dirty = TRUE;
    Flush();
    return TRUE;
}

void CArchiveMgr::BeginModification() {
    ASSERT(!m_dirty);
    ASSERT(Writable());
    m_dirty = TRUE;
    // While a commit runs the flag is still raised, as OnIo lowers it only when a commit ends with
    // nothing dirty. The header must not be written then either, since it may already hold a
    // pointer to an unflushed table.
    if (m_ioFailed || m_writeState != STATE_READY)
        return;
    ArchiveHeader &header = m_header;
    ASSERT(!header.IsModificationInProgress());
    header.flags |= ArchiveHeader::FLAG_MODIFICATION_IN_PROGRESS;
    WriteHeaderPointer();
}

// With auto-flush off, or during a running commit, the change just stays dirty; OnIo or
// ArchiveCommit picks it up later.
void CArchiveMgr::Changed() {
    if (m_writeState == STATE_READY && m_autoFlush)
        Flush();
}

// Starts a commit: directory first, then the MFT that records its place, both in newly allocated
// space, then a flush. The header on disk still names the old table until OnIo sees that flush
// succeed, so an interruption leaves the old archive intact.
void CArchiveMgr::Flush() {
    ASSERT(m_dirty);
    ASSERT(m_writeState == STATE_READY);
    // After a failed write nothing is committed: the changes stay in memory only.
    if (m_ioFailed)
        return;
    ASSERT(m_header.IsModificationInProgress());
    // Cleared before anything is written, so a change made while the commit runs raises it again
    // and is kept for the next one.
    m_dirty = FALSE;
    m_commitWanted = FALSE;
    m_space.BeginCommit();

    TArray<u8> &table = m_table;
    m_dir.Serialize(&table);
    unsigned dirBytes = table.Count();
    // Must precede the MFT's Serialize, which has to carry the directory's new offset, size and
    // CRC.
    u64 offset = m_mft.SetAlloc(&m_space, INDEX_DIRECTORY, dirBytes, 0, CrcCompute(0, table.Ptr(), dirBytes));
    if (dirBytes)
        WriteAsync(offset, table.Ptr(), dirBytes);

    constexpr u32 SIGNATURE = MftDescriptor::SIGNATURE;
    CMft::DescriptorEntry &descriptor = m_mft.m_descriptorEntry;
    ASSERT(descriptor.descriptor.signature == SIGNATURE);
    descriptor.descriptor.generation = MftNextGeneration(descriptor.descriptor.generation);
    descriptor.descriptor.entryCount = m_mft.Count();
    m_mft.Serialize(&table);
    unsigned mftBytes = table.Count();
    // The CRC can be taken before entry 3 is final because it leaves that entry out. SetAlloc
    // changes no entry count, so the serialised size stays right, and only the 24 bytes at offset
    // 72 need storing again.
    offset = m_mft.SetAlloc(&m_space, INDEX_MFT, mftBytes, 0, ArchiveMftCrc(table.Ptr(), mftBytes));
    m_mft.Entry(INDEX_MFT).Store(table.Ptr(INDEX_MFT * MFT_ENTRY_BYTES));
    WriteAsync(offset, table.Ptr(), mftBytes);
    // Changes the header in memory only; OnIo writes it after the flush.
    m_header.mftOffset = offset;
    m_header.mftBytes = mftBytes;

    // Set before the flush is requested, so a completion reported from within the call finds the
    // state it expects.
    m_writeState = STATE_WRITING;
    m_flushFn(m_user);
}

// Drives a commit on: Flush leaves it WRITING, the completed flush writes the header and makes it
// POINTING, and the notify makes it READY again. Codes that do not fit the current state change
// nothing, though a failure is still recorded.
void CArchiveMgr::OnIo(unsigned code, BOOL success) {
    if (!success) {
        Fail(code == ARCHIVE_IO_FLUSH ? "flush" : "write");
        // A failed write only sets the failure flag; the state moves on when the flush behind it
        // completes.
        if (code == ARCHIVE_IO_WRITE)
            return;
    }
    if (code == ARCHIVE_IO_FLUSH && m_writeState == STATE_WRITING) {
        if (m_ioFailed) {
            // The new MFT may not be on disk: the header keeps pointing at the old one.
            m_writeState = STATE_READY;
            return;
        }
        // Only now are the directory and MFT known to be flushed, so the header never names a
        // table that might be missing.
        WriteHeaderPointer();
        m_writeState = STATE_POINTING;
        // The notify is taken as the sign that the pointer's flush has ended, so a failure of that
        // flush has to be reported before it.
        m_flushFn(m_user);
        m_notifyFn(m_user);
    } else if (code == ARCHIVE_IO_NOTIFY && m_writeState == STATE_POINTING) {
        m_writeState = STATE_READY;
        // The header may or may not have reached the disk, so what the old MFT refers to stays
        // allocated for good.
        if (m_ioFailed)
            return;
        // Until the new pointer was flushed, the old table could still be the valid one, so the
        // extents it refers to could not be reused earlier.
        m_space.ApplyFrees();
        // Changes came in during the commit. Without auto-flush or a waiting ArchiveCommit they
        // stay uncommitted, and the modification flag remains raised for them.
        if (m_dirty) {
            if (m_autoFlush || m_commitWanted)
                Flush();
        } else {
            m_header.flags &= ~ArchiveHeader::FLAG_MODIFICATION_IN_PROGRESS;
            WriteHeaderPointer();
        }
    }
}

// During a commit the flag is set in memory only and goes out with the next header write, since
// writing now could publish the new pointer too early.
void CArchiveMgr::MarkCorrupt() {
    m_header.flags |= ArchiveHeader::FLAG_CORRUPT;
    if (m_writeState == STATE_READY && !m_ioFailed)
        WriteHeaderPointer();
}

// Opens the archive, or creates an empty one when the file is writable and was read without error
// but not accepted. The write callbacks are stored only for a writable archive, so a read-only one
// may pass null for them.
BOOL ArchiveOpen(u64 fileSize, BOOL writable, ArchiveFlushFn flushFn, ArchiveReadAsyncFn readAsyncFn,
                 ArchiveReadSyncFn readSyncFn, ArchiveProgressFn progressFn, ArchiveNotifyFn notifyFn,
                 ArchiveWriteAsyncFn writeAsyncFn, ArchiveWriteSyncFn writeSyncFn, void *user,
                 CArchiveMgr **out) {
    ASSERT(out);
    ASSERT(readAsyncFn && readSyncFn);
    ASSERT(!writable || (flushFn && notifyFn && writeAsyncFn && writeSyncFn));
    *out = nullptr;
    CArchiveMgr *archive = new CArchiveMgr;
    archive->m_readAsyncFn = readAsyncFn;
    archive->m_readSyncFn = readSyncFn;
    archive->m_user = user;
    if (writable) {
        archive->m_flushFn = flushFn;
        archive->m_notifyFn = notifyFn;
        archive->m_writeAsyncFn = writeAsyncFn;
        archive->m_writeSyncFn = writeSyncFn;
    }
    BOOL ok = archive->Check(fileSize, writable, progressFn);
    // A file that could not be read is never taken for an empty one.
    if (!ok && writable && !archive->m_readFailed)
        ok = archive->Create();
    if (!ok) {
        delete archive;
        return FALSE;
    }
    *out = archive;
    return TRUE;
}

// Commits nothing: changes still in memory are dropped. To keep them, call ArchiveCommit and let
// the commit finish first.
void ArchiveClose(CArchiveMgr *archive, u64 *end) {
    ASSERT(archive);
    ASSERT(end);
    *end = archive->m_space.End();
    delete archive;
}

// Looks the id up in the directory for the file's head entry, then searches its chain. The
// returned stream id is the MFT index and means this stream only until it is freed, as AllocEntry
// reuses indices. *bytes includes the extra records.
BOOL ArchiveFindStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId,
                       unsigned *bytes, unsigned *extraBytes) {
    ASSERT(archive);
    *uniqueStreamId = 0;
    *bytes = 0;
    *extraBytes = 0;
    unsigned head = archive->m_dir.Find(fileId);
    if (!head)
        return FALSE;
    unsigned index = archive->m_mft.FindStream(head, stream);
    if (!index)
        return FALSE;
    const MftEntry &entry = archive->m_mft.Entry(index);
    *uniqueStreamId = index;
    *bytes = entry.alloc.size;
    *extraBytes = entry.alloc.extraBytes;
    return TRUE;
}

BOOL ArchiveHasStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId) {
    unsigned bytes, extraBytes;
    return ArchiveFindStream(archive, fileId, stream, uniqueStreamId, &bytes, &extraBytes);
}

// Only starts the read; data must have room for the full stored size. The CRC is handed back for
// the caller to compare once the bytes have arrived. An empty stream starts no read, so there is
// no completion to wait for.
void ArchiveReadStream(CArchiveMgr *archive, unsigned uniqueStreamId, void *data, u32 *crcOut) {
    ASSERT(archive);
    ASSERT(uniqueStreamId >= INDEX_FIRST_FILE);
    const MftEntry &entry = archive->m_mft.Entry(uniqueStreamId);
    ASSERT(entry.IsUsed());
    *crcOut = entry.crc;
    if (entry.alloc.size)
        archive->m_readAsyncFn(archive->m_user, entry.alloc.offset, data, entry.alloc.size);
}

// Replaces a stream or adds it, creating the file if the id is unknown. With placed, the content
// belongs at an offset from ArchiveReserve and its CRC is supplied, so only the table changes. Ids
// linked to the same file see the new content too.
void ArchiveWriteStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId,
                        const void *data, unsigned bytes, unsigned extraBytes,
                        const ArchivePlacement *placed) {
    ASSERT(archive);
    ASSERT(!placed || bytes);
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(stream <= 0xFF);
    ASSERT(data || !bytes);
    if (!archive->m_dirty)
        archive->BeginModification();
    CMft &mft = archive->m_mft;
    unsigned head = archive->m_dir.Find(fileId);
    unsigned index;
    if (!head) {
        index = mft.AllocEntry(0, stream);
        archive->m_dir.Add(fileId, index);
    } else {
        index = mft.FindStream(head, stream);
        if (!index)
            index = mft.AllocEntry(head, stream);
    }
    const u32 crc = placed ? placed->crc : CrcCompute(0, data, bytes);
    u64 offset = mft.SetAlloc(&archive->m_space, index, bytes, extraBytes, crc,
                              placed ? &placed->offset : nullptr);
    // Issued before Changed, which may start a commit: the data write must precede the flush that
    // the new table waits for.
    if (bytes && !placed)
        archive->m_writeAsyncFn(archive->m_user, offset, data, bytes);
    archive->Changed();
    *uniqueStreamId = index;
}

// Takes space without marking the archive dirty. The caller later passes the offset to
// ArchiveWriteStream as a placement, or returns it through ArchiveUnreserve with the same byte
// count.
u64 ArchiveReserve(CArchiveMgr *archive, unsigned bytes) {
    ASSERT(archive && bytes);
    ASSERT(archive->Writable());
    return archive->m_space.Alloc(bytes);
}

void ArchiveUnreserve(CArchiveMgr *archive, u64 offset, unsigned bytes) {
    ASSERT(archive && bytes);
    archive->m_space.Free(offset, bytes);
}

// Removes an id, freeing its file when it was the last id naming it.
static void RemoveId(CArchiveMgr *archive, u32 fileId) {
    unsigned last;
    if (archive->m_dir.Remove(fileId, &last) && last)
        archive->m_mft.FreeFile(&archive->m_space, last);
}

BOOL ArchiveLinkFile(CArchiveMgr *archive, u32 linkFileId, u32 existingFileId) {
    ASSERT(archive);
    ASSERT(linkFileId != FILE_ID_UNUSED);
    unsigned head = archive->m_dir.Find(existingFileId);
    if (!head)
        return FALSE;
    if (linkFileId == existingFileId)
        return TRUE;
    ASSERT(archive->Writable());
    if (!archive->m_dirty)
        archive->BeginModification();
    // Removing the link's old name cannot free head: existingFileId still names it.
    RemoveId(archive, linkFileId);
    // Both ids now name the same head entry, so they share all streams and the entries go only
    // with the last id.
    archive->m_dir.Add(linkFileId, head);
    archive->Changed();
    return TRUE;
}

BOOL ArchiveDeleteFile(CArchiveMgr *archive, u32 fileId) {
    ASSERT(archive);
    // Checked first, so an unknown id neither raises the modification flag nor starts a commit.
    if (!archive->m_dir.Find(fileId))
        return FALSE;
    ASSERT(archive->Writable());
    if (!archive->m_dirty)
        archive->BeginModification();
    RemoveId(archive, fileId);
    archive->Changed();
    return TRUE;
}

BOOL ArchiveGetLinkRange(CArchiveMgr *archive, u32 fileId, u32 *lowest, u32 *highest) {
    ASSERT(archive);
    return archive->m_dir.GetLinkRange(fileId, lowest, highest);
}

void ArchiveSetAutoFlush(CArchiveMgr *archive, BOOL autoFlush) {
    ASSERT(archive);
    archive->m_autoFlush = autoFlush;
    // Either setting commits pending changes at once; during a running commit OnIo sees the new
    // setting when it ends.
    if (archive->m_dirty && archive->m_writeState == CArchiveMgr::STATE_READY)
        archive->Flush();
}

// Asks for a commit without waiting for it. If one is running, the request is remembered and OnIo
// starts the next when it ends, so changes made meanwhile are included.
void ArchiveCommit(CArchiveMgr *archive) {
    ASSERT(archive);
    if (!archive->m_dirty)
        return;
    if (archive->m_writeState == CArchiveMgr::STATE_READY)
        archive->Flush();
    else
        archive->m_commitWanted = TRUE;
}

void ArchiveMarkCorrupt(CArchiveMgr *archive) {
    ASSERT(archive);
    ASSERT(archive->Writable());
    archive->MarkCorrupt();
}

void ArchiveOnIo(CArchiveMgr *archive, unsigned code, BOOL success) {
    ASSERT(archive);
    archive->OnIo(code, success);
}

BOOL ArchiveHasFailed(CArchiveMgr *archive) {
    ASSERT(archive);
    return archive->m_ioFailed;
}

void ArchiveEnumFiles(CArchiveMgr *archive, TArray<ArchiveFileRecord> *files) {
    ASSERT(archive);
    ASSERT(files);
    // One record per stream, so the MFT's entry count bounds what is added (a fixed large reserve
    // cost a megabyte and more on every call, however few files the archive held).
    const CMft &mft = archive->m_mft;
    files->SetCount(files->Count() + mft.Count(), files->Count());
    archive->m_dir.ForEachFile([&](u32 lowest, u32 highest, unsigned head) {
        // Follows the chain from the head. AllocEntry inserts behind the head, so streams added
        // later come before earlier ones.
        for (unsigned i = head; i; i = mft.Entry(i).alloc.nextStream) {
            const MftEntry &entry = mft.Entry(i);
            files->Add(ArchiveFileRecord{entry.alloc.offset, entry.alloc.size + entry.alloc.extraBytes,
                                               entry.alloc.stream, 0, 0, lowest, highest});
        }
    });
}
