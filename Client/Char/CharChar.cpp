// The per-agent character object: binding of the controlled character and the local prediction
// of its walk, facing and rotation.
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Text/TextDecode.h"

namespace {
// Serves two purposes: it marks unused path points, and as an angle it stands for a turn without a
// target direction.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float PI = 3.14159265358979f;
constexpr float TURN_RATE = 2.0943952f;   // 2 pi / 3 rad/s
constexpr u32 FACING_DELAY_MS = 250;
// While the character is active its velocity is sampled at this interval; sampling ends once
// STILL_MS have passed without activity.
constexpr u32 VELOCITY_SAMPLE_MS = 100;
constexpr int STILL_MS = 2000;
// The first point goes straight to AgentMoveTo and the other eight at most go to m_path, which
// must have room for them.
constexpr unsigned WALK_POINTS = 9;
const AgentPoint EMPTY_POINT = {INF, INF, 0, nullptr};

// When set, it takes the place of CharMsgSendRotate in SendRotate.
CharCliSendRotateFunc s_sendRotate;

bool IsEmpty(const AgentPoint &p) {
    return p.x == INF && p.y == INF;
}

bool IsZero(const float v[2]) {
    return v[0] == 0 && v[1] == 0;
}

// Unit vector from a to b; (0, 0) when they coincide.
void UnitVector(const AgentPoint &a, const AgentPoint &b, float out[2]) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0) {
        out[0] = dx / len;
        out[1] = dy / len;
    } else {
        out[0] = out[1] = 0;
    }
}

// Turns the cosine between travel and facing into a speed factor. Moving straight ahead gives 1;
// sideways or backwards is held at 0.33, so the character does not stall.
float ClampFactor(float c) {
    return std::min(1.0f, std::max(0.33f, c));
}
}  // namespace

void CharCliSetRotateSender(CharCliSendRotateFunc send) {
    s_sendRotate = send;
}

// ---- factory and notifications -------------------------------------------------------------------
void CharCliCreateChar(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **object, float *,
                       u32 *) {
    *notify = CharCliAgentNotify;
    *object = new CChar(CharCliGetContext(), agent, agentClass);
}

// Takes over a status the agent pool already holds, then appends itself to the context's linked
// list of characters.
CChar::CChar(CharCliContext *context, AgentId agent, u32 classId)
    : m_agent(agent), m_class(classId), m_context(context) {
    ResetPath();
    if (agent < context->agentPools.Count())
        m_status = context->agentPools[agent].status;
    m_prev = context->charTail;
    if (m_prev)
        m_prev->m_next = this;
    else
        context->charHead = this;
    context->charTail = this;
}

CChar::~CChar() {
    // The context must not keep a pointer to a dead object, nor may the timer queue keep its node.
    // A missing neighbour means this was an end of the list, so the context's head or tail moves
    // instead.
    if (m_context->playerControlledChar == this)
        m_context->playerControlledChar = nullptr;
    (m_prev ? m_prev->m_next : m_context->charHead) = m_next;
    (m_next ? m_next->m_prev : m_context->charTail) = m_prev;
    if (IsLinked())
        AgentTimerQueueRemove(m_queue, m_heapIndex);
}

