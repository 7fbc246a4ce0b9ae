// The controllers that frame the player's character: the follow camera, the stick, key and
// mouse-move cameras of walking, and the duo camera; their common pivot and the auto zoom-in.
#include <algorithm>
#include <cmath>

#include "Client/Ui/Game/CamControllerInt.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

// Share of the agent's height at which the pivot sits.
constexpr float kHeightFactor = 0.92f;
constexpr float kHeightFactorLow = 0.33f;   // characters flagged to be framed low
constexpr u32 kAgentFlagLowFrame = 0x2000;
constexpr float kHighViewAhead = 150;
constexpr float kHighViewAbove = 180;
constexpr float kRaisedPivotAbove = 80;
constexpr float kHighViewMin = 400, kHighViewMax = 550;
constexpr float kFirstPersonMin = 1, kFirstPersonMax = 2;
constexpr float kSettle = 0.25f;   // seconds after a turn or reset before the camera swings back
// Seconds since the last selecting click and the last world click before the automatic zoom may
// start.
constexpr float kAutoZoomIdle = 60;
constexpr float kAutoZoomStop = 275;
constexpr float kAutoZoomSpeed = 5;
constexpr float kTurnUnit = 0.0013962634f;   // radians per input unit
constexpr float kRateFollow = 6;
constexpr float kRateStick = 0.7f;
constexpr float kRateStickHold = 8;
constexpr float kRateKey = 8;
constexpr float kRateMouse = 0.8f;
constexpr u32 kDuoTeamToken = 0x6E6F6E63;
constexpr u32 kDuoKindPartner = 0x80;
constexpr u32 kDuoKindOther = 8;
constexpr float kDuoMin = 600, kDuoMax = 800;
constexpr float kDuoSkew = -0.2007129f;   // -11.5 degrees

// The orbit centre and the agent's facing in the ground plane.
struct Pivot {
    Coord3f point;
    float facing[2];
};

// The point the follow controllers orbit; false when there is no agent to frame.
bool FramePivot(u32 agent, BOOL highView, BOOL raisedPivot, float heightFactor, Pivot *out) {
    const CamWorld *world = CamWorldGet();
    if (!agent || !world->avValidate(agent))
        return false;
    Coord3f position;
    world->avGetPosition(&position, agent);
    world->avGetDirection(out->facing, agent);
    out->point = position;
    // The high view wins when both skills are active. Up is negative z: an agent 100 high at z 0
    // gets its normal pivot at -92, the raised one at -80, and the high view at -180 and 150 units
    // ahead.
    if (highView) {
        out->point.x += kHighViewAhead * out->facing[0];
        out->point.y += kHighViewAhead * out->facing[1];
        out->point.z -= kHighViewAbove;
    } else if (raisedPivot) {
        out->point.z -= kRaisedPivotAbove;
    } else {
        out->point.z -= heightFactor * world->avGetHeight(agent);
    }
    return true;
}

// First person outranks the high view. Callers repeat this each update, since skills and first
// person can change between frames.
void SetRange(CamRig *rig, BOOL highView, bool firstPerson) {
    if (firstPerson)
        CamRigSetRange(rig, kFirstPersonMin, kFirstPersonMax);
    else if (highView)
        CamRigSetRange(rig, kHighViewMin, kHighViewMax);
    else
        CamRigSetRange(rig, CAM_DISTANCE_MIN, CAM_DISTANCE_MAX);
}

// Both timers must have run out; a recent turn or a recent reset alone keeps the camera from
// swinging.
bool Settled(const CamRig *rig) {
    return rig->sinceTurn >= kSettle && rig->sinceReset >= kSettle;
}

// Turns to the way the controlled character was last told to move.
void TurnToHeading(CamRig *rig) {
    // A character without a heading yields a zero direction, which leaves the yaw alone.
    float heading[2];
    CamWorldGet()->charGetMoveDirection(heading);
    CamTurnToDir(rig, heading);
}

