/*
 * Keeps models, lists of submodels that each pair geometry with a material, colour and visibility,
 * and sorts the visible ones into groups for drawing. Creation and the geometry setters pass the
 * geometry to a combiner, and IGrModelEvaluate turns its transforms into the matrices and world
 * bounds that culling, ray tests and queries read. IGrModelQueue enters a model in a device's
 * queue and raises its render count; until IGrModelReleaseQueue lowers it again, the setters for
 * geometry, material, view and light zone assert. Drawing calls back with a model id for matrices,
 * mostly answered from static buffers that the next call of the same kind overwrites.
 */
#include "Engine/Gr/GrModel.h"

#include <string.h>

#include <cmath>
#include <vector>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned TEX_TRANSFORM_GROW = 4;
constexpr unsigned CONSTANT_GROW = 12;

// One row of models per device index; rows keep their capacity between frames.
std::vector<std::vector<CIGrModel *>> s_queue;
// Scratch of geometry changes.
TArray<GrMatrix> s_savedTransforms;

// Buffers the callbacks answer from, each its own.
TArray<float> s_boneBuffer;
TArray<float> s_bone4x4Buffer;
TArray<float> s_viewBoneBuffer;
TArray<float> s_texTransformBuffer;
TArray<float> s_texMatrixBuffer;

// The cast is unchecked and the callers use the result at once, so a handle passed to the
// functions below must name a live model.
CIGrModel *Resolve(HGrModel model) {
    return static_cast<CIGrModel *>(GrIdFromHandle((HHandle)model, GR_MODEL_KEY, DDI_ID_MODEL));
}

CIGrModel *FromId(u32 modelId) {
    return GrIdGet<CIGrModel>(DDI_ID_MODEL, modelId);
}

GrSubmodel &SubmodelAt(CIGrModel *model, unsigned index) {
    const TArray<GrSubmodel> &m_submodel = model->m_submodel;
    ASSERT(index < m_submodel.Count());
    return model->m_submodel[index];
}

// Only ever grows. New entries are all zero, not identity: going from 2 to 5 entries zeroes 2 to
// 4, and a slot nobody sets afterwards maps every coordinate to zero.
void GrowZeroed(TArray<GrMatrix> *table, unsigned count) {
    const unsigned old = table->Count();
    if (count <= old)
        return;
    table->SetCount(count);
    table->Zero(old, count - old);
}

// The submodel keeps copies of what the material reports, and culling and sorting read the copies.
// Call this whenever s->material changes, or the submodel goes on being sorted as its old
// material.
void RefreshDrawInfo(GrSubmodel *s) {
    unsigned sortOrder;
    GrMaterialGetDrawInfo(s->material, &s->shaderId, &s->shaderFlags, &s->textureSetId,
                          &s->materialFlags, &sortOrder);
    s->sortOrder = sortOrder;
}

// Both texture transform tables cover what the submodels' materials use.
void SizeTexTransforms(CIGrModel *model) {
    // The first table must hold the largest range of any submodel's material. The second counts
    // only submodels whose shader has the OP23 flag, so it can stay empty.
    unsigned range = 0, range2 = 0;
    for (const GrSubmodel &s : model->m_submodel) {
        const unsigned r = GrMaterialGetTexTransformRange(s.material);
        range = r > range ? r : range;
        if (s.shaderFlags & GR_SHADER_FLAG_OP23)
            range2 = r > range2 ? r : range2;
    }
    GrowZeroed(&model->m_texTransform, range);
    GrowZeroed(&model->m_texTransform2, range2);
}

// A dynaset costs one reference, a geoset two, because geoset and boundGeoset each own one and
// DropGeometry releases them separately. Only the pointers of the kind taken are written, so those
// of the other kind must already be null.
void TakeGeometry(CIGrModel *model, unsigned index, CIGrIdObject *geometry) {
    GrSubmodel &s = model->m_submodel[index];
    GrCombinerSubmodel &c = model->m_combinerSubmodel[index];
    geometry->AddRef();
    if (geometry->m_type == DDI_ID_GEOSET) {
        geometry->AddRef();
        s.geoset = s.boundGeoset = GrGeosetFromIdObject(geometry);
        s.geosetId = geometry->m_id;
        s.dynasetId = DDI_INVALID_ID;
    } else {
        s.dynaset = static_cast<CIGrDynaset *>(geometry);
        s.dynasetId = geometry->m_id;
        s.geosetId = DDI_INVALID_ID;
    }
    // The combiner's entry borrows these pointers without a reference. They hold as long as the
    // submodel keeps its own, so both must change together.
    c.geoset = s.geoset;
    c.dynaset = s.dynaset;
}

// Leaves the combiner's entry with the old pointers; TakeGeometry has to follow before the
// combiner is built again, unless the model is being destroyed.
void DropGeometry(GrSubmodel *s) {
    if (s->dynaset)
        s->dynaset->Release();
    if (s->geoset)
        GrGeosetRelease(s->geoset);
    if (s->boundGeoset)
        GrGeosetRelease(s->boundGeoset);
    s->dynaset = nullptr;
    s->geoset = s->boundGeoset = nullptr;
}

// A null visible array shows every submodel and a null colour array makes them opaque white. The
// material must be stored before RefreshDrawInfo, which reads it from the submodel. The view id
// stays invalid until IGrModelQueue accepts the submodel.
void InitSubmodel(CIGrModel *model, unsigned i, CIGrIdObject *geometry, CGrMaterial *material,
                  const BOOL *visible, const u32 *colors) {
    GrSubmodel &s = model->m_submodel[i];
    s.constants.SetGrowStep(CONSTANT_GROW);
    s.modelId = model->m_id;
    s.index = i;
    TakeGeometry(model, i, geometry);
    material->AddRef();
    s.material = material;
    RefreshDrawInfo(&s);
    s.visible = visible ? visible[i] : TRUE;
    s.color = colors ? colors[i] : 0xFFFFFFFF;
    s.viewId = DDI_INVALID_ID;
}

