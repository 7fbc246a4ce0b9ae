// Asynchronous disk files on the worker queue.
#include "Base/Os/ExeFile.h"
#include "Base/Os/ExeFileWriteback.h"
#include "Base/Os/OsSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeApi.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// ---- error mapping -------------------------------------------------------------------------------

static const struct {
    int err;
    unsigned code;
} s_errorMap[] = {
    {0, FILE_SUCCESS},
    {ENOENT, FILE_ERROR_NOT_FOUND},
    {EISDIR, FILE_ERROR_NOT_FOUND},  // not a disk file
    {ENOTDIR, FILE_ERROR_PATH},
    {ENAMETOOLONG, FILE_ERROR_PATH},
    {ELOOP, FILE_ERROR_PATH},
    {EINVAL, FILE_ERROR_PATH},
    {ENETUNREACH, FILE_ERROR_PATH},
    {EHOSTUNREACH, FILE_ERROR_PATH},
    {EACCES, FILE_ERROR_ACCESS},
    {EPERM, FILE_ERROR_ACCESS},
    {EROFS, FILE_ERROR_ACCESS},
    {EEXIST, FILE_ERROR_ACCESS},
    {EWOULDBLOCK, FILE_ERROR_SHARING},  // the lock is held by another opener
    {ETXTBSY, FILE_ERROR_SHARING},
};

// Searches s_errorMap from the top. An errno without a row is logged and becomes FILE_ERROR_PATH,
// so a nonzero errno never comes back as success: EWOULDBLOCK from a held lock gives 5, EIO has no
// row and gives 3.
unsigned ExeIoMapError(int err) {
    for (const auto &entry : s_errorMap)
        if (entry.err == err)
            return entry.code;
    LogMsg(LOG_TYPE_PERF, "Unexpected Win32 error [%#x]", (unsigned)err);
    return FILE_ERROR_PATH;
}

// Call it straight after the failing call, before anything else can change errno.
unsigned ExeIoMapLastError() {
    return ExeIoMapError(errno);
}

// ---- files closed but still finishing their operations ------------------------------------------

struct ExeFileIdentity {
    // Inode numbers repeat across devices, so both fields are needed. Compared this way, two paths
    // that lead to one file (links) are the same file.
    dev_t dev;
    ino_t ino;
    bool operator==(const ExeFileIdentity &) const = default;
};

// Files whose opener has closed them while the object still exists. MarkClosing adds an identity,
// the destructor takes it out, and ExeFileWaitOwnClose waits for that. Read-only opens share their
// lock, so one identity can be in the list several times, once per closed object.
struct ExeClosingFiles {
    std::mutex lock;  // taken last: nothing is called while it is held
    std::condition_variable released;
    std::vector<ExeFileIdentity> files;
    // Grows with each removal, under the same lock, so a caller can tell that a file let go before
    // it came to look.
    u64 releases = 0;
};

// C++ makes the first-use initialisation of a local static thread-safe, so callers on several
// threads may race to it.
static ExeClosingFiles *ClosingFiles() {
    // Never destroyed: files may still close during exit.
    static ExeClosingFiles *s_closing = new ExeClosingFiles;
    return s_closing;
}

// ---- the file object -----------------------------------------------------------------------------

struct ExeFileRequest {
    unsigned code;
    // Any nonzero value makes Execute call the notify procedure.
    u32 notify;
    // Handed to the notify procedure itself, after Execute has filled in result and id.
    ExeFileNotifyInfo info;
};
// ExeQueueOpCopy copies the request as raw bytes into a fixed record, hence both checks. With
// 8-byte pointers the request takes 8 + 48 = 56 of the 64 bytes, which leaves room for one more
// 8-byte field.
static_assert(sizeof(ExeFileRequest) <= EXE_QUEUE_REQUEST_BYTES);
static_assert(std::is_trivially_copyable_v<ExeFileRequest>);

// One open file: a descriptor, the flock that lives and dies with it, and the procedure to notify.
// Queued operations come in through Execute under m_lock, while synchronous ones call Read and
// Write directly on the caller's thread without it. Both use pread and pwrite with their own
// offsets, so there is no shared file position to disturb, but the caller must order overlapping
// transfers itself.
class W9xFile final : public CExeQueued {
public:
    // Takes over fd, which the destructor closes. The identity comes from the opened descriptor's
    // fstat, so a later rename of the path does not change it. The path is copied because the
    // opener's text is a local buffer; here it serves messages and fault injection.
    W9xFile(int fd, const struct stat &st, const char *path, ExeFileNotifyProc notifyProc, void *param)
        : m_fd(fd), m_identity{st.st_dev, st.st_ino}, m_notifyProc(notifyProc), m_param(param) {
        m_path = (char *)ALLOC(strlen(path) + 1);
        strcpy(m_path, path);
    }

