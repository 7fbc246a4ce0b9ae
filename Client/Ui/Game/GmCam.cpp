// Until the camera's rig and controllers land: the camera keeps its settings and answers no view.
#include "Client/Ui/Game/GmCam.h"

static BOOL s_mode[CAM_MODES];

void GmCamInit() {}
void GmCamReset() {
    for (BOOL &mode : s_mode)
        mode = 0;
}
void GmCamSetMode(unsigned mode, BOOL on) {
    if (mode < CAM_MODES)
        s_mode[mode] = on;
}
BOOL GmCamGetMode(unsigned mode) {
    return mode < CAM_MODES ? s_mode[mode] : 0;
}
BOOL GmCamIsModeOn(unsigned mode) {
    return GmCamGetMode(mode);
}
void GmCamSetAgent(u32) {}
void GmCamForgetAgent(u32) {}
void GmCamFollowMarker(u32) {}
void GmCamSetLookAtAgent(u32) {}
void GmCamSetReverse(BOOL) {}
void GmCamSetFreeLook(BOOL) {}
BOOL GmCamIsFreeLook() {
    return 0;
}
void GmCamSetInvertY(BOOL) {}
void GmCamSetTurnRate(const float *) {}
void GmCamTurn(u32, const float *) {}
void GmCamZoom(int) {}
void GmCamNoteKeyMove() {}
void GmCamNoteWorldClick() {}
void GmCamNoteClickSelect() {}
void GmCamUpdate(float, Coord3f *, Coord3f *, float *) {}
void GmCamGetView(Coord3f *position, Coord3f *target, float *fov) {
    *position = Coord3f{1, 1, 1};
    *target = Coord3f{0, 0, 0};
    *fov = 1.3089970f;
}
void GmCamGetLookVector(Coord3f *out, BOOL) {
    *out = Coord3f{-1, -1, -1};
}
void GmCamCalcOrbitView(const float *, float, Coord3f *, Coord3f *) {}
void GmCamShake(float, float) {}
void GmCamShakeEx(float, float, float) {}
void GmCamOnBuffAdd(const GmCamBuff *) {}
void GmCamOnBuffRemove(u32) {}
void GmCamRegisterKeys(FrameId) {}
void GmCamOnKeyDown(u32, int *) {}
void GmCamOnKeyUp(u32, int *) {}
void GmCamSetFovDegrees(float) {}
void GmCamSetRate(float) {}
