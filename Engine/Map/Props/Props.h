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
    // What the server last set: the sequence played and its flags, the colour-table index (0 none)
    // and the variant's parameter (0 none).
    u32 sequence;
    u32 sequenceFlags;
    u32 colorIndex;
    u32 variantParam;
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

// ---- run time ------------------------------------------------------------------------------------
// Rewrites a prop's colour texture: (texture, the variant's param, TRUE for blit slot 2).
typedef void (*PropsVariantCallback)(HGrTexture texture, u32 param, BOOL slot2);

struct PropPlacement {
    const char16_t *fileName;  // owned by the element
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    u32 id;  // PROPS_NO_PROP without one
    u32 flags;
    u32 propIndex;
};

// The model, texture and handle calls of the run time; tests install fakes.
struct PropsRunCalls {
    HModel (*modelCreate)(const char16_t *fileName, const Coord3f *position, u32 flags,
                          const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]);
    void (*playSequence)(HModel model, u32 animationId, u32 flags);
    void (*getTexture)(HModel model, unsigned slot, HGrTexture *blitTex, HGrTexture *fileTex);
    void (*restoreBlitTexture)(HModel model, unsigned slot);
    void (*setBlitTexture)(HModel model, unsigned slot, HGrTexture texture);
    void (*setImpostorDistance)(HModel model, float distance);
    void (*setEffect)(HModel model, u32 key);
    void (*setDebugMaterialMode)(HModel model, u32 mode);
    void (*getBoundingCylinder)(HModel model, unsigned index, float *radius, float *height,
                                float *base);
    u32 (*getGeometryFlags)(HModel model);
    int (*setPosition)(HModel model, const Coord3f *position, const Coord3f *forward,
                       const Coord3f *up);
    void (*setScale)(HModel model, float scale);
    void (*setRenderLayer)(HModel model, u32 layer);
    u32 (*update)(HModel model, float seconds, TArray<HGrModel> *renderList, u32 updateFlags);
    void (*setOpacity)(HModel model, u32 opacity);
    u32 (*intersectRay)(HGrModel model, const Coord3f *origin, const Coord3f *dir, float spread,
                        float *dist, u32 flags);
    HGrTexture (*textureFromFile)(const char16_t *fileName, u32 flags);
    void (*adjustColor)(HGrTexture texture, float brightness, float contrast, float hue,
                        float saturation, float value);
    // The alternate scene render target (no new reference), or NULL.
    HGrTexture (*sceneTarget)();
    void *(*duplicate)(void *handle);
    void (*close)(void *handle);
};
// NULL restores the real calls.
void PropsSetRunCalls(const PropsRunCalls *calls);

// Elements created afterwards use level (0 selects 1).
void PropsSetDetailLevel(unsigned level);
// Inactive (the map's elements suspended): no occlusion fading.
void PropsSetActive(Props *props, BOOL active);
// Selects the props of this frame near the camera in the cells the map shows; range is the map
// environment's draw distance.
void PropsUpdate(Props *props, const Coord3f *camera, const Coord3f *target, float range);
// Animates the selected props and appends their graphics models: background passes use the
// background list, the scene pass the main list (with the occlusion fade). secondList, when given,
// also gets the graphics models of props drawing the scene texture.
void PropsRender(Props *props, BOOL background, float seconds, u32 frameId,
                 TArray<HGrModel> *models, TArray<HGrModel> *secondList);
// Debug visualisation 0 to 6 (6 normal), in turn.
void PropsCycleVisMode(Props *props);
u32 PropsGetVisMode(Props *props);

// Per prop; an empty slot does nothing. Values a prop without a model takes are applied when its
// model is created.
void PropsPlaySequence(Props *props, unsigned index, u32 animationId, u32 flags);
void PropsRestoreBlitTexture(Props *props, unsigned index, unsigned slot);
void PropsSetColorAdjust(Props *props, unsigned index, float brightness, float contrast, float hue,
                         float saturation, float value);
// param 0 removes the variant; callback may be NULL.
void PropsSetVariant(Props *props, unsigned index, u32 param, PropsVariantCallback callback);
// A new reference to the prop's model, or NULL.
HModel PropsGetModel(Props *props, unsigned index);
// Appends one placement per prop in prop index order.
void PropsGetPlacements(Props *props, TArray<PropPlacement> *placements);
// The prop's model geometry flags; FALSE when the prop has no model.
BOOL PropsGetGeometryFlags(Props *props, unsigned index, u32 *flags);
