// The environment object and what its files share.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Services/GridLineWalk.h"
#include "Engine/Services/Partition.h"

struct EnvTag {
    u32 tagId;
    u32 envIndex;  // ENV_GLOBAL_INDEX: the global environment
    BOOL isTemplate;
};

struct EnvLocal {
    EnvValues values;
    u32 index;  // in envArray
    PartitionLink link;
    const EnvTag *tag;
    TArray<PolygonPoint> points;  // empty for a circle
};

struct EnvLights {
    HGrLight sun;
    HGrLightZone characterZone;
    HGrLight fill;
    HGrLightZone worldZone;
    HGrLight world;
    Coord3f sunDirection;
};

// An environment's share of the sky or the cloud layers; key: index in envArray, -1 the global one.
struct EnvWeight {
    int key;
    float weight;
};

// Sorts by weight, largest first; with more than 2 entries keeps 2 and renormalises them. Returns
// the key of the selection (never ENV_KEY_REBUILD).
i64 EnvSelectLayers(TArray<EnvWeight> *list);
constexpr i64 ENV_KEY_REBUILD = -2;
constexpr unsigned ENV_MAX_LAYERS = 2;
constexpr unsigned ENV_MAX_CLOUD_MASKS = 5;

struct EnvCloudMask {
    float altitude;
    HGrTexture texture;
};

struct EnvClouds {
    TArray<EnvWeight> list;
    HGrModel models[ENV_MAX_LAYERS];
    BOOL hasAlpha[ENV_MAX_LAYERS];
    int keys[ENV_MAX_LAYERS];  // the environment of each model
    unsigned count;
    i64 key;
    HGrGeoset disc;
    EnvCloudMask masks[ENV_MAX_CLOUD_MASKS];
    unsigned maskCount;
    float scrollX, scrollY;
};

struct EnvSky;
struct EnvFireworks;

// Closes a handle (NULL allowed) and forgets it.
template <class H>
void EnvClose(H &handle) {
    HandleCloseSafe(handle);
    handle = nullptr;
}

struct EnvElement {
    Rect2f rect;
    EnvValues global;
    const EnvTag *globalTag;
    TArray<EnvLocal *> envArray;
    TArray<EnvTag> tags;
    IPartition partition;
    EnvValues evaluated;
    EnvLights lights;
    Coord3f windDirection;
    float fogScale;  // the detail scale of the last fog setting
    float waterRadius;
    BOOL needsReflection;
    TArray<EnvWeight> skyList;
    EnvClouds clouds;
    EnvSky *sky;
    BOOL windSet;  // the models have been given this map's wind
    // The water texture names last handed to the water (references held).
    const char16_t *waterPattern;
    const char16_t *waterPerturb;
    TArray<void *> found;  // partition query scratch
    EnvFireworks *fireworks;
    EnvValues fireworksSaved;  // the global values the show replaced (references held)
};

// The values of an environment key (-1 the global environment).
const EnvValues *EnvValuesOfKey(const EnvElement *env, int key);

// Interns (or releases) the eight names of a record.
void EnvValuesIntern(EnvValues *values);
void EnvValuesRelease(EnvValues *values);
float EnvGetDetailScale();

// Reads the element into a new object, unattached; NULL when it is refused.
EnvElement *EnvRead(const Rect2f *mapRect, u32 bytes, const void *data, const char16_t *names);
EnvElement *EnvNew(const Rect2f *mapRect);
// Frees the environments, names and tags of an object read or made, and the object.
void EnvFree(EnvElement *env);

// Environment lights.
void EnvLightCreate(EnvLights *lights, const Rect2f *mapRect, const EnvLighting *lighting);
void EnvLightUpdate(EnvLights *lights, const Coord3f *cameraDirection, const EnvLighting *previous,
                    const EnvLighting *lighting);
void EnvLightFree(EnvLights *lights);
void EnvLightingOf(const EnvValues *values, EnvLighting *out);

double EnvWeightAt(const EnvLocal *local, float x, float y);
// The blend at a point; fills the cloud and sky lists.
void EnvEvaluate(EnvElement *env, float x, float y, EnvValues *out);
// Hands the global water names to the water; releases what it was handed.
void EnvAttachWater(EnvElement *env, MapWater *water);
void EnvReleaseWaterNames(EnvElement *env);
HGrTexture EnvSkyLoadTexture(EnvSky *sky, const char16_t *name);

// Sky and cloud layers.
EnvSky *EnvSkyCreate(EnvElement *env, float farDist);
void EnvSkyDestroy(EnvSky *sky);
void EnvSkyUpdate(EnvSky *sky, float seconds, EnvElement *env, const EnvValues *values);
void EnvSkyRender(EnvSky *sky, const EnvValues *values, TArray<HGrModel> *models);
void EnvSkyRebuildLayers(EnvSky *sky);
void EnvCloudBuildMasks(EnvElement *env, ClientTerrain *terrain);
void EnvCloudAdvance(EnvElement *env, float seconds);
void EnvCloudRender(EnvElement *env, const Coord3f *eye, TArray<HGrModel> *models);
void EnvCloudFree(EnvClouds *clouds);

// Fireworks, while a show runs.
void EnvFireworksUpdate(EnvFireworks *show, float seconds, const Coord3f *target,
                        const Coord3f *direction);
void EnvFireworksRender(EnvFireworks *show, TArray<HGrModel> *models);
// Stops a running show (restoring the global values) before the object goes.
void EnvFireworksFree(EnvElement *env);