void BuildCombiner(CIGrModel *model) {
    model->m_combiner.m_debugId = model->m_debugId;
    GrCombinerBuild(&model->m_combiner, model->m_combinerSubmodel.Count(),
                    model->m_combinerSubmodel.Ptr());
}

// Looks at the dirty flag alone. A clean model with entries in m_dynasetToBound is not evaluated
// here, though a direct call to IGrModelEvaluate would do it.
void EvaluateIfDirty(CIGrModel *model) {
    if (model->m_combiner.m_combinedDirty)
        IGrModelEvaluate(model);
}

// While the count is above zero, sort groups have been given the addresses of submodels, along
// with borrowed light handles. Whatever would release or replace those resources has to wait for
// IGrModelReleaseQueue.
void AssertNotQueued(const CIGrModel *model) {
    const u32 m_renderRefCount = model->m_renderRefCount;
    ASSERT(m_renderRefCount == 0);
}

// Every device drops its copy of the model.
void Invalidate(CIGrModel *model) {
    GrIdRelease(DDI_ID_MODEL, model->m_id);
}

// The model comes back with one reference, which the caller owns and HandleOf later gives up.
CIGrModel *NewModel(unsigned count) {
    CIGrModel *model = new CIGrModel;
    model->AddRef();
    model->m_submodel.SetCount(count);
    model->m_combinerSubmodel.SetCount(count);
    model->m_combinerSubmodel.Zero(0, count);
    return model;
}

HGrModel HandleOf(CIGrModel *model) {
    if (!model)
        return nullptr;
    // The handle is made before the creation reference goes; the other way round, the model could
    // be destroyed before the handle existed.
    HGrModel handle = GrModelMakeHandle(model);
    model->Release();
    return handle;
}

// Dropping first clears all three pointers. Without that, a submodel going from a dynaset to a
// geoset would keep both, and the queue would go on drawing the dynaset. Follow one or more calls
// with a single GeometryChanged.
void ReplaceGeometry(CIGrModel *model, unsigned index, CIGrIdObject *geometry) {
    GrSubmodel &s = model->m_submodel[index];
    DropGeometry(&s);
    TakeGeometry(model, index, geometry);
}

void GeometryChanged(CIGrModel *model) {
    // The rebuild starts from the new geometry, so the transforms already set are saved before it
    // and put back after it. The scratch array is shared by all models, so these three steps must
    // not be interleaved with another model's.
    GrCombinerSaveTransforms(&model->m_combiner, &s_savedTransforms);
    BuildCombiner(model);
    GrCombinerRestoreTransforms(&model->m_combiner, s_savedTransforms);
    Invalidate(model);
}

CIGrIdObject *ResolveGeometry(HGrGeoset geometry) {
    return static_cast<CIGrIdObject *>(HandleGetObject(geometry, GR_GEOMETRY_KEY));
}

void SetMaterialAt(CIGrModel *model, unsigned index, CGrMaterial *material) {
    GrSubmodel &s = SubmodelAt(model, index);
    // The new reference comes before the old one goes: setting the material the submodel already
    // has could otherwise destroy it in between.
    material->AddRef();
    s.material->Release();
    s.material = material;
    RefreshDrawInfo(&s);
    const unsigned range = GrMaterialGetTexTransformRange(material);
    // The tables are never cut back when a material needs fewer transforms, so transforms set
    // earlier survive a change of material.
    GrowZeroed(&model->m_texTransform, range);
    GrowZeroed(&model->m_texTransform2, range);
}

void SetTexTransformIn(TArray<GrMatrix> *table, unsigned index, unsigned stack) {
    // The callbacks take the low 8 bits of an id.
    ASSERT(index < GR_MODEL_TEX_TRANSFORMS);
    // Setting index 5 in a table of 2 makes it 6 long, with entries 2 to 4 zero until they are
    // set.
    GrowZeroed(table, index + 1);
    (*table)[index] = *GrTransformGetMatrix(stack);
}

// The entry of a texture transform id; ids come from material data, so one past the table gives
// the identity instead of failing.
const GrMatrix &TexTransformAt(const TArray<GrMatrix> &table, int id, u32 modelId) {
    static const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    // Only the low byte counts: id 0x103 reads entry 3. An id of -1 would become 255, which is why
    // the callers skip it first. The reference returned points into the table and holds only until
    // the table grows.
    const unsigned index = (unsigned)id & 0xFF;
    if (index < table.Count())
        return table[index];
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                    "Model %u: texture transform %u past its table of %u\n", modelId, index,
                    table.Count());
    return identity;
}

// A matrix as 4 x 4 in the back end's row-vector layout.
void RowVectorForm(const GrMatrix &m, float *d) {
    // Transposes: element (c, r) of the matrix goes to d[4 r + c]. The translation in column 3
    // ends up in d[12] to d[14], and d[15] is 1.
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 3; ++c)
            d[4 * r + c] = m.m[c][r];
        d[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// The buffer never shrinks and is not cleared, so a slot the caller skips keeps its earlier
// contents. Growing may move it, which ends the use of pointers given out before.
float *Grown(TArray<float> *buffer, unsigned count) {
    if (buffer->Count() < count)
        buffer->SetCount(count);
    return buffer->Ptr();
}

void ReleaseQueueHook(u32 deviceIndex) {
    IGrModelReleaseQueue(deviceIndex);
}

}  // namespace

// ---- object -----------------------------------------------------------------------------------------

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {
    m_texTransform.SetGrowStep(TEX_TRANSFORM_GROW);
    m_texTransform2.SetGrowStep(TEX_TRANSFORM_GROW);
}

