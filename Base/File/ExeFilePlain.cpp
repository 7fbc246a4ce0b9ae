// Plain disk files: read whole as soon as they are opened, written through a queue that keeps one
// write or flush in flight at a time, in order.
#include <string.h>

#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"
#include "Base/File/ExeFileInt.h"
#include "Base/Rtl/Log.h"

namespace {

struct PlainOp {
    u64 offset;
    u32 bytes;
    BOOL flushBeforeIssue;
    CExeBuffer *buffer;  // NULL: a truncation at offset
};

}  // namespace

class CExeStandalone final : public CExeFile {
public:
    CExeStandalone() : CExeFile(EXE_KIND_PLAIN) {}
    ~CExeStandalone() override;

    void OnIo(unsigned code, unsigned result, u32 id) override;
    void Queue(u64 offset, CExeBuffer *buffer, u32 bytes, BOOL flushBeforeIssue);
    void QueueTruncate(u64 size);
    void IssueFlush(u64 truncateSize);

    CExeBuffer *m_buffer = nullptr;  // the whole content; NULL when not opened for reading
    unsigned m_flushCount = 0;
    unsigned m_writeCount = 0;
    std::deque<PlainOp> m_queue;
    u64 m_writtenEnd = 0;   // the file's size at open, then the largest end written or the last cut
    u64 m_contentSize = 0;  // the size at open, then the byte count of the last write
    unsigned m_flushResult = FILE_SUCCESS;  // of the last flush: the first failed write, if any

private:
    void Issue(const PlainOp &op);
};

static CExeFile *MakeStandalone() {
    return new CExeStandalone;
}

CExeStandalone::~CExeStandalone() {
    for (const PlainOp &op : m_queue)
        if (op.buffer)
            op.buffer->Release();
    if (m_buffer)
        m_buffer->Release();
    CloseConn(m_writtenEnd > m_contentSize ? m_contentSize : IO_FILE_DONT_TRUNCATE);
}

void CExeStandalone::IssueFlush(u64 truncateSize) {
    ++m_flushCount;
    IoBegin();
    ExeFileFlush(m_conn, EXE_FILE_IO_NOTIFY, truncateSize, this);
}

void CExeStandalone::Issue(const PlainOp &op) {
    if (op.buffer) {
        ASSERT(!m_writeCount);
        ++m_writeCount;
        if (op.offset + op.bytes > m_writtenEnd)
            m_writtenEnd = op.offset + op.bytes;
        ExeBufferStartWrite(op.buffer, this, this, op.offset, op.bytes, TRUE);
        op.buffer->Release();
    } else {
        m_writtenEnd = op.offset;
        IssueFlush(op.offset);
    }
}

void CExeStandalone::Queue(u64 offset, CExeBuffer *buffer, u32 bytes, BOOL flushBeforeIssue) {
    BOOL truncate = buffer == nullptr;
    ASSERT(!truncate || (!bytes && !flushBeforeIssue));
    if (buffer)
        buffer->AddRef();
    PlainOp op{offset, bytes, flushBeforeIssue, buffer};
    BOOL idle = !m_flushCount && !m_writeCount;
    if (idle && m_queue.empty() && !flushBeforeIssue) {
        Issue(op);
        return;
    }
    if (m_queue.empty())
        AddRef();
    m_queue.push_back(op);
    if (flushBeforeIssue && idle)
        IssueFlush(IO_FILE_DONT_TRUNCATE);
}

void CExeStandalone::QueueTruncate(u64 size) {
    Queue(size, nullptr, 0, FALSE);
}

void CExeStandalone::OnIo(unsigned code, unsigned result, u32) {
    if (code == EXE_FILE_OP_FLUSH) {
        ASSERT(m_flushCount);
        --m_flushCount;
        m_flushResult = result;
    } else if (code == NOTIFY_FILE_WRITE) {
        ASSERT(m_writeCount);
        --m_writeCount;
    } else {
        return;
    }
    if (m_queue.empty())
        return;
    PlainOp &first = m_queue.front();
    if (code == NOTIFY_FILE_WRITE && first.flushBeforeIssue) {
        first.flushBeforeIssue = FALSE;
        IssueFlush(IO_FILE_DONT_TRUNCATE);
        return;
    }
    if (code == NOTIFY_FILE_WRITE || !m_flushCount) {
        PlainOp op = first;
        m_queue.pop_front();
        Issue(op);
        // The queue's reference goes last: this object may end here.
        if (m_queue.empty())
            Release();
    }
}

