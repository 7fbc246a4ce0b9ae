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
struct LightElement;
struct VisDataElement;


// Every element stand-in shares these: an empty element that ignores the chunk it loads from, and
// a bloat that writes nothing (the writer then copies the chunk unchanged).
#define MAP_STUB_ELEMENT_API(Prefix, Type)                                                       \
    Type *Prefix##Create();                                                                     \
    Type *Prefix##Import(u32 bytes, const void *data, const char16_t *deps);                    \
    BOOL Prefix##Bloat(u32 bytes, const void *data, const char16_t *deps, TArray<u8> *out);     \
    void Prefix##Destroy(Type *element);


// ---- model calls not landed ---------------------------------------------------------------------
// Counters: each call adds or removes one; the answer is the new count.

// Tests: the stand-ins' answers back to their defaults.
struct MapStubAnswers {
    // The terrain's queries until they are built (Engine/Map/Terrain/TerrainPending.cpp).
    u32 terrainTileType;      // TerrainGetTileType inside the terrain
};
MapStubAnswers *MapStubGetAnswers();
void MapStubResetForTest();
