// The zones element's records and its internal calls, shared by its files and its tests.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <unordered_set>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

constexpr unsigned ZONE_MAX_DEF_ID = 0xFFFF;
constexpr unsigned ZONE_MAX_LAYER_MODELS = 256;
constexpr unsigned ZONE_MAX_PATTERN = 4;
constexpr unsigned ZONE_CELL_TILES = 16;
constexpr float ZONE_CELL_UNITS = 1536.0f;
constexpr unsigned ZONE_MAX_CELLS = 255;
constexpr float ZONE_MASK_CELL = 192.0f;
constexpr float ZONE_IMPOSTOR_DEFAULT = 3000.0f;
constexpr float ZONE_IMPOSTOR_MAX = 16000.0f;
constexpr u32 ZONE_MASK_NO_OFFSET = 0xFFFFFFFF;

// Coverage values of a mask cell and of a chunk.
enum : unsigned {
    ZONE_COVER_NONE = 0,
    ZONE_COVER_PARTIAL = 1,
    ZONE_COVER_FULL = 3,
};

struct ZoneKind;
struct ZoneModelInfo;

struct ZoneLayerModel {
    float choice;            // cumulative choice value
    u32 flags;
    const char16_t *name;    // the definition's copy
    ZoneKind *kind;          // level 0, once resolved
    ZoneModelInfo *info;     // levels 1-4, once resolved
    float impostorDistance;  // 0 until resolved
    BOOL resolved = FALSE;
};

struct ZoneLayer {
    u32 level;
    u32 fadeClass;
    float fadeDistance;
    float spacingRadius;
    float clearanceRadius;
    float density;
    float scale;
    u32 pattern;
    u32 modelCount;
    ZoneLayerModel *models;  // slice of the definition's models
};

struct ZoneDef {
    u32 id = 0;
    std::u16string name;  // empty: none
    BOOL hasName = FALSE;
    u32 refCount = 0;
    std::vector<ZoneLayer> layers;
    std::vector<ZoneLayerModel> models;
    std::vector<std::u16string> modelNames;
};

struct ZoneKind {
    std::u16string name;
    u32 index;  // 1-based
    u32 width, height;
};

struct ZoneModelInfo {
    std::u16string name;
    float radius = 0;
    float height = 0;
    float impostorDistance = ZONE_IMPOSTOR_DEFAULT;
    BOOL noSeeThrough = FALSE;
};

// Case-insensitive keys of the registries.
struct ZoneNameKey {
    size_t operator()(const std::u16string &s) const;
    bool operator()(const std::u16string &a, const std::u16string &b) const;
};
template <class T>
using ZoneNameMap = std::unordered_map<std::u16string, T, ZoneNameKey, ZoneNameKey>;

struct ZoneDefTable {
    TArray<ZoneDef *> m_defArray;  // slot 0 always null
    ZoneNameMap<ZoneDef *> nameHash;
    TArray<u32> freeIds;
    unsigned releasedCount = 0;
};

struct ZoneModelRegistry {
    ZoneNameMap<std::unique_ptr<ZoneKind>> kinds;
    ZoneNameMap<std::unique_ptr<ZoneModelInfo>> infos;
    TArray<ModelCylinderRecord> cylinders;
};

struct ZoneBspNode {
    float x, y, dx, dy;
    int front;  // -1: inside leaf
    int back;   // -1: outside leaf
};

struct ZoneSegment {
    float x, y, dx, dy;
};

namespace IZones {
struct Zone {
    u32 maskOffset;
    int maskRect[4];  // 192-unit cells, x1 - x0 a multiple of 4
    int bspRoot;
    ZoneDef *def;
    u32 queryStamp;
    u32 seed;
    float altitude;
    u32 vertexCount;
    u32 firstVertex;
    PartitionLink tags;
};
}  // namespace IZones

struct ZoneBspWork {
    int node;
    ZoneSegment segment;
};

struct ZoneList {
    TArray<u8> maskBytes;
    TArray<ZoneBspNode> nodes;
    EnvElement *environment = nullptr;
    IPartition partition;
    BOOL hasPartition = FALSE;
    TArray<int> circleStack;
    TArray<ZoneBspWork> bspStack;
    TArray<void *> candidates;
    TArray<ZonePlacement> *recordArray = nullptr;
    BOOL recordSkipZeroRadius = FALSE;
    CSpareAlloc zoneAlloc;
    ClientTerrain *terrain = nullptr;
    TArray<Coord2f> vertices;
    TArray<IZones::Zone *> zones;
    Rect2f mapRect{};
};

constexpr unsigned SLOTS_PER_CHUNK = 5;

// One placed item.
struct ZoneProp {
    HModel model;        // levels 1-4; null in record mode
    u32 kind;            // level 0: the 1-based cluster kind index, 0 for none
    u8 mipLevel;
    u8 modelIndex;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float fadeTimer;
    float opacity;
    float scale;
    ZoneLayer *layer;
    u32 frameStamp;      // free blocks keep the next free block's index here
};

