// The observer cameras: one that follows an agent or a map marker from above, and the overview
// that frames the crowd around it and turns towards the far group.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CamControllerInt.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

// Keeps the camera on an observed agent or map marker. The constructor gives the rig its framing
// and seeds the goal. Each Update then refreshes the goal, slides a point smoother towards it and
// hands the smoothed point to CamRigUpdate as the pivot. The overview variant aims at the average
// position of nearby agents instead, and sets the rig's yaw, pitch and distance targets before
// that last step. z grows downwards here, so raising a point means subtracting from z.
constexpr float kPi = 3.14159265f;
constexpr float kGoalRaise = 100;
constexpr float kObserveRate = 2.5f;
// Equals the rig's default rate, so CamRigUpdate eases its rate towards this value instead of
// taking it at once.
constexpr float kRigRate = 6;
constexpr u32 kCrowdKinds = 0x88;
constexpr float kCrowdRadius = 168;
constexpr float kFarGroupMin = 1000, kFarGroupMax = 2000;
constexpr float kFarGroupLead = 600;
constexpr float kOverviewFar = 2250, kOverviewNear = 500;
constexpr float kOverviewFarFrom = 2000;
constexpr float kYawSettled = 0.19634955f;   // 11.25 degrees
constexpr float kSpeedMax = 2;
constexpr float kUserPause = 2, kUserReturn = 5, kUserIdle = 7;
constexpr float kFollowRate = 0.8f;
constexpr float kFollowLimit = 300;
constexpr float kFollowLimitScale = 6;

