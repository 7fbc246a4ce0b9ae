// Stand-ins of the in-game interface context and its calls.
#include "Client/Ui/Seams/GmApi.h"
#include "Client/Ui/Seams/UiSeam.h"

GmContext::GmContext() {
    UiSeamCall("GmContext::GmContext()");
}

GmContext *GmContextCreate() {
    return new GmContext;
}

// The call is recorded even for a null context, and delete accepts null.
void GmContextDestroy(GmContext *context) {
    UiSeamCall("GmContextDestroy()");
    delete context;
}

// A null context is recorded but counts no reset.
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

// The null case gets its own text because the other branch reads both coordinates.
void GmApiCalcOrbitView(const float position[2], float cameraValue) {
    if (position)
        UiSeamCall("GmApiCalcOrbitView(%g, %g, %g)", position[0], position[1], cameraValue);
    else
        UiSeamCall("GmApiCalcOrbitView(null, %g)", cameraValue);
}

// Null is the header's answer for a skill nobody knows, so callers take that path for every id.
const char16_t *GmApiGetSkillDescription(u32 skillId, BOOL concise) {
    UiSeamCall("GmApiGetSkillDescription(%u, %d)", skillId, concise);
    return nullptr;
}

// References taken by GmCtlSkImageCacheAddRef and not yet released. No images hang on it: preload
// and trim leave it alone.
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
    // Recorded even when the count was already 0, so the record can show more releases than
    // references.
    UiSeamCall("GmApiSkImageCacheRelease()");
}

void GmCtlSkImageCacheTrim() {
    UiSeamCall("GmCtlSkImageCacheTrim()");
}

u32 GmSkImageCacheGetRefsForTest() {
    return s_skImageRefs;
}
