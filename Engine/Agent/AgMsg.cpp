// Handlers of the server's agent messages. Every field is checked against one bounds table
// before anything is changed: a message that fails is logged and dropped, never asserted on.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentInt.h"

namespace {

enum FieldKind : u8 {
    FIELD_ELAPSED,      // a step of the clock below 2^31
    FIELD_NEW_AGENT,    // nonzero, below AGENT_ID_LIMIT, free in both worlds
    FIELD_KNOWN_AGENT,  // has both copies
    FIELD_DEF,          // a registered definition
    FIELD_POSITION,     // two finite f32 inside the world rectangle
    FIELD_FINITE2,      // two finite f32
    FIELD_RADIUS,       // finite and not below 0
    FIELD_BODY_RADIUS,  // finite, not below 0, at most AGENT_MAX_BODY_RADIUS
    FIELD_VELOCITY,     // two finite f32, no faster than the record's own speeds allow
    FIELD_NOT_NAN,
};

struct FieldBound {
    u16 offset;
    FieldKind kind;
    bool movingOnly;  // checked only when the record's stop time is set
    const char *name;
};

struct MsgBounds {
    u32 msgId;
    u16 agentOffset;  // 0: the message names no agent
    u16 stopOffset;   // 0: no stop time
    std::span<const FieldBound> fields;
};

#define AT(field) (u16) offsetof(AgentMsgCreate, field)
const FieldBound s_elapsed[] = {{(u16)offsetof(AgentMsgTime, time), FIELD_ELAPSED, false, "elapsed"}};
const FieldBound s_remove[] = {{(u16)offsetof(AgentMsgAgent, agent), FIELD_KNOWN_AGENT, false, "agent"}};
const FieldBound s_create[] = {
    {AT(agent), FIELD_NEW_AGENT, false, "agent"},
    {AT(agentDef), FIELD_DEF, false, "definition"},
    {AT(position), FIELD_POSITION, false, "position"},
    {AT(direction), FIELD_FINITE2, false, "direction"},
    {AT(maxSpeed), FIELD_RADIUS, false, "max speed"},
    {AT(moveSpeed), FIELD_NOT_NAN, false, "move speed"},
    {AT(boundingRadius), FIELD_BODY_RADIUS, false, "bounding radius"},
    {AT(teamRadius), FIELD_BODY_RADIUS, false, "team radius"},
    {AT(velocity), FIELD_VELOCITY, true, "velocity"},
    {AT(target), FIELD_POSITION, true, "target"},
    {AT(segment), FIELD_POSITION, true, "segment"},
};
#undef AT

const MsgBounds s_bounds[] = {
    {AGENT_SMSG_TIME_ADVANCE, 0, 0, s_elapsed},
    {AGENT_SMSG_TIME_SET, 0, 0, {}},
    {AGENT_SMSG_CREATE, (u16)offsetof(AgentMsgCreate, agent), (u16)offsetof(AgentMsgCreate, stopTime),
     s_create},
    {AGENT_SMSG_REMOVE, (u16)offsetof(AgentMsgAgent, agent), 0, s_remove},
};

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

bool FieldOk(const AgentContext *context, const void *msg, const FieldBound &field) {
    u32 word = Dword(msg, field.offset);
    float f = Float(msg, field.offset);
    switch (field.kind) {
        case FIELD_ELAPSED:
            return (int)word >= 0;
        case FIELD_NEW_AGENT:
            return word && word < AGENT_ID_LIMIT && !AgentFind(WORLD_SYNC, word) &&
                   !AgentFind(WORLD_CLIENT, word);
        case FIELD_KNOWN_AGENT:
            return word < AGENT_ID_LIMIT && AgentFind(WORLD_SYNC, word) && AgentFind(WORLD_CLIENT, word);
        case FIELD_DEF:
            return word && word < AGENT_MAX_DEF_COUNT && context->def[word].classFactoryFunc;
        case FIELD_POSITION: {
            float y = Float(msg, field.offset + 4);
            const float *dims = context->worldDims;
            return f >= dims[0] && f <= dims[2] && y >= dims[1] && y <= dims[3];
        }
        case FIELD_FINITE2:
            return std::isfinite(f) && std::isfinite(Float(msg, field.offset + 4));
        case FIELD_RADIUS:
            return std::isfinite(f) && f >= 0;
        case FIELD_BODY_RADIUS:
            return std::isfinite(f) && f >= 0 && f <= AGENT_MAX_BODY_RADIUS;
        case FIELD_VELOCITY: {
            // Follows the create record's speeds, checked before it; the slack covers rounding.
            float y = Float(msg, field.offset + 4);
            float speed = Float(msg, (u16)offsetof(AgentMsgCreate, maxSpeed)) *
                          std::clamp(Float(msg, (u16)offsetof(AgentMsgCreate, moveSpeed)),
                                     AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED);
            return std::isfinite(f) && std::isfinite(y) &&
                   std::hypot((double)f, (double)y) <= speed * 1.01 + 1;
        }
        case FIELD_NOT_NAN:
            return !std::isnan(f);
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
        bool moving = bounds.stopOffset && Dword(msg, bounds.stopOffset);
        for (const FieldBound &field : bounds.fields) {
            if ((!field.movingOnly || moving) && !FieldOk(context, msg, field)) {
                LogMsg(LOG_TYPE_ERROR, "Agent message 0x%02x for agent %u dropped: bad %s", msgId,
                       bounds.agentOffset ? Dword(msg, bounds.agentOffset) : 0, field.name);
                return false;
            }
        }
        return true;
    }
    return false;
}

}  // namespace

