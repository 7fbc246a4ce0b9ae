// The file layer's shared parts: its lock, buffers, the open-files table, the completion
// procedure, the copy throttle and the text conversion.
#include <string.h>

#include <atomic>
#include <new>
#include <unordered_map>

#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"
#include "Base/Os/MemAdvise.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Crc.h"
#include "Base/File/ExeFileInt.h"
#include "Base/Rtl/Log.h"

CCritSect g_exeFileLock;

static u64 s_bytesInFlight;
static u64 s_throttle;

// Keyed by the full path, compared exactly: Linux file names are case-sensitive.
typedef std::unordered_map<std::u16string, CExeFile *> ExeOpenFiles;
static ExeOpenFiles *OpenFiles() {
    // Never destroyed: files may still close during exit.
    static ExeOpenFiles *s_files = new ExeOpenFiles;
    return s_files;
}

// How long an open that meets the lock of a file closed here waits for that file to let go.
constexpr unsigned EXE_REOPEN_WAIT_MS = 30000;

// ---- buffers -------------------------------------------------------------------------------------

CExeBuffer *CExeBuffer::Create(unsigned bytes) {
    ASSERT(bytes <= EXE_BUFFER_MAX_BYTES);
    void *memory = ALLOC(sizeof(CExeBuffer) + (size_t)bytes + sizeof(char16_t));
    // Every buffer is filled whole, by a read or by the stored form of a write.
    MemAdviseFilledWhole(memory, bytes);
    static_assert(sizeof(CExeBuffer) + sizeof(char16_t) <= 256);
    CExeBuffer *buffer = new (memory) CExeBuffer;
    buffer->m_allocBytes = bytes;
    buffer->SetBytes(bytes);
    return buffer;
}

// Taken buffers by their data: their header is not in front of the data. Few at a time (one per
// large download in flight), so the common lookup is of an empty table.
static CCritSect s_takenLock;
static std::unordered_map<const void *, CExeBuffer *> *s_taken;
static std::atomic<unsigned> s_takenCount;

CExeBuffer *CExeBuffer::Take(TArray<u8> *data) {
    unsigned bytes = data->Count();
    if (!bytes || data->Alloc() - bytes < EXE_BUFFER_SPARE_BYTES) {
        CExeBuffer *copy = Create(bytes);
        if (bytes)
            memcpy(copy->Data(), data->Ptr(), bytes);
        data->Free();
        return copy;
    }
    CExeBuffer *buffer = new (ALLOC(sizeof(CExeBuffer))) CExeBuffer;
    buffer->m_taken = std::move(*data);
    buffer->m_data = buffer->m_taken.Ptr();
    buffer->m_allocBytes = bytes;
    // The terminator lies in the array's spare room.
    buffer->m_data[bytes] = 0;
    buffer->m_data[bytes + 1] = 0;
    buffer->m_totalBytes = bytes;
    CCritSectLock lock(s_takenLock);
    if (!s_taken)
        s_taken = new std::unordered_map<const void *, CExeBuffer *>;
    (*s_taken)[buffer->m_data] = buffer;
    s_takenCount.fetch_add(1);
    return buffer;
}

CExeBuffer *CExeBuffer::FromData(const void *data) {
    ASSERT(data);
    if (s_takenCount.load()) {
        CCritSectLock lock(s_takenLock);
        auto it = s_taken->find(data);
        if (it != s_taken->end())
            return it->second;
    }
    return (CExeBuffer *)data - 1;
}

void CExeBuffer::Release() {
    int prevCount = m_refCount.fetch_sub(1);
    ASSERT(prevCount > 0);
    if (prevCount == 1) {
        if (m_taken.Count()) {
            CCritSectLock lock(s_takenLock);
            s_taken->erase(m_data);
            s_takenCount.fetch_sub(1);
        }
        this->~CExeBuffer();
        FREE(this);
    }
}

void CExeBuffer::SetBytes(unsigned bytes) {
    ASSERT(bytes <= m_allocBytes);
    m_totalBytes = bytes;
    Data()[bytes] = 0;
    Data()[bytes + 1] = 0;
}

