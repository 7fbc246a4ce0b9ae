// Stand-ins for the map's element modules that have not landed, and for the model calls the map
// makes. Each call logs one debug line "Name(args)" with its scalar arguments and answers a
// documented default; an element is an empty record. The module that lands an element deletes
// its section here and its file in this folder.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Services/MsLighting.h"
#include "Engine/Map/Services/MsProgress.h"

struct ClientTerrain;
struct SightElement;
struct ShoreElement;
struct WaterElement;
struct LightElement;
struct VisDataElement;
struct OverlayManager;


// Every element stand-in shares these: an empty element that ignores the chunk it loads from, and
// a bloat that writes nothing (the writer then copies the chunk unchanged).
#define MAP_STUB_ELEMENT_API(Prefix, Type)                                                       \
    Type *Prefix##Create();                                                                     \
    Type *Prefix##Import(u32 bytes, const void *data, const char16_t *deps);                    \
    BOOL Prefix##Bloat(u32 bytes, const void *data, const char16_t *deps, TArray<u8> *out);     \
    void Prefix##Destroy(Type *element);

// ---- sight (subsystem 11) -----------------------------------------------------------------------
MAP_STUB_ELEMENT_API(Sight, SightElement)
// TRUE when blocked, with the nearest hit as a fraction of the segment.
BOOL SightQueryLine(SightElement *sight, const Coord3f *from, const Coord3f *to, u32 flags,
                    float *distance, float radius);
void SightSetSolidEnabled(SightElement *sight, u32 key, BOOL on);

// ---- collision, locations, cube map, occluders, shore, sound (Engine/Map/...) -------------------
MAP_STUB_ELEMENT_API(Shore, ShoreElement)
void ShoreUpdate(ShoreElement *shore, float elapsed, float waterZ, const Coord3f *eye);
void ShoreSetLighting(ShoreElement *shore, const EnvLighting *lighting, const Coord3f *sun);
void ShoreRender(ShoreElement *shore, TArray<HGrModel> *models);

// ---- elements of Engine/Map itself: water, overlays ----------------
MAP_STUB_ELEMENT_API(Water, WaterElement)
float WaterGetLevel(WaterElement *water);
void MapWaterFinishReflection(WaterElement *water, TArray<HGrModel> *models);
void MapWaterRender(WaterElement *water, TArray<HGrModel> *models);
OverlayManager *MapOverlaysCreate();
void MapOverlaysDestroy(OverlayManager *overlays);
void MapOverlaysInvalidate(OverlayManager *overlays);
void MapOverlaysRender(OverlayManager *overlays, TArray<HGrModel> *models);

// ---- model calls not landed ---------------------------------------------------------------------
// Counters: each call adds or removes one; the answer is the new count.

// Tests: the stand-ins' answers back to their defaults.
struct MapStubAnswers {
    // The terrain's queries until they are built (Engine/Map/Terrain/TerrainPending.cpp).
    u32 terrainTileType;      // TerrainGetTileType inside the terrain
    BOOL sightBlocked;
    float sightDistance;
};
MapStubAnswers *MapStubGetAnswers();
void MapStubResetForTest();
