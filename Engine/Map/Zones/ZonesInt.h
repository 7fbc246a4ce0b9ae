// The zones element's records and its internal calls, shared by its files and its tests.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Random.h"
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

// The placement grid; its windows, pools and clusters come with the population.
struct ZoneMap {
    Rect2f mapRect{};
    u32 mapFlags = 0;
    unsigned detailLevel = 1;
    BOOL windows = FALSE;
    BOOL frozen = FALSE;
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
