// Handlers of the server's agent messages. Every field is checked against one bounds table
// before anything is changed: a message that fails is logged and dropped, never asserted on.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// Each kind stands for one test in FieldOk. A new kind needs a case there, or messages that use it
// are dropped.
enum FieldKind : u8 {
    FIELD_ELAPSED,      // a step of the clock below 2^31
    FIELD_NEW_AGENT,    // nonzero, below AGENT_ID_LIMIT, free in both worlds
    FIELD_KNOWN_AGENT,  // has both copies, neither being removed
    FIELD_DEF,          // a registered definition
    FIELD_POSITION,     // two finite f32 inside the world rectangle
    FIELD_FINITE2,      // two finite f32
    FIELD_NON_NEGATIVE, // finite and not below 0
    FIELD_BODY_RADIUS,  // finite, not below 0, at most AGENT_MAX_BODY_RADIUS
    FIELD_VELOCITY,     // two finite f32, no faster than the record's own speeds allow
    FIELD_NOT_NAN,
    FIELD_ANGLE,        // infinite (turn without end) or within [-PI, PI]
};

// One check on a raw record. The offset is in bytes from the start of the message, and two-float
// kinds also read the four bytes after the first value. The name appears only in the log line.
struct FieldBound {
    u16 offset;
    FieldKind kind;
    bool movingOnly;  // checked only when the record's stop time is set
    const char *name;
};

// The checks of one message id, run in table order. Offset 0 can mean "none" because the message
// id itself sits there. The agent offset serves only the log line, while the stop offset decides
// whether movingOnly fields are checked.
struct MsgBounds {
    u32 msgId;
    u16 agentOffset;  // 0: the message names no agent
    u16 stopOffset;   // 0: no stop time
    std::span<const FieldBound> fields;
};

#define AT(field) (u16) offsetof(AgentMsgCreate, field)
const FieldBound s_elapsed[] = {{(u16)offsetof(AgentMsgTime, time), FIELD_ELAPSED, false, "elapsed"}};
// Shared by several messages, whose records must therefore keep the agent id where AgentMsgAgent
// has it.
const FieldBound s_known[] = {{(u16)offsetof(AgentMsgAgent, agent), FIELD_KNOWN_AGENT, false, "agent"}};
const FieldBound s_facing[] = {
    {(u16)offsetof(AgentMsgFacing, agent), FIELD_KNOWN_AGENT, false, "agent"},
    {(u16)offsetof(AgentMsgFacing, direction), FIELD_FINITE2, false, "direction"},
};
// Also used for AGENT_SMSG_SET_MOVE_PARAMS, so that record must keep its speed at the same offset
// as AgentMsgSpeed.
const FieldBound s_speed[] = {
    {(u16)offsetof(AgentMsgSpeed, agent), FIELD_KNOWN_AGENT, false, "agent"},
    {(u16)offsetof(AgentMsgSpeed, speed), FIELD_NON_NEGATIVE, false, "speed"},
};
const FieldBound s_move[] = {
    {(u16)offsetof(AgentMsgMove, agent), FIELD_KNOWN_AGENT, false, "agent"},
    {(u16)offsetof(AgentMsgMove, target), FIELD_POSITION, false, "target"},
};
const FieldBound s_point[] = {
    {(u16)offsetof(AgentMsgPoint, agent), FIELD_KNOWN_AGENT, false, "agent"},
    {(u16)offsetof(AgentMsgPoint, position), FIELD_POSITION, false, "position"},
};
// The rate only has to be a number, because AgentRecvRotate clamps it; a NaN would pass through
// the clamp unchanged.
const FieldBound s_rotate[] = {
    {(u16)offsetof(AgentMsgRotate, agent), FIELD_KNOWN_AGENT, false, "agent"},
    {(u16)offsetof(AgentMsgRotate, angle), FIELD_ANGLE, false, "angle"},
    {(u16)offsetof(AgentMsgRotate, rate), FIELD_NOT_NAN, false, "rate"},
};
// The order matters: both speeds come before the velocity, whose limit is computed from them. Move
// speed may be out of range, infinite included, since AgentRecvCreate clamps it. The last three
// entries count only for an agent created while moving.
const FieldBound s_create[] = {
    {AT(agent), FIELD_NEW_AGENT, false, "agent"},
    {AT(agentDef), FIELD_DEF, false, "definition"},
    {AT(position), FIELD_POSITION, false, "position"},
    {AT(direction), FIELD_FINITE2, false, "direction"},
    {AT(maxSpeed), FIELD_NON_NEGATIVE, false, "max speed"},
    {AT(moveSpeed), FIELD_NOT_NAN, false, "move speed"},
    {AT(boundingRadius), FIELD_BODY_RADIUS, false, "bounding radius"},
    {AT(teamRadius), FIELD_BODY_RADIUS, false, "team radius"},
    {AT(velocity), FIELD_VELOCITY, true, "velocity"},
    {AT(target), FIELD_POSITION, true, "target"},
    {AT(segment), FIELD_POSITION, true, "segment"},
};
#undef AT

