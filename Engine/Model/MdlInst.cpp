/*
 * Creates, rebuilds and destroys model instances. Construct takes a reference on a geometry and a
 * skeleton, sets up the action point poses and calls IModelBuild, which turns the data into a
 * graphics model with its effects, lights and looping sounds. A build that fails leaves a
 * placeholder and clears the loaded flag, so later code still has a graphics model to work on. A
 * composed instance owns private data instead, which ModelSetGeometry refills by closing the old
 * build, copying or combining the parts and building again. The count of live instances decides
 * when unused shared data is drained.
 */
#include "Engine/Model/MdlAnim.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrStagePlan.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlDebug.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlObj.h"

namespace {

// Instance-layer state of the interactive event context.
unsigned s_liveInstances;
// While this is nonzero, destroying the last instance leaves unused shared data and textures in
// place.
u32 s_buildOption;

// One pose per action point of the skeleton: not posed yet, active, no links.
void MakePoses(CModel *model) {
    const CModelSkel *skel = model->m_skel;
    model->m_actionPoints.clear();
    for (u32 i = 0; i < skel->m_actionPointCount; ++i) {
        ModelActionPointPose pose{{INFINITY, INFINITY, INFINITY}, {}, 1, 0, nullptr};
        // The key is the first word of a 24-byte action point record, so the key of point 2 is
        // read at byte 48.
        memcpy(&pose.key, skel->m_actionPoints.data() + 24 * (size_t)i, 4);
        model->m_actionPoints.push_back(pose);
    }
}

// The steps depend on each other: IModelBuild walks the poses, so they must exist before it, and
// the impostor waits until after it because only the build decides the loaded flag. The passed
// blit textures are duplicated, so the instance closes its own handles and the caller keeps its
// own.
HModel Construct(CModelGeom *geom, CModelSkel *skel, const Coord3f *position, u32 flags,
                 const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]) {
    CModel *model = new CModel;
    model->m_position = *position;
    model->m_flags = flags | MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED;
    ++s_liveInstances;
    MdlDataTake(geom);
    MdlDataTake(skel);
    model->m_geom = geom;
    model->m_skel = skel;
    MakePoses(model);
    IModelSeqInit(model);
    // Infinity stays in place for an instance without an impostor; only the branch below sets a
    // finite switch distance.
    model->m_impostorDist2 = INFINITY;
    if (blitTexs)
        for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            if (blitTexs[i])
                model->m_blitTexs[i] = HandleDuplicate(blitTexs[i]);
    IModelBuild(model);
    if (!(flags & MODEL_FLAG_NO_IMPOSTOR) && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) &&
        (model->m_flags & MODEL_FLAG_LOADED)) {
        model->m_impostor = ModelImpostorCreate(geom, skel, position, model->m_forward, &model->m_up,
                                                MODEL_IMPOSTOR_ANGLES, flags & 0x40);
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
        // Kept squared, the form ModelImpostorUpdate takes its switch distance in: a distance of
        // 50 is stored as 2500.
        model->m_impostorDist2 = skel->m_impostorDistance * skel->m_impostorDistance;
    }
    return HandleCreate<HModel>(model, "HModel", MODEL_KEY);
}

}  // namespace

HModel IModelCreateFromData(CModelGeom *geom, CModelSkel *skel, const Coord3f *position, u32 flags) {
    return Construct(geom, skel, position, flags, nullptr);
}

// Everything made from the geometry and skeleton is closed before the references on them are given
// back. Handles in the instance are owned by it, so each is closed here exactly once.
CModel::~CModel() {
    for (HGrTexture &t : m_blitTexs)
        if (t)
            HandleClose(t);
    IModelUnlinkAll(this);
    IModelCloseEffects(this);
    if (m_grEffectModel)
        HandleClose(m_grEffectModel);
    ModelImpostorDestroy(m_impostor);
    for (Sound &s : m_sounds)
        HandleCloseSafe(s.sound);
    for (HGrLight light : m_lights)
        HandleClose(light);
    for (Sound &s : m_ambientSounds)
        HandleCloseSafe(s.sound);
    if (m_grModel)
        HandleClose(m_grModel);
    MdlTexReleaseInstance(this);
    MdlDataGiveBack(m_geom, FALSE);
    MdlDataGiveBack(m_skel, FALSE);
    // The count drops first, so the drain runs for the last instance, after its own references are
    // gone and its data can count as unused.
    if (!--s_liveInstances && !s_buildOption) {
        MdlDataDrainUnused();
        MdlTexReleaseUnused();
    }
}

