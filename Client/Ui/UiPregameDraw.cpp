// The pre-game scene's models and lights, its per-frame update and its drawing pass.
#include <math.h>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/Composite.h"
#include "Client/Param/Param.h"
#include "Client/Ui/UiPregamePriv.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"

namespace {

struct SceneModel {
    u32 fileId;
    u32 flags;
};
// Indexed by the PREGAME_MODEL_ constants, since entry i is loaded into scene->models[i];
// reordering the rows would swap the models.
const SceneModel kModels[PREGAME_MODELS] = {
    {301007, 0x22}, {301072, 0x22}, {300852, 0x22}, {300851, 0x22}, {229360, 0x22},
    {164377, 0x22}, {301069, 0xA2}, {301016, 0x22}, {301026, 0x22},
};

constexpr u32 kAnchorKey = 36543;
constexpr unsigned kSurfaceBlitTexture = 5;
constexpr u32 kCapableCaps = 0x10000;
constexpr u32 kClearColor = 0xff111523;
constexpr float kTurn = 6.28318531f;
constexpr float kPi = 3.14159265f;
constexpr float kLoginYawRate = 0.01f;   // radians a second

const u8 kSunDiffuse[3] = {70, 73, 80};
const u8 kSunAmbient[3] = {99, 77, 52};
constexpr float kSunDiffuseLevel = 0.8f, kSunAmbientLevel = 0.35f;
const u8 kKeyDiffuse[3] = {87, 146, 183};
const u8 kKeyAmbient[3] = {139, 85, 43};
const Coord3f kKeyDirection = {-0.2632630f, -0.8018020f, -0.1771770f};
const u8 kFillDiffuse[3] = {70, 73, 80};

// Built from a heading of 1 radian and an elevation of 0.278, which gives a unit vector without
// normalizing.
Coord3f SunDirection() {
    return {cosf(1) * cosf(0.2783090f), sinf(1) * cosf(0.2783090f), sinf(0.2783090f)};
}

void SetSun(HGrLight sun) {
    const Coord3f direction = SunDirection();
    GrLightSetDirection(sun, &direction, FALSE);
    GrLightSetAmbient(sun, kSunAmbient, kSunAmbientLevel);
    GrLightSetDiffuse(sun, kSunDiffuse, kSunDiffuseLevel);
}

// Puts the model's drawn pieces into the list and marks it drawn.
void Draw(PregameScene *scene, unsigned index, float dt, TArray<HGrModel> *list) {
    // A model that was not created is skipped, and its bit in drawnModels stays clear. Index 3,
    // for instance, sets bit value 8.
    if (HModel model = scene->models[index]) {
        ModelUpdate(model, dt, list, 0);
        scene->drawnModels |= 1u << index;
    }
}

// Closes the handles from index first on and drops them from the list.
void CloseModels(TArray<HGrModel> *list, unsigned first) {
    // Entries below first are left open and in place; first = 0 empties the list.
    for (unsigned i = first; i < list->Count(); ++i)
        HandleClose((*list)[i]);
    list->SetCountFewer(first);
}

// Looks at the focus slot alone, unlike PregameFramedSlot, so a character in creation is drawn
// when it has the focus, while the camera can frame it without.
UiChModel *FocusedModel(const PregameScene *scene) {
    return scene->focusSlot < scene->slots.Count() ? scene->slots[scene->focusSlot].model : nullptr;
}

}  // namespace