CExeStandalone *ExeStandaloneOpen(const char16_t *fullPath, unsigned flags, int *error) {
    ASSERT(fullPath);
    ASSERT(error);
    CCritSectLock lock(g_exeFileLock);
    ExeWaitThrottle();
    BOOL created;
    CExeStandalone *file =
        (CExeStandalone *)ExeFileOpenShared(fullPath, EXE_KIND_PLAIN, flags, error, MakeStandalone, &created);
    if (!file)
        return nullptr;
    if (created) {
        file->m_writtenEnd = file->m_sizeAtOpen;
        file->m_contentSize = file->m_sizeAtOpen;
    }
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        // The content is read into one buffer: a file that does not fit one is refused.
        if (file->m_contentSize > EXE_BUFFER_MAX_BYTES) {
            LogMsg(LOG_TYPE_ERROR, u"%s is too large to read (%llu bytes)", fullPath,
                   (unsigned long long)file->m_contentSize);
            *error = FILE_ERROR_ACCESS;
            file->Release();
            return nullptr;
        }
        file->m_buffer = CExeBuffer::Create((unsigned)file->m_contentSize);
        if (file->m_contentSize)
            ExeBufferStartRead(file->m_buffer, file, file, 0, (unsigned)file->m_contentSize);
    }
    return file;
}

void ExeStandaloneClose(CExeStandalone *file) {
    ASSERT(file);
    CCritSectLock lock(g_exeFileLock);
    file->Release();
}

u64 ExeStandaloneGetTime(CExeStandalone *file) {
    ASSERT(file);
    CCritSectLock lock(g_exeFileLock);
    return file->m_lastWrite;
}

BOOL ExeStandaloneIsReady(CExeStandalone *file) {
    ASSERT(file);
    CCritSectLock lock(g_exeFileLock);
    ASSERT(file->m_buffer);
    return file->m_buffer->m_op != OP_READING;
}

const void *ExeStandaloneRead(CExeStandalone *file, unsigned *bytes) {
    ASSERT(file);
    ASSERT(bytes);
    CCritSectLock lock(g_exeFileLock);
    CExeBuffer *buffer = file->m_buffer;
    ASSERT(buffer);
    ExeBufferLock(buffer);
    *bytes = buffer->m_totalBytes;
    return buffer->Data();
}

void ExeStandaloneWrite(CExeStandalone *file, const void *data, unsigned bytes, BOOL orderedReplace) {
    ASSERT(file);
    ASSERT(data || !bytes);
    // The copy is made before the lock is taken: it may be large.
    CExeBuffer *content = CExeBuffer::Create(bytes);
    if (bytes)
        memcpy(content->Data(), data, bytes);
    CExeBuffer *tail = nullptr;

    CCritSectLock lock(g_exeFileLock);
    ExeWaitThrottle();
    if (file->m_buffer)
        file->m_buffer->Release();
    file->m_buffer = content;
    u64 size = file->m_contentSize;
    if (bytes < size) {
        // Always cut after writing, ordered or not: a crash must never leave the old tail behind
        // the new content.
        if (bytes)
            file->Queue(0, content, bytes, FALSE);
        file->QueueTruncate(bytes);
    } else if (orderedReplace && bytes > size) {
        unsigned head = (unsigned)size;
        tail = CExeBuffer::Create(bytes - head);
        memcpy(tail->Data(), (const u8 *)data + head, bytes - head);
        file->Queue(size, tail, bytes - head, FALSE);
        tail->Release();
        if (head)
            file->Queue(0, content, head, TRUE);
    } else if (bytes) {
        file->Queue(0, content, bytes, FALSE);
    }
    file->m_contentSize = bytes;
}

BOOL ExeStandaloneFlush(CExeStandalone *file) {
    ASSERT(file);
    CCritSectLock lock(g_exeFileLock);
    // Saves are rare and small: waiting by polling keeps the write queue as it is.
    auto waitIdle = [&] {
        while (!file->m_queue.empty() || file->m_writeCount || file->m_flushCount) {
            g_exeFileLock.Leave();
            ExeSleep(1);
            g_exeFileLock.Enter();
        }
    };
    waitIdle();
    file->m_flushResult = FILE_SUCCESS;
    file->IssueFlush(IO_FILE_DONT_TRUNCATE);
    waitIdle();
    return file->m_flushResult == FILE_SUCCESS;
}

BOOL ExeStandaloneDelete(const char16_t *fullPath, int *error) {
    ASSERT(fullPath);
    ASSERT(error);
    CCritSectLock lock(g_exeFileLock);
    if (ExeFileIsOpen(fullPath)) {
        *error = FILE_ERROR_SHARING;
        return FALSE;
    }
    if (!ExeFileDelete(fullPath)) {
        *error = FILE_ERROR_ACCESS;
        return FALSE;
    }
    return TRUE;
}
