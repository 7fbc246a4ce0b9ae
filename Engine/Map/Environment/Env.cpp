/*
 * Builds and frees a map's environment object, hands its models to the renderer and answers
 * queries about it. EnvCreate and EnvImport differ in where the values come from, but both then go
 * through Attach, which makes the lights, sky, cloud masks and the partition of local
 * environments. The element holds two records: global, the map-wide one, and evaluated, which the
 * fog, water and sway getters read. EnvDestroy takes down what Attach made and then leaves the
 * names, locals and the element itself to EnvFree. The detail scale belongs to the process, not to
 * an element.
 */
#include <math.h>
#include <stddef.h>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

// Attach copies this into the element's fogScale, while EnvGetDrawDistance reads it directly at
// each call.
float s_detailScale = 1.0f;

// Local environments go into cells of one chunk (32 tiles).
constexpr unsigned PARTITION_CELL_TILES = 32;

// Starts from an all-zero record, so whatever is not set below, such as the names, fog distances
// and water altitude, stays 0 or null.
EnvValues MakeDefaults() {
    EnvValues v = {};
    // Tint a reaches post-processing as the saturation: a map without the element keeps its
    // colours (0 would turn the whole scene grey).
    v.tintA = 1;
    v.tintColor[0] = v.tintColor[1] = v.tintColor[2] = 0xff;
    v.fogColor[0] = 0x80, v.fogColor[1] = 0x80, v.fogColor[2] = 0x60;
    v.ambientColor[0] = 0xff, v.ambientColor[1] = 0xc8, v.ambientColor[2] = 0xc8;
    v.sunColor[0] = 0x80, v.sunColor[1] = 0xff, v.sunColor[2] = 0xff;
    v.waterKind = 1;
    v.waterFlags = 7;
    v.waveAmplitude = v.noiseScale = v.perturbScale = v.perturbSpeed = 1;
    v.patternScale = v.patternSpeed = 1;
    v.fresnel = 0.5f;
    v.specularSize = 0.5f;
    v.waterColor = 0xc080b0d0;
    v.surfaceColor = 0x60808080;
    return v;
}

// The name slots are null, so the plain copies made in EnvNew take no interned names.
const EnvValues s_defaults = MakeDefaults();

// Turns the B, G, R bytes into an opaque ARGB word: the default fog 80, 80, 60 becomes 0xFF608080.
u32 FogArgb(const EnvValues *v) {
    return 0xFF000000u | (u32)v->fogColor[2] << 16 | (u32)v->fogColor[1] << 8 | v->fogColor[0];
}

void SetFog(EnvElement *env) {
    if (!GrDeviceExists())
        return;
    const EnvValues *v = &env->global;
    u32 argb = FogArgb(v);
    // The scale applies to the fog end alone: with fogScale 0.5 an end of 1000 becomes 500 and the
    // start stays where it was.
    GrDeviceSetFog(nullptr, &argb, v->fogStart, v->fogEnd * env->fogScale);
    GrDeviceSetHaze(nullptr, -v->hazeA, -v->hazeB);
}

// Attach: what the object needs before its first frame.
void Attach(EnvElement *env, ClientTerrain *terrain, MapWater *water) {
    // This copy shares global's name pointers without interning them again; EnvFree gives back
    // global's names, not evaluated's.
    env->evaluated = env->global;
    env->windDirection = {1, 0, 0};
    env->fogScale = s_detailScale;
    env->needsReflection = FALSE;
    EnvLighting lighting;
    EnvLightingOf(&env->global, &lighting);
    EnvLightCreate(&env->lights, &env->rect, &lighting);
    env->sky = EnvSkyCreate(env, ENV_WATER_RADIUS);
    env->waterRadius = ENV_WATER_RADIUS;
    // EnvCloudAdvance compares this with the key of the selected layers, and a mismatch makes it
    // build the layer models.
    env->clouds.key = ENV_KEY_REBUILD;
    // Must come before the first layer build, which looks the masks up and puts them into the
    // materials.
    EnvCloudBuildMasks(env, terrain);

    const float bounds[4] = {env->rect.x0, env->rect.y0, env->rect.x1, env->rect.y1};
    PartitionInit(&env->partition);
    // The partition links objects through a field inside each EnvLocal, so it needs the byte
    // offset of that field before anything is placed.
    env->partition.m_objLinkOffset = offsetof(EnvLocal, link);
    env->partition.m_queryStamp = 0;
    PartitionCreate(&env->partition, bounds, PARTITION_CELL_TILES);
    for (EnvLocal *local : env->envArray) {
        const float center[2] = {local->values.centerX, local->values.centerY};
        // The record keeps the radius squared and the partition wants the plain one: 250000 gives
        // 500. Polygons are placed by this circle as well.
        PartitionPlaceCircle(&env->partition, local, center, sqrtf(local->values.outerRadiusSq));
    }
    EnvAttachWater(env, water);
    SetFog(env);
}

}  // namespace

