// Stand-ins for what has not landed yet. A stand-in procedure keeps its create parameter without
// reading it, records every message it gets, applies its form (so it measures to the form's
// DefSize), answers the queries of its screen with the value a caller sees when nobody answers, and
// notifies nothing by itself. A stand-in call logs one debug line "Name(arg, ...)" and keeps it for
// tests. Any screen module may keep its own stand-ins (files named ...NotYet) on these.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Notifies the stand-in's parent as its screen would.
int UiSeamNotify(FrameId frameId, u32 code, void *data);

// ---- shared by the stand-ins ------------------------------------------------------------------
// How a stand-in procedure answers: its name for the log, its form (may be null) and its queries.
struct UiSeamForm {
    const char *name;
    const char16_t *formName;
    // Called for messages from FRAME_MSG_EX up with a non-null result; non-zero ends the message.
    int (*query)(const FrameMsgHdr *hdr, void *msgData, void *result);
};
int UiSeamProc(const UiSeamForm &form, const FrameMsgHdr *hdr, void *msgData, void *result);
void UiSeamCall(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Defines a stand-in procedure Name with no form and no queries.
#define UI_SEAM_PROC(Name)                                                       \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

// ---- tests ------------------------------------------------------------------------------------
struct UiSeamRecord {
    const char *name = nullptr;
    void *createParam = nullptr;
    std::vector<u32> messages;   // every message in order, kept after destruction
    bool destroyed = false;
};
// The record of a stand-in frame created since the last reset; null for none.
const UiSeamRecord *UiSeamGetRecord(FrameId frameId);
// The stand-in calls' lines since the last take.
std::vector<std::string> UiSeamTakeCalls();
void UiSeamResetForTest();