struct ZoneMapLevel {
    int window[4] = {0, 0, 0, 0};  // cells, x1 and y1 exclusive
    int bounds[4] = {0, 0, 0, 0};
    int half = 0;
    unsigned width = 0, height = 0;
    float cullRadius = 0;
    std::vector<u32> slots;
    int origin[2] = {0, 0};
    unsigned ring[2] = {0, 0};
};

struct ZonePool {
    std::vector<ZoneProp> props;  // blocks of n
    int freeHead = -1;
};

enum : u8 {
    CLUSTER_FLAG_SWAY = 0x1,
    CLUSTER_FLAG_MULTITEXTURED = 0x2,
};

struct ZoneCluster {
    float centerX, centerY;
    float height;
    float lightOrigin[2];
    HGrModel model;
    u8 opacity;
    u8 flags;
};

struct ZoneKindGeometry {
    HGrGeoset geoset = nullptr;
    Coord3f texRows[2] = {};
    u32 flags = 0;
};

// The placement grid.
struct ZoneMap {
    Rect2f mapRect{};
    u32 mapFlags = 0;
    unsigned detailLevel = 1;
    BOOL windows = FALSE;
    BOOL frozen = FALSE;
    ZoneMapLevel levels[ZONE_LEVEL_COUNT];
    ZonePool pools[SLOTS_PER_CHUNK];
    Coord3f eye{}, target{}, direction{};
    float distance = 0;
    int camChunk[2] = {0, 0};
    TArray<ZoneProp *> placements[2];
    TArray<ZoneCluster *> clusterList[2];
    std::vector<ZoneCluster> clusters;
    std::vector<ZoneKindGeometry> kindGeometry;  // index 0 holds no kind
    HGrTexture atlas = nullptr;
    float swayPhase = 0;
    unsigned programState = 1;  // 1 untested, 2 validated, 0 failed
    // Record mode (ZonesGetPlacements).
    TArray<ZonePlacement> *recordArray = nullptr;
    BOOL recordSkipZeroRadius = FALSE;
    std::unordered_set<u64> recordedChunks;
};

struct ZonesElement {
    ZoneDefTable defs;
    ZoneModelRegistry models;
    ZoneMap map;
    ZoneList list;
    BOOL m_propsInvalid = TRUE;
};

// ---- element ---------------------------------------------------------------------------------------
// scratch: no partition and no placement windows (the bloat's element).
ZonesElement *ZonesConstruct(const Rect2f *mapRect, u32 mapFlags, BOOL partition, BOOL windows);
// Returns NULL when the definition id names no definition (nothing is then added).
IZones::Zone *ZoneCreate(ZonesElement *zones, u32 defId, u32 vertexCount, const Coord2f *vertices,
                         u32 seed, float altitude, u32 maskOffset, const int maskRect[4]);
void ZoneGetBounds(const ZoneList *list, const IZones::Zone *zone, float bounds[4]);
void ZoneListFinish(ZoneList *list);

// ---- definitions and models ------------------------------------------------------------------------
struct ZoneDefLayerArrays {
    const u32 *fadeClasses;
    const float *spacing;
    const float *clearance;
    const float *density;
    const float *scale;
    const u8 *patterns;
    const u32 *modelCounts;
    const float *choices;
    const char16_t *names;  // consecutive terminated strings
    const u32 *flags;
};
// The caller has checked the values (ids free and below 65,536, scales in [0, 0.5]).
ZoneDef *ZoneDefCreate(ZoneDefTable *table, unsigned detailLevel, u32 id, const char16_t *name,
                       u32 layerCount, const ZoneDefLayerArrays *arrays);
void ZoneDefAddRef(ZoneDef *def);
void ZoneDefRelease(ZoneDef *def);
unsigned ZoneDefReleaseUnused(ZoneDefTable *table);
void ZoneDefTableDestroy(ZoneDefTable *table);
u32 ZoneLayerLevel(float spacingRadius);
float ZoneLayerFadeDistance(unsigned detailLevel, u32 level, u32 fadeClass);

struct ZoneSize {
    u32 width, height;
};
ZoneSize ZoneSizeClass(unsigned sizeClass);
void ZoneKindsSet(ZoneModelRegistry *registry, unsigned count, const char16_t *const *names,
                  const ZoneSize *sizes);
ZoneKind *ZoneKindFind(ZoneModelRegistry *registry, const char16_t *name);
void ZoneKindGetSizes(ZoneModelRegistry *registry, unsigned count, const char16_t *const *names,
                      ZoneSize *sizes);
ZoneModelInfo *ZoneModelInfoGet(ZoneModelRegistry *registry, const char16_t *name);
// The summary's part of a model info: the cylinder rules and the see-through flag.
void ZoneModelInfoApplySummary(ZoneModelInfo *info, u32 geometryFlags,
                               const ModelCylinderRecord *cylinders, unsigned count);
void ZoneModelRegistryDestroy(ZoneModelRegistry *registry);

