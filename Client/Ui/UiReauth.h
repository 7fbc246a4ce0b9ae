// The re-authentication panel: what a window shows in place of content that needs the account
// service once the connection to it was lost. Its button opens the re-login dialog in the retry
// box (UiError.h); cancelling that gives the button back, signing in again leaves it disabled.
#pragma once

#include "Engine/Frame/Frame.h"

int UiReauthProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_REAUTH_CHILD_BUTTON = 0,
    UI_REAUTH_CHILD_LABEL = 1,
    UI_REAUTH_CHILD_HOST = 2,   // the retry box with the re-login dialog, while open
};