// Creates models, lights and post-processing state, then reads the anchor from the main model. The
// anchor comes last because the main model must exist and have been updated before its action
// points are read.
void PregameSceneBuild(PregameScene *scene) {
    const Coord3f origin = {0, 0, 0};
    // Models are archive files: without an archive the scene is its lights and clear colour.
    const bool archive = FileHasDefaultArchive();
    if (!archive)
        LogMsg(LOG_TYPE_ERROR, "Pregame scene without an archive: no scene models");
    for (unsigned i = 0; i < PREGAME_MODELS && archive; ++i) {
        char16_t path[3];
        FileMakeArchivePath(kModels[i].fileId, path);
        scene->models[i] = ModelCreate(path, &origin, kModels[i].flags, nullptr);
    }
    scene->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, kSunDiffuse, kSunDiffuseLevel);
    const Coord3f sunDirection = SunDirection();
    GrLightSetDirection(scene->sun, &sunDirection, FALSE);
    GrLightSetAmbient(scene->sun, kSunAmbient, kSunAmbientLevel);

    // The key and fill lights belong to this zone, and PregameOnFrameUpdate assigns the
    // characters' models to it. The sun is created outside the zone.
    scene->zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    scene->keyLight = GrLightCreateInZone(scene->zone, GR_LIGHT_DIRECTIONAL, kKeyDiffuse, 0.5535540f);
    GrLightSetAmbient(scene->keyLight, kKeyAmbient, 0.5035040f);
    GrLightSetDirection(scene->keyLight, &kKeyDirection, FALSE);
    scene->fillLight = GrLightCreateInZone(scene->zone, GR_LIGHT_DIRECTIONAL, kFillDiffuse, 0.6182184f);
    GrLightSetDirection(scene->fillLight, &sunDirection, FALSE);

    PostProcReset();
    PostProcSetBloom(0.5f, TRUE);
    TArray<Coord3f> positions, directions;
    if (HModel main = scene->models[PREGAME_MODEL_MAIN]) {
        // Updates the model before its action points are queried, with no time passing and no
        // list, so nothing is collected for drawing.
        ModelUpdate(main, 0, nullptr, 0);
        ModelGetActionPoints(main, kAnchorKey, &positions, &directions);
    }
    // Without an anchor point the scene is centred on the origin.
    scene->anchorPos = positions.Count() ? positions[0] : origin;
    scene->anchorDir = origin;
    if (directions.Count())
        MathFastNormalize3d(&scene->anchorDir, &directions[0]);
    positions.Free();
    directions.Free();
    // A scene without the anchor's direction (no archive, or a file without it) still stands the
    // anchor and the characters placed at it upright, facing ahead.
    const bool hasDirection = scene->anchorDir.x != 0 || scene->anchorDir.y != 0 || scene->anchorDir.z != 0;
    if (!hasDirection)
        scene->anchorDir = {0, 1, 0};
    if (HModel anchor = scene->models[PREGAME_MODEL_ANCHOR])
        ModelSetPositionForward(anchor, &scene->anchorPos, &scene->anchorDir);
    // A starting view from the origin along positive y; PregameOnRender replaces it with the
    // camera's.
    ModelViewSet(0, 0, 0, 0, 1, 0);
}

// Handles are cleared as they are closed, so a partly built scene is accepted and a second call
// finds nothing to close. The lights go before the zone that holds two of them.
void PregameSceneFree(PregameScene *scene) {
    for (HModel &model : scene->models)
        if (model) {
            HandleClose(model);
            model = nullptr;
        }
    for (HGrLight *light : {&scene->fillLight, &scene->keyLight, &scene->sun})
        if (*light) {
            HandleClose(*light);
            *light = nullptr;
        }
    if (scene->zone)
        HandleClose(scene->zone);
    scene->zone = nullptr;
    for (TArray<HGrModel> &list : scene->lists)
        list.Free();
}

// The focused slot wins over the one in creation. The result can lie outside the slots, so callers
// check it against the count before indexing.
u32 PregameFramedSlot() {
    const PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    return scene->focusSlot != PREGAME_NONE ? scene->focusSlot : scene->charCreation;
}

// Needs both the capability bit and a shader level of at least 2; no device counts as not capable.
// PregameOnRender picks one of two scene models by the answer.
BOOL PregameDeviceIsCapable() {
    HGrDevice device = EventGetGrDevice();
    if (!device)
        return FALSE;
    return (GrDeviceGetMetric(device, GR_METRIC_CAPS) & kCapableCaps) &&
           GrDeviceGetMetric(device, GR_METRIC_SHADER_LEVEL) > 1;
}

