// The camera rig: the smoothed orbit, the point smoothers and the input the controllers pass on
// by default. The terrain profile that limits the pitch is in CamRigTerrain.cpp.
#include "Client/Ui/Game/CamRig.h"

#include <cmath>

#include "Client/Ui/Game/CamWorld.h"

namespace {

// Runs an orbit camera around a pivot. Input and controllers change the target yaw, pitch and
// distance; CamRigUpdate eases the current values towards them, derives the eye, a mirrored eye
// and the pivot, corrects these against the ground and obstacles, and feeds them to point
// smoothers. Infinity marks a yaw or point not yet set, which the next update fills in. While
// CAM_RIG_PERSIST is on, turns and zooms are also recorded in the persistent fields. z grows
// downwards, so a smaller z is higher.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kThreePi = 9.42477796076938f;
constexpr float kHalfPi = 1.57079632679490f;
constexpr float kInf = HUGE_VALF;

constexpr float kDefaultRate = 6;
constexpr float kSmootherRate = 10;
constexpr float kFovRate = 10;
constexpr float kZeroLevel = -20;           // the highest the pivot may sit, and the eye's floor
constexpr float kLookUpDepth = 60;          // how far below the pivot the eye may go looking up
constexpr float kGroundClearance = 100;     // CAM_RIG_GROUND_CLEARANCE: units above the walkable ground
constexpr float kCollisionMinDistance = 55;
constexpr u32 kSightFlags = 4;
constexpr float kTurnPerInput = 0.0013962634f;   // 0.08 degrees per input unit
constexpr float kDragZoomPerInput = 750;
constexpr float kDragZoomNear = 25;
constexpr float kDragZoomSpan = 375;
constexpr float kDragZoomMinScale = 0.2f;
constexpr unsigned kLineListGrowth = 21;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool IsFinite(const Coord3f &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// from moved by the fraction s along the shorter arc towards to.
float TurnTowards(float from, float to, float s) {
    float a = CamWrapAngle(from), b = CamWrapAngle(to);
    // At most one of the angles moves up a turn. From 3.0 towards -3.0, b becomes 3.283, so
    // halfway is 3.14 and not 0. The result may pass pi; the next call wraps it.
    if (a - b > kPi)
        b += kTwoPi;
    else if (b - a > kPi)
        a += kTwoPi;
    return a + (b - a) * s;
}

// An angle added to before the first frame decided it stays unset, instead of becoming NaN.
float TurnAngle(float angle, float delta) {
    return std::isfinite(angle) ? CamWrapAngle(angle + delta) : angle;
}

}  // namespace

CamSettings *CamGetSettings() {
    // One instance shared by all callers; writes through the returned pointer are seen by each of
    // them.
    static CamSettings s_settings = {CAM_FOV_DEFAULT, 1.0f, 1.0f, 0};
    return &s_settings;
}

float CamWrapAngle(float angle) {
    // Up to three pi, the single turn below is enough. Beyond that fmod first brings the angle
    // within two pi: 10 becomes 3.717, then -2.566. An infinite angle becomes NaN.
    if (angle > kThreePi || angle < -kThreePi)
        angle = std::fmod(angle, kTwoPi);
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// ---- point smoother -------------------------------------------------------------------------

void CamPointSmootherReset(CamPointSmoother *smoother) {
    smoother->current = smoother->goal = {kInf, kInf, kInf};
}

void CamPointSmootherUpdate(CamPointSmoother *smoother, float dt, float speedLimit, float rate,
                            const Coord3f *goal, BOOL snap) {
    // Measured from the previous goal, not from the current point: a goal that leaps snaps, while
    // a point merely lagging behind keeps sliding.
    const Coord3f jump = {goal->x - smoother->goal.x, goal->y - smoother->goal.y, goal->z - smoother->goal.z};
    const float jumpSq = jump.x * jump.x + jump.y * jump.y + jump.z * jump.z;
    // A current point never set (after a reset) cannot slide: it would become NaN.
    if ((snap && jumpSq >= CAM_SNAP_DISTANCE * CAM_SNAP_DISTANCE) || !IsFinite(smoother->current)) {
        smoother->current = smoother->goal = *goal;
        return;
    }
    smoother->goal = *goal;
    // Capped at 1 so a long frame lands on the goal instead of passing it: rate 10 with dt 0.2
    // would give 2.
    const float t = Clamp(rate * dt, 0, 1);
    Coord3f &cur = smoother->current;
    const Coord3f step = {(goal->x - cur.x) * t, (goal->y - cur.y) * t, (goal->z - cur.z) * t};
    const float limit = speedLimit * dt;
    const float stepSq = step.x * step.x + step.y * step.y + step.z * step.z;
    // An infinite limit with dt 0 gives NaN. The comparison is then false and the step, itself
    // zero, is added as it is.
    if (stepSq > limit * limit) {
        Coord3f unit;
        MathFastNormalize3d(&unit, &step);
        cur = {cur.x + unit.x * limit, cur.y + unit.y * limit, cur.z + unit.z * limit};
    } else {
        cur = {cur.x + step.x, cur.y + step.y, cur.z + step.z};
    }
}

// ---- construction ---------------------------------------------------------------------------

void CamRigInit(CamRig *rig, float fov) {
    rig->pitchMode = 1;
    rig->pitchFar = 0.5235988f;    // 30 degrees
    rig->pitchNear = -0.3926991f;  // -22.5 degrees
    rig->curveFar = CAM_DISTANCE_MAX;
    rig->curveNear = CAM_DISTANCE_MIN;
    rig->yaw = kInf;
    rig->pitch = 0;
    rig->distance = 400;
    rig->heightOffset = 0;
    rig->flags = 0;
    rig->m_persistentAngle = kInf;
    rig->persistentPitch = 0.224f;
    rig->persistentDistance = 400;
    rig->rate = kDefaultRate;
    // Infinity reads as "long ago", so waits on these timers are already over at the start, and
    // adding dt leaves it infinite.
    rig->sinceKeyMove = kInf;
    rig->sinceTurn = kInf;
    rig->sinceWorldClick = kInf;
    rig->sinceClickSelect = kInf;
    rig->sinceReset = 0;
    rig->sinceZoom = kInf;
    rig->targetYaw = kInf;
    rig->targetPitch = 0.224f;
    rig->targetDistance = 400;
    rig->maxDistance = CAM_DISTANCE_MAX;
    rig->minDistance = CAM_DISTANCE_MIN;
    rig->targetHeightOffset = 0;
    rig->m_lineList.SetCount(0);
    rig->m_lineList.SetGrowStep(kLineListGrowth);
    // Comes last because it edits flags, which must be set by then, and fills in the fov and the
    // three smoothers.
    CamRigReset(rig, fov);
}

void CamRigReset(CamRig *rig, float fov) {
    rig->flags &= ~CAM_RIG_FREE_LOOK;
    // targetYaw is left alone, so after a reset the next update takes its yaw from the old target,
    // if that was set. CamRigInit makes it infinite too, and then the facing decides.
    rig->yaw = kInf;
    rig->m_persistentAngle = kInf;
    rig->rate = kDefaultRate;
    rig->sinceReset = 0;
    rig->targetHeightOffset = 0;
    rig->fov = rig->targetFov = fov;
    CamPointSmootherReset(&rig->eye);
    CamPointSmootherReset(&rig->mirrorEye);
    CamPointSmootherReset(&rig->target);
}

// ---- the per-frame step ---------------------------------------------------------------------

float CamRigPitchCurve(const CamRig *rig, float distance) {
    // a <= 1 is the base <= 1; nearer than the curve's near end the power would be NaN.
    const float base = distance + 1 - rig->curveNear;
    const float a = base > 1 ? std::pow(base, 0.35f) : 1.0f;
    // The root-like power makes the pitch rise quickly near the close end. For the overview
    // framing at distance 1000, a is 8.81 and b 13.65, so t is 0.62 and the pitch about 36
    // degrees. Equal curve ends give b = 1, and one of the first two branches then avoids dividing
    // by zero.
    const float b = std::pow(rig->curveFar + 1 - rig->curveNear, 0.35f);
    float t;
    if (a <= 1)
        t = 0;
    else if (a >= b)
        t = 1;
    else
        t = (a - 1) / (b - 1);
    return rig->pitchNear + (rig->pitchFar - rig->pitchNear) * t;
}

void CamRigUpdate(CamRig *rig, float dt, float rate, const Coord3f *pivotIn, const float dir[2], float fov) {
    const CamWorld *world = CamWorldGet();

    // 1. The first frame takes its yaw from the facing.
    if (rig->targetYaw == kInf) {
        const bool facing = std::isfinite(dir[0]) && std::isfinite(dir[1]);
        rig->targetYaw = facing ? std::atan2(dir[1], dir[0]) : 0.0f;
    }
    // The first frame starts on its target instead of turning towards it.
    if (rig->yaw == kInf)
        rig->yaw = rig->targetYaw;
    if (rig->m_persistentAngle == kInf)
        rig->m_persistentAngle = rig->targetYaw;
    const float &m_persistentAngle = rig->m_persistentAngle;
    ASSERT(m_persistentAngle != (float)HUGE_VAL);

    // 2. The follow rate: back to the default gradually, any other at once.
    if (rate == kDefaultRate)
        rig->rate += (kDefaultRate - rig->rate) * Clamp(dt, 0, 1);
    else
        rig->rate = rate;
    // One share serves yaw, pitch, distance and height, which therefore settle together: rate 6
    // with dt 0.02 closes 12% of each gap.
    const float s = Clamp(rig->rate * dt, 0, 1);

    // 3.-4. The orbit follows its targets.
    rig->targetDistance = Clamp(rig->targetDistance, rig->minDistance, rig->maxDistance);
    // Must follow the clamp above, since the curve reads the target distance.
    if (rig->pitchMode == 0)
        rig->targetPitch = CamRigPitchCurve(rig, rig->targetDistance);
    rig->yaw = TurnTowards(rig->yaw, rig->targetYaw, s);
    rig->pitch = TurnTowards(rig->pitch, rig->targetPitch, s);
    rig->distance += (rig->targetDistance - rig->distance) * s;
    rig->heightOffset += (rig->targetHeightOffset - rig->heightOffset) * s;

    // 5. Looking up, the eye stays within 60 units below the pivot.
    if (rig->pitchMode == 1 && rig->pitch < 0) {
        // This cosine equals -sin(pitch), the drop per unit of distance. At -30 degrees it is 0.5
        // and allows a distance of 120. The lower bound avoids dividing by almost zero near level,
        // and minDistance wins over the depth limit.
        const float depth = std::max(std::cos(rig->pitch + kHalfPi), 0.001f);
        rig->distance = std::max(rig->minDistance, std::min(rig->distance, kLookUpDepth / depth));
    }

    // 6.-12. The points. A pivot that is not a point (and any point made from it) leaves the
    // smoothers where they were.
    Coord3f pivot = *pivotIn;
    if (IsFinite(pivot)) {
        const bool mapLoaded = world->mapIsLoaded();
        // A negative height offset raises the pivot; the cap keeps it at or above the zero level.
        pivot.z = std::min(pivot.z + rig->heightOffset, kZeroLevel);

        const float c = std::cos(rig->yaw), sn = std::sin(rig->yaw);
        float pitchEye = rig->pitch, pitchMirror = rig->pitch;
        // With ground clearance on, the heights are corrected further down instead.
        if (!(rig->flags & (CAM_RIG_GROUND_CLEARANCE | CAM_RIG_NO_TERRAIN))) {
            const float ahead[2] = {c, sn}, behind[2] = {-c, -sn};
            pitchEye = CamRigLimitPitchByTerrain(rig, ahead, rig->pitch, rig->distance, &pivot);
            // The mirrored eye stands on the other side of the pivot, over different ground, so it
            // gets its own limit.
            pitchMirror = CamRigLimitPitchByTerrain(rig, behind, rig->pitch, rig->distance, &pivot);
        }
        const float d = rig->distance;
        // A positive pitch puts the eye above the pivot: 30 degrees at distance 400 is 346 back
        // and 200 up.
        Coord3f eye = {pivot.x - d * (c * std::cos(pitchEye)), pivot.y - d * (sn * std::cos(pitchEye)),
                       pivot.z - d * std::sin(pitchEye)};
        Coord3f mirror = {pivot.x - d * (-c * std::cos(pitchMirror)), pivot.y - d * (-sn * std::cos(pitchMirror)),
                          pivot.z - d * std::sin(pitchMirror)};

        if ((rig->flags & CAM_RIG_GROUND_CLEARANCE) && !(rig->flags & CAM_RIG_NO_TERRAIN) && mapLoaded) {
            const float eyeXy[2] = {eye.x, eye.y}, mirrorXy[2] = {mirror.x, mirror.y};
            // min only ever raises the eye here; one already higher than the clearance stays.
            eye.z = std::min(eye.z, world->mapGetAltitude(eyeXy) - kGroundClearance);
            mirror.z = std::min(mirror.z, world->mapGetAltitude(mirrorXy) - kGroundClearance);
        }

        // 10. Nothing goes below the zero level: the lower point lifts all three alike.
        float shift = 0;
        // shift is zero or negative and takes the larger lift needed. With eye.z at -5 and
        // mirror.z at 0 it goes from -15 to -20. Moving the pivot as well keeps both viewing
        // angles.
        if (eye.z > kZeroLevel)
            shift = std::min(shift, kZeroLevel - eye.z);
        if (mirror.z > kZeroLevel)
            shift = std::min(shift, kZeroLevel - mirror.z);
        eye.z += shift;
        mirror.z += shift;
        pivot.z += shift;

        // Runs after the shift so that the sight line is tested between the final points. The
        // mirrored eye is not tested.
        if (!(rig->flags & CAM_RIG_NO_COLLISION) && rig->distance > kCollisionMinDistance && mapLoaded) {
            float t;
            // t is used as the fraction of the way from the pivot: 0.4 leaves the eye at 40% of
            // its distance.
            if (world->mapQueryLineOfSight(&pivot, &eye, kSightFlags, &t))
                eye = {pivot.x + (eye.x - pivot.x) * t, pivot.y + (eye.y - pivot.y) * t,
                       pivot.z + (eye.z - pivot.z) * t};
            CamLiftOutOfTerrain(&eye, CAM_LIFT_RADIUS);
        }

        // All three points advance or none, so eye and target stay a matching pair.
        if (IsFinite(eye) && IsFinite(mirror) && IsFinite(pivot)) {
            CamPointSmootherUpdate(&rig->eye, dt, kInf, kSmootherRate, &eye, TRUE);
            CamPointSmootherUpdate(&rig->mirrorEye, dt, kInf, kSmootherRate, &mirror, TRUE);
            CamPointSmootherUpdate(&rig->target, dt, kInf, kSmootherRate, &pivot, TRUE);
        }
    }

    // 13.-14.
    rig->targetFov = fov;
    rig->fov += (rig->targetFov - rig->fov) * Clamp(dt * kFovRate, 0, 1);
    rig->sinceKeyMove += dt;
    rig->sinceTurn += dt;
    rig->sinceWorldClick += dt;
    rig->sinceClickSelect += dt;
    rig->sinceReset += dt;
    rig->sinceZoom += dt;
}

void CamLiftOutOfTerrain(Coord3f *, float) {}

// ---- operations -----------------------------------------------------------------------------

void CamRigTurnYaw(CamRig *rig, float delta, BOOL immediate) {
    rig->targetYaw = TurnAngle(rig->targetYaw, delta);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->m_persistentAngle = rig->targetYaw;
    // An immediate turn makes both yaws equal and needs no unwrapping.
    if (immediate)
        rig->yaw = rig->targetYaw;
    else
        CamRigUnwrapYaw(rig);
}

void CamRigTurnPitch(CamRig *rig, float delta, BOOL immediate) {
    // Turning by hand takes the pitch away from the distance curve until something sets the mode
    // to 0 again, as the CamObserve constructor does.
    rig->pitchMode = 1;
    rig->targetPitch = Clamp(rig->targetPitch + delta, -CAM_PITCH_LIMIT, CAM_PITCH_LIMIT);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->persistentPitch = rig->targetPitch;
    if (immediate)
        rig->pitch = rig->targetPitch;
}

void CamRigZoomBy(CamRig *rig, float delta, BOOL immediate) {
    rig->targetDistance = Clamp(rig->targetDistance + delta, rig->minDistance, rig->maxDistance);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->persistentDistance = rig->targetDistance;
    if (immediate)
        rig->distance = rig->targetDistance;
}

void CamRigSetYawFromDir(CamRig *rig, const float dir[2]) {
    rig->targetYaw = std::atan2(dir[1], dir[0]);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->m_persistentAngle = rig->targetYaw;
    CamRigUnwrapYaw(rig);
}

// Shifts yaw by a full turn, which looks the same, so the difference to the target spans the short
// way: yaw -3 with target 3 becomes 3.283. Unset yaws are left for CamRigUpdate.
void CamRigUnwrapYaw(CamRig *rig) {
    if (!std::isfinite(rig->yaw) || !std::isfinite(rig->targetYaw))
        return;
    if (rig->targetYaw - rig->yaw > kPi)
        rig->yaw += kTwoPi;
    else if (rig->yaw - rig->targetYaw > kPi)
        rig->yaw -= kTwoPi;
}

void CamRigUsePersistent(CamRig *rig) {
    rig->flags |= CAM_RIG_PERSIST;
    // May still be infinite; the next CamRigUpdate then picks a yaw from the facing.
    rig->targetYaw = rig->m_persistentAngle;
    rig->targetDistance = rig->persistentDistance;
    CamRigUnwrapYaw(rig);
}

// Taken from the smoothed points, so it is the direction on screen, which can lag behind rig->yaw.
float CamRigViewYaw(const CamRig *rig) {
    float dx = rig->target.current.x - rig->eye.current.x;
    float dy = rig->target.current.y - rig->eye.current.y;
    // Two unset points subtract to NaN. With -infinity for both differences atan2 still returns a
    // finite angle, -135 degrees.
    if (std::isnan(dx))
        dx = -kInf;
    if (std::isnan(dy))
        dy = -kInf;
    return std::atan2(dy, dx);
}

// Changes the limits only. The next CamRigUpdate clamps the target distance, and the current
// distance then eases into the range.
void CamRigSetRange(CamRig *rig, float minDistance, float maxDistance) {
    rig->minDistance = minDistance;
    rig->maxDistance = maxDistance;
}

// ---- default input --------------------------------------------------------------------------

void CamDefaultInput(CamRig *rig, u32 flags, const float delta[2]) {
    // Turning wins when both input flags are set.
    if (flags & CAM_INPUT_TURN) {
        // 100 input units turn 8 degrees at a settings rate of 1.
        const float factor = kTurnPerInput * CamGetSettings()->rate;
        if (delta[0] != 0)
            CamRigTurnYaw(rig, -delta[0] * factor, TRUE);
        // A purely sideways drag must not get here, since even a zero pitch turn would switch
        // pitchMode to 1.
        if (delta[1] != 0)
            CamRigTurnPitch(rig, -delta[1] * factor, TRUE);
    } else if ((flags & CAM_INPUT_ZOOM) && delta[1] != 0) {
        float scale = 1;
        // Full speed from distance 400 outwards, 0.5 at 212.5, and 0.2 from 100 inwards, so
        // zooming in never stalls. Moving away keeps scale 1.
        if (delta[1] > 0)   // closer: slower near the character
            scale = std::max(kDragZoomMinScale, std::min(1.0f, (rig->targetDistance - kDragZoomNear) / kDragZoomSpan));
        CamRigZoomBy(rig, -delta[1] * kDragZoomPerInput * scale, TRUE);
        rig->sinceZoom = 0;
    }
}

void CamDefaultZoom(CamRig *rig, int steps) {
    // Returning early keeps sinceZoom running when the wheel did not move.
    if (!steps)
        return;
    // Positive steps move closer.
    rig->targetDistance =
        Clamp(rig->targetDistance - (float)steps * CAM_ZOOM_STEP, rig->minDistance, rig->maxDistance);
    if (rig->flags & CAM_RIG_PERSIST)
        rig->persistentDistance = rig->targetDistance;
    // The orbit distance jumps at once; the eye's point smoother still softens what is seen.
    rig->distance = rig->targetDistance;
    rig->sinceZoom = 0;
}