void CExeBuffer::MarkFailed() {
    failed = 1;
    extraBytes = 0;
    SetBytes(0);
}

void ExeBufferLock(CExeBuffer *buffer) {
    if (!buffer->m_lockCount++)
        buffer->AddRef();
    while (buffer->m_op == OP_READING) {
        W9xFile *conn = buffer->m_conn;
        u32 id = buffer->m_ioId;
        // The lock count keeps the buffer alive while the lock is left.
        g_exeFileLock.Leave();
        ExeFileWait(conn, id, -1);
        g_exeFileLock.Enter();
    }
}

void ExeBufferUnlock(CExeBuffer *buffer) {
    ASSERT(buffer->m_lockCount);
    if (!--buffer->m_lockCount)
        buffer->Release();
}

void ExeBufferRelease(const void *data) {
    CCritSectLock lock(g_exeFileLock);
    ExeBufferUnlock(CExeBuffer::FromData(data));
}

static void StartIo(CExeBuffer *buffer, CRefObj *owner, CExeFile *file, unsigned bytes, u32 op) {
    ASSERT(buffer->m_op == OP_READY);
    buffer->AddRef();
    owner->AddRef();
    buffer->m_owner = owner;
    buffer->m_ioFile = file;
    buffer->m_conn = file->m_conn;
    buffer->m_ioBytes = bytes;
    buffer->m_op = op;
    s_bytesInFlight += bytes;
}

void ExeBufferStartRead(CExeBuffer *buffer, CRefObj *owner, CExeFile *file, u64 offset, unsigned bytes) {
    ASSERT(buffer->m_totalBytes == bytes);
    ASSERT(bytes);
    StartIo(buffer, owner, file, bytes, OP_READING);
    buffer->failed = 0;
    buffer->m_notify = FALSE;
    // Completion takes the lock we hold, so m_ioId is set before anyone waits on it.
    buffer->m_ioId = ExeFileRead(file->m_conn, buffer->Data(), offset, bytes, EXE_FILE_IO_NOTIFY, buffer);
}

void ExeBufferStartWrite(CExeBuffer *buffer, CRefObj *owner, CExeFile *file, u64 offset, unsigned bytes,
                         BOOL notify) {
    ASSERT(bytes && bytes <= buffer->m_totalBytes);
    ASSERT(!buffer->m_crc);
    StartIo(buffer, owner, file, bytes, OP_WRITING);
    buffer->m_notify = notify;
    buffer->m_ioId = ExeFileWrite(file->m_conn, buffer->Data(), offset, bytes, EXE_FILE_IO_NOTIFY, buffer);
}

static void CompleteBuffer(CExeBuffer *buffer, unsigned code, const ExeFileNotifyInfo *info) {
    // The data are ours alone until the operation completes: check them before taking the lock.
    BOOL crcFailed = FALSE;
    if (code == NOTIFY_FILE_READ && info->result == FILE_SUCCESS && buffer->m_crc)
        crcFailed = CrcCompute(0, buffer->Data(), buffer->m_totalBytes) != buffer->m_crc;

    CCritSectLock lock(g_exeFileLock);
    ASSERT(buffer->m_op == (code == NOTIFY_FILE_READ ? OP_READING : OP_WRITING));
    s_bytesInFlight -= buffer->m_ioBytes;
    CRefObj *owner = buffer->m_owner;
    CExeFile *file = buffer->m_ioFile;
    BOOL notify = buffer->m_notify;
    buffer->m_owner = nullptr;
    buffer->m_ioFile = nullptr;
    buffer->m_conn = nullptr;
    buffer->m_ioId = 0;
    buffer->m_ioBytes = 0;
    buffer->m_notify = FALSE;
    buffer->m_op = OP_READY;
    if (code == NOTIFY_FILE_READ) {
        if (info->result != FILE_SUCCESS) {
            // A failed read never passes for data (the system fills the buffer with zeros).
            LogMsg(LOG_TYPE_ERROR, u"Read of %s at %llu failed (%u)", file->m_path.c_str(),
                   (unsigned long long)info->offset, info->result);
            buffer->MarkFailed();
        } else if (crcFailed) {
            buffer->MarkFailed();
        }
        buffer->m_crc = 0;
    } else if (notify) {
        file->OnIo(NOTIFY_FILE_WRITE, info->result, info->id);
    } else if (info->result != FILE_SUCCESS) {
        file->OnWriteFailed();
    }
    owner->Release();
    buffer->Release();
}

