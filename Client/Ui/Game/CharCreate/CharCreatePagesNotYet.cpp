#include "Client/Ui/Game/CharCreate/CharCreatePagesNotYet.h"

#include "Base/Rtl/Log.h"
#include "Client/Ui/Shared/UiArt.h"

int CrPageNotYetProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiArtPanelProc;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT(*static_cast<void **>(msgData) && "msg.createParam");
        LogMsg(LOG_TYPE_DEBUG, "Character creation: page %u is a plain placeholder", FrameGetChildId(hdr->frameId));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
