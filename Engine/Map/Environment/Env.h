// A map's environments: one global environment and any number of local ones (circles or polygons)
// whose values take over inside them, with tags that game events switch by. The map owns one
// environment object, made by EnvCreate (a map without the element) or EnvImport.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Services/MsLighting.h"

struct EnvElement;
struct ClientTerrain;
struct MapWater;

// Component flags: which of an environment's components its own rows set.
enum : u32 {
    ENV_FLAG_CLOUD_LAYER = 1u << 0,
    ENV_FLAG_POST        = 1u << 1,
    ENV_FLAG_FOG         = 1u << 2,
    ENV_FLAG_LIGHTING    = 1u << 3,
    ENV_FLAG_EXTRA       = 1u << 5,
    ENV_FLAG_SKY         = 1u << 6,
    ENV_FLAG_WATER       = 1u << 7,
    ENV_FLAG_WIND        = 1u << 8,
    ENV_FLAG_ALL         = 0x1EF,
};

constexpr u32 ENV_SIGNATURE     = 0x92991030;
constexpr u32 ENV_VERSION       = 16;
constexpr u16 ENV_NO_NAME       = 0xFFFF;
constexpr u16 ENV_GLOBAL_INDEX  = 0xFFFF;
constexpr unsigned ENV_NAMES    = 8;
constexpr float ENV_WATER_RADIUS = 33941.0f;

// The values of one environment. Names are interned (MapNameIntern); colours are B, G, R bytes.
struct EnvValues {
    float centerX;
    float centerY;
    float innerRadiusSq;  // a polygon's fade distance squared
    float outerRadiusSq;
    u32 flags;
    float cloudStrength;
    float cloudBand;
    float cloudAltitude;
    float cloudTiling;
    float cloudScrollSpeed;
    const char16_t *cloudTexture;
    float bloom;
    float tintA;
    float tintB;
    u8 tintColor[3];
    u8 fogColor[3];
    float fogStart;
    float fogEnd;
    float hazeA;
    float hazeB;
    u8 ambientColor[3];
    float ambientIntensity;
    u8 sunColor[3];
    float sunIntensity;
    float sunAngle;
    const char16_t *extraTexture;
    float skyParam1;
    float skyParam2;
    float skyParam3;
    const char16_t *skyTexture;
    const char16_t *cloudTexture1;
    const char16_t *cloudTexture2;
    float cloudDirX;
    float cloudDirY;
    float sunSize;
    const char16_t *sunTexture;
    u32 waterKind;
    u32 waterFlags;  // what the reflection pass draws: 1 extra models, 2 props and cover, 4 terrain
    float waterAltitude;  // up positive
    float waveAmplitude;
    float noiseScale;
    float perturbScale;
    float perturbSpeed;
    float patternScale;
    float patternSpeed;
    float fresnel;
    float specularStrength;
    float specularSize;
    u32 waterColor;
    u32 surfaceColor;
    const char16_t *waterPatternTexture;
    const char16_t *waterPerturbTexture;
    float windAzimuth;
    float windElevation;
    float windGust;
    float windSpeed;
};

// The values of a map without an environment element.
const EnvValues *EnvGetDefaultValues();
// The eight name slots of a record, in record order.
const char16_t **EnvValuesName(EnvValues *values, unsigned slot);

// ---- element -------------------------------------------------------------------------------------
EnvElement *EnvCreate(const Rect2f *mapRect);
// names: the map's dependency names back to back, ended by an empty one (NULL: none). NULL when
// the element is refused; terrain and water may be NULL.
EnvElement *EnvImport(const Rect2f *mapRect, u32 bytes, const void *data, const char16_t *names,
                      ClientTerrain *terrain, MapWater *water);
void EnvDestroy(EnvElement *env);

// ---- per frame -----------------------------------------------------------------------------------
void EnvUpdate(EnvElement *env, MapWater *water, float seconds, const Coord3f *target,
               const Coord3f *direction);
void EnvRender(EnvElement *env, const Coord3f *eye, TArray<HGrModel> *models);
// Copies the local environment of toTag into that of fromTag (the global one when fromTag names
// none) at once; seconds is not used.
void EnvFade(EnvElement *env, u32 fromTag, u32 toTag, float seconds);

// Fireworks: turns the global environment into a night sky and runs a show over it. textures: the
// sprite textures of the four particle rows; sound loops while the show runs (NULL: none);
// colorSet picks the burst palette. FALSE, and nothing changes, while a show runs.
constexpr unsigned ENV_FIREWORKS_ROWS = 4;
BOOL EnvStartFireworks(EnvElement *env, const char16_t *const textures[ENV_FIREWORKS_ROWS],
                       const char16_t *skyTexture, const char16_t *sound, BOOL colorSet);
// Ends the show and puts back the global values it found (names included). The sky layers are
// rebuilt even without a show.
void EnvStopFireworks(EnvElement *env);