// Also the test for "set at all": points that were reset hold infinity.
bool Finite(const Coord3f &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float LengthSq(const Coord3f &a, const Coord3f &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The framing each observer kind asks of the rig.
struct ObserveFraming {
    float minDistance, maxDistance;
    float pitchNear, pitchFar;
    float curveNear, curveFar;
    float distance;
};
// The tilt follows the distance: 15 degrees at 150, rising to 36 degrees at 1400.
constexpr ObserveFraming kObserve = {150, 1400, 0.2617994f, 0.6283185f, 150, 1400, 700};
// 22.5 degrees at 500, rising to 45 degrees at 2250.
constexpr ObserveFraming kOverview = {500, 2250, 0.3926991f, 0.7853982f, 500, 2250, 500};

class CamObserve : public CamController {
public:
    CamObserve(CamRig *rig, const CamControllerArgs *args, const ObserveFraming &framing);
    BOOL Update(CamRig *rig, float dt, u32 agent) override;
    // Takes back the constructor's two flags and its distance range. A target distance outside the
    // restored range is clamped by the next CamRigUpdate.
    void OnDeactivate(CamRig *rig) override {
        rig->flags &= ~(CAM_RIG_NO_COLLISION | CAM_RIG_GROUND_CLEARANCE);
        CamRigSetRange(rig, CAM_DISTANCE_MIN, CAM_DISTANCE_MAX);
    }

protected:
    // The goal: the agent's position raised (and remembered), else the stored goal; false while
    // there is none to use. *live tells whether it came from the agent.
    bool Goal(Coord3f *out, bool *live);

    // 0 when a marker is observed; the goal then stays where the constructor put it.
    u32 m_agent;
    // Last known goal, kept when the agent no longer validates so that the view holds its place.
    Coord3f m_goal;
    CamPointSmoother m_smoother;
};

CamObserve::CamObserve(CamRig *rig, const CamControllerArgs *args, const ObserveFraming &framing)
    : m_agent(args->agent) {
    const CamWorld *world = CamWorldGet();
    rig->minDistance = framing.minDistance;
    rig->maxDistance = framing.maxDistance;
    // Ground clearance makes CamRigUpdate skip the terrain pitch limit and hold the eye's height
    // over the ground instead; no collision skips the line-of-sight pull-in.
    rig->flags |= CAM_RIG_NO_COLLISION | CAM_RIG_GROUND_CLEARANCE;
    if (rig->flags & CAM_RIG_PERSIST) {
        // Leaving the player's own framing.
        rig->pitchNear = framing.pitchNear;
        rig->pitchFar = framing.pitchFar;
        // Mode 0 lets CamRigUpdate derive the pitch from the distance curve each frame.
        rig->pitchMode = 0;
        rig->curveNear = framing.curveNear;
        rig->curveFar = framing.curveFar;
        // With the flag off, later turns and zooms no longer overwrite the persistent values, so
        // CamRigUsePersistent can still bring them back.
        rig->flags &= ~CAM_RIG_PERSIST;
        rig->targetHeightOffset = 0;
        // Starts from the direction the view has now, so taking over causes no turn by itself.
        rig->targetYaw = CamRigViewYaw(rig);
        rig->targetDistance = framing.distance;
        CamRigUnwrapYaw(rig);
    }
    float marker[2];
    if (m_agent && world->avValidate(m_agent)) {
        world->avGetPosition(&m_goal, m_agent);
        m_goal.z -= kGoalRaise;
    } else if (!m_agent && world->charMarkerGet(args->markerId, marker)) {
        m_goal = {marker[0], marker[1], world->mapGetAltitude(marker) - kGoalRaise};
    } else {
        // The agent or marker is gone: stay on what the camera looks at now, or on nothing.
        m_goal = rig->target.current;
        LogMsg(LOG_TYPE_ERROR, "Camera: observed %s %u not found; %s", m_agent ? "agent" : "marker",
               m_agent ? m_agent : args->markerId, Finite(m_goal) ? "the view stays" : "no view");
    }
    m_smoother.goal = m_goal;
    // Starting at the old target makes the view glide to the new goal. If neither point is finite,
    // Goal fails and Update returns before the smoother is used.
    m_smoother.current = Finite(rig->target.current) ? rig->target.current : m_goal;
}

bool CamObserve::Goal(Coord3f *out, bool *live) {
    const CamWorld *world = CamWorldGet();
    *live = m_agent && world->avValidate(m_agent);
    if (*live) {
        world->avGetPosition(&m_goal, m_agent);
        m_goal.z -= kGoalRaise;
    }
    *out = m_goal;
    return Finite(m_goal);
}

BOOL CamObserve::Update(CamRig *rig, float dt, u32 agent) {
    ASSERT(agent == m_agent);
    Coord3f goal;
    bool live;
    if (!Goal(&goal, &live))
        return FALSE;
    CamPointSmootherUpdate(&m_smoother, dt, HUGE_VALF, kObserveRate, &goal, FALSE);
    // Matters only while the rig's target yaw is unset; it then gives a yaw of 90 degrees.
    const float dir[2] = {0, 1};
    CamRigUpdate(rig, dt, kRigRate, &m_smoother.current, dir, CamGetSettings()->fov);
    return TRUE;
}

// ---- the overview (kind 8) -----------------------------------------------------------------------
class CamObserveOverview final : public CamObserve {
public:
    CamObserveOverview(CamRig *rig, const CamControllerArgs *args) : CamObserve(rig, args, kOverview) {
        m_reusableAgentArray.SetGrowStep(64);
    }
    BOOL Update(CamRig *rig, float dt, u32 agent) override;

private:
    // CamAverageAgents empties the array before it returns, so one buffer serves both searches of
    // a frame; the assertion guards that.
    Coord3f Average(const Coord3f &point, float minRadius, float maxRadius, u32 excludeTeam) {
        ASSERT(!m_reusableAgentArray.Count());
        return CamAverageAgents(&m_reusableAgentArray, &point, minRadius, maxRadius, excludeTeam);
    }
    // Must run before the smoother's update: it compares last frame's smoothed point with centre,
    // and the follow limit reads the target distance it sets.
    void Turn(CamRig *rig, float dt, const Coord3f &centre, const Coord3f &lead);

    // Both speeds move by dt per frame within 0 to kSpeedMax, so motion builds up and dies away
    // gradually.
    float m_yawSpeed = 1;
    float m_followSpeed = 1;
    TArray<u32> m_reusableAgentArray;
};

BOOL CamObserveOverview::Update(CamRig *rig, float dt, u32 agent) {
    ASSERT(agent == m_agent);
    const CamWorld *world = CamWorldGet();
    Coord3f centre;
    bool live;
    if (!Goal(&centre, &live))
        return FALSE;
    if (live)
        centre.z += kGoalRaise;   // the agent itself, not the raised goal
    Coord3f crowd = Average(centre, 0, kCrowdRadius, 0);
    // With nobody in range the average is the centre itself, bit for bit, so an exact comparison
    // is enough. Only a differing average is raised.
    if (crowd.x != centre.x || crowd.y != centre.y || crowd.z != centre.z)
        crowd.z -= kGoalRaise;

    // Lead the view towards a far group, in steps of 45 degrees.
    const u32 team = live ? world->agentGetTeamToken(m_agent) : 0;
    const Coord3f group = Average(crowd, kFarGroupMin, kFarGroupMax, team);
    const float gx = group.x - crowd.x, gy = group.y - crowd.y;
    Coord3f lead = crowd;
    // Each agent counted is at least 1000 away, but agents on opposite sides cancel out and their
    // average can lie close by. Then, or with nobody found, lead stays on the crowd.
    if (gx * gx + gy * gy > kFarGroupMin * kFarGroupMin) {
        // Snapping keeps the wanted yaw steady while the group shifts: 0.6 rad is 0.76 steps,
        // rounds to 1 and gives 45 degrees.
        const float angle = std::round(atan2f(gy, gx) / (kPi / 4)) * (kPi / 4);
        lead.x += kFarGroupLead * cosf(angle);
        lead.y += kFarGroupLead * sinf(angle);
    }
    Turn(rig, dt, crowd, lead);

    const float d2 = LengthSq(m_smoother.current, crowd);
    if (d2 <= kCrowdRadius * kCrowdRadius)
        m_followSpeed = std::max(0.0f, m_followSpeed - dt);
    else
        m_followSpeed = std::min(kSpeedMax, m_followSpeed + dt);
    const float zoom = rig->targetDistance / kOverviewNear;
    // The speed limit grows with the square of the zoom: 300 at distance 500, 1200 at 1000, and
    // 1800 from about 1225 on.
    const float limit = kFollowLimit * std::min(kFollowLimitScale, zoom * zoom);
    CamPointSmootherUpdate(&m_smoother, dt, limit, m_followSpeed * kFollowRate, &crowd, FALSE);

    const float dir[2] = {0, 1};
    CamRigUpdate(rig, dt, kRigRate, &m_smoother.current, dir, CamGetSettings()->fov);
    return TRUE;
}

// Turns, tilts and zooms towards the wanted framing, held back for a while after user input.
void CamObserveOverview::Turn(CamRig *rig, float dt, const Coord3f &centre, const Coord3f &lead) {
    const Coord3f &eye = rig->eye.current;
    const float wantYaw = atan2f(lead.y - eye.y, lead.x - eye.x);
    // Zooms out while the smoothed point is still 2000 or more from the crowd, and back in once it
    // has caught up.
    const float wantDistance =
        LengthSq(m_smoother.current, centre) >= kOverviewFarFrom * kOverviewFarFrom ? kOverviewFar : kOverviewNear;
    const float wantPitch = CamRigPitchCurve(rig, wantDistance);

    // Before the first view there is no eye or yaw to turn from.
    const float error = CamWrapAngle(wantYaw - rig->targetYaw);
    // An infinite target yaw comes out of CamWrapAngle as NaN, which would otherwise spread into
    // targetYaw.
    const bool turnable = std::isfinite(error);
    if (turnable && std::fabs(error) <= kYawSettled)
        m_yawSpeed = std::max(0.0f, m_yawSpeed - dt);
    else
        m_yawSpeed = std::min(kSpeedMax, m_yawSpeed + dt);

    // Weight of the automatic framing: 0 until sinceTurn passes 2, 0.5 at 4.5, and 1 from 7 on,
    // where the ramp ends without a jump. The first test also handles the infinite start value.
    const float w = rig->sinceTurn >= kUserIdle ? 1 : std::max(0.0f, rig->sinceTurn - kUserPause) / kUserReturn;
    if (turnable) {
        // Turns by a share of the error, capped at 1 so a long frame cannot overshoot. Speed 2,
        // weight 0.5 and dt 0.02 close 2% of it.
        rig->targetYaw = CamWrapAngle(rig->targetYaw + std::min(1.0f, m_yawSpeed * w * dt) * error);
        if (rig->flags & CAM_RIG_PERSIST)
            rig->m_persistentAngle = rig->targetYaw;
        CamRigUnwrapYaw(rig);
    }
    const float step = std::min(1.0f, w * dt);
    // Mode 1 stops CamRigUpdate from replacing this eased pitch with the curve's value.
    rig->pitchMode = 1;
    rig->targetPitch = std::clamp(rig->targetPitch + step * (wantPitch - rig->targetPitch), -CAM_PITCH_LIMIT,
                                  CAM_PITCH_LIMIT);
    rig->targetDistance = std::clamp(rig->targetDistance + step * (wantDistance - rig->targetDistance),
                                     rig->minDistance, rig->maxDistance);
    if (rig->flags & CAM_RIG_PERSIST) {
        rig->persistentPitch = rig->targetPitch;
        rig->persistentDistance = rig->targetDistance;
    }
}

}  // namespace

// An agent takes precedence over a marker when both are given. Every kind other than the overview
// gets the plain observer.
std::unique_ptr<CamController> CamObserveCreate(u32 kind, CamRig *rig, const CamControllerArgs *args) {
    // Without an agent or a marker there is nothing to observe.
    if (!args->agent && !args->markerId)
        return nullptr;
    if (kind == CAM_KIND_OBSERVE_OVERVIEW)
        return std::make_unique<CamObserveOverview>(rig, args);
    return std::make_unique<CamObserve>(rig, args, kObserve);
}

// Averages the agents whose horizontal distance lies between the two radii; height plays no part
// in the choice but is averaged too. Returns the point itself when none qualifies.
Coord3f CamAverageAgents(TArray<u32> *reusable, const Coord3f *point, float minRadius, float maxRadius,
                         u32 excludeTeam) {
    const CamWorld *world = CamWorldGet();
    const float bounds[4] = {point->x - maxRadius, point->y - maxRadius, point->x + maxRadius, point->y + maxRadius};
    world->avEnumAgentsInRect(bounds, kCrowdKinds, reusable);
    Coord3f sum = {0, 0, 0};
    unsigned count = 0;
    for (u32 agent : *reusable) {
        Coord3f p;
        world->avGetPosition(&p, agent);
        const float dx = p.x - point->x, dy = p.y - point->y;
        const float d2 = dx * dx + dy * dy;
        // The rectangle's corners reach beyond the circle: with radius 168, an agent offset by
        // (150, 150) is enumerated but is 212 away.
        if (d2 < minRadius * minRadius || d2 > maxRadius * maxRadius)
            continue;
        if (excludeTeam && world->agentGetTeamToken(agent) == excludeTeam)
            continue;
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        ++count;
    }
    // Emptied ahead of both returns, as the overview's assertion requires.
    reusable->SetCount(0);
    if (!count)
        return *point;
    return {sum.x / float(count), sum.y / float(count), sum.z / float(count)};
}