CIGrModel::~CIGrModel() {
    // The queue holds plain pointers without a reference, so a model destroyed while its count is
    // above zero would leave the queue pointing at freed memory. Stopping here shows the cause
    // instead of a later crash.
    if (m_renderRefCount) {
        LogMsg(LOG_TYPE_ERROR, "Model 0x%x closed while queued for render.\n", m_debugId);
        FATAL("Model closed while in render queue");
    }
    if (m_cachedCount) {
        LogMsg(LOG_TYPE_ERROR, "Model 0x%x closed while cached.\n", m_debugId);
        FATAL("Model closed while cached");
    }
    // The submodels give back their own references only; the combiner's entries hold none, so
    // nothing is released for them.
    for (unsigned i = m_submodel.Count(); i-- > 0;) {
        GrSubmodel &s = m_submodel[i];
        DropGeometry(&s);
        if (s.material)
            s.material->Release();
    }
    m_submodel.SetCount(0);
    if (m_frustum)
        GrViewRelease(m_frustum);
    if (m_lightZone)
        HandleClose(m_lightZone);
    if (m_lightSet)
        HandleClose(m_lightSet);
}

void IGrModelEvaluate(CIGrModel *model) {
    // Entries in m_dynasetToBound force an evaluation on every call, even when the combined
    // transforms are clean.
    if (!model->m_combiner.m_combinedDirty && !model->m_combiner.m_dynasetToBound.Count())
        return;
    GrCombinerEvaluate(&model->m_combiner, model->m_combinerSubmodel.Count(),
                       model->m_combinerSubmodel.Ptr());
    // Culling and ray tests read the bound from the submodel, not from the combiner, so it is out
    // of date until this copy has run.
    for (unsigned i = 0; i < model->m_submodel.Count(); ++i)
        model->m_submodel[i].worldBound = model->m_combinerSubmodel[i].worldBound;
}

CIGrModel *GrModelFromHandle(HGrModel model) {
    return Resolve(model);
}

HGrModel GrModelMakeHandle(CIGrModel *model) {
    return HandleCreate<HGrModel>(model, "HGrModel", GR_MODEL_KEY);
}

void IGrModelAddRef(CIGrModel *model) {
    model->AddRef();
}

void IGrModelRelease(CIGrModel *model) {
    model->Release();
}

// ---- creation ---------------------------------------------------------------------------------------

CIGrModel *IGrModelCreate(unsigned count, CIGrIdObject *const *geometry,
                          CGrMaterial *const *materials, const BOOL *visible, const u32 *colors) {
    // The order matters: SizeTexTransforms reads the materials and shader flags that InitSubmodel
    // stores, and BuildCombiner needs the geometry of every submodel. The caller gets the creation
    // reference.
    CIGrModel *model = NewModel(count);
    for (unsigned i = 0; i < count; ++i)
        InitSubmodel(model, i, geometry[i], materials[i], visible, colors);
    SizeTexTransforms(model);
    BuildCombiner(model);
    ASSERT(PropIsInteractive());
    return model;
}

HGrModel GrModelCreate(unsigned count, const HGrGeoset *geometry, const HGrMaterial *materials,
                       const BOOL *visible, const u32 *colors) {
    const HGrGeoset *geoset = geometry;
    const HGrMaterial *material = materials;
    ASSERT(geoset);
    ASSERT(material);
    // All handles are resolved to pointers before anything is created, so a bad one returns null
    // with no half-made model to undo.
    std::vector<CIGrIdObject *> geo(count);
    std::vector<CGrMaterial *> mat(count);
    for (unsigned i = 0; i < count; ++i) {
        CRefObj *result = HandleGetObject(geometry[i], GR_GEOMETRY_KEY);
        ASSERT(result);
        if (!result)
            return nullptr;
        geo[i] = static_cast<CIGrIdObject *>(result);
        result = HandleGetObject(materials[i], GR_MATERIAL_KEY);
        ASSERT(result);
        if (!result)
            return nullptr;
        mat[i] = static_cast<CGrMaterial *>(result);
    }
    return HandleOf(IGrModelCreate(count, geo.data(), mat.data(), visible, colors));
}

