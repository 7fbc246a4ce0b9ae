// The preview doll of character creation (the root's child 4, on the appearance, body and name
// pages): it hands the pre-game scene the appearance word and the item of each equipment slot,
// but an item only once its model files are in the local archive. Until then the slot waits, its
// files are asked of the download service, the indicator (child 0) shows the slot's icon and the
// slot is tried again on every rendered frame.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Create parameter: the CrContext.
int CrAppearanceDollProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CR_DOLL_CHILD_DOWNLOAD = 0,
};

// ---- file readiness ---------------------------------------------------------------------------
// One table for the whole program: a file found ready is never checked again; the table is
// emptied (its handles closed) when the last doll class goes.
// TRUE when the file's data are local and loaded. The first ask of a file requests it from the
// download service; a file the archive cannot open yet answers FALSE and is asked again later.
// close: drop the handle once the file is ready.
BOOL FileReady(u32 fileId, BOOL close);
// TRUE when every model file of the item is ready (a composite item's manifest files, else its
// own file); FALSE while the new character is being entered.
BOOL ItemFilesReady(u32 item);

// ---- the download indicator (the doll's child 0) ----------------------------------------------
// 70 {equipment slot} adds the slot's icon, 71 {equipment slot} removes it; the text fades in with
// the first icon and out with the last, and the icons slide into place as entries come and go.
int CrDownloadProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    CR_DOWNLOAD_MSG_ADD = 70,
    CR_DOWNLOAD_MSG_REMOVE = 71,
};

// ---- tests ------------------------------------------------------------------------------------
// Records in the readiness table, and of those the ready ones.
unsigned CrFileReadyCountForTest(unsigned *ready);
// The equipment slots waiting for their files (bit e for slot e), 0 for a frame that is no doll.
u32 CrAppearanceDollWaitingForTest(FrameId doll);
// The indicator's entries as equipment slots in list order, and each icon's x (up to count).
unsigned CrDownloadEntriesForTest(FrameId indicator, u32 *slots, float *x, unsigned count);
