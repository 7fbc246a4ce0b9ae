// The pre-game scene's record and the calls its frame procedure, its camera and its drawing share.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/Model.h"

constexpr u32 PREGAME_NONE = ~0u;

// The nine scene models, by their index in PregameScene::models.
enum : unsigned {
    PREGAME_MODEL_MAIN,        // its action points give the anchor
    PREGAME_MODEL_MARKER,      // the focus marker
    PREGAME_MODEL_BASIC,       // scene part of devices without the capability
    PREGAME_MODEL_CAPABLE,     // ... of devices with it
    PREGAME_MODEL_SURFACE,     // shows the post-processing scene copy
    PREGAME_MODEL_ANCHOR,      // stands at the anchor under the focused character
    PREGAME_MODEL_BACKDROP,    // keeps its distance from the camera
    PREGAME_MODEL_PART_A,
    PREGAME_MODEL_PART_B,
    PREGAME_MODELS,
};

// Mouse rights of the camera modes.
enum : u32 {
    PREGAME_RIGHT_PITCH = 1,
    PREGAME_RIGHT_YAW = 2,
    PREGAME_RIGHT_ZOOM = 4,
};

constexpr float PREGAME_FOV_WIDE = 1.3089970f;     // 75 degrees
constexpr float PREGAME_FOV_NARROW = 0.8726647f;   // 50 degrees
constexpr float PREGAME_PITCH_MIN = -0.2450442f;
constexpr float PREGAME_PITCH_MAX = 0.9424779f;
constexpr float PREGAME_DISTANCE_MIN = 85;
constexpr float PREGAME_DISTANCE_MAX = 250;
constexpr float PREGAME_FAR = 48000;
constexpr float PREGAME_DEFAULT_HEIGHT = 70;

struct PregameCamera {
    MathSpring pitch;
    MathSpring2d offset;     // {sideways, height}
    MathSpring distance;
    MathSpring fov;
    float heights[3];        // full, reference 1, reference 2
    MathSpring yaw;
    Coord3f eye, target;     // the last drawn camera
    float windTime;
};

struct PregameSlot {
    UiChModel *model;        // one reference, or null for an empty place
    char16_t name[20];
};

// What the scene reads of a character's summary to dress its model.
struct PregameLook {
    u32 appearance;           // packed
    u32 chapter;              // 0: none recorded
    BOOL allParts;            // the display flag: hidden kinds are worn too
    u32 itemCount;            // at most 5
    u32 items[5];             // composite ids
    u32 dyes1[5], dyes2[5];
};

// A slot whose equipment files are not all in the archive yet.
struct PregameDeferred {
    u32 slot;
    PregameLook look;
};

struct PregameScene {
    FrameId frameId = 0;
    HGrLight sun = nullptr;
    HGrLightZone zone = nullptr;
    HGrLight keyLight = nullptr, fillLight = nullptr;
    HModel models[PREGAME_MODELS] = {};
    HGrTexture surfaceTarget = nullptr;   // the render target last given to the surface model
    u32 cameraMode = 0;
    PregameCamera camera = {};
    Coord3f anchorPos = {}, anchorDir = {};
    u32 charCreation = PREGAME_NONE;
    u32 focusSlot = PREGAME_NONE;
    u32 savedFocusSlot = PREGAME_NONE;
    TArray<PregameSlot> slots;
    u32 createSlot = PREGAME_NONE;
    std::vector<PregameDeferred> deferred;
    TArray<HGrModel> lists[3];
    u32 drawnModels = 0;                  // bits of the scene models the last draw put in a list
    // The character an automatic sign-in named: played once the selection page opens after it.
    char16_t startupCharacter[20] = {};
};

// The scene while the frame lives (null otherwise).
PregameScene *PregameGetScene();

// ---- camera (UiPregameCamera.cpp) ------------------------------------------------------------------
u32 PregameCameraRights(u32 mode);
void PregameCameraInit(PregameCamera *camera);
// From the targets or from the currents.
void PregameCameraPlace(BOOL useTargets, Coord3f *eye, Coord3f *target);
void PregameSetCameraMode(u32 mode);
// The targets of the login orbit, and mode 0, without fitting (also where a slot is chosen for
// creation).
void PregameCameraResetToLogin();
void PregameFitCamera(BOOL refresh);
// {smaller, larger} projected y / w of the creation model's reference heights; {0, 0} without one.
void PregameGetCreateSpan(float span[2]);
// The full height of the creation model; 0 when there is none or it has no reference heights.
float PregameGetCreateHeight();
void PregamePlaceMarker(UiChModel *model);
// A character's {reference 1, reference 2} heights and full height, zeros until it can be
// measured; tests put their own figures in the model's place.
typedef void (*PregameHeightsFn)(UiChModel *model, float heights[2], float *fullHeight);
void PregameGetModelHeights(UiChModel *model, float heights[2], float *fullHeight);
void PregameSetModelHeightsForTest(PregameHeightsFn heights);
void PregameZoom(float delta);
void PregameOnMouseButton(const FrameMsgMouse *mouse);
void PregameOnDrag(const FrameMsgMouse *mouse);
void PregameOnWheel(const FrameMsgMouse *mouse);

// ---- scene and drawing (UiPregameDraw.cpp) -------------------------------------------------------------
// The models, the lights and the anchor.
void PregameSceneBuild(PregameScene *scene);
void PregameSceneFree(PregameScene *scene);
// The slot the camera frames: the focused one, else the one being created (PREGAME_NONE).
u32 PregameFramedSlot();
// Whether the device draws the capable scene part.
BOOL PregameDeviceIsCapable();
void PregameOnFrameUpdate(float dt);
void PregameOnRender(float dt);