void CharCliAgentNotify(const AgentNotifyRecord *record) {
    CChar *c = (CChar *)record->clientObject;
    ASSERT(c);
    if (record->code != AGENT_NOTIFY_CREATE)
        ASSERT(record->agent == c->m_agent);
    CharCliContext *context = c->m_context;
    const AgentId agent = c->m_agent;
    switch (record->code) {
        case AGENT_NOTIFY_CREATE: {
            AgentGetDirection(c->m_dir, agent);
            // Once Bind has recorded the player's id, a character of that player takes control on
            // creation, without waiting for a new bind. An id of 0 means that none is known yet.
            if (c->IsPlayer() && c->m_class == CHAR_CLASS_PLAYER_BASE + context->ownPlayerId &&
                context->ownPlayerId)
                c->MakeControlled();
            if (c->IsPlayer()) {
                AvCreateCharEx(agent, c->m_class, c->m_class - CHAR_CLASS_PLAYER_BASE);
            } else {
                AvCreateChar(agent, c->m_class);
                const CharCliClassData *data = CharCliClassGetData(context, c->m_class);
                u32 flags = data ? data->words[4] : 0;
                if (flags & 0x10)
                    c->m_flags |= CChar::FLAG_CLASS_10;
                if (flags & 0x20)
                    c->m_flags |= CChar::FLAG_CLASS_20;
                if (flags & 0x1000)
                    c->m_flags |= CChar::FLAG_NEVER_TURN;
                if (MissionCliGetMap() == MISSION_MAP_GAME) {
                    for (const CharCliMonsterDisplay &d : context->monsterDisplay)
                        if (d.agent == agent)
                            c->m_flags |= CChar::FLAG_DISPLAY;
                }
            }
            break;
        }
        case AGENT_NOTIFY_DESTROY: {
            // The stop point and the controlled pointer are cleared while the object still exists.
            if (context->playerControlledChar == c) {
                CharCliClearStopPoint(context);
                context->playerControlledChar = nullptr;
            }
            bool displayed = false;
            for (const CharCliMonsterDisplay &d : context->monsterDisplay)
                displayed |= d.agent == agent;
            // The stored info is released only for non-players that are not in the display list.
            // Those with FLAG_CLASS_10 also keep theirs on an outpost map.
            if (agent < context->agentInfo.Count() && !c->IsPlayer() &&
                (!(c->m_flags & CChar::FLAG_CLASS_10) || MissionCliGetMap() != MISSION_MAP_OUTPOST) && !displayed) {
                CharCliAgentInfo &info = context->agentInfo[agent];
                FREE(info.name);
                info = {};
            }
            if (c->IsPlayer() && AgentGetTeamToken(agent) != context->playerTeamToken)
                AvCharResetPendingData(agent);
            AvDestroyView(agent);
            // Comes last because the steps above still read the object.
            delete c;
            break;
        }
        case AGENT_NOTIFY_EVENT:
            c->Bind(record->value);
            break;
        case AGENT_NOTIFY_TEAM_TOKEN:
            AvCharSetAllegiance(agent, CharCliAgentGetAllegiance(agent));
            break;
        case AGENT_NOTIFY_STOPPED:
            c->ResetPath();
            c->ScheduleFacing();
            break;
        case AGENT_NOTIFY_ARRIVED:
            c->OnMoveDone(record->value);
            break;
        default:
            break;
    }
}

// ---- binding -------------------------------------------------------------------------------------
void CChar::CheckTeamToken() const {
    // A mismatch is only logged; the character stays controlled.
    u32 token = AgentGetTeamToken(m_agent);
    if (token != m_context->playerTeamToken)
        LogMsg(LOG_TYPE_ERROR, "CharCli: controlled agent %u has team token 0x%x, the player 0x%x", m_agent, token,
               m_context->playerTeamToken);
}

void CChar::MakeControlled() {
    CChar *old = m_context->playerControlledChar;
    // The old character is unbound first, so that at most one carries FLAG_CONTROLLED. Unbind also
    // clears the context's pointer, which is why the pointer is set after it.
    if (old && old != this)
        old->Unbind();
    m_flags |= FLAG_CONTROLLED;
    m_context->playerControlledChar = this;
    CheckTeamToken();
}

void CChar::Unbind() {
    m_flags &= ~FLAG_CONTROLLED;
    // Both timers must go along with the flag, because OnTimer and UpdateFacing assert that the
    // character is controlled. With no timer bits left, RearmTimer takes the node out of the
    // queue.
    m_timers = 0;
    RearmTimer();
    if (m_context->playerControlledChar == this)
        m_context->playerControlledChar = nullptr;
}

// Bit 0x2 resets the quest log, stop point and player sex; bit 0x1 asks for control, which only a
// player character gets. The messages go out last, when the context already holds the new
// character and player id.
void CChar::Bind(u32 flags) {
    const u32 playerId = IsPlayer() ? m_class - CHAR_CLASS_PLAYER_BASE : 0;
    if (flags & 0x2) {
        CharCliQuestLogClear(m_context);
        CharCliClearStopPoint(m_context);
        const CharCliPlayer *player = playerId < m_context->players.Count() ? &m_context->players[playerId] : nullptr;
        u32 packed = player ? player->data.words[3] : 0;
        TextSetPlayerSex(CharDataAppearanceGet(CHAR_APPEARANCE_SEX, packed));
    }
    bool control = (flags & 0x1) != 0;
    if (control && !IsPlayer()) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: bind of agent %u of class 0x%x as the player ignored", m_agent, m_class);
        control = false;
    }
    if (control) {
        MakeControlled();
        m_context->ownPlayerId = playerId;
    }
    if (flags & 0x2)
        CharCliPost(UI_MSG_AGENT_INIT_REPORTING, nullptr);
    if (flags & 0x1)
        CharCliPost(UI_MSG_PLAYER_AGENT_SET, &playerId);
    AvSetControlledAgent(m_agent);
}

