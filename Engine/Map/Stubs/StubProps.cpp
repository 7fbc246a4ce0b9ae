/*
 * Behaves like a map with no props: the count is zero, lookups find nothing and intersections
 * miss. Setters and render calls only log, so nothing set here can be read back.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Props, PropsElement)

void PropsRender(PropsElement *, unsigned pass, float, u32 frame, TArray<HGrModel> *,
                 TArray<HGrModel> *extra) {
    // The optional extra list is logged as 1 or 0 for present or absent; neither list gets a
    // model.
    MAP_STUB_LOG("PropsRender(%u, %u, %d)", pass, frame, extra ? 1 : 0);
}
void PropsUpdate(PropsElement *, const Coord3f *, const Coord3f *, float value) {
    MAP_STUB_LOG("PropsUpdate(%g)", value);
}
void PropsSetActive(PropsElement *, BOOL active) {
    MAP_STUB_LOG("PropsSetActive(%d)", active);
}
void PropsSetDetailLevel(unsigned level) {
    MAP_STUB_LOG("PropsSetDetailLevel(%u)", level);
}
// No index is negative, so -1 cannot be taken for a prop.
int PropsFindById(PropsElement *, u32 id) {
    MAP_STUB_LOG("PropsFindById(%u)", id);
    return -1;
}
void PropsRestoreBlitTexture(PropsElement *, unsigned index) {
    MAP_STUB_LOG("PropsRestoreBlitTexture(%u)", index);
}
void PropsPlaySequence(PropsElement *, unsigned index, u32 sequence, u32 flags) {
    MAP_STUB_LOG("PropsPlaySequence(%u, %u, %u)", index, sequence, flags);
}
void PropsSetColorAdjust(PropsElement *, unsigned index, u32 value) {
    MAP_STUB_LOG("PropsSetColorAdjust(%u, %u)", index, value);
}
void PropsSetVariant(PropsElement *, unsigned index, u32 variant) {
    MAP_STUB_LOG("PropsSetVariant(%u, %u)", index, variant);
}
void PropsCycleVisMode(PropsElement *) {
    MAP_STUB_LOG("PropsCycleVisMode()");
}
// Zero keeps loops over the prop indices from running, so the calls taking an index are not
// reached that way.
unsigned PropsGetCount(PropsElement *) {
    MAP_STUB_LOG("PropsGetCount()");
    return 0;
}
// Null for each index, so a caller must test the name before using it.
const char16_t *PropsGetFileName(PropsElement *, unsigned index) {
    MAP_STUB_LOG("PropsGetFileName(%u)", index);
    return nullptr;
}
// A miss leaves the distance output as the caller set it.
BOOL PropsIntersectBounds(PropsElement *, unsigned index, const Coord3f *, const Coord3f *, float *) {
    MAP_STUB_LOG("PropsIntersectBounds(%u)", index);
    return FALSE;
}
BOOL PropsIntersectModel(PropsElement *, unsigned index, const Coord3f *, const Coord3f *, float *) {
    MAP_STUB_LOG("PropsIntersectModel(%u)", index);
    return FALSE;
}
// None of the three outputs is written on this miss.
BOOL PropsIntersectCollision(PropsElement *, const Coord3f *, const Coord3f *, float *, u32 *,
                             u32 *) {
    MAP_STUB_LOG("PropsIntersectCollision()");
    return FALSE;
}
BOOL PropsQueryAltitude(PropsElement *, u32 prop, u32 layer, const AgentPoint *, float radius,
                        float *) {
    MAP_STUB_LOG("PropsQueryAltitude(%u, %u, %g)", prop, layer, radius);
    return FALSE;
}
// Clears the flags although it answers FALSE, so a caller that ignores the result still reads a
// defined value.
BOOL PropsGetGeometryFlags(PropsElement *, unsigned index, u32 *flags) {
    MAP_STUB_LOG("PropsGetGeometryFlags(%u)", index);
    *flags = 0;
    return FALSE;
}
