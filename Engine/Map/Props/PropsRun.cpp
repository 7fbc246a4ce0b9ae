// Props while the map is shown: the selection of the props near the camera, the lazy creation of
// their models, the two passes, the occlusion fade, colours, variants, visualisation modes and the
// per-prop operations.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

const unsigned SCENE_TARGET = 3;
const u32 PROPS_RENDER_LAYER = 3;
const u32 MODEL_CREATE_OPTION = 0x40;
const u32 GEOMETRY_NO_FADE = 0x40;
const u32 BACKGROUND_UPDATE = 2;
const float FADE_MIN_HEIGHT = 36.0f;
const float FADE_DELAY = 1.5f;
const float FADE_IN_DELAY = 0.5f;
const float FADE_OUT_RATE = 2.0f;
const float FADE_IN_RATE = 4.0f;
const float FADE_MIN_OPACITY = 0.2f;
// Matches no visualisation mode, so ApplyVisMode sees no mode 5 to leave when the model is new.
const u32 NO_OLD_MODE = ~0u;
// Neighbouring props animate up to 6 percent apart so identical props do not move in step.
const float TIME_FACTORS[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

HGrTexture RealSceneTarget() {
    return PostProcGetRenderTarget(SCENE_TARGET);
}
// HandleDuplicate and HandleClose work on HHandle, while the call table passes void pointers;
// these two wrappers only convert between them.
void *RealDuplicate(void *handle) {
    return HandleDuplicate((HHandle)handle);
}
void RealClose(void *handle) {
    HandleClose((HHandle)handle);
}

// The entries are matched to the fields of PropsRunCalls by position. A new or moved field there
// needs the same change here, and two neighbours with the same signature could be swapped without
// a compile error.
const PropsRunCalls s_realCalls = {
    ModelCreate,          ModelPlaySequence,       ModelGetTexture,
    ModelRestoreBlitTexture, ModelSetBlitTexture,  ModelSetImpostorDistance,
    ModelSetEffect,       ModelSetDebugMaterialMode, ModelGetBoundingCylinder,
    ModelGetGeometryFlags, ModelSetPosition,       ModelSetScale,
    ModelSetRenderLayer,  ModelUpdate,             ModelSetOpacity,
    GrModelIntersectRay,  GrTextureCreateFromFile, GrTextureAdjustColor,
    RealSceneTarget,      RealDuplicate,           RealClose,
};
// One pointer for the whole process: replacing the table affects every props element at once.
const PropsRunCalls *s_calls = &s_realCalls;

const PropsRunCalls &Calls() {
    return *s_calls;
}

// Can return null, because propArray may have empty slots. The range is checked by assertion only,
// and callers test the result before using it.
IProps::Prop *PropAt(Props *props, unsigned index) {
    ASSERT(props);
    ASSERT(index < props->propArray.Count() && "index < m_count");
    return props->propArray[index];
}

// Props keep colour and variant indices in 16 bits; values from the server must not overflow them.
BOOL TableFull(unsigned count, const char *what) {
    // count is the index the next entry would get. With 65535 entries the new index is 65535,
    // which still fits in a u16; with 65536 it would wrap to 0, which means "none".
    if (count <= 0xFFFF)
        return FALSE;
    LogMsg(LOG_TYPE_ERROR, "Props: the %s table is full; the prop keeps its %s", what, what);
    return TRUE;
}

// ---- colour textures ---------------------------------------------------------------------------
// The texture colour and variants rewrite: slot 2's, else slot 1's; NULL when neither has one.
HGrTexture ChooseTexture(HModel model, unsigned *slot) {
    // The caller closes the texture it gets. When the result is null, slot is left at 1 and means
    // nothing.
    HGrTexture texture = nullptr;
    Calls().getTexture(model, 2, &texture, nullptr);
    *slot = 2;
    if (!texture) {
        Calls().getTexture(model, 1, &texture, nullptr);
        *slot = 1;
    }
    return texture;
}

void ApplyColor(Props *props, IProps::Prop *prop) {
    unsigned slot = 0;
    HGrTexture texture = ChooseTexture(prop->model, &slot);
    if (!texture)
        return;
    // Restoring first makes each adjustment start from the restored texture, so successive colours
    // do not add up. With colorIndex 0 the restore is the whole job: it takes the colour off
    // again.
    Calls().restoreBlitTexture(prop->model, slot);
    if (prop->colorIndex) {
        const PropColorAdjust &c = props->colorTable[prop->colorIndex];
        Calls().adjustColor(texture, c.brightness, c.contrast, c.hue, c.saturation, c.value);
    }
    Calls().close(texture);
}

void ApplyVariant(Props *props, IProps::Prop *prop) {
    unsigned slot = 0;
    HGrTexture texture = ChooseTexture(prop->model, &slot);
    if (!texture)
        return;
    Calls().restoreBlitTexture(prop->model, slot);
    const PropVariant &v = props->variantTable[prop->variantIndex];
    // Entry 0 has a null callback, so choosing "none" ends with the restored texture. The
    // callback's last argument tells it whether the texture came from slot 2 or from slot 1.
    if (v.callback)
        v.callback(texture, v.param, slot == 2);
    Calls().close(texture);
}

// ---- visualisation -------------------------------------------------------------------------------
u32 EffectKey(u32 mode, u32 flags) {
    // Modes 0 to 2 mark the props that do block: a prop gets a nonzero key only when the flags
    // tested are clear. In mode 2 either flag is enough for 0, so key 3 means that both collision
    // and sight are blocked. Modes 5 and 6 fall to the default and clear the effect.
    switch (mode) {
    case 0:
        return flags & PR_FLAG_NO_COLLISION ? 0 : 2;
    case 1:
        return flags & PR_FLAG_NO_SIGHT ? 0 : 1;
    case 2:
        return flags & (PR_FLAG_NO_COLLISION | PR_FLAG_NO_SIGHT) ? 0 : 3;
    case 3:
        return 9;
    case 4:
        return 10;
    default:
        return 0;
    }
}

void ApplyVisMode(IProps::Prop *prop, u32 mode, u32 oldMode) {
    // Mode 5 works through the debug material instead of the effect key, so leaving it needs its
    // own reset. Without oldMode the debug material would stay on when the cycle moves from 5 to
    // 6.
    if (oldMode == 5)
        Calls().setDebugMaterialMode(prop->model, 0);
    if (mode == 5)
        Calls().setDebugMaterialMode(prop->model, 2);
    Calls().setEffect(prop->model, EffectKey(mode, prop->flags));
}

// ---- model creation ------------------------------------------------------------------------------
// Map names that are not archive names never reach the file system: such props get no model and
// are not drawn.
BOOL CanModel(const IProps::Prop *prop) {
    return !(prop->modelData->flags & PROP_FILE_DISK_PATH);
}

// Called by either pass the first time a listed prop has no model. State set while the prop had no
// model (sequence, colour, variant, visualisation mode) was only recorded, and is applied here.
// The passes walk lists gathered by PropsUpdate, not the partition cells, so placing the prop
// again below does not disturb their loops.
void CreateModel(Props *props, IProps::Prop *prop) {
    ASSERT(prop->modelData);
    const PropsRunCalls &calls = Calls();
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    const Coord3f position{prop->position[0], prop->position[1], prop->position[2]};
    if (prop->textureName)
        blitTexs[3] = calls.textureFromFile(prop->textureName, 0);
    if (prop->flags & PR_FLAG_MAP_CUBE) {
        // The cube map and the scene target are duplicated because the loop further down closes
        // every non-null entry. Closing an unduplicated handle would release a reference this
        // function does not own.
        if (HGrTextureCubeTag__ *cube = MsMapGetCubeMapAt(&position))
            blitTexs[4] = (HGrTexture)calls.duplicate(cube);
    }
    if (prop->flags & PR_FLAG_SCENE_TEXTURE) {
        if (HGrTexture target = calls.sceneTarget())
            blitTexs[5] = (HGrTexture)calls.duplicate(target);
    }
    PropFile *file = prop->modelData;
    prop->model = calls.modelCreate(file->name.c_str(), &position,
                                    prop->flags & PR_FLAG_MODEL_OPTION ? MODEL_CREATE_OPTION : 0,
                                    blitTexs);
    calls.playSequence(prop->model, prop->animationId, prop->animationFlags);
    // A variant takes precedence: when both indices are set, only the variant is applied to the
    // new model.
    if (prop->variantIndex)
        ApplyVariant(props, prop);
    else if (prop->colorIndex)
        ApplyColor(props, prop);
    // An infinite distance leaves these props without a finite limit for their impostor.
    if (prop->flags & (PR_FLAG_UNPARTITIONED | PR_FLAG_HAS_ID))
        calls.setImpostorDistance(prop->model, std::numeric_limits<float>::infinity());
    ApplyVisMode(prop, props->visMode, NO_OLD_MODE);
    for (HGrTexture texture : blitTexs) {
        if (texture)
            calls.close(texture);
    }
    // The PropFile is shared by every prop with the same model name, so the first model created
    // fills in the bounds and the fade flag, and later ones skip the query. Occludes relies on
    // these values, which is why the model must exist before the fade is updated.
    if (!(file->flags & PROP_FILE_BOUNDS_READ)) {
        file->flags |= PROP_FILE_BOUNDS_READ;
        calls.getBoundingCylinder(prop->model, 0, &file->radius, &file->height, &file->base);
        if (calls.getGeometryFlags(prop->model) & GEOMETRY_NO_FADE)
            file->flags |= PROP_FILE_NO_FADE;
    }
    const Coord3f forward{prop->forward[0], prop->forward[1], prop->forward[2]};
    const Coord3f up{prop->up[0], prop->up[1], prop->up[2]};
    calls.setPosition(prop->model, &position, &forward, &up);
    if (prop->scale != 1.0f)
        calls.setScale(prop->model, prop->scale);
    // The model's own bounds replace the radius the prop was placed with at load.
    const float center[2] = {prop->position[0], prop->position[1]};
    // The file's radius is unscaled, so each prop applies its own scale: a radius of 10 at scale
    // 1.5 is placed with 15. A negative, infinite or NaN result is dropped and the prop keeps its
    // earlier placement.
    float radius = file->radius * prop->scale;
    if (std::isfinite(radius) && radius >= 0) {
        prop->radius = radius;
        PartitionPlaceCircle(&props->partition, prop, center, radius);
    }
    calls.setRenderLayer(prop->model, PROPS_RENDER_LAYER);
}

// ---- occlusion fade -----------------------------------------------------------------------------
BOOL Occludes(Props *props, IProps::Prop *prop) {
    const PropFile *file = prop->modelData;
    // The cheap tests come first. The height test is written as a negation so that a NaN height
    // also counts as too low to fade; a height of exactly 36 does not fade either.
    if (props->frozen || (file->flags & PROP_FILE_NO_FADE) || !(file->height > FADE_MIN_HEIGHT))
        return FALSE;
    // A camera on its target has no direction: the frame goes without occlusion tests.
    if (!props->cameraValid) {
        if (!props->cameraLogged) {
            props->cameraLogged = TRUE;
            const Coord3f &u = props->cameraUnit, &c = props->camera;
            LogMsg(LOG_TYPE_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", u.x, u.y, u.z,
                   c.x, c.y, c.z, props->cameraLength);
        }
        return FALSE;
    }
    const float circle[3] = {prop->position[0], prop->position[1], file->radius};
    const float p[2] = {props->camera.x, props->camera.y};
    const float d[2] = {props->cameraVector.x, props->cameraVector.y};
    float t0 = 0, t1 = 0;
    // A flat test of the camera-to-target segment against the prop's circle rules out most of the
    // work before the rays are cast against single models.
    if (!MathSegmentCircleIntersect2d(circle, p, d, &t0, &t1))
        return FALSE;
    for (unsigned i = 0; i < prop->grCount; ++i) {
        // intersectRay takes the distance by pointer, so it starts again from the full
        // camera-to-target length for each model.
        float dist = props->cameraLength;
        // grIndex and grCount must describe the current grModels, so this runs only after the
        // prop's update in the same main pass.
        if (Calls().intersectRay(props->grModels[prop->grIndex + i], &props->camera,
                                 &props->cameraUnit, 0, &dist, 0))
            return TRUE;
    }
    return FALSE;
}

// An opaque prop with the full delay of 1.5 must be occluded for 1.5 seconds before it fades; it
// then goes from 1 to 0.2 in 0.4 seconds, at 2 per second. Once clear, the delay climbs from 0 to
// 0.5 in half a second, and opacity then returns to 1 in 0.2 seconds, at 4 per second. Reaching 1
// restores the 1.5 delay.
void UpdateOpacity(Props *props, float seconds, IProps::Prop *prop) {
    float opacity = prop->opacity;
    if (Occludes(props, prop)) {
        // The exact comparison works because the countdown is clamped to 0.0f. The frame that
        // reaches 0 does not fade yet; fading starts with the next occluded frame.
        if (prop->fadeDelay == 0)
            prop->opacity = std::max(FADE_MIN_OPACITY, prop->opacity - FADE_OUT_RATE * seconds);
        else
            prop->fadeDelay = std::max(0.0f, prop->fadeDelay - seconds);
    } else if (prop->fadeDelay < FADE_IN_DELAY) {
        // The delay must be back at 0.5 before opacity rises, so a prop at the edge of the view
        // line does not flicker between fading out and in.
        prop->fadeDelay = std::min(FADE_IN_DELAY, prop->fadeDelay + seconds);
    } else {
        prop->opacity += FADE_IN_RATE * seconds;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            prop->fadeDelay = FADE_DELAY;
        }
    }
    // A prop that stays opaque is raised above 1 and clamped back each frame, which leaves it
    // unchanged and saves the call. The lowest opacity, 0.2, is sent as 51.
    if (prop->opacity != opacity)
        Calls().setOpacity(prop->model, MathRoundToUnsigned(prop->opacity * 255.0f));
}