// ---- the evaluated values ------------------------------------------------------------------------
float EnvGetWaterAltitude(EnvElement *env);
int EnvGetWaterKind(EnvElement *env);
u32 EnvGetReflectionFlags(EnvElement *env);
BOOL EnvGetNeedsReflection(EnvElement *env);
void EnvGetFogColor(EnvElement *env, u8 bgr[3]);
float EnvGetSwayFactor(EnvElement *env);
// type 0 the evaluated lighting, 1 the global environment's.
void EnvGetLighting(EnvElement *env, int type, EnvLighting *out);
void EnvGetSunDirection(EnvElement *env, Coord3f *out);
float EnvGetDrawDistance(EnvElement *env);
// The evaluated fog start and end (before the detail scale).
void EnvGetFogRange(EnvElement *env, float *start, float *end);
// The detail scale of fog and draw distance, never below 0.1 (process-wide).
void EnvSetDetailScale(float scale);
// 0 the graphics core's default light zone, 1 the character zone, 2 the world zone.
void EnvSelectLightZone(EnvElement *env, int zone);

// ---- tests ---------------------------------------------------------------------------------------
const EnvValues *EnvGetGlobalForTest(EnvElement *env);
unsigned EnvGetLocalCountForTest(EnvElement *env);
const EnvValues *EnvGetLocalForTest(EnvElement *env, unsigned index);
// The local environments whose partition cells hold the point.
unsigned EnvQueryCountForTest(EnvElement *env, float x, float y);
struct EnvLightHandles {
    HGrLight sun, fill, world;
    HGrLightZone characterZone, worldZone;
};
void EnvGetLightsForTest(EnvElement *env, EnvLightHandles *out);
void EnvResetDetailScaleForTest();

// Fireworks.
enum : unsigned { ENV_FIREWORKS_FLASH, ENV_FIREWORKS_RING, ENV_FIREWORKS_SPHERE, ENV_FIREWORKS_KINDS };
struct EnvFireworksParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float age;
    float lifetime;
    float startSize;
    float endSize;
    u32 color;  // B, G, R, A bytes
    u32 flash;  // carries the row's flash light
    float fadeIn;  // fractions of the lifetime
    float hold;
};
// The alpha factor at t (age / lifetime, 0 to 1): a rise over fadeIn, hold, then a linear fall.
float EnvFireworksFade(float t, float fadeIn, float hold);
// The vertex colour of a particle's sprite at its age: its colour with the faded alpha.
u32 EnvFireworksSpriteColor(const EnvFireworksParticle *p);
// The sprites' right and up axes for a view direction (unit length or near it).
void EnvFireworksCameraBasis(const Coord3f *direction, Coord3f *right, Coord3f *up);
BOOL EnvFireworksIsRunning(EnvElement *env);
// Live emitters of every show in the process.
unsigned EnvFireworksGetEmitterCount();
// Makes an emitter of a kind as the timers do; FALSE when it was discarded at once.
BOOL EnvFireworksSpawnForTest(EnvElement *env, unsigned kind);
// Puts the spawn timers out of reach, so updates make no emitters.
void EnvFireworksHoldTimersForTest(EnvElement *env);
unsigned EnvFireworksGetListedForTest(EnvElement *env);
EnvFireworksParticle *EnvFireworksGetParticlesForTest(EnvElement *env, unsigned row,
                                                      unsigned *count);
void EnvFireworksAddParticleForTest(EnvElement *env, unsigned row, const EnvFireworksParticle *p);

// The sky dome: rings of vertices from the horizon wall up to the cap.
constexpr unsigned ENV_SKY_RINGS = 11;
constexpr unsigned ENV_SKY_PER_RING = 24;
constexpr unsigned ENV_SKY_VERTICES = ENV_SKY_RINGS * ENV_SKY_PER_RING;
struct EnvSkyVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
void EnvSkyDomeVertices(float farDist, EnvSkyVertex out[ENV_SKY_VERTICES]);
struct EnvSkyInfo {
    unsigned domes;
    unsigned layers;  // of the current material
    int keys[2];
    float weights[2];
    BOOL weightsSet;
    BOOL hasSun;
    u32 domeColor;
    float scroll1, scroll2;
    unsigned cachedTextures;
    BOOL useShaders;    // the device has vertex and pixel shaders: two domes
    BOOL outerProgram;  // the outer dome draws through its program (else its stage form)
    BOOL innerDrawn;    // the inner dome's program was taken and the layers have clouds 2
};
void EnvSkyGetInfoForTest(EnvElement *env, EnvSkyInfo *out);

// The cloud layer disc: a centre and rings fading out to its edge.
constexpr unsigned ENV_DISC_RINGS = 7;
constexpr unsigned ENV_DISC_VERTICES = 1 + ENV_DISC_RINGS * ENV_SKY_PER_RING;
constexpr float ENV_DISC_RADIUS = 28072.0f;
void EnvCloudDiscVertices(EnvSkyVertex out[ENV_DISC_VERTICES]);
// The mask alpha (0 to 1) over ground at altitude a below a layer.
float EnvCloudMaskAlpha(float a, float cloudAltitude, float band);
struct EnvCloudInfo {
    unsigned layers;
    unsigned masks;
    float maskAltitudes[5];
    BOOL hasAlpha[2];
    float scroll[2];
};
void EnvCloudGetInfoForTest(EnvElement *env, EnvCloudInfo *out);
// The process-wide wind clock (seconds the wind step has run).
float EnvGetWindClockForTest();
// The evaluation alone (no device, lights, sky or water), at a point.
void EnvEvaluateForTest(EnvElement *env, float x, float y, EnvValues *out);
