// The agent views' manager (bodies follow).
#include <cmath>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUtil.h"

void AvInitialize() {}
void AvShutdown() {}
BOOL AvIsInitialized() { return FALSE; }
void AvUpdate(float) {}
void AvRender(float, TArray<HGrModel> *models, u32 *firstIndex, u32 *count) {
    *firstIndex = models->Count();
    *count = 0;
}
void AvLogSaved() {}
void AvRegisterViewClass(u32, AvViewCreateFunc) {}
void AvTestViewRegister(const AvTestViewDesc *) {}
u32 AvGetKind(u32) { return 0; }
BOOL AvMatchesKind(u32, u32) { return FALSE; }
float *AvGetDirection(float out[2], u32) {
    out[0] = out[1] = 0;
    return out;
}
Coord3f *AvGetVelocity(Coord3f *out, u32) {
    *out = {};
    return out;
}
void AvEnumAgents(u32, TArray<u32> *) {}
void AvEnumAgentsInRect(const float[4], u32, TArray<u32> *) {}
u32 AvPickAgent(u32, float, float) { return 0; }
void AvEnumViews(AvEnumViewsProc, void *) {}
u32 AvGetViewCount() { return 0; }
u32 AvGetControlledAgent() { return 0; }
u32 AvGetCameraMarker() { return 0; }
namespace {
Coord3f s_eye;
Coord3f s_focus;
float s_dir2d[2] = {1, 0};
const AvCharCliProcs *s_charProcs;
}  // namespace
void AvSetViewRay(const Coord3f *eye, const Coord3f *) { s_eye = *eye; }
const Coord3f *AvGetEyePoint() { return &s_eye; }
float AvDistanceFromEye(const Coord3f *p) {
    return std::sqrt((p->x - s_eye.x) * (p->x - s_eye.x) + (p->y - s_eye.y) * (p->y - s_eye.y) +
                     (p->z - s_eye.z) * (p->z - s_eye.z));
}
const float *AvGetViewDirection2d() { return s_dir2d; }
void AvSetFocusPoint(const Coord3f *point) { s_focus = *point; }
const Coord3f *AvGetFocusPoint() { return &s_focus; }
BOOL AvIsShown() { return TRUE; }
BOOL AvIsCinematic() { return FALSE; }
void AvSetLabelKindsA(u32) {}
void AvSetLabelKindsB(u32) {}
void AvSetMaxOpacity(u32, u8) {}
void AvSetFloatTextStyle(u32) {}
u32 AvTargetNearest(u32) { return 0; }
u32 AvTargetNext(u32) { return 0; }
u32 AvTargetPrevious(u32) { return 0; }
u32 AvTargetNextOnScreen(u32) { return 0; }
u32 AvTargetPrevOnScreen(u32) { return 0; }
void AvClearTarget() {}
void AvMapInitialize() {}
void AvMapShutdown() {}
u32 AvMapGetKind() { return 2; }
u32 AvMapGetType() { return 0; }
u32 AvMapGetFlags() { return 0; }
float *AvMapGroundPoint(float out[3], const AgentPoint *point) {
    out[0] = point->x, out[1] = point->y, out[2] = 0;
    return out;
}
void AvSetCharCliProcs(const AvCharCliProcs *procs) { s_charProcs = procs; }
const AvCharCliProcs *AvGetCharCliProcs() { return s_charProcs; }

BOOL AvUtilGetActionPoint(HModel, u32, Coord3f *out) {
    *out = {};
    return FALSE;
}
BOOL AvUtilGetActionPoints(HModel, u32, u32, Coord3f *) { return FALSE; }
void AvUtilShutdown() {}
void AvUtilWrapAngle(float *) {}
BOOL AvUtilRayCylinder(const float[5], const Coord3f *, const Coord3f *, float *) { return FALSE; }
int AvSeqFindIndex(HModel, u32, u32) { return -1; }
float AvSeqGetEventTime(HModel, int, u32) { return INFINITY; }
float AvSeqGetLength(HModel, int) { return 1.0f; }
u32 AvSeqFallback(u32 id, u32 attempt) { return attempt ? AV_SEQ_NONE : id; }
void AvSeqRegister() {}
void AvSeqLogf(unsigned, const char *, ...) {}
void AvSeqLogAgentf(unsigned, const char16_t *, const char *, ...) {}
