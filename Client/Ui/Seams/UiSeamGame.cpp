// Stand-ins of the game view, the in-game interface context and their calls.
#include "Client/Ui/Seams/GmApi.h"
#include "Client/Ui/Seams/UiSeam.h"

int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmViewProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

GmContext::GmContext() {
    UiSeamCall("GmContext::GmContext()");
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

void GmApiCalcOrbitView(const float target[3], float yaw, float pitch, float distance, float eye[3]) {
    UiSeamCall("GmApiCalcOrbitView(%g, %g, %g)", yaw, pitch, distance);
    if (!eye)
        return;
    for (int i = 0; i < 3; ++i)
        eye[i] = target ? target[i] : 0;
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