// While the user neither zoomed nor clicked, the camera creeps in to a middle distance.
void AutoZoomIn(CamRig *rig, float dt) {
    // The zoom timer must be infinite, so any finite time since a zoom blocks the creep. At
    // distance 400 a frame of 0.02 seconds moves 0.1 closer; at 275.04 the step shrinks to 0.04,
    // so it ends on 275 without passing it.
    if (rig->sinceClickSelect >= kAutoZoomIdle && rig->sinceWorldClick >= kAutoZoomIdle &&
        std::isinf(rig->sinceZoom) && rig->sinceZoom > 0 && rig->targetDistance > kAutoZoomStop)
        CamRigZoomBy(rig, std::max(-kAutoZoomSpeed * dt, kAutoZoomStop - rig->targetDistance), FALSE);
}

// follow: the last input was a keyboard move; swing: the camera has swung behind the heading.
bool DecideFollow(const CamRig *rig, BOOL *swing) {
    // Smaller times are more recent, and a tie goes to the turn or click. Here swing is recomputed
    // from scratch, so a view turned away from the heading clears it.
    if (rig->sinceTurn <= rig->sinceKeyMove || rig->sinceWorldClick <= rig->sinceKeyMove) {
        *swing = CamYawMatchesHeading(rig);
        return false;
    }
    *swing = *swing || CamYawMatchesHeading(rig);
    // During keyboard movement swing stays set once the yaw has met the heading, even if the
    // character then turns; that lets the camera keep following through curves.
    return true;
}

bool FirstPersonOn() {
    return CamGetFirstPerson()->on != 0;
}

// The controllers whose framing the high-view and raised-pivot skills change.
class CamFraming : public CamController {
public:
    void OnBuffAdd(u32 skillId) override { SetSkill(skillId, TRUE); }
    void OnBuffRemove(u32 skillId) override { SetSkill(skillId, FALSE); }

protected:
    // Other skills pass through without effect.
    void SetSkill(u32 skillId, BOOL on) {
        if (skillId == CAM_SKILL_HIGH_VIEW)
            m_highView = on;
        else if (skillId == CAM_SKILL_RAISED_PIVOT)
            m_raisedPivot = on;
    }

    // Kept apart from the raised pivot, so when the high view ends a raised pivot still active
    // takes over again.
    BOOL m_highView = FALSE;
    BOOL m_raisedPivot = FALSE;
};

// ---- the follow camera (kind 0) ------------------------------------------------------------------
class CamFollow final : public CamFraming {
public:
    CamFollow(CamRig *rig, u32 lookAtAgent);
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Restores a normal range even if first person is on.
    void OnDeactivate(CamRig *rig) override { SetRange(rig, m_highView, false); }
    // The turn is applied first, so the character gets the new yaw as its direction. In free look
    // the camera turns alone.
    void OnInput(CamRig *rig, u32 flags, const float delta[2]) override {
        CamDefaultInput(rig, flags, delta);
        if (!(rig->flags & CAM_RIG_FREE_LOOK))
            CamMoveAlongYaw(rig);
    }
    void OnZoom(CamRig *rig, int steps) override;

private:
    u32 m_lookAtAgent;
    // Starts set, so a keyboard move follows the character at once, without waiting for the yaw to
    // match.
    BOOL m_swing = TRUE;
};

// Turns to the heading only if the player has not turned or reset the view within the last quarter
// second; otherwise the persistent view stays.
CamFollow::CamFollow(CamRig *rig, u32 lookAtAgent) : m_lookAtAgent(lookAtAgent) {
    CamRigUsePersistent(rig);
    if (Settled(rig))
        TurnToHeading(rig);
}

