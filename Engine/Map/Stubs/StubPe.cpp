/*
 * Answers queries as if nothing were found, so callers take their fallback path.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Pe, PeElement)

BOOL PeIsLoaded(PeElement *) {
    return MapStubGetAnswers()->peLoaded;
}
// On FALSE the altitude is not written, so the caller must not read it.
BOOL PeQueryAltitude(PeElement *, const AgentPoint *, float *) {
    MAP_STUB_LOG("PeQueryAltitude()");
    return FALSE;
}
// The count is set to zero and the point array is left alone, whatever maxCount allows.
void PeWalk(PeElement *, const AgentPoint *, const float *, u32 param, unsigned maxCount,
            unsigned *count, AgentPoint *) {
    MAP_STUB_LOG("PeWalk(%u, %u)", param, maxCount);
    *count = 0;
}
void PeTrace(PeElement *, const AgentPoint *, const AgentPoint *, float, unsigned maxCount,
             unsigned *count, AgentPoint *) {
    MAP_STUB_LOG("PeTrace(%u)", maxCount);
    *count = 0;
}
