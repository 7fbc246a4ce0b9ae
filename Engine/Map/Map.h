// The current map of the calling thread (slot PROP_SLOT_MAP) and the api the user interface, the
// game view, the agent views and the path code reach it through. Every call works on that map.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Services/MsProgress.h"

enum : unsigned {
    MAP_PREF_DEBUG        = 0,
    MAP_PREF_REFLECTIONS  = TERRAIN_PREF_REFLECTIONS,
    MAP_PREF_TEX_QUALITY  = TERRAIN_PREF_TEX_QUALITY,
    MAP_PREF_HIGH_DETAIL  = 3,
    MAP_PREF_REFLECTIONS_TERM = TERRAIN_REFLECTIONS_TERM,
    MAP_PREF_TEX_QUALITY_TERM = TERRAIN_TEX_QUALITY_TERM,
};
constexpr unsigned MAP_ELEMENTS = 2;
constexpr unsigned MAP_TERRAIN_BUDGETS = TERRAIN_BUDGETS;

// Registration: the slot's destroy callback, the procedures element modules call.
void MapRegister();

// ---- creation ------------------------------------------------------------------------------------
// Loads the map (re-bloating once when it fails) or, failing that, the default map; the old map
// is freed only once the new one exists. Always TRUE.
BOOL MapCreate(const char16_t *fileName, u32 word, MsProgressCallback callback, void *param);
void MapDestroy();
BOOL MapIsCreated();
// The record itself, for the element code of this module and tests.
MapContext *MapGetCurrent();

// ---- per frame -----------------------------------------------------------------------------------
void MapUpdate(float elapsed, const Coord3f *eye, const Coord3f *target, const Coord3f *up,
               Coord3f *outDirection);
void MapRenderBackground(float time, u32 extraCount, const HGrModel *extraModels);
void MapRenderScene(float time, TArray<HGrModel> *models, TArray<HGrModel> *extraModels,
                    int *outClear, u32 *outClearColor);
void MapRenderFrame(const Coord3f *eye, const Coord3f *target, const Coord3f *up, HGrTexture target2);

// ---- queries -------------------------------------------------------------------------------------
BOOL MapQueryAltitude(const AgentPoint *point, float radius, float *outAltitude, Coord3f *outNormal);
float MapGetAltitude(const AgentPoint *point, float radius);
float MapQueryTerrainAltitude(const float xy[2], float radius);
float MapFindPath(const AgentPoint *a, const AgentPoint *b, float maxLength, BOOL direct);
void MapPathWalk(const AgentPoint *from, const float vector[2], u32 param, unsigned maxCount,
                 unsigned *count, AgentPoint *points);
void MapPathTrace(const AgentPoint *from, const AgentPoint *to, float limit, unsigned maxCount,
                  unsigned *count, AgentPoint *points);
BOOL MapQueryIntersect(const Coord3f *origin, const Coord3f *direction, Coord3f *hit,
                       u32 *outPathMap);
u32 MapQuerySurface(const AgentPoint *point);
// flags: the solid kinds 4 and 8 (none: 8) and 0x10 for the terrain too. *distance: the nearest
// hit as a fraction of the segment, 1 without one (identical points leave it alone).
BOOL MapQueryLineOfSight(const Coord3f *from, const Coord3f *to, u32 flags, float *distance,
                         float radius);

// ---- preferences, suspend, debug -----------------------------------------------------------------
u32 MapGetPref(unsigned kind);
void MapSetPref(unsigned kind, u32 value);
void MapSuspendElements();
void MapResumeElements();
void MapBuildPathTexture();

// ---- forwarding calls ----------------------------------------------------------------------------
HGrTextureCube MapGetCubeMapAt(const Coord3f *point);
HGrTextureCube MapGetCubeMapTexture(u32 kind);
void MapShowTerrain(BOOL shown);
void MapEnvFade(u32 fromTag, u32 toTag, float seconds);
BOOL MapStartFireworks(const char16_t *const textures[4],
                       const char16_t *skyTexture, const char16_t *sound, BOOL colorSet);
