// Local archives in the file layer: the engine's I/O callbacks on the archive's disk file, open
// streams loaded into buffers, checked, expanded and written in their stored form, and copies of
// files between archives.
#include <string.h>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/File/Archive.h"
#include "Base/File/ArchiveFormat.h"
#include "Base/File/ExeFileInt.h"
#include "Base/Os/ExeFileWriteback.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

class CExeStream;

class CExeArchive final : public CExeFile {
public:
    CExeArchive() : CExeFile(EXE_KIND_ARCHIVE) {}
    ~CExeArchive() override;

    void OnIo(unsigned code, unsigned result, u32 id) override;
    void OnWriteFailed() override;

    // The buffer that a synchronous engine call is reading or writing right now, and the object
    // its operation holds.
    CExeBuffer *m_activeBuffer = nullptr;
    CRefObj *m_activeOwner = nullptr;
    CArchiveMgr *m_archiveMgr = nullptr;
    BOOL writable = FALSE;
    BOOL m_modified = FALSE;
    BOOL m_markedCorrupt = FALSE;
    unsigned m_openCount = 0;
    // Open streams by unique stream id (their MFT index).
    std::unordered_map<unsigned, CExeStream *> m_hashTable;

    // Flushes and notifies in the order queued. Their completions may arrive on the two workers
    // in either order; the engine hears of them in queue order.
    struct PendingIo {
        u32 id;
        unsigned code;
        BOOL done;
        unsigned result;
    };
    std::deque<PendingIo> m_pendingIo;
};

class CExeStream final : public CRefObj {
public:
    CExeStream(CExeArchive *archive, u32 fileId, unsigned stream)
        : m_archive(archive), m_fileId(fileId), m_stream((u8)stream) {
        archive->AddRef();
    }
    ~CExeStream() override;

    unsigned GetUniqueStreamId() const { return m_uniqueId; }

    BOOL m_set = FALSE;  // keyed in the archive's table
    unsigned m_uniqueId = 0;
    CExeArchive *m_archive;
    u32 m_fileId;
    u8 m_stream;
    CExeBuffer *m_buffer = nullptr;
};

static CExeFile *MakeArchive() {
    return new CExeArchive;
}

CExeStream::~CExeStream() {
    if (m_set)
        m_archive->m_hashTable.erase(m_uniqueId);
    if (m_buffer)
        m_buffer->Release();
    m_archive->Release();
}

// Takes the stream out of the table: its MFT index is being freed and may name another file next.
static void Unkey(CExeArchive *archive, CExeStream *file) {
    archive->m_hashTable.erase(file->m_uniqueId);
    file->m_set = FALSE;
}

// The streams of fileId's file are about to be freed (always, or when fileId is its last id).
static void UnkeyFile(CExeArchive *archive, u32 fileId, BOOL always) {
    u32 lowest, highest;
    if (!ArchiveGetLinkRange(archive->m_archiveMgr, fileId, &lowest, &highest))
        return;
    if (!always && lowest != highest)
        return;
    for (auto it = archive->m_hashTable.begin(); it != archive->m_hashTable.end();) {
        CExeStream *file = (it++)->second;
        unsigned uniqueStreamId;
        if (ArchiveHasStream(archive->m_archiveMgr, fileId, file->m_stream, &uniqueStreamId) &&
            uniqueStreamId == file->m_uniqueId)
            Unkey(archive, file);
    }
}

CExeArchive::~CExeArchive() {
    if (!m_hashTable.empty()) {
        TArray<char> list;
        for (const auto &entry : m_hashTable)
            StrAppendPrintf(&list, "%sFile 0x%x:0x%x", list.Count() ? ", " : "", entry.second->m_fileId,
                            (unsigned)entry.second->m_stream);
        ErrAddContext("Open files", list.Ptr());
        FATAL("!m_hashTable.Head()");
    }
    u64 end = IO_FILE_DONT_TRUNCATE;
    if (m_archiveMgr)
        ArchiveClose(m_archiveMgr, &end);
    CloseConn(m_modified ? end : IO_FILE_DONT_TRUNCATE);
}

