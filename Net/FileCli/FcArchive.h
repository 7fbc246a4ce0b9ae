// The archive writer: one pending record per wanted file the archive lacks; received data is
// decompressed (against the retired older version for a delta), checked, expanded and written
// under its file id, then its base id is linked to it. Work runs in priority order on the file
// client's background context and, for files whose expansion needs it, on the client thread.
// Unfinished work is saved in stream 255 at shutdown and resumed on the next run.
#pragma once

#include "Base/File/ExeFileLayer.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class CExeArchive;
struct PropContext;
struct FcDepSortContext;

constexpr u32 FC_RETIRED            = 0x80000000;  // the retired name of an id
constexpr unsigned FC_SAVED_STREAM  = 255;
constexpr unsigned FC_SAVED_TRAILER = 12;          // crc, outputBytes, compressedBytes

enum : u32 {
    BLOAT_FLAG_CLIENT_THREAD = 0x1,
    BLOAT_FLAG_HEAVY         = 0x2,
    BLOAT_FLAG_UNKNOWN       = 0x80000000,
};

// The content expansion, installed by the download front end. Flags for data; the expansion
// leaves the stored form in *out (empty: stored as received) and returns FALSE when the data
// does not expand; with a non-null *incremental it may stop after a slice, leaving it set.
typedef u32 (*FcBloatFlagsFn)(unsigned bytes, const void *data);
typedef BOOL (*FcBloatFn)(u32 fileId, unsigned bytes, const void *data, TArray<u8> *out,
                          void **incremental);
// NULL restores the default: stored as received, flags 0.
void FcArchiveSetBloat(FcBloatFlagsFn flagsFn, FcBloatFn bloatFn);

void FcArchiveSetClientContext();
// Without the timer (tests) the worker runs only through FcArchiveRunForTest.
void FcArchiveStart(CExeArchive *archive, PropContext *background, BOOL timer);
// TRUE when the file is present in its current version; otherwise a record exists, *pending
// tells whether its data or a saved copy is at hand and *deltaBase what a delta may use.
BOOL FcArchiveCheckFile(FcDepSortContext **ctx, unsigned priority, u32 fileId, u32 baseId,
                        u32 *deltaBase, BOOL *pending);
// Room in the archive for a file that starts to arrive, when it is one the writer stores as
// received and large enough to be worth writing as it lands; FALSE leaves *room empty.
BOOL FcArchiveReserveFor(u32 fileId, u32 outputBytes, u32 compressedBytes,
                         ExeArchiveReservation *room);
// Parks the complete file's room (taken from *room) for FcArchiveReceive of that file; fileId 0
// gives back whatever it did not take.
void FcArchiveParkRoom(u32 fileId, ExeArchiveReservation *room);
// Takes *data.
void FcArchiveReceive(u32 fileId, u32 deltaBase, u32 crc, u32 outputBytes, u32 compressedBytes,
                      TArray<u8> *data);
// TRUE while the received bytes not yet written plus the bytes the disk has still to take reach
// about one file: the receive side then holds back.
BOOL FcArchiveIsFull();
// Test seam: the limit (0: one file of the largest size) and the disk's queue (NULL: the file
// layer's bytes in flight).
void FcArchiveSetHoldForTest(u64 holdBytes, u64 (*diskQueue)());
void FcArchiveRetireAll();
void FcArchiveSetMode(unsigned minPriority, BOOL throttle);
// One client-thread pass; TRUE when a file was finished.
BOOL FcArchiveFlush();
void FcArchiveReconcile();
void FcArchiveShutdown();
CExeArchive *FcArchiveGet();
// A whole stream of the writer's archive; FALSE when it lacks it.
BOOL FcArchiveReadStream(u32 fileId, unsigned stream, TArray<u8> *out);
// Records held (test view).
unsigned FcArchiveGetPendingForTest();
// Runs worker passes until one finds nothing to do; returns the files finished.
unsigned FcArchiveRunForTest();