    void Execute(void *request, CCritSect *opLock, u32 id) override;
    // Requests live in the queue's records (ExeQueueOpCopy): nothing to free.
    void FreeRequest(void *) override {}

    void StartWriteback(u64 offset, u64 bytes) {
        // A hint: a failure leaves the pages to the next flush, which reports its own errors.
        sync_file_range(m_fd, (off64_t)offset, (off64_t)bytes, SYNC_FILE_RANGE_WRITE);
    }

    unsigned Read(u64 offset, void *buffer, unsigned bytes);
    unsigned Write(u64 offset, const void *buffer, unsigned bytes);
    unsigned SetEnd(u64 size);
    unsigned Flush(u64 truncateSize);
    // The opener lets go; the descriptor stays until the queued operations have run.
    void MarkClosing();

private:
    ~W9xFile() override {
        // Closed before the identity leaves the list: a waiter woken below tries its open again at
        // once and must find the lock gone.
        close(m_fd);
        FREE(m_path);
        if (m_closing) {
            ExeClosingFiles *closing = ClosingFiles();
            std::lock_guard<std::mutex> lock(closing->lock);
            auto it = std::find(closing->files.begin(), closing->files.end(), m_identity);
            ASSERT(it != closing->files.end());
            // Takes out one entry only. Another closed object of the same file keeps its own, and
            // waiters go on waiting for it.
            closing->files.erase(it);
            ++closing->releases;
            closing->released.notify_all();
        }
    }
    unsigned Failed(const char *what, int err);

    // Held while a queued operation does its I/O, but not during its notification.
    CCritSect m_lock;
    int m_fd;
    ExeFileIdentity m_identity;
    // Set before the opener's reference is dropped, so the destructor knows whether an entry is
    // waiting to be removed.
    bool m_closing = false;
    char *m_path;
    ExeFileNotifyProc m_notifyProc;
    // The notify procedure gets the address of this field, so it can replace the value for later
    // notifications.
    void *m_param;
    // The first failed write, reported by every later flush so that nothing commits over it.
    std::atomic<unsigned> m_writeError{FILE_SUCCESS};
};

// Must come before the opener's Release: after that a worker may drop the last reference at any
// moment, and the destructor expects to find the entry.
void W9xFile::MarkClosing() {
    ExeClosingFiles *closing = ClosingFiles();
    std::lock_guard<std::mutex> lock(closing->lock);
    closing->files.push_back(m_identity);
    m_closing = true;
}

// err is passed in rather than read from errno here, so logging cannot disturb the value that is
// mapped.
unsigned W9xFile::Failed(const char *what, int err) {
    LogMsg(LOG_TYPE_ERROR, "%s(%s) failed: %s", what, m_path, strerror(err));
    return ExeIoMapError(err);
}

// Loops because pread may return less than asked. Reading 64 bytes at offset 80 of a 100-byte file
// gets 20, then 0 for the end of file; the other 44 are zeroed and the result is FILE_SUCCESS.
// After an error the bytes already read stay and only the rest is zeroed.
unsigned W9xFile::Read(u64 offset, void *buffer, unsigned bytes) {
    u8 *dst = (u8 *)buffer;
    unsigned done = 0;
    unsigned result = FILE_SUCCESS;
    while (done < bytes) {
        ssize_t n = OsFsInjected(OS_FS_READ, m_path) ? -1 : pread(m_fd, dst + done, bytes - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = Failed("read", errno);
            break;
        }
        if (!n)
            break;  // end of file
        done += (unsigned)n;
    }
    // Past the end of file (or after a failure) the caller sees zeros, never stale bytes.
    if (done < bytes)
        memset(dst + done, 0, bytes - done);
    return result;
}

// Does not return, so Write's callers never see a full disk as an error code.
[[noreturn]] static void DiskFull() {
    static const char kText[] = "Disk full!\n";
    // The size less one leaves out the terminator: 11 bytes are written.
    ssize_t ignored = write(STDERR_FILENO, kText, sizeof(kText) - 1);
    (void)ignored;
    OsShowMessageBox("Disk full!");
    MemDisableLeakReport();
    // Not exit(): the exit list would wait for the queue this worker is running.
    _exit(1);
}

