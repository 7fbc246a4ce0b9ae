/*
 * Logs target and mute changes without keeping them, beside the shared element calls.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(MapSound, MapSoundElement)

void MapSoundSetTarget(MapSoundElement *, const Coord3f *) {
    MAP_STUB_LOG("MapSoundSetTarget()");
}
void MapSoundSetMuted(MapSoundElement *, BOOL muted) {
    MAP_STUB_LOG("MapSoundSetMuted(%d)", muted);
}
