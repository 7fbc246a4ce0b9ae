#include "Client/Ui/Game/GmLabel.h"

FrameId GmLabelShow(FrameId, u32, const GmLabelText *) {
    return 0;
}
FrameId GmLabelShowMap(FrameId) {
    return 0;
}
void GmLabelClearAll() {}
int GmLabelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}
