// The download front end: the one way the client asks for content (requests with download flags,
// batching, remembered requests that pause, resume and cancel, completion procedures, the two
// manifests), the local archive's opening and closing, the expansion of received files by their
// kind, and the install from discs.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Net/FileCli/FcSrv.h"

class CExeArchive;

// ---- download flags ------------------------------------------------------------------------------
enum : u32 {
    DOWNLOAD_FLAG_CANCELABLE       = 0x1,
    DOWNLOAD_FLAG_TRACKED          = 0x2,
    DOWNLOAD_FLAG_NO_DEPEND        = 0x4,   // only the named files, not their dependencies
    DOWNLOAD_FLAG_LOW_PRIORITY     = 0x8,
    DOWNLOAD_FLAG_URGENT           = 0x10,
    DOWNLOAD_FLAG_ALL_FILES        = 0x20,  // every file of the dependency list
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000,
};

typedef void (*DownloadProc)();

// ---- start and end (first thread, no property context) -------------------------------------------
void DownloadSetEnabled(BOOL enabled);
BOOL DownloadIsEnabled();
// Self-update step, single-instance check, then ArchiveOpen(TRUE). FALSE: the program ends.
BOOL DownloadOpenArchive();
// Closes the update splash, stops the file client, closes the archive, forgets every record.
void DownloadShutdown();

// ---- the interactive context ---------------------------------------------------------------------
// First event: gives the file client the archive and runs the update splash; TRUE: go on.
BOOL DownloadRunUpdate(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode,
                       BOOL fullNames);
void DownloadCloseUpdateSplash();
void DownloadRequest(unsigned count, const u32 *baseIds, u32 flags);
// The file client's request id, -1 while paused for a cancelable request.
int DownloadRequestNow(unsigned count, const u32 *baseIds, u32 flags);
void DownloadFlushBatch();
// Once a frame: the batch, then the file client's client-thread archive pass.
void DownloadFlush();
BOOL DownloadFlushArchive();
// Runs proc at once when nothing is busy, else once every requested file has arrived (afterStore
// FALSE) or has also been stored (TRUE).
void DownloadWhenDone(DownloadProc proc, BOOL afterStore);
void DownloadCancelWhenDone(DownloadProc proc);
BOOL DownloadIsBusy();
void DownloadCancelAll();
void DownloadSetPaused(BOOL paused);
// 0..4: batching (any mode but 0) and the file client's mode word.
void DownloadSetMode(unsigned mode);
void DownloadRequestManifests();
void DownloadRequestManifest();
void DownloadTrackBegin(BOOL waitForRequest, BOOL loadingScreen);
void DownloadTrackEnd();
BOOL DownloadIsLoadingScreenActive();
void DownloadGetProgress(int *bytes);
void DownloadGetProgressDetails(unsigned *changeKey, unsigned *percent, unsigned *displayState,
                                int *bytes, int *rate, int *filesRemaining);

// ---- the local archive ---------------------------------------------------------------------------
// Counts one reference; opens Vy.dat in the user data folder when open is TRUE and it is not open.
BOOL ArchiveOpen(BOOL open);
// Drops one reference; the last one closes the archive, committing what is pending.
void ArchiveClose();
CExeArchive *ArchiveGetObject();
// 0: directory changes are written at once; 1: they wait.
void ArchiveSetFlushDelay(unsigned delay);
// Repair progress of the opening.
void ArchiveOnOpenProgress(unsigned done, unsigned total);

// ---- expansion -----------------------------------------------------------------------------------
enum : unsigned {
    DOWNLOAD_FILE_PLAIN       = 0,
    DOWNLOAD_FILE_MTEX        = 1,
    DOWNLOAD_FILE_SERVER_MAP  = 2,
    DOWNLOAD_FILE_MAP         = 3,
    DOWNLOAD_FILE_MODEL       = 4,
    DOWNLOAD_FILE_MODEL5      = 5,
    DOWNLOAD_FILE_TERRAIN_TEX = 6,
    DOWNLOAD_FILE_RIFF8       = 7,
    DOWNLOAD_FILE_INVALID     = 8,  // a chunk file of a type the client never receives
    DOWNLOAD_FILE_TYPES       = 9,
};

// An expander of one file type, registered by the module that owns the format. It leaves the
// stored form in *newData (empty: stored as received) and answers non-zero on success; with state
// non-null it may keep work in *state and is called again with the same arguments until *state
// is NULL.
typedef int (*DownloadExpandFn)(u32 fileId, unsigned bytes, const void *data, TArray<u8> *newData,
                                void **state);
void DownloadRegisterExpander(unsigned fileType, DownloadExpandFn fn);
unsigned DownloadGetFileType(unsigned bytes, const void *data);
u32 DownloadGetBloatFlags(unsigned bytes, const void *data);
void DownloadBloat(u32 fileId, unsigned bytes, const void *data, BOOL *failed, TArray<u8> *newData,
                   void **state);
// Installs the expansion into the file client and the quit query into the modal window pump;
// part of the program's module registration.
void DownloadRegister();

// ---- disc install --------------------------------------------------------------------------------
// Copies the recorded disc series into the local archive; FALSE when the player cancelled.
BOOL DiscInstall();

// ---- test seams ----------------------------------------------------------------------------------
// The file-client calls the interface makes; NULL restores the real ones.
struct DownloadFcProcs {
    u32 (*request)(const u32 *baseIds, unsigned count, unsigned flags);
    void (*cancelRequest)(u32 requestId);
    EFileCliState (*getRequestState)(u32 requestId);
    EFileCliState (*getProgress)(FileCliProgress *progress);
    void (*setMode)(u32 mode);
    BOOL (*flushArchive)();
};
void DownloadSetFcProcsForTest(const DownloadFcProcs *procs);
// Records of the cancelable (extra FALSE) or extra list, in issue order: their request ids.
unsigned DownloadGetRecordsForTest(BOOL extra, int *requestIds, unsigned max);
// The wait between failed opening attempts (NULL: ExeSleep).
void ArchiveSetSleepForTest(void (*sleepMs)(unsigned ms));
// The archive's path after ArchiveOpen(TRUE) was tried, else empty.
const char16_t *ArchiveGetPathForTest();
void DownloadResetForTest();