// ---- passes --------------------------------------------------------------------------------------
void MainPass(Props *props, float seconds, u32 frameId, TArray<HGrModel> *models,
              TArray<HGrModel> *secondList) {
    ++props->frameCounter;
    // Emptying the list makes every grIndex from an earlier pass stale. Only props whose
    // drawnFrame equals frameCounter have a range that belongs to this list.
    props->grModels.SetCount(0);
    // The starting factor moves on with the frame. For frameId 9 the first prop uses factor 2
    // (1.01) and the next factor 3 (1.05). Over seven consecutive frame ids a fixed place in the
    // list meets all seven factors.
    unsigned k = frameId % 7;
    for (IProps::Prop *prop : props->mainList) {
        if (!prop->model) {
            if (!CanModel(prop))
                continue;
            CreateModel(props, prop);
        }
        prop->grIndex = props->grModels.Count();
        // A prop can be drawn more than once under one frameId, in either pass. Only the first
        // update advances its animation; the others pass 0 seconds.
        float elapsed = prop->lastFrameId != frameId ? seconds * TIME_FACTORS[k] : 0.0f;
        Calls().update(prop->model, elapsed, &props->grModels, 0);
        // The update appends to grModels, so the growth of the list is this prop's share. It may
        // be 0, and then nothing is handed to the caller.
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->lastFrameId = frameId;
        prop->drawnFrame = props->frameCounter;
        UpdateOpacity(props, seconds, prop);
        // Props skipped for having no model do not use up a factor.
        k = k == 6 ? 0 : k + 1;
        if (prop->grCount) {
            const HGrModel *queued = props->grModels.Ptr(prop->grIndex);
            models->AddN(queued, prop->grCount);
            if (secondList && (prop->flags & PR_FLAG_SCENE_TEXTURE))
                secondList->AddN(queued, prop->grCount);
        }
    }
}