void CExeArchive::OnIo(unsigned code, unsigned result, u32 id) {
    for (PendingIo &io : m_pendingIo) {
        if (io.id == id && !io.done) {
            ASSERT(io.code == code);
            io.done = TRUE;
            io.result = result;
            break;
        }
    }
    while (!m_pendingIo.empty() && m_pendingIo.front().done) {
        PendingIo io = m_pendingIo.front();
        m_pendingIo.pop_front();
        ArchiveOnIo(m_archiveMgr, io.code == EXE_FILE_OP_FLUSH ? ARCHIVE_IO_FLUSH : ARCHIVE_IO_NOTIFY,
                    io.result == FILE_SUCCESS);
    }
}

void CExeArchive::OnWriteFailed() {
    ArchiveOnIo(m_archiveMgr, ARCHIVE_IO_WRITE, FALSE);
}

// ---- the engine's callbacks ----------------------------------------------------------------------

static CExeArchive *Self(void *user) {
    return (CExeArchive *)user;
}

static void QueueFlushOrNotify(CExeArchive *archive, unsigned code) {
    archive->IoBegin();
    // The completion needs the lock we hold, so the id is recorded before it can arrive.
    u32 id = code == EXE_FILE_OP_FLUSH
                 ? ExeFileFlush(archive->m_conn, EXE_FILE_IO_NOTIFY, IO_FILE_DONT_TRUNCATE, archive)
                 : ExeFileNotify(archive->m_conn, EXE_FILE_IO_NOTIFY, archive);
    archive->m_pendingIo.push_back({id, code, FALSE, FILE_SUCCESS});
}

static void ArchiveFlushCb(void *user) {
    QueueFlushOrNotify(Self(user), EXE_FILE_OP_FLUSH);
}

static void ArchiveNotifyCb(void *user) {
    QueueFlushOrNotify(Self(user), EXE_FILE_OP_NOTIFY);
}

static void ArchiveReadAsyncCb(void *user, u64 offset, void *buffer, unsigned bytes) {
    CExeArchive *archive = Self(user);
    CExeBuffer *active = archive->m_activeBuffer;
    ASSERT(active && buffer == active->Data());
    ExeBufferStartRead(active, archive->m_activeOwner, archive, offset, bytes);
}

static BOOL ArchiveReadSyncCb(void *user, u64 offset, void *buffer, unsigned bytes) {
    if (!bytes)
        return TRUE;
    return ExeFileRead(Self(user)->m_conn, buffer, offset, bytes, EXE_FILE_IO_SYNC, nullptr) == FILE_SUCCESS;
}

static void ArchiveWriteAsyncCb(void *user, u64 offset, const void *buffer, unsigned bytes) {
    if (!bytes)
        return;
    CExeArchive *archive = Self(user);
    CExeBuffer *active = archive->m_activeBuffer;
    if (active && buffer == active->Data()) {
        ExeBufferStartWrite(active, archive->m_activeOwner, archive, offset, bytes, FALSE);
        return;
    }
    // The engine's own tables and header live only for the call.
    CExeBuffer *copy = CExeBuffer::Create(bytes);
    memcpy(copy->Data(), buffer, bytes);
    ExeBufferStartWrite(copy, archive, archive, offset, bytes, FALSE);
    copy->Release();
}

static BOOL ArchiveWriteSyncCb(void *user, u64 offset, const void *buffer, unsigned bytes) {
    if (!bytes)
        return TRUE;
    return ExeFileWrite(Self(user)->m_conn, buffer, offset, bytes, EXE_FILE_IO_SYNC, nullptr) == FILE_SUCCESS;
}

// ---- archives ------------------------------------------------------------------------------------