// Bakes all the instances into one geoset, each copy already transformed, and makes a model with a
// single submodel from it. The instances can't be moved separately afterwards.
HGrModel GrModelCreateInstanced(unsigned count, const HGrGeoset *geosets, HGrMaterial material,
                                const float xWorldTransform[][4], const float yWorldTransform[][4],
                                const float zWorldTransform[][4], const Coord3f *xTextureTransform,
                                const Coord3f *yTextureTransform, u32 flags) {
    const HGrGeoset *geoset = geosets;
    ASSERT(geoset);
    ASSERT(xWorldTransform);
    ASSERT(yWorldTransform);
    ASSERT(zWorldTransform);
    ASSERT(xTextureTransform);
    ASSERT(yTextureTransform);
    CGrMaterial *materialPtr = GrMaterialFromHandle(material);

    // A first pass adds up the sizes so that each buffer is allocated once: three instances of a
    // quad with 4 vertices and 6 indices need 12 and 18. The second pass appends the copies one
    // after another.
    std::vector<CIGrGeoset *> sources(count);
    u32 vertexCount = 0, indexCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        CIGrGeoset *const *geosetCurr = &sources[i];
        sources[i] = GrGeosetFromHandle(geosets[i]);
        auto IGrGeosetGetGroupCount = GrGeosetGetGroupCount;
        ASSERT(IGrGeosetGetGroupCount(*geosetCurr) <= 1);
        vertexCount += GrGeosetGetVertexCount(sources[i]);
        indexCount += GrGeosetGetIndexCount(sources[i]);
    }

    // Each hex digit of flags controls one texture coordinate set, the lowest digit set 0.
    // Counting runs up to the highest digit that isn't zero: 0x201 gives 3, so set 0 is filled,
    // set 1 stays as appended and set 2 is cleared.
    unsigned nibbles = 0;
    for (u32 rest = flags; rest; rest >>= 4)
        ++nibbles;
    unsigned texSets = GrMaterialGetTexArrayRange(materialPtr);
    // The vertex format must have room for the sets the material reads and also for those the
    // flags write, so the larger number wins.
    texSets = nibbles > texSets ? nibbles : texSets;
    u32 fvf;
    unsigned stride;
    GrFvfMakeFormat(TRUE, texSets, 1, &fvf, &stride);

    // Zeroed, so that any part of a vertex the append doesn't write reads as zero.
    u8 *vertices = (u8 *)ALLOCZERO((size_t)vertexCount * stride);
    u16 *indices = (u16 *)ALLOC((size_t)indexCount * sizeof(u16));
    u32 vertexOffset = 0, indexOffset = 0;
    for (unsigned i = 0; i < count; ++i) {
        GrMatrix world, tex;
        GrMatrixFromRows(&world, xWorldTransform[i], yWorldTransform[i], zWorldTransform[i]);
        GrMatrixFrom2d(&tex, &xTextureTransform[i], &yTextureTransform[i]);
        // Taken before the append, which moves vertexOffset past this instance; the texture
        // coordinate calls below need its first vertex.
        u8 *first = vertices + (size_t)vertexOffset * stride;
        GrGeosetAppendTo(sources[i], vertices, fvf, indices, &vertexOffset, &indexOffset, &world,
                         &tex);
        for (unsigned k = 0; k < nibbles; ++k) {
            const u32 nibble = (flags >> (4 * k)) & 0xF;
            if (nibble == 1) {
                // Every vertex of the instance gets the same coordinates, the x and y of its world
                // translation, so a shader can tell where the instance stands.
                const float xy[2] = {world.m[0][3], world.m[1][3]};
                GrGeosetFillTexCoord(sources[i], first, fvf, stride, xy, k);
            } else if (nibble == 2) {
                GrGeosetClearTexCoord(sources[i], first, fvf, stride, k);
            }
        }
    }
    // The append must have written exactly what the first pass counted, neither leaving a gap nor
    // running past the buffers.
    ASSERT(vertexOffset == vertexCount);
    ASSERT(indexOffset == indexCount);

    // With the two adopt flags the geoset takes over both buffers, so they are not freed here.
    CIGrGeoset *merged = GrGeosetCreateObject(vertexCount, fvf, vertices, indexCount, indices,
                                              GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    CIGrIdObject *geometry = GrGeosetIdObject(merged);
    CIGrModel *model = IGrModelCreate(1, &geometry, &materialPtr, nullptr, nullptr);
    // The submodel took its own references in TakeGeometry; this gives up only the one from
    // creation.
    GrGeosetRelease(merged);
    return HandleOf(model);
}

// Copies transforms and per-submodel state but shares geometry, materials and view with the
// source. The render layer, debug id and the queue and cache counts are not carried over, so the
// clone can be changed while the source is queued.
HGrModel GrModelClone(HGrModel source) {
    CIGrModel *from = Resolve(source);
    CIGrModel *model = new CIGrModel;
    model->AddRef();
    model->m_combiner = from->m_combiner;
    model->m_combiner.m_debugId = 0;
    model->m_texTransform = from->m_texTransform;
    model->m_texTransform2 = from->m_texTransform2;
    model->m_submodel = from->m_submodel;
    model->m_combinerSubmodel = from->m_combinerSubmodel;
    // Copying the tables copied bare pointers. Each one needs a reference of its own here,
    // matching what DropGeometry and the destructor release, and the model id must name the clone.
    for (GrSubmodel &s : model->m_submodel) {
        s.modelId = model->m_id;
        if (s.dynaset)
            s.dynaset->AddRef();
        if (s.geoset)
            GrGeosetAddRef(s.geoset);
        if (s.boundGeoset)
            GrGeosetAddRef(s.boundGeoset);
        s.material->AddRef();
    }
    if (from->m_frustum) {
        GrViewAddRef(from->m_frustum);
        model->m_frustum = from->m_frustum;
    }
    // The light zone is shared through a second handle, while the light set is cloned. Either way
    // the clone owns a handle that its destructor closes.
    if (from->m_lightZone)
        model->m_lightZone = HandleDuplicate(from->m_lightZone);
    if (from->m_lightSet)
        model->m_lightSet = GrLightZoneClone(from->m_lightSet);
    ASSERT(PropIsInteractive());
    return HandleOf(model);
}

// A cache reference does not keep the model alive. It is a count the destructor checks, so the
// cache must give it back before the last real reference goes.
void GrModelsAddCacheRef(unsigned count, const HGrModel *models) {
    for (unsigned i = 0; i < count; ++i)
        Resolve(models[i])->m_cachedCount++;
}

void GrModelsReleaseCacheRef(unsigned count, const HGrModel *models) {
    for (unsigned i = 0; i < count; ++i) {
        CIGrModel *model = Resolve(models[i]);
        const u32 m_cachedCount = model->m_cachedCount;
        ASSERT(m_cachedCount);
        model->m_cachedCount--;
    }
}

// ---- setters ----------------------------------------------------------------------------------------

void GrModelSetTransform(HGrModel model, unsigned index) {
    GrCombinerSetTransform(&Resolve(model)->m_combiner, index);
}

void GrModelLoadTransform(HGrModel model, unsigned index) {
    GrMatrix m;
    GrCombinerLoadTransform(&Resolve(model)->m_combiner, index, &m);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &m);
}

void GrModelSetColor(HGrModel model, const u32 *argb) {
    for (GrSubmodel &s : Resolve(model)->m_submodel)
        s.color = *argb;
}

void GrModelSetSubmodelColor(HGrModel model, unsigned submodel, const u32 *argb) {
    SubmodelAt(Resolve(model), submodel).color = *argb;
}

