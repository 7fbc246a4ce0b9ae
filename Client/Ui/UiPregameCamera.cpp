// The pre-game camera: an orbit around the scene's anchor whose every degree of freedom glides on
// a critically damped spring, the presets of the camera modes, the framing of the focused
// character, and the mouse and wheel.
#include <math.h>

#include <algorithm>
#include <bit>

#include "Base/Rtl/Log.h"
#include "Client/Composite/Composite.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiPregamePriv.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurn = 6.28318531f;
constexpr float kPresetPitch = 0.0190058f;
// This equals 0.08 degrees a unit, so 1000 units of movement turn the camera 80 degrees.
constexpr float kMouseAngle = 0.0013962634f;    // radians a UI unit of mouse movement
constexpr float kDragZoom = -750;
constexpr float kWheelStep = 13.75f;            // distance a wheel notch of 120
constexpr u32 kMarkerKey = 39456;
constexpr u32 kStateStore = UI_STATE_STORE;

// Up is negative z throughout the scene, which is why heights are subtracted from the anchor's z
// in this file.
const Coord3f kUp = {0, 0, -1};

float Clamp(float value, float lo, float hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// The frame's projection for the field of view and the look-at from eye to target; the caller
// pushed both stacks.
void SetView(const PregameScene *scene, float fov, const Coord3f *eye, const Coord3f *target) {
    FrameSetProjection(scene->frameId, fov, PREGAME_FAR, ParamGetFlag(PARAM_OLDFOV) ? 0 : GR_PERSPECTIVE_VERTICAL);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, &kUp);
}

// Pairs with PopView, which pops in the reverse order. Whatever measures through SetView's
// matrices has to run between the two, or it reads the transforms of the surrounding frame.
void PushView() {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
}

void PopView() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The visible height at the anchor's distance between the bottom and the top screen rows.
float VisibleSpan(const PregameScene *scene, const Coord3f &eye) {
    // SetView must have run first, since the screen rows are unprojected through the current
    // matrices. Both rays are extended by r, the horizontal distance from the bottom point to the
    // anchor. As z grows downward, bottom minus top comes out positive.
    Coord3f bottom, top, toBottom, toTop;
    GrTransformScreenToWorld(&bottom, 0, -1, FALSE);
    GrTransformScreenToWorld(&top, 0, 1, FALSE);
    toBottom = {bottom.x - eye.x, bottom.y - eye.y, bottom.z - eye.z};
    toTop = {top.x - eye.x, top.y - eye.y, top.z - eye.z};
    MathFastNormalize3d(&toBottom, &toBottom);
    MathFastNormalize3d(&toTop, &toTop);
    const float dx = bottom.x - scene->anchorPos.x, dy = bottom.y - scene->anchorPos.y;
    const float r = sqrtf(dx * dx + dy * dy);
    const float span = (bottom.z + r * toBottom.z) - (top.z + r * toTop.z);
    // A frame without a size has no projection to measure.
    return isfinite(span) ? span : 0;
}

// Replaces the model's own height query while set; null means the model is asked directly.
PregameHeightsFn s_heights;

// An index past the end of the slots yields null, so callers can pass a focus or creation slot
// that is not in use and test just the result.
UiChModel *SlotModel(const PregameScene *scene, u32 slot) {
    return slot < scene->slots.Count() ? scene->slots[slot].model : nullptr;
}

// The model's {full, reference 1, reference 2}; a model without reference heights is a 70-unit
// figure.
void ModelHeights(UiChModel *model, float heights[3]) {
    float refs[2] = {0, 0}, full = 0;
    PregameGetModelHeights(model, refs, &full);
    if (refs[0] == 0 && refs[1] == 0) {
        heights[0] = heights[1] = heights[2] = PREGAME_DEFAULT_HEIGHT;
        return;
    }
    heights[0] = full;
    heights[1] = refs[0];
    heights[2] = refs[1];
}

// Writing current and target together leaves the spring no gap to close, so a zoom takes effect at
// once instead of gliding.
void SetDistance(PregameCamera &camera, float distance) {
    camera.distance.current = camera.distance.target = distance;
}

}  // namespace

