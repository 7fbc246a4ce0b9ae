// The controller factory, the cinematic, death and free cameras, and the rig steps that read the
// world.
#include "Client/Ui/Game/CamController.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CamControllerInt.h"
#include "Client/Ui/Game/CamWorld.h"
#include "Client/Ui/Game/GmCam.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.295776f;
constexpr float kHeadingTolerance = 0.017453292f;   // one degree
// Zoom-out steps must add up to more than this to leave first person, while they fade by
// kFirstPersonDecay per second.
constexpr float kFirstPersonExitSteps = 2.0f;
constexpr float kFirstPersonDecay = 0.5f;
constexpr float kSmoothRate = 10;
constexpr u32 kStringLiteral = 8;   // a string of one literal parameter

bool Finite(const Coord3f &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Coord3f Sub(const Coord3f &a, const Coord3f &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// ---- the cinematic camera (kind 1) ---------------------------------------------------------------
enum : u32 {
    CINE_FLAG_ENDED  = 1,
    CINE_FLAG_SMOOTH = 2,
};

// Takes its view from the world's cinematic script and ignores the player's turning and zooming.
class CamCinematic final : public CamController {
public:
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    void OnInput(CamRig *, u32, const float *) override {}
    void OnZoom(CamRig *, int) override {}
};

BOOL CamCinematic::Update(CamRig *rig, float dt, u32) {
    // Without a script the update leaves the view as it is.
    Coord3f eye = rig->eye.current, target = rig->target.current;
    // The last goal goes in as the default, so a script that leaves the field of view alone keeps
    // it.
    float fov = rig->targetFov;
    u32 flags = 0;
    CamWorldGet()->cinematicUpdate(dt, &eye, &target, &fov, &flags);
    // The script comes from the server: a view it cannot give keeps the last one.
    if (!std::isfinite(fov) || fov <= 0) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Camera: cinematic field of view %g ignored",
                        double(fov));
        fov = rig->targetFov;
    }
    // The eye reflected through the target: with the eye at 4 and the target at 10 on an axis, the
    // mirror sits at 16. A non-finite input spoils it too, but the check below then drops all
    // three points.
    const Coord3f mirror = {2 * target.x - eye.x, 2 * target.y - eye.y, 2 * target.z - eye.z};
    if (!Finite(eye) || !Finite(target)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Camera: cinematic view (%g, %g, %g) -> (%g, %g, %g) ignored",
                        double(eye.x), double(eye.y), double(eye.z), double(target.x), double(target.y),
                        double(target.z));
    } else if (flags & CINE_FLAG_SMOOTH) {
        // Both eyes are smoothed about the new target, not the smoothed one, so they swing around
        // the point the script asks for now.
        CamSphericalSmooth(&rig->eye, dt, &eye, &target);
        CamSphericalSmooth(&rig->mirrorEye, dt, &mirror, &target);
        CamPointSmootherUpdate(&rig->target, dt, HUGE_VALF, kSmoothRate, &target, TRUE);
    } else {
        // Current and goal are set together, so a hard cut leaves no smoothing to finish.
        rig->eye.current = rig->eye.goal = eye;
        rig->mirrorEye.current = rig->mirrorEye.goal = mirror;
        rig->target.current = rig->target.goal = target;
    }
    // With smoothing, a frame of 0.02 seconds closes a fifth of the gap to the new field of view.
    // From 0.1 seconds on the clamp closes all of it, so a long frame cannot overshoot.
    rig->targetFov = fov;
    if (flags & CINE_FLAG_SMOOTH)
        rig->fov += std::clamp(dt * kSmoothRate, 0.0f, 1.0f) * (fov - rig->fov);
    else
        rig->fov = fov;
    // Last: leaving the mode replaces (and deletes) this controller.
    if (flags & CINE_FLAG_ENDED)
        GmCamSetMode(CAM_MODE_CINEMATIC, FALSE);
    // An ignored view still counts as an update, as the rig keeps a usable one.
    return TRUE;
}

// ---- the death camera (kind 2) -------------------------------------------------------------------
constexpr float kDeathSpin = 0.04f;
constexpr float kDeathMinDistance = 150;
constexpr float kDeathPitchNear = 0.2617994f;   // 15 degrees
constexpr float kDeathPitchFar = 0.7853982f;    // 45 degrees
constexpr float kDeathCurveNear = 150;
constexpr float kDeathCurveFar = 700;
constexpr float kDeathDistance = 700;
constexpr float kDeathRate = 0.2f;
constexpr float kDeathHeightSpeed = 100;
constexpr float kPivotHeight = 0.92f;
constexpr u32 kStatDead = 0x10;

