/*
 * Answers sight lines from the shared answers instead of geometry; the points, flags and radius do
 * not affect the result.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Sight, SightElement)

BOOL SightQueryLine(SightElement *, const Coord3f *, const Coord3f *, u32 flags, float *distance,
                    float radius) {
    MAP_STUB_LOG("SightQueryLine(%u, %g)", flags, radius);
    // An open line leaves the distance unwritten.
    if (!MapStubGetAnswers()->sightBlocked)
        return FALSE;
    *distance = MapStubGetAnswers()->sightDistance;
    return TRUE;
}
// The switch is not stored, so later queries ignore it.
void SightSetSolidEnabled(SightElement *, u32 key, BOOL on) {
    MAP_STUB_LOG("SightSetSolidEnabled(%u, %d)", key, on);
}
