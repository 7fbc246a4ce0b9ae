// Stand-ins for the "Game" frame's event half until it lands: no event is taken, the message
// boxes are plain frames and the account wizards open nothing. Each logs one debug line.
#include "Base/Rtl/Log.h"
#include "Client/Ui/UiGamePriv.h"

int UiGameHandleEvent(const FrameMsgHdr *, void *, void *) {
    return 0;
}

int UiGameMessageDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        LogMsg(LOG_TYPE_DEBUG, "Game stand-in: UiGameMessageDlgProc(create)");
    return FrameDefProc(hdr, msgData, result);
}

int UiGameConfirmDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        LogMsg(LOG_TYPE_DEBUG, "Game stand-in: UiGameConfirmDlgProc(create)");
    return FrameDefProc(hdr, msgData, result);
}

void UiGameOpenAccountCreate(FrameId, u32 styles) {
    LogMsg(LOG_TYPE_DEBUG, "Game stand-in: UiGameOpenAccountCreate(%u)", styles);
}

void UiGameOpenAccountEdit(FrameId, u32 styles) {
    LogMsg(LOG_TYPE_DEBUG, "Game stand-in: UiGameOpenAccountEdit(%u)", styles);
}