void BackgroundPass(Props *props, float seconds, u32 frameId, TArray<HGrModel> *models) {
    for (IProps::Prop *prop : props->backgroundList) {
        if (!prop->model) {
            if (!CanModel(prop))
                continue;
            CreateModel(props, prop);
        }
        float elapsed = prop->lastFrameId != frameId ? seconds : 0.0f;
        // The models go straight to the caller's list. grModels, grIndex and the opacity are left
        // alone, so the background pass neither fades props nor disturbs the main pass's ranges.
        Calls().update(prop->model, elapsed, models, BACKGROUND_UPDATE);
        prop->lastFrameId = frameId;
    }
}

}  // namespace

void PropsSetRunCalls(const PropsRunCalls *calls) {
    // Null brings back the engine's own calls. The table is kept by pointer, so it must stay alive
    // as long as it is in force.
    s_calls = calls ? calls : &s_realCalls;
}
const PropsRunCalls *PropsGetRunCalls() {
    return s_calls;
}

void PropsInitRunTime(Props *props) {
    props->colorTable.SetGrowStep(10);
    // Must be the first entry added: an index of 0 in a prop means "none", and the searches in
    // both tables start at 1.
    props->colorTable.Add(PropColorAdjust{});
    props->variantTable.SetGrowStep(32);
    props->variantTable.Add(PropVariant{});
    props->visMode = 6;
    props->frameCounter = 1;
    // Starting from the current target keeps the first PropsRender from treating it as a change.
    props->envTexture = Calls().sceneTarget();
}

