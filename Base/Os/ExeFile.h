// Disk files whose reads, writes and flushes run on the executive's workers in queue order and
// report their completion to a notify procedure; a read or write can also run at once.
#pragma once

#include "Base/Os/OsTypes.h"

// File error codes of the file layers.
enum : unsigned {
    FILE_SUCCESS           = 0,
    FILE_ERROR_NOT_FOUND   = 2,  // no such file, or the name is not a disk file
    FILE_ERROR_PATH        = 3,  // bad or unreachable path, and every unexpected error
    FILE_ERROR_ACCESS      = 4,  // access denied, or the file already exists
    FILE_ERROR_SHARING     = 5,  // locked by another opener; also the status of a read-only open
    FILE_ERROR_BAD_ARCHIVE = 6,
};

// Operation codes, as passed to the notify procedure.
enum : unsigned {
    EXE_FILE_OP_FLUSH  = 0,
    NOTIFY_FILE_READ   = 1,
    EXE_FILE_OP_NOTIFY = 2,
    NOTIFY_FILE_WRITE  = 3,
};

// Open flags.
enum : unsigned {
    EXE_FILE_OPEN_WRITE     = 1,  // read-write is required; created when missing unless EXISTING
    EXE_FILE_OPEN_EXISTING  = 4,  // never create
    EXE_FILE_OPEN_READ_ONLY = 8,  // open for reading only
};

// Transfer flags of read and write.
enum : unsigned {
    EXE_FILE_IO_NOTIFY = 1,  // notify on completion
    EXE_FILE_IO_SYNC   = 2,  // transfer at once on the calling thread; nothing is queued
};

// No truncation (flush and close).
constexpr u64 IO_FILE_DONT_TRUNCATE = ~(u64)0;

// What a notify procedure learns about a completed operation.
struct ExeFileNotifyInfo {
    void *param;       // the caller's, from the queueing call
    u32 id;            // the operation id
    u32 result;        // FILE_SUCCESS or the file error code of the operation
    u64 offset;        // read and write
    void *buffer;      // read and write
    u32 bytes;         // read and write
    u64 truncateSize;  // flush
};

class W9xFile;
// Runs on a worker, with no lock held; must not block on other queued work. fileParam points at
// the param given at open.
typedef void (*ExeFileNotifyProc)(W9xFile *file, unsigned code, ExeFileNotifyInfo *info,
                                  void **fileParam);

// Opens a disk file for queued I/O. fullPath must be a full path as PathFromString gives it.
// Read-write opens hold an exclusive lock, read-only ones a shared lock. *error is FILE_SUCCESS,
// or FILE_ERROR_SHARING when the file could only be opened for reading (always with
// EXE_FILE_OPEN_READ_ONLY); on failure (NULL) it is the reason. size and lastWrite (FILETIME) may
// be NULL.
W9xFile *ExeFileOpen(const char16_t *fullPath, ExeFileNotifyProc notifyProc, unsigned *error,
                     unsigned flags, void *param, u64 *size, u64 *lastWrite);
// With EXE_FILE_IO_SYNC: reads at once and returns FILE_SUCCESS or the error code (past the end
// of file the buffer is zero-filled, which is a success). Otherwise queues the read and returns
// its operation id.
u32 ExeFileRead(W9xFile *file, void *buffer, u64 offset, unsigned bytes, unsigned flags, void *param);
// As ExeFileRead, for writing. A failed write is logged and kept on the file: every later flush
// reports it. A full disk ends the program ("Disk full!").
u32 ExeFileWrite(W9xFile *file, const void *buffer, u64 offset, unsigned bytes, unsigned flags,
                 void *param);
// Queues a flush to stable storage, first truncating or extending the file to truncateSize
// unless it is IO_FILE_DONT_TRUNCATE. Any nonzero flags notifies. The result reports the first
// failed write of the file, if any.
u32 ExeFileFlush(W9xFile *file, unsigned flags, u64 truncateSize, void *param);
// Queues an operation without I/O whose completion says that everything queued before it on
// this file has executed.
u32 ExeFileNotify(W9xFile *file, unsigned flags, void *param);
// Waits for a queued operation (ms -1: no limit; 0: a test). TRUE when it is done.
BOOL ExeFileWait(W9xFile *file, u32 id, int ms);
// Sets the end of file at once unless truncateSize is IO_FILE_DONT_TRUNCATE, then releases the
// opener's reference; queued operations still execute.
void ExeFileClose(W9xFile *file, u64 truncateSize);
// Deletes a disk file at once.
BOOL ExeFileDelete(const char16_t *path);
// A closed file keeps its descriptor, and so its lock, until its queued operations have run.
// Waits (up to ms) while a file of this process closed that way still holds the file at fullPath;
// TRUE when it waited and the file has let go, so an open that met the lock can try again. Call
// it holding no lock that a completion procedure takes. A closed file may let go between the
// open that met its lock and this call: pass ExeFileGetReleaseCount() from before that open as
// releasesBefore, and any release since then also answers TRUE.
BOOL ExeFileWaitOwnClose(const char16_t *fullPath, unsigned ms, u64 releasesBefore = ~0ull);
// How many closed files of this process have let go so far.
u64 ExeFileGetReleaseCount();

// The file error code for errno (the one mapping table); unknown values are logged.
unsigned ExeIoMapLastError();
unsigned ExeIoMapError(int err);

// The back end's table entries.
W9xFile *W9xFileOpen(const char16_t *path, ExeFileNotifyProc notifyProc, unsigned *error,
                     unsigned flags, void *param, u64 *size, u64 *lastWrite);
void W9xFileClose(W9xFile *file, u64 truncateSize);
u32 W9xFileRead(W9xFile *file, void *buffer, u64 offset, unsigned bytes, unsigned flags, void *param);
u32 W9xFileWrite(W9xFile *file, const void *buffer, u64 offset, unsigned bytes, unsigned flags,
                 void *param);
u32 W9xFileFlush(W9xFile *file, unsigned flags, u64 truncateSize, void *param);
BOOL W9xFileWait(W9xFile *file, u32 id, int ms);
u32 W9xFileNotify(W9xFile *file, unsigned flags, void *param);
