// Stand-in of the game view.
#include "Client/Ui/Seams/GmApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Event/EvtFrameMsg.h"

// Of the game view's duties the stand-in keeps one: the per-frame housekeeping the root hands over
// when play starts (and again when play resumes), so messages, downloads and texts keep moving in
// the game.
int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmViewProc", nullptr, nullptr};
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        for (u32 msgId : {u32(UI_MSG_AGENT_INIT_REPORTING), u32(UI_MSG_CAMERA_FOLLOW_MARKER), u32(UI_MSG_GAME_SUSPEND)})
            FrameRegisterMsg(hdr->frameId, msgId);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_TICK);
        break;
    case UI_MSG_AGENT_INIT_REPORTING:
    case UI_MSG_CAMERA_FOLLOW_MARKER:
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_TICK);
        break;
    case FRAME_MSG_RENDER_TICK:
        // Not kept in the record: it comes every frame for as long as the game runs.
        UiRootRunHousekeeping(static_cast<const FrameMsgRenderTick *>(msgData));
        return FrameDefProc(hdr, msgData, result);
    case UI_MSG_GAME_SUSPEND:
        FrameUnregisterMsg(hdr->frameId, FRAME_MSG_RENDER_TICK);
        break;
    default:
        break;
    }
    return UiSeamProc(form, hdr, msgData, result);
}
