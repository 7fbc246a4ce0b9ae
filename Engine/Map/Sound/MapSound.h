// The map's sound sources: looping sounds placed as circles on the ground with three radii. Each
// update weighs the sources against the listener and plays, re-weighs and stops sounds on two
// channels of at most four sounds: layered sounds mix, of exclusive sounds only the best placed
// source plays; map-wide defaults fill in where no source covers the listener.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

struct MapSoundElement;

constexpr u32 MAP_SOUND_MAGIC   = 0x6D736E64;  // "dnsm"
constexpr u32 MAP_SOUND_VERSION = 2;
constexpr u16 MAP_SOUND_NO_NAME = 0xFFFF;
constexpr unsigned MAP_SOUND_CHANNEL_SOUNDS = 4;
constexpr u32 MAP_SOUND_DROP_FADE_MS    = 1000;
constexpr u32 MAP_SOUND_DISABLE_FADE_MS = 500;

enum : unsigned {
    MAP_SOUND_LAYERED   = 0,
    MAP_SOUND_EXCLUSIVE = 1,
    MAP_SOUND_CHANNELS  = 2,
};

MapSoundElement *MapSoundCreate();
// deps: the chunk's double-terminated name list. NULL when the chunk is bad.
MapSoundElement *MapSoundLoad(u32 bytes, const void *data, const char16_t *deps);
void MapSoundDestroy(MapSoundElement *sound);
// Once a map update, with the camera target.
void MapSoundUpdate(MapSoundElement *sound, const Coord3f *listener);
void MapSoundSetEnabled(MapSoundElement *sound, BOOL layered, BOOL exclusive);

unsigned MapSoundGetSourceCount(const MapSoundElement *sound);
// Requests a channel holds (playing, failed or kept), for tests.
unsigned MapSoundGetRequestCount(const MapSoundElement *sound, unsigned channel);