CModel *IModelFromHandle(HModel model) {
    CModel *iModel = static_cast<CModel *>(HandleGetObject(model, MODEL_KEY));
    ASSERT(iModel);
    return iModel;
}

HModel ModelCreate(const char16_t *fileName, const Coord3f *position, u32 flags,
                   const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]) {
    ASSERT(fileName);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelFileLoad(fileName, &geom, &skel, nullptr);
    return Construct(geom, skel, position, flags, blitTexs);
}

HModel ModelCreateFromFile(const char16_t *fileName, const Coord3f *position) {
    return ModelCreate(fileName, position, 0, nullptr);
}

// Only the skeleton comes from a file. The instance gets a derived skeleton, whose parent pointer
// later marks it as composed, and a fresh geometry that ModelSetGeometry fills. The no-impostor
// flag is forced on, so Construct makes none.
HModel ModelCreateSkeletal(const char16_t *skelFileName, const Coord3f *position, u32 flags,
                           const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]) {
    ASSERT(skelFileName);
    CModelSkel *source = nullptr;
    ModelFileLoad(skelFileName, nullptr, &source, nullptr);
    CModelSkel *skel = MdlSkelDerive(source);
    CModelGeom *geom = new CModelGeom;
    geom->m_kind = MDL_KIND_GEOMETRY;
    // The private objects live as long as the instance: its reference is their only one.
    MdlDataTake(skel);
    MdlDataTake(geom);
    HModel model = Construct(geom, skel, position, flags | MODEL_FLAG_NO_IMPOSTOR, blitTexs);
    // Construct holds its own references by now. The temporary ones taken above kept both objects
    // alive until then: the count goes 1, 2 and back to 1, and the destructor drops the last.
    MdlDataGiveBack(skel, TRUE);
    MdlDataGiveBack(geom, TRUE);
    return model;
}

namespace {

// What a build made, given up before the next one.
void CloseBuild(CModel *model) {
    if (model->m_grModel)
        HandleClose(model->m_grModel);
    // IModelBuild asserts that this is null, so it must be cleared before the next build.
    model->m_grModel = nullptr;
    // A build that ends as a placeholder makes no new effect model: the old one must not stay.
    MdlTexCloseEffect(model);
    IModelCloseEffects(model);
    MdlTexReleaseInstance(model);
    for (HGrLight light : model->m_lights)
        HandleClose(light);
    // The build appends its lights, so handles left here would stay in front of the new ones and
    // be closed twice.
    model->m_lights.clear();
    // Only the looping sounds end here, because the build starts them again. Sounds started by
    // sequence events are in m_sounds and play on across a rebuild.
    for (CModel::Sound &s : model->m_ambientSounds)
        HandleCloseSafe(s.sound);
    model->m_ambientSounds.clear();
    model->m_flags &= ~MODEL_FLAG_SOUNDS;
}

// The private geometry of a composed instance becomes a copy of source.
void CopyGeometry(CModelGeom *dst, const CModelGeom *src) {
    // Copying into the base type slices off just the shared-data part of dst. It is put back after
    // the assignment, which would otherwise overwrite it with the source's.
    CModelData keep = *dst;
    // Flags set on the private geometry before the copy, such as the no-slot-textures one, are
    // merged with the source's instead of being lost.
    u32 extraFlags = dst->m_geometryFlags;
    *dst = *src;
    static_cast<CModelData &>(*dst) = keep;
    // Texture and material names resolve against the file the copy came from.
    dst->m_name = src->m_name;
    dst->m_geometryFlags |= extraFlags;
    // The assignment copied the source's handles without owning them. The built geosets are
    // dropped, not closed, because they remain the source's and the next build makes new ones; the
    // collision geosets are kept, so they are duplicated.
    dst->m_grGeosets.clear();
    dst->m_mtls = nullptr;
    // The copy binds to the composed skeleton at its own build.
    dst->m_animBound = false;
    for (HGrGeoset &g : dst->m_collisionGeosets)
        g = HandleDuplicate(g);
    for (HGrGeoset &g : dst->m_collision2Geosets)
        g = HandleDuplicate(g);
}

}  // namespace