unsigned W9xFile::Write(u64 offset, const void *buffer, unsigned bytes) {
    const u8 *src = (const u8 *)buffer;
    unsigned done = 0;
    while (done < bytes) {
        ssize_t n = OsFsInjected(OS_FS_WRITE, m_path) ? -1 : pwrite(m_fd, src + done, bytes - done, (off_t)(offset + done));
        // Interrupted before anything was transferred: try again with done unchanged.
        if (n < 0 && errno == EINTR)
            continue;
        // A pwrite that returns 0 sets no errno and would keep the loop going for ever, so it
        // counts as EIO.
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            // An exhausted quota is treated like a full disk.
            if (err == ENOSPC || err == EDQUOT)
                DiskFull();
            unsigned code = Failed("write", err);
            // The exchange succeeds only while m_writeError is still FILE_SUCCESS, so the first
            // failure stays: after a 3, a later 4 changes nothing. It needs a local to compare
            // with, because a failed exchange overwrites that operand. Atomic, as synchronous
            // writes may fail on other threads at the same time.
            unsigned none = FILE_SUCCESS;
            m_writeError.compare_exchange_strong(none, code);
            return code;
        }
        done += (unsigned)n;
    }
    return FILE_SUCCESS;
}

unsigned W9xFile::SetEnd(u64 size) {
    // off_t is signed, so a larger size would turn negative in the cast. EFBIG has no row in the
    // table and is reported as FILE_ERROR_PATH.
    if (size > (u64)INT64_MAX) {
        errno = EFBIG;
        return Failed("truncate", EFBIG);
    }
    if (OsFsInjected(OS_FS_TRUNCATE, m_path) || ftruncate(m_fd, (off_t)size) != 0)
        return Failed("truncate", errno);
    return FILE_SUCCESS;
}

// Syncs even when the truncation failed, so that data already written still reaches the disk. The
// result is chosen in this order: an earlier write failure, then the truncation, then the sync. A
// truncation failing with 4 and a sync failing with 3 give 4, unless a write failed before.
unsigned W9xFile::Flush(u64 truncateSize) {
    unsigned result = FILE_SUCCESS;
    if (truncateSize != IO_FILE_DONT_TRUNCATE)
        result = SetEnd(truncateSize);
    if (OsFsInjected(OS_FS_SYNC, m_path) || fdatasync(m_fd) != 0) {
        unsigned code = Failed("fdatasync", errno);
        if (!result)
            result = code;
    }
    unsigned sticky = m_writeError.load();
    return sticky ? sticky : result;
}

void W9xFile::Execute(void *request, CCritSect *opLock, u32 id) {
    ExeFileRequest *r = (ExeFileRequest *)request;
    // The file's lock is taken before the queue's is given up. In the other order a second worker
    // could start this file's next operation in between and overtake this one.
    m_lock.Enter();
    opLock->Leave();
    switch (r->code) {
    case NOTIFY_FILE_READ:
        r->info.result = Read(r->info.offset, r->info.buffer, r->info.bytes);
        break;
    case NOTIFY_FILE_WRITE:
        r->info.result = Write(r->info.offset, r->info.buffer, r->info.bytes);
        break;
    case EXE_FILE_OP_FLUSH:
        r->info.result = Flush(r->info.truncateSize);
        break;
    // EXE_FILE_OP_NOTIFY lands here: it has no work, and its turn in the queue is all it reports.
    default:
        r->info.result = FILE_SUCCESS;
        break;
    }
    m_lock.Leave();
    if (r->notify) {
        // The id is known only now; the request was copied into the queue before it was given one.
        r->info.id = id;
        m_notifyProc(this, r->code, &r->info, &m_param);
    }
}

// ---- back end --------------------------------------------------------------------------------------