// Circles slowly around the dying agent until the player first turns or zooms; from then on it is
// an ordinary orbit at the death camera's distances.
class CamDeath final : public CamController {
public:
    CamDeath(CamRig *rig, u32 agent);
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    void OnDeactivate(CamRig *rig) override { rig->minDistance = CAM_DISTANCE_MIN; }
    // The spin ends before the input is applied, so the player's turn is not mixed with the
    // automatic one on later frames.
    void OnInput(CamRig *rig, u32 flags, const float delta[2]) override {
        StopSpin(rig);
        CamDefaultInput(rig, flags, delta);
    }
    void OnZoom(CamRig *rig, int steps) override {
        StopSpin(rig);
        CamDefaultZoom(rig, steps);
    }

private:
    // Ends the spin for the rest of this controller's life. A pitch mode other than 0 stays as it
    // is.
    void StopSpin(CamRig *rig) {
        m_spinning = 0;
        if (rig->pitchMode == 0)
            rig->pitchMode = 1;
    }

    float m_facingYaw;
    float m_spinSign;
    float m_spinning;
    // Eased height of the look-at point over the agent's position, copied to the rig each frame.
    // Negative is up.
    float m_heightOffset;
};

// Sets the rig up for the orbit but moves nothing yet; the first Update does. Without a valid
// agent the facing falls back to the x axis.
CamDeath::CamDeath(CamRig *rig, u32 agent) {
    const CamWorld *world = CamWorldGet();
    float facing[2] = {1, 0};
    if (agent && world->avValidate(agent))
        world->avGetDirection(facing, agent);
    m_facingYaw = atan2f(facing[1], facing[0]);
    // The spin starts the shorter way round towards the agent's facing. Facing 1.0 and view 0.2
    // differ by 0.8, so the sign is +1; facing 3.0 and view -3.0 differ by 6.0, which wraps to
    // about -0.28 and gives -1.
    m_spinSign = CamWrapAngle(m_facingYaw - CamRigViewYaw(rig)) > 0 ? 1.0f : -1.0f;
    m_spinning = 1;
    m_heightOffset = 0;
    rig->minDistance = kDeathMinDistance;
    // Without this flag the yaw steps here leave the persistent angle alone, so the orbit does not
    // overwrite the angle kept for the walking cameras.
    rig->flags &= ~CAM_RIG_PERSIST;
    rig->pitchNear = kDeathPitchNear;
    rig->pitchFar = kDeathPitchFar;
    rig->pitchMode = 0;
    rig->curveNear = kDeathCurveNear;
    rig->curveFar = kDeathCurveFar;
    rig->targetHeightOffset = 0;
    // The orbit begins where the camera looks now, so there is no jump on death.
    rig->targetYaw = CamRigViewYaw(rig);
    rig->targetDistance = kDeathDistance;
    CamRigUnwrapYaw(rig);
}

BOOL CamDeath::Update(CamRig *rig, float dt, u32 agent) {
    const CamWorld *world = CamWorldGet();
    if (!agent || !world->avValidate(agent))
        return FALSE;
    // About 0.04 radians a second, so a full circle takes over two and a half minutes.
    if (m_spinning != 0)
        CamRigTurnYaw(rig, dt * kDeathSpin * m_spinSign, FALSE);
    Coord3f position;
    float facing[2];
    world->avGetPosition(&position, agent);
    world->avGetDirection(facing, agent);
    // The body lies on the ground once dead; until then look at its chest.
    const float goal = (world->avGetStatFlags(agent) & kStatDead) ? 0 : -kPivotHeight * world->avGetHeight(agent);
    // The height moves at most 100 units a second. For an agent 100 high the goal is -92, reached
    // from 0 in 0.92 seconds; once the dead flag is set it sinks back to 0 at the same pace.
    const float step = kDeathHeightSpeed * dt;
    m_heightOffset += std::clamp(goal - m_heightOffset, -step, step);
    rig->targetHeightOffset = m_heightOffset;
    CamRigUpdate(rig, dt, kDeathRate, &position, facing, CamGetSettings()->fov);
    return TRUE;
}

// ---- the free camera (kind 3) --------------------------------------------------------------------
constexpr float kFreeSpeedStart = 50;
constexpr float kFreeSpeedMax = 5000;
constexpr float kFreeSpeedGrow = 1750;
constexpr float kFreeSpeedShrink = 3500;
constexpr float kFreeTurnUnit = 0.0008726647f;   // radians per unit of turn speed and second
constexpr float kFreeRiseFactor = 0.2f;
constexpr float kFreeRate = 6;

