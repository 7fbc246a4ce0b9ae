// What element modules ask of the map container, as procedure pointers the container sets when it
// registers: element modules never include it. Unset, or with no current map, the answers are the
// unbounded rectangle and mission 0.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// The graphics core's handle types, declared as it declares them (elements need no more).
struct HGrTextureTag__;
struct HGrTextureCubeTag__;
struct MapWater;
struct EnvValues;

struct MsMapProcs {
    // FALSE when there is no current map; else fills {x0, y0, x1, y1}.
    BOOL (*getRect)(float rect[4]);
    u32 (*getMissionId)();
    // Bit rows of a visibility level (NULL with *end NULL when there are none).
    const u32 *(*visGetLevel)(unsigned visType, unsigned level, const u32 **end);
    // The cube map nearest a point, owned by the map (no new reference).
    HGrTextureCubeTag__ *(*getCubeMapAt)(const Coord3f *point);
    // A new reference to the terrain light texture of a sample, or NULL.
    HGrTextureTag__ *(*getTerrainLightTexture)(const Coord2u *sample);
    void (*waterUpdate)(MapWater *water, float seconds, const Coord3f *target, const Coord3f *sunDirection, const u8 lightBgr[3], const EnvValues *values, int *needsReflection) = nullptr;
    void (*waterSetPatternFile)(MapWater *water, const char16_t *name) = nullptr;
    void (*waterSetPerturbationFile)(MapWater *water, const char16_t *name) = nullptr;
    // The altitude of a point on plane 0 (0 without a map).
    float (*getAltitude)(float x, float y, float radius) = nullptr;
};

// Copies the table; NULL clears it.
void MsSetMapProcs(const MsMapProcs *procs);
// The table in use (tests replace one entry and restore it).
const MsMapProcs *MsGetMapProcs();
// The current map's rectangle, or {-inf, -inf, +inf, +inf}.
float *MsMapGetRect(float rect[4]);
u32 MsMapGetMissionId();
// Unset, or with no current map: no rows, no cube map, no light texture.
const u32 *MsMapVisGetLevel(unsigned visType, unsigned level, const u32 **end);
HGrTextureCubeTag__ *MsMapGetCubeMapAt(const Coord3f *point);
HGrTextureTag__ *MsMapGetTerrainLightTexture(const Coord2u *sample);
// The water's per-frame update and its texture files; unset or without a water, nothing is told and
// *needsReflection is 0.
void MsMapWaterUpdate(MapWater *water, float seconds, const Coord3f *target,
                      const Coord3f *sunDirection, const u8 lightBgr[3], const EnvValues *values,
                      int *needsReflection);
void MsMapWaterSetPatternFile(MapWater *water, const char16_t *name);
void MsMapWaterSetPerturbationFile(MapWater *water, const char16_t *name);
float MsMapGetAltitude(float x, float y, float radius);