// Replaces the top byte and keeps red, green and blue: 0xFF336699 with alpha 0x80 becomes
// 0x80336699. Only the low 8 bits of alpha count, so 256 gives 0.
void GrModelSetAlpha(HGrModel model, unsigned alpha) {
    for (GrSubmodel &s : Resolve(model)->m_submodel)
        s.color = (s.color & 0x00FFFFFF) | ((u32)(alpha & 0xFF) << 24);
}

void GrModelSetVisible(HGrModel model, BOOL visible) {
    for (GrSubmodel &s : Resolve(model)->m_submodel)
        s.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, unsigned submodel, BOOL visible) {
    SubmodelAt(Resolve(model), submodel).visible = visible;
}

void GrModelSetRenderLayer(HGrModel model, unsigned layer) {
    IGrModelSetRenderLayer(Resolve(model), layer);
}

// The combiner keeps its own copy of the id, so both are set.
void GrModelSetDebugId(HGrModel model, u32 debugId) {
    CIGrModel *ptr = Resolve(model);
    ptr->m_debugId = debugId;
    ptr->m_combiner.m_debugId = debugId;
}

void GrModelSetTexTransform(HGrModel model, unsigned index) {
    SetTexTransformIn(&Resolve(model)->m_texTransform, index, GR_TRANSFORM_TEXTURE);
}

void GrModelSetTexTransform2(HGrModel model, unsigned index) {
    SetTexTransformIn(&Resolve(model)->m_texTransform2, index, GR_TRANSFORM_TEXTURE2);
}

// Gives each model the current view, which a model must have before it is queued in a layer being
// drawn. Taking the new reference before releasing the old one keeps the view alive when it is the
// one already set.
void GrModelsSetView(unsigned count, const HGrModel *models) {
    CIGrView *view = GrTransformGetViewObject();
    for (unsigned i = 0; i < count; ++i) {
        CIGrModel *model = Resolve(models[i]);
        AssertNotQueued(model);
        GrViewAddRef(view);
        if (model->m_frustum)
            GrViewRelease(model->m_frustum);
        model->m_frustum = view;
    }
}

void GrModelSetView(HGrModel model) {
    GrModelsSetView(1, &model);
}

// A null zone removes the light zone. Each model gets its own duplicate, so the caller keeps its
// handle and still has to close it.
void GrModelsSetLightZone(unsigned count, const HGrModel *models, HGrLightZone zone) {
    if (zone) {
        CRefObj *zonePtr = HandleGetObject(zone, GR_LIGHT_ZONE_KEY);
        ASSERT(zonePtr);
    }
    for (unsigned i = 0; i < count; ++i) {
        CIGrModel *model = Resolve(models[i]);
        AssertNotQueued(model);
        if (model->m_lightZone)
            HandleClose(model->m_lightZone);
        model->m_lightZone = zone ? HandleDuplicate(zone) : nullptr;
    }
}

void GrModelsSetCurrentLightZone(unsigned count, const HGrModel *models) {
    HGrLightZone current = GrLightZoneGetCurrent();
    GrModelsSetLightZone(count, models, current);
    // The models hold duplicates by now, so the handle fetched above can be closed.
    if (current)
        HandleClose(current);
}

void GrModelSetSubmodelGeoset(HGrModel model, unsigned submodel, HGrGeoset geometry) {
    CIGrModel *ptr = Resolve(model);
    AssertNotQueued(ptr);
    // Called only to check the index, since ReplaceGeometry uses it directly.
    SubmodelAt(ptr, submodel);
    CIGrIdObject *geometryPtr = ResolveGeometry(geometry);
    ASSERT(geometryPtr);
    ReplaceGeometry(ptr, submodel, geometryPtr);
    GeometryChanged(ptr);
}

void GrModelSetGeosets(HGrModel model, unsigned count, const HGrGeoset *geometry) {
    CIGrModel *ptr = Resolve(model);
    AssertNotQueued(ptr);
    const HGrGeoset *geoset = geometry;
    ASSERT(count);
    ASSERT(geoset);
    const TArray<GrSubmodel> &m_submodel = ptr->m_submodel;
    ASSERT(count <= m_submodel.Count());
    // Replaces the first count submodels and leaves the rest. The rebuild comes once, after the
    // loop, because it covers the whole model.
    for (unsigned i = 0; i < count; ++i) {
        CIGrIdObject *geometryPtr = ResolveGeometry(geometry[i]);
        ASSERT(geometryPtr);
        ReplaceGeometry(ptr, i, geometryPtr);
    }
    GeometryChanged(ptr);
}

void GrModelSetSubmodelMaterial(HGrModel model, unsigned submodel, HGrMaterial material) {
    CIGrModel *ptr = Resolve(model);
    AssertNotQueued(ptr);
    CGrMaterial *materialPtr = static_cast<CGrMaterial *>(HandleGetObject(material, GR_MATERIAL_KEY));
    ASSERT(materialPtr);
    SetMaterialAt(ptr, submodel, materialPtr);
    // A new material leaves the geometry and transforms alone, so the combiner isn't rebuilt; only
    // the devices' copies go.
    Invalidate(ptr);
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CIGrModel *ptr = Resolve(model);
    AssertNotQueued(ptr);
    CGrMaterial *materialPtr = static_cast<CGrMaterial *>(HandleGetObject(material, GR_MATERIAL_KEY));
    ASSERT(materialPtr);
    for (unsigned i = ptr->m_submodel.Count(); i-- > 0;)
        SetMaterialAt(ptr, i, materialPtr);
    Invalidate(ptr);
}