// ---- movement ------------------------------------------------------------------------------------
// Drops leading points within 1.0 of `from` on its plane; returns how many remain at the front.
unsigned CChar::TakeWalkPoints(const AgentPoint *from, AgentPoint *points, unsigned count) {
    const CharCliMapProcs *map = CharCliGetMapProcs();
    unsigned first = 0;
    // Stops at the first point that is on another plane or farther than 1.0, and keeps everything
    // from there on. If 2 of 5 points are dropped, the other 3 move to the front and 3 is
    // returned.
    while (first < count && points[first].plane == from->plane && map->findPath(&points[first], from, 1.0f, 1) <= 1.0f)
        ++first;
    for (unsigned i = first; i < count; ++i)
        points[i - first] = points[i];
    return count - first;
}

void CChar::StorePath(const AgentPoint *points, unsigned count) {
    unsigned index = 0;
    for (; index < count; ++index) {
        ASSERT(index < arrsize(m_path));
        m_path[index] = points[index];
    }
    // The empty points mark where the path ends for OnMoveDone.
    for (; index < arrsize(m_path); ++index)
        m_path[index] = EMPTY_POINT;
}

// Walks along a step while facing dir. FALSE means that no walkable point was left; a blocked,
// dead or frozen character releases control and still returns TRUE. Only the controlled character
// may call this.
BOOL CChar::MoveInDirection(const AgentPoint *start, const float dir[2], const float step[2], u32 facing) {
    if ((m_status & (STATUS_BLOCKED | CHAR_STATUS_DEAD)) || (m_flags & FLAG_FROZEN)) {
        AgentReleaseControl(m_agent);
    } else {
        AgentPoint points[WALK_POINTS];
        unsigned count = 0;
        CharCliGetMapProcs()->walk(start, step, 0, WALK_POINTS, &count, points);
        count = std::min(count, WALK_POINTS);
        count = TakeWalkPoints(start, points, count);
        if (!count)
            return FALSE;
        float dx = dir[0] - m_facingDir[0], dy = dir[1] - m_facingDir[1];
        // The limit is on the squared distance between the two directions: for unit vectors,
        // 0.0003 is a change of about one degree. Smaller changes are not passed on unless the
        // mode changes too.
        if (dx * dx + dy * dy >= 0.0003f || facing != m_facingMode) {
            m_facingDir[0] = dir[0];
            m_facingDir[1] = dir[1];
            m_facingMode = facing;
            AgentSetFacing(m_agent, dir, facing);
        }
        // Modes 1 to 3 run at full speed, 4 to 6 at 0.66 and 7 to 8 at 0.75. Any other mode keeps
        // the speed of the previous move.
        if (facing >= 1 && facing <= 3)
            m_speed = 1.0f;
        else if (facing >= 4 && facing <= 6)
            m_speed = 0.66f;
        else if (facing >= 7 && facing <= 8)
            m_speed = 0.75f;
        float v[2];
        UnitVector(*start, points[0], v);
        // Slows the first leg the more it departs from the facing. At 60 degrees the cosine 0.5
        // gives 0.51, so a move at 0.66 goes out at about 0.34. The added 0.01 lets an almost
        // straight leg reach the full factor of 1.
        float c = ClampFactor(v[0] * m_facingDir[0] + v[1] * m_facingDir[1] + 0.01f);
        // Raised before the move is issued, so that the arrival can be matched to this leg in
        // OnMoveDone.
        ++m_moveSeq;
        m_moveFacing = 0;
        AgentMoveTo(m_agent, points[0], m_speed * c, 0, m_moveSeq);
        StorePath(points + 1, count - 1);
    }
    ASSERT(this == m_context->playerControlledChar);
    CharCliClearStopPoint(m_context);
    return TRUE;
}

