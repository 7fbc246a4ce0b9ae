// Graphics models: what every drawing client hands a device. A model is a list of submodels, each
// a geoset or a dynaset with a material, a colour, a visibility and shader constants; a table of
// model transforms (through the combiner); two tables of texture transforms; the view it is drawn
// with; a light zone; a render layer and a debug id. Drawing queues the visible submodels' records
// into sort groups; the back end reads those records only through the draw batches and asks for
// matrices through the upward callbacks below.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrModel);

constexpr u32 GR_MODEL_KEY = HandleKey("grmd");

class CIGrModel;
class CIGrIdObject;
class CIGrDynaset;

// Material flags of a submodel that the draw records read.
enum : u32 {
    GR_MATERIAL_FLAG_HALF_COLOR = 0x2000,  // the draw record's colour channels are halved
};

// GrModelIntersectRay flags.
enum : u32 {
    GR_MODEL_RAY_SKIP_TRANSLUCENT = 1,
};

// GrDeviceRenderModels flags.
enum : u32 {
    GR_RENDER_KEEP_DEPTH_KEYS = 1,  // order a second pass over the same scene as the first
    GR_RENDER_SORT_GROUP_16   = 2,  // only sort group 16; without it every other group
};

// A device keeps a triangle tally for render layers 0 to 8.
constexpr unsigned GR_RENDER_LAYERS = 9;

// Texture transform ids reach the callbacks in their low 8 bits.
constexpr unsigned GR_MODEL_TEX_TRANSFORMS = 256;

// A submodel's shader constant; the draw records carry the table's address and count.
struct GrSubmodelConstant {
    u32 constantId;
    float value[4];
};
static_assert(sizeof(GrSubmodelConstant) == 20, "the back end reads {id, value[4]} entries");

// One submodel. The render submission and the draw batches read it in place.
struct GrSubmodel {
    u32 modelId;
    u32 index;
    u32 dynasetId;  // DDI_INVALID_ID without one
    u32 geosetId;   // DDI_INVALID_ID without one
    u32 sortOrder;
    float sortDepth;  // written at submission
    u32 shaderId;
    u32 shaderFlags;
    u32 textureSetId;
    u32 materialFlags;
    u32 viewId;  // written at submission
    u32 color;   // ARGB
    HGrLightZone lightZone;  // the model's, copied at submission
    HGrLightZone lightSet;   // the model's, copied at submission
    GrBound worldBound;
    u32 lights;  // light slot bits chosen at submission
    TArray<GrSubmodelConstant> constants;  // ascending constantId
    CIGrDynaset *dynaset;
    CIGrGeoset *geoset;
    CIGrGeoset *boundGeoset;  // the geometry of ray tests
    CGrMaterial *material;
    BOOL visible;
};
VY_RELOCATABLE(GrSubmodel);

// The sort groups a submission fills: one array of record addresses per sort order.
typedef TArray<GrSubmodel *> GrSortGroup;

// ---- creation and lifetime ------------------------------------------------------------------------

// One submodel per pair; a geometry handle may be a geoset or a dynaset. visible and colors may be
// NULL (visible, 0xFFFFFFFF).
HGrModel GrModelCreate(unsigned count, const HGrGeoset *geometry, const HGrMaterial *materials,
                       const BOOL *visible, const u32 *colors);
// Copies of count geosets, each placed by its world rows and texture rows, merged into one geoset
// with one submodel. Each 4-bit nibble k of flags fills texture set k where a source geoset lacks
// it: 1 with the instance's world translation (x, y), 2 with zeros.
HGrModel GrModelCreateInstanced(unsigned count, const HGrGeoset *geosets, HGrMaterial material,
                                const float xWorldTransform[][4], const float yWorldTransform[][4],
                                const float zWorldTransform[][4], const Coord3f *xTextureTransform,
                                const Coord3f *yTextureTransform, u32 flags);
HGrModel GrModelClone(HGrModel source);
void GrModelsAddCacheRef(unsigned count, const HGrModel *models);
void GrModelsReleaseCacheRef(unsigned count, const HGrModel *models);

// ---- setters ------------------------------------------------------------------------------------