CExeArchive *ExeArchiveOpen(const char16_t *fullPath, unsigned flags, int *error, ExeArchiveProgressFn progressFn) {
    ASSERT(fullPath);
    ASSERT(error);
    flags |= FILE_OPEN_READ;
    CCritSectLock lock(g_exeFileLock);
    BOOL created;
    CExeArchive *archive =
        (CExeArchive *)ExeFileOpenShared(fullPath, EXE_KIND_ARCHIVE, flags, error, MakeArchive, &created);
    if (!archive)
        return nullptr;
    if (!created) {
        // An engine opened without write callbacks cannot take changes.
        if ((flags & FILE_OPEN_WRITE) && !archive->writable) {
            archive->Release();
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        ++archive->m_openCount;
        return archive;
    }
    archive->writable = (flags & FILE_OPEN_WRITE) && archive->m_openStatus == FILE_SUCCESS;
    BOOL w = archive->writable;
    if (!ArchiveOpen(archive->m_sizeAtOpen, w, w ? ArchiveFlushCb : nullptr, ArchiveReadAsyncCb, ArchiveReadSyncCb,
                     progressFn, w ? ArchiveNotifyCb : nullptr, w ? ArchiveWriteAsyncCb : nullptr,
                     w ? ArchiveWriteSyncCb : nullptr, archive, &archive->m_archiveMgr)) {
        LogMsg(LOG_TYPE_ERROR, u"%s holds no usable archive", fullPath);
        archive->Release();
        *error = FILE_ERROR_BAD_ARCHIVE;
        return nullptr;
    }
    archive->m_openCount = 1;
    return archive;
}

void ExeArchiveClose(CExeArchive *archive) {
    ASSERT(archive);
    CCritSectLock lock(g_exeFileLock);
    ASSERT(archive->m_openCount);
    // The last opener's close commits what is pending; the commit's I/O keeps the object alive
    // until it is on disk.
    if (!--archive->m_openCount && archive->writable) {
        ArchiveSetAutoFlush(archive->m_archiveMgr, TRUE);
    }
    archive->Release();
}

BOOL ExeArchiveHasStream(CExeArchive *archive, u32 fileId, unsigned stream) {
    ASSERT(archive);
    ASSERT(fileId);
    CCritSectLock lock(g_exeFileLock);
    unsigned uniqueStreamId;
    return ArchiveHasStream(archive->m_archiveMgr, fileId, stream, &uniqueStreamId);
}

static CExeStream *FindStream(CExeArchive *archive, u32 fileId, unsigned stream) {
    unsigned uniqueStreamId;
    if (!ArchiveHasStream(archive->m_archiveMgr, fileId, stream, &uniqueStreamId))
        return nullptr;
    auto it = archive->m_hashTable.find(uniqueStreamId);
    return it == archive->m_hashTable.end() ? nullptr : it->second;
}

// A stream that can never be loaded, read as corrupt.
static CExeBuffer *FailedBuffer() {
    CExeBuffer *buffer = CExeBuffer::Create(0);
    buffer->failed = 1;
    return buffer;
}

// Opens a stream for reading: shared when open, else loading starts. One more reference to the
// record and to the archive (the opener's); NULL when the stream does not exist.
static CExeStream *OpenForReading(CExeArchive *archive, u32 fileId, unsigned stream) {
    unsigned uniqueStreamId, bytes, extraBytes;
    if (!ArchiveFindStream(archive->m_archiveMgr, fileId, stream, &uniqueStreamId, &bytes, &extraBytes))
        return nullptr;
    CExeStream *file;
    auto it = archive->m_hashTable.find(uniqueStreamId);
    if (it != archive->m_hashTable.end()) {
        file = it->second;
    } else {
        file = new CExeStream(archive, fileId, stream);
        file->m_uniqueId = uniqueStreamId;
        file->m_set = TRUE;
        archive->m_hashTable[uniqueStreamId] = file;
        if (bytes > EXE_BUFFER_MAX_BYTES || extraBytes > bytes) {
            file->m_buffer = FailedBuffer();
        } else {
            file->m_buffer = CExeBuffer::Create(bytes);
            file->m_buffer->extraBytes = extraBytes;
            if (bytes) {
                archive->m_activeBuffer = file->m_buffer;
                archive->m_activeOwner = file;
                ArchiveReadStream(archive->m_archiveMgr, uniqueStreamId, file->m_buffer->Data(),
                                  &file->m_buffer->m_crc);
                archive->m_activeBuffer = nullptr;
                archive->m_activeOwner = nullptr;
            }
        }
    }
    file->AddRef();
    archive->AddRef();
    return file;
}

// Drops an opener's references.
static void CloseOpened(CExeArchive *archive, CExeStream *file) {
    ASSERT(file->m_archive == archive);
    file->Release();
    archive->Release();
}

BOOL ExeArchiveStreamOpen(CExeArchive *archive, u32 fileId, unsigned stream, unsigned flags, CExeStream **opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(!*opened);
    ASSERT(stream <= 0xFF);
    CCritSectLock lock(g_exeFileLock);
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE))) {
        unsigned uniqueStreamId;
        return ArchiveHasStream(archive->m_archiveMgr, fileId, stream, &uniqueStreamId);
    }
    if (flags & FILE_OPEN_READ) {
        ExeWaitThrottle();
        *opened = OpenForReading(archive, fileId, stream);
        if (!*opened && !(flags & FILE_OPEN_WRITE))
            return FALSE;
    }
    return TRUE;
}

