// The game view's drag over and drops: placeholders until they land.
#include "Client/Ui/Game/GmView.h"

int GmViewOnDragOver(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

int GmViewOnDrop(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

void GmViewItemDropPrompt(FrameId, u32) {}
