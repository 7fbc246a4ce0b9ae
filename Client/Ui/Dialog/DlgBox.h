// The game's two small waiting boxes, both message boxes in the dialog chrome.
//
// The network-cancel box is made (without create parameter) as a child of a screen that waits
// for a server reply. It stays hidden for its first 3 seconds, so a quick reply destroys it
// unseen, then shows with a cancel button; the parent hears DLG_MSG_NOTIFY_CANCEL (7) and
// destroys the box itself.
//
// The timeout box asks the player to keep a change (create parameter: the coded question; its
// creator sets the texts of the no and yes buttons). DlgTimeoutStart counts down in seconds;
// yes notifies DLG_MSG_NOTIFY_YES (11), no or the end of the countdown DLG_MSG_NOTIFY_NO (9),
// once, and the box closes.
#pragma once

#include "Engine/Frame/Frame.h"

int DlgNetCancelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgTimeoutProc(const FrameMsgHdr *hdr, void *msgData, void *result);
void DlgTimeoutStart(FrameId box, u32 seconds);

enum : u32 {
    DLG_NET_CANCEL_STYLES = 0x101001,  // hidden, kept open, a cancel button
    DLG_TIMEOUT_STYLES = 0x14000,      // yes and no buttons
};