// Refits the camera if the framed character changed height, then advances the springs, so a new
// target takes effect in the same frame. Composites and models are updated after that, and the
// characters' pieces are put into the light zone.
void PregameOnFrameUpdate(float dt) {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    PregameCamera &c = scene->camera;
    const u32 framed = PregameFramedSlot();
    if (framed < scene->slots.Count())
        if (UiChModel *model = scene->slots[framed].model) {
            // Compared with the 70-unit rule applied, so that a model without heights settles.
            float refs[2] = {0, 0}, full = 0;
            PregameGetModelHeights(model, refs, &full);
            if (refs[0] == 0 && refs[1] == 0)
                full = PREGAME_DEFAULT_HEIGHT;
            // Differences up to one unit are ignored, so small changes do not restart the glide. A
            // change from 70 to 72 refits; outside mode 0 the fit stores 72, and the next frame
            // finds no difference.
            if (fabsf(full - c.heights[0]) > 1) {
                PregamePlaceMarker(model);
                PregameFitCamera(TRUE);
            }
        }
    SetSun(scene->sun);
    if (scene->cameraMode == 0) {
        // The login view turns slowly by itself, a full turn in about 628 seconds. The angle just
        // grows here, so the upper bound is the one that needs wrapping.
        float yaw = c.yaw.current + kLoginYawRate * dt;
        if (yaw > kPi)
            yaw -= kTurn;
        // Set together so that the yaw spring below does not pull against the rotation or unwind
        // the wrap.
        c.yaw.current = c.yaw.target = yaw;
    }
    MathDampedSpring(&c.pitch, dt);
    MathDampedSpring2d(&c.offset, dt);
    MathDampedSpring(&c.distance, dt);
    MathDampedSpring(&c.fov, dt);
    MathDampedSpring(&c.yaw, dt);

    CompositeUpdate();
    ModelFrameUpdate(dt);
    PostProcSetBloom(0.5f, TRUE);
    PostProcUpdate(dt);

    // Shared with PregameOnRender, which expects it empty; the handles gathered here serve the
    // light zone call and are closed at the end of this function.
    TArray<HGrModel> &list = scene->lists[0];
    for (unsigned i = 0; i < scene->slots.Count(); ++i)
        if (UiChModel *model = scene->slots[i].model)
            model->Update(dt, &list);
    if (list.Count())
        GrModelsSetLightZone(list.Count(), list.Ptr(), scene->zone);
    CloseModels(&list, 0);
}

