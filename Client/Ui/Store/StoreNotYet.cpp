// Stand-ins for the store's services until they land.
#include "Client/Ui/Store/StoreNotYet.h"

#include "Client/Ui/UiSeam.h"

int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CLASS_INIT)
        UiSeamCall("UiCtlFrameSkinProc");
    return FrameDefProc(hdr, msgData, result);
}

void UiLanguageIsAvailable() {
    UiSeamCall("UiLanguageIsAvailable()");
}
