#include "Client/Ui/Game/GmRegister.h"

#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiScreen.h"

namespace {

// The shell holds the context by pointer; there is only ever the one.
GmContext *ContextCreate() {
    return new GmContext;
}

void ContextDestroy(GmContext *context) {
    ASSERT(context == GmContextGet());
    GmContextDestroy();
}

void ContextReset(GmContext *context) {
    ASSERT(context == GmContextGet());
    GmContextReset();
}

// The shell asks for the orbit view of a new map before there is a game view to take it.
void CalcOrbitView(const float position[2], float angle) {
    Coord3f target, eye;
    GmApiCalcOrbitView(position, angle, &target, &eye);
    LogMsg(LOG_TYPE_DEBUG, "Game: orbit view at (%g, %g) angle %g looks from (%g, %g, %g) to (%g, %g, %g).",
           double(position[0]), double(position[1]), double(angle), double(eye.x), double(eye.y), double(eye.z),
           double(target.x), double(target.y), double(target.z));
}

}  // namespace

void GmRegister() {
    UiScreenTable table = *UiScreenTableGet();
    // context and entry points
    table.gmContextCreate = ContextCreate;
    table.gmContextDestroy = ContextDestroy;
    table.gmContextReset = ContextReset;
    table.gmApiSetCameraFov = GmApiSetCameraFov;
    table.gmApiSetCameraRate = GmApiSetCameraRate;
    table.gmApiCalcOrbitView = CalcOrbitView;
    table.gmApiGetSkillDescription = GmApiGetSkillDescription;
    table.gmApiSkImageCachePreload = GmApiSkImageCachePreload;
    table.gmCtlSkImageCacheAddRef = GmCtlSkImageCacheAddRef;
    table.gmApiSkImageCacheRelease = GmApiSkImageCacheRelease;
    table.gmCtlSkImageCacheTrim = GmCtlSkImageCacheTrim;
    table.gmHelpGuideCreate = GmHelpGuideCreate;
    table.atnContextCreate = AtnContextCreate;
    table.guildContextCreate = GuildContextCreate;
    table.obContextCreate = ObContextCreate;

    // the view
    table.gmViewProc = GmViewProc;

    UiScreenTableSet(&table);

    // The camera is built once: registering again must not throw a running camera away.
    static bool s_camera;
    if (!s_camera)
        GmCamInit();
    s_camera = true;
}