void ExeArchiveStreamClose(CExeArchive *archive, u32 fileId, unsigned stream, CExeStream **opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    (void)stream;
    CCritSectLock lock(g_exeFileLock);
    if (CExeStream *file = *opened) {
        *opened = nullptr;
        CloseOpened(archive, file);
    }
}

BOOL ExeArchiveStreamIsReady(CExeArchive *archive, u32 fileId, unsigned stream) {
    ASSERT(archive);
    ASSERT(fileId);
    CCritSectLock lock(g_exeFileLock);
    CExeStream *file = FindStream(archive, fileId, stream);
    if (!file)
        LogMsg(LOG_TYPE_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
    ASSERT(file);
    return file->m_buffer->m_op != OP_READING;
}

// The stream's buffer, which the caller has locked, failed its checks: an empty failed buffer
// takes its place (readers still holding the old one keep their bytes).
static const void *ReadCorrupt(CExeArchive *archive, CExeStream *file, CExeBuffer *buffer, unsigned *bytes) {
    LogMsg(LOG_TYPE_ERROR, "File 0x%x stream 0x%x is corrupt", file->m_fileId, (unsigned)file->m_stream);
    if (archive->writable && !archive->m_markedCorrupt) {
        archive->m_markedCorrupt = TRUE;
        ArchiveMarkCorrupt(archive->m_archiveMgr);
    }
    CExeBuffer *empty = buffer;
    if (buffer->m_totalBytes || !buffer->failed) {
        empty = FailedBuffer();
        if (file->m_buffer == buffer) {
            file->m_buffer = empty;
            empty->AddRef();
            buffer->Release();
        }
        ExeBufferLock(empty);
        empty->Release();
        ExeBufferUnlock(buffer);
    }
    *bytes = 0;
    return empty->Data();
}

const void *ExeArchiveStreamRead(CExeArchive *archive, u32 fileId, unsigned stream, unsigned *bytes) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(bytes);
    CCritSectLock lock(g_exeFileLock);
    CExeStream *file = FindStream(archive, fileId, stream);
    ASSERT(file);
    for (;;) {
        CExeBuffer *buffer = file->m_buffer;
        ExeBufferLock(buffer);
        if (buffer != file->m_buffer) {
            // Replaced while we waited for it.
            ExeBufferUnlock(buffer);
            continue;
        }
        if (buffer->failed)
            return ReadCorrupt(archive, file, buffer, bytes);
        if (!buffer->extraBytes) {
            *bytes = buffer->m_totalBytes;
            return buffer->Data();
        }
        unsigned dataBytes;
        u32 uncompressedBytes;
        if (!ArchiveStoredFormParse(buffer->Data(), buffer->m_totalBytes, buffer->extraBytes, &dataBytes,
                                    &uncompressedBytes))
            return ReadCorrupt(archive, file, buffer, bytes);
        if (!uncompressedBytes) {
            *bytes = buffer->m_totalBytes - buffer->extraBytes;
            return buffer->Data();
        }
        // The stored size is checked before anything is allocated for it.
        if (!CmpSizesValid(uncompressedBytes, dataBytes) || uncompressedBytes > CMP_MAX_OUTPUT_BYTES)
            return ReadCorrupt(archive, file, buffer, bytes);
        CExeBuffer *expanded = CExeBuffer::Create(uncompressedBytes);
        // Expanding runs outside the lock; our lock count keeps the stored bytes alive.
        g_exeFileLock.Leave();
        BOOL ok = CmpDecompress(expanded->Data(), uncompressedBytes, buffer->Data(), dataBytes, nullptr, 0);
        g_exeFileLock.Enter();
        if (!ok) {
            expanded->Release();
            return ReadCorrupt(archive, file, buffer, bytes);
        }
        if (file->m_buffer != buffer) {
            // Another reader or a write replaced it meanwhile: start again from what is there now.
            expanded->Release();
            ExeBufferUnlock(buffer);
            continue;
        }
        // Later readers get the content directly; the creation reference becomes the record's.
        file->m_buffer = expanded;
        buffer->Release();
        ExeBufferLock(expanded);
        ExeBufferUnlock(buffer);
        *bytes = expanded->m_totalBytes;
        return expanded->Data();
    }
}

