// Empty pages in place of the graphics and HUD customisation pages.
#include "Client/Ui/Dialog/DlgOptionsNotYet.h"

#include "Base/Rtl/Log.h"

namespace {

int EmptyPage(const char *name, const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        LogMsg(LOG_TYPE_DEBUG, "%s: not built yet, the page stays empty", name);
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int DlgOptGrProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return EmptyPage("DlgOptGrProc", hdr, msgData, result);
}

int DlgOptSoundDeviceStatus() {
    LogMsg(LOG_TYPE_DEBUG, "DlgOptSoundDeviceStatus: the sound engine reports no device status yet");
    return 0;
}