// A handler that goes through MsgOk needs a row here, because an id without one is refused. An
// empty field list accepts any content, as for the time set message, where any 32-bit clock value
// is valid.
const MsgBounds s_bounds[] = {
    {AGENT_SMSG_TIME_ADVANCE, 0, 0, s_elapsed},
    {AGENT_SMSG_TIME_SET, 0, 0, {}},
    {AGENT_SMSG_CREATE, (u16)offsetof(AgentMsgCreate, agent), (u16)offsetof(AgentMsgCreate, stopTime),
     s_create},
    {AGENT_SMSG_REMOVE, 4, 0, s_known},
    {AGENT_SMSG_EVENT, 4, 0, {}},  // an unknown agent is ignored quietly
    {AGENT_SMSG_POSITION_CHECK, 4, 0, s_known},
    {AGENT_SMSG_SET_CLASS, 4, 0, s_known},
    {AGENT_SMSG_SET_FACING, 4, 0, s_facing},
    {AGENT_SMSG_SET_FLAGS, 4, 0, s_known},
    {AGENT_SMSG_SET_MAX_SPEED, 4, 0, s_speed},
    {AGENT_SMSG_STOP, 4, 0, s_known},
    {AGENT_SMSG_MOVE, 4, 0, s_move},
    {AGENT_SMSG_MOVE_TO_AGENT, 4, 0, s_move},
    {AGENT_SMSG_SET_MOVE_PARAMS, 4, 0, s_speed},
    {AGENT_SMSG_SET_POINT, 4, 0, s_point},
    {AGENT_SMSG_STOP_ROTATION, 4, 0, s_known},
    {AGENT_SMSG_ROTATE, 4, 0, s_rotate},
    {AGENT_SMSG_SET_TEAM_TOKEN, 4, 0, s_known},
};
// The rows above and the OnCopies and OnSyncCopy helpers use a literal 4 for the agent id, which
// these layouts have to match.
static_assert(offsetof(AgentMsgAgent, agent) == 4 && offsetof(AgentMsgSpeed, agent) == 4);

// Copied byte by byte, so the offset needs no alignment and no type is read through a foreign
// pointer.
u32 Dword(const void *msg, u16 offset) {
    u32 value;
    std::memcpy(&value, (const u8 *)msg + offset, 4);
    return value;
}
float Float(const void *msg, u16 offset) {
    float value;
    std::memcpy(&value, (const u8 *)msg + offset, 4);
    return value;
}

