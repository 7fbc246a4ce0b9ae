// The map's point lights and its vis data: two small elements without a bloat step. The lights
// live in the graphics core's default light zone for the lifetime of the map; the vis data holds,
// per terrain chunk, extra heights (walls, buildings) that map visibility adds to the terrain.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"

// ---- lights --------------------------------------------------------------------------------------
constexpr u32 MAP_LIGHT_MAGIC       = 0x4554494C;  // "LITE"
constexpr u8 MAP_LIGHT_VERSION      = 2;
constexpr unsigned MAP_LIGHT_RECORD = 24;

struct MapLightRecord {
    Coord3f pos;
    u8 rgb[3];
    float intensity;
    float nearDist;
    float farDist;
};

struct LightElement {
    TArray<MapLightRecord> lights;
    TArray<HGrLight> handles;
};

LightElement *MapLightCreate();
// Appends the chunk's lights and creates their graphics lights; FALSE on a short or foreign chunk.
BOOL MapLightLoad(LightElement *element, u32 bytes, const void *data);
void MapLightDestroy(LightElement *element);

// ---- vis data ------------------------------------------------------------------------------------
constexpr u32 MAP_VISDATA_MAGIC       = 0x44534956;  // "VISD"
constexpr unsigned MAP_VISDATA_CELLS  = 256;         // 16 x 16 cells a chunk, row by row
constexpr unsigned MAP_VISDATA_HEADER = 16;

struct VisDataElement {
    u32 chunksX;
    u32 chunksY;
    TArray<u8> heights;  // the offset table, then the chunks' height records
};

// NULL when the chunk is short, foreign or corrupt (offsets, records or numbers that do not hold);
// else the element, and the occluder offset is handed to map visibility.
VisDataElement *MapVisDataLoad(const Rect2f *mapRect, u32 bytes, const void *data);
void MapVisDataDestroy(VisDataElement *element);
// Raises heights[] (up is -z) to the chunk's stored heights where those lie higher.
void MapVisDataApplyHeights(const VisDataElement *element, const u32 chunk[2],
                            float heights[MAP_VISDATA_CELLS]);