// Replaces the parts of a composed instance. A single failed file or an invalid skeleton in the
// lineage rejects the whole set: nothing is copied or combined and the build runs on the reset
// geometry. classFlags, when given, must have room for count entries and receives zeros in that
// case.
void ModelSetGeometry(HModel handle, unsigned count, const char16_t *const *fileNames, void *,
                      u32 *classFlags) {
    CModel *model = IModelFromHandle(handle);
    CModelSkel *skel = model->m_skel;
    CModelGeom *geom = model->m_geom;
    // Only an instance of ModelCreateSkeletal owns the data it rebuilds.
    ASSERT(skel->m_parent);
    CloseBuild(model);

    MdlSkelResetToParent(skel);
    geom->Reset();
    if (model->m_flags2 & 0x10)
        model->m_flags &= ~MODEL_FLAG_SHOWN;
    // The mask clears bits 1, 2 and 28 to 30, and bit 0 is then set: 0x70000016 becomes 0x11.
    model->m_flags2 = (model->m_flags2 & 0x8FFFFFF9) | 1;
    if (model->m_flags & MODEL_FLAG_NO_SLOT_TEXTURES)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES;

    std::vector<CModelGeom *> loaded(count, nullptr);
    ModelFileLoadList(count, fileNames, loaded.data());
    bool valid = MdlSkelIsValid(skel);
    for (CModelSkel *entry : skel->m_lineage)
        valid = valid && MdlSkelIsValid(entry);
    for (CModelGeom *g : loaded)
        valid = valid && g;
    // A composite skeleton is always cut down by combining, even for one part.
    const bool composited = skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED;
    std::vector<u32> partFlags(count);
    if (valid && count == 1 && !composited) {
        CopyGeometry(geom, loaded[0]);
        partFlags[0] = loaded[0]->m_classFlags;
    } else if (valid && count >= 1) {
        u32 slots[MODEL_NUM_TEX_BLITIDS];
        for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            slots[i] = model->m_blitTexs[i] ? 1 : 0;
        MdlCombineGeometry(geom, count, loaded.data(), skel, slots, partFlags.data());
    }
    if (classFlags)
        std::copy(partFlags.begin(), partFlags.end(), classFlags);
    for (CModelGeom *g : loaded)
        if (g)
            MdlDataGiveBack(g, FALSE);

    IModelBuild(model);
    GrModelSetRenderLayer(model->m_grModel, 1);

    // The old poses stay in place until the build is over, because it points the instances linked
    // there at the new graphics model. Only then are fresh poses made and the links moved over by
    // key.
    std::vector<ModelActionPointPose> old = std::move(model->m_actionPoints);
    MakePoses(model);
    IModelCarryLinks(model, &old);
    model->m_visBits = 0xFFFFFFFF;
    model->m_flags |= MODEL_FLAG_DIRTY;
    if (model->m_drawOpacity != 255)
        model->m_flags |= MODEL_FLAG_COLOR_DIRTY;
}

BOOL ModelIsSkeletal(HModel handle) {
    return IModelFromHandle(handle)->m_skel->m_parent ? TRUE : FALSE;
}

void ModelSetBuildOption(u32 option) {
    s_buildOption = option;
}

BOOL ModelIsLoaded(HModel model) {
    return (IModelFromHandle(model)->m_flags & MODEL_FLAG_LOADED) ? TRUE : FALSE;
}

void ModelShutdown() {
    IModelPreloadStop();
    ModelFileCacheDestroy();
    MdlTexShutdown();
}

