// The props element of a map: placed models with their orientation, scale and flags. The stripped
// payload is bloated once (full records, pathing points from the models' collision data) and the
// bloated payload is imported into the element the map holds.
#pragma once

#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathPoint.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Model/Model.h"

struct Props;

constexpr u32 PROPS_MAGIC = 0x39583392;
constexpr u8 PROPS_VERSION = 17;
constexpr u8 PROPS_VERSION_NEWEST = 18;
constexpr unsigned PROPS_STRIPPED_RECORD_BYTES = 20;
constexpr unsigned PROPS_BLOATED_RECORD_BYTES = 48;
// The partition's cells: 16 tiles of 96 units; at most 255 cells on a side.
constexpr unsigned PROPS_CELL_TILES = 16;
constexpr float PROPS_CELL_UNITS = 1536.0f;
constexpr unsigned PROPS_MAX_CELLS = 255;
constexpr u32 PROPS_NO_PROP = 0xFFFFFFFF;

enum : u32 {
    PR_FLAG_NO_COLLISION  = 0x01,
    PR_FLAG_UNPARTITIONED = 0x02,
    PR_FLAG_IMPOSTOR_OK   = 0x04,
    PR_FLAG_MODEL_OPTION  = 0x08,
    PR_FLAG_HAS_ID        = 0x10,
    PR_FLAG_MAP_CUBE      = 0x20,
    PR_FLAG_SCENE_TEXTURE = 0x40,
    PR_FLAG_NO_SIGHT      = 0x80,
};

// ---- payloads ------------------------------------------------------------------------------------
// forward and up of the three angle bytes (units of pi/128).
void PropsAngleVectors(u8 angleX, u8 angleY, u8 angleZ, float forward[3], float up[3]);
// 0.0078125 to about 1.99222.
float PropsScaleFromCode(u8 code);
// Offsets in UTF-16 units of each name of a packed list (strings back to back, ended by an empty
// one); index must be empty.
void PropsBuildNameIndex(TArray<u32> *index, const char16_t *names);

// Appends the bloated payload of a stripped one to buffer; names is the map's packed name list.
// FALSE on any malformed input (buffer then keeps what was appended).
BOOL PropsBloat(u32 dataBytes, const void *data, const char16_t *names, MsProgress *progress,
                TArray<u8> *buffer);
// An element for the map rectangle filled from a bloated payload; NULL (logged) when the payload
// is malformed or the rectangle needs 256 or more partition cells on a side. keep retains the
// pathing data for the path build.
Props *PropsImport(const Rect2f *mapRect, u32 dataBytes, const void *data, const char16_t *names,
                   BOOL keep);
// An empty element; NULL (logged) for a rectangle the partition cannot hold.
Props *PropsCreate(const Rect2f *mapRect);
void PropsDestroy(Props *props);

// ---- pathing data kept by an import with keep ----------------------------------------------------
void PropsGetPathingPoints(Props *props, TArray<PathPoint> *collisionPoints,
                           TArray<Coord2f> *portalPoints);
// Entry i is the prop index owning path map i; entry 0 is the terrain.
const u16 *PropsGetPathMapProps(Props *props, unsigned *count);

// ---- props -----------------------------------------------------------------------------------------
unsigned PropsGetCount(Props *props);
// The prop index of an id, or PROPS_NO_PROP.
u32 PropsFindById(Props *props, u32 id);
// The prop's model file name while its model exists, else NULL.
const char16_t *PropsGetFileName(Props *props, unsigned index);
// A new reference to the prop's model, or NULL while it has none (or past the props).
HModel PropsGetModel(Props *props, unsigned index);

// Read-only view of one prop, for tools and tests.
struct PropsPropInfo {
    u32 fileIndex;  // index of its model name in the name list of the import
    const char16_t *fileName;
    float position[3];
    float up[3];
    float forward[3];
    float scale;
    float radius;  // partition radius
    u32 flags;
    u32 footprintCount;
    const Coord2f *footprint;
    u32 id;  // PROPS_NO_PROP without one
    const char16_t *textureName;
};
// FALSE for an empty slot.
BOOL PropsGetPropInfo(Props *props, unsigned index, PropsPropInfo *info);

// ---- collision and intersection ------------------------------------------------------------------
// The model and file calls of the collision pass; tests install fakes.
struct PropsModelCalls {
    // Stream 0 of the archive file is in the default archive.
    BOOL (*fileExists)(u32 fileId);
    HFile (*openCollisionFile)(const char16_t *fileName, unsigned *error);
    void (*readSummary)(HFile file, TArray<ModelPathRecord> *points,
                        TArray<ModelCylinderRecord> *bounds);
    void (*closeFile)(HFile file);
};
// NULL restores the real calls.
void PropsSetModelCalls(const PropsModelCalls *calls);

// Turns the bloated records just written (48 bytes each and their footprint points) into pathing
// points, the path map table and the portal pairs (x, y, z of both ends), writing each record's
// radius. FALSE for records that do not fit, a file index without a name, a model file missing
// from the archive or a collision point out of range.
BOOL PropsCollisionPass(unsigned count, u32 recordBytes, u8 *records, const char16_t *names,
                        MsProgress *progress, TArray<PathPoint> *pathingPoints,
                        TArray<u16> *pathMapTable, TArray<Coord3f> *portalPairs);
// Appends n footprint points to the pool; answers the index of the first.
u32 PropsAddVertices(Props *props, unsigned n, const Coord2f *points);

BOOL PropsQueryAltitude(Props *props, u32 propIndex, u32 layer, const AgentPoint *point,
                        float radius, float *altitude);
// The segment from start over direction x *dist against the prop's bounding cylinder; on a hit
// *dist becomes the horizontal distance to its entry.
BOOL PropsIntersectBounds(Props *props, unsigned propIndex, const Coord3f *start,
                          const Coord3f *direction, float *dist);
BOOL PropsIntersectModel(Props *props, unsigned propIndex, const Coord3f *start,
                         const Coord3f *direction, float *dist);
BOOL PropsIntersectCollision(Props *props, const Coord3f *start, const Coord3f *direction,
                             float *dist, u32 *propIndex, u32 *propLayer);

// ---- run time: creation of models, passes and gadgets come with the render passes -----------------
void PropsRender(Props *props, unsigned pass, float time, u32 frame, TArray<HGrModel> *models,
                 TArray<HGrModel> *extra);
void PropsUpdate(Props *props, const Coord3f *eye, const Coord3f *target, float value);
void PropsSetActive(Props *props, BOOL active);
void PropsSetDetailLevel(unsigned level);
void PropsRestoreBlitTexture(Props *props, unsigned index);
void PropsPlaySequence(Props *props, unsigned index, u32 sequence, u32 flags);
void PropsSetColorAdjust(Props *props, unsigned index, u32 value);
void PropsSetVariant(Props *props, unsigned index, u32 variant);
void PropsCycleVisMode(Props *props);
// The prop's model geometry flags; FALSE when the prop has no model.
BOOL PropsGetGeometryFlags(Props *props, unsigned index, u32 *flags);
