// The ground-cover zones element of a map: zone definitions (what grows, how dense, how far it is
// seen), the registries of the model files they name, and the zones themselves (polygons with a
// BSP for point and circle tests and a coverage mask per 192-unit cell). The stripped payload is
// bloated once (names dropped, masks computed) and the bloated payload is imported at every load.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

struct ZonesElement;
struct ClientTerrain;
struct EnvElement;

constexpr u32 ZONES_MAGIC = 0x59220320;
constexpr u32 ZONES_VERSION = 10;
constexpr unsigned ZONE_LEVEL_COUNT = 5;
constexpr unsigned ZONE_MAX_VERTICES = 100;

// Import flags.
enum : u32 {
    // For the download context: no placement windows, cluster kinds or textures.
    ZONES_IMPORT_NO_GRAPHICS = 1,
};

// One placement recorded by ZonesGetPlacements.
struct ZonePlacement {
    const char16_t *modelFileName;  // held by the definition while the element lives
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float radius;
    float scale;
};

// An empty element over the map rectangle; NULL (logged) for a rectangle the zone partition
// cannot hold.
ZonesElement *ZonesCreate(const Rect2f *mapRect, u32 mapFlags);
// An element from a bloated payload; deps is the element's dependency list (names back to back,
// ended by an empty one). NULL (logged) when the payload is malformed.
ZonesElement *ZonesImport(const Rect2f *mapRect, u32 mapFlags, u32 length, const void *data,
                          const char16_t *deps);
ZonesElement *ZonesImportEx(const Rect2f *mapRect, u32 mapFlags, u32 length, const void *data,
                            const char16_t *deps, u32 importFlags);
// Appends the bloated payload of a stripped one to out. FALSE (logged) when it is malformed.
BOOL ZonesBloat(const Rect2f *mapRect, u32 mapFlags, u32 length, const void *strippedData,
                TArray<u8> *out);
void ZonesDestroy(ZonesElement *zones);

// Returns the terrain now linked.
ClientTerrain *ZonesLinkTerrain(ZonesElement *zones, ClientTerrain *terrain);
void ZonesLinkEnvironment(ZonesElement *zones, EnvElement *environment);

void ZonesUpdate(ZonesElement *zones, const Coord3f *eye, const Coord3f *target);
// A frame updates before it renders.
void ZonesRender(ZonesElement *zones, unsigned pass, float elapsed, float swayRate, u32 frame,
                 TArray<HGrModel> *models);
void ZonesSetActive(ZonesElement *zones, BOOL active);
void ZonesGetPlacements(ZonesElement *zones, unsigned minLevel, BOOL skipZeroRadius,
                        TArray<ZonePlacement> *placementArray);
// The sizes of the two passes' lists since the last update: placements and cluster models.
void ZonesGetRenderCounts(ZonesElement *zones, unsigned placements[2], unsigned clusters[2]);
// Taken by each element as it is created; 0 stores 1.
void ZonesSetDetailLevel(unsigned level);
unsigned ZonesGetDetailLevel();
