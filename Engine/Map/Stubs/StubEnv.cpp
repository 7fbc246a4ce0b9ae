/*
 * Gives the map a fixed environment: actions only log, and queries answer at once without looking
 * at the element. The getters for water altitude, sun direction, draw distance, sway and
 * reflection return constants and write no log line.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Env, EnvElement)

void EnvUpdate(EnvElement *, WaterElement *, float elapsed, const Coord3f *, const Coord3f *) {
    MAP_STUB_LOG("EnvUpdate(%g)", elapsed);
}
float EnvGetWaterAltitude(EnvElement *) {
    return 0.0f;
}
void EnvGetLighting(EnvElement *, int type, EnvLighting *out) {
    MAP_STUB_LOG("EnvGetLighting(%d)", type);
    *out = MapStubGetAnswers()->lighting;
}
// Already of unit length, so callers can use it as a direction without normalizing.
void EnvGetSunDirection(EnvElement *, Coord3f *out) {
    *out = {0, 0, 1};
}
float EnvGetDrawDistance(EnvElement *) {
    return 20000.0f;
}
float EnvGetSwayFactor(EnvElement *) {
    return 1.0f;
}
// Answering TRUE keeps the caller's reflection path in use even though there is no real
// environment.
BOOL EnvGetNeedsReflection(EnvElement *) {
    return TRUE;
}
u32 EnvGetReflectionFlags(EnvElement *) {
    return 7;
}
void EnvRender(EnvElement *, const Coord3f *, TArray<HGrModel> *) {
    MAP_STUB_LOG("EnvRender()");
}
void EnvSelectLightZone(EnvElement *, int zone) {
    MAP_STUB_LOG("EnvSelectLightZone(%d)", zone);
}
int EnvGetWaterKind(EnvElement *) {
    MAP_STUB_LOG("EnvGetWaterKind()");
    return 0;
}
// Nothing is faded over time; the tags and duration only reach the log.
void EnvFade(EnvElement *, u32 fromTag, u32 toTag, float seconds) {
    MAP_STUB_LOG("EnvFade(%u, %u, %g)", fromTag, toTag, seconds);
}
void EnvStartFireworks(EnvElement *, u32 kind, const Coord3f *, float seconds) {
    MAP_STUB_LOG("EnvStartFireworks(%u, %g)", kind, seconds);
}
void EnvStopFireworks(EnvElement *) {
    MAP_STUB_LOG("EnvStopFireworks()");
}
void EnvSetDetailScale(float scale) {
    MAP_STUB_LOG("EnvSetDetailScale(%g)", scale);
}
