// The map file: chunk ids, the element kinds and their callbacks, the map types with their element
// lists, the map record every element hangs in, the bloat state, dependency lists and the Header.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Locations/Locations.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Zones/Zones.h"

struct LightElement;
struct VisDataElement;

// ---- chunk ids: kind in bits 0-23, chunk type in 24-27, stage in 28-31 ---------------------------
constexpr unsigned MAP_TYPE_SHIFT = 24;
enum : unsigned {
    MAP_CHUNK_TYPE_DATA = 0,
    MAP_CHUNK_TYPE_DEPS = 1,
};
constexpr u32 MapChunkId(unsigned kind, unsigned chunkType, unsigned stage) {
    return kind | (chunkType << MAP_TYPE_SHIFT) | (stage << 28);
}

enum : unsigned {
    MAP_CHUNK_HEADER      = 0,
    MAP_CHUNK_EDITOR_OLD  = 1,
    MAP_CHUNK_TERRAIN     = 2,
    MAP_CHUNK_ZONES       = 3,
    MAP_CHUNK_PROPS       = 4,
    MAP_CHUNK_OBSOLETE1   = 5,
    MAP_CHUNK_WATER       = 6,
    MAP_CHUNK_MISSION     = 7,
    MAP_CHUNK_PATH        = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS   = 10,
    MAP_CHUNK_OBSOLETE2   = 11,
    MAP_CHUNK_PARAMS      = 12,
    MAP_CHUNK_EDITOR      = 13,
    MAP_CHUNK_COLLISION   = 14,
    MAP_CHUNK_LIGHT       = 15,
    MAP_CHUNK_SHORE       = 16,
    MAP_CHUNK_SIGHT       = 17,
    MAP_CHUNK_SOUND       = 18,
    MAP_CHUNK_CUBEMAP     = 19,
    MAP_CHUNK_VISDATA     = 20,
    MAP_CHUNK_OCCLUDERS   = 21,
    MAP_CHUNK_PATHENGINE  = 22,
    MAP_CHUNK_KINDS       = 23,
};

enum : unsigned {
    MAP_TYPE_CLIENT        = 0,
    MAP_TYPE_EDIT          = 1,
    MAP_TYPE_SERVER        = 2,
    MAP_TYPE_EDIT_BLOATED  = 3,
    MAP_TYPES              = 4,
};

constexpr u32 MAP_HEADER_MAGIC   = 0x39871124;
constexpr u32 MAP_HEADER_VERSION = 3;
constexpr u32 MAP_PATH_SIGNATURE     = 0x29939830;
constexpr u32 MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr unsigned MAP_PATH_VERSION  = 1;
// Longest dependency name in units, without its terminator.
constexpr unsigned MAP_PATH_MAX_NAME = 259;

// ---- map parameters and mission ------------------------------------------------------------------
constexpr float CHUNK_DIMS = 3072.0f;
// The largest map side: 127 chunks (the props and zones partitions hold 255 cells a side).
constexpr float MAP_MAX_DIMS = 127 * 3072.0f;
constexpr u32 MAP_PARAMS_MAGIC   = 0x5943EEEF;
constexpr u8 MAP_PARAMS_VERSION  = 2;
constexpr unsigned MAP_PARAMS_BYTES = 41;
constexpr u32 MAP_MISSION_MAGIC  = 0x40010020;
constexpr u8 MAP_MISSION_VERSION = 10;
constexpr unsigned MAP_MISSION_START_TYPES = 3;

struct MapParams {
    float rect[4];  // x0, y0, x1, y1
    u32 flags;      // top byte: format version; 0x20 when that is 3 or more
    u32 key[4];
};

struct MapMissionStart {
    float x;
    float y;
    float angle;
    u32 value;
};

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES];
    Coord3f eye;
    Coord3f target;
};

// ---- the map record ------------------------------------------------------------------------------
struct MapContext {
    int type;
    MapParams params;
    LocationsElement *locations;
    MapMission mission;
    PathState *path;
    PeBridge *pathEngine;
    Props *props;
    SightState *sight;
    ClientTerrain *terrain;
    CollisionElement *collision;
    u32 missionId;
    u32 frameCounter;
    Coord3f eye;
    Coord3f target;
    Coord3f up;
    int suspended;
    u32 updateFlags;
    CubeMapElement *cubeMap;
    int pathTextureShown;
    EnvElement *environment;
    LightElement *light;
    OverlayManager *overlays;
    u32 renderFlags;
    TArray<HGrModel> renderModels;
    OccludersElement *occluders;
    ShoreElement *shore;
    MapSoundElement *sound;
    VisDataElement *visData;
    MapWater *water;
    ZonesElement *zones;
    BOOL cameraWarned;  // a non-finite camera was logged for this map
};

