// The model clock and the per-frame update of instances: what static instances need to be drawn,
// their readiness and drawn opacity, and the instances linked to them.
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlObj.h"

namespace {

constexpr float kTicksPerSecond = 100000.0f;
// The unused model data are trimmed about every ten seconds of model clock.
constexpr i32 kTrimTicks = 999999;
// A model whose textures arrive late fades in over 0.4 s.
constexpr i32 kFadeTicks = 40000;
// Flags that make an instance do more than draw.
constexpr u32 kBusyFlags = 0xFC000000;

i32 s_clock;
i32 s_trim;

i32 Ticks(float seconds) {
    return (i32)(seconds * kTicksPerSecond);
}

bool Loaded(const CModel *model) {
    return model->m_flags & MODEL_FLAG_LOADED;
}

void Append(CModel *model, TArray<HGrModel> *renderList) {
    if (model->m_drawOpacity)
        renderList->Add(model->m_grModel);
    if (model->m_grEffectModel)
        renderList->Add(model->m_grEffectModel);
}

// The early out: draw what there is, with what links at active points.
void AppendTree(CModel *model, TArray<HGrModel> *renderList) {
    Append(model, renderList);
    if (!model->m_linkCount || !Loaded(model))
        return;
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.active && pose.links)
            for (CModel *link : *pose.links)
                AppendTree(link, renderList);
}

void StoreTransform(CModel *model) {
    GrModelSetTransform(model->m_grModel, 0);
    if (model->m_grEffectModel)
        GrModelSetTransform(model->m_grEffectModel, 0);
}

// Textures are not loaded in the background yet: every material set is ready when built.
bool TexturesLoaded(const CModel *) {
    return true;
}

void UpdateSoundPositions(CModel *model) {
    model->m_flags &= ~MODEL_FLAG_SOUNDS;
    for (std::vector<CModel::Sound> *sounds : {&model->m_sounds, &model->m_ambientSounds}) {
        std::vector<CModel::Sound> live;
        for (const CModel::Sound &s : *sounds) {
            Coord3f world = IModelPlacePoint(model, s.offset);
            if (SndSetPosition(s.sound, &world))
                live.push_back(s);
            else
                HandleCloseSafe(s.sound);
        }
        *sounds = std::move(live);
        if (!sounds->empty())
            model->m_flags |= MODEL_FLAG_SOUNDS;
    }
}

void UpdateColors(CModel *model) {
    if (!(model->m_flags & MODEL_FLAG_COLOR_DIRTY))
        return;
    model->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    const float *tint = model->m_mtlParams[3];
    u32 color = (model->m_drawOpacity & 0xFF) << 24 | ((u32)(255 * tint[0]) & 0xFF) << 16 |
                ((u32)(255 * tint[1]) & 0xFF) << 8 | ((u32)(255 * tint[2]) & 0xFF);
    GrModelSetColor(model->m_grModel, &color);
}

u32 InstanceUpdate(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags);

void UpdateLinks(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags) {
    u32 results = 0;
    for (ModelActionPointPose &pose : model->m_actionPoints) {
        if (!pose.links)
            continue;
        for (size_t i = 0; i < pose.links->size();) {
            CModel *q = (*pose.links)[i];
            u32 skelFlags = q->m_skel->m_classFlags;
            if ((!pose.active && !(q->m_flags & MODEL_FLAG_LINK_ALWAYS) && !(skelFlags & 0x4)) ||
                (q->m_flags & MODEL_FLAG_LINK_DETACHED)) {
                ++i;
                continue;
            }
            u32 qFlags = flags | ((flags & 4) && (skelFlags & 0xF2) ? 8 : 0);
            q->m_position = model->m_position;
            // Bones are not posed yet: a link sits at its parent's placement.
            GrTransformPush(GR_TRANSFORM_WORLD);
            if (skelFlags & 0x40) {
                GrTransformSetIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, &model->m_position);
            }
            if (q->m_scale != 1.0f)
                GrTransformScale(GR_TRANSFORM_WORLD, q->m_scale);
            StoreTransform(q);
            unsigned before = renderList ? renderList->Count() : 0;
            u32 result = InstanceUpdate(q, dt, renderList, qFlags);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            if ((q->m_flags & MODEL_FLAG_LINK_TRANSIENT) && !(result & MODEL_FLAG_DIRTY)) {
                ASSERT(!renderList || before == renderList->Count());
                IModelUnlinkAt(model, &pose, q);
                continue;
            }
            results |= result;
            ++i;
        }
    }
    if (results & kBusyFlags)
        model->m_flags |= MODEL_FLAG_DIRTY;
}

u32 InstanceUpdate(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags) {
    if (model->m_flags & MODEL_FLAG_SOUNDS)
        UpdateSoundPositions(model);
    if (!Loaded(model) || !(model->m_flags & (MODEL_FLAG_DIRTY | MODEL_FLAG_ANIMATED))) {
        if (renderList) {
            StoreTransform(model);
            Append(model, renderList);
        }
        return model->m_flags;
    }
    if (renderList)
        model->m_flags &= ~MODEL_FLAG_DIRTY;
    // A transient link that no longer moves goes once its particles have died.
    if ((model->m_flags & MODEL_FLAG_LINK_TRANSIENT) && !(model->m_flags & MODEL_FLAG_DIRTY)) {
        if (!IModelParticleLifetime(model, TRUE))
            return model->m_flags;
        model->m_flags |= MODEL_FLAG_DIRTY;
    }
    if (!renderList)
        return model->m_flags;
    if (!(model->m_flags2 & 0x20)) {
        model->m_flags |= MODEL_FLAG_SHOWN;
        if (TexturesLoaded(model)) {
            model->m_fadeStart = s_clock;
            model->m_flags2 |= 0x20;
        } else {
            model->m_flags2 |= 0x10;
        }
    }
    if (model->m_fadeStart && (model->m_flags2 & 0x10)) {
        i32 elapsed = s_clock - model->m_fadeStart;
        if (elapsed < kFadeTicks) {
            IModelSetDrawOpacity(model, (u32)((i64)model->m_opacity * elapsed / kFadeTicks));
        } else {
            IModelSetDrawOpacity(model, model->m_opacity);
            model->m_flags2 &= ~0x10u;
        }
    } else if (model->m_opacity != model->m_drawOpacity && !(model->m_flags & MODEL_FLAG_IMPOSTOR)) {
        IModelSetDrawOpacity(model, model->m_opacity);
    }
    if (!(flags & 8) && (model->m_flags2 & 0x20))
        Append(model, renderList);
    UpdateColors(model);
    if (model->m_linkCount)
        UpdateLinks(model, dt, renderList, flags);
    return model->m_flags;
}

}  // namespace

i32 IModelClock() {
    return s_clock;
}

i32 ModelGetClock() {
    return s_clock;
}

void ModelFrameUpdate(float seconds) {
    i32 ticks = Ticks(seconds);
    s_clock += ticks;
    s_trim += ticks;
    if (s_trim > kTrimTicks) {
        s_trim = 0;
        MdlDataTrimUnused();
    }
}

u32 ModelUpdate(HModel handle, float seconds, TArray<HGrModel> *renderList, u32 flags) {
    CModel *model = IModelFromHandle(handle);
    if (!(model->m_flags & kBusyFlags)) {
        if (renderList)
            AppendTree(model, renderList);
        return model->m_flags;
    }
    if (renderList) {
        IModelPushTransform(model);
        StoreTransform(model);
        u32 result = InstanceUpdate(model, Ticks(seconds), renderList, flags);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return result;
    }
    return InstanceUpdate(model, Ticks(seconds), renderList, flags);
}