const EnvValues *EnvGetDefaultValues() {
    return &s_defaults;
}

// Returns the slot's address, not the name, so that EnvValuesIntern and EnvValuesRelease can
// overwrite the pointer. A name field left out of the table would be neither interned nor
// released.
const char16_t **EnvValuesName(EnvValues *v, unsigned slot) {
    const char16_t **slots[ENV_NAMES] = {&v->cloudTexture,  &v->extraTexture,
                                         &v->skyTexture,    &v->cloudTexture1,
                                         &v->cloudTexture2, &v->sunTexture,
                                         &v->waterPatternTexture, &v->waterPerturbTexture};
    ASSERT(slot < ENV_NAMES);
    return slots[slot];
}

// Each slot ends up with the pointer MapNameIntern returns, to be given back through
// EnvValuesRelease.
void EnvValuesIntern(EnvValues *values) {
    for (unsigned i = 0; i < ENV_NAMES; ++i) {
        const char16_t **name = EnvValuesName(values, i);
        *name = MapNameIntern(*name);
    }
}

void EnvValuesRelease(EnvValues *values) {
    for (unsigned i = 0; i < ENV_NAMES; ++i) {
        const char16_t **name = EnvValuesName(values, i);
        MapNameRelease(*name);
        *name = nullptr;
    }
}

float EnvGetDetailScale() {
    return s_detailScale;
}

// There is no upper limit. A NaN fails the comparison and so also gives 0.1.
void EnvSetDetailScale(float scale) {
    s_detailScale = scale > 0.1f ? scale : 0.1f;
}

void EnvResetDetailScaleForTest() {
    s_detailScale = 1.0f;
}

// Makes the values only; the partition is not created until Attach, which is why EnvFree asks
// IsCreated before touching it.
EnvElement *EnvNew(const Rect2f *mapRect) {
    ASSERT(mapRect);
    EnvElement *env = new EnvElement();
    env->rect = *mapRect;
    env->global = s_defaults;
    env->evaluated = s_defaults;
    return env;
}

void EnvFree(EnvElement *env) {
    if (!env)
        return;
    for (EnvLocal *local : env->envArray) {
        // The partition's link lives inside the local, so the local has to be unlinked before it
        // is deleted.
        if (env->partition.IsCreated())
            PartitionRemove(&env->partition, local);
        EnvValuesRelease(&local->values);
        delete local;
    }
    EnvValuesRelease(&env->global);
    if (env->partition.IsCreated())
        PartitionDestroy(&env->partition);
    delete env;
}

EnvElement *EnvCreate(const Rect2f *mapRect) {
    EnvElement *env = EnvNew(mapRect);
    // Without a terrain no cloud masks are built, and the layers draw unmasked.
    Attach(env, nullptr, nullptr);
    return env;
}

EnvElement *EnvImport(const Rect2f *mapRect, u32 bytes, const void *data, const char16_t *names,
                      ClientTerrain *terrain, MapWater *water) {
    // A refused element comes back null and is returned as it is, with nothing attached.
    EnvElement *env = EnvRead(mapRect, bytes, data, names);
    if (env)
        Attach(env, terrain, water);
    return env;
}

