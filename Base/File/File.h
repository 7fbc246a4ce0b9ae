// The file api every module uses. An HFile is either one stream of a file in the local archive or
// a whole disk file, so a loader does not care where its data live. Archive files are named by
// numeric file ids; every path-taking call also accepts an id written as a short pseudo-path whose
// units are all at or above 0x100 and so never occur in a real path. Pseudo-paths and NULL
// archive arguments refer to the process's default archive.
//
// Reading is whole-file: FileRead returns the complete content in one locked buffer (waiting for
// the load when needed) until FileReleaseData; FileWrite replaces the complete content.
#pragma once

#include "Base/Os/ExeFile.h"
#include "Base/Os/OsTypes.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HFile);
DECLARE_HANDLE(HArchive);

// Error code of the path api beside the file layer's: no default archive.
constexpr int FILE_ERROR_NO_ARCHIVE = 1;

// The largest file id a pseudo-path can carry.
constexpr u32 FILE_MAX_PATH_ID = 65280u * 65280u;
// TRUE for an id FileMakeArchivePath takes; ids from outside are checked with this first.
constexpr BOOL FileIdHasPath(u32 fileId) {
    return fileId && fileId <= FILE_MAX_PATH_ID;
}

// ---- pseudo-paths --------------------------------------------------------------------------------
// fileId from 1 to FILE_MAX_PATH_ID. With a stream the path has 4 units (stream 0 gives 3).
void FileMakeArchivePath(u32 fileId, unsigned stream, char16_t path[4]);
void FileMakeArchivePath(u32 fileId, char16_t path[3]);
// The file id of a pseudo-path, 0 for any other path. stream may be NULL.
u32 ExtractArchiveFileId(const char16_t *data, unsigned *stream);

// The name messages print for a file: "%#08x" of the file id for a pseudo-path, else the path
// itself (cut to dstChars - 1 units).
void FileDisplayNameInit(char16_t *dst, unsigned dstChars, const char16_t *path);

// ---- opening (NULL on failure, with *error when error is given) --------------------------------
// With VY_FILE_TRACE set, the first read open and the first failed one of each archive stream log
// "File: read 0xID.STREAM" (" missing from the archive" when it failed).
// A pseudo-path opens that stream of the default archive; any other path a disk file.
HFile FileOpen(const char16_t *path, unsigned flags, int *error);
// Stream 0 of a file of the default archive.
HFile FileOpenArchiveFile(u32 fileId, unsigned flags, int *error);
// One stream of archive (NULL: the default archive). The read and write flags must be allowed by
// the archive's own.
HFile FileOpenArchiveStream(HArchive archive, u32 fileId, unsigned stream, unsigned flags, int *error);
// Opens or creates a local archive file on disk (never a pseudo-path).
HArchive FileOpenArchive(const char16_t *path, unsigned flags, int *error, ExeArchiveProgressFn progressFn);
// At start-up, on a thread without an event context. Cleared when the archive's object goes.
void FileSetDefaultArchive(HArchive archive);
// TRUE while a default archive is set (callers that may run without one ask first).
BOOL FileHasDefaultArchive();
// Closing is HandleClose; the buffers of FileRead must have been released first.

// ---- content -------------------------------------------------------------------------------------
// The whole content, locked; followed by a 16-bit zero.
const void *FileRead(HFile file, unsigned *bytes);
// As FileRead, as UTF-16 text starting with 0xFEFF (see ExeTextFromBuffer).
const char16_t *FileReadText(HFile file, unsigned *bytes);
void FileReleaseData(HFile file, const void *data);
// Replaces the whole content (an archive stream is compressed when that is worthwhile).
void FileWrite(HFile file, const void *buffer, unsigned bytes);
// A disk file opened for writing: waits until what was written is on stable storage; FALSE when
// a write or the flush failed.
BOOL FileFlush(HFile file);
// TRUE when FileRead will not wait.
BOOL FileIsReady(HFile file);
// Last-write time (FILETIME) of the underlying disk file when it was opened.
u64 FileGetTime(HFile file);
u64 FileGetTime(HArchive archive);
// The file layer's object, for modules that use that layer directly.
CExeFile *FileGetImpl(HFile file);
CExeArchive *FileGetImpl(HArchive archive);

// ---- archive maintenance (archive NULL: the default archive) -------------------------------------
BOOL FileExists(HArchive archive, u32 fileId, unsigned stream);
BOOL FileExistsPath(HArchive archive, const char16_t *path);
// Deletes every stream of the file.
BOOL FileArchiveDelete(HArchive archive, u32 fileId);
// A pseudo-path deletes that file from the default archive, any other path a disk file.
BOOL FileDelete(const char16_t *path, int *error);
// Lowest and highest file id sharing the file's data (both 0 when absent).
BOOL FileArchiveGetLinkRange(HArchive archive, u32 fileId, u32 *lowest, u32 *highest);
// FALSE defers commits; TRUE commits pending changes at once and after every later change.
void FileArchiveSetAutoFlush(HArchive archive, BOOL autoFlush);

// ---- process end ---------------------------------------------------------------------------------
// The crash, deadlock and fatal-error paths: no leak report at exit.
void FileDisableLeakReports();
