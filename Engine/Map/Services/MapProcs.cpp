/*
 * Forwards questions about the map to a table of procedure pointers held here by value. Each call
 * tests its own pointer and falls back to a neutral answer when it is unset, so a partly filled
 * table works. The table must be set before the calls can give real answers.
 */
#include "Engine/Map/Services/MapProcs.h"

#include <limits>

namespace {
MsMapProcs s_procs;
}

void MsSetMapProcs(const MsMapProcs *procs) {
    s_procs = procs ? *procs : MsMapProcs{};
}

// This is the live table, not a snapshot: to restore it later, copy the struct before calling
// MsSetMapProcs.
const MsMapProcs *MsGetMapProcs() {
    return &s_procs;
}

float *MsMapGetRect(float rect[4]) {
    ASSERT(rect);
    if (s_procs.getRect && s_procs.getRect(rect))
        return rect;
    // Reached both when getRect is unset and when it returns FALSE. All four values are written,
    // so every finite point counts as inside.
    const float inf = std::numeric_limits<float>::infinity();
    rect[0] = -inf;
    rect[1] = -inf;
    rect[2] = inf;
    rect[3] = inf;
    return rect;
}

u32 MsMapGetMissionId() {
    return s_procs.getMissionId ? s_procs.getMissionId() : 0;
}

const u32 *MsMapVisGetLevel(unsigned visType, unsigned level, const u32 **end) {
    if (s_procs.visGetLevel)
        return s_procs.visGetLevel(visType, level, end);
    *end = nullptr;
    return nullptr;
}

HGrTextureCubeTag__ *MsMapGetCubeMapAt(const Coord3f *point) {
    return s_procs.getCubeMapAt ? s_procs.getCubeMapAt(point) : nullptr;
}

HGrTextureTag__ *MsMapGetTerrainLightTexture(const Coord2u *sample) {
    return s_procs.getTerrainLightTexture ? s_procs.getTerrainLightTexture(sample) : nullptr;
}

void MsMapWaterUpdate(MapWater *water, float seconds, const Coord3f *target,
                      const Coord3f *sunDirection, const u8 lightBgr[3], const EnvValues *values,
                      int *needsReflection) {
    *needsReflection = 0;
    if (water && s_procs.waterUpdate)
        s_procs.waterUpdate(water, seconds, target, sunDirection, lightBgr, values, needsReflection);
}

void MsMapWaterSetPatternFile(MapWater *water, const char16_t *name) {
    if (water && s_procs.waterSetPatternFile)
        s_procs.waterSetPatternFile(water, name);
}

void MsMapWaterSetPerturbationFile(MapWater *water, const char16_t *name) {
    if (water && s_procs.waterSetPerturbationFile)
        s_procs.waterSetPerturbationFile(water, name);
}

float MsMapGetAltitude(float x, float y, float radius) {
    return s_procs.getAltitude ? s_procs.getAltitude(x, y, radius) : 0;
}
