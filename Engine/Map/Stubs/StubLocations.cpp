/*
 * Supplies just the four shared element calls, with no queries of its own.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Locations, LocationsElement)