void PropsSetActive(Props *props, BOOL active) {
    ASSERT(props);
    props->frozen = active ? 0 : 1;
}

void PropsSetDetailLevel(unsigned level) {
    g_propsDetailLevel = level ? level : 1;
}

// Gathers the lists that PropsRender walks, so it has to run before the passes whenever the camera
// moves. The lists hold plain pointers to props and stay as they are until the next update.
void PropsUpdate(Props *props, const Coord3f *camera, const Coord3f *target, float range) {
    ASSERT(props);
    ASSERT(camera);
    ASSERT(target);
    props->camera = *camera;
    Coord3f v{target->x - camera->x, target->y - camera->y, target->z - camera->z};
    props->cameraVector = v;
    props->cameraLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // When camera and target coincide this is 0/0 and gives NaN. Both comparisons below are then
    // false, so cameraValid becomes FALSE without a separate test for zero length. The band from
    // 0.8 to 1.2 allows for rounding.
    props->cameraUnit = {v.x / props->cameraLength, v.y / props->cameraLength,
                         v.z / props->cameraLength};
    const Coord3f &u = props->cameraUnit;
    float unitSq = u.x * u.x + u.y * u.y + u.z * u.z;
    props->cameraValid = unitSq >= 0.8f && unitSq <= 1.2f;
    props->cameraLogged = FALSE;

    float distance = std::min(props->detailDistance, range);
    // Written as a negation so that a NaN distance becomes 0 along with the negative ones, before
    // it is converted to unsigned.
    if (!(distance > 0))
        distance = 0;
    // Rounding up keeps partly covered cells: with an inverse cell size of 0.01, a distance of 250
    // is 2.5 cells and gives a radius of 3.
    props->cellRadius = MathCeilToUnsigned(props->partition.m_invCellSize * distance);
    props->mainList.SetCount(0);
    props->backgroundList.SetCount(0);
    const u32 *firstEnd = nullptr, *secondEnd = nullptr;
    const u32 *first = MsMapVisGetLevel(0, props->visLevel, &firstEnd);
    const u32 *second = MsMapVisGetLevel(1, props->visLevel, &secondEnd);
    const float point[2] = {camera->x, camera->y};
    PartitionQueryVisible(&props->partition, point, props->cellRadius, props->visLevel, first,
                          firstEnd, second, secondEnd);
    // A prop can be tagged in several cells, so it may turn up repeatedly. A fresh stamp marks
    // those already listed without a pass to clear old marks. Each list has its own stamp because
    // one prop may belong to both.
    u32 stamp = ++props->updateStamp;
    for (PartitionCell *cell : props->partition.m_results) {
        for (PartitionTag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            auto *prop = (IProps::Prop *)tag->m_object;
            // Bit 1 of the cell's flags selects the main list and bit 2 the background list; a
            // cell with both offers its props to both.
            if ((cell->m_visFlags & 1) && prop->mainStamp != stamp) {
                prop->mainStamp = stamp;
                props->mainList.Add(prop);
            }
            if ((cell->m_visFlags & 2) && prop->backgroundStamp != stamp) {
                prop->backgroundStamp = stamp;
                props->backgroundList.Add(prop);
            }
        }
    }
    // Unpartitioned props are offered every frame; once their model places them in the partition
    // the stamps keep them from entering a list twice.
    for (IProps::Prop *prop : props->alwaysList) {
        if (prop->mainStamp != stamp) {
            prop->mainStamp = stamp;
            props->mainList.Add(prop);
        }
    }
    for (IProps::Prop *prop : props->alwaysList) {
        if (prop->backgroundStamp != stamp) {
            prop->backgroundStamp = stamp;
            props->backgroundList.Add(prop);
        }
    }
}