void EnvDestroy(EnvElement *env) {
    if (!env)
        return;
    EnvFireworksFree(env);
    EnvLightFree(&env->lights);
    EnvCloudFree(&env->clouds);
    EnvSkyDestroy(env->sky);
    env->sky = nullptr;
    EnvReleaseWaterNames(env);
    EnvFree(env);
    // Fog and haze are device state that outlives the element, so they are set back to zero here.
    if (GrDeviceExists()) {
        const u32 off = 0;
        GrDeviceSetFog(nullptr, &off, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
    }
    PostProcReset();
}

// ---- per frame -----------------------------------------------------------------------------------
void EnvRender(EnvElement *env, const Coord3f *eye, TArray<HGrModel> *models) {
    ASSERT(env);
    // Nothing draws without a device, and views need one.
    if (!GrDeviceExists())
        return;
    EnvCloudRender(env, eye, models);
    if (env->sky)
        EnvSkyRender(env->sky, &env->evaluated, models);
    if (env->fireworks)
        EnvFireworksRender(env->fireworks, models);
}

// ---- getters -------------------------------------------------------------------------------------
float EnvGetWaterAltitude(EnvElement *env) {
    return env->evaluated.waterAltitude;
}

int EnvGetWaterKind(EnvElement *env) {
    return (int)env->evaluated.waterKind;
}

u32 EnvGetReflectionFlags(EnvElement *env) {
    return env->evaluated.waterFlags;
}

BOOL EnvGetNeedsReflection(EnvElement *env) {
    return env->needsReflection;
}

void EnvGetFogColor(EnvElement *env, u8 bgr[3]) {
    for (unsigned i = 0; i < 3; ++i)
        bgr[i] = env->evaluated.fogColor[i];
}

// A wind speed of 400 gives 0.5 and 800 gives 1; the result is not clamped, so faster winds exceed
// 1.
float EnvGetSwayFactor(EnvElement *env) {
    return env->evaluated.windSpeed / 800.0f;
}

void EnvGetLighting(EnvElement *env, int type, EnvLighting *out) {
    switch (type) {
    case 0:
        EnvLightingOf(&env->evaluated, out);
        break;
    case 1:
        EnvLightingOf(&env->global, out);
        break;
    default:
        FATAL("No valid case for switch variable 'type'");
    }
}

void EnvGetSunDirection(EnvElement *env, Coord3f *out) {
    *out = env->lights.sunDirection;
}

void EnvGetFogRange(EnvElement *env, float *start, float *end) {
    *start = env->evaluated.fogStart;
    *end = env->evaluated.fogEnd;
}

float EnvGetDrawDistance(EnvElement *env) {
    float fogEnd = env->evaluated.fogEnd;
    // With a fog end of 1000, scale 0.5 gives 500, 1 gives 1000 and 2 gives 2500. Just above 1 the
    // factor steps up to about 1.5.
    return s_detailScale > 1 ? fogEnd * (s_detailScale + 0.5f) : fogEnd * s_detailScale;
}

void EnvSelectLightZone(EnvElement *env, int zone) {
    switch (zone) {
    case 0:
        GrLightZoneSetDefaultCurrent();
        break;
    case 1:
        GrLightZoneSetCurrent(env->lights.characterZone);
        break;
    case 2:
        GrLightZoneSetCurrent(env->lights.worldZone);
        break;
    default:
        FATAL("No valid case for switch variable 'zone'");
    }
}

// ---- tests ---------------------------------------------------------------------------------------
const EnvValues *EnvGetGlobalForTest(EnvElement *env) {
    return &env->global;
}

unsigned EnvGetLocalCountForTest(EnvElement *env) {
    return env->envArray.Count();
}

const EnvValues *EnvGetLocalForTest(EnvElement *env, unsigned index) {
    return &env->envArray[index]->values;
}

unsigned EnvQueryCountForTest(EnvElement *env, float x, float y) {
    const float box[4] = {x, y, x + 16, y + 16};
    u32 cells[4];
    PartitionGetCellRect(&env->partition, cells, box);
    PartitionQuery(&env->partition, cells);
    TArray<void *> found;
    // Objects are collected by cell, not by distance, so a local can be counted although the point
    // lies outside its outer radius.
    PartitionCollectObjects(&env->partition, &found);
    return found.Count();
}

void EnvGetLightsForTest(EnvElement *env, EnvLightHandles *out) {
    *out = {env->lights.sun, env->lights.fill, env->lights.world, env->lights.characterZone,
            env->lights.worldZone};
}

void EnvEvaluateForTest(EnvElement *env, float x, float y, EnvValues *out) {
    EnvEvaluate(env, x, y, out);
}