// The stored form of content: verbatim, or compressed with its extra record when that saves
// enough. Made outside the lock.
static CExeBuffer *MakeStoredForm(const void *data, unsigned bytes, unsigned flags) {
    CExeBuffer *stored = CExeBuffer::Create(bytes);
    if (!bytes)
        return stored;
    if (flags & EXE_ARCHIVE_WRITE_VERBATIM) {
        memcpy(stored->Data(), data, bytes);
        return stored;
    }
    unsigned compressedBytes = bytes;
    CmpCompress(stored->Data(), &compressedBytes, data, bytes, nullptr, 0, 0);
    unsigned extraBytes;
    unsigned storedBytes = ArchiveStoredFormFinish(stored->Data(), data, bytes, compressedBytes, &extraBytes);
    stored->SetBytes(storedBytes);
    stored->extraBytes = extraBytes;
    return stored;
}

// Under the lock: places a stored form as the stream's content and writes it. With opened, the
// opener's record is tracked there; without, the record lives until its write completes.
static void WriteStored(CExeArchive *archive, u32 fileId, unsigned stream, CExeBuffer *stored, CExeStream **opened,
                        const ArchivePlacement *placed = nullptr) {
    ASSERT(archive->writable);
    archive->m_modified = TRUE;
    CExeStream *file = FindStream(archive, fileId, stream);
    BOOL isNew = !file;
    if (isNew)
        file = new CExeStream(archive, fileId, stream);
    if (opened) {
        if (*opened != file) {
            // A stream opened before its file was deleted is let go for the current one.
            CExeStream *old = *opened;
            file->AddRef();
            archive->AddRef();
            *opened = file;
            if (old)
                CloseOpened(archive, old);
        }
    } else {
        file->AddRef();
    }
    if (file->m_buffer)
        file->m_buffer->Release();
    stored->AddRef();
    file->m_buffer = stored;

    archive->m_activeBuffer = stored;
    archive->m_activeOwner = file;
    unsigned uniqueStreamId;
    ArchiveWriteStream(archive->m_archiveMgr, fileId, stream, &uniqueStreamId, stored->Data(), stored->m_totalBytes,
                       stored->extraBytes, placed);
    archive->m_activeBuffer = nullptr;
    archive->m_activeOwner = nullptr;
    if (isNew) {
        ASSERT(!archive->m_hashTable.count(uniqueStreamId));
        file->m_uniqueId = uniqueStreamId;
        file->m_set = TRUE;
        archive->m_hashTable[uniqueStreamId] = file;
    } else {
        ASSERT(file->GetUniqueStreamId() == uniqueStreamId);
    }
    if (!opened)
        file->Release();
}

// Writes a stored form made outside the lock and drops its creation reference.
static void PlaceStored(CExeArchive *archive, u32 fileId, unsigned stream, CExeBuffer *stored, CExeStream **opened) {
    CCritSectLock lock(g_exeFileLock);
    ExeWaitThrottle();
    WriteStored(archive, fileId, stream, stored, opened);
    stored->Release();
}

void ExeArchiveStreamWrite(CExeArchive *archive, u32 fileId, unsigned stream, const void *data, unsigned bytes,
                           unsigned flags, CExeStream **opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(data || !bytes);
    ASSERT(stream <= 0xFF);
    PlaceStored(archive, fileId, stream, MakeStoredForm(data, bytes, flags), opened);
}

void ExeArchiveStreamWriteTaken(CExeArchive *archive, u32 fileId, unsigned stream, TArray<u8> *data,
                                CExeStream **opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(data);
    ASSERT(stream <= 0xFF);
    PlaceStored(archive, fileId, stream, CExeBuffer::Take(data), opened);
}

