/*
 * Keeps two file-wide counters that each call moves by one; MapStubResetForTest does not touch
 * them.
 */
#include "Engine/Map/Stubs/StubCommon.h"

static int s_highDetail;
static int s_maxLod;

// From zero, enable, enable, disable answers 1, 2, 1; a disable first answers -1.
int ModelSetHighDetail(int enable) {
    MAP_STUB_LOG("ModelSetHighDetail(%d)", enable);
    return s_highDetail += enable ? 1 : -1;
}
int ModelSetMaxLod(int enable) {
    MAP_STUB_LOG("ModelSetMaxLod(%d)", enable);
    return s_maxLod += enable ? 1 : -1;
}
void ModelViewSet(const Coord3f *, const Coord3f *) {
    MAP_STUB_LOG("ModelViewSet()");
}