// Opens and locks; -1 with errno on failure (EWOULDBLOCK when another opener holds the lock).
static int OpenLocked(const char *path, int access, int create, int lockMode) {
    if (OsFsInjected(OS_FS_OPEN, path))
        return -1;
    // Non-blocking so that a FIFO cannot stall the open; it is refused below.
    int fd = open(path, access | create | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. flock belongs to the open file
    // description, so a second open within this process conflicts too; ExeFileWaitOwnClose exists
    // for that case.
    if (OsFsInjected(OS_FS_LOCK, path) || flock(fd, lockMode | LOCK_NB) != 0) {
        // close may change errno, and the caller maps the reason for the failed lock.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // O_NONBLOCK was wanted for the open only.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

W9xFile *W9xFileOpen(const char16_t *path, ExeFileNotifyProc notifyProc, unsigned *error,
                     unsigned flags, void *param, u64 *size, u64 *lastWrite) {
    const unsigned FLAGS = EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_READ_ONLY;
    ASSERT((flags & FLAGS) != FLAGS);
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path)) {
        *error = ExeIoMapLastError();
        return NULL;
    }
    int fd = -1;
    if (flags & EXE_FILE_OPEN_READ_ONLY) {
        *error = FILE_ERROR_SHARING;
    } else {
        // 5 is EXE_FILE_OPEN_WRITE with EXE_FILE_OPEN_EXISTING. Flags 1 create a missing file;
        // flags 5 and 0 do not.
        int create = (flags & 5) == EXE_FILE_OPEN_WRITE ? O_CREAT : 0;
        fd = OpenLocked(p, O_RDWR, create, LOCK_EX);
        *error = fd >= 0 ? FILE_SUCCESS : ExeIoMapLastError();
        // A caller that needs write access stops here; one that did not insist goes on to the
        // read-only attempt.
        if (fd < 0 && (flags & EXE_FILE_OPEN_WRITE))
            return NULL;
    }
    if (fd < 0) {
        // Shared locks let several readers in together but keep out a read-write opener.
        fd = OpenLocked(p, O_RDONLY, 0, LOCK_SH);
        if (fd < 0) {
            *error = ExeIoMapLastError();
            return NULL;
        }
    }
    // Checks the descriptor rather than the path, so it judges the very file that was opened. A
    // directory can be opened read-only and is turned away here.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = FILE_ERROR_NOT_FOUND;
        return NULL;
    }
    if (size)
        *size = (u64)st.st_size;
    if (lastWrite)
        *lastWrite = OsFileTimeFromTimespec(st.st_mtim);
    return new W9xFile(fd, st, p, notifyProc, param);
}

// The new end is set on the calling thread, ahead of operations still queued, so a queued write
// beyond it makes the file longer again. The caller must not use file afterwards.
void W9xFileClose(W9xFile *file, u64 truncateSize) {
    if (truncateSize != IO_FILE_DONT_TRUNCATE)
        file->SetEnd(truncateSize);
    file->MarkClosing();
    file->Release();
}

// The request can live on the stack, since the queue keeps a copy. Returns the operation id.
static u32 QueueRequest(W9xFile *file, unsigned code, u32 notify, const ExeFileNotifyInfo &info) {
    ExeFileRequest r{code, notify, info};
    return ExeQueueOpCopy(file, &r, sizeof(r));
}

// With EXE_FILE_IO_SYNC the result is an error code, not an id, and no notification follows even
// if EXE_FILE_IO_NOTIFY is set. A queued read stores only the pointer, so buffer must stay valid
// until the operation has run.
u32 W9xFileRead(W9xFile *file, void *buffer, u64 offset, unsigned bytes, unsigned flags, void *param) {
    if (flags & EXE_FILE_IO_SYNC)
        return file->Read(offset, buffer, bytes);
    ExeFileNotifyInfo info{param, 0, FILE_SUCCESS, offset, buffer, bytes, IO_FILE_DONT_TRUNCATE};
    return QueueRequest(file, NOTIFY_FILE_READ, flags & EXE_FILE_IO_NOTIFY, info);
}

u32 W9xFileWrite(W9xFile *file, const void *buffer, u64 offset, unsigned bytes, unsigned flags,
                 void *param) {
    if (flags & EXE_FILE_IO_SYNC)
        return file->Write(offset, buffer, bytes);
    // The cast is there because reads and writes share the info record; Write only reads the
    // buffer, which must stay unchanged until then.
    ExeFileNotifyInfo info{param, 0, FILE_SUCCESS, offset, (void *)buffer, bytes, IO_FILE_DONT_TRUNCATE};
    return QueueRequest(file, NOTIFY_FILE_WRITE, flags & EXE_FILE_IO_NOTIFY, info);
}

u32 W9xFileFlush(W9xFile *file, unsigned flags, u64 truncateSize, void *param) {
    ExeFileNotifyInfo info{param, 0, FILE_SUCCESS, 0, NULL, 0, truncateSize};
    return QueueRequest(file, EXE_FILE_OP_FLUSH, flags, info);
}

u32 W9xFileNotify(W9xFile *file, unsigned flags, void *param) {
    ExeFileNotifyInfo info{param, 0, FILE_SUCCESS, 0, NULL, 0, IO_FILE_DONT_TRUNCATE};
    return QueueRequest(file, EXE_FILE_OP_NOTIFY, flags, info);
}