void PropsRender(Props *props, BOOL background, float seconds, u32 frameId,
                 TArray<HGrModel> *models, TArray<HGrModel> *secondList) {
    ASSERT(props);
    ASSERT(models);
    HGrTexture target = Calls().sceneTarget();
    // Models created earlier still have the old target in slot 5, so they are switched before
    // either pass draws. Models created during the pass fetch the current target themselves.
    if (target != props->envTexture) {
        props->envTexture = target;
        for (IProps::Prop *prop : props->propArray) {
            if (prop && prop->model && (prop->flags & PR_FLAG_SCENE_TEXTURE))
                Calls().setBlitTexture(prop->model, 5, target);
        }
    }
    if (background)
        BackgroundPass(props, seconds, frameId, models);
    else
        MainPass(props, seconds, frameId, models, secondList);
}

void PropsCycleVisMode(Props *props) {
    ASSERT(props);
    // The old mode is kept for ApplyVisMode, which has to switch the debug material off after mode
    // 5. The cycle runs 6, 0, 1 and on to 5, then 6 again. Props without a model need nothing
    // here, since CreateModel reads visMode.
    u32 old = props->visMode;
    switch (props->visMode) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        props->visMode = old + 1;
        break;
    case 6:
        props->visMode = 0;
        break;
    default:
        ASSERT(!"No valid case for switch variable 'props->visMode'");
    }
    for (IProps::Prop *prop : props->propArray) {
        if (prop && prop->model)
            ApplyVisMode(prop, props->visMode, old);
    }
}