BOOL ExeArchiveReserve(CExeArchive *archive, unsigned bytes, ExeArchiveReservation *res) {
    ASSERT(archive && res && !res->archive);
    *res = ExeArchiveReservation{};
    CCritSectLock lock(g_exeFileLock);
    if (!bytes || !archive->writable || !archive->m_archiveMgr)
        return FALSE;
    archive->m_modified = TRUE;
    archive->AddRef();
    res->archive = archive;
    res->offset = ArchiveReserve(archive->m_archiveMgr, bytes);
    res->bytes = bytes;
    return TRUE;
}

constexpr unsigned kReserveWritebackBytes = 4u << 20;

void ExeArchiveReserveAppend(ExeArchiveReservation *res, const void *data, unsigned bytes) {
    ASSERT(res && (data || !bytes));
    if (!res->archive || res->failed || !bytes)
        return;
    if (bytes > res->bytes - res->written ||
        ExeFileWrite(res->archive->m_conn, data, res->offset + res->written, bytes, EXE_FILE_IO_SYNC,
                     nullptr) != FILE_SUCCESS) {
        res->failed = TRUE;
        return;
    }
    // The CRC is taken here, while the bytes are fresh in the cache, rather than in a pass over
    // the whole stream once it is complete.
    res->crc = CrcCompute(res->crc, data, bytes);
    // Each full stretch goes to the disk while the rest arrives: the commit's flush then waits
    // for the last stretch only, not for the whole file.
    const unsigned before = res->written / kReserveWritebackBytes;
    res->written += bytes;
    const unsigned after = res->written / kReserveWritebackBytes;
    if (after != before)
        ExeFileStartWriteback(res->archive->m_conn, res->offset + (u64)before * kReserveWritebackBytes,
                              (u64)(after - before) * kReserveWritebackBytes);
}

// Under the lock.
static void Unreserve(ExeArchiveReservation *res, BOOL placed) {
    if (!res->archive)
        return;
    if (!placed)
        ArchiveUnreserve(res->archive->m_archiveMgr, res->offset, res->bytes);
    res->archive->Release();
    *res = ExeArchiveReservation{};
}

void ExeArchiveReserveCancel(ExeArchiveReservation *res) {
    ASSERT(res);
    CCritSectLock lock(g_exeFileLock);
    Unreserve(res, FALSE);
}

void ExeArchiveStreamWriteReserved(CExeArchive *archive, u32 fileId, unsigned stream,
                                   TArray<u8> *data, ExeArchiveReservation *res,
                                   CExeStream **opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(data && res);
    ASSERT(stream <= 0xFF);
    CExeBuffer *stored = CExeBuffer::Take(data);
    CCritSectLock lock(g_exeFileLock);
    ExeWaitThrottle();
    const BOOL placed = res->archive == archive && !stored->extraBytes &&
                        ExeArchiveReserveHolds(res, stored->m_totalBytes);
    const ArchivePlacement placement{res->offset, res->crc};
    Unreserve(res, placed);
    WriteStored(archive, fileId, stream, stored, opened, placed ? &placement : nullptr);
    stored->Release();
}

BOOL ExeArchiveLinkFile(CExeArchive *archive, u32 linkFileId, u32 existingFileId) {
    ASSERT(archive);
    ASSERT(linkFileId);
    ASSERT(existingFileId);
    CCritSectLock lock(g_exeFileLock);
    u32 lowest, highest;
    if (!ArchiveGetLinkRange(archive->m_archiveMgr, existingFileId, &lowest, &highest))
        return FALSE;
    if (linkFileId == existingFileId)
        return TRUE;
    UnkeyFile(archive, linkFileId, FALSE);
    archive->m_modified = TRUE;
    return ArchiveLinkFile(archive->m_archiveMgr, linkFileId, existingFileId);
}

BOOL ExeArchiveDeleteFile(CExeArchive *archive, u32 fileId) {
    ASSERT(archive);
    ASSERT(fileId);
    CCritSectLock lock(g_exeFileLock);
    UnkeyFile(archive, fileId, FALSE);
    if (!ArchiveDeleteFile(archive->m_archiveMgr, fileId))
        return FALSE;
    archive->m_modified = TRUE;
    return TRUE;
}

BOOL ExeArchiveGetLinkRange(CExeArchive *archive, u32 fileId, u32 *lowest, u32 *highest) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(lowest && highest);
    CCritSectLock lock(g_exeFileLock);
    return ArchiveGetLinkRange(archive->m_archiveMgr, fileId, lowest, highest);
}