// Flies a point of its own through the world and orbits that instead of the agent. The agent only
// has to exist for the updates to run.
class CamFree final : public CamController {
public:
    CamFree(CamRig *rig, u32 agent);
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Undoes the terrain budget and the two collision flags the constructor set.
    void OnDeactivate(CamRig *rig) override {
        CamWorldGet()->mapSetTerrainBudget(0);
        rig->flags &= ~(CAM_RIG_NO_COLLISION | CAM_RIG_NO_TERRAIN);
    }
    void OnInput(CamRig *rig, u32 flags, const float delta[2]) override {
        CamDefaultInput(rig, flags, delta);
        if (!(rig->flags & CAM_RIG_FREE_LOOK))
            CamMoveAlongYaw(rig);
    }
    void OnZoom(CamRig *rig, int steps) override {
        CamDefaultZoom(rig, steps);
        CamMoveAlongYaw(rig);
    }

private:
    // Speed builds up while a key is held and falls twice as fast after release. At factor 1 it
    // takes about 2.8 seconds from 50 to 5000 and 1.4 seconds back. The limits scale with the
    // factor, so raising it to 2 lifts an idle 50 to 100 on the next frame.
    static float Accelerate(float speed, bool held, float dt, float factor) {
        return held ? std::min(speed + kFreeSpeedGrow * dt * factor, kFreeSpeedMax * factor)
                    : std::max(speed - kFreeSpeedShrink * dt * factor, kFreeSpeedStart * factor);
    }
    static void Print(const CamRig *rig);

    Coord3f m_position;
    float m_moveSpeed;
    float m_turnSpeed;
    // Set while the print key stays down, so one press prints one line.
    BOOL m_printed;
};

// Starts at the eye, so switching to this camera continues from the place the player was looking
// from. With neither a finite eye nor a valid agent it starts at the origin.
CamFree::CamFree(CamRig *rig, u32 agent) {
    // Before the rig's first view there is no eye to start from: start at the agent.
    m_position = rig->eye.current;
    if (!Finite(m_position)) {
        const CamWorld *world = CamWorldGet();
        m_position = {0, 0, 0};
        if (agent && world->avValidate(agent))
            world->avGetPosition(&m_position, agent);
    }
    m_moveSpeed = kFreeSpeedStart;
    m_turnSpeed = kFreeSpeedStart;
    m_printed = FALSE;
    CamRigUsePersistent(rig);
    rig->targetHeightOffset = 0;
    rig->flags |= CAM_RIG_NO_COLLISION | CAM_RIG_NO_TERRAIN;
    CamWorldGet()->mapSetTerrainBudget(1);
}

BOOL CamFree::Update(CamRig *rig, float dt, u32 agent) {
    if (!agent || !CamWorldGet()->avValidate(agent))
        return FALSE;
    const CamSettings *settings = CamGetSettings();
    const u32 keys = settings->freeKeys;
    const float factor = settings->freeSpeed;

    // Turning and moving use the speeds reached on the previous frame; both are raised or lowered
    // after the keys are applied. The slowest turn is 2.5 degrees a second, the fastest at factor
    // 1 is 250.
    const float turn = m_turnSpeed * kFreeTurnUnit * dt;
    if (keys & CAM_FREE_KEY_YAW_UP)
        CamRigTurnYaw(rig, turn, FALSE);
    if (keys & CAM_FREE_KEY_YAW_DOWN)
        CamRigTurnYaw(rig, -turn, FALSE);
    if (keys & CAM_FREE_KEY_PITCH_UP)
        CamRigTurnPitch(rig, turn, FALSE);
    if (keys & CAM_FREE_KEY_PITCH_DOWN)
        CamRigTurnPitch(rig, -turn, FALSE);

    // The direction comes from the view as last drawn, so the turns just made affect the flight
    // from the next rig update on.
    const Coord3f look = Sub(rig->target.current, rig->eye.current);
    Coord3f f;
    MathFastNormalize3d(&f, &look);
    const float step = m_moveSpeed * dt;
    Coord3f &p = m_position;
    if (keys & CAM_FREE_KEY_FORWARD)
        p = {p.x + f.x * step, p.y + f.y * step, p.z + f.z * step};
    if (keys & CAM_FREE_KEY_BACK)
        p = {p.x - f.x * step, p.y - f.y * step, p.z - f.z * step};
    // Sideways is the look direction turned by 90 degrees in the ground plane, without being
    // brought back to length 1. Looking steeply, with a horizontal part of 0.6, the sideways speed
    // is 0.6 of the forward speed. Height stays unchanged.
    if (keys & CAM_FREE_KEY_LEFT)
        p = {p.x - f.y * step, p.y + f.x * step, p.z};
    if (keys & CAM_FREE_KEY_RIGHT)
        p = {p.x + f.y * step, p.y - f.x * step, p.z};
    // Up is negative z, so rising subtracts.
    if (keys & CAM_FREE_KEY_RISE)
        p.z -= step * kFreeRiseFactor;
    if (keys & CAM_FREE_KEY_SINK)
        p.z += step * kFreeRiseFactor;
    m_moveSpeed = Accelerate(m_moveSpeed, keys & CAM_FREE_KEYS_MOVE, dt, factor);
    m_turnSpeed = Accelerate(m_turnSpeed, keys & CAM_FREE_KEYS_TURN, dt, factor);

    rig->minDistance = CAM_DISTANCE_MIN;
    rig->maxDistance = CAM_DISTANCE_MAX;
    if (keys & CAM_FREE_KEY_PRINT) {
        if (!m_printed)
            Print(rig);
        m_printed = TRUE;
    } else {
        m_printed = FALSE;
    }
    // The orbit has no agent facing to follow, so a fixed direction is passed, and the default
    // field of view replaces the player's setting.
    const float dir[2] = {1, 0};
    CamRigUpdate(rig, dt, kFreeRate, &m_position, dir, CAM_FOV_DEFAULT);
    return TRUE;
}