// Walks to a point and wants to face it. TRUE does not mean that a move was started: a target
// within 1.0, or a blocked or frozen character, gives TRUE as well. FALSE means that the trace
// left no usable point.
BOOL CChar::MoveToPoint(const AgentPoint *target) {
    AgentPoint cur;
    AgentGetPoint(&cur, m_agent);
    if (target->x != cur.x || target->y != cur.y) {
        UnitVector(cur, *target, m_dir);
        ScheduleFacing();
    }
    NoteActivity();
    const CharCliMapProcs *map = CharCliGetMapProcs();
    if ((m_status & STATUS_BLOCKED) || (m_flags & FLAG_FROZEN)) {
        AgentReleaseControl(m_agent);
    } else if (map->findPath(target, &cur, 1.0f, 1) > 1.0f) {
        AgentPoint points[WALK_POINTS];
        unsigned count = 0;
        map->trace(&cur, target, 10000, WALK_POINTS, &count, points);
        count = std::min(count, WALK_POINTS);
        count = TakeWalkPoints(&cur, points, count);
        if (!count)
            return FALSE;
        ++m_moveSeq;
        // A zero facing direction tells OnMoveDone not to slow the later legs, and m_moveFacing of
        // 1 lets OnTimer take the wanted direction from the velocity.
        m_facingDir[0] = m_facingDir[1] = 0;
        m_speed = 1.0f;
        m_facingMode = 1;
        m_moveFacing = 1;
        AgentMoveTo(m_agent, points[0], 1.0f, 1, m_moveSeq);
        StorePath(points + 1, count - 1);
    }
    ASSERT(this == m_context->playerControlledChar);
    CharCliClearStopPoint(m_context);
    return TRUE;
}

void CChar::OnMoveDone(u32 value) {
    // An arrival with another sequence number, or with no point left to go to, ends the path and
    // lets the character turn to its wanted direction.
    if (value != m_moveSeq || IsEmpty(m_path[0])) {
        ResetPath();
        ScheduleFacing();
        return;
    }
    // A local copy, so the factor of one leg does not carry over to the next: at 0.75 with a
    // factor of 0.5 this leg runs at 0.375, and the next starts from 0.75 again.
    float speed = m_speed;
    if (!IsZero(m_facingDir)) {
        AgentPoint cur;
        AgentGetPoint(&cur, m_agent);
        float v[2];
        UnitVector(cur, m_path[0], v);
        speed *= ClampFactor(v[0] * m_facingDir[0] + v[1] * m_facingDir[1]);
    }
    ++m_moveSeq;
    AgentMoveTo(m_agent, m_path[0], speed, m_moveFacing, m_moveSeq);
    // The point just issued leaves the front of the path, and the freed last place is marked
    // empty.
    for (unsigned i = 1; i < arrsize(m_path); ++i)
        m_path[i - 1] = m_path[i];
    m_path[arrsize(m_path) - 1] = EMPTY_POINT;
}

void CChar::StopMovement() {
    AgentReleaseControl(m_agent);
    ResetPath();
    NoteActivity();
    if (this == m_context->playerControlledChar)
        CharCliPost(UI_MSG_PLAYER_AGENT_RESET, nullptr);
}

void CChar::Stop() {
    // Leaves the path alone; it is reset when AGENT_NOTIFY_STOPPED arrives.
    AgentStop(m_agent, 0);
}

void CChar::ResetPath() {
    // Moves are numbered from 1, so after this the arrival of an earlier leg no longer matches.
    m_moveSeq = 0;
    for (AgentPoint &p : m_path)
        p = EMPTY_POINT;
}

// ---- facing and rotation -------------------------------------------------------------------------
void CChar::SetDirection(const float dir[2]) {
    // Only notes the wanted direction. The turn itself comes from UpdateFacing after the delay,
    // and only with auto facing on.
    m_dir[0] = dir[0];
    m_dir[1] = dir[1];
    ScheduleFacing();
}

void CChar::SendRotate(float angle, float rate) {
    if (s_sendRotate)
        s_sendRotate(angle, rate);
    else
        CharMsgSendRotate(angle, rate);
    // Remembered so that SetRotation can skip a message equal to the last one.
    m_rotateAngle = angle;
    m_rotateRate = rate;
}

