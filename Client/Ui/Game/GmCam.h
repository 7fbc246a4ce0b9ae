// The game camera: one process-wide object no frame owns. The game view feeds it input and the
// elapsed time every rendered frame and reads the view; walking, key actions, the world map and
// the agent texts read or steer it. World z points down; angles in radians, yaw 0 along +x.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Client/Ui/Game/CamController.h"
#include "Client/Ui/Game/CamRig.h"
#include "Engine/Frame/Frame.h"

enum : unsigned {
    CAM_MODE_CINEMATIC,
    CAM_MODE_DEATH,
    CAM_MODE_FREE,
    CAM_MODE_STICK_MOVE,
    CAM_MODE_KEY_MOVE,
    CAM_MODE_MOUSE_LOOK,
    CAM_MODE_MOUSE_MOVE,
    CAM_MODE_OBSERVE,
    CAM_MODE_OBSERVE_OVERVIEW,
    CAM_MODE_OUTPOST,
    CAM_MODE_DUO,
    CAM_MODES
};

// The buff record the game view hands in.
struct GmCamBuff {
    u32 skillId;
    u32 word;
    u32 buffId;
};

void GmCamInit();
void GmCamReset();
void GmCamSetMode(unsigned mode, BOOL on);
BOOL GmCamGetMode(unsigned mode);
BOOL GmCamIsModeOn(unsigned mode);
void GmCamSetAgent(u32 agentId);
void GmCamForgetAgent(u32 agentId);
void GmCamFollowMarker(u32 markerId);
void GmCamSetLookAtAgent(u32 agentId);
void GmCamSetReverse(BOOL reverse);
void GmCamSetFreeLook(BOOL on);
BOOL GmCamIsFreeLook();
void GmCamSetInvertY(BOOL on);
void GmCamSetTurnRate(const float v[2]);
void GmCamTurn(u32 flags, const float delta[2]);
void GmCamZoom(int steps);
void GmCamNoteKeyMove();
void GmCamNoteWorldClick();
void GmCamNoteClickSelect();
// The per-frame step; the outputs are written only when the camera produced a view.
void GmCamUpdate(float dt, Coord3f *eye, Coord3f *target, float *fov);
void GmCamGetView(Coord3f *position, Coord3f *target, float *fov);
void GmCamGetLookVector(Coord3f *out, BOOL useReverse);
void GmCamCalcOrbitView(const float point[2], float angle, Coord3f *target, Coord3f *eye);
void GmCamShake(float amplitude, float seconds);
void GmCamShakeEx(float amplitude, float period, float seconds);
void GmCamOnBuffAdd(const GmCamBuff *buff);
void GmCamOnBuffRemove(u32 buffId);
void GmCamRegisterKeys(FrameId frameId);
void GmCamOnKeyDown(u32 key, int *handled);
void GmCamOnKeyUp(u32 key, int *handled);
void GmCamSetFovDegrees(float degrees);
void GmCamSetRate(float rate);

// The camera's state for traces and tests.
struct GmCamState {
    u32 kind;
    u32 modes;   // bit n: mode n
    BOOL hasController;
    float yaw, pitch, distance;   // the rig's current orbit
    BOOL firstPerson;
    u32 controllerKind;   // the kind the last rebuild asked for; CAM_KINDS when it built none
    u32 rebuilds;         // controllers built since GmCamInit
    float minDistance, maxDistance;   // the rig's clamp of the distance
    u32 agent, lookAtAgent, markerId;
    BOOL reverse;
    u32 fadedAgent;
    u8 fadedAlpha;
    float shakeTime, shakePhase;
    u32 buffs;   // entries of the buff table
};
void GmCamGetState(GmCamState *out);
const CamRig *GmCamGetRig();

// Tests build the controllers themselves; null puts CamControllerCreate back.
using GmCamControllerCreateProc = std::unique_ptr<CamController> (*)(u32 kind, CamRig *rig,
                                                                     const CamControllerArgs *args);
void GmCamSetControllerCreateForTest(GmCamControllerCreateProc create);
