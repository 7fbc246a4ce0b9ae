// Placeholder bodies until the controllers land.
#include "Client/Ui/Game/CamController.h"

std::unique_ptr<CamController> CamControllerCreate(u32, CamRig *, const CamControllerArgs *) {
    return nullptr;
}
BOOL CamSetYawBetween(CamRig *, u32, u32, float *) {
    return FALSE;
}
BOOL CamYawMatchesHeading(const CamRig *) {
    return FALSE;
}
BOOL CamHoldView(const CamRig *) {
    return TRUE;
}
void CamFirstPersonTick(CamController *, CamRig *, float) {}
Coord3f CamAverageAgents(TArray<u32> *, const Coord3f *point, float, float, u32) {
    return *point;
}
void CamSphericalSmooth(CamPointSmoother *smoother, float, const Coord3f *newEye, const Coord3f *) {
    smoother->current = smoother->goal = *newEye;
}