int AgentRecvTimeAdvance(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    const AgentMsgTime &m = *(const AgentMsgTime *)msg;
    context->world[WORLD_SYNC].timerQueue.Advance((int)m.time);
    context->clockDrift = (int)(context->world[WORLD_SYNC].timerQueue.GetTime() -
                                context->world[WORLD_CLIENT].timerQueue.GetTime());
    context->timeSinceServerTime = 0;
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
    for (AgentWorld &world : context->world) {
        // The agents' stored times move with the clock, as the queued timers do.
        u32 shift = m.time - world.timerQueue.GetTime();
        for (AgentObject *copy : world.agentArray)
            if (copy)
                copy->ShiftClock(shift);
        world.timerQueue.SetTime(m.time);
    }
    return 1;
}

int AgentRecvCreate(const void *msg, void *) {
    // A clear may have left destroys queued whose copies still hold the ids.
    AgentNotifyDispatch();
    if (!MsgOk(msg))
        return 1;
    AgentContext *context = AgentGetContext();
    const AgentMsgCreate &m = *(const AgentMsgCreate *)msg;
    AgentMsgCreate params = m;
    params.facing &= AGENT_FACING_MASK;
    params.moveSpeed = std::clamp(m.moveSpeed, AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED);
    params.teamRadius = std::min(m.teamRadius, m.boundingRadius);
    u32 syncTime = context->world[WORLD_SYNC].timerQueue.GetTime();
    for (u32 world : {WORLD_SYNC, WORLD_CLIENT}) {
        u32 shift = context->world[world].timerQueue.GetTime() - syncTime;
        params.stopTime = m.stopTime ? AgentTimeAt(m.stopTime + shift) : 0;
        params.rotationEnd = m.rotationEnd ? AgentTimeAt(m.rotationEnd + shift) : 0;
        AgentObject::Create(world, params);
    }
    AgentNotifyDispatch();
    return 1;
}

int AgentRecvRemove(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    const AgentMsgAgent &m = *(const AgentMsgAgent *)msg;
    AgentRequire(WORLD_SYNC, m.agent)->Remove();
    AgentRequire(WORLD_CLIENT, m.agent)->Remove();
    AgentNotifyDispatch();
    return 1;
}