// The same four bytes are read both as an integer and as a float, and each case uses the reading
// that fits its kind.
bool FieldOk(const AgentContext *context, const void *msg, const FieldBound &field) {
    u32 word = Dword(msg, field.offset);
    float f = Float(msg, field.offset);
    switch (field.kind) {
        case FIELD_ELAPSED:
            // The sign bit marks a step of 2^31 or more: 0x7fffffff passes, 0x80000000 turns
            // negative and fails.
            return (int)word >= 0;
        case FIELD_NEW_AGENT:
            // AgentFind also returns copies that are being destroyed, so an id stays taken until
            // its copies have left both arrays.
            return word && word < AGENT_ID_LIMIT && !AgentFind(WORLD_SYNC, word) &&
                   !AgentFind(WORLD_CLIENT, word);
        case FIELD_KNOWN_AGENT: {
            // Tested before the lookups, so an out-of-range id ends here.
            if (word >= AGENT_ID_LIMIT)
                return false;
            const AgentObject *sync = AgentFind(WORLD_SYNC, word);
            const AgentObject *client = AgentFind(WORLD_CLIENT, word);
            // The flags are joined with OR, so a removal under way on either copy refuses the
            // message.
            return sync && client && !((sync->m_flags | client->m_flags) & INTERNAL_FLAG_DESTROYING);
        }
        case FIELD_DEF:
            // The range test has to come first, as the word then indexes the definition array.
            return word && word < AGENT_MAX_DEF_COUNT && context->def[word].classFactoryFunc;
        case FIELD_POSITION: {
            float y = Float(msg, field.offset + 4);
            const float *dims = context->worldDims;
            // No separate finite test is needed: a NaN fails every comparison and an infinity lies
            // outside the finite rectangle.
            return f >= dims[0] && f <= dims[2] && y >= dims[1] && y <= dims[3];
        }
        case FIELD_FINITE2:
            return std::isfinite(f) && std::isfinite(Float(msg, field.offset + 4));
        case FIELD_NON_NEGATIVE:
            return std::isfinite(f) && f >= 0;
        case FIELD_BODY_RADIUS:
            return std::isfinite(f) && f >= 0 && f <= AGENT_MAX_BODY_RADIUS;
        case FIELD_VELOCITY: {
            // Follows the create record's speeds, checked before it; the slack covers rounding.
            float y = Float(msg, field.offset + 4);
            // The move speed is a factor on the max speed, clamped just as AgentRecvCreate will
            // clamp it. With a max speed of 300 and a factor of 1, lengths up to 300 * 1.01 + 1 =
            // 304 pass.
            float speed = Float(msg, (u16)offsetof(AgentMsgCreate, maxSpeed)) *
                          std::clamp(Float(msg, (u16)offsetof(AgentMsgCreate, moveSpeed)),
                                     AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED);
            return std::isfinite(f) && std::isfinite(y) &&
                   std::hypot((double)f, (double)y) <= speed * 1.01 + 1;
        }
        case FIELD_NOT_NAN:
            return !std::isnan(f);
        case FIELD_ANGLE:
            // Infinity of either sign is accepted; a NaN fails all three tests.
            return std::isinf(f) || (f >= -AGENT_PI && f <= AGENT_PI);
    }
    return false;
}

// True when the message may be handled; otherwise one error line names it and its agent.
bool MsgOk(const void *msg) {
    u32 msgId = Dword(msg, 0);
    const AgentContext *context = AgentGetContext();
    for (const MsgBounds &bounds : s_bounds) {
        if (bounds.msgId != msgId)
            continue;
        // A nonzero stop time marks a create record as moving. For a standing agent the velocity,
        // target and segment fields go unchecked.
        bool moving = bounds.stopOffset && Dword(msg, bounds.stopOffset);
        for (const FieldBound &field : bounds.fields) {
            // The first bad field ends the check, so one message logs at most one line.
            if ((!field.movingOnly || moving) && !FieldOk(context, msg, field)) {
                LogMsg(LOG_TYPE_ERROR, "Agent message 0x%02x for agent %u dropped: bad %s", msgId,
                       bounds.agentOffset ? Dword(msg, bounds.agentOffset) : 0, field.name);
                return false;
            }
        }
        return true;
    }
    // An id with no row is refused without a log line.
    return false;
}

}  // namespace

