// The camera rig: turns an orbit request (pivot, yaw, pitch, distance) into a smoothed eye,
// mirrored eye and target that keep out of the terrain, behind sight blockers and below the map's
// ceiling. The controllers write its targets every frame and call CamRigUpdate. World z points
// down (a smaller z is higher); angles in radians, yaw 0 along +x and growing towards +y.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

// CamRig::flags.
enum : u32 {
    CAM_RIG_FREE_LOOK        = 0x1,
    CAM_RIG_INVERT_Y         = 0x2,
    CAM_RIG_NO_COLLISION     = 0x4,
    CAM_RIG_GROUND_CLEARANCE = 0x8,
    CAM_RIG_NO_TERRAIN       = 0x10,
    CAM_RIG_PERSIST          = 0x20,   // turns and zooms also move the player's own framing
};

// Camera input flags (GmCamTurn, CamController::OnInput).
enum : u32 {
    CAM_INPUT_ZOOM = 2,   // delta[1] is a zoom amount
    CAM_INPUT_TURN = 4,   // delta is a turn in input units
};

// The free camera's held keys (CamSettings::freeKeys).
enum : u32 {
    CAM_FREE_KEY_FORWARD     = 0x1,
    CAM_FREE_KEY_BACK        = 0x2,
    CAM_FREE_KEY_LEFT        = 0x4,     // strafe along (-f.y, f.x)
    CAM_FREE_KEY_RIGHT       = 0x8,     // strafe along (f.y, -f.x)
    CAM_FREE_KEY_RISE        = 0x10,
    CAM_FREE_KEY_SINK        = 0x20,
    CAM_FREE_KEY_PRINT       = 0x40,
    CAM_FREE_KEY_YAW_UP      = 0x80,
    CAM_FREE_KEY_YAW_DOWN    = 0x100,
    CAM_FREE_KEY_PITCH_UP    = 0x200,   // looks further down
    CAM_FREE_KEY_PITCH_DOWN  = 0x400,
    CAM_FREE_KEYS_MOVE       = 0x3F,
    CAM_FREE_KEYS_TURN       = 0x780,
};

// Default framing values the controllers restore.
constexpr float CAM_PITCH_LIMIT = 0.9424779f;   // 54 degrees either way
constexpr float CAM_DISTANCE_MIN = 25;
constexpr float CAM_DISTANCE_MAX = 900;
constexpr float CAM_FOV_DEFAULT = 1.3089970f;   // 75 degrees
constexpr float CAM_SNAP_DISTANCE = 500;
constexpr float CAM_LIFT_RADIUS = 50;
constexpr float CAM_ZOOM_STEP = 93.75f;

// The camera's process-wide settings: the field of view (radians) and the turn rate factor from
// the user's options, the free camera's speed factor and its held keys (CAM_FREE_KEY_*).
struct CamSettings {
    float fov;
    float rate;
    float freeSpeed;
    u32 freeKeys;
};
CamSettings *CamGetSettings();

// A point that follows its goal: jumps when the goal moved far (snap on), else closes the fraction
// rate x dt of the gap, at most speed limit x dt units per update.
struct CamPointSmoother {
    Coord3f current;
    Coord3f goal;
};
void CamPointSmootherReset(CamPointSmoother *smoother);   // both points +inf
void CamPointSmootherUpdate(CamPointSmoother *smoother, float dt, float speedLimit, float rate,
                            const Coord3f *goal, BOOL snap);

struct CamRig {
    u32 pitchMode;            // 0: targetPitch follows the pitch curve; 1: free (user input)
    float pitchFar;
    float pitchNear;
    float curveFar;
    float curveNear;
    float yaw, pitch, distance, heightOffset;   // current (smoothed) orbit
    u32 flags;
    float m_persistentAngle;   // the player's own framing
    float persistentPitch;
    float persistentDistance;
    float rate;
    // Seconds since an event; every rig update adds dt to all six.
    float sinceKeyMove;
    float sinceTurn;
    float sinceWorldClick;
    float sinceClickSelect;
    float sinceReset;
    float sinceZoom;   // +inf: the user never zoomed
    float targetYaw, targetPitch, targetDistance;
    float maxDistance, minDistance;
    float targetHeightOffset;
    CamPointSmoother eye, mirrorEye, target;
    float fov, targetFov;
    TArray<Coord3f> m_lineList;   // the terrain profile, reused every frame
};

// Construction defaults, then CamRigReset; fov is the field-of-view setting.
void CamRigInit(CamRig *rig, float fov);
void CamRigReset(CamRig *rig, float fov);

// The per-frame step: dir is the facing used when no yaw was asked for yet.
void CamRigUpdate(CamRig *rig, float dt, float rate, const Coord3f *pivot, const float dir[2], float fov);
void CamRigTurnYaw(CamRig *rig, float delta, BOOL immediate);
void CamRigTurnPitch(CamRig *rig, float delta, BOOL immediate);
void CamRigZoomBy(CamRig *rig, float delta, BOOL immediate);
void CamRigSetYawFromDir(CamRig *rig, const float dir[2]);
void CamRigUnwrapYaw(CamRig *rig);
void CamRigUsePersistent(CamRig *rig);
// Where the camera looks now (from the smoothed eye to the smoothed target).
float CamRigViewYaw(const CamRig *rig);
// Clamps targetDistance's range.
void CamRigSetRange(CamRig *rig, float minDistance, float maxDistance);
// The pitch the curve gives at a distance.
float CamRigPitchCurve(const CamRig *rig, float distance);
// The pitch that keeps the line from the pivot to an eye at distance along -dir above the
// terrain (dir is the horizontal view direction).
float CamRigLimitPitchByTerrain(CamRig *rig, const float dir[2], float pitch, float distance,
                                const Coord3f *pivot);
// Sweeps a sphere of the radius from far above the eye straight down against the terrain's cell
// triangles; the first contact sets eye->z. Outside the map, or without contact, nothing changes.
void CamLiftOutOfTerrain(Coord3f *eye, float radius);

// Input the controllers pass on by default: a turn (CAM_INPUT_TURN, scaled by the turn rate
// setting) or a drag zoom (CAM_INPUT_ZOOM), and wheel steps (positive brings the eye closer).
void CamDefaultInput(CamRig *rig, u32 flags, const float delta[2]);
void CamDefaultZoom(CamRig *rig, int steps);

// Shortest signed turn from a to b, in [-pi, pi].
float CamWrapAngle(float angle);