void PregameGetModelHeights(UiChModel *model, float heights[2], float *fullHeight) {
    if (s_heights)
        s_heights(model, heights, fullHeight);
    else
        model->GetHeightRange(heights, fullHeight);
}

void PregameSetModelHeightsForTest(PregameHeightsFn heights) {
    s_heights = heights;
}

// Mode 0 allows no mouse control, mode 1 yaw, and modes 2 and 3 set the three low right bits. A
// mode outside the table gets no rights instead of reading past its end.
u32 PregameCameraRights(u32 mode) {
    static const u32 kRights[] = {0, PREGAME_RIGHT_YAW, 7, 7};
    return mode < 4 ? kRights[mode] : 0;
}

void PregameCameraInit(PregameCamera *camera) {
    *camera = {};
    // Current and target start equal on every spring, so the camera rests in the login view from
    // the first frame. The same numbers are the targets in PregameCameraResetToLogin and have to
    // stay in step with it.
    camera->pitch = {1, 0, 0, 0};
    camera->offset = {1, {-50, 75}, {-50, 75}, {0, 0}};
    camera->distance = {1, 100, 100, 0};
    camera->fov = {1, PREGAME_FOV_WIDE, PREGAME_FOV_WIDE, 0};
    camera->heights[0] = camera->heights[1] = camera->heights[2] = PREGAME_DEFAULT_HEIGHT;
    camera->yaw = {1, 0, 0, 0};
}

// Turns the orbit into two points: the offset shifts the look-at point along the yaw direction and
// upward, and the eye stands the distance away from it. With the anchor at the origin, yaw and
// pitch 0, distance 100 and offset {-50, 75}, the target is (0, -50, -75) and the eye (0, 50,
// -75). With useTargets the result is where the springs will come to rest, which is what fitting
// needs; drawing passes FALSE to get the gliding position.
void PregameCameraPlace(BOOL useTargets, Coord3f *eye, Coord3f *target) {
    const PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    const PregameCamera &c = scene->camera;
    const float y = useTargets ? c.yaw.target : c.yaw.current;
    const float p = useTargets ? c.pitch.target : c.pitch.current;
    const float d = useTargets ? c.distance.target : c.distance.current;
    const float *offset = useTargets ? c.offset.target : c.offset.current;
    const float s = offset[0], h = offset[1];
    *target = {scene->anchorPos.x + s * sinf(y), scene->anchorPos.y + s * cosf(y), scene->anchorPos.z - h};
    *eye = {target->x + d * sinf(y) * cosf(p), target->y + d * cosf(y) * cosf(p), target->z - d * sinf(p)};
}

// Changes spring targets and leaves the current values alone, so the view glides to the new
// preset. Modes 0 and 1 keep the yaw target as it is. A mode above 3 is logged and leaves the
// camera unchanged.
void PregameSetCameraMode(u32 mode) {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    if (mode > 3) {
        LogMsg(LOG_TYPE_ERROR, "Pregame camera mode %u refused", mode);
        return;
    }
    PregameCamera &c = scene->camera;
    switch (mode) {
    case 0:
        c.pitch.target = 0;
        c.distance.target = 100;
        c.fov.target = PREGAME_FOV_WIDE;
        break;
    case 1:
        c.pitch.target = kPresetPitch;
        c.distance.target = std::bit_cast<float>(0x42F00001u);   // 120.000008, as the preset has it
        c.fov.target = PREGAME_FOV_WIDE;
        break;
    case 2:
        c.pitch.target = kPresetPitch;
        c.distance.target = 85;
        c.fov.target = PREGAME_FOV_NARROW;
        c.yaw.target = 0;
        break;
    default:
        c.fov.target = PREGAME_FOV_WIDE;
        // This reads the mode being left, so it must run before cameraMode is overwritten below.
        // Coming from the login view, mode 3 needs a full preset; from modes 1 or 2 it keeps the
        // pitch, distance and yaw already set.
        if (scene->cameraMode == 0) {
            c.pitch.target = kPresetPitch;
            c.distance.target = 100;
            c.yaw.target = 0;
        }
        break;
    }
    // Stored before the fit because PregameFitCamera picks its framing by scene->cameraMode.
    scene->cameraMode = mode;
    PregameFitCamera(TRUE);
}

