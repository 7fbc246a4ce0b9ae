// The run-time calls whose work comes with the render passes: until then each logs one debug line
// and answers as a map without drawn props would.
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/PropsInt.h"

#define PROPS_PENDING_LOG(...) LogMsg(LOG_TYPE_DEBUG, __VA_ARGS__)

// The count and list parameters have no effect here: models is unnamed, and extra is only tested
// against null so that the log line shows 1 or 0. Neither list gains an entry, so a caller that
// clears its lists first finds them empty afterwards.
void PropsRender(Props *, unsigned pass, float, u32 frame, TArray<HGrModel> *,
                 TArray<HGrModel> *extra) {
    PROPS_PENDING_LOG("PropsRender(%u, %u, %d)", pass, frame, extra ? 1 : 0);
}
void PropsUpdate(Props *, const Coord3f *, const Coord3f *, float value) {
    PROPS_PENDING_LOG("PropsUpdate(%g)", value);
}
void PropsSetActive(Props *props, BOOL active) {
    ASSERT(props);
    // The element stores the inverse of active: TRUE gives frozen 0, FALSE gives frozen 1.
    props->frozen = active ? 0 : 1;
}
void PropsSetDetailLevel(unsigned level) {
    // Level 0 is raised to 1, so this call cannot leave 0 in the global.
    g_propsDetailLevel = level ? level : 1;
}
void PropsRestoreBlitTexture(Props *, unsigned index) {
    PROPS_PENDING_LOG("PropsRestoreBlitTexture(%u)", index);
}
void PropsPlaySequence(Props *, unsigned index, u32 sequence, u32 flags) {
    PROPS_PENDING_LOG("PropsPlaySequence(%u, %u, %u)", index, sequence, flags);
}
void PropsSetColorAdjust(Props *, unsigned index, u32 value) {
    PROPS_PENDING_LOG("PropsSetColorAdjust(%u, %u)", index, value);
}
void PropsSetVariant(Props *, unsigned index, u32 variant) {
    PROPS_PENDING_LOG("PropsSetVariant(%u, %u)", index, variant);
}
void PropsCycleVisMode(Props *props) {
    ASSERT(props);
    PROPS_PENDING_LOG("PropsCycleVisMode()");
}
// The zeroed flags and FALSE together mean no answer. flags is written without a null test, so it
// must point to storage.
BOOL PropsGetGeometryFlags(Props *, unsigned index, u32 *flags) {
    PROPS_PENDING_LOG("PropsGetGeometryFlags(%u)", index);
    *flags = 0;
    return FALSE;
}
