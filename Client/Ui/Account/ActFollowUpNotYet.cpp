// The sign-in's follow-up dialogs until they are built: a log line, nothing made.
#include "Base/Rtl/Log.h"
#include "Client/Ui/Account/ActFollowUpNotYet.h"

namespace {

// Gives six sign-in dialog procedures one shared body that logs the frame's creation and returns
// what FrameDefProc makes of the message, with ActMotdProc alone answering a message of its own
// first.
int NotYet(const char *name, const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Creation still goes on to FrameDefProc after the log line, so the frame gets the default
    // handling throughout.
    if (hdr->msgId == FRAME_MSG_CREATED)
        LogMsg(LOG_TYPE_DEBUG, "%s: not built yet (frame %u)", name, hdr->frameId);
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int ActMatrixCardProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return NotYet("ActMatrixCardProc", hdr, msgData, result);
}
int ActCtlChangeEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return NotYet("ActCtlChangeEmailProc", hdr, msgData, result);
}
int ActDlgValidationErrorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return NotYet("ActDlgValidationErrorProc", hdr, msgData, result);
}
int ActDlgChooseAcctProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return NotYet("ActDlgChooseAcctProc", hdr, msgData, result);
}
int ActDlgSecurityCodeProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return NotYet("ActDlgSecurityCodeProc", hdr, msgData, result);
}
// The message of the day stays hidden until it is built.
int ActMotdProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The style is or-ed in, so bits already set stay; the return keeps this message from
    // FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_HIDDEN;
        return 0;
    }
    return NotYet("ActMotdProc", hdr, msgData, result);
}