// The sign gives the way to turn and the size the share of TURN_RATE; 0 stops. With -0.5 the
// character turns at 60 degrees a second towards minus infinity, that is, until told otherwise.
void CChar::SetRotation(float rotation) {
    if (IsDead()) {
        m_rotation = 0;
        return;
    }
    if ((m_flags & FLAG_FROZEN) || !(m_flags & FLAG_CONTROLLED)) {
        m_rotation = 0;
        return;
    }
    if (m_flags & FLAG_NEVER_TURN)
        return;
    m_rotation = rotation;
    float angle, factor;
    if (rotation == 0) {
        float d[2];
        AgentGetDirection(d, m_agent);
        // A stop reports the direction reached so far, as a finite angle with factor 1.
        angle = std::atan2(d[1], d[0]);
        factor = 1.0f;
        AgentStopRotation(m_agent, 0);
    } else {
        angle = rotation > 0 ? INF : -INF;
        factor = std::fabs(rotation);
        AgentRotateTo(m_agent, angle, factor * TURN_RATE, 0);
    }
    float v[2];
    AgentGetVelocity(v, m_agent);
    // Sent only while the character stands still and something differs from the last message.
    if (IsZero(v) && (angle != m_rotateAngle || factor != m_rotateRate))
        SendRotate(angle, factor);
}

void CChar::SetAutoFacing(BOOL on) {
    if (!on) {
        // A facing timer already running is left alone; UpdateFacing does nothing once the flag is
        // gone.
        m_flags &= ~FLAG_AUTO_FACING;
        return;
    }
    m_flags |= FLAG_AUTO_FACING;
    if (!(AvManagerGetFlags() & 1))
        ScheduleFacing();
}

void CChar::SetStatus(u32 status) {
    u32 changed = status ^ m_status;
    if (changed & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD) {
            AgentStop(m_agent, 0);
            // The status is stored before the calls below because both of them ask IsDead. For a
            // dead character SetRotation merely clears m_rotation, which is why AgentStop is
            // called separately.
            m_status = status;
            SetRotation(0);
        } else {
            m_status = status;
            ScheduleFacing();
        }
    }
    if ((changed & STATUS_BLOCKED) && (status & STATUS_BLOCKED))
        AgentStop(m_agent, 0);
    m_status = status;
}

void CChar::SetEquip(unsigned slot, u32 item) {
    if (slot >= arrsize(m_equip)) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: equipment slot %u refused", slot);
        return;
    }
    m_equip[slot] = item;
    // Slot 0 also decides the held item type: the low byte of the item's type, or 46 when the slot
    // is empty.
    if (slot == 0)
        m_heldItemType = item ? ItemCliGetType(item) & 0xFF : 46;
}

void CChar::OnValue(u32 code, AgentId source, u32 value) {
    switch (code) {
        case 4:
        case 50:
            if (AgentIsValid(source)) {
                AgentGetPoint(&m_sourcePoint, source);
                u32 now = AgentGetTime();
                // A time of 0 is stored as 1, so a recorded source never has a zero time.
                m_sourceMs = now ? now : 1;
            }
            m_floatValue = 0;
            break;
        case 60:
            m_floatValue = 0;
            break;
        case 8:
            if (value) {
                // With the flag already set, SetRotation only clears m_rotation and sends nothing.
                // On release the flag must be cleared first, or ScheduleFacing would return at
                // once.
                m_flags |= FLAG_FROZEN;
                SetRotation(0);
            } else {
                m_flags &= ~FLAG_FROZEN;
                ScheduleFacing();
            }
            break;
        case 13:
            m_partMask = value;
            break;
        default:
            break;
    }
}

void CChar::OnFloatValue(u32 code, float value) {
    // These codes fill the value that codes 4, 50 and 60 reset to 0 in OnValue.
    if (code == 5 || code == 51 || code == 61)
        m_floatValue = value;
}

void CChar::FaceAgent(AgentId agent) {
    if ((m_flags & FLAG_NEVER_TURN) || !AgentIsValid(agent))
        return;
    float a[2], b[2];
    AgentGetPosition(a, m_agent);
    AgentGetPosition(b, agent);
    // Two agents on the same spot give no direction to turn to. Otherwise the turn is started
    // locally at full rate, without SendRotate and without changing m_dir.
    if (a[0] == b[0] && a[1] == b[1])
        return;
    AgentRotateTo(m_agent, std::atan2(b[1] - a[1], b[0] - a[0]), TURN_RATE, 0);
}

// ---- timers --------------------------------------------------------------------------------------
void CChar::ScheduleFacing() {
    // A timer already pending is not pushed back, so several direction changes within 250 ms end
    // in one turn towards the latest.
    if (IsDead() || (m_flags & FLAG_FROZEN) || !(m_flags & FLAG_CONTROLLED) || (m_timers & TIMER_FACING))
        return;
    m_timers |= TIMER_FACING;
    m_timerMs[0] = AgentGetTime() + FACING_DELAY_MS;
    RearmTimer();
}