// Like the other handlers here, this returns 1 even for a dropped message, so the caller cannot
// tell the two apart. Notifications raised by the time step are delivered before it returns.
int AgentRecvTimeAdvance(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    TrackServerTime(context, ((const AgentMsgTime *)msg)->time);
    AgentNotifyDispatch();
    return 1;
}

int AgentRecvTimeSet(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    // Destroys a clear left queued are delivered first, so the queue is empty here.
    while (!AgentNotifyIsEmpty())
        AgentNotifyDispatch();
    const AgentMsgTime &m = *(const AgentMsgTime *)msg;
    context->clockDrift = 0;
    context->timeSinceServerTime = 0;
    u32 shift[AGENT_WORLDS];
    // Taken before SetTime, after which the difference would be 0. The subtraction is unsigned and
    // may wrap: a clock at 5000 set to 3000 gives 2^32 - 2000, and adding that to a stored 5100
    // wraps to 3100. The worlds need separate shifts because their clocks can differ.
    for (u32 w = 0; w < AGENT_WORLDS; ++w)
        shift[w] = m.time - context->world[w].timerQueue.GetTime();
    // The agents' stored times and their histories move with the clock, as the queued timers do.
    TrackShiftClocks(context, shift);
    for (u32 w = 0; w < AGENT_WORLDS; ++w) {
        AgentWorld &world = context->world[w];
        // Copies being destroyed are shifted too, since only empty slots are skipped.
        for (AgentObject *copy : world.agentArray)
            if (copy)
                copy->ShiftClock(shift[w]);
        world.timerQueue.SetTime(m.time);
    }
    return 1;
}

int AgentRecvCreate(const void *msg, void *) {
    // A clear may have left destroys queued whose copies still hold the ids.
    AgentNotifyDispatch();
    // Checked only after the dispatch above; before it, an id whose copies were about to go would
    // still be refused as taken.
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    const AgentMsgCreate &m = *(const AgentMsgCreate *)msg;
    // A local copy, since the record is read-only and the two times are rewritten for each world.
    AgentMsgCreate params = m;
    params.facing &= AGENT_FACING_MASK;
    params.moveSpeed = std::clamp(m.moveSpeed, AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED);
    // A team radius never exceeds the bounding radius: 40 with a bounding radius of 30 becomes 30.
    params.teamRadius = std::min(m.teamRadius, m.boundingRadius);
    u32 syncTime = context->world[WORLD_SYNC].timerQueue.GetTime();
    for (u32 world : {WORLD_SYNC, WORLD_CLIENT}) {
        // The record's times are on the sync clock. With sync at 10000 and client at 10150 the
        // client shift is 150, so a stop time of 10500 becomes 10650 there; for the sync world the
        // shift is 0.
        u32 shift = context->world[world].timerQueue.GetTime() - syncTime;
        // 0 means no stop time and has to stay 0, because shifting it would turn a standing agent
        // into a moving one.
        params.stopTime = m.stopTime ? AgentTimeAt(m.stopTime + shift) : 0;
        params.rotationEnd = m.rotationEnd ? AgentTimeAt(m.rotationEnd + shift) : 0;
        AgentObject::Create(world, params);
    }
    AgentNotifyDispatch();
    return 1;
}

// Both copies are removed before the dispatch, so notifications go out when neither copy counts as
// live any more.
int AgentRecvRemove(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    const AgentMsgAgent &m = *(const AgentMsgAgent *)msg;
    AgentRequire(WORLD_SYNC, m.agent)->Remove();
    AgentRequire(WORLD_CLIENT, m.agent)->Remove();
    AgentNotifyDispatch();
    return 1;
}