void GrModelSetSubmodelConstant(HGrModel model, unsigned submodel, unsigned constantId,
                                const float value[4]) {
    CIGrModel *ptr = Resolve(model);
    TArray<GrSubmodelConstant> &table = SubmodelAt(ptr, submodel).constants;
    // The table is sorted by id without duplicates, and the search ends at the first entry not
    // below the wanted id. With ids 2, 5, 9, looking for 5 ends at 1 and overwrites it; looking
    // for 7 ends at 2, where the new entry goes in before 9.
    unsigned lo = 0, hi = table.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (table[mid].constantId < constantId)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < table.Count() && table[lo].constantId == constantId) {
        memcpy(table[lo].value, value, sizeof(table[lo].value));
        return;
    }
    // Queued draw records point at the table: a new entry could move it under them.
    AssertNotQueued(ptr);
    GrSubmodelConstant entry;
    entry.constantId = constantId;
    memcpy(entry.value, value, sizeof(entry.value));
    table.Insert(entry, lo);
}

// ---- queries ----------------------------------------------------------------------------------------

u32 GrModelIntersectRay(HGrModel model, const Coord3f *origin, const Coord3f *dir, float spread,
                        float *inOutDist, u32 flags) {
    CIGrModel *ptr = Resolve(model);
    // Squared length avoids a root in the normal case. The tolerance of 0.02 on the square allows
    // lengths from about 0.99 to 1.01; a length of 1.02 gives 1.0404 and is refused.
    const float lengthSq = dir->x * dir->x + dir->y * dir->y + dir->z * dir->z;
    if (std::fabs(lengthSq - 1.0f) > 0.02f) {
        LogMsg(LOG_TYPE_ERROR, "(%g, %g, %g) magnitude %g", (double)dir->x, (double)dir->y,
               (double)dir->z, (double)std::sqrt(lengthSq));
        FATAL("Invalid unit vector");
    }
    EvaluateIfDirty(ptr);
    u32 result = 0;
    for (unsigned i = ptr->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel &s = ptr->m_submodel[i];
        // Only boundGeoset can be hit, so a submodel without one never takes part, even when it is
        // visible.
        if (!s.visible || !s.boundGeoset)
            continue;
        if ((flags & GR_MODEL_RAY_SKIP_TRANSLUCENT) && (s.shaderFlags & GR_SHADER_FLAG_TRANSLUCENT))
            continue;
        // A plain ray skips a bound it enters no nearer than the distance in *inOutDist; written
        // as a negated comparison, this also skips a NaN entry. With a spread the cone test
        // decides, and it doesn't look at the distance.
        if (spread == 0) {
            if (!(GrBoundRayEntry(&s.worldBound, origin, dir) < *inOutDist))
                continue;
        } else if (!GrBoundHitCone(&s.worldBound, origin, dir, spread)) {
            continue;
        }
        unsigned count;
        const GrMatrix *run;
        // The run points into the combiner's matrices for this submodel, which is why the model
        // was evaluated before the loop.
        GrCombinerGetSubmodelRun(&ptr->m_combiner, i, &count, &run);
        result |= (u32)GrGeosetIntersectWithMatrices(s.boundGeoset, run, origin, dir, spread,
                                                     inOutDist);
    }
    return result;
}

void GrModelsGetCylinderBounds(unsigned count, const HGrModel *models, const float center[2],
                               float *outRadius, float outZRange[2]) {
    // The radius is the horizontal reach from the centre. A sphere at (3, 4, 10) with radius 2
    // seen from (0, 0) gives 5 + 2 = 7 and a z range of 8 to 12. With no spheres the radius stays
    // 0 and the range stays inverted, +infinity to -infinity, so callers can tell it is empty.
    float radius = 0, zMin = INFINITY, zMax = -INFINITY;
    for (unsigned m = 0; m < count; ++m) {
        unsigned sphereCount;
        const float(*spheres)[4];
        IGrModelGetSpheres(Resolve(models[m]), &sphereCount, &spheres);
        for (unsigned i = 0; i < sphereCount; ++i) {
            const float *s = spheres[i];
            // A zero radius means no geometry; counting it would stretch the result to a
            // meaningless point.
            if (s[3] == 0)
                continue;
            const float dx = s[0] - center[0], dy = s[1] - center[1];
            float r = dx * dx + dy * dy;
            MathFastSqrt(&r);
            r += s[3];
            radius = r > radius ? r : radius;
            zMin = s[2] - s[3] < zMin ? s[2] - s[3] : zMin;
            zMax = s[2] + s[3] > zMax ? s[2] + s[3] : zMax;
        }
    }
    *outRadius = radius;
    outZRange[0] = zMin;
    outZRange[1] = zMax;
}

// ---- operations for the graphics core -------------------------------------------------------------

void IGrModelSetRenderLayer(CIGrModel *model, unsigned layer) {
    model->m_renderLayer = layer;
}

void IGrModelResetTransform(CIGrModel *model, unsigned index) {
    GrCombinerResetTransform(&model->m_combiner, index);
}

u32 IGrModelGetDebugId(CIGrModel *model) {
    return model->m_debugId;
}

// A dynaset comes first, then the geoset, then the bound geoset; null when there is none. No
// reference is added for the caller.
CIGrIdObject *IGrModelGetGeometry(CIGrModel *model, unsigned submodel) {
    const GrSubmodel &s = SubmodelAt(model, submodel);
    if (s.dynaset)
        return s.dynaset;
    if (s.geoset)
        return GrGeosetIdObject(s.geoset);
    return s.boundGeoset ? GrGeosetIdObject(s.boundGeoset) : nullptr;
}

// The slot is the caller's numbering, which m_worldToCombined maps to an entry of the combined
// table. Nothing is evaluated first, and the pointer leads straight into the combiner.
GrMatrix *IGrModelGetTransformMatrix(CIGrModel *model, unsigned slot) {
    GrCombiner &c = model->m_combiner;
    const TArray<u32> &m_worldToCombined = c.m_worldToCombined;
    ASSERT(slot < m_worldToCombined.Count());
    return c.m_combinedTransform.Ptr(c.m_worldToCombined[slot]);
}