// ---- shapes ----------------------------------------------------------------------------------------
void ZoneBspBuild(ZoneList *list, IZones::Zone *zone);
BOOL ZoneContainsPoint(const ZoneList *list, const IZones::Zone *zone, const Coord2f *point);
BOOL ZoneContainsCircle(ZoneList *list, const IZones::Zone *zone, const Coord2f *point, float radius);
BOOL ZoneClassifySegment(ZoneList *list, const IZones::Zone *zone, const ZoneSegment *segment,
                         BOOL *whollyInside);
// FALSE when the mask bytes would pass 4 GiB (nothing is then appended).
BOOL ZoneBuildMask(ZoneList *list, IZones::Zone *zone, const float bounds[4]);
unsigned ZoneChunkCoverage(const ZoneList *list, const IZones::Zone *zone, unsigned level, int cx,
                           int cy);

// ---- population ------------------------------------------------------------------------------------
enum : u32 {
    ZONE_PATTERN_RANDOM = 0,
    ZONE_PATTERN_NOISE_MIX = 1,
    ZONE_PATTERN_NOISE_2X = 2,
    ZONE_PATTERN_NOISE_25X = 3,
    ZONE_PATTERN_GRID = 4,
};
enum : u32 {
    ZONE_TEST_SHADOW = 1,
    ZONE_TEST_REJECT = 2,
};
float ZoneNoise(int ix, int iy, float scale);
// The site pattern value W of a layer (the generator is drawn only by pattern 0).
float ZonePatternValue(u32 pattern, int ix, int iy, CRandomLcg *random);
void ZonePopulateChunk(ZonesElement *zones, unsigned level, int cx, int cy);
u32 ZoneTestPlacement(ZonesElement *zones, const Coord2f *p, float radius, float altitude, u32 flags,
                      Coord3f *normal);
BOOL ZoneTestClearance(ZonesElement *zones, const Coord2f *p, float radius, unsigned level, int cx,
                       int cy);
void ZoneOrientProp(ClientTerrain *terrain, const Coord2f *p, const Coord3f *normal, u32 flags,
                    float yaw, ZoneProp *prop);

// ---- placement grid --------------------------------------------------------------------------------
void ZoneMapInit(ZonesElement *zones);
void ZoneMapDestroy(ZonesElement *zones);
void ZoneMapUpdate(ZonesElement *zones, const Coord3f *eye, const Coord3f *target);
void ZoneMapRender(ZonesElement *zones, unsigned pass, float elapsed, float rate, u32 frame,
                   TArray<HGrModel> *models);
void ZoneMapGetPlacements(ZonesElement *zones, unsigned minLevel, BOOL skipZeroRadius,
                          TArray<ZonePlacement> *array);
void ZoneMapSetCenter(ZonesElement *zones, unsigned level, int x, int y);
void ZoneMapStoreSlot(ZonesElement *zones, unsigned level, int cx, int cy, unsigned propCount,
                      unsigned siteMask, const ZoneProp *props);
// The cell's props (NULL and 0 outside the window or when empty).
ZoneProp *ZoneMapGetSlot(ZonesElement *zones, unsigned level, int cx, int cy, unsigned *propCount,
                         unsigned *siteMask);
void ZoneMapInitOpacity(ZonesElement *zones, ZoneProp *prop);
void ZoneMapUpdateOpacity(ZonesElement *zones, ZoneProp *prop, float elapsed, unsigned modelCount,
                          const HGrModel *models);
// The see-through fade of a near item of levels 2-4 over elapsed seconds.
void ZoneMapSeeThroughStep(ZoneProp *prop, BOOL blocked, float elapsed);
// The model time of an item this frame: 0 when it was updated in this frame already.
float ZoneMapPropTime(u32 stamp, u32 frame, float elapsed, unsigned updated);
// Releases every window (models, clusters) and then the kinds' geometry and the atlas.
void ZoneMapReleaseAll(ZonesElement *zones);

// ---- clusters --------------------------------------------------------------------------------------
void ZoneClusterBuildKinds(ZonesElement *zones);
void ZoneClusterBuild(ZonesElement *zones, int x0, int y0, ZoneCluster *cluster);
// An item's world rows in its cluster: its placement at scale 1, the mesh's x and z mirrored.
void ZoneClusterInstanceRows(const ZoneProp *prop, float x[4], float y[4], float z[4]);
void ZoneClusterRelease(ZoneCluster *cluster);
void ZoneClusterUpdateOpacity(ZonesElement *zones, ZoneCluster *cluster);
void ZoneClusterSetLightTransform(ZoneCluster *cluster);
void ZoneClusterSetSway(ZonesElement *zones, float elapsed, float rate);
// Test seams: the device's capability word and its material check (NULL members: the device's).
struct ZoneClusterDeviceHooks {
    u32 (*caps)();
    BOOL (*validate)(HGrMaterial material);
};
void ZoneClusterSetDeviceHooksForTest(const ZoneClusterDeviceHooks *hooks);
// Places count textures of the given sizes in one atlas; answers FALSE (all at (0, 0), 2,048 x
// 2,048) when they do not fit.
BOOL ZoneAtlasPack(unsigned count, const Coord2u *sizes, Coord2u *atlasSize, Coord2u *places);
