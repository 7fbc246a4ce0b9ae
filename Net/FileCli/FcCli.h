// The file client: callers name content files by base id; the client expands them through the
// dependency list, asks the current file server for every file the archive lacks in its current
// version, keeps at most 32 requests in flight, and hands the received data to the archive writer
// (FcArchive.h), which writes it in the background.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/File/File.h"
#include "Net/FileCli/FcSrv.h"

constexpr u32 FILECLI_BASE_DEPEND_LIST = 0x1001;
constexpr u32 FILECLI_BASE_PROGRAM     = 0x1006;

enum : unsigned {
    FILECLI_PRIORITY_BACKGROUND = 0,
    FILECLI_PRIORITY_NORMAL     = 1,
    FILECLI_PRIORITY_URGENT     = 2,
    FILECLI_NUM_PRIORITY        = 3,
};

enum : unsigned {
    FILECLI_FLAG_NOTIFY    = 0x10,  // post message 0 with the request id when done
    FILECLI_FLAG_NO_DEPEND = 0x20,
    FILECLI_FLAG_ALL_FILES = 0x40,
};

constexpr unsigned FILECLI_MAX_IN_FLIGHT = 32;

// ---- interface ---------------------------------------------------------------------------------
// Once, from the interactive context, before anything else.
void FcSetArchive(HArchive archive, BOOL fqdn);
u32 FcRequest(const u32 *baseIds, unsigned count, unsigned flags);
void FcCancelRequest(u32 requestId);
EFileCliState FcGetRequestState(u32 requestId);
EFileCliState FcGetProgress(FileCliProgress *progress);
EFileCliState FcGetProgramFileState(u32 *outFileId);
u32 FcRequestProgramFile();
// Bits 0-1 the writer's minimum priority, bit 30 throttling, bit 31 the low-bandwidth window.
void FcSetMode(u32 mode);
// One pass of the writer's client-thread work; TRUE when a file was finished.
BOOL FcFlushArchive();
void FcShutdown();

// ---- calls from the protocol and the archive writer --------------------------------------------
void FcOnServerChange(u32 programFileId, u32 dependListFileId);
BOOL FcOnFileReceived(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, TArray<u8> *data);
void FcOnCancelReply(u32 lastFileId);
void FcRetryFile(u32 fileId, u32 baseId);
void FcOnArchiveProgress(BOOL finishedOne);
int FcApplyDependList(u32 baseId, unsigned bytes, const void *data);
void FcCheckListFile(u32 fileId, u32 baseId, int error);
void FcOnContextDestroy(void *state);

// Registers the request-id slot; part of the program's module registration.
void FcRegister();

// Test seam: the server calls go to procs and no timer runs: the start job runs at once and the
// test drives the writer with FcArchiveRunForTest.
struct FcCliServerProcs {
    BOOL (*sendRequests)(unsigned count, const FcSrvRequestEntry *entries);
    void (*sendCancel)();
    void (*dropCurrent)();
    void (*setReceiveHeld)(BOOL held);
};
void FcStartForTest(HArchive archive, const FcCliServerProcs *procs);

// Test views: requests in flight (cancel markers excluded), tasks queued.
unsigned FcGetInFlightForTest();
unsigned FcGetTaskCountForTest();
