// Inside the file layer: buffers, the disk-file objects and the one lock that guards them and the
// archive engines. Only the layer's own sources include this.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <unordered_map>

#include "Base/Os/CritSect.h"
#include "Base/Os/ExeFile.h"
#include "Base/Os/Mem.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Rtl/Handle.h"

class CArchiveMgr;

// Guards every object of the layer and the archive engines. Waits for reads and the throttle's
// sleeps happen outside it.
extern CCritSect g_exeFileLock;

enum : u32 {
    OP_READY   = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};

// One allocation: this header, the data, then a 16-bit zero so that text is always terminated;
// or this header over memory taken from a caller's array, which holds the zero after the data.
// Reference-counted; readers lock it, and the first lock holds a reference.
class alignas(16) CExeBuffer {
public:
    // A buffer of `bytes` data bytes with one reference.
    static CExeBuffer *Create(unsigned bytes);
    // A buffer of data's content with one reference: its memory when it has room for the zero
    // after the content (data is then left empty), else a copy.
    static CExeBuffer *Take(TArray<u8> *data);
    static CExeBuffer *FromData(const void *data);

    u8 *Data() { return m_data; }
    void AddRef() { m_refCount.fetch_add(1); }
    void Release();
    // Sets the data size (at most the allocation) and its terminator.
    void SetBytes(unsigned bytes);
    // Empty and failed: a read or check went wrong, the data read as 0 bytes.
    void MarkFailed();

    std::atomic<int> m_refCount{1};
    u32 failed = 0;
    u32 m_crc = 0;          // the CRC a read must produce; 0: none
    u32 extraBytes = 0;     // extra records at the end of the data
    W9xFile *m_conn = nullptr;  // the operation in flight, for waiting
    u32 m_ioId = 0;
    u32 m_ioBytes = 0;
    unsigned m_lockCount = 0;
    CRefObj *m_owner = nullptr;    // held until the operation in flight completes
    CExeFile *m_ioFile = nullptr;  // the file the operation runs on (kept alive by the owner)
    BOOL m_notify = FALSE;         // a write completion goes to m_ioFile->OnIo
    u32 m_totalBytes = 0;
    u32 m_allocBytes = 0;
    u32 m_op = OP_READY;
    u8 *m_data = (u8 *)(this + 1);
    TArray<u8> m_taken;  // the memory of a taken buffer

private:
    CExeBuffer() = default;
    ~CExeBuffer() = default;
};

// Under the lock. The first lock adds a reference; while the buffer is being read, the lock is
// left and the read waited for.
void ExeBufferLock(CExeBuffer *buffer);
void ExeBufferUnlock(CExeBuffer *buffer);
// Under the lock: queues the buffer's read or write on file's disk file.
void ExeBufferStartRead(CExeBuffer *buffer, CRefObj *owner, CExeFile *file, u64 offset, unsigned bytes);
void ExeBufferStartWrite(CExeBuffer *buffer, CRefObj *owner, CExeFile *file, u64 offset, unsigned bytes,
                         BOOL notify);
// Under the lock: loops while the bytes in flight reach the throttle.
void ExeWaitThrottle();
// Under the lock: 0 turns the throttle off.
void ExeSetThrottle(u64 bytes);
// The largest data size one buffer holds.
constexpr u64 EXE_BUFFER_MAX_BYTES = MAX_ALLOC - 256;

enum : unsigned {
    EXE_KIND_PLAIN   = 0,
    EXE_KIND_ARCHIVE = 1,
};

// An open disk file, shared by every opener of its path. References: each opener, each open
// stream record, a plain file's write queue, and every operation in flight, so the object goes
// only when its I/O has completed. Released only under the lock.
class CExeFile : public CRefObj {
public:
    CExeFile(unsigned kind) : m_kind(kind) {}
    ~CExeFile() override;

    // A flush (EXE_FILE_OP_FLUSH), notify (EXE_FILE_OP_NOTIFY) or write (NOTIFY_FILE_WRITE) that
    // asked for it completed with result (a file error code). Under the lock.
    virtual void OnIo(unsigned code, unsigned result, u32 id) = 0;
    // A write of this file failed, one that asked for no notification.
    virtual void OnWriteFailed() {}

    // Operations whose completion notifies this object.
    void IoBegin();
    void IoEnd();
    // Closes the executive's file (for the destructors).
    void CloseConn(u64 truncateSize);

    std::u16string m_path;
    W9xFile *m_conn = nullptr;
    unsigned m_openStatus = FILE_SUCCESS;  // why a read-only open is read-only
    unsigned m_kind;
    unsigned m_ioCount = 0;
    u64 m_lastWrite = 0;
    u64 m_sizeAtOpen = 0;
    BOOL m_inTable = FALSE;
};

// Under the lock: the object of this kind open at fullPath with one more reference (*created
// FALSE), or a new one from make(), opened by the executive and entered into the open-files
// table, with one reference (*created TRUE). NULL with *error.
typedef CExeFile *(*ExeFileMakeFn)();
CExeFile *ExeFileOpenShared(const char16_t *fullPath, unsigned kind, unsigned flags, int *error,
                            ExeFileMakeFn make, BOOL *created);

// Under the lock: TRUE when the path is open in the layer.
BOOL ExeFileIsOpen(const char16_t *fullPath);

// The executive's completion procedure of every disk file of the layer.
void ExeFileLayerNotify(W9xFile *file, unsigned code, ExeFileNotifyInfo *info, void **fileParam);
