// Stand-ins of the game view, the in-game interface context and their calls.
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

GmContext::GmContext() {
    UiSeamCall("GmContext::GmContext()");
}

GmContext *GmContextCreate() {
    return new GmContext;
}

void GmContextDestroy(GmContext *context) {
    UiSeamCall("GmContextDestroy()");
    delete context;
}

void GmContextReset(GmContext *context) {
    UiSeamCall("GmContextReset()");
    if (context)
        ++context->resets;
}

void GmApiSetCameraFov(float degrees) {
    UiSeamCall("GmApiSetCameraFov(%g)", degrees);
}

void GmApiSetCameraRate(float rate) {
    UiSeamCall("GmApiSetCameraRate(%g)", rate);
}

void GmApiCalcOrbitView(const float position[2], float cameraValue) {
    if (position)
        UiSeamCall("GmApiCalcOrbitView(%g, %g, %g)", position[0], position[1], cameraValue);
    else
        UiSeamCall("GmApiCalcOrbitView(null, %g)", cameraValue);
}

const char16_t *GmApiGetSkillDescription(u32 skillId, BOOL concise) {
    UiSeamCall("GmApiGetSkillDescription(%u, %d)", skillId, concise);
    return nullptr;
}

static u32 s_skImageRefs;

void GmApiSkImageCachePreload(unsigned count, const u32 *) {
    UiSeamCall("GmApiSkImageCachePreload(%u)", count);
}

void GmCtlSkImageCacheAddRef() {
    ++s_skImageRefs;
    UiSeamCall("GmCtlSkImageCacheAddRef()");
}

void GmApiSkImageCacheRelease() {
    // A release without its reference is the caller's slip; the count never wraps.
    if (s_skImageRefs)
        --s_skImageRefs;
    UiSeamCall("GmApiSkImageCacheRelease()");
}

void GmCtlSkImageCacheTrim() {
    UiSeamCall("GmCtlSkImageCacheTrim()");
}

u32 GmSkImageCacheGetRefsForTest() {
    return s_skImageRefs;
}