void CChar::ScheduleVelocitySample() {
    if (IsDead() || !(m_flags & FLAG_CONTROLLED) || (m_timers & TIMER_VELOCITY))
        return;
    m_timers |= TIMER_VELOCITY;
    m_timerMs[1] = AgentGetTime() + VELOCITY_SAMPLE_MS;
    RearmTimer();
}

void CChar::NoteActivity() {
    m_activityMs = AgentGetTime();
    ScheduleVelocitySample();
}

// Both timers share the object's single queue node, which is set to the earlier of the two due
// times, or unlinked when neither is pending.
void CChar::RearmTimer() {
    bool any = false;
    u32 due = 0;
    for (unsigned i = 0; i < 2; ++i) {
        if (!(m_timers & (1u << i)))
            continue;
        // The signed difference keeps the order right when the clock wraps: 0x10 minus 0xFFFFFFF0
        // is +32, so 0xFFFFFFF0 still counts as the earlier.
        if (!any || (int)(m_timerMs[i] - due) < 0)
            due = m_timerMs[i];
        any = true;
    }
    if (any)
        AgentTimerSet(this, due);
    else if (IsLinked())
        AgentTimerQueueRemove(m_queue, m_heapIndex);
}

// The queue has unlinked the node before it fires.
void CChar::OnTimer() {
    // Read first, because the handlers below may schedule again and so give the node a new due
    // time.
    const u32 t = GetTargetMs();
    const u32 now = AgentGetTime();
    if ((m_timers & TIMER_FACING) && m_timerMs[0] == t) {
        // The bit is cleared before the call; otherwise ScheduleFacing inside UpdateFacing would
        // take the timer as still pending and not set it again.
        m_timers &= ~TIMER_FACING;
        UpdateFacing();
    }
    if ((m_timers & TIMER_VELOCITY) && m_timerMs[1] == t) {
        m_timers &= ~TIMER_VELOCITY;
        ASSERT(m_flags & FLAG_CONTROLLED);
        float v[2];
        AgentGetVelocity(v, m_agent);
        // During a move from MoveToPoint the wanted direction follows the actual travel, and each
        // such sample counts as activity. Sampling therefore goes on until 2000 ms after the last
        // movement.
        if (!IsDead() && m_moveFacing == 1 && !IsZero(v)) {
            float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
            m_dir[0] = v[0] / len;
            m_dir[1] = v[1] / len;
            ScheduleFacing();
            m_activityMs = now;
        }
        if ((int)(now - m_activityMs) < STILL_MS)
            ScheduleVelocitySample();
    }
    // Needed for the timer that was not due this time, as the node has left the queue.
    RearmTimer();
    ASSERT(!IsLinked() || (int)(GetTargetMs() - now) >= 0);
}

void CChar::UpdateFacing() {
    ASSERT(m_flags & FLAG_CONTROLLED);
    if ((m_flags & FLAG_NEVER_TURN) || IsZero(m_dir) || !(m_flags & FLAG_AUTO_FACING))
        return;
    float v[2];
    AgentGetVelocity(v, m_agent);
    // These states may pass, so the attempt is repeated after another delay, while the conditions
    // above simply end it.
    if (IsDead() || (m_flags & FLAG_FROZEN) || m_rotation != 0 || !IsZero(v)) {
        ScheduleFacing();
        return;
    }
    float target = std::atan2(m_dir[1], m_dir[0]);
    float d[2];
    AgentGetDirection(d, m_agent);
    float diff = target - std::atan2(d[1], d[0]);
    // Brings the difference into half a turn either way, so the shorter side is taken: from -170
    // to 170 degrees is 340, which becomes -20.
    if (diff > PI)
        diff -= 2 * PI;
    else if (diff < -PI)
        diff += 2 * PI;
    // The time the turn would take at full rate, doubled and capped at 1, becomes the rate factor.
    // 30 degrees need 0.25 s, giving 0.5 and a turn of half a second; from 60 degrees on the rate
    // is full. Below 0.1, about 6 degrees, no turn is made.
    float f = std::fabs(diff) / TURN_RATE;
    f = f >= 0.5f ? 1.0f : 2 * f;
    if (f < 0.1f)
        return;
    AgentRotateTo(m_agent, target, f * TURN_RATE, 0);
    SendRotate(target, f);
}