void CamFree::Print(const CamRig *rig) {
    const Coord3f &t = rig->target.current, &e = rig->eye.current;
    const Coord3f d = Sub(t, e);
    // The half turn makes this the direction from the target back to the eye, brought into 0 to
    // 360. Looking along +x gives 0 - 180 = -180, printed as 180; looking along -x prints 0.
    float yaw = (atan2f(d.y, d.x) - kPi) * kDegrees;
    if (yaw < 0)
        yaw += 360;
    const float across = sqrtf(d.x * d.x + d.y * d.y);
    // Positive when the camera looks down, since z grows downwards.
    const float elevation = atan2f(d.z, across) * kDegrees;
    const float distance = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    char16_t text[512];
    StrPrintf(text, arrsize(text),
              u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
              u"ViewDistance: (%.0f)    Fov: (%.0f)",
              double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z), double(yaw),
              double(elevation), double(distance), double(rig->fov * kDegrees));
    // The chat gets a coded string, so the plain text travels as its literal parameter.
    CamWorldGet()->chatPost(TextEncode(kStringLiteral, TEXT_PARAM_LITERAL_1, (const char16_t *)text, 0));
}

}  // namespace

// ---- the factory ---------------------------------------------------------------------------------
std::unique_ptr<CamController> CamControllerCreate(u32 kind, CamRig *rig, const CamControllerArgs *args) {
    // The new controller's constructor may already change the rig, so creating one is not free of
    // effect even before its first Update.
    ASSERT(kind < CAM_KINDS);
    switch (kind) {
    case CAM_KIND_CINEMATIC:
        return std::make_unique<CamCinematic>();
    case CAM_KIND_DEATH:
        return std::make_unique<CamDeath>(rig, args->agent);
    case CAM_KIND_FREE:
        return std::make_unique<CamFree>(rig, args->agent);
    case CAM_KIND_OBSERVE:
    case CAM_KIND_OBSERVE_OVERVIEW:
        return CamObserveCreate(kind, rig, args);
    // The follow, stick, key, mouse-move and duo kinds arrive here.
    default:
        return CamFollowCreate(kind, rig, args);
    }
}

// ---- rig steps the controllers share -------------------------------------------------------------
void CamKeepViewYaw(CamRig *rig) {
    // Setting goal and current yaw alike stops a turn still under way at the angle now on screen.
    rig->targetYaw = rig->yaw = CamRigViewYaw(rig);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->m_persistentAngle = rig->targetYaw;
}

void CamMoveAlongYaw(const CamRig *rig) {
    // A NaN or infinite yaw would give the character a direction of NaN.
    if (!std::isfinite(rig->targetYaw))
        return;
    const float dir[2] = {cosf(rig->targetYaw), sinf(rig->targetYaw)};
    CamWorldGet()->charSetMoveDirection(dir);
}

void CamTurnToDir(CamRig *rig, const float dir[2]) {
    if (dir[0] != 0 || dir[1] != 0)
        CamRigSetYawFromDir(rig, dir);
}

BOOL CamBehindPreferred() {
    return PrefGetFlag(CAM_PREF_FLAG_CAMERA_BEHIND) != 0;
}