// Ids come from one queue shared by all files, so the id alone finds the operation.
BOOL W9xFileWait(W9xFile *, u32 id, int ms) {
    return ExeQueueWait(id, (u32)ms);
}

// ---- public functions ------------------------------------------------------------------------------

W9xFile *ExeFileOpen(const char16_t *fullPath, ExeFileNotifyProc notifyProc, unsigned *error,
                     unsigned flags, void *param, u64 *size, u64 *lastWrite) {
    ASSERT(fullPath);
    ASSERT(notifyProc);
    ASSERT(error);
    char16_t temp[OS_MAX_PATH];
    // The path must already have the form PathFromString produces: the converted copy may differ
    // from it in case only.
    ASSERT(PathFromString(temp, fullPath, arrsize(temp)));
    ASSERT(!StrCmpI(fullPath, temp));
    // Opening is the way to get a W9xFile, so the table is filled here and the calls that take a
    // file can rely on it.
    ExeApiEnsureInit();
    return s_api.fileOpen(fullPath, notifyProc, error, flags, param, size, lastWrite);
}

u32 ExeFileRead(W9xFile *file, void *buffer, u64 offset, unsigned bytes, unsigned flags, void *param) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    return s_api.fileRead(file, buffer, offset, bytes, flags, param);
}

u32 ExeFileWrite(W9xFile *file, const void *buffer, u64 offset, unsigned bytes, unsigned flags,
                 void *param) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    return s_api.fileWrite(file, buffer, offset, bytes, flags, param);
}

// Goes straight to the object: the table has no entry for this.
void ExeFileStartWriteback(W9xFile *file, u64 offset, u64 bytes) {
    ASSERT(file);
    file->StartWriteback(offset, bytes);
}

u32 ExeFileFlush(W9xFile *file, unsigned flags, u64 truncateSize, void *param) {
    ASSERT(file);
    return s_api.fileFlush(file, flags, truncateSize, param);
}

u32 ExeFileNotify(W9xFile *file, unsigned flags, void *param) {
    ASSERT(file);
    return s_api.fileNotify(file, flags, param);
}

BOOL ExeFileWait(W9xFile *file, u32 id, int ms) {
    return s_api.fileWait(file, id, ms);
}

void ExeFileClose(W9xFile *file, u64 truncateSize) {
    ASSERT(file);
    s_api.fileClose(file, truncateSize);
}

BOOL ExeFileDelete(const char16_t *path) {
    return OsDeleteFile(path);
}

u64 ExeFileGetReleaseCount() {
    ExeClosingFiles *closing = ClosingFiles();
    std::lock_guard<std::mutex> lock(closing->lock);
    return closing->releases;
}

static std::atomic<void (*)()> s_ownCloseWaitProc{nullptr};

void ExeFileSetOwnCloseWaitProcForTest(void (*proc)()) {
    s_ownCloseWaitProc.store(proc);
}

// Looks the file up by device and inode, so any path to it will do. A path that cannot be
// converted or found gives FALSE without waiting.
BOOL ExeFileWaitOwnClose(const char16_t *fullPath, unsigned ms, u64 releasesBefore) {
    char p[OS_PATH_BYTES];
    struct stat st;
    if (!OsPathToUtf8(p, fullPath) || stat(p, &st) != 0)
        return FALSE;
    const ExeFileIdentity identity = {st.st_dev, st.st_ino};
    ExeClosingFiles *closing = ClosingFiles();
    std::unique_lock<std::mutex> lock(closing->lock);
    auto held = [&] {
        return std::find(closing->files.begin(), closing->files.end(), identity) != closing->files.end();
    };
    // Nothing to wait for. If the count was 7 before the failed open and is 8 now, some file let
    // go in between and a new try is worthwhile; the default ~0ull switches this test off.
    if (!held())
        return releasesBefore != ~0ull && closing->releases != releasesBefore;
    if (void (*proc)() = s_ownCloseWaitProc.load()) {
        // The hook runs unlocked, so a file can finish closing during it. The wait below tests
        // held() first, so that release is not missed.
        lock.unlock();
        proc();
        lock.lock();
    }
    // Every release wakes every waiter, whichever file it was, so held() is tested again each
    // time; ms bounds the whole wait.
    if (!closing->released.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !held(); })) {
        LogMsg(LOG_TYPE_ERROR, "%s: still held by its closed file after %u ms", p, ms);
        return FALSE;
    }
    return TRUE;
}