BOOL CamFollow::Update(CamRig *rig, float dt, u32 agent) {
    // Comes first because leaving first person changes the distance and the range used further
    // down.
    CamFirstPersonTick(this, rig, dt);
    const CamWorld *world = CamWorldGet();
    Pivot pivot;
    // The flags are read after the agent has been validated; an invalid agent takes the normal
    // factor and is turned away by FramePivot.
    const float factor = agent && world->avValidate(agent) && (world->avGetFlags(agent) & kAgentFlagLowFrame)
                             ? kHeightFactorLow
                             : kHeightFactor;
    if (!FramePivot(agent, m_highView, m_raisedPivot, factor, &pivot))
        return FALSE;
    float rate = kRateFollow;
    // With a valid look-at agent the yaw comes from the pair and the rate becomes 3; the follow
    // logic is then skipped, and m_swing keeps its last value.
    if (!CamSetYawBetween(rig, agent, m_lookAtAgent, &rate)) {
        const bool follow = DecideFollow(rig, &m_swing);
        const BOOL behind = CamBehindPreferred();
        if (behind || (follow && m_swing)) {
            // The character's direction is set to its facing, but the camera turns along only if
            // it prefers to stay behind or the character moved recently. Turning on the spot thus
            // does not drag the view round.
            world->charSetMoveDirection(pivot.facing);
            if (behind || world->charMovedRecently())
                CamTurnToDir(rig, pivot.facing);
        }
    }
    SetRange(rig, m_highView, FirstPersonOn());
    CamRigUpdate(rig, dt, rate, &pivot.point, pivot.facing, CamGetSettings()->fov);
    return TRUE;
}

// In first person, zoom-in steps are dropped and zoom-out steps gather in exit, where
// CamFirstPersonTick judges them on the next update.
void CamFollow::OnZoom(CamRig *rig, int steps) {
    CamFirstPerson *fp = CamGetFirstPerson();
    if (fp->on) {
        if (steps < 0)
            fp->exit += float(-steps);
        return;
    }
    CamDefaultZoom(rig, steps);
    CamMoveAlongYaw(rig);
    // The step must be inwards, so a zoom out that leaves the distance at its minimum does not
    // enter first person. The comparison is exact: the zoom has to land precisely on the limit.
    if (steps > 0 && rig->targetDistance == CAM_DISTANCE_MIN) {
        fp->on = TRUE;
        fp->exit = 0;
    }
}

// ---- the mouse-move camera (kind 6) and the stick camera (kind 4) built on it ---------------------
class CamMouseMove : public CamFraming {
public:
    explicit CamMouseMove(CamRig *rig) { CamRigUsePersistent(rig); }
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Freezes the yaw at what is on screen, so the next controller does not inherit a
    // half-finished swing.
    void OnDeactivate(CamRig *rig) override {
        CamKeepViewYaw(rig);
        SetRange(rig, m_highView, false);
    }
    // Turning and zooming by the player do nothing here; CamStickMove brings back turning but
    // inherits the empty OnZoom.
    void OnInput(CamRig *, u32, const float *) override {}
    void OnZoom(CamRig *, int) override {}
};

// Once settled, the yaw goal is the agent's facing on every frame, approached at the low mouse
// rate for a soft swing.
BOOL CamMouseMove::Update(CamRig *rig, float dt, u32 agent) {
    Pivot pivot;
    if (!FramePivot(agent, m_highView, m_raisedPivot, kHeightFactor, &pivot))
        return FALSE;
    if (Settled(rig))
        CamTurnToDir(rig, pivot.facing);
    AutoZoomIn(rig, dt);
    SetRange(rig, m_highView, false);
    CamRigUpdate(rig, dt, kRateMouse, &pivot.point, pivot.facing, CamGetSettings()->fov);
    return TRUE;
}

class CamStickMove final : public CamMouseMove {
public:
    CamStickMove(CamRig *rig, u32 lookAtAgent);
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Unlike its base, this keeps the first-person range when first person is on.
    void OnDeactivate(CamRig *rig) override {
        CamKeepViewYaw(rig);
        SetRange(rig, m_highView, FirstPersonOn());
    }
    void OnInput(CamRig *rig, u32, const float delta[2]) override;

private:
    u32 m_lookAtAgent;
    // Whether the view was held on the last update; the change to held is what freezes the yaw.
    BOOL m_swing;
};

CamStickMove::CamStickMove(CamRig *rig, u32 lookAtAgent) : CamMouseMove(rig), m_lookAtAgent(lookAtAgent) {
    // Seeded with the present state, so a controller that starts out holding does not count its
    // first update as a change.
    m_swing = CamHoldView(rig);
}