// On FALSE the tension is left untouched, so callers put their normal rate in first and pass its
// address.
BOOL CamSetYawBetween(CamRig *rig, u32 agentA, u32 agentB, float *tension) {
    ASSERT(tension != NULL);
    const CamWorld *world = CamWorldGet();
    // A look-at agent that left the world counts as none.
    if (!agentA || !agentB || !world->avValidate(agentA) || !world->avValidate(agentB))
        return FALSE;
    Coord3f a, b;
    world->avGetPosition(&a, agentA);
    world->avGetPosition(&b, agentB);
    // From a at (0, 0) to b at (0, 5) the yaw is a quarter turn. atan2f jumps between pi and -pi,
    // hence the unwrapping below.
    rig->targetYaw = atan2f(b.y - a.y, b.x - a.x);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->m_persistentAngle = rig->targetYaw;
    CamRigUnwrapYaw(rig);
    *tension = 3;
    return TRUE;
}

BOOL CamYawMatchesHeading(const CamRig *rig) {
    float heading[2];
    CamWorldGet()->charGetMoveDirection(heading);
    // The difference is wrapped first, so 3.135 and -3.14 count as 0.008 apart and match. A zero
    // heading reads as yaw 0.
    return fabsf(CamWrapAngle(rig->targetYaw - atan2f(heading[1], heading[0]))) <= kHeadingTolerance;
}

BOOL CamHoldView(const CamRig *rig) {
    // With the preference off the view is held at all times. With it on, a turn 0.4 seconds ago
    // still holds it; after a full second for both timers it may swing.
    return !(CamBehindPreferred() && rig->sinceTurn >= 1 && rig->sinceReset >= 1);
}

// Runs at the start of an update, before the range is set. Three quick zoom-out steps exceed the
// limit of 2 and leave first person; two do not, and fade away in four seconds.
void CamFirstPersonTick(CamController *controller, CamRig *rig, float dt) {
    CamFirstPerson *fp = CamGetFirstPerson();
    if (fp->exit > kFirstPersonExitSteps) {
        // Must be cleared before OnZoom below: while it is on, the controllers add the step to
        // exit instead of zooming.
        fp->on = FALSE;
        fp->exit = 0;
        // The step out starts from the nearest normal distance, not from inside the head.
        CamRigSetRange(rig, CAM_DISTANCE_MIN, CAM_DISTANCE_MAX);
        rig->targetDistance = std::max(rig->targetDistance, CAM_DISTANCE_MIN);
        controller->OnZoom(rig, -1);
    } else if (fp->exit > 0) {
        fp->exit = std::max(0.0f, fp->exit - dt * kFirstPersonDecay);
    }
}

// Blends distance and angles rather than points, so the eye travels on an arc. A straight blend
// between two eyes on opposite sides of the target would pass through the target itself.
void CamSphericalSmooth(CamPointSmoother *smoother, float dt, const Coord3f *newEye, const Coord3f *target) {
    const Coord3f jump = Sub(*newEye, smoother->goal);
    // Written as a negated less-than so that a NaN jump also takes this branch and replaces the
    // old state. The jump is measured between goals, not from the lagging current eye.
    if (!(jump.x * jump.x + jump.y * jump.y + jump.z * jump.z < CAM_SNAP_DISTANCE * CAM_SNAP_DISTANCE)) {
        smoother->current = smoother->goal = *newEye;
        return;
    }
    smoother->goal = *newEye;
    const Coord3f from = Sub(smoother->current, *target), to = Sub(*newEye, *target);
    struct Spherical {
        float length, yaw, elevation;
    };
    auto spherical = [](const Coord3f &v) {
        const float across = sqrtf(v.x * v.x + v.y * v.y);
        return Spherical{sqrtf(v.x * v.x + v.y * v.y + v.z * v.z), atan2f(v.y, v.x), atan2f(v.z, across)};
    };
    const Spherical a = spherical(from), b = spherical(to);
    const float t = std::clamp(dt * kSmoothRate, 0.0f, 1.0f);
    const float length = a.length + (b.length - a.length) * t;
    // The wrapped difference takes the short way: halfway from 3.0 to -3.0 is about 3.14, not 0.
    const float yaw = a.yaw + CamWrapAngle(b.yaw - a.yaw) * t;
    // Elevation stays within a quarter turn of level, so it needs no wrapping.
    const float elevation = a.elevation + (b.elevation - a.elevation) * t;
    const float c = cosf(elevation);
    smoother->current = {target->x + length * c * cosf(yaw), target->y + length * c * sinf(yaw),
                         target->z + length * sinf(elevation)};
}