void ExeFileLayerNotify(W9xFile *, unsigned code, ExeFileNotifyInfo *info, void **) {
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
        CompleteBuffer((CExeBuffer *)info->param, code, info);
    } else {
        CCritSectLock lock(g_exeFileLock);
        CExeFile *file = (CExeFile *)info->param;
        file->OnIo(code, info->result, info->id);
        file->IoEnd();
    }
}

// ---- throttle ------------------------------------------------------------------------------------

void ExeWaitThrottle() {
    for (unsigned ms = 0; s_throttle && s_bytesInFlight >= s_throttle; ms = 1) {
        g_exeFileLock.Leave();
        ExeSleep(ms);
        g_exeFileLock.Enter();
    }
}

u64 ExeFileGetBytesInFlight() {
    CCritSectLock lock(g_exeFileLock);
    return s_bytesInFlight;
}

void ExeSetThrottle(u64 bytes) {
    s_throttle = bytes;
}

void ExeFileSetThrottleForTest(u64 bytes) {
    CCritSectLock lock(g_exeFileLock);
    s_throttle = bytes;
}

// ---- disk-file objects ---------------------------------------------------------------------------

CExeFile::~CExeFile() {
    if (m_inTable)
        OpenFiles()->erase(m_path);
}

void CExeFile::CloseConn(u64 truncateSize) {
    if (!m_conn)
        return;
    ExeFileClose(m_conn, truncateSize);
    m_conn = nullptr;
}

void CExeFile::IoBegin() {
    if (!m_ioCount++)
        AddRef();
}

void CExeFile::IoEnd() {
    ASSERT(m_ioCount);
    if (!--m_ioCount)
        Release();
}

// Under the lock: TRUE when an open of fullPath met the lock of a file closed here moments ago
// and that file has now let go (waited for with the lock left), so the open should be tried again.
static BOOL WaitForOwnClose(const char16_t *fullPath, u64 releasesBefore) {
    g_exeFileLock.Leave();
    BOOL waited = ExeFileWaitOwnClose(fullPath, EXE_REOPEN_WAIT_MS, releasesBefore);
    g_exeFileLock.Enter();
    return waited;
}

CExeFile *ExeFileOpenShared(const char16_t *fullPath, unsigned kind, unsigned flags, int *error,
                            ExeFileMakeFn make, BOOL *created) {
    *created = FALSE;
    ExeOpenFiles *files = OpenFiles();
    for (;;) {
        auto it = files->find(fullPath);
        if (it != files->end()) {
            CExeFile *file = it->second;
            if (file->m_kind != kind) {
                *error = FILE_ERROR_SHARING;
                return nullptr;
            }
            if ((flags & FILE_OPEN_WRITE) && file->m_openStatus != FILE_SUCCESS) {
                *error = (int)file->m_openStatus;
                return nullptr;
            }
            file->AddRef();
            return file;
        }

        unsigned exeFlags = 0;
        if (flags & FILE_OPEN_WRITE)
            exeFlags |= EXE_FILE_OPEN_WRITE;
        if (flags & FILE_OPEN_READ_ONLY)
            exeFlags |= EXE_FILE_OPEN_READ_ONLY;
        unsigned status = FILE_SUCCESS;
        u64 size = 0, lastWrite = 0;
        u64 releasesBefore = ExeFileGetReleaseCount();
        W9xFile *conn = ExeFileOpen(fullPath, ExeFileLayerNotify, &status, exeFlags, nullptr, &size, &lastWrite);
        BOOL locked = status == FILE_ERROR_SHARING && !(flags & FILE_OPEN_READ_ONLY);
        if (locked && WaitForOwnClose(fullPath, releasesBefore)) {
            if (conn)
                ExeFileClose(conn, IO_FILE_DONT_TRUNCATE);
            continue;
        }
        if (!conn) {
            *error = (int)status;
            return nullptr;
        }
        CExeFile *file = make();
        file->m_path = fullPath;
        file->m_conn = conn;
        file->m_sizeAtOpen = size;
        file->m_lastWrite = lastWrite;
        file->m_openStatus = status;
        file->AddRef();
        (*files)[file->m_path] = file;
        file->m_inTable = TRUE;
        *created = TRUE;
        return file;
    }
}