u32 PropsGetVisMode(Props *props) {
    ASSERT(props);
    return props->visMode;
}

void PropsPlaySequence(Props *props, unsigned index, u32 animationId, u32 flags) {
    IProps::Prop *prop = PropAt(props, index);
    if (!prop)
        return;
    // Stored even when there is no model yet, so that CreateModel starts the sequence last asked
    // for.
    prop->animationId = animationId;
    prop->animationFlags = flags;
    if (prop->model)
        Calls().playSequence(prop->model, animationId, flags);
}

void PropsRestoreBlitTexture(Props *props, unsigned index, unsigned slot) {
    ASSERT(props);
    ASSERT(index < props->propArray.Count() && "propIndex < props->propArray.Count()");
    ASSERT(slot < MODEL_NUM_TEX_BLITIDS);
    IProps::Prop *prop = props->propArray[index];
    if (prop && prop->model)
        Calls().restoreBlitTexture(prop->model, slot);
}

void PropsSetColorAdjust(Props *props, unsigned index, float brightness, float contrast, float hue,
                         float saturation, float value) {
    IProps::Prop *prop = PropAt(props, index);
    if (!prop)
        return;
    const float values[5] = {brightness, contrast, hue, saturation, value};
    u32 bits[5];
    u32 key = 0;
    // The values are compared by bit pattern, not as floats: 0.0 and -0.0 are different entries,
    // and a NaN matches itself instead of adding a new entry on every call. The XOR key is only a
    // quick filter, since reordered values give the same key; the five patterns decide.
    for (unsigned i = 0; i < 5; ++i)
        key ^= bits[i] = std::bit_cast<u32>(values[i]);
    TArray<PropColorAdjust> &table = props->colorTable;
    unsigned found = 0;
    for (unsigned i = 1; i < table.Count() && !found; ++i) {
        const PropColorAdjust &c = table[i];
        const float have[5] = {c.brightness, c.contrast, c.hue, c.saturation, c.value};
        BOOL same = c.key == key;
        for (unsigned k = 0; k < 5 && same; ++k)
            same = std::bit_cast<u32>(have[k]) == bits[k];
        if (same)
            found = i;
    }
    if (!found) {
        // When the table is full the prop keeps its present colour. Entries are shared between
        // props and are not removed here.
        if (TableFull(table.Count(), "colour"))
            return;
        found = table.Add(PropColorAdjust{key, brightness, contrast, hue, saturation, value});
    }
    // Repeating the current colour costs only the search; the texture is not restored and adjusted
    // again.
    if (found == prop->colorIndex)
        return;
    prop->colorIndex = (u16)found;
    if (prop->model)
        ApplyColor(props, prop);
}

