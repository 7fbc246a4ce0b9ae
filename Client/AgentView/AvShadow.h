// Agent shadows: the module's own entries beyond AvApi.h, and what tests and tools read of a
// shadow's state.
#pragma once

#include "Client/AgentView/AvApi.h"
#include "Engine/Map/MapOverlay.h"

struct EnvLighting;

constexpr u32 AV_SHADOW_QUALITIES = 5;
constexpr u32 AV_SHADOW_QUALITY_DEFAULT = 3;

u32 AvShadowGetQuality();
// Darkness of a blob or silhouette under the lighting (kind 0 values): from the sun colour's
// luminance times its intensity, plus the ambient intensity, at most 0.75.
float AvShadowDarkness(const EnvLighting *lighting);

// Shadow kinds as tools print them.
enum : u32 {
    AV_SHADOW_KIND_NONE    = 0,
    AV_SHADOW_KIND_BLOB    = 1,
    AV_SHADOW_KIND_DYNAMIC = 2,  // holds a texture of the shadow sheet
};
u32 AvShadowGetKind(HShadow shadow);

struct AvShadowInfo {
    i32 group;          // -1: blob
    i32 texture;        // index into the sheet, -1: none
    i32 pendingGroup;
    BOOL inTransition;
    BOOL listed;        // in the list of shadows that may get a sheet texture
    float fadeValue;
    float fadeRate;
    float boxRadius;
    float boxHeight;
    Rect2f rect;        // the overlay's last rectangle (dynamic) around the agent
    float blobRadius;   // the overlay's last radius (blob)
    u8 color[4];        // the overlay's last colour, blue, green, red, alpha
    HMapOverlay overlay;
};
void AvShadowGetInfo(HShadow shadow, AvShadowInfo *out);
// The sheet as laid out now: textures in all groups, and one texture (NULL past the end).
u32 AvShadowSheetCount();
HGrTexture AvShadowSheetTexture(u32 index);
// sin, cos of the clamped sun elevation.
void AvShadowGetSun(float *sinElevation, float *cosElevation);
// Tests: where the lighting comes from (kind 0 evaluated, 1 the global environment's; NULL: the
// map's).
typedef void (*AvShadowLightingSource)(int kind, EnvLighting *out);
void AvShadowSetLightingSourceForTest(AvShadowLightingSource source);
