// Agent copies: creation, straight segments, detours round obstacles and agents, rotations,
// the one timer per copy, removal and deletion.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Engine/Agent/AgentInt.h"

namespace {

// Infinity has three jobs here: in m_angle it means the angle must be derived from m_direction, in
// the time searches it means no event found, and a target angle of plus or minus infinity means a
// turn with no final angle.
const float INF = std::numeric_limits<float>::infinity();
// Event checks beyond this many ms ahead are simply checked again then.
const u32 EVENT_CAP_MS = 60000;
// An obstacle time above this many seconds does not fit the clock: never.
const float OBSTACLE_NEVER_S = 536870.9375f;
// Detours allowed in a row. Obstacles and agents share m_detourCount, and a segment straight to
// the target sets it back to 0.
const u32 MAX_DETOURS = 6;

float DistSq(float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    return dx * dx + dy * dy;
}

// The negated test sends a NaN length down the same path as zero. Callers that ignore the result
// then work with a zero vector, so a velocity or dot product built from it is zero too.
bool Normalise(float out[2], float x, float y) {
    float length = std::sqrt(x * x + y * y);
    if (!(length > 0)) {
        out[0] = out[1] = 0;
        return false;
    }
    out[0] = x / length;
    out[1] = y / length;
    return true;
}

// Planes are not compared, so two points stacked on different planes count as the same; Create
// tests the planes separately for that reason.
bool SamePosition(const AgentPoint &a, const AgentPoint &b) {
    return a.x == b.x && a.y == b.y;
}

// Into [-PI, PI] by one step of 2 PI.
float Wrap(float a) {
    // A single step is enough only for inputs within [-3 PI, 3 PI], so larger angles need an fmod
    // first. For example 3.5 becomes 3.5 - 6.283 = -2.783.
    if (a > AGENT_PI)
        a -= 2 * AGENT_PI;
    else if (a < -AGENT_PI)
        a += 2 * AGENT_PI;
    return a;
}

// Seconds to whole ms: capped, rounded up, at least 1.
u32 EventMs(double seconds) {
    // Rounding up keeps an event from firing before its condition holds: 0.0123 s gives 13 ms, and
    // 0 s gives 1.
    double ms = std::ceil(seconds * 1000.0);
    // The negated comparison also catches infinity and NaN, which must not reach the cast to u32
    // below.
    if (!(ms < EVENT_CAP_MS))
        return EVENT_CAP_MS;
    return ms < 1 ? 1 : (u32)ms;
}

// The next id set in a candidate set after `after`, or -1.
int NextId(const CBitArray &set, int after) {
    // Starting from -1 gives bit 0. After id 34 the search starts at word 1 with the mask ~0u <<
    // 3, which hides ids 32 to 34.
    unsigned next = (unsigned)(after + 1);
    return set.FindNextSet(next / 32, ~0u << (next % 32));
}

// Zero means no event is set. The signed difference keeps the order right when the ms clock wraps:
// event 0xFFFFFFFE at t = 5 differs by 7, so it is due.
bool Due(u32 event, u32 t) {
    return event && (int)(t - event) >= 0;
}

}  // namespace

AgentObject *AgentRequire(u32 world, AgentId agent) {
    const std::vector<AgentObject *> &array = AgentGetContext()->world[world].agentArray;
    ASSERT(agent < array.size());
    ASSERT(array[agent]);
    return array[agent];
}

// Each copy reads the clock of its own world. The sync and client clocks can differ, so times of
// one copy must not be compared with the other's without care.
u32 AgentObject::Now() const {
    return AgentGetContext()->world[m_world].timerQueue.GetTime();
}

// ---- position, direction, angle ----------------------------------------------------------------
AgentPoint AgentObject::ExtrapolatePoint(u32 t) const {
    if (!AgentPointValid(m_point))
        return m_point;
    const float *dims = AgentGetContext()->worldDims;
    // The difference is taken as signed because m_timeLastUpdate can lie ahead of t; the point
    // then falls behind its start instead of flying far ahead. A velocity of 300 over 250 ms adds
    // 75 units.
    float dt = (float)(int)(t - m_timeLastUpdate) * 0.001f;
    AgentPoint out = {m_point.x + m_velocity[0] * dt, m_point.y + m_velocity[1] * dt, m_point.plane,
                      nullptr};
    // Clamping keeps the result inside the world's bounds, so one axis can stand still at an edge
    // while the other goes on.
    out.x = std::clamp(out.x, dims[0], dims[2]);
    out.y = std::clamp(out.y, dims[1], dims[3]);
    return out;
}

