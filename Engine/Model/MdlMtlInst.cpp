// The materials of one instance: its two sets, effects, debug modes, blit textures and material
// parameters.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlMtl.h"

namespace {

// A model without a skeleton has no animated texture transforms, so its count is 0.
unsigned TransformCount(const CModel *model) {
    return model->m_skel ? model->m_skel->m_texAnimCount : 0;
}

// The opaque set is the marker that materials have been built; the translucent set may still be
// null when this holds.
bool Drawable(const CModel *model) {
    return (model->m_flags & MODEL_FLAG_LOADED) && model->m_grModel && model->m_iOpaqueMtls;
}

// Passing m_flags itself lets the build take out the flags of the set it replaces and add those of
// the new one, so the flags must not be cached across this call.
void RebuildOpaque(CModel *model, u32 key) {
    MdlMtlSetBuild(model->m_geom, key, model->m_blitTexs, TransformCount(model), &model->m_iOpaqueMtls,
                   &model->m_flags);
}

// The projection an effect's layers sample through: texture coordinates from clip space.
void StoreProjection(CModel *model) {
    const CModelGeom *geom = model->m_geom;
    // Nothing to store unless the flag is raised, and nothing either when the geometry reserves a
    // projection transform of its own.
    if (!(model->m_flags & MDL_INSTANCE_FLAG_PROJECTION) ||
        (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM))
        return;
    // The projection goes in the first free transform: after the animated ones, and after the
    // identity if one is reserved. With 3 animated transforms and a reserved identity that is
    // index 4.
    unsigned index = TransformCount(model) +
                     ((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
    if (index >= GR_MODEL_TEX_TRANSFORMS)
        return;
    // Halving and then shifting by a half maps -1..1 to 0..1. The negative y scale turns the
    // picture over, so clip y of 1 becomes 0 and -1 becomes 1.
    const Coord3f offset{0.5f, 0.5f, 0.0f}, scale{0.5f, -0.5f, 1.0f};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrTransformScaleVec(GR_TRANSFORM_TEXTURE, &scale);
    // The model takes the transform while it is on top of the stack, so this has to come before
    // the pop.
    GrModelSetTexTransform(model->m_grModel, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// After the opaque set changed for an effect.
void AfterEffectChange(CModel *model, bool added) {
    // Needs the rebuilt opaque set, as the call asserts that there is one. The materials are
    // handed out last, when the flags that choose between the two sets are settled.
    MdlTexApplyEffectConstants(model, model->m_iOpaqueMtls);
    if (added && (model->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR))
        MdlTexApplyColorParam(model);
    if (added)
        StoreProjection(model);
    MdlTexApplyMaterials(model);
}

}  // namespace

// Packs the four ids into one word, the first in the low byte: ids 7 and 3 give 0x0307. Because
// the ids are kept in descending order, the same effects give the same key whatever order they
// were added in, and so share a cached set. No effects give 0.
u32 MdlTexEffectKey(const CModel *model) {
    return (u32)model->m_effectIds[0] | (u32)model->m_effectIds[1] << 8 |
           (u32)model->m_effectIds[2] << 16 | (u32)model->m_effectIds[3] << 24;
}

void MdlTexBuildInstance(CModel *model) {
    CModelGeom *geom = model->m_geom;
    // The textures come first, since this fills m_blitTexs and the set builder both compares and
    // stores those handles.
    MdlTexLoadModelTextures(geom, (model->m_flags & MDL_FLAG_TEXTURE_80) != 0, model->m_blitTexs,
                            model->m_flags);
    RebuildOpaque(model, MDL_KEY_NONE);
    // The translucent set is built against a copy, so the flags it raises do not reach the
    // instance while the opaque set's flags do.
    u32 copy = model->m_flags;
    MdlMtlSetBuild(geom, MDL_KEY_TRANSLUCENT, model->m_blitTexs, TransformCount(model),
                   &model->m_translucentMtls, &copy);
}

// Gives back the instance's references only. A set that nobody else uses stays cached with the
// geometry until it expires or is flushed, and a matching build can pick it up again.
void MdlTexReleaseInstance(CModel *model) {
    for (MdlMtlSet **set : {&model->m_iOpaqueMtls, &model->m_translucentMtls})
        if (*set) {
            MdlMtlSetRelease(model->m_geom, *set);
            *set = nullptr;
        }
}

// Any opacity below 255 selects the translucent set, except while submodel colours are in force or
// when no translucent set exists. Whatever changes one of these conditions has to call
// MdlTexApplyMaterials for the model to follow.
MdlMtlSet *MdlTexSetInUse(const CModel *model) {
    if (model->m_drawOpacity < 255 && !(model->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR) &&
        model->m_translucentMtls)
        return model->m_translucentMtls;
    return model->m_iOpaqueMtls;
}

void MdlTexApplyMaterials(CModel *model) {
    if (!Drawable(model))
        return;
    const MdlMtlSet *set = MdlTexSetInUse(model);
    const CModelGeom *geom = model->m_geom;
    // Submodels are numbered geosets first, then clouds, then cloths. With 5 geosets and 2 clouds
    // the first cloth is submodel 7; the clouds get no material here.
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        u32 index = geom->m_geosets[i].materialIndex;
        ASSERT(index < set->mtls.size() && set->mtls[index] && "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(model->m_grModel, i, set->mtls[index]);
    }
    const unsigned cloths = geom->m_geoCount + (unsigned)model->m_iClouds.size();
    for (u32 i = 0; i < model->m_iCloths.size(); ++i) {
        u32 index = IModelClothMaterial(model, i);
        ASSERT(index < set->mtls.size() && set->mtls[index] && "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(model->m_grModel, cloths + i, set->mtls[index]);
    }
}

// Only the geosets' materials in the opaque set are asked. A model without a set counts as loaded,
// so a caller waiting on this is not held up by it.
BOOL MdlTexAreMaterialsLoaded(const CModel *model) {
    if (MdlTexIsSyncLoad())
        return TRUE;
    const MdlMtlSet *set = model->m_iOpaqueMtls;
    if (!set)
        return TRUE;
    for (const ModelGeoset &g : model->m_geom->m_geosets) {
        ASSERT(g.materialIndex < set->mtls.size() && set->mtls[g.materialIndex] && "mtls[mtlIndex]");
        if (!GrMaterialIsLoaded(set->mtls[g.materialIndex]))
            return FALSE;
    }
    return TRUE;
}

void MdlTexSetBlitTexture(CModel *model, unsigned blitTexId, HGrTexture texture) {
    ASSERT(blitTexId < MODEL_NUM_TEX_BLITIDS && "blitTexId<MODEL_NUM_TEX_BLITIDS");
    // The sets go before the slot changes, because each holds a copy of the old handles as part of
    // its cache key.
    MdlTexReleaseInstance(model);
    // The slot owns its handle: the old one is closed and the new one duplicated, so the caller
    // keeps its own. A null texture empties the slot, and the load below may then fill it from the
    // geometry's texture.
    HGrTexture &slot = model->m_blitTexs[blitTexId];
    if (slot)
        HandleClose(slot);
    slot = texture ? HandleDuplicate(texture) : nullptr;
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    MdlTexLoadModelTextures(model->m_geom, (model->m_flags & MDL_FLAG_TEXTURE_80) != 0, model->m_blitTexs,
                            model->m_flags);
    // Rebuilding with the effect key keeps the instance's effects across the texture change.
    RebuildOpaque(model, MdlTexEffectKey(model));
    u32 none = 0;
    MdlMtlSetBuild(model->m_geom, MDL_KEY_TRANSLUCENT, model->m_blitTexs, TransformCount(model),
                   &model->m_translucentMtls, &none);
    MdlTexApplyMaterials(model);
}

void MdlTexAddEffect(CModel *model, unsigned id) {
    ASSERT(id <= 255 && "id<=255");
    if (!(model->m_flags & MODEL_FLAG_LOADED) || !id)
        return;
    // The ids stay sorted from high to low with zeros at the end. Adding 7 to {9, 5, 2, 0} stops
    // at index 1, moves two bytes up and gives {9, 7, 5, 2}. With four ids present the lowest
    // falls off, and an id lower than all four is ignored, as is a duplicate.
    u8 *ids = model->m_effectIds;
    unsigned at = 0;
    while (at < 4 && ids[at] > id)
        ++at;
    if (at == 4 || ids[at] == id)
        return;
    memmove(ids + at + 1, ids + at, 3 - at);
    ids[at] = (u8)id;
    RebuildOpaque(model, MdlTexEffectKey(model));
    AfterEffectChange(model, true);
}

void MdlTexRemoveEffect(CModel *model, unsigned id) {
    ASSERT(id <= 255 && "id<=255");
    if (!(model->m_flags & MODEL_FLAG_LOADED) || !id)
        return;
    u8 *ids = model->m_effectIds;
    u8 *at = std::find(ids, ids + 4, (u8)id);
    if (at == ids + 4)
        return;
    // Closes the gap and keeps the order: removing 7 from {9, 7, 5, 0} moves two bytes down and
    // leaves {9, 5, 0, 0}.
    memmove(at, at + 1, (size_t)(ids + 3 - at));
    ids[3] = 0;
    RebuildOpaque(model, MdlTexEffectKey(model));
    AfterEffectChange(model, false);
}

void MdlTexApplyInstanceEffects(CModel *model) {
    if (!Drawable(model))
        return;
    // A debug mode takes the place of the effects. Their ids are kept, so going back to mode 0
    // rebuilds with them.
    if (model->m_debugMtlMode) {
        MdlTexSetDebugMode(model, model->m_debugMtlMode);
        return;
    }
    if (const u32 key = MdlTexEffectKey(model)) {
        RebuildOpaque(model, key);
        AfterEffectChange(model, true);
    }
}

BOOL MdlTexSetDebugMode(CModel *model, unsigned mode) {
    if (mode > 2)
        return FALSE;
    // The mode is stored even before the model is loaded; MdlTexApplyInstanceEffects puts it into
    // force later.
    model->m_debugMtlMode = mode;
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return TRUE;
    if (mode == 2)
        model->m_flags &= ~MDL_INSTANCE_FLAG_SUBMODEL_COLOR;
    RebuildOpaque(model, mode == 0 ? MdlTexEffectKey(model) : mode == 1 ? MDL_KEY_DEBUG_MIPS : MDL_KEY_DEBUG_FLAT);
    if (mode == 2) {
        const CModelGeom *geom = model->m_geom;
        // One colour for the whole model, by its number of parts: 7 parts give red 102, green 255,
        // blue 0.
        u32 argb = MdlTexDebugColor(geom->m_geoCount + geom->m_sClouds + geom->m_clothCount +
                                    geom->m_lightningCount + geom->m_streakSystemCount);
        if (model->m_grModel && geom->m_geoCount) {
            for (u32 i = 0; i < geom->m_geoCount; ++i)
                GrModelSetSubmodelColor(model->m_grModel, i, &argb);
            const unsigned cloths = geom->m_geoCount + (unsigned)model->m_iClouds.size();
            for (u32 i = 0; i < model->m_iCloths.size(); ++i)
                GrModelSetSubmodelColor(model->m_grModel, cloths + i, &argb);
        }
        // Raised after the rebuild, which may take this flag out along with the previous set's
        // flags, and before the materials are applied, so that a faded model still shows the
        // opaque slot's debug set.
        model->m_flags |= MDL_INSTANCE_FLAG_SUBMODEL_COLOR;
    }
    MdlTexApplyMaterials(model);
    return TRUE;
}

void MdlTexSetMaterialParam(CModel *model, unsigned index, const float value[4]) {
    ASSERT(index < 4 && "No valid case for switch variable 'param'");
    // The value is stored in any case. Before loading nothing more happens; afterwards parameter 0
    // reaches the submodels at once if they use a colour, and parameter 3 only marks the colour
    // dirty.
    memcpy(model->m_mtlParams[index], value, sizeof model->m_mtlParams[index]);
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    if (index == 0 && (model->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR))
        MdlTexApplyColorParam(model);
    else if (index == 3)
        model->m_flags |= MODEL_FLAG_COLOR_DIRTY;
}

void MdlTexApplyColorParam(CModel *model) {
    if (!Drawable(model))
        return;
    // Clamps and then truncates, so 0.5 becomes 127 and anything above 1 becomes 255. The fourth
    // component is not used: alpha is fixed at 255.
    auto byte = [](float v) { return (u32)std::clamp(v * 255.0f, 0.0f, 255.0f); };
    const float *p = model->m_mtlParams[0];
    u32 argb = 0xFF000000u | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2]);
    for (u32 i = 0; i < model->m_geom->m_geoCount; ++i)
        GrModelSetSubmodelColor(model->m_grModel, i, &argb);
    const unsigned cloths = model->m_geom->m_geoCount + (unsigned)model->m_iClouds.size();
    for (u32 i = 0; i < model->m_iCloths.size(); ++i)
        GrModelSetSubmodelColor(model->m_grModel, cloths + i, &argb);
}

void MdlTexApplyEffectConstants(CModel *model, const MdlMtlSet *set) {
    ASSERT(set && model->m_iOpaqueMtls && "iMtls&&m_iOpaqueMtls");
    if (!Drawable(model) || !set->effectTable)
        return;
    const CModelGeom *geom = model->m_geom;
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        u32 index = geom->m_geosets[i].materialIndex;
        // Only compiled materials that an effect replaced have an entry here. For layered
        // materials it is null, and debug sets have no table at all.
        const u8 *entry = index < set->effects.size() ? set->effects[index] : nullptr;
        if (!entry)
            continue;
        ModelEffectEntry e = ModelEffectsReadEntry(set->effectTable.get(), entry);
        for (u32 p = 0; p < e.paramCount; ++p) {
            // Animated parameters are skipped, as AppendConstants has already put them in the
            // set's list; only fixed values are sent from here.
            if (ModelEffectsWord(e.paramKinds, p) != MMET_PARAM_CONSTANT)
                continue;
            float value[4];
            ModelEffectsVector(set->effectTable.get(), ModelEffectsWord(e.paramValues, p), value);
            unsigned id = GrMaterialConstantGetId(
                ModelEffectsConstantName(set->effectTable.get(), ModelEffectsWord(e.paramNames, p)));
            GrModelSetSubmodelConstant(model->m_grModel, i, id, value);
        }
    }
}