// Places the camera from the springs' current values, collects the scene's pieces into two lists,
// gives them their views and hands both lists to post-processing. The backdrop comes last because
// it needs a view matrix of its own.
void PregameOnRender(float dt) {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    PregameCamera &c = scene->camera;

    c.windTime += dt;
    const float t = c.windTime;
    // Two sines of different rates make the wind's direction wander without a short repeating
    // cycle.
    Coord3f wind = {sinf(3.223f * t + 0.1243123f), sinf(2.223f * t), 0};
    float scale = wind.x * wind.x + wind.y * wind.y;
    // Rescales the wind to a constant strength of 5.6. From (0.3, 0.4) the squared length is 0.25,
    // its reciprocal root 2, the factor 11.2 and the result (3.36, 4.48). A zero vector is left
    // alone because it has no reciprocal.
    if (scale > 0) {
        MathFastRecipSqrt(&scale);
        scale *= 5.6f;
        wind = {wind.x * scale, wind.y * scale, 0};
    }
    ModelSetWind(&wind);

    // Stored in the camera because the listener, the view and the backdrop below use the same two
    // points.
    PregameCameraPlace(FALSE, &c.eye, &c.target);
    Coord3f facing = {c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
    MathFastNormalize3d(&facing, &facing);
    SndSetListener(&c.eye, &facing);
    GrDeviceEndSubFrame(EventGetGrDevice());

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(scene->frameId, c.fov.current, PREGAME_FAR,
                       ParamGetFlag(PARAM_OLDFOV) ? 0 : GR_PERSPECTIVE_VERTICAL);
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &c.eye, &c.target, &up);
    Coord3f viewPoint, viewDirection;
    // Must follow the projection and look-at above, as the screen centre is unprojected through
    // them.
    GrTransformScreenToWorld(&viewPoint, 0, 0, FALSE);
    GrTransformScreenToDirection(&viewDirection, 0, 0);
    ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDirection.x, viewDirection.y, viewDirection.z);

    HGrTexture sceneCopy = PostProcGetRenderTarget(POSTPROC_TARGET_SCENE);
    // The texture is bound again when the render target changes, not every frame; surfaceTarget
    // remembers the last one bound.
    if (sceneCopy != scene->surfaceTarget && scene->models[PREGAME_MODEL_SURFACE]) {
        ModelSetBlitTexture(scene->models[PREGAME_MODEL_SURFACE], kSurfaceBlitTexture, sceneCopy);
        scene->surfaceTarget = sceneCopy;
    }

    TArray<HGrModel> &first = scene->lists[0], &second = scene->lists[1];
    TArray<HGrModel> characters;
    // Rebuilt for each pass, so that it names just the models drawn in this one.
    scene->drawnModels = 0;
    Draw(scene, PREGAME_MODEL_MAIN, dt, &first);
    // The surface samples the scene copy, so it is left out when there is none. It goes into the
    // second list, apart from the rest.
    if (sceneCopy)
        Draw(scene, PREGAME_MODEL_SURFACE, dt, &second);
    Draw(scene, PREGAME_MODEL_PART_A, dt, &first);
    Draw(scene, PREGAME_MODEL_PART_B, dt, &first);
    Draw(scene, PregameDeviceIsCapable() ? PREGAME_MODEL_CAPABLE : PREGAME_MODEL_BASIC, dt, &first);
    // The anchor and marker models accompany a focused character and are not drawn without one.
    if (UiChModel *model = FocusedModel(scene)) {
        Draw(scene, PREGAME_MODEL_ANCHOR, dt, &first);
        Draw(scene, PREGAME_MODEL_MARKER, dt, &first);
        // Collected separately because these handles must be closed after drawing; once mixed into
        // the first list they could not be told from the borrowed ones.
        model->GetRenderModels(&characters);
        first.AddArray(characters);
    }
    // Done while the camera's look-at is still on the stack, before the backdrop's view replaces
    // it.
    if (first.Count())
        GrModelsSetView(first.Count(), first.Ptr());
    if (second.Count())
        GrModelsSetView(second.Count(), second.Ptr());

    // The backdrop keeps its distance: it is drawn from the eye's height only.
    const Coord3f backEye = {0, 0, c.eye.z};
    // Moving eye and target by the same horizontal amount keeps the viewing direction. Eye (30,
    // 50, -75) and target (0, -50, -75) become (0, 0, -75) and (-30, -100, -75).
    const Coord3f backTarget = {c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &backEye, &backTarget, &up);
    // Marks where the backdrop's pieces begin, so that the second view is set on them and not on
    // the pieces before.
    const u32 before = first.Count();
    Draw(scene, PREGAME_MODEL_BACKDROP, dt, &first);
    if (first.Count() > before)
        GrModelsSetView(first.Count() - before, first.Ptr() + before);

    // The character handles are in the first list too, so they may be closed only after this call.
    PostProcRenderScene(&first, &second, TRUE, &kClearColor);
    first.SetCountFewer(0);
    // The character's render models are duplicates of our own; the scene models' are borrowed.
    CloseModels(&characters, 0);
    characters.Free();
    // Emptied without closing, since its handles are borrowed from the scene models.
    second.SetCountFewer(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}