// From the stop time on, the exact segment end is returned, since plain extrapolation would run
// past it. With no stop time set the point comes from the velocity alone.
AgentPoint AgentObject::PointAt(u32 t) const {
    if (m_timeStopMovement && (int)(t - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return ExtrapolatePoint(t);
}

// Fills the cached angle when needed, which is why it is not const. While a rotation runs, the
// result is the angle at m_timeLastUpdate plus the turn since then. It does not stop at the target
// angle by itself, so callers must not ask for a time after m_timeStopRotation if they want the
// final angle.
float AgentObject::AngleAt(u32 t) {
    if (m_angle == INF)
        m_angle = std::atan2(m_direction[1], m_direction[0]);
    float a = m_angle;
    if (!m_timeStopRotation)
        return a;
    // The sign of the wrapped difference picks the shorter way round; m_rotationRate itself holds
    // no direction.
    float rate = Wrap(m_targetAngle - a) < 0 ? -m_rotationRate : m_rotationRate;
    // With an infinite target there is no shorter way, so the sign of the infinity gives the
    // direction.
    if (std::isinf(m_targetAngle))
        rate = m_targetAngle < 0 ? -m_rotationRate : m_rotationRate;
    float turned = a + rate * 0.001f * (float)(int)(t - m_timeLastUpdate);
    // A long turn can pass several full circles; fmod brings it within 2 PI so that Wrap's single
    // step suffices.
    return Wrap(std::fmod(turned, 2 * AGENT_PI));
}

void AgentObject::DirectionAt(float out[2], u32 t) {
    if (m_timeStopRotation) {
        // A time after the end of the rotation is pulled back to that end, or the direction would
        // swing past the target.
        u32 at = (int)(t - m_timeStopRotation) > 0 ? m_timeStopRotation : t;
        float theta = AngleAt(at);
        out[0] = std::cos(theta);
        out[1] = std::sin(theta);
        return;
    }
    out[0] = m_direction[0];
    out[1] = m_direction[1];
}

// Folds the motion since m_timeLastUpdate into the stored point and angle and restarts both from
// now. It must run before a velocity, rotation rate or stop time is replaced, otherwise the time
// already passed would be recomputed with the new values. Point and angle share the one time
// stamp, so they have to advance together.
void AgentObject::Settle() {
    u32 now = Now();
    if (IsMoving()) {
        // At the segment's end this is its end point exactly, not the floored extrapolation.
        m_point = PointAt(now);
        AgentGetContext()->world[m_world].cellMap.AssertInside(m_point);
    }
    if (m_timeStopRotation) {
        m_angle = AngleAt(now);
        m_direction[0] = std::cos(m_angle);
        m_direction[1] = std::sin(m_angle);
    }
    // This comes last because PointAt and AngleAt above still measure from the old time stamp.
    m_timeLastUpdate = now;
}

void AgentObject::ApplyFacing(const float direction[2], u32 mode) {
    // A true result drops the cached angle, and AngleAt later derives it again from m_direction.
    if (AgentApplyFacing(m_direction, direction, mode))
        m_angle = INF;
}

float AgentObject::CombinedRadiusSq(const AgentObject &other) const {
    float r;
    // Team mates of the same definition may come closer, down to twice the smaller team radius,
    // unless one of them targets the other. Token 0 is no team. Other pairs of one definition keep
    // its radius as an extra gap: two bounding radii of 12 with a definition radius of 80 give
    // 104. The rule is symmetric, so both agents of a pair get the same distance.
    if (m_agentDef == other.m_agentDef && m_teamToken && m_teamToken == other.m_teamToken &&
        m_targetAgent != other.m_id && other.m_targetAgent != m_id)
        r = 2 * std::min(m_teamRadius, other.m_teamRadius);
    else if (m_agentDef == other.m_agentDef)
        r = m_boundingRadius + other.m_boundingRadius + AgentGetContext()->def[m_agentDef].radius;
    else
        r = m_boundingRadius + other.m_boundingRadius;
    return r * r;
}

// Mixes the raw float bits, so equal states give equal codes, while different states may still
// collide: swapping x and y changes nothing, and equal x and y cancel out.
u32 AgentObject::PositionCode() const {
    return std::bit_cast<u32>(m_point.x) ^ std::bit_cast<u32>(m_point.y) ^ m_point.plane ^
           std::bit_cast<u32>(m_velocity[0]) ^ std::bit_cast<u32>(m_velocity[1]);
}

// Copies outside the client world post nothing. The value that goes with a move or a rotation is
// sent once and then zeroed, so a second notification of the same kind carries 0 until a new value
// is stored.
void AgentObject::PostMove(u32 code, AgentId other) {
    if (m_world != WORLD_CLIENT)
        return;
    u32 value = code == AGENT_NOTIFY_STOPPED || code == AGENT_NOTIFY_ARRIVED ? m_moveNotifyValue
                                                                               : m_rotateNotifyValue;
    AgentNotifyPost(code, m_id, other, value);
    if (code == AGENT_NOTIFY_STOPPED || code == AGENT_NOTIFY_ARRIVED)
        m_moveNotifyValue = 0;
    else
        m_rotateNotifyValue = 0;
}

// ---- segments ----------------------------------------------------------------------------------
void AgentObject::StartSegment(const AgentPoint &point, bool detour, bool applyFacing) {
    ASSERT(AgentPointValid(point));
    ASSERT(AgentPointValid(m_point));
    AgentGetContext()->world[m_world].cellMap.AssertInside(point);
    // Elapsed motion has to be booked under the old velocity before the segment, rotation and
    // velocity below are overwritten.
    Settle();
    u32 now = m_timeLastUpdate;
    if (AgentGetMapProcs()->isPointValid(&m_point))
        m_lastValidPoint = m_point;
    // Without this flag a new segment cancels a running turn; Settle has already stored the angle
    // reached so far.
    if (!(m_flags & AGENT_FLAG_TURN_WHILE_MOVING)) {
        m_rotationRate = m_targetAngle = 0;
        m_timeStopRotation = 0;
    }
    if (detour) {
        // The flag tells OnTimer that the end of this segment is not the target and that the way
        // to the target must be resumed there.
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOUR;
        m_detourCount = 0;
    }
    m_segmentPoint = point;
    float dx = point.x - m_point.x, dy = point.y - m_point.y;
    float distSq = dx * dx + dy * dy;
    // A distance of at most one unit is not worth a velocity. The agent snaps to the end, and the
    // stop time one ms ahead lets OnTimer handle the end of the segment as usual.
    if (distSq <= 1) {
        m_point = point;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = AgentTimeAt(now + 1);
        return;
    }
    float speed = m_maxSpeed * m_moveSpeed;
    float unit[2];
    Normalise(unit, dx, dy);
    if (!(speed > 0)) {
        // A rooted agent stands where it is and keeps its target for a later speed.
        m_velocity[0] = m_velocity[1] = 0;
        // No stop time is set because the end would never be reached at this speed. m_targetPoint
        // stays valid, so SetMaxSpeed can start the move again.
        m_timeStopMovement = 0;
        m_timeCellChange = m_timeObstacleEvent = 0;
        if (applyFacing)
            ApplyFacing(unit, m_facing);
        TrackOnMovement(this);
        return;
    }
    // Stop time and velocity come from the same distance and speed, so extrapolation reaches the
    // end point at about the time PointAt switches to it.
    m_timeStopMovement = AgentTimeAt(now + AgentDurationMs(std::sqrt(distSq), speed));
    m_velocity[0] = unit[0] * speed;
    m_velocity[1] = unit[1] * speed;
    // Detours, and the return from them in OnTimer, pass false here so that a sidestep does not
    // turn the agent.
    if (applyFacing)
        ApplyFacing(unit, m_facing);
    TrackOnMovement(this);
}

// Replaces any current move or detour and returns the delay to the next timer event in ms, or -1
// when none is left.
int AgentObject::MoveTo(const AgentPoint &target, AgentId targetAgent, int plane) {
    ASSERT(IsInWorld());
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    // Settle on the old segment before it is replaced.
    Settle();
    // A plane of -1 keeps the current one.
    if (plane != -1)
        m_point.plane = (u32)plane;
    m_segmentPoint = m_targetPoint = target;
    m_targetAgent = targetAgent;
    StartSegment(target, false, true);
    u32 t = m_timeLastUpdate;
    // Cells come first because the obstacle query is clipped to m_bodyCells and the contact search
    // reads m_reachCells. The velocity is new, so old contact times are worthless and both contact
    // checks recompute everything.
    UpdateCells(t, m_point);
    CheckObstacles(t, m_point);
    CheckContacts(t, m_point, true, false);
    CheckIncoming(t, m_point, true, false);
    return Reschedule(t);
}

void AgentObject::SetMoveParams(float moveSpeed, u32 facing) {
    ASSERT(IsInWorld());
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    ASSERT(!(facing & ~AGENT_FACING_MASK));
    m_moveSpeed = moveSpeed;
    m_facing = facing;
    // The velocity is left alone for now. A following MoveTo takes up the new values and clears
    // the flag; without one, OnTimer issues the move again itself.
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

void AgentObject::SetMaxSpeed(float maxSpeed) {
    ASSERT(maxSpeed >= 0);
    Settle();
    m_maxSpeed = maxSpeed;
    // Issuing the move again recomputes velocity and stop time, which also frees an agent that
    // stood rooted at speed 0. A halted agent has no valid target and stays put.
    if (IsInWorld() && AgentPointValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

// Ends the move and forgets its target, so that a later speed change cannot revive it. Cells, the
// contact time and the timer entry are not refreshed here; that is left to the callers.
void AgentObject::HaltAt(const AgentPoint &point) {
    ASSERT(AgentPointValid(point));
    Settle();
    m_velocity[0] = m_velocity[1] = 0;
    m_point = point;
    m_segmentPoint = m_targetPoint = AGENT_INVALID_POSITION;
    m_targetAgent = 0;
    if (AgentGetMapProcs()->isPointValid(&point))
        m_lastValidPoint = point;
    m_timeCellChange = m_timeObstacleEvent = m_timeStopMovement = 0;
    TrackOnMovement(this);
}

void AgentObject::Stop() {
    if (!IsInWorld())
        return;
    PostMove(AGENT_NOTIFY_STOPPED, 0);
    Settle();
    HaltAt(m_point);
    ASSERT(m_timeLastUpdate == Now());
    // Other moving agents had timed their contact against a moving body; now that it stands still
    // they may hit it sooner.
    CheckIncoming(m_timeLastUpdate, m_point, true, false);
}

// Places the agent at once, ending a move if there is one. An agent that is not moving may be
// given an invalid point, which takes it out of the cells.
void AgentObject::SetPoint(const AgentPoint &point) {
    if (IsMoving()) {
        HaltAt(point);
    } else {
        m_point = point;
        if (AgentPointValid(point) && AgentGetMapProcs()->isPointValid(&point))
            m_lastValidPoint = point;
        TrackOnMovement(this);
    }
    u32 now = Now();
    UpdateCells(now, m_point);
    m_timeObstacleEvent = 0;
    CheckContacts(now, m_point, true, true);
    // Forced, because a jump can put this agent inside another one's contact distance even while
    // the two are moving apart.
    CheckIncoming(now, m_point, true, true);
    Reschedule(now);
}

void AgentObject::SetFlags(u32 flags) {
    u32 old = m_flags;
    // Callers can neither set nor clear the internal flags, which carry the copy's own state such
    // as a detour or pending removal.
    m_flags = (flags & ~AGENT_INTERNAL_FLAGS) | (old & AGENT_INTERNAL_FLAGS);
    // The exclusive or leaves the bit set only if visibility flipped. Visibility decides whether
    // the body is registered in the cells, so other flag changes need no further work.
    if (!((old ^ m_flags) & AGENT_FLAG_INVISIBLE) || !IsInWorld())
        return;
    // A standing agent can go through SetPoint, which registers the cells and checks contacts. A
    // moving one cannot, since SetPoint would halt it.
    if (!IsMoving()) {
        SetPoint(m_point);
        return;
    }
    // Moving: register the cells anew and keep going.
    Settle();
    u32 t = m_timeLastUpdate;
    UpdateCells(t, m_point);
    CheckContacts(t, m_point, true, false);
    CheckIncoming(t, m_point, true, false);
    Reschedule(t);
}

void AgentObject::SetTeamToken(u32 token) {
    m_teamToken = token;
    if (m_world == WORLD_CLIENT)
        AgentNotifyPost(AGENT_NOTIFY_TEAM_TOKEN, m_id, 0, token);
}

// ---- rotation ----------------------------------------------------------------------------------
void AgentObject::EndRotation(bool notify) {
    if (notify)
        PostMove(AGENT_NOTIFY_ROTATION_STOPPED, 0);
    // The turn made so far is stored while rate and stop time are still set; clearing them first
    // would lose it.
    Settle();
    m_rotationRate = m_targetAngle = 0;
    m_timeStopRotation = 0;
}

void AgentObject::StopRotation() {
    if (!IsInWorld())
        return;
    EndRotation(true);
}

// Starts a turn toward an angle at a given rate, or an open-ended one for an infinite angle, which
// runs for the longest allowed duration. A moving agent ignores the call unless it may turn while
// moving.
void AgentObject::RotateTo(float angle, float rate) {
    if (IsMoving() && !(m_flags & AGENT_FLAG_TURN_WHILE_MOVING))
        return;
    // Settle under the rotation that ran so far, then take the new one from here.
    Settle();
    m_targetAngle = angle;
    m_rotationRate = rate;
    // The subtraction below needs a real angle, and Settle fills it in only when a rotation was
    // running.
    if (m_angle == INF)
        m_angle = std::atan2(m_direction[1], m_direction[0]);
    // The shorter way counts: from 3.0 to -3.0 the difference of -6 wraps to about 0.283 rad, a
    // small turn through PI.
    u32 duration = std::isinf(angle) ? AGENT_MAX_DURATION_MS
                                     : AgentDurationMs(std::fabs(Wrap(angle - m_angle)), rate);
    m_timeStopRotation = AgentTimeAt(m_timeLastUpdate + duration);
    Reschedule(m_timeLastUpdate);
}

// ---- cells, obstacles, agents ------------------------------------------------------------------
void AgentObject::ReregisterCells() {
    // With both rectangles forgotten, UpdateCells registers the whole circle as new. The id is not
    // taken out of its former cells here, so the cell map must no longer hold it.
    m_bodyCells = m_reachCells = AgentCellRect{};
    u32 now = Now();
    UpdateCells(now, ExtrapolatePoint(now));
    Reschedule(now);
}

bool AgentObject::UpdateCells(u32 t, const AgentPoint &point) {
    AgentContext *context = AgentGetContext();
    AgentCellMap &cells = context->world[m_world].cellMap;
    // Half the definition's radius goes to each side, so two agents of one definition have
    // touching circles exactly at their contact distance: 40 + 12 on each side makes the 104 that
    // CombinedRadiusSq gives for them.
    float r = 0.5f * context->def[m_agentDef].radius + m_boundingRadius;
    bool inWorld = IsInWorld() && AgentPointValid(point);
    // Layer 0 holds bodies that others can run into, layer 1 the reach of agents that look for
    // bodies. An invisible agent leaves layer 0 but stays in layer 1, so it still finds others.
    bool body = inWorld && !(m_flags & AGENT_FLAG_INVISIBLE);
    AgentCellRect circle = inWorld ? AgentCellMap::RectOfCircle(point.x, point.y, r) : AgentCellRect{};
    int changed = cells.MoveRect(0, m_id, &m_bodyCells, body ? circle : AgentCellRect{});
    changed |= cells.MoveRect(1, m_id, &m_reachCells, inWorld ? circle : AgentCellRect{});
    m_timeCellChange = 0;
    // An agent without velocity crosses no cell edge, so no event is needed.
    if (!inWorld || (m_velocity[0] == 0 && m_velocity[1] == 0))
        return changed != 0;
    // A last update ahead of the clock (a server's time) puts the point behind its start, held at
    // a world edge the velocity leads away from: it would be due again every few milliseconds
    // until then. Its cells are looked at again once the clock reaches it.
    if ((int)(m_timeLastUpdate - t) > 0) {
        m_timeCellChange = m_timeLastUpdate;
        return changed != 0;
    }
    // Body and reach share the circle here; the distance to the circle's own rectangle edge keeps
    // an agent at the map's border from counting a clamped edge it has already passed.
    double seconds = INF;
    const float pos[2] = {point.x, point.y};
    const i8 lo[2] = {circle.x0, circle.y0}, hi[2] = {circle.x1, circle.y1};
    const float *dims = context->worldDims;
    for (int axis = 0; axis < 2; ++axis) {
        float v = m_velocity[axis];
        // Held at the world's edge, the point no longer moves along this axis.
        if (v == 0 || (v > 0 && pos[axis] >= dims[axis + 2]) || (v < 0 && pos[axis] <= dims[axis]))
            continue;
        // The leading edge of the circle counts, not its centre. With a cell edge at 384, a
        // position of 300, r = 52 and v = 128, 32 units remain, which gives 0.25 s or 250 ms.
        float distance = v > 0 ? hi[axis] * CELL_SIZE - (pos[axis] + r)
                               : (pos[axis] - r) - lo[axis] * CELL_SIZE;
        // The axis that crosses first decides. A distance that rounding made negative counts as 0
        // and so becomes the next ms.
        seconds = std::min(seconds, (double)std::max(distance, 0.0f) / std::fabs((double)v));
    }
    if (seconds < INF)
        m_timeCellChange = AgentTimeAt(t + EventMs(seconds));
    return changed != 0;
}

// Looks for a point to the side of the current motion from which the obstacle can be passed.
// Returns the invalid position when there is no way, and the caller decides what happens then.
AgentPoint AgentObject::FindDetour(const AgentPoint &point, const float center[2], float combinedSq) {
    if (!AgentPointValid(m_targetPoint) || SamePosition(m_targetPoint, point))
        return AGENT_INVALID_POSITION;
    // The target itself lies within contact distance, so no sidestep could ever reach it.
    if (DistSq(m_targetPoint.x, m_targetPoint.y, center[0], center[1]) < combinedSq)
        return AGENT_INVALID_POSITION;
    float n[2];
    // This is the unit normal to the right of the line to the target. In s it gives the centre's
    // distance from that line: negative to the left, positive to the right.
    Normalise(n, m_targetPoint.y - point.y, point.x - m_targetPoint.x);
    float combined = std::sqrt(combinedSq);
    float s = n[0] * center[0] + n[1] * center[1] - (n[0] * point.x + n[1] * point.y);
    // A contact found a hair ahead of time can lie a little wider than the contact distance.
    float offset = combined + 10 - std::min(std::fabs(s), combined + 1);
    float side[2];
    // A centre on the left sends the agent right, otherwise left, so that it moves away from the
    // obstacle and takes the shorter way round.
    if (s < 0)
        Normalise(side, m_velocity[1], -m_velocity[0]);
    else
        Normalise(side, -m_velocity[1], m_velocity[0]);
    AgentPoint detour = {point.x + side[0] * offset, point.y + side[1] * offset, point.plane, nullptr};
    const float *dims = AgentGetContext()->worldDims;
    // Written as a negated range check so that a NaN coordinate is rejected as well.
    if (!(detour.x >= dims[0] && detour.x <= dims[2] && detour.y >= dims[1] && detour.y <= dims[3]))
        return AGENT_INVALID_POSITION;
    const AgentMapProcs *procs = AgentGetMapProcs();
    if (!procs->isPointValid(&detour) || !CanMoveToward(point, detour))
        return AGENT_INVALID_POSITION;
    const float vector[2] = {detour.x - point.x, detour.y - point.y};
    unsigned count = 0;
    AgentPoint walk[4];
    // The straight walk to the detour point must yield at least one point and stay on the starting
    // plane, since the detour is walked as a plain straight segment.
    procs->pathWalk(&point, vector, 1, 4, &count, walk);
    if (!count)
        return AGENT_INVALID_POSITION;
    for (unsigned i = 0; i < count; ++i)
        if (walk[i].plane != point.plane)
            return AGENT_INVALID_POSITION;
    return detour;
}

bool AgentObject::CanMoveToward(const AgentPoint &from, const AgentPoint &to) {
    AgentContext *context = AgentGetContext();
    AgentWorld &world = context->world[m_world];
    float dir[2];
    Normalise(dir, to.x - from.x, to.y - from.y);
    CBitArray &set = *world.cellMap.Query(&context->moveScratch, 0, m_bodyCells);
    u32 now = Now();
    for (int id = NextId(set, -1); id >= 0; id = NextId(set, id)) {
        if ((AgentId)id == m_id)
            continue;
        AgentObject *other = world.agentArray[id];
        if (!other)
            continue;
        AgentPoint op = other->PointAt(now);
        float to2[2];
        float distSq = DistSq(from.x, from.y, op.x, op.y);
        // An agent at exactly the same spot lies in no direction, so it cannot block one.
        if (!Normalise(to2, op.x - from.x, op.y - from.y))
            continue;
        // A dot product above 0.5 means within 60 degrees of the direction. Only an agent ahead
        // that already overlaps blocks the way; later contacts are left to CheckContacts.
        if (dir[0] * to2[0] + dir[1] * to2[1] > 0.5f && distSq < CombinedRadiusSq(*other))
            return false;
    }
    float speed = m_maxSpeed * m_moveSpeed;
    const float velocity[2] = {dir[0] * speed, dir[1] * speed};
    const float clip[4] = {m_bodyCells.x0 * CELL_SIZE, m_bodyCells.y0 * CELL_SIZE,
                           m_bodyCells.x1 * CELL_SIZE, m_bodyCells.y1 * CELL_SIZE};
    float center[2], radius;
    float time = AgentGetMapProcs()->queryObstacle(&from.x, velocity, m_boundingRadius, clip, center,
                                                   &radius);
    // Less than half a ms is what CheckObstacles rounds to an immediate hit, so such a detour
    // would fail at once. A NaN counts as a free way.
    return !(time < 0.0005f);
}

// Schedules the next obstacle hit, or deals with one that is due now by halting or detouring, and
// loops because the new motion needs a query of its own. Returns true if a hit was dealt with; the
// caller must then read m_point again.
bool AgentObject::CheckObstacles(u32 t, AgentPoint point) {
    bool handled = false;
    for (;;) {
        if (!IsMoving() || !(m_flags & AGENT_FLAG_SOLID)) {
            m_timeObstacleEvent = 0;
            return handled;
        }
        // The search covers just the cells the body occupies. Obstacles beyond them are found
        // later, because OnTimer repeats this check whenever the cells change.
        const float clip[4] = {m_bodyCells.x0 * CELL_SIZE, m_bodyCells.y0 * CELL_SIZE,
                               m_bodyCells.x1 * CELL_SIZE, m_bodyCells.y1 * CELL_SIZE};
        float center[2] = {0, 0}, radius = 0;
        float time = AgentGetMapProcs()->queryObstacle(&point.x, m_velocity, m_boundingRadius, clip,
                                                       center, &radius);
        // The map's answer is data: a NaN is never, a negative time is now.
        if (std::isnan(time) || time > OBSTACLE_NEVER_S) {
            m_timeObstacleEvent = 0;
            return handled;
        }
        // Rounded to the nearest ms, so 0.0004 s is a hit now and 0.0007 s an event in 1 ms.
        u32 ms = (u32)std::lround(std::max(time, 0.0f) * 1000.0f);
        if (ms > 0) {
            m_timeObstacleEvent = AgentTimeAt(t + ms);
            return handled;
        }
        handled = true;
        float combined = m_boundingRadius + radius;
        if (!(m_flags & AGENT_FLAG_KEEP_DETOURING) &&
            DistSq(m_targetPoint.x, m_targetPoint.y, center[0], center[1]) < combined * combined) {
            // The target lies under the obstacle.
            PostMove(AGENT_NOTIFY_STOPPED, 0);
            HaltAt(point);
            continue;
        }
        if (m_detourCount++ < MAX_DETOURS) {
            AgentPoint detour = FindDetour(point, center, combined * combined);
            if (AgentPointValid(detour)) {
                StartSegment(detour, true, false);
                point = m_point;
                // The next pass clips its query to m_bodyCells, so the cells must match the new
                // segment first.
                UpdateCells(t, point);
                continue;
            }
        }
        // With no detour left or found, the agent keeps its present segment. An agent contact in
        // the same position halts it instead.
        m_timeObstacleEvent = 0;
        return handled;
    }
}

// Finds the first contact with a solid body ahead of this moving agent and resolves one that
// exists already. Without recomputeAll the time already scheduled is kept as the limit, and just a
// sooner contact replaces it. With forced, pairs moving apart are looked at too.
bool AgentObject::CheckContacts(u32 t, AgentPoint point, bool recomputeAll, bool forced) {
    AgentContext *context = AgentGetContext();
    AgentWorld &world = context->world[m_world];
    bool handled = false;
restart:
    double best = INF;
    if (!recomputeAll && m_timeRadiusEvent)
        best = std::max((int)(m_timeRadiusEvent - t), 0) * 0.001;
    bool found = false;
    if (IsMoving() && (m_flags & AGENT_FLAG_SOLID)) {
        float dir[2];
        Normalise(dir, m_velocity[0], m_velocity[1]);
        CBitArray &set = *world.cellMap.Query(&context->contactScratch, 0, m_reachCells);
        for (int id = NextId(set, -1); id >= 0; id = NextId(set, id)) {
            AgentObject *other = world.agentArray[id];
            if ((AgentId)id == m_id || !other || !(other->m_flags & AGENT_FLAG_SOLID))
                continue;
            AgentPoint op = other->PointAt(t);
            const float p[2] = {op.x - point.x, op.y - point.y};
            const float v[2] = {other->m_velocity[0] - m_velocity[0],
                                other->m_velocity[1] - m_velocity[1]};
            // A positive dot product of relative position and relative velocity means the distance
            // is growing, so no contact lies ahead.
            if (!forced && p[0] * v[0] + p[1] * v[1] > 0)
                continue;
            float toOther[2];
            // Bodies more than 60 degrees off the direction of travel are ignored, which lets an
            // agent slide past or walk away from a neighbour it touches.
            if (!Normalise(toOther, p[0], p[1]) || dir[0] * toOther[0] + dir[1] * toOther[1] <= 0.5f)
                continue;
            float combinedSq = CombinedRadiusSq(*other);
            if (p[0] * p[0] + p[1] * p[1] < combinedSq) {
                handled = true;
                // Touching the agent it was sent to is an arrival, posted with that agent's id;
                // touching another one calls for a detour.
                if ((AgentId)id == m_targetAgent) {
                    PostMove(AGENT_NOTIFY_ARRIVED, (AgentId)id);
                    HaltAt(point);
                } else {
                    AgentPoint detour = AGENT_INVALID_POSITION;
                    // The position test stands first, so an agent already at its target uses up no
                    // detour.
                    if (!SamePosition(m_targetPoint, m_point) && m_detourCount++ <= MAX_DETOURS - 1) {
                        const float center[2] = {op.x, op.y};
                        detour = FindDetour(point, center, combinedSq);
                    }
                    if (AgentPointValid(detour)) {
                        StartSegment(detour, true, false);
                        CheckObstacles(t, m_point);
                        UpdateCells(t, m_point);
                    } else {
                        PostMove(AGENT_NOTIFY_STOPPED, 0);
                        HaltAt(point);
                    }
                }
                point = m_point;
                // Velocity and position have changed, so times found so far are void. The loop
                // ends because each restart either uses up a detour or halts the agent, and a
                // halted one skips the search.
                goto restart;
            }
            float time = AgentContactTime(p, v, std::sqrt(combinedSq));
            if (time < best) {
                best = time;
                found = true;
            }
        }
    }
    // A sooner contact is stored; failing that, a time kept from before is written back. Otherwise
    // the event is cleared, so an agent that stopped has none.
    if (found || (!recomputeAll && m_timeRadiusEvent && best < INF))
        m_timeRadiusEvent = AgentTimeAt(t + EventMs(best));
    else
        m_timeRadiusEvent = 0;
    return handled;
}

// The mirror of CheckContacts: finds moving agents whose reach covers this body and brings their
// contact events forward. It resolves nothing itself; each of them does that in its own timer
// call.
void AgentObject::CheckIncoming(u32 t, const AgentPoint &point, bool recomputeAll, bool forced) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recomputeAll)
        return;
    if (!(m_flags & AGENT_FLAG_SOLID) || !AgentPointValid(point))
        return;
    AgentContext *context = AgentGetContext();
    AgentWorld &world = context->world[m_world];
    CBitArray &set = *world.cellMap.Query(&context->contactScratch, 1, m_bodyCells);
    for (int id = NextId(set, -1); id >= 0; id = NextId(set, id)) {
        AgentObject *other = world.agentArray[id];
        if ((AgentId)id == m_id || !other || !other->IsMoving() ||
            !(other->m_flags & AGENT_FLAG_SOLID))
            continue;
        AgentPoint op = other->PointAt(t);
        // CheckContacts ignores a pair at one spot for lack of a direction, so scheduling an event
        // for it would lead nowhere.
        if (SamePosition(op, point))
            continue;
        // This agent as the other one sees it.
        const float p[2] = {point.x - op.x, point.y - op.y};
        const float v[2] = {m_velocity[0] - other->m_velocity[0], m_velocity[1] - other->m_velocity[1]};
        if (!forced && p[0] * v[0] + p[1] * v[1] > 0)
            continue;
        float combinedSq = other->CombinedRadiusSq(*this);
        // An overlap that exists already gives time 0, which EventMs turns into the next ms.
        float time = p[0] * p[0] + p[1] * p[1] < combinedSq ? 0.0f
                                                            : AgentContactTime(p, v, std::sqrt(combinedSq));
        if (!(time < INF))
            continue;
        u32 at = AgentTimeAt(t + EventMs(time));
        // Events are moved earlier but not later. One that has become too early is harmless, since
        // the other agent recomputes its contacts when it fires.
        if (!other->m_timeRadiusEvent || (int)(at - other->m_timeRadiusEvent) < 0) {
            other->m_timeRadiusEvent = at;
            other->Reschedule(t);
        }
    }
}

// ---- the timer ---------------------------------------------------------------------------------
int AgentObject::Reschedule(u32 t) {
    bool any = false;
    u32 delay = 0xFFFFFFFF;
    // Times come from the server too: one already passed is due at the next ms, never re-armed
    // behind the clock.
    auto until = [t](u32 at) { return (int)(at - t) < 0 ? 1u : at - t; };
    if (m_timeStopMovement) {
        any = true;
        // Stop times of moves and turns are not rounded to shared firings, because a late end
        // would show in the position or angle.
        delay = std::min(until(m_timeStopMovement), AGENT_MAX_DURATION_MS);
    }
    if (m_timeStopRotation) {
        any = true;
        delay = std::min(delay, until(m_timeStopRotation));
    }
    // Cell, obstacle and contact events wait for the next time whose low six bits are ones, so
    // that thousands of agents share a few firings. Before a last update ahead of the clock (a
    // server's time) the point sits behind its start, held at a world edge: events found there
    // wait for that time, or they would come due again every firing until then.
    for (u32 event : {m_timeCellChange, m_timeObstacleEvent, m_timeRadiusEvent}) {
        if (event) {
            any = true;
            if ((int)(m_timeLastUpdate - event) > 0 && (int)(m_timeLastUpdate - t) > 0)
                event = m_timeLastUpdate;
            // Setting the low six bits rounds up to the end of a 64 ms slot: events at 970 and
            // 1010 both fire at 1023.
            delay = std::min(delay, until(event | 63));
        }
    }
    AgentTimerQueue &queue = AgentGetContext()->world[m_world].timerQueue;
    if (!any) {
        if (IsLinked())
            m_queue->Remove(m_heapIndex);
        return -1;
    }
    queue.Set(this, t + delay);
    return (int)delay;
}

void AgentObject::OnTimer() {
    // Events are judged by the time the timer was set for, not by the clock, so a late call still
    // handles what was due then.
    u32 t = m_targetMs;
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    if (m_flags & INTERNAL_FLAG_MOVEMENT_STALE) {
        // New move parameters with no move after them: go on toward the target with them.
        m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
        if (IsMoving() && IsInWorld() && AgentPointValid(m_targetPoint)) {
            MoveTo(m_targetPoint, m_targetAgent, -1);
            return;
        }
    }
    // The position is taken before the steps below replace segment, velocity and stop time.
    AgentPoint point = PointAt(t);
    bool ended = false;
    if (Due(m_timeStopMovement, t)) {
        ended = true;
        ASSERT(AgentPointValid(point) && AgentPointValid(m_segmentPoint) && AgentPointValid(m_targetPoint));
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            StartSegment(m_targetPoint, false, false);
        } else {
            ASSERT(DistSq(point.x, point.y, m_targetPoint.x, m_targetPoint.y) <= 1);
            HaltAt(m_targetPoint);
            // Reaching a point is posted with agent 0, unlike the arrival at a target agent in
            // CheckContacts.
            PostMove(AGENT_NOTIFY_ARRIVED, 0);
        }
        point = m_point;
    }
    if (Due(m_timeStopRotation, t)) {
        // A finite target is taken as it is, which avoids rounding left over from the turn. An
        // open-ended turn has none, so its angle is computed here, while the stop time and rate
        // still exist.
        float theta = std::isinf(m_targetAngle) ? AngleAt(m_timeStopRotation) : m_targetAngle;
        // Cleared before Settle, which would otherwise turn the agent further, up to the present
        // clock.
        m_timeStopRotation = 0;
        Settle();
        m_angle = theta;
        m_direction[0] = std::cos(theta);
        m_direction[1] = std::sin(theta);
        m_rotationRate = m_targetAngle = 0;
        PostMove(AGENT_NOTIFY_ROTATION_DONE, 0);
    }
    // The order matters: cells feed the obstacle query, and a detour found there changes the
    // motion that the contact checks work with. Each step runs only if its event is due or an
    // earlier step changed something.
    bool cellsChanged = (Due(m_timeCellChange, t) || ended) && UpdateCells(t, point);
    bool obstacle = (Due(m_timeObstacleEvent, t) || ended || cellsChanged) && CheckObstacles(t, point);
    if (obstacle)
        point = m_point;
    bool contact = false;
    if (Due(m_timeRadiusEvent, t) || ended) {
        contact = CheckContacts(t, point, true, false);
    } else if (cellsChanged || obstacle) {
        // New cells alone can add candidates but do not void the scheduled contact, so it is kept
        // as a limit. After an obstacle was handled the motion may be new and everything is
        // recomputed.
        contact = CheckContacts(t, point, obstacle, false);
    } else {
        Reschedule(t);
        return;
    }
    if (contact)
        point = m_point;
    if (ended)
        CheckIncoming(t, point, true, false);
    else if (cellsChanged || obstacle || contact)
        CheckIncoming(t, point, obstacle || contact, false);
    Reschedule(t);
}

// ---- creation and removal ----------------------------------------------------------------------
AgentObject *AgentObject::Create(u32 world, const AgentMsgCreate &params) {
    AgentContext *context = AgentGetContext();
    AgentObject *agent = new AgentObject;
    agent->m_id = params.agent;
    agent->m_orderKey = params.agent;
    agent->m_world = world;
    agent->m_agentClass = params.agentClass;
    agent->m_agentDef = params.agentDef;
    // Internal flags in the message are dropped; the copy sets its own below.
    agent->m_flags = params.flags & ~AGENT_INTERNAL_FLAGS;
    agent->m_direction[0] = params.direction[0];
    agent->m_direction[1] = params.direction[1];
    agent->m_angle = INF;
    agent->m_facing = params.facing & AGENT_FACING_MASK;
    agent->m_maxSpeed = params.maxSpeed;
    agent->m_moveSpeed = params.moveSpeed;
    agent->m_boundingRadius = params.boundingRadius;
    agent->m_teamToken = params.teamToken;
    agent->m_teamRadius = params.teamRadius;
    agent->m_timeLastUpdate = params.lastUpdate;
    ASSERT(agent->m_teamRadius <= agent->m_boundingRadius);

    std::vector<AgentObject *> &array = context->world[world].agentArray;
    if (array.size() <= params.agent)
        array.resize(params.agent + 1, nullptr);
    // An id must be free before it is used again; the destructor empties the slot.
    ASSERT(!array[params.agent]);
    array[params.agent] = agent;
    TrackAddAgent(params.agent);

    // Just the sync copy creates the client's object and registers its callback, so an agent with
    // copies in both worlds gets one of each. Remove and the destructor follow the same split.
    if (world == WORLD_SYNC) {
        ASSERT(params.agentDef < AGENT_MAX_DEF_COUNT);
        AgentClassFactoryFunc factory = context->def[params.agentDef].classFactoryFunc;
        ASSERT(factory);
        AgentNotifyFunc notify = nullptr;
        void *clientObject = nullptr;
        float radius[3] = {};
        u32 mask[3] = {};
        factory(params.agent, params.agentClass, 0, &notify, &clientObject, radius, mask);
        // This client's factories give no visibility bands.
        ASSERT(!radius[0] && !radius[1] && !radius[2]);
        AgentNotifyRegister(params.agent, notify, clientObject);
        AgentNotifyPost(AGENT_NOTIFY_CREATE, params.agent, 0, 0);
    }

    const AgentPoint point = {params.position[0], params.position[1], params.plane, nullptr};
    // An agent without a valid position exists in the array but has no cells, events or timer.
    if (!AgentPointValid(point))
        return agent;
    agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
    agent->m_point = agent->m_lastValidPoint = point;
    u32 now = agent->Now();
    if (params.stopTime) {
        agent->m_detourCount = params.detourCount;
        agent->m_velocity[0] = params.velocity[0];
        agent->m_velocity[1] = params.velocity[1];
        agent->m_segmentPoint = {params.segment[0], params.segment[1], params.segmentPlane, nullptr};
        agent->m_targetPoint = {params.target[0], params.target[1], params.targetPlane, nullptr};
        agent->m_targetAgent = params.targetAgent;
        // A segment the server says ended already ends at the next ms.
        agent->m_timeStopMovement =
            (int)(params.stopTime - now) > 0 ? params.stopTime : AgentTimeAt(now + 1);
        // A segment that ends somewhere other than the target must be a detour, and without the
        // flag OnTimer would treat its end as the arrival.
        if (!SamePosition(agent->m_targetPoint, agent->m_segmentPoint) ||
            params.targetPlane != params.segmentPlane)
            agent->m_flags |= INTERNAL_FLAG_DETOUR;
    }
    if (params.rotationEnd)
        agent->m_timeStopRotation =
            (int)(params.rotationEnd - now) > 0 ? params.rotationEnd : AgentTimeAt(now + 1);
    const AgentPoint at = agent->ExtrapolatePoint(now);
    agent->UpdateCells(now, at);
    // Obstacle and contact checks are marked as due now and left to the first timer call, so
    // creation itself neither halts the agent nor starts a detour.
    agent->m_timeObstacleEvent = agent->m_timeRadiusEvent = AgentTimeAt(now);
    agent->CheckIncoming(now, at, true, false);
    agent->Reschedule(now);
    return agent;
}

void AgentObject::Remove() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    // The present position is worked out while the move is still intact; SetPoint then halts the
    // agent there.
    AgentPoint point = AgentPointValid(m_point) ? PointAt(Now()) : m_point;
    // With this flag cleared first, UpdateCells inside SetPoint takes the agent out of both cell
    // layers.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    SetPoint(point);
    if (m_world == WORLD_SYNC)
        AgentNotifyPost(AGENT_NOTIFY_DESTROY, m_id, 0, 0);
    // From here on OnTimer and a second Remove return at once, and the destructor insists on this
    // flag.
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

AgentObject::~AgentObject() {
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    if (!m_id)
        return;  // freed with its context
    AgentContext *context = AgentGetContext();
    if (m_world == WORLD_SYNC)
        AgentNotifyUnregister(m_id);
    std::vector<AgentObject *> &array = context->world[m_world].agentArray;
    ASSERT(m_id < array.size() && array[m_id] == this);
    array[m_id] = nullptr;
    TrackRemoveAgent(m_id);
}

void AgentObject::ShiftClock(u32 shift) {
    // Zero stands for no event and must stay zero. The times and m_timeLastUpdate move by the same
    // amount, so the remaining durations and the extrapolated position do not change. The entry in
    // the timer queue is not moved here.
    for (u32 *time : {&m_timeCellChange, &m_timeObstacleEvent, &m_timeRadiusEvent, &m_timeStopMovement,
                      &m_timeStopRotation})
        if (*time)
            *time = AgentTimeAt(*time + shift);
    m_timeLastUpdate += shift;
}

// ---- resynchronisation -------------------------------------------------------------------------
void AgentObject::ResyncFrom(AgentObject *sync, bool withRotation) {
    AgentContext *context = AgentGetContext();
    u32 syncTime = context->world[WORLD_SYNC].timerQueue.GetTime();
    u32 clientTime = Now();
    if (IsMoving())
        Stop();
    AgentPoint syncPoint = sync->PointAt(syncTime);
    if (!AgentPointValid(syncPoint))
        return;  // a sync copy never placed has nothing to follow
    SetPoint(syncPoint);
    // The sync move is worth following if this clock is not behind the sync clock and the segment
    // has not ended by now.
    bool syncSegmentLive = (int)(clientTime - syncTime) >= 0 &&
                           (int)(sync->m_timeStopMovement - clientTime) >= 0;
    if (sync->IsMoving() && syncSegmentLive && IsInWorld() && AgentPointValid(sync->m_targetPoint)) {
        SetMoveParams(sync->m_moveSpeed, sync->m_facing);
        // Heads straight for the final target even if the sync copy is on a detour; this copy
        // finds its own detours.
        MoveTo(sync->m_targetPoint, sync->m_targetAgent, -1);
    }
    if (!withRotation)
        return;
    // Either branch settles, so m_timeLastUpdate is now and the angle copied below counts from
    // this ms.
    if (IsMoving() && IsInWorld() && m_timeStopRotation)
        EndRotation(true);
    else
        Settle();
    // After the end of the sync rotation the angle is read at that end, because AngleAt would
    // otherwise turn on past it.
    u32 at = sync->m_timeStopRotation && (int)(clientTime - sync->m_timeStopRotation) > 0
                 ? sync->m_timeStopRotation
                 : clientTime;
    m_angle = sync->AngleAt(at);
    m_direction[0] = std::cos(m_angle);
    m_direction[1] = std::sin(m_angle);
    if (sync->m_timeStopRotation && syncSegmentLive)
        RotateTo(sync->m_targetAngle, sync->m_rotationRate);
}