// Sets the targets of mode 0 directly, without the composite update or the model measurement of a
// fit. The yaw stays where it is.
void PregameCameraResetToLogin() {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    PregameCamera &c = scene->camera;
    c.pitch.target = 0;
    c.distance.target = 100;
    c.fov.target = PREGAME_FOV_WIDE;
    c.offset.target[0] = -50;
    c.offset.target[1] = 75;
    scene->cameraMode = 0;
}

// Chooses the offset that frames the character. It measures how much height the resting camera
// will see, compares that with the character's height and sets the look-at height from the two.
// Mode 0 has a fixed offset and returns before anything is measured or stored.
void PregameFitCamera(BOOL refresh) {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    PregameCamera &c = scene->camera;
    if (scene->cameraMode == 0) {
        c.offset.target[0] = -50;
        c.offset.target[1] = 75;
        return;
    }
    // A fixed provisional offset for the measurement below, so that the span does not depend on
    // the previous fit. The final offset replaces it at the end.
    c.offset.target[0] = 0;
    c.offset.target[1] = 35;
    Coord3f eye, target;
    PregameCameraPlace(TRUE, &eye, &target);
    PushView();
    SetView(scene, c.fov.target, &eye, &target);
    const float span = VisibleSpan(scene, eye);
    PopView();

    // With no model in the framed slot, the heights of the last fit stay in use.
    if (UiChModel *model = SlotModel(scene, PregameFramedSlot())) {
        if (refresh)
            CompositeUpdate();
        // PregameOnFrameUpdate compares the model's height with these stored values to decide
        // whether a new fit is due.
        ModelHeights(model, c.heights);
    }
    float w = c.heights[0], a = span;
    // Mode 1 frames by the second reference height and counts 80 percent of the visible span,
    // which leaves a margin.
    if (scene->cameraMode == 1) {
        w = c.heights[2];
        a = 0.8f * span;
    }
    c.offset.target[0] = 0;
    // A character that fits is centred: height 70 in a span of 100 gives 35. One that is too tall
    // has its top aligned with the top of the view: height 70 in a span of 50 gives 70 - 25 = 45,
    // and half the span above that is 70. Both branches agree at a == w, so the view does not jump
    // there.
    c.offset.target[1] = a < w ? w - a / 2 : w / 2;
}

// Projects the creation model's two reference heights, stood above the anchor, to vertical screen
// positions. It uses the spring targets, so the answer does not move while the camera glides.
// Without a model or reference heights both values are 0.
void PregameGetCreateSpan(float span[2]) {
    span[0] = span[1] = 0;
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    UiChModel *model = SlotModel(scene, scene->charCreation);
    if (!model)
        return;
    float refs[2] = {0, 0}, full = 0;
    PregameGetModelHeights(model, refs, &full);
    if (refs[0] == 0 && refs[1] == 0)
        return;
    const Coord3f &anchor = scene->anchorPos;
    Coord3f points[2] = {{anchor.x, anchor.y, anchor.z - refs[0]}, {anchor.x, anchor.y, anchor.z - refs[1]}};
    Coord3f eye, target;
    PregameCameraPlace(TRUE, &eye, &target);
    PushView();
    SetView(scene, scene->camera.fov.target, &eye, &target);
    GrTransformPoints(GR_TRANSFORM_VIEW, FALSE, 2, points);
    float clip[2][4] = {{points[0].x, points[0].y, points[0].z, 1}, {points[1].x, points[1].y, points[1].z, 1}};
    GrTransformProjectVectors(2, clip);
    PopView();
    // The perspective divide; a point with w of 0 is reported as row 0 instead of dividing by
    // zero.
    float rows[2];
    for (unsigned i = 0; i < 2; ++i)
        rows[i] = clip[i][3] != 0 ? clip[i][1] / clip[i][3] : 0;
    // Sorted, so that span[0] is the smaller row whichever reference height is the larger.
    span[0] = std::min(rows[0], rows[1]);
    span[1] = std::max(rows[0], rows[1]);
}