enum : u32 {
    MAP_UPDATE_DONE      = 1,  // updated since the last reset
    MAP_UPDATE_RESTARTED = 2,  // the device was restarted once for this map
};
enum : u32 {
    MAP_RENDER_OVERLAYS   = 1,
    MAP_RENDER_REFLECTION = 2,
};

// What a bloat run has imported so far, for the kinds built from others.
struct MapBloatState {
    MapParams params;
    Props *props;
    ZonesElement *zones;
    ClientTerrain *terrain;
    CollisionElement *collision;
};

// ---- element callbacks ---------------------------------------------------------------------------
// FALSE when the element cannot be made (the chunk then counts as missing).
typedef BOOL (*MapCreateFn)(const float size[2], unsigned mapType, unsigned stage,
                            MsProgress *progress, MapContext *map);
typedef void (*MapDestroyFn)(unsigned stage, MapContext *map);
typedef BOOL (*MapLoadFn)(unsigned stage, const char16_t *fileName, unsigned mapType, u32 word,
                          u32 bytes, const void *data, const char16_t *deps, MsProgress *progress,
                          MapContext *map);
typedef void (*MapHeaderWriteFn)(TArray<u8> *out);
typedef BOOL (*MapBloatFn)(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                           const char16_t *deps, MapBloatState *state, MsProgress *progress,
                           TArray<u8> *out);

struct MapChunkInfo {
    MapCreateFn create;
    MapDestroyFn destroy;
    MapLoadFn load;
    MapHeaderWriteFn writeHeader;
    MapBloatFn bloat;
    const char *name;
};

// List flag: the bloat does not read this kind's dependency chunk.
constexpr u32 MAP_LIST_NO_DEPS = 1;
struct MapListElement {
    u32 id;
    u32 flags;
};
struct MapTypeInfo {
    unsigned count;
    const MapListElement *list;
    unsigned stage;
    unsigned riffType;
};

const MapChunkInfo *MapGetChunkInfo(unsigned kind);
const MapTypeInfo *MapGetTypeInfo(unsigned mapType);

// ---- operations ----------------------------------------------------------------------------------
MapContext *MapLoadData(unsigned mapType, const char16_t *fileName, u32 word, u32 bytes,
                        const void *data, MsProgress *progress);
MapContext *MapCreateEmpty(unsigned mapType, const float size[2], MsProgress *progress);
void MapFree(MapContext *map);
typedef const char16_t *(*MapNameTranslateFn)(const char16_t *name, char16_t buffer[260],
                                              void *param);
BOOL MapWriteStage(const char16_t *fileName, u32 bytes, const void *data, unsigned mapType,
                   unsigned stage, MsProgress *progress, TArray<u8> *out,
                   MapNameTranslateFn translate, void *param);
MapContext *MapOpen(const char16_t *fileName, unsigned mapType, u32 word, TArray<u8> *buffer,
                    MsProgress *progress);
BOOL MapBloatAndStore(u32 fileId, unsigned mapType, u32 bytes, const void *data, TArray<u8> *out,
                      MsProgress *progress);
BOOL MapBloatFile(u32 fileId, u32 bytes, const void *data, TArray<u8> *out,
                  MsProgressCallback callback, void *param);
BOOL MapBloatTerrainTexture(u32 bytes, const void *data, TArray<u8> *out);

// Dependency lists. Read appends each name with its terminator; on failure the array keeps its
// old count. Write takes a double-terminated list.
BOOL MapPathRead(u32 bytes, const void *data, TArray<char16_t> *names);
void MapPathWrite(const char16_t *names, TArray<u8> *out);

BOOL MapHeaderLoad(u32 bytes, const void *data);
void MapHeaderWrite(TArray<u8> *out);

// ---- map parameters and mission ------------------------------------------------------------------
void MapParamsCreate(const float size[2], MapParams *params);
// Reads the chunk without touching model state (the bloat's form, which runs in the download
// layer's context); MapParamsLoad also selects the old texture set for version 0.
BOOL MapParamsRead(const char16_t *name, u32 bytes, const void *data, MapParams *params);
BOOL MapParamsLoad(const char16_t *name, u32 bytes, const void *data, MapParams *params);
void MapParamsApplyVariant(const MapParams *params);
void MapMissionCreate(MapMission *mission);
BOOL MapMissionLoad(u32 bytes, const void *data, MapMission *mission);

// TRUE while the thread's event context replays a recording (messages are then left out).
BOOL MapIsPlayback();
// "Map '%s' %s chunk '%s %s %s'".
void MapLogChunkError(const char16_t *fileName, BOOL missing, unsigned kind, unsigned stage,
                      unsigned chunkType);