void GrModelSetTransform(HGrModel model, unsigned index);
void GrModelLoadTransform(HGrModel model, unsigned index);
void GrModelSetColor(HGrModel model, const u32 *argb);
void GrModelSetSubmodelColor(HGrModel model, unsigned submodel, const u32 *argb);
void GrModelSetAlpha(HGrModel model, unsigned alpha);
void GrModelSetVisible(HGrModel model, BOOL visible);
void GrModelSetSubmodelVisible(HGrModel model, unsigned submodel, BOOL visible);
void GrModelSetRenderLayer(HGrModel model, unsigned layer);
void GrModelSetDebugId(HGrModel model, u32 debugId);
// index below GR_MODEL_TEX_TRANSFORMS.
void GrModelSetTexTransform(HGrModel model, unsigned index);
void GrModelSetTexTransform2(HGrModel model, unsigned index);
// Views, light zones, geometry and materials change only while the model is not queued.
void GrModelSetView(HGrModel model);
void GrModelsSetView(unsigned count, const HGrModel *models);
void GrModelsSetLightZone(unsigned count, const HGrModel *models, HGrLightZone zone);
void GrModelsSetCurrentLightZone(unsigned count, const HGrModel *models);
void GrModelSetSubmodelGeoset(HGrModel model, unsigned submodel, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, unsigned count, const HGrGeoset *geometry);
void GrModelSetSubmodelMaterial(HGrModel model, unsigned submodel, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
// Replacing an existing id's value is allowed while queued; inserting a new id is not.
void GrModelSetSubmodelConstant(HGrModel model, unsigned submodel, unsigned constantId,
                                const float value[4]);

// ---- queries --------------------------------------------------------------------------------------

// dir of unit length; spread 0: an exact ray, else a cone. *inOutDist falls on a hit.
u32 GrModelIntersectRay(HGrModel model, const Coord3f *origin, const Coord3f *dir, float spread,
                        float *inOutDist, u32 flags);
void GrModelsGetCylinderBounds(unsigned count, const HGrModel *models, const float center[2],
                               float *outRadius, float outZRange[2]);

// ---- drawing --------------------------------------------------------------------------------------

// Culls, sorts, lights and writes the models' visible submodels as draw batches.
void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel *models, u32 flags);

// ---- inside the graphics core -------------------------------------------------------------------

CIGrModel *GrModelFromHandle(HGrModel model);
// A handle on an object (the handle takes its own reference).
HGrModel GrModelMakeHandle(CIGrModel *model);
void IGrModelAddRef(CIGrModel *model);
void IGrModelRelease(CIGrModel *model);

// The object with one reference; geometry objects are geosets or dynasets.
CIGrModel *IGrModelCreate(unsigned count, CIGrIdObject *const *geometry,
                          CGrMaterial *const *materials, const BOOL *visible, const u32 *colors);
void IGrModelSetRenderLayer(CIGrModel *model, unsigned layer);
void IGrModelResetTransform(CIGrModel *model, unsigned index);
u32 IGrModelGetDebugId(CIGrModel *model);
// The dynaset, else the geoset, else the bound geoset.
CIGrIdObject *IGrModelGetGeometry(CIGrModel *model, unsigned submodel);
GrMatrix *IGrModelGetTransformMatrix(CIGrModel *model, unsigned slot);
void IGrModelGetSubmodelTransforms(CIGrModel *model, unsigned submodel, unsigned *count,
                                   const GrMatrix **matrices);
void IGrModelGetSpheres(CIGrModel *model, unsigned *count, const float (**spheres)[4]);
// groups: GR_SORTS arrays; layerTriangles: GR_RENDER_LAYERS entries.
void IGrModelQueue(unsigned deviceIndex, CIGrModel *model, float *layerTriangles, u32 layerMask,
                   u32 flags, GrSortGroup *groups);
void IGrModelReleaseQueue(unsigned deviceIndex);

// ---- upward callbacks (slots 19 and 39 to 43) ------------------------------------------------------

u32 GrModelGetDebugId(u32 modelId);
void GrModelGetSubmodelMatrix(u32 modelId, unsigned submodel, const GrMatrix **out);
void GrModelGetBoneMatrices(u32 modelId, unsigned submodel, unsigned *count, const float **out);
void GrModelGetBoneMatrices4x4(u32 modelId, unsigned submodel, unsigned *count, const float **out);
void GrModelGetViewBoneMatrices(u32 viewId, u32 modelId, unsigned submodel, const float **out);
void GrModelGetTexTransforms(u32 modelId, unsigned count, const int *ids, const float **out);
void GrModelGetTexMatrices(u32 modelId, unsigned count, const int *ids, const BOOL *full,
                           const float **out);

// Fills the device's model hook.
void GrModelRegister();
// Frees the render queue, the sort groups and the callbacks' buffers.
void GrModelShutdown();
