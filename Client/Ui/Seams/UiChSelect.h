// The character selection page and its character summaries (stand-ins until the selection page
// lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Char/CharSummary.h"
#include "Engine/Frame/Frame.h"
#include "Client/Ui/UiScreen.h"

// ---- summaries ------------------------------------------------------------------------------------
struct UiChSummary {
    char16_t name[20];
    CharSummaryData data;   // packed appearance, chapter, equipment list ...
    u32 lastMap;
    u8 serverKey[16];
};
// Decodes a stored record of the type; FALSE (summary untouched) when it is not valid.
BOOL UiChSummaryParse(UiChSummary *summary, u32 type, unsigned bytes, const void *record);
// Checks the summary's record before it is serialised: FALSE with more than
// CHAR_SUMMARY_ITEMS_MAX items.
BOOL UiChSummaryBuild(UiChSummary *summary);
void UiChSummarySerialize(const UiChSummary *summary, TArray<u8> *out);
// FALSE past the equipment list.
BOOL UiChSummaryGetItem(const UiChSummary *summary, unsigned index, u32 *compositeId, u32 *dyes);
u32 UiChSummaryGetProfession(const UiChSummary *summary);
// The program-wide summary of the character played.
UiChSummary *UiChSummaryGetShared();
u32 UiChSummaryGetLastMap(const UiChSummary *summary);
void UiChSummaryGetServerKey(const UiChSummary *summary, u32 key[4]);
// The upload's look as a current-version record; FALSE with more than CHAR_SUMMARY_ITEMS_MAX parts
// or a part without a composite id.
BOOL UiChSummaryMakeUpload(const UiChSummaryUpload *upload, TArray<u8> *out);
// The look the pre-game scene shows. The all-parts flag is flag bit 9 and the second dye the
// item's extra word until the selection page lands; more than 5 items do not decode.
BOOL UiChSummaryGetLook(const UiChSummary *summary, UiChSummaryLook *look);

// ---- the selection page ---------------------------------------------------------------------------
// Notifies its parent with 6, 7 {UiChSelectAnnounce}, 8 {slot}, 9, 10 {name} ... 16; answers 70
// with its selected index (-1: none); accepts 72 {focused name or null} and 73. The stand-in
// announces the account's characters when created and on 73 (after a clear, 9, when it had any)
// and plays the chosen one when a sign-in waits for it.
int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CH_SELECT_MSG_GET_SELECTED = 70,
    UI_CH_SELECT_MSG_FOCUS = 72,
    UI_CH_SELECT_MSG_REFRESH = 73,
    UI_CH_SELECT_NOTIFY_CHARACTER = 7,
    UI_CH_SELECT_NOTIFY_CLEAR = 9,
};