void MapStopFireworks();
void MapGetEnvColors(int type, EnvLighting *out);
void MapSetEnvLight(int zone);
float MapGetWaterLevel();
int MapGetEnvValue();
HGrTexture MapGetTerrainLightTexture(const Coord2u *sample);
BOOL MapPathDataValid();
void MapTogglePathDisplay(u32 param);
void MapApplyTerrainPrefs();
// slot: the blit texture, 1 or 2.
void MapPropRestoreBlitTexture(u32 propId, unsigned slot);
void MapPropPlaySequence(u32 propId, u32 sequence, u32 flags);
// The prop's colour record: offset, multiplier, hue, saturation and lightness.
void MapPropSetModelFile(u32 propId, float brightness, float contrast, float hue,
                         float saturation, float value);
// param 0 removes the variant.
void MapPropSetVariant(u32 propId, u32 param, PropsVariantCallback callback);
void MapCyclePropsVisMode();
BOOL MapFindPropOnSegment(const Coord3f *start, const Coord3f *end, Coord3f *hit, u32 *outIndex);
BOOL MapQueryTerrainIntersect(const Coord3f *origin, const Coord3f *direction, float *distance);
// The line laid on the terrain as drawn (TerrainQueryLine); answers its point count.
unsigned MapQueryTerrainLine(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *lineVertices);
const void *MapGetTerrainTextureData(u32 *count);
void MapQueryGroundAt(const AgentPoint *point, float radius, Coord3f *out);
const char16_t *MapGetPropFileName(u32 propIndex);
const u32 *MapGetTerrainTileTypes(u32 *count);
void MapSetTerrainBudget(u32 budget);
void MapToggleTerrainDebug();
void MapResetDebugGrid();
u32 MapGetMissionId();
void MapSetMissionId(u32 missionId);
void MapTerrainTileIterate(BlockGridIter *iterator, const Rect2u *rect);
void MapTerrainByteIterate(BlockGridIter *iterator, const Rect2u *rect);
void MapGetDefaultCamera(Coord3f *eye, Coord3f *target);
const MapMissionStart *MapGetMissionStart(u32 type, u32 index);
u32 MapGetMissionStartCount(u32 type);
void MapSetPropPathBlocked(u32 propId, u32 layer, BOOL open);
float MapQueryObstacle(const float position[2], const float vector[2], float radius,
                       const float clip[4], float obstacleCenter[2], float *obstacleRadius);
BOOL MapPathIsPointValid(const AgentPoint *point);
BOOL MapPathContainsPoint(const AgentPoint *point);
void MapGetElementSize(float out[2], unsigned element);
float *MapGetRect(float out[4]);
void MapGetTerrainInfo(Rect2u *out);
BOOL MapQueryTerrainVertexRect(const Rect2f *worldRect, u32 alignment, Rect2u *vertexRect,
                               Coord2u *outCentre, Coord2u *outSize);
// The state (1 or 2; 0 neither) that selects the keyed placement's state-only solids.
void MapSetSightEnabled(u32 key, BOOL on);
// What the server's prop messages set on a prop, for tools and tests; FALSE for an empty slot and
// past the last prop.
struct MapPropState {
    u32 id;  // the server's, PROPS_NO_PROP none
    u32 sequence;
    u32 sequenceFlags;
    u32 colorIndex;    // into the props' colour table, 0 none
    u32 variantParam;  // 0 none
    u32 pathLayers;    // bit n: layer n has a path map
    u32 pathOpen;      // bit n: and it is open
    u32 sightState;    // of the sight placement keyed with the id; 0 none
};
u32 MapGetPropCount();
BOOL MapGetPropState(u32 propIndex, MapPropState *out);
void MapToggleOccluderDisplay();

// Tests: the map preferences back to their defaults.
void MapResetPrefsForTest();
