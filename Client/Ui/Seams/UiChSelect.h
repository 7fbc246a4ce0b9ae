// The character selection page (a stand-in until it lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Client/Ui/UiScreen.h"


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
