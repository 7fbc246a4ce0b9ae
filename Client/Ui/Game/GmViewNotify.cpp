// The game view's child notifications: placeholders until they land.
#include "Client/Ui/Game/GmView.h"

int GmViewOnNotify(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}