void ExeArchiveSetAutoFlush(CExeArchive *archive, BOOL autoFlush) {
    ASSERT(archive);
    CCritSectLock lock(g_exeFileLock);
    ArchiveSetAutoFlush(archive->m_archiveMgr, autoFlush);
}

void ExeArchiveCommit(CExeArchive *archive) {
    ASSERT(archive);
    CCritSectLock lock(g_exeFileLock);
    ArchiveCommit(archive->m_archiveMgr);
}

void ExeArchiveEnumFiles(CExeArchive *archive, TArray<ArchiveFileRecord> *files) {
    ASSERT(archive);
    ASSERT(files);
    CCritSectLock lock(g_exeFileLock);
    ArchiveEnumFiles(archive->m_archiveMgr, files);
}

u64 ExeArchiveGetTime(CExeArchive *archive) {
    ASSERT(archive);
    CCritSectLock lock(g_exeFileLock);
    return archive->m_lastWrite;
}

// ---- copying between archives --------------------------------------------------------------------

// Copies one stream's stored form from src (under the group's highest id) into dst under the
// group's temporary id. A stream whose data failed their check copies nothing.
static void CopyStream(CExeArchive *src, CExeArchive *dst, u32 highestId, unsigned stream) {
    CCritSectLock lock(g_exeFileLock);
    ExeWaitThrottle();
    CExeStream *file = OpenForReading(src, highestId, stream);
    if (!file)
        return;
    CExeBuffer *buffer = file->m_buffer;
    ExeBufferLock(buffer);
    CExeBuffer *copy = nullptr;
    if (!buffer->failed && buffer->m_totalBytes) {
        copy = CExeBuffer::Create(buffer->m_totalBytes);
        memcpy(copy->Data(), buffer->Data(), buffer->m_totalBytes);
        copy->extraBytes = buffer->extraBytes;
    }
    ExeBufferUnlock(buffer);
    CloseOpened(src, file);
    if (!copy)
        return;
    u32 tempId = highestId | ARCHIVE_TEMP_ID;
    ASSERT(!FindStream(dst, tempId, stream));
    WriteStored(dst, tempId, stream, copy, nullptr);
    copy->Release();
}

void ExeArchiveCopyFiles(CExeArchive *src, CExeArchive *dst, TArray<ArchiveFileRecord> *srcFiles,
                         ExeCopyProgressFn progressFn, void *progressParam, BOOL *canceled) {
    ASSERT(src);
    ASSERT(dst);
    ASSERT(srcFiles && srcFiles->Count());
    ASSERT(progressFn);
    ASSERT(canceled);
    TArray<ArchiveFileRecord> dstFiles;
    ExeArchiveEnumFiles(dst, &dstFiles);
    u64 total = ArchiveCopyPlan(srcFiles, &dstFiles);
    *canceled = FALSE;
    {
        CCritSectLock lock(g_exeFileLock);
        ArchiveSetAutoFlush(dst->m_archiveMgr, FALSE);
        ExeSetThrottle(EXE_COPY_THROTTLE_BYTES);
    }
    u64 done = 0;
    for (const ArchiveFileRecord &record : *srcFiles) {
        if (record.copyFlags & FILE_RECORD_COPY) {
            CopyStream(src, dst, record.highestId, record.stream);
            done += record.bytes;
            if (!progressFn(progressParam, done, total)) {
                *canceled = TRUE;
                break;
            }
        }
        if ((record.copyFlags & (FILE_RECORD_COPY | FILE_RECORD_LAST)) == (FILE_RECORD_COPY | FILE_RECORD_LAST)) {
            CCritSectLock lock(g_exeFileLock);
            u32 lowest, highest;
            // The destination's old file goes with all its ids once the copy is there.
            if (ArchiveGetLinkRange(dst->m_archiveMgr, record.highestId | ARCHIVE_TEMP_ID, &lowest, &highest))
                UnkeyFile(dst, record.lowestId, TRUE);
            dst->m_modified = TRUE;
            ArchiveCopyFinishGroup(dst->m_archiveMgr, record.lowestId, record.highestId);
        }
    }
    CCritSectLock lock(g_exeFileLock);
    ExeSetThrottle(0);
    ArchiveSetAutoFlush(dst->m_archiveMgr, TRUE);
}