int AgentRecvEvent(const void *msg, void *) {
    const AgentMsgValue &m = *(const AgentMsgValue *)msg;
    // Agent 0 stands for all agents. This path clears without flushing and does not dispatch, so
    // the destroys stay queued; AgentRecvCreate and AgentRecvTimeSet deliver them before doing
    // their own work.
    if (!m.agent) {
        AgentClearAll(0);
        return 1;
    }
    // The sync copy alone decides whether the agent is known. Anything else is ignored without a
    // log line, which is why this handler does not use MsgOk.
    const AgentObject *sync = m.agent < AGENT_ID_LIMIT ? AgentFind(WORLD_SYNC, m.agent) : nullptr;
    if (!sync)
        return 1;
    AgentNotifyPost(AGENT_NOTIFY_EVENT, m.agent, m.agent, m.value);
    AgentNotifyDispatch();
    return 1;
}

// Only compares and logs; neither copy is corrected here.
int AgentRecvPositionCheck(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    const AgentMsgValue &m = *(const AgentMsgValue *)msg;
    // Also handed to the rate limiter. That call is the last of the conditions, so only a real
    // mismatch with reliable pathing uses up the per-minute allowance.
    static const char s_outOfSync[] = "Agent position out of sync with server";
    // The server chooses how often it asks, so the lines are limited.
    if (AgentRequire(WORLD_SYNC, m.agent)->PositionCode() != m.value && !context->pathingUnreliable &&
        AgentLogAllowed(context->positionLog, AGENT_POSITION_LOG_PER_MINUTE, s_outOfSync))
        LogMsg(LOG_TYPE_ERROR, "Agent %u position out of sync with server", m.agent);
    return 1;
}

namespace {

// Runs fn on both copies, or on the sync copy and on the client copy only while the client does
// not steer it itself; then dispatches.
template <class Fn>
int OnCopies(const void *msg, bool clientOnlyWhenFree, Fn fn) {
    // This is where the calling handlers' messages are checked. They may read fields beforehand,
    // but those values are used only inside fn, which runs after the check has passed.
    if (!MsgOk(msg))
        return 1;
    AgentId agent = Dword(msg, 4);
    // The sync copy gets the change regardless of who steers the agent, so it keeps following the
    // server.
    fn(AgentRequire(WORLD_SYNC, agent));
    if (!clientOnlyWhenFree || TrackClientCopyFree(agent))
        fn(AgentRequire(WORLD_CLIENT, agent));
    AgentNotifyDispatch();
    return 1;
}

// For orders that concern the sync copy alone; the client copy is not touched here. It takes a
// plain function pointer, so a lambda passed in cannot capture and gets the message as an argument
// instead.
int OnSyncCopy(const void *msg, void (*fn)(AgentObject *, const void *)) {
    if (!MsgOk(msg))
        return 1;
    fn(AgentRequire(WORLD_SYNC, Dword(msg, 4)), msg);
    AgentNotifyDispatch();
    return 1;
}

void Move(AgentObject *sync, const void *msg) {
    const AgentMsgMove &m = *(const AgentMsgMove *)msg;
    AgentPoint target = {m.target[0], m.target[1], m.targetPlane, nullptr};
    // The plain move record carries no target agent, so the field is read only for the other
    // message id.
    AgentId targetAgent = m.id == AGENT_SMSG_MOVE_TO_AGENT ? m.targetAgent : 0;
    // A two-byte plane never carries the -1 that keeps the current one.
    sync->MoveTo(target, targetAgent, (int)(u16)m.currentPlane);
}

}  // namespace

int AgentRecvSetClass(const void *msg, void *) {
    // Offset 8 is the first field after the message id and the agent id.
    u32 word = Dword(msg, 8);
    return OnCopies(msg, false, [&](AgentObject *copy) { copy->SetAgentClass(word); });
}

