// Stand-ins for the root frame's calls into pieces not built yet; see UiRootSeams.h.
#include "Client/Ui/UiRootSeams.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"

namespace {

std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Formats the line once for both the debug log and the kept list. The buffer holds 127 characters
// and the terminator; a longer line is cut, not overrun. The format attribute lets the compiler
// check each caller's arguments.
__attribute__((format(printf, 1, 2))) void Call(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    LogMsg(LOG_TYPE_DEBUG, "Root stand-in: %s", line);
    Calls().push_back(line);
}

}  // namespace

int UiArtWindowButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Answering the base query with CtlBtnProc makes this frame a button; other messages, creation
    // included, go on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE)
        Call("UiArtWindowButtonProc(%u)", FrameGetChildId(hdr->frameId));
    return FrameDefProc(hdr, msgData, result);
}

void DnStatSetEnabled(BOOL enabled) {
    Call("DnStatSetEnabled(%d)", enabled);
}

int DnStatProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        Call("DnStatProc(%u)", FrameGetChildId(hdr->frameId));
    return FrameDefProc(hdr, msgData, result);
}

std::vector<std::string> UiRootSeamTakeCalls() {
    std::vector<std::string> calls;
    // The swap hands over the lines and leaves the kept list empty.
    calls.swap(Calls());
    return calls;
}