BOOL CamStickMove::Update(CamRig *rig, float dt, u32 agent) {
    Pivot pivot;
    if (!FramePivot(agent, m_highView, m_raisedPivot, kHeightFactor, &pivot))
        return FALSE;
    float rate = kRateStick;
    if (!CamSetYawBetween(rig, agent, m_lookAtAgent, &rate)) {
        const BOOL hold = CamHoldView(rig);
        // While not held, the yaw goal follows the facing at the slow rate. On the first held
        // frame the goal is pulled back to the present view, ending the swing; later held frames
        // leave it to the player's own turns.
        if (!hold) {
            CamTurnToDir(rig, pivot.facing);
        } else {
            rate = kRateStickHold;
            if (!m_swing)
                CamKeepViewYaw(rig);
        }
        m_swing = hold;
    }
    SetRange(rig, m_highView, FirstPersonOn());
    CamRigUpdate(rig, dt, rate, &pivot.point, pivot.facing, CamGetSettings()->fov);
    return TRUE;
}

// The camera stick turns smoothly, whatever the input flags say.
void CamStickMove::OnInput(CamRig *rig, u32, const float delta[2]) {
    // The look-at agent decides the yaw, so the stick is ignored for as long as one was given at
    // construction.
    if (m_lookAtAgent)
        return;
    const float rate = CamGetSettings()->rate;
    // Both axes are negated. An input of 10 at rate 1 turns by about -0.014 radians, or 0.8
    // degrees. A zero axis is skipped, so it makes no turn call.
    if (delta[0] != 0)
        CamRigTurnYaw(rig, -delta[0] * kTurnUnit * rate, FALSE);
    if (delta[1] != 0)
        CamRigTurnPitch(rig, -delta[1] * kTurnUnit * rate, FALSE);
}

// ---- the key-move camera (kind 5) ----------------------------------------------------------------
class CamKeyMove final : public CamFraming {
public:
    explicit CamKeyMove(CamRig *rig) { CamRigUsePersistent(rig); }
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Keeps first person's range across the switch, where CamFollow and CamMouseMove return to a
    // normal one.
    void OnDeactivate(CamRig *rig) override { SetRange(rig, m_highView, FirstPersonOn()); }
    void OnInput(CamRig *rig, u32 flags, const float delta[2]) override {
        CamDefaultInput(rig, flags, delta);
        if (!(rig->flags & CAM_RIG_FREE_LOOK))
            CamMoveAlongYaw(rig);
    }
    // Leaves first person by the same gathered steps as CamFollow, but does not enter it and does
    // not redirect the character.
    void OnZoom(CamRig *rig, int steps) override {
        CamFirstPerson *fp = CamGetFirstPerson();
        if (!fp->on)
            CamDefaultZoom(rig, steps);
        else if (steps < 0)
            fp->exit += float(-steps);
    }
};

BOOL CamKeyMove::Update(CamRig *rig, float dt, u32 agent) {
    CamFirstPersonTick(this, rig, dt);
    Pivot pivot;
    if (!FramePivot(agent, m_highView, m_raisedPivot, kHeightFactor, &pivot))
        return FALSE;
    // In free look the player's view is left alone even while the character walks elsewhere.
    if (Settled(rig) && !(rig->flags & CAM_RIG_FREE_LOOK))
        TurnToHeading(rig);
    AutoZoomIn(rig, dt);
    SetRange(rig, m_highView, FirstPersonOn());
    CamRigUpdate(rig, dt, kRateKey, &pivot.point, pivot.facing, CamGetSettings()->fov);
    return TRUE;
}

// ---- the duo camera (kind 9) ---------------------------------------------------------------------
class CamDuo final : public CamController {
public:
    explicit CamDuo(CamRig *rig) {
        CamRigUsePersistent(rig);
        rig->maxDistance = CAM_DISTANCE_MAX;
        rig->minDistance = CAM_DISTANCE_MIN;
        m_agents.SetGrowStep(64);
    }
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    void OnInput(CamRig *rig, u32 flags, const float delta[2]) override {
        // Releases the pitch before the input is applied, so the same input already acts in the
        // new mode.
        FreePitch(rig);
        CamDefaultInput(rig, flags, delta);
    }
    void OnZoom(CamRig *rig, int steps) override {
        FreePitch(rig);
        CamDefaultZoom(rig, steps);
    }

private:
    // Changes mode 0 alone, so a mode set later is kept.
    static void FreePitch(CamRig *rig) {
        if (rig->pitchMode == 0)
            rig->pitchMode = 1;
    }
    u32 FindPartner(u32 agent);