// The client copy changes only while the client is not steering it, so a late server facing does
// not override the player's own.
int AgentRecvSetFacing(const void *msg, void *) {
    const AgentMsgFacing &m = *(const AgentMsgFacing *)msg;
    // The server's direction is taken as a unit vector.
    double length = std::hypot((double)m.direction[0], (double)m.direction[1]);
    // (3, 4) has length 5 and becomes (0.6, 0.8), while a zero vector stays zero instead of being
    // divided by 0. Double precision keeps the length of very large floats from overflowing.
    const float direction[2] = {length > 0 ? (float)(m.direction[0] / length) : 0.0f,
                                length > 0 ? (float)(m.direction[1] / length) : 0.0f};
    u32 facing = m.facing & AGENT_FACING_MASK;
    return OnCopies(msg, true, [&](AgentObject *copy) { copy->ApplyFacing(direction, facing); });
}

int AgentRecvSetFlags(const void *msg, void *) {
    u32 flags = Dword(msg, 8);
    return OnCopies(msg, false, [&](AgentObject *copy) { copy->SetFlags(flags); });
}

int AgentRecvSetMaxSpeed(const void *msg, void *) {
    float speed = Float(msg, 8);
    return OnCopies(msg, false, [&](AgentObject *copy) { copy->SetMaxSpeed(speed); });
}

// Reaches the client copy even while the client steers it, unlike AgentRecvStopRotation.
int AgentRecvStop(const void *msg, void *) {
    return OnCopies(msg, false, [](AgentObject *copy) { copy->Stop(); });
}

int AgentRecvMove(const void *msg, void *) {
    return OnSyncCopy(msg, Move);
}

int AgentRecvMoveToAgent(const void *msg, void *) {
    return OnSyncCopy(msg, Move);
}

// The speed has passed s_speed by now, so it is finite and the clamp has a proper number to work
// on.
int AgentRecvSetMoveParams(const void *msg, void *) {
    return OnSyncCopy(msg, [](AgentObject *sync, const void *msg) {
        const AgentMsgMoveParams &m = *(const AgentMsgMoveParams *)msg;
        sync->SetMoveParams(std::clamp(m.moveSpeed, AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED),
                            m.facing & AGENT_FACING_MASK);
    });
}

// The server's placement wins over local steering: control is released first, then both copies are
// put on the same point.
int AgentRecvSetPoint(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    const AgentMsgPoint &m = *(const AgentMsgPoint *)msg;
    AgentPoint point = {m.position[0], m.position[1], m.plane, nullptr};
    TrackReleaseControl(m.agent);
    AgentRequire(WORLD_SYNC, m.agent)->SetPoint(point);
    AgentRequire(WORLD_CLIENT, m.agent)->SetPoint(point);
    AgentNotifyDispatch();
    return 1;
}

int AgentRecvStopRotation(const void *msg, void *) {
    return OnCopies(msg, true, [](AgentObject *copy) { copy->StopRotation(); });
}

int AgentRecvRotate(const void *msg, void *) {
    const AgentMsgRotate &m = *(const AgentMsgRotate *)msg;
    // A rate of 0 would never end; the api's limits hold for the server too.
    float rate = std::clamp(m.rate, AGENT_PI / 100, 20 * AGENT_PI);
    // The lambda captures by reference, which holds because OnCopies runs it before returning.
    return OnCopies(msg, true, [&](AgentObject *copy) { copy->RotateTo(m.angle, rate); });
}

int AgentRecvSetTeamToken(const void *msg, void *) {
    u32 token = Dword(msg, 8);
    return OnCopies(msg, false, [&](AgentObject *copy) { copy->SetTeamToken(token); });
}

