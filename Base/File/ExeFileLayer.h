// The file layer between the path-based file api (File.h) and the executive's asynchronous disk
// files. One object per open disk file, shared by everyone who opens the same path: plain files,
// read whole as soon as they are opened and written through an ordered queue, and local
// archives, whose streams load into reference-counted buffers, are checked against their CRC,
// expand on first read and are written compressed. Every completion arrives on a worker thread;
// a caller waits only when it asks for data that are still loading.
#pragma once

#include "Base/Rtl/Array.h"

#include "Base/Os/OsTypes.h"

// Open flags of the file api and this layer.
enum : unsigned {
    FILE_OPEN_READ           = 1,
    FILE_OPEN_WRITE          = 2,
    FILE_OPEN_ORDERED        = 4,  // plain files: every write is an ordered replace
    FILE_OPEN_READ_ONLY      = 8,  // open read-only (the open status is then FILE_ERROR_SHARING)
};

// Stored verbatim: ExeArchiveStreamWrite never compresses.
enum : unsigned { EXE_ARCHIVE_WRITE_VERBATIM = 1 };

// Room an array needs after its content for ExeArchiveStreamWriteTaken to keep its memory.
constexpr unsigned EXE_BUFFER_SPARE_BYTES = 2;

// Bytes in flight at which reads and writes wait while archives are copied.
constexpr u64 EXE_COPY_THROTTLE_BYTES = 0x4000000;

class CExeFile;
class CExeArchive;
class CExeStandalone;
class CExeStream;
struct ArchiveFileRecord;

// Repair progress while an archive is opened.
typedef void (*ExeArchiveProgressFn)(unsigned numerator, unsigned denominator);
// Copy progress; FALSE cancels.
typedef BOOL (*ExeCopyProgressFn)(void *param, u64 bytesDone, u64 bytesTotal);

// ---- archives ------------------------------------------------------------------------------------
// fullPath must be a full path. FILE_OPEN_READ is always added. A path open as an archive already
// gives that archive with one more reference. NULL with *error on failure (FILE_ERROR_SHARING
// when the path is open as a plain file or a write is asked of a read-only open,
// FILE_ERROR_BAD_ARCHIVE when the file holds no usable archive).
CExeArchive *ExeArchiveOpen(const char16_t *fullPath, unsigned flags, int *error,
                            ExeArchiveProgressFn progressFn);
// Drops one reference. The last opener's close commits what is pending.
void ExeArchiveClose(CExeArchive *archive);
BOOL ExeArchiveHasStream(CExeArchive *archive, u32 fileId, unsigned stream);
// The streams an opener holds are tracked through *opened (NULL: none). flags without read or
// write: TRUE when the stream exists. FILE_OPEN_READ: starts loading it; FALSE when it does not
// exist and FILE_OPEN_WRITE is not given. A write-only open opens nothing yet.
BOOL ExeArchiveStreamOpen(CExeArchive *archive, u32 fileId, unsigned stream, unsigned flags,
                          CExeStream **opened);
// TRUE when ExeArchiveStreamRead will not wait.
BOOL ExeArchiveStreamIsReady(CExeArchive *archive, u32 fileId, unsigned stream);
// The stream's content, locked until ExeBufferRelease; waits for the load. A stream that fails
// its checks reads as 0 bytes, is logged, and marks a writable archive for repair.
const void *ExeArchiveStreamRead(CExeArchive *archive, u32 fileId, unsigned stream, unsigned *bytes);
// Replaces the stream's content (compressed when that is worthwhile unless
// EXE_ARCHIVE_WRITE_VERBATIM).
void ExeArchiveStreamWrite(CExeArchive *archive, u32 fileId, unsigned stream, const void *data,
                           unsigned bytes, unsigned flags, CExeStream **opened);
// As ExeArchiveStreamWrite of *data with EXE_ARCHIVE_WRITE_VERBATIM, but the stream keeps the
// array's memory instead of a copy when the array has EXE_BUFFER_SPARE_BYTES allocated after
// its content (else it is copied). *data is left empty either way.
void ExeArchiveStreamWriteTaken(CExeArchive *archive, u32 fileId, unsigned stream, TArray<u8> *data,
                                CExeStream **opened);