// A model without reference heights yields 0 here, not the 70-unit default that ModelHeights
// applies.
float PregameGetCreateHeight() {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    UiChModel *model = SlotModel(scene, scene->charCreation);
    if (!model)
        return 0;
    float refs[2] = {0, 0}, full = 0;
    PregameGetModelHeights(model, refs, &full);
    return refs[0] == 0 && refs[1] == 0 ? 0 : full;
}

void PregamePlaceMarker(UiChModel *model) {
    ASSERT(model && "charModel");
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    Coord3f position = {0, 0, -60}, forward = {0, 1, 0};
    TArray<Coord3f> positions, directions;
    model->GetActionPoints(kMarkerKey, &positions, &directions);
    // Position and direction are taken as a pair; if either array is empty, both fallback values
    // stay.
    if (positions.Count() && directions.Count()) {
        position = positions[0];
        forward = directions[0];
    }
    positions.Free();
    directions.Free();
    MathFastNormalize3d(&forward, &forward);
    if (HModel marker = scene->models[PREGAME_MODEL_MARKER])
        ModelSetPositionForward(marker, &position, &forward);
}

void PregameZoom(float delta) {
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    if (!(PregameCameraRights(scene->cameraMode) & PREGAME_RIGHT_ZOOM))
        return;
    PregameCamera &c = scene->camera;
    // Starts from the current distance, not the target, so zooming during a glide stops it at the
    // clamped result.
    SetDistance(c, Clamp(c.distance.current + delta, PREGAME_DISTANCE_MIN, PREGAME_DISTANCE_MAX));
}

// Button 1 goes with bit 4 and button 2 with bit 2, the same bits PregameOnDrag tests. Mouse look
// is not begun while the matching bit is already set.
void PregameOnMouseButton(const FrameMsgMouse *mouse) {
    if (!mouse || UiGetState() == kStateStore)
        return;
    // The held button turns the camera or zooms: its motion comes as relative movement.
    if ((mouse->button == 1 && !(mouse->buttons & 4)) || (mouse->button == 2 && !(mouse->buttons & 2)))
        FrameBeginMouseLook(mouse->button);
}

void PregameOnDrag(const FrameMsgMouse *mouse) {
    if (!mouse)
        return;
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    PregameCamera &c = scene->camera;
    const u32 rights = PregameCameraRights(scene->cameraMode);
    const float dx = mouse->x, dy = mouse->y;
    // Bit 4 is tested first, so with both buttons held the movement turns the camera and does not
    // zoom.
    if (mouse->buttons & 4) {
        if (dx != 0 && (rights & PREGAME_RIGHT_YAW)) {
            // Kept within half a turn either side of 0: 3.14 plus 10 units of movement is 3.154,
            // which wraps to about -3.129.
            float yaw = c.yaw.current + kMouseAngle * dx;
            if (yaw > kPi)
                yaw -= kTurn;
            else if (yaw < -kPi)
                yaw += kTurn;
            // Both values take the wrapped angle; with the target left behind, the spring would
            // swing the camera back through almost a full turn.
            c.yaw.current = c.yaw.target = yaw;
        }
        if (dy != 0 && (rights & PREGAME_RIGHT_PITCH)) {
            const float pitch = Clamp(c.pitch.current - kMouseAngle * dy, PREGAME_PITCH_MIN, PREGAME_PITCH_MAX);
            c.pitch.current = c.pitch.target = pitch;
        }
    } else if ((mouse->buttons & 2) && dy != 0) {
        PregameZoom(kDragZoom * dy);
    }
}

void PregameOnWheel(const FrameMsgMouse *mouse) {
    if (!mouse || UiGetState() == kStateStore)
        return;
    PregameScene *scene = PregameGetScene();
    ASSERT(scene && "s_scene");
    // The record's first word carries the signed wheel movement.
    const int delta = int(mouse->button);
    // Float division keeps partial notches: 120 gives -13.75 and moves closer, -60 gives 6.875 and
    // moves away. PregameZoom then applies the mode's rights and the distance limits.
    if (delta != 0 && scene->cameraMode != 0)
        PregameZoom(float(delta) / -120.0f * kWheelStep);
}