BOOL ExeFileIsOpen(const char16_t *fullPath) {
    return OpenFiles()->count(fullPath) != 0;
}

void ExeFileWaitClosedForTest(const char16_t *fullPath) {
    ExeFileWaitClosed(fullPath);
}

void ExeFileWaitClosed(const char16_t *fullPath) {
    for (;;) {
        {
            CCritSectLock lock(g_exeFileLock);
            if (!ExeFileIsOpen(fullPath))
                return;
        }
        ExeSleep(1);
    }
}

// ---- text ----------------------------------------------------------------------------------------

// Windows-1252 at 0x80 to 0x9F; the five unassigned bytes keep their C1 values.
static const char16_t s_cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// UTF-8 into dst (room for bytes units); FALSE when the bytes are not valid UTF-8.
static BOOL DecodeUtf8(char16_t *dst, const u8 *src, unsigned bytes, unsigned *units) {
    const u8 *p = src, *end = src + bytes;
    // A UTF-8 byte-order mark gives way to the UTF-16 one.
    if (bytes >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    unsigned n = 0;
    while (p < end) {
        if (*p < 0x80) {
            dst[n++] = *p++;
            continue;
        }
        u32 cp = OsUtf8Decode(&p, (size_t)(end - p), 0);
        if (cp == OS_UTF8_INVALID)
            return FALSE;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            dst[n++] = (char16_t)(0xD800 + (cp >> 10));
            dst[n++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            dst[n++] = (char16_t)cp;
        }
    }
    *units = n;
    return TRUE;
}

const char16_t *ExeTextFromBuffer(const void *data, unsigned bytes, unsigned *outBytes) {
    ASSERT(data);
    ASSERT(outBytes);
    const u8 *src = (const u8 *)data;
    if (bytes >= 2 && src[0] == 0xFF && src[1] == 0xFE) {
        *outBytes = bytes;
        return (const char16_t *)data;
    }
    CExeBuffer *text;
    if (bytes >= 2 && src[0] == 0xFE && src[1] == 0xFF) {
        text = CExeBuffer::Create(bytes);
        u8 *dst = text->Data();
        for (unsigned i = 0; i + 1 < bytes; i += 2) {
            dst[i] = src[i + 1];
            dst[i + 1] = src[i];
        }
        if (bytes & 1)
            dst[bytes - 1] = src[bytes - 1];
    } else if (bytes >= EXE_BUFFER_MAX_BYTES / 2) {
        LogMsg(LOG_TYPE_ERROR, "Text of %u bytes is too large to convert", bytes);
        text = CExeBuffer::Create(2);
        *(char16_t *)text->Data() = 0xFEFF;
    } else {
        // The mark, at most one unit per byte, and the buffer's own terminator.
        text = CExeBuffer::Create(2 * bytes + 2);
        char16_t *dst = (char16_t *)text->Data();
        dst[0] = 0xFEFF;
        unsigned units;
        if (!DecodeUtf8(dst + 1, src, bytes, &units)) {
            for (unsigned i = 0; i < bytes; ++i)
                dst[i + 1] = src[i] >= 0x80 && src[i] < 0xA0 ? s_cp1252High[src[i] - 0x80] : src[i];
            units = bytes;
        }
        text->SetBytes(2 * (units + 1));
    }
    CCritSectLock lock(g_exeFileLock);
    ExeBufferUnlock(CExeBuffer::FromData(data));
    // Created with one reference, which the first lock's reference replaces.
    ExeBufferLock(text);
    text->Release();
    *outBytes = text->m_totalBytes;
    return (const char16_t *)text->Data();
}
