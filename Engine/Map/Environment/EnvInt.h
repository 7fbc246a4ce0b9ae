// The environment object and what its files share.
#pragma once

#include "Engine/Gr/GrLight.h"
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
};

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
