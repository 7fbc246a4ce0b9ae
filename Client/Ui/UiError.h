// Error and message boxes: the text of a failed request's error record, and the boxes every screen
// shows it in (an error box with an OK button, a yes/no box, and a retry box over the account
// screens' retry page). A box notifies its parent once and then destroys itself.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Frame/Frame.h"

// What the boxes tell their parent.
enum : u32 {
    UI_ERROR_NOTIFY_OK = 6,       // error box closed; yes/no box: its second button; retry: retry
    UI_ERROR_NOTIFY_OTHER = 7,    // yes/no box: its first button; retry box: cancel
};

// Styles of UiErrorDlgCreate's box (over its frame styles).
enum : u32 {
    UI_ERROR_STYLE_SUPPORT_LINK = 0x1000,
    UI_ERROR_STYLE_MODAL = 0x2000,
};
constexpr u32 UI_ERROR_STYLES = 0xA0;
constexpr u32 UI_ERROR_STYLES_RETRY = 128;

// Error codes with a box of their own.
enum : u32 {
    UI_ERROR_CODE_RETRY = 14,     // the retry box
    UI_ERROR_CODE_QUESTION = 104, // the yes/no box
    UI_ERROR_CODE_MODAL = 227,
};

constexpr unsigned UI_ERROR_NAME_CHARS = 20;

// A failed request's error record: the fields the texts quote. Zero-initialise, then fill what
// the request carries.
struct ErrorRecord {
    u32 code;
    u32 subCode;                          // store errors 175 and 179: the provider's sub-code
    u32 flags;                            // map transfer error 19: set for the second text
    char16_t name[UI_ERROR_NAME_CHARS];   // the quoted name, terminated
    ExeAddr addr;                         // the request's server; all zero when absent
    // Game-server connect errors:
    u32 territory;
    u32 banDuration;                      // seconds
    u32 banType;
    i16 detail0;                          // the detail line is shown only when non-zero
    u16 detail1;
    u16 detail2;
    i16 detail3;
};

// Fills record from a request's reply (VcRequest.h: payload of client message msgId, starting with
// the u32 error). FALSE, with the record cleared, when the payload is too short for the error.
BOOL UiErrorRecordFromReply(u32 msgId, const void *payload, unsigned bytes, ErrorRecord *record);

// ---- texts ---------------------------------------------------------------------------------------
// The general text of an error code (scratch coded text).
const char16_t *UiErrorGetText(u32 code);
// The text of a failed request of a kind; *errorCode receives the code to report (the record's,
// or code x 10000 + sub-code for store errors with a provider text).
const char16_t *UiErrorBuildText(u32 kind, const ErrorRecord *record, int *errorCode);

// ---- boxes ---------------------------------------------------------------------------------------
int UiErrorDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiErrorYesNoDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiErrorRetryDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// An error box over a coded text; a text that is not valid coded text shows the general error.
FrameId UiErrorDlgCreate(FrameId parentFrame, u32 childId, const char16_t *text, BOOL supportLink, BOOL modal);
// The same box at a size of its own, centred over the parent instead of filling it.
FrameId UiErrorDlgCreateSized(FrameId parentFrame, u32 childId, const char16_t *text, BOOL modal,
                              const Coord2f *size);
FrameId UiErrorShowCode(FrameId parentFrame, u32 childId, u32 kind, const ErrorRecord *record);
// Code 14: a retry box (text unused); 104: a yes/no box with the text; else an error box with the
// text and the code.
FrameId UiErrorDlgCreateForCode(FrameId parentFrame, u32 childId, const char16_t *text, u32 code);
FrameId UiErrorShowName(FrameId parentFrame, u32 childId, u32 code, const char16_t *name);
FrameId UiErrorShowGeneric(FrameId parentFrame, u32 childId, u32 code);
FrameId UiErrorShowRetry(FrameId parentFrame, u32 childId);

// Tests: where the account territory and the reconnect record's key come from (null: the real ones).
void UiErrorSetSourcesForTest(int (*accountTerritory)(), void (*reconnectKey)(MissionCliTransferKey *key));