// ---- the channel tables ---------------------------------------------------------------------------
namespace {

constexpr MsgField I1 = MsgFieldMake(MSG_FIELD_INT, 0, 1);
constexpr MsgField I2 = MsgFieldMake(MSG_FIELD_INT, 0, 2);
constexpr MsgField I4 = MsgFieldMake(MSG_FIELD_INT, 0, 4);
constexpr MsgField F1 = MsgFieldMake(MSG_FIELD_FLOAT, 0, 0);
constexpr MsgField F1X = MsgFieldMake(MSG_FIELD_FLOAT, 2, 0);
constexpr MsgField F2 = MsgFieldMake(MSG_FIELD_FLOAT2, 0, 0);
constexpr MsgField F2X = MsgFieldMake(MSG_FIELD_FLOAT2, 1, 0);

// Outgoing messages that consist of the id alone.
const MsgField s0b[] = {AGENT_CMSG_CLOCK_STALLED};
const MsgField s0c[] = {AGENT_CMSG_CLOCK_RESUMED};

// Each receive list starts with the message id and goes on with the fields in record order. It has
// to agree with the structure its handler casts to, as the offsets in s_bounds come from those
// structures.
const MsgField r1e[] = {AGENT_SMSG_TIME_ADVANCE, I4};
const MsgField r1f[] = {AGENT_SMSG_TIME_SET, I4};
const MsgField r20[] = {AGENT_SMSG_CREATE, I4, I4, I1, I1, F2X, I2, F2, I1, F1X, F1, I4, I4, I4,
                        I4, I4, I4, I4, F2, F2X, I2, I4, F2X, I2};
const MsgField r21[] = {AGENT_SMSG_REMOVE, I4};
const MsgField r22[] = {AGENT_SMSG_EVENT, I4, I4};
const MsgField r23[] = {AGENT_SMSG_POSITION_CHECK, I4, I4};
const MsgField r24[] = {AGENT_SMSG_SET_CLASS, I4, I4};
const MsgField r25[] = {AGENT_SMSG_SET_FACING, I4, F2, I1};
const MsgField r26[] = {AGENT_SMSG_SET_FLAGS, I4, I1};
const MsgField r27[] = {AGENT_SMSG_SET_MAX_SPEED, I4, F1X};
const MsgField r28[] = {AGENT_SMSG_STOP, I4};
const MsgField r29[] = {AGENT_SMSG_MOVE, I4, F2X, I2, I2};
// Same as the plain move plus the target agent at the end, which lets both share s_move and Move.
const MsgField r2a[] = {AGENT_SMSG_MOVE_TO_AGENT, I4, F2X, I2, I2, I4};
const MsgField r2b[] = {AGENT_SMSG_SET_MOVE_PARAMS, I4, F1, I1};
const MsgField r2c[] = {AGENT_SMSG_SET_POINT, I4, F2X, I2};
const MsgField r2d[] = {AGENT_SMSG_STOP_ROTATION, I4};
const MsgField r2e[] = {AGENT_SMSG_ROTATE, I4, I4, I4};
const MsgField r2f[] = {AGENT_SMSG_SET_TEAM_TOKEN, I4, I4};

// The lengths come from the arrays themselves, so adding a field to a list needs no second edit.
#define SE(a) {a, (unsigned)std::size(a)}
#define RE(a, fn) {a, (unsigned)std::size(a), fn}
const MsgSendEntry s_send[] = {SE(s0b), SE(s0c)};
// Pairs each list with its handler. A new message needs an entry here as well as its list and, if
// it uses MsgOk, a row in s_bounds.
const MsgRecvEntry s_recv[] = {
    RE(r1e, AgentRecvTimeAdvance),  RE(r1f, AgentRecvTimeSet),       RE(r20, AgentRecvCreate),
    RE(r21, AgentRecvRemove),       RE(r22, AgentRecvEvent),         RE(r23, AgentRecvPositionCheck),
    RE(r24, AgentRecvSetClass),     RE(r25, AgentRecvSetFacing),     RE(r26, AgentRecvSetFlags),
    RE(r27, AgentRecvSetMaxSpeed),  RE(r28, AgentRecvStop),          RE(r29, AgentRecvMove),
    RE(r2a, AgentRecvMoveToAgent),  RE(r2b, AgentRecvSetMoveParams), RE(r2c, AgentRecvSetPoint),
    RE(r2d, AgentRecvStopRotation), RE(r2e, AgentRecvRotate),        RE(r2f, AgentRecvSetTeamToken),
};
#undef SE
#undef RE

}  // namespace

// Both tables have static storage, so the pointers passed here stay valid for the life of the
// program.
void AgentMsgRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}