    BOOL m_swing = FALSE;
    TArray<u32> m_agents;
};

// The partner of the duo set, else any agent of the other kind; never the player itself.
u32 CamDuo::FindPartner(u32 agent) {
    // Runs on each update, so a partner who appears or leaves is noticed within a frame. The first
    // match in each list wins; 0 means none was found.
    const CamWorld *world = CamWorldGet();
    u32 partner = 0;
    m_agents.SetCount(0);
    world->avEnumAgents(kDuoKindPartner, &m_agents);
    for (u32 id : m_agents)
        if (id != agent && world->agentGetTeamToken(id) == kDuoTeamToken) {
            partner = id;
            break;
        }
    // The list is emptied first so that agents of the first kind cannot be picked in the second
    // pass.
    if (!partner) {
        m_agents.SetCount(0);
        world->avEnumAgents(kDuoKindOther, &m_agents);
        for (u32 id : m_agents)
            if (id != agent) {
                partner = id;
                break;
            }
    }
    m_agents.SetCount(0);
    return partner;
}

BOOL CamDuo::Update(CamRig *rig, float dt, u32 agent) {
    Pivot pivot;
    if (!FramePivot(agent, FALSE, FALSE, kHeightFactor, &pivot))
        return FALSE;
    const CamWorld *world = CamWorldGet();
    const u32 partner = FindPartner(agent);
    const bool follow = DecideFollow(rig, &m_swing);
    const float fov = CamGetSettings()->fov;
    // Alone, the player is framed like a normal follow pivot at the full range. The character's
    // direction may still be set, but the yaw is not turned.
    if (!partner || !world->avValidate(partner)) {
        if (follow && m_swing)
            world->charSetMoveDirection(pivot.facing);
        CamRigSetRange(rig, CAM_DISTANCE_MIN, CAM_DISTANCE_MAX);
        CamRigUpdate(rig, dt, kRateFollow, &pivot.point, pivot.facing, fov);
        return TRUE;
    }
    CamRigSetRange(rig, kDuoMin, kDuoMax);
    Coord3f player, other;
    world->avGetPosition(&player, agent);
    world->avGetPosition(&other, partner);
    // The pivot is already lifted by this amount, so the partner's position gets the same lift.
    // With both at z 0 and the player 100 high, the middle lies at -92. The partner's own height
    // is not used.
    const float raise = kHeightFactor * world->avGetHeight(agent);
    const Coord3f mid = {(pivot.point.x + other.x) / 2, (pivot.point.y + other.y) / 2,
                         (pivot.point.z + other.z - raise) / 2};
    const float dx = other.x - player.x, dy = other.y - player.y;
    // Rotates the line from player to partner by the skew, so the camera looks past the line
    // instead of straight along it. A partner 100 away on +x gives a direction of about (98, -20).
    const float c = cosf(kDuoSkew), s = sinf(kDuoSkew);
    const float dir[2] = {dx * c - dy * s, dx * s + dy * c};
    // The yaw turns towards the pair only during keyboard movement and after the player's last
    // turn or reset has settled; at other times the view stays free.
    if (follow && Settled(rig))
        CamTurnToDir(rig, dir);
    CamRigUpdate(rig, dt, kRateFollow, &mid, dir, fov);
    return TRUE;
}

}  // namespace

std::unique_ptr<CamController> CamFollowCreate(u32 kind, CamRig *rig, const CamControllerArgs *args) {
    switch (kind) {
    case CAM_KIND_STICK_MOVE:
        return std::make_unique<CamStickMove>(rig, args->lookAtAgent);
    case CAM_KIND_KEY_MOVE:
        return std::make_unique<CamKeyMove>(rig);
    case CAM_KIND_MOUSE_MOVE:
        return std::make_unique<CamMouseMove>(rig);
    case CAM_KIND_DUO:
        return std::make_unique<CamDuo>(rig);
    // Any kind not listed above becomes the follow camera, CAM_KIND_FOLLOW among them.
    default:
        return std::make_unique<CamFollow>(rig, args->lookAtAgent);
    }
}