// Each exit leaves m_grModel set. The early ones return with a placeholder and the loaded flag
// cleared, skipping lights, sounds and attachments; those after MdlTexBuildInstance also release
// the instance's materials.
void IModelBuild(CModel *model) {
    ASSERT(!model->m_grModel);
    CModelGeom *geom = model->m_geom;
    CModelSkel *skel = model->m_skel;
    if (!MdlGeomHasContent(geom) || !MdlSkelIsValid(skel)) {
        model->m_flags &= ~MODEL_FLAG_LOADED;
        model->m_grModel = MdlBuildPlaceholderModel();
        return;
    }
    const char *why = nullptr;
    // The palette is checked first and animations are bound only if it passes, so the logged
    // reason is that of the first failure.
    if (!MdlGeomCheckPalette(geom, skel, &why) || !MdlGeomBindAnimations(geom, skel, &why)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Model: '%S': %s", display, why);
        model->m_flags &= ~MODEL_FLAG_LOADED;
        model->m_grModel = MdlBuildPlaceholderModel();
        return;
    }
    model->m_flags |= MODEL_FLAG_LOADED | MdlBuildAnimFlags(geom, skel);
    MdlGeomBuildGeosets(geom);

    MdlTexBuildInstance(model);
    const MdlMtlSet *set = model->m_iOpaqueMtls;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        u32 mtlIndex = geom->m_geosets[i].materialIndex;
        if (mtlIndex >= set->mtls.size()) {
            char16_t display[OS_MAX_PATH];
            FileDisplayNameInit(display, OS_MAX_PATH, skel->m_name.c_str());
            LogMsg(LOG_TYPE_ERROR, "Model: '%S' geoset %u has no material %u", display, i, mtlIndex);
            MdlTexReleaseInstance(model);
            model->m_flags &= ~MODEL_FLAG_LOADED;
            model->m_grModel = MdlBuildPlaceholderModel();
            return;
        }
        // Both lists grow in step, so submodel i is geoset i with its material. Effects are
        // appended behind them and leave these indices unchanged.
        geosets.push_back(geom->m_grGeosets[i]);
        materials.push_back(set->mtls[mtlIndex]);
    }
    if (!IModelBuildEffects(model, set->mtls, &geosets, &materials)) {
        MdlTexReleaseInstance(model);
        model->m_flags &= ~MODEL_FLAG_LOADED;
        model->m_grModel = MdlBuildPlaceholderModel();
        return;
    }
    const float *tint = model->m_mtlParams[3];
    // Packs opacity, red, green and blue from the top byte down. The default tint of 0.4, 0.4, 0.5
    // at opacity 255 gives 0xFF66667F, as 127.5 is cut to 127.
    u32 color = ((model->m_drawOpacity & 0xFF) << 24) | ((u32)(255 * tint[0]) & 0xFF) << 16 |
                ((u32)(255 * tint[1]) & 0xFF) << 8 | ((u32)(255 * tint[2]) & 0xFF);
    std::vector<u32> colors(geosets.size(), color);
    if (geosets.empty()) {
        // The graphics core makes no model without submodels: a hidden ring stands in.
        model->m_grModel = MdlBuildPlaceholderModel();
        GrModelSetVisible(model->m_grModel, FALSE);
    } else {
        model->m_grModel = GrModelCreate((unsigned)geosets.size(), geosets.data(),
                                         materials.data(), nullptr, colors.data());
        if (model->m_drawOpacity != 255)
            MdlTexApplyMaterials(model);
    }
    model->m_flags2 |= 1;
    if (model->m_flags & MODEL_FLAG_SHOWN)
        model->m_flags2 |= 0x20;
    // The archive file id gets a tag in its top bits: id 0x123 becomes 0xF0000123 for geometry
    // shared from a file and 0xE0000123 for nameless or composed geometry.
    u32 debugId = ExtractArchiveFileId(skel->m_name.c_str(), nullptr);
    // A composed instance's geometry is its own, even when it keeps its file's name.
    debugId |= geom->m_name.empty() || skel->m_parent ? 0xE0000000u : 0xF0000000u;
    GrModelSetDebugId(model->m_grModel, debugId);
    IModelSetReservedTransforms(model);

    // Lights: {u8 kind, u8 rgb[3], f32 intensity, f32 near, f32 far, ...}.
    for (u32 i = 0; i < geom->m_lightCount; ++i) {
        const u8 *rec = geom->m_lights.data() + (size_t)MDL_LIGHT_BYTES * i;
        float intensity, nearDist, farDist;
        memcpy(&intensity, rec + 4, 4);
        memcpy(&nearDist, rec + 8, 4);
        memcpy(&farDist, rec + 12, 4);
        HGrLight light = GrLightCreate(rec[0] == 1 ? 0 : 1, rec + 1, intensity);
        // A far distance of 0 means the record gives no range, and the light keeps the one it was
        // created with.
        if (farDist != 0)
            GrLightSetRange(light, nearDist, farDist);
        model->m_lights.push_back(light);
    }

    // Looping sounds: the sound records whose sequence is none of the skeleton's sort last.
    if (!(model->m_flags & MODEL_FLAG_NO_SEQ_SOUNDS)) {
        const u8 *seqs = skel->m_sounds.data();
        // The sequence indices come first, 4 bytes each, followed by the 18-byte records. With 3
        // sounds the records start at byte 12, and record 2 at byte 48.
        const u8 *recs = seqs + 4ull * skel->m_soundCount;
        bool any = false;
        for (u32 i = 0; i < skel->m_soundCount; ++i) {
            u32 seq;
            memcpy(&seq, seqs + 4ull * i, 4);
            if (seq < skel->m_seqCount)
                continue;
            any = true;
            IModelPlaySoundRecord(model, recs + 18ull * i, 0x811, &model->m_ambientSounds);
        }
        if (any)
            model->m_flags |= MODEL_FLAG_SOUNDS;
    }
    MdlTexApplyInstanceEffects(model);
    // What is already linked emits from the new graphics model.
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.links)
            for (CModel *link : *pose.links)
                IModelSetEmitterSources(model, link, TRUE);
    IModelAttachPermanent(model);
    MdlTexRebuildEffect(model);
}
