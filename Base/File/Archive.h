// The local archive engine: the in-memory image of one open archive file. It changes the file
// copy-on-write and commits by writing the directory and the MFT to fresh extents, flushing, and
// then pointing the header at the new MFT. It does no I/O itself: the file layer gives it
// callbacks on the open file and calls it only under the file layer's lock.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class CArchiveMgr;

// Callbacks on the archive's disk file; user is the file layer's object. Asynchronous operations
// are performed in the order queued; the file layer reports the completion of every flush and
// notify, and the failure of any asynchronous write, through ArchiveOnIo. The synchronous forms
// return FALSE when the operation failed. A read-only archive has no flush, notify or write
// callbacks.
typedef void (*ArchiveFlushFn)(void *user);
typedef void (*ArchiveNotifyFn)(void *user);
typedef void (*ArchiveReadAsyncFn)(void *user, u64 offset, void *buffer, unsigned bytes);
typedef BOOL (*ArchiveReadSyncFn)(void *user, u64 offset, void *buffer, unsigned bytes);
// The buffer need only live for the call: the file layer copies what it does not own.
typedef void (*ArchiveWriteAsyncFn)(void *user, u64 offset, const void *buffer, unsigned bytes);
typedef BOOL (*ArchiveWriteSyncFn)(void *user, u64 offset, const void *buffer, unsigned bytes);
// Repair progress; called only while a damaged archive is repaired at open.
typedef void (*ArchiveProgressFn)(unsigned numerator, unsigned denominator);

// Completion codes for ArchiveOnIo.
enum : unsigned {
    ARCHIVE_IO_FLUSH  = 0,
    ARCHIVE_IO_NOTIFY = 2,
    ARCHIVE_IO_WRITE  = 3,
};

// Builds the engine and checks (and if need be repairs) the archive in the file. A file holding
// no archive becomes a new empty one when writable; otherwise, or when the file cannot be read,
// *out is NULL and the result FALSE.
BOOL ArchiveOpen(u64 fileSize, BOOL writable, ArchiveFlushFn flushFn, ArchiveReadAsyncFn readAsyncFn,
                 ArchiveReadSyncFn readSyncFn, ArchiveProgressFn progressFn, ArchiveNotifyFn notifyFn,
                 ArchiveWriteAsyncFn writeAsyncFn, ArchiveWriteSyncFn writeSyncFn, void *user,
                 CArchiveMgr **out);
// Stores the archive's end (where the file may be cut) and frees the engine. Commits nothing:
// uncommitted changes are lost, the file still holds the last commit.
void ArchiveClose(CArchiveMgr *archive, u64 *end);

// Looks up (fileId, stream). *uniqueStreamId is the stream's MFT index (0 when absent), *bytes its
// stored size and *extraBytes the extra-record bytes at the end of it.
BOOL ArchiveFindStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId,
                       unsigned *bytes, unsigned *extraBytes);
BOOL ArchiveHasStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId);
// Stores the stream's CRC in *crcOut and queues the read of its stored bytes into data.
void ArchiveReadStream(CArchiveMgr *archive, unsigned uniqueStreamId, void *data, u32 *crcOut);
// A stream's stored form already on the disk: where it lies (ArchiveReserve of its bytes) and the
// CRC of its bytes, taken as they were written.
struct ArchivePlacement {
    u64 offset;
    u32 crc;
};
// Replaces a stream's stored form (data followed by extraBytes of extra records). With placed,
// the stored form already lies there and is not written again.
void ArchiveWriteStream(CArchiveMgr *archive, u32 fileId, unsigned stream, unsigned *uniqueStreamId,
                        const void *data, unsigned bytes, unsigned extraBytes,
                        const ArchivePlacement *placed = nullptr);
// Space for bytes (> 0) that no stream names yet: written ahead of its stream, it is reused only
// after ArchiveUnreserve and a commit, and an archive opened again finds it free.
u64 ArchiveReserve(CArchiveMgr *archive, unsigned bytes);
void ArchiveUnreserve(CArchiveMgr *archive, u64 offset, unsigned bytes);

// linkFileId names existingFileId's file from now on; FALSE when existingFileId is absent.
BOOL ArchiveLinkFile(CArchiveMgr *archive, u32 linkFileId, u32 existingFileId);
// Removes the id; the file goes with its last id. FALSE when absent.
BOOL ArchiveDeleteFile(CArchiveMgr *archive, u32 fileId);
// Lowest and highest id naming the same file as fileId (FALSE, both 0, when absent).
BOOL ArchiveGetLinkRange(CArchiveMgr *archive, u32 fileId, u32 *lowest, u32 *highest);

// With autoFlush 1 (the default) every change starts a commit when none is running; with 0 changes
// wait. Either call commits pending changes when no commit is running.
void ArchiveSetAutoFlush(CArchiveMgr *archive, BOOL autoFlush);
// Commits pending changes now, or once the commit under way has ended, whatever the auto-flush
// setting: for changes that must survive a crash.
void ArchiveCommit(CArchiveMgr *archive);
// Marks the archive for a full check at its next open.
void ArchiveMarkCorrupt(CArchiveMgr *archive);
// A queued flush (ARCHIVE_IO_FLUSH) or notify (ARCHIVE_IO_NOTIFY) completed, or an asynchronous
// write (ARCHIVE_IO_WRITE) did. Any failure stops all commits for the rest of the session, so the
// header never points at data that did not reach the disk.
void ArchiveOnIo(CArchiveMgr *archive, unsigned code, BOOL success);
// TRUE once a write or flush has failed in this session.
BOOL ArchiveHasFailed(CArchiveMgr *archive);

// Flags of an enumerated record, used by the copy between archives.
enum : u8 {
    FILE_RECORD_COPY = 1,
    FILE_RECORD_LAST = 2,
};

// One stream of one file (a group of linked ids).
struct ArchiveFileRecord {
    u64 offset;
    u32 bytes;        // the entry's size plus its extra bytes
    u8 stream;
    u8 copyFlags;
    u16 reserved;
    u32 lowestId;
    u32 highestId;
};

// Appends a record for every stream of every file, head stream first within a file.
void ArchiveEnumFiles(CArchiveMgr *archive, TArray<ArchiveFileRecord> *files);

// Copying files from one archive into another (the file layer moves the streams' bytes).
// Plan: both enumerations are sorted by (lowest id, stream); every source stream the destination
// lacks under the same lowest id is marked FILE_RECORD_COPY, and one record per group (its last
// by offset) FILE_RECORD_LAST; srcFiles is then sorted by offset, the copy order. Returns the
// bytes to copy.
u64 ArchiveCopyPlan(TArray<ArchiveFileRecord> *srcFiles, TArray<ArchiveFileRecord> *dstFiles);
// Once a group's streams are written into dst under the temporary id highest | ARCHIVE_TEMP_ID,
// the group takes the place of the destination's file named by lowest: every id of that file
// (and each one's temporary id) is deleted, lowest and highest are linked to the copy, and the
// temporary id goes. Nothing changes when the copy is absent.
void ArchiveCopyFinishGroup(CArchiveMgr *dst, u32 lowest, u32 highest);