// Room in an archive for one stream's content, filled while the content arrives and placed as the
// stream once complete, so a large stream is not written after the fact. The reservation holds
// the archive; cancelled, it leaves the archive as it was (its room is free after the next
// commit, and an archive opened again finds it free).
struct ExeArchiveReservation {
    CExeArchive *archive = nullptr;  // NULL: no reservation
    u64 offset = 0;
    unsigned bytes = 0;
    unsigned written = 0;
    u32 crc = 0;  // of the bytes written, in order
    BOOL failed = FALSE;
};
// Room for bytes (> 0) in a writable archive; FALSE leaves *res empty.
BOOL ExeArchiveReserve(CExeArchive *archive, unsigned bytes, ExeArchiveReservation *res);
// Writes data after what the reservation holds, on the calling thread. A failed or overlong write
// marks it failed: its content is then written again when placed.
void ExeArchiveReserveAppend(ExeArchiveReservation *res, const void *data, unsigned bytes);
// Whether the room holds exactly bytes, written in full: its crc is then theirs.
inline BOOL ExeArchiveReserveHolds(const ExeArchiveReservation *res, unsigned bytes) {
    return res->archive && !res->failed && res->written == res->bytes && res->bytes == bytes;
}
// Gives the room back; an empty reservation is left as it is.
void ExeArchiveReserveCancel(ExeArchiveReservation *res);
// ExeArchiveStreamWriteTaken, except that when *res holds exactly *data's bytes, written in full,
// they are placed there instead of written again. *res is empty after.
void ExeArchiveStreamWriteReserved(CExeArchive *archive, u32 fileId, unsigned stream,
                                   TArray<u8> *data, ExeArchiveReservation *res,
                                   CExeStream **opened);
// Drops the opener's stream and archive references and clears *opened.
void ExeArchiveStreamClose(CExeArchive *archive, u32 fileId, unsigned stream, CExeStream **opened);
BOOL ExeArchiveLinkFile(CExeArchive *archive, u32 linkFileId, u32 existingFileId);
BOOL ExeArchiveDeleteFile(CExeArchive *archive, u32 fileId);
BOOL ExeArchiveGetLinkRange(CExeArchive *archive, u32 fileId, u32 *lowest, u32 *highest);
void ExeArchiveSetAutoFlush(CExeArchive *archive, BOOL autoFlush);
// Commits pending changes even while auto-flush is off (ArchiveCommit).
void ExeArchiveCommit(CExeArchive *archive);
void ExeArchiveEnumFiles(CExeArchive *archive, TArray<ArchiveFileRecord> *files);
// Copies every file of srcFiles (an enumeration of src) that dst lacks into dst. srcFiles is
// marked and reordered. progressFn gets the bytes done; returning FALSE sets *canceled and stops.
void ExeArchiveCopyFiles(CExeArchive *src, CExeArchive *dst, TArray<ArchiveFileRecord> *srcFiles,
                         ExeCopyProgressFn progressFn, void *progressParam, BOOL *canceled);
// Last-write time (FILETIME) of the archive file when it was opened.
u64 ExeArchiveGetTime(CExeArchive *archive);

// ---- plain files ---------------------------------------------------------------------------------
// fullPath must be a full path. A path open as a plain file already gives that object with one
// more reference. With FILE_OPEN_READ the whole content starts loading at once; a file too large
// for one buffer fails with FILE_ERROR_ACCESS.
CExeStandalone *ExeStandaloneOpen(const char16_t *fullPath, unsigned flags, int *error);
void ExeStandaloneClose(CExeStandalone *file);
u64 ExeStandaloneGetTime(CExeStandalone *file);
// TRUE when the content is loaded (the file must be open for reading).
BOOL ExeStandaloneIsReady(CExeStandalone *file);
// The whole content, locked until ExeBufferRelease; waits for the load. A failed read gives 0
// bytes.
const void *ExeStandaloneRead(CExeStandalone *file, unsigned *bytes);
// Replaces the content. A shorter content is written and then cut; a longer one, with
// orderedReplace, is written tail first, flushed, then head, so a crash leaves either the old
// head or the new one.
void ExeStandaloneWrite(CExeStandalone *file, const void *data, unsigned bytes, BOOL orderedReplace);
// Waits until every write queued so far has reached stable storage; FALSE when one failed.
BOOL ExeStandaloneFlush(CExeStandalone *file);
// FALSE with FILE_ERROR_SHARING when the path is open, FILE_ERROR_ACCESS when it cannot be deleted.
BOOL ExeStandaloneDelete(const char16_t *fullPath, int *error);

// ---- buffers -------------------------------------------------------------------------------------
// Unlocks data returned by a read. Every buffer is followed by a 16-bit zero.
void ExeBufferRelease(const void *data);
// Text of locked data as UTF-16 starting with 0xFEFF, locked: UTF-16 with its byte-order mark as
// it stands (swapped when big-endian), else UTF-8 when the bytes are valid UTF-8, else
// Windows-1252. The input is released when a new buffer is returned.
const char16_t *ExeTextFromBuffer(const void *data, unsigned bytes, unsigned *outBytes);

// Waits until nothing holds fullPath open any more: the last close's commit is on disk.
void ExeFileWaitClosed(const char16_t *fullPath);

// Test seams: bytes of reads and writes in flight; the throttle (0: off); waiting until nothing
// holds fullPath open any more (its last operation has completed).
u64 ExeFileGetBytesInFlight();
void ExeFileSetThrottleForTest(u64 bytes);
void ExeFileWaitClosedForTest(const char16_t *fullPath);
