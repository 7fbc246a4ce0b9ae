// Placeholder bodies until the rig lands.
#include "Client/Ui/Game/CamRig.h"

#include <cmath>

CamSettings *CamGetSettings() {
    static CamSettings s_settings = {CAM_FOV_DEFAULT, 1.0f, 1.0f, 0};
    return &s_settings;
}

void CamPointSmootherReset(CamPointSmoother *smoother) {
    smoother->current = smoother->goal = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
}
void CamPointSmootherUpdate(CamPointSmoother *smoother, float, float, float, const Coord3f *goal, BOOL) {
    smoother->current = smoother->goal = *goal;
}
void CamRigInit(CamRig *rig, float fov) {
    CamRigReset(rig, fov);
}
void CamRigReset(CamRig *rig, float fov) {
    rig->fov = rig->targetFov = fov;
}
void CamRigUpdate(CamRig *, float, float, const Coord3f *, const float *, float) {}
void CamRigTurnYaw(CamRig *, float, BOOL) {}
void CamRigTurnPitch(CamRig *, float, BOOL) {}
void CamRigZoomBy(CamRig *, float, BOOL) {}
void CamRigSetYawFromDir(CamRig *, const float *) {}
void CamRigUnwrapYaw(CamRig *) {}
void CamRigUsePersistent(CamRig *) {}
float CamRigViewYaw(const CamRig *) {
    return 0;
}
void CamRigSetRange(CamRig *rig, float minDistance, float maxDistance) {
    rig->minDistance = minDistance;
    rig->maxDistance = maxDistance;
}
float CamRigPitchCurve(const CamRig *, float) {
    return 0;
}
float CamRigLimitPitchByTerrain(CamRig *, const float *, float pitch, float, const Coord3f *) {
    return pitch;
}
void CamDefaultInput(CamRig *, u32, const float *) {}
void CamDefaultZoom(CamRig *, int) {}
float CamWrapAngle(float angle) {
    return angle;
}
