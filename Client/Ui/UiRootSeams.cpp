// Stand-ins for the root frame's calls into pieces not built yet; see UiRootSeams.h.
#include "Client/Ui/UiRootSeams.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/CtlBtn.h"

namespace {

std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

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

void UiScreenBeginCapture(BOOL includeUi) {
    Call("UiScreenBeginCapture(%d)", includeUi);
}

void UiScreenFinishCapture() {
    Call("UiScreenFinishCapture()");
}

// Until the game view exists, this frame stands in for it in one duty: the per-frame housekeeping
// the root hands over when play starts, so messages, downloads and texts keep moving in the game.
int UiGameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Call("UiGameProc(create)");
        for (u32 msgId : {u32(UI_MSG_AGENT_INIT_REPORTING), u32(UI_MSG_CAMERA_FOLLOW_MARKER), u32(UI_MSG_GAME_SUSPEND)})
            FrameRegisterMsg(hdr->frameId, msgId);
        break;
    case UI_MSG_AGENT_INIT_REPORTING:
    case UI_MSG_CAMERA_FOLLOW_MARKER:
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_TICK);
        break;
    case UI_MSG_GAME_SUSPEND:
        FrameUnregisterMsg(hdr->frameId, FRAME_MSG_RENDER_TICK);
        break;
    case FRAME_MSG_RENDER_TICK:
        UiRootRunHousekeeping(static_cast<const FrameMsgRenderTick *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

std::vector<std::string> UiRootSeamTakeCalls() {
    std::vector<std::string> calls;
    calls.swap(Calls());
    return calls;
}