void PropsSetVariant(Props *props, unsigned index, u32 param, PropsVariantCallback callback) {
    IProps::Prop *prop = PropAt(props, index);
    if (!prop)
        return;
    TArray<PropVariant> &table = props->variantTable;
    unsigned found = 0;
    // A param of 0 skips the table and selects entry 0, which removes the variant.
    if (param) {
        for (unsigned i = 1; i < table.Count() && !found; ++i) {
            // Only param identifies an entry. When it is found, the entry's stored callback is
            // used and the one passed in is ignored.
            if (table[i].param == param)
                found = i;
        }
        if (!found) {
            if (TableFull(table.Count(), "variant"))
                return;
            found = table.Add(PropVariant{param, callback});
        }
    }
    prop->variantIndex = (u16)found;
    if (prop->model)
        ApplyVariant(props, prop);
}

HModel PropsGetModel(Props *props, unsigned index) {
    ASSERT(props);
    ASSERT(index < props->propArray.Count() && "index < props->propArray.Count()");
    IProps::Prop *prop = props->propArray[index];
    // The caller receives its own duplicate and must close it. Null means an empty slot or a prop
    // whose model has not been created.
    return prop && prop->model ? (HModel)Calls().duplicate(prop->model) : nullptr;
}

// Appends to placements without clearing it. Empty slots are skipped, so a position in the output
// can differ from the prop's index; propIndex carries the real one.
void PropsGetPlacements(Props *props, TArray<PropPlacement> *placements) {
    ASSERT(props);
    ASSERT(placements);
    for (unsigned i = 0; i < props->propArray.Count(); ++i) {
        const IProps::Prop *prop = props->propArray[i];
        if (!prop)
            continue;
        PropPlacement p{};
        p.fileName = prop->modelData->name.c_str();
        for (unsigned k = 0; k < 3; ++k) {
            p.position[k] = prop->position[k];
            p.forward[k] = prop->forward[k];
            p.up[k] = prop->up[k];
        }
        p.scale = prop->scale;
        p.id = prop->idEntry ? prop->idEntry->id : PROPS_NO_PROP;
        p.flags = prop->flags;
        p.propIndex = i;
        placements->Add(p);
    }
}

// FALSE with zeroed flags means there is no model to ask, which is also the case for a prop that
// no pass has drawn yet. TRUE with 0 means the model has no flags set.
BOOL PropsGetGeometryFlags(Props *props, unsigned index, u32 *flags) {
    ASSERT(flags);
    IProps::Prop *prop = PropAt(props, index);
    *flags = 0;
    if (!prop || !prop->model)
        return FALSE;
    *flags = Calls().getGeometryFlags(prop->model);
    return TRUE;
}