// The matrices belong to the combiner, so use them before the model's transforms or geometry
// change again.
void IGrModelGetSubmodelTransforms(CIGrModel *model, unsigned submodel, unsigned *count,
                                   const GrMatrix **matrices) {
    EvaluateIfDirty(model);
    const TArray<GrSubmodel> &m_submodel = model->m_submodel;
    ASSERT(submodel < m_submodel.Count());
    GrCombinerGetSubmodelRun(&model->m_combiner, submodel, count, matrices);
}

void IGrModelGetSpheres(CIGrModel *model, unsigned *count, const float (**spheres)[4]) {
    // Evaluates fully rather than only when dirty, so dynaset bounds are refreshed too. The table
    // goes out as rows of four floats, read as centre and radius.
    IGrModelEvaluate(model);
    *count = model->m_combiner.m_combinedTransformedBound.Count();
    *spheres = (const float(*)[4])model->m_combiner.m_combinedTransformedBound.Ptr();
}

void IGrModelQueue(unsigned deviceIndex, CIGrModel *model, float *layerTriangles, u32 layerMask,
                   u32 flags, GrSortGroup *groups) {
    // Counted and queued before the layer test, so that each queue entry matches one count whether
    // or not anything is drawn. A model queued twice is counted twice.
    model->m_renderRefCount++;
    if (s_queue.size() <= deviceIndex)
        s_queue.resize(deviceIndex + 1);
    s_queue[deviceIndex].push_back(model);
    // Layer 3 is drawn when bit 3 of the mask is set. The & 31 keeps the shift within the width of
    // the mask.
    if (!((layerMask >> (model->m_renderLayer & 31)) & 1))
        return;

    // Must come before the loop, which culls against the world bounds this refreshes.
    IGrModelEvaluate(model);
    const CIGrView *m_frustum = model->m_frustum;
    ASSERT(m_frustum);
    u32 viewId;
    const float(*planes)[4];
    float depth;
    unsigned occluderPlaneCount;
    const float(*occluderPlanes)[4];
    GrViewGetInfo(model->m_frustum, &viewId, &planes, &depth, &occluderPlaneCount, &occluderPlanes);

    // Sort group 16 has a pass of its own: with the flag only its submodels are queued, without it
    // all the others. Both sides of the comparison below are 0 or 1, so unequal means the wrong
    // pass.
    const BOOL onlyGroup16 = (flags & GR_RENDER_SORT_GROUP_16) != 0;
    const unsigned shaderLevel = GrDeviceGetShaderLevel(deviceIndex);
    unsigned queued = 0;
    for (GrSubmodel &s : model->m_submodel) {
        if (!s.visible || !GrMaterialIsReady(s.material))
            continue;
        float sortDepth;
        if (!GrBoundTestView(&s.worldBound, planes, depth, occluderPlaneCount, occluderPlanes,
                             &sortDepth))
            continue;
        s.sortDepth = sortDepth >= 0 ? sortDepth : 0;  // NaN fails the test too
        if (onlyGroup16 != (s.sortOrder == 16))
            continue;
        u32 triangles, vertexCount;
        // A dynaset without indices is drawn from its vertices: 36 indices make 12 triangles, and
        // no indices with 9 vertices make 3. Fewer than three round down to 0 and the submodel is
        // dropped.
        if (s.dynaset) {
            const u32 indexCount = s.dynaset->GetIndexCount();
            vertexCount = s.dynaset->GetVertexCount();
            triangles = (indexCount ? indexCount : vertexCount) / 3;
        } else {
            triangles = GrGeosetGetIndexCount(s.geoset) / 3;
            vertexCount = GrGeosetGetVertexCount(s.geoset);
        }
        if (!triangles)
            continue;
        ASSERT(vertexCount);
        s.viewId = viewId;
        // The handles are lent, not duplicated. The model goes on owning them, so its light zone
        // must not change until the queue is released.
        s.lightZone = model->m_lightZone;
        s.lightSet = model->m_lightSet;
        GrSubmodel *submodel = &s;
        // The sort order picks the group, so a value past the last one would index outside the
        // array.
        ASSERT(submodel->sortOrder < GR_SORTS);
        groups[s.sortOrder].Add(&s);
        GrMaterialMarkPreload(s.material, deviceIndex, shaderLevel, s.sortDepth);
        // The tally has an entry per layer a device draws; a higher one would write past it.
        const u32 m_renderLayer = model->m_renderLayer;
        ASSERT(m_renderLayer < GR_RENDER_LAYERS);
        layerTriangles[m_renderLayer] += (float)triangles;
        GrPerfCount(GR_COUNTER_TRIANGLES, triangles);
        GrPerfCount(GR_COUNTER_VERTICES, vertexCount);
        ++queued;
    }
    // Counts every submodel of a model that passed the layer test, culled ones included; the next
    // counter holds only those queued.
    GrPerfCount(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    GrPerfCount(GR_COUNTER_SUBMODELS_DRAWN, queued);
    GrPerfCount(GR_COUNTER_MATRICES,
                model->m_texTransform.Count() + model->m_combiner.m_worldToCombined.Count());
}

void IGrModelReleaseQueue(unsigned deviceIndex) {
    // A device that never queued a model may have no row yet, and then there is nothing to
    // release.
    if (deviceIndex >= s_queue.size())
        return;
    // Lowers the count once per entry, undoing IGrModelQueue exactly. The device must be finished
    // with its sort groups by now, as the models may be changed or destroyed from here on.
    for (CIGrModel *model : s_queue[deviceIndex]) {
        const u32 m_renderRefCount = model->m_renderRefCount;
        ASSERT(m_renderRefCount);
        model->m_renderRefCount--;
    }
    s_queue[deviceIndex].clear();
}

// ---- upward callbacks -------------------------------------------------------------------------------

u32 GrModelGetDebugId(u32 modelId) {
    return FromId(modelId)->m_debugId;
}

// Returns the start of the submodel's run and drops its length, so it suits submodels drawn with a
// single matrix.
void GrModelGetSubmodelMatrix(u32 modelId, unsigned submodel, const GrMatrix **out) {
    unsigned count;
    IGrModelGetSubmodelTransforms(FromId(modelId), submodel, &count, out);
}

void GrModelGetBoneMatrices(u32 modelId, unsigned submodel, unsigned *count, const float **out) {
    const GrMatrix *run;
    IGrModelGetSubmodelTransforms(FromId(modelId), submodel, count, &run);
    // GrMatrix is 13 words with its flags, so the matrices are packed one by one into 12 floats
    // each; matrix 2 starts at float 24.
    float *dst = Grown(&s_boneBuffer, *count * 12);
    for (unsigned i = 0; i < *count; ++i)
        memcpy(dst + 12 * i, run[i].m, 12 * sizeof(float));
    *out = dst;
}

void GrModelGetBoneMatrices4x4(u32 modelId, unsigned submodel, unsigned *count, const float **out) {
    const GrMatrix *run;
    IGrModelGetSubmodelTransforms(FromId(modelId), submodel, count, &run);
    float *dst = Grown(&s_bone4x4Buffer, *count * 16);
    for (unsigned i = 0; i < *count; ++i)
        RowVectorForm(run[i], dst + 16 * i);
    *out = dst;
}

void GrModelGetViewBoneMatrices(u32 viewId, u32 modelId, unsigned submodel, const float **out) {
    float view[16], proj[16];
    Coord3f eye;
    // Only the row that yields depth is worked out, since four floats per bone are all that is
    // returned.
    GrViewGetMatrices(viewId, view, proj, &eye);
    // The row-vector forms are transposes: M[r][c] = form[4 c + r]. Row 2 of projection x view.
    float pv[4];
    for (unsigned k = 0; k < 4; ++k) {
        float sum = 0;
        for (unsigned j = 0; j < 4; ++j)
            sum += proj[4 * j + 2] * view[4 * k + j];
        pv[k] = sum;
    }
    unsigned count;
    const GrMatrix *run;
    IGrModelGetSubmodelTransforms(FromId(modelId), submodel, &count, &run);
    float *dst = Grown(&s_viewBoneBuffer, count * 4);
    // Multiplies that row by each bone. A bone's missing fourth row is 0, 0, 0, 1, so pv[3] adds
    // to the last column only. With pv = (0, 0, 1, -1) and a bone that moves by 5 in z, the result
    // is (0, 0, 1, 4), and a point at z = 2 gets depth 6.
    for (unsigned i = 0; i < count; ++i) {
        const GrMatrix &b = run[i];
        for (unsigned j = 0; j < 4; ++j)
            dst[4 * i + j] = pv[0] * b.m[0][j] + pv[1] * b.m[1][j] + pv[2] * b.m[2][j];
        dst[4 * i + 3] += pv[3];
    }
    *out = dst;
}

void GrModelGetTexTransforms(u32 modelId, unsigned count, const int *ids, const float **out) {
    const CIGrModel *model = FromId(modelId);
    float *dst = Grown(&s_texTransformBuffer, count * 4);
    for (unsigned i = 0; i < count; ++i) {
        // An id of -1 marks an unused slot; its floats are left as they were and must not be read.
        if (ids[i] == -1)
            continue;
        const GrMatrix &m = TexTransformAt(model->m_texTransform2, ids[i], modelId);
        float *d = dst + 4 * i;
        // The 2 x 2 part column by column, from the second table; the translation is left out.
        d[0] = m.m[0][0];
        d[1] = m.m[1][0];
        d[2] = m.m[0][1];
        d[3] = m.m[1][1];
    }
    *out = dst;
}

void GrModelGetTexMatrices(u32 modelId, unsigned count, const int *ids, const BOOL *full,
                           const float **out) {
    const CIGrModel *model = FromId(modelId);
    float *dst = Grown(&s_texMatrixBuffer, count * 16);
    for (unsigned i = 0; i < count; ++i) {
        if (ids[i] == -1)
            continue;
        const GrMatrix &m = TexTransformAt(model->m_texTransform, ids[i], modelId);
        float *d = dst + 16 * i;
        if (full[i]) {
            RowVectorForm(m, d);
        } else {
            // For 2D coordinates the translation moves from the fourth row to the third, where a
            // row vector (u, v, 1) picks it up. With a scale of 2 and a shift of 0.5, u = 1
            // becomes 2 + 0.5 = 2.5.
            const float rows[16] = {m.m[0][0], m.m[1][0], 0, 0, m.m[0][1], m.m[1][1], 0, 0,
                                    m.m[0][3], m.m[1][3], 1, 0, 0,         0,         0, 1};
            memcpy(d, rows, sizeof(rows));
        }
    }
    *out = dst;
}

void GrModelRegister() {
    // Lets the graphics core release a device's queue through the hook without calling this code
    // by name.
    GrHookSet(GR_HOOK_MODEL_RELEASE_QUEUE, ReleaseQueueHook);
}

void GrModelShutdown() {
    // Dropping the rows does not lower the models' render counts, so every device's queue must be
    // released first or the models can't be destroyed. Pointers the callbacks gave out end here
    // too.
    s_queue.clear();
    s_queue.shrink_to_fit();
    s_savedTransforms = TArray<GrMatrix>();
    s_boneBuffer = TArray<float>();
    s_bone4x4Buffer = TArray<float>();
    s_viewBoneBuffer = TArray<float>();
    s_texTransformBuffer = TArray<float>();
    s_texMatrixBuffer = TArray<float>();
}
