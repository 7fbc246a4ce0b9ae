// Until the camera's rig and controllers land: a fixed view from behind and above the agent the
// camera follows, the settings kept and the mode flags stored.
#include "Client/Ui/Game/GmCam.h"

#include <math.h>

#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CamController.h"
#include "Client/AgentView/AvView.h"
#include "Engine/Map/Map.h"

namespace {

constexpr float kBehind = 400;
constexpr float kAbove = 200;  // z points down
constexpr float kOrbitDistance = 400;
constexpr float kOrbitPitch = 0.224f;
constexpr float kOrbitTargetRaise = 80;

BOOL s_mode[CAM_MODES];
u32 s_agent;
u32 s_marker;
float s_fov = 1.3089970f;  // 75 degrees
float s_rate = 1.0f;
Coord3f s_lastEye = {1, 1, 1};
Coord3f s_lastTarget = {0, 0, 0};

// The agent's view, when it has one.
bool FixedView(Coord3f *eye, Coord3f *target) {
    if (!s_agent || !AvValidate(s_agent))
        return false;
    static bool s_logged;
    if (!s_logged)
        LogMsg(LOG_TYPE_DEBUG, "Camera: a fixed view %g units behind and %g above the agent until the camera lands.",
               double(kBehind), double(kAbove));
    s_logged = true;
    AvGetPosition(target, s_agent);
    float direction[2];
    AvGetDirection(direction, s_agent);
    float length = sqrtf(direction[0] * direction[0] + direction[1] * direction[1]);
    if (!(length > 0)) {
        direction[0] = 1, direction[1] = 0, length = 1;
    }
    *eye = {target->x - kBehind * direction[0] / length, target->y - kBehind * direction[1] / length,
            target->z - kAbove};
    return true;
}

}  // namespace

void GmCamInit() {
    GmCamReset();
}

void GmCamReset() {
    for (BOOL &mode : s_mode)
        mode = 0;
    s_agent = s_marker = 0;
    s_lastEye = {1, 1, 1};
    s_lastTarget = {0, 0, 0};
}

void GmCamSetMode(unsigned mode, BOOL on) {
    ASSERT(mode < arrsize(s_mode));
    s_mode[mode] = on;
}

BOOL GmCamGetMode(unsigned mode) {
    ASSERT(mode < arrsize(s_mode));
    return s_mode[mode];
}

BOOL GmCamIsModeOn(unsigned mode) {
    return GmCamGetMode(mode);
}

void GmCamSetAgent(u32 agentId) {
    s_agent = agentId;
    s_marker = 0;
}

void GmCamForgetAgent(u32 agentId) {
    if (agentId == s_agent)
        s_agent = 0;
}

void GmCamFollowMarker(u32 markerId) {
    s_agent = 0;
    s_marker = markerId;
}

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

void GmCamUpdate(float, Coord3f *eye, Coord3f *target, float *fov) {
    Coord3f viewEye, viewTarget;
    if (!FixedView(&viewEye, &viewTarget))
        return;
    // Looking straight down keeps the last view that did not.
    if (viewEye.x != viewTarget.x || viewEye.y != viewTarget.y) {
        s_lastEye = viewEye;
        s_lastTarget = viewTarget;
    }
    *eye = s_lastEye;
    *target = s_lastTarget;
    *fov = s_fov;
}

void GmCamGetView(Coord3f *position, Coord3f *target, float *fov) {
    ASSERT(position);
    ASSERT(target);
    ASSERT(fov);
    *position = s_lastEye;
    *target = s_lastTarget;
    *fov = s_fov;
}

void GmCamGetLookVector(Coord3f *out, BOOL) {
    ASSERT(out);
    *out = {s_lastTarget.x - s_lastEye.x, s_lastTarget.y - s_lastEye.y, s_lastTarget.z - s_lastEye.z};
}

void GmCamCalcOrbitView(const float point[2], float angle, Coord3f *target, Coord3f *eye) {
    ASSERT(point);
    ASSERT(target);
    ASSERT(eye);
    *target = {point[0], point[1], MapQueryTerrainAltitude(point, 0) - kOrbitTargetRaise};
    const float c = cosf(kOrbitPitch);
    *eye = {target->x - kOrbitDistance * cosf(angle) * c, target->y - kOrbitDistance * sinf(angle) * c,
            target->z - kOrbitDistance * sinf(kOrbitPitch)};
}

void GmCamShake(float, float) {}
void GmCamShakeEx(float, float, float) {}
void GmCamOnBuffAdd(const GmCamBuff *) {}
void GmCamOnBuffRemove(u32) {}
void GmCamRegisterKeys(FrameId) {}
void GmCamOnKeyDown(u32, int *) {}
void GmCamOnKeyUp(u32, int *) {}

void GmCamSetFovDegrees(float degrees) {
    s_fov = degrees * 3.14159265f / 180.0f;
}

void GmCamSetRate(float rate) {
    s_rate = rate < 0.001f ? 0.001f : rate;
}

CamFirstPerson *CamGetFirstPerson() {
    static CamFirstPerson s_firstPerson;
    return &s_firstPerson;
}

void GmCamGetState(GmCamState *out) {
    *out = {};
    for (unsigned mode = 0; mode < CAM_MODES; ++mode)
        if (s_mode[mode])
            out->modes |= 1u << mode;
}

const CamRig *GmCamGetRig() {
    static CamRig s_rig;
    return &s_rig;
}
