// The agent context in PROP_SLOT_AGENT and the api around it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"

// Holds the agent context that lives in a prop slot, and the calls through which agents are looked
// up, steered, timed and cleared. The context has a sync and a client world, with separate agent
// arrays, clocks and cell maps. Getters and steering calls work on the client copy, while
// definition lookup and AgentGetTime read the sync world. AgentUpdate moves only the client clock,
// and both worlds' timer queues carry this dispatch hook. The slot must be filled before other
// calls are made, because they reach shared state through AgentGetContext.
static void DispatchRound() {
    AgentNotifyDispatch();
}

void *AgentContextCreate() {
    AgentContext *context = new AgentContext;
    for (AgentWorld &world : context->world)
        world.timerQueue.m_roundFn = DispatchRound;
    return context;
}

// Accepts null. The agents go before the context, because their timers unlink from queues that are
// part of it.
void AgentContextDestroy(void *state) {
    AgentContext *context = (AgentContext *)state;
    if (!context)
        return;
    // Agents left behind are freed without notifications; queued timers are unlinked.
    for (AgentWorld &world : context->world) {
        for (AgentObject *&agent : world.agentArray) {
            if (!agent)
                continue;
            AgentObject *copy = agent;
            // Emptied before the delete, so the array never holds a pointer to freed memory.
            agent = nullptr;
            copy->m_flags = (copy->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
            copy->m_id = 0;  // the slot is already empty
            delete copy;
        }
    }
    delete context;
}

void AgentRegister() {
    PropRegisterCreate(PROP_SLOT_AGENT, AgentContextCreate);
    PropRegisterDestroy(PROP_SLOT_AGENT, AgentContextDestroy);
}

// Asserts on an empty slot, which is why callers use the result without a null test.
AgentContext *AgentGetContext() {
    AgentContext *context = (AgentContext *)PropGetSlot(PROP_SLOT_AGENT);
    ASSERT(context);
    return context;
}

// Ids index the array directly, so an id past the end and an empty slot both give null. Copies
// already marked as being destroyed are still returned; callers that care must test the flag. The
// world index is not checked.
AgentObject *AgentFind(u32 world, AgentId agent) {
    const std::vector<AgentObject *> &array = AgentGetContext()->world[world].agentArray;
    return agent < array.size() ? array[agent] : nullptr;
}

// Definition 0 is refused. Registering a definition again replaces its factory and puts the radius
// back to the default. FieldOk takes a non-null factory as the sign that a definition exists.
void AgentRegisterDef(u32 agentDef, AgentClassFactoryFunc classFactoryFunc) {
    ASSERT(agentDef);
    ASSERT(agentDef < AGENT_MAX_DEF_COUNT);
    AgentContext *context = AgentGetContext();
    context->def[agentDef].classFactoryFunc = classFactoryFunc;
    context->def[agentDef].radius = AGENT_DEF_RADIUS_DEFAULT;
}

int AgentUpdate(int elapsedMs) {
    ASSERT(elapsedMs >= 0);
    AgentContext *context = AgentGetContext();
    // Passed by address, so the step that Advance receives below can differ from the caller's
    // elapsedMs.
    TrackRate(context, &elapsedMs);
    TrackCorrect(context);
    context->world[WORLD_CLIENT].timerQueue.Advance(elapsedMs);
    return -1;
}

// Removes the live agents of all worlds. With flush set, a zero-length update runs before and
// after; without it, the notifications raised here wait for a later dispatch.
void AgentClearAll(int flush) {
    AgentContext *context = AgentGetContext();
    if (flush)
        AgentUpdate(0);
    // A counter and not a flag, so a nested clear does not end the outer one early.
    ++context->apiClearing;
    for (AgentWorld &world : context->world) {
        // The test comes before the decrement, so the unsigned index stops at slot 0 without
        // wrapping: size 3 visits 2, 1, 0, and size 0 visits nothing.
        for (size_t id = world.agentArray.size(); id-- > 0;) {
            AgentObject *agent = world.agentArray[id];
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING))
                agent->Remove();
        }
    }
    if (flush)
        AgentUpdate(0);
    // Lowered only after the second update, which therefore still runs as part of the clear.
    ASSERT(context->apiClearing);
    --context->apiClearing;
}

// Cell indices are signed bytes: a rectangle beyond them is cut to the range the cells can hold.
static float ClampToCells(float value, const char *axis) {
    const float low = -128.0f * CELL_SIZE;
    const float high = 126.0f * CELL_SIZE;  // floor(v / 2048) + 1 must stay at most 127
    // A NaN fails both comparisons and so reaches the log line too.
    if (value >= low && value <= high)
        return value;
    LogMsg(LOG_TYPE_ERROR, "Agent world rectangle %s %g beyond the cell range, clamped", axis,
           (double)value);
    // std::clamp would hand a NaN straight back, and converting that to a signed byte is
    // undefined; 0 is in range.
    return std::isnan(value) ? 0.0f : std::clamp(value, low, high);
}

void AgentSetWorldRect(const float rect[4]) {
    AgentContext *context = AgentGetContext();
    float *dims = context->worldDims;
    dims[0] = ClampToCells(rect[0] - 1024.0f, "x0");
    dims[1] = ClampToCells(rect[1] - 1024.0f, "y0");
    dims[2] = ClampToCells(rect[2] + 1024.0f, "x1");
    dims[3] = ClampToCells(rect[3] + 1024.0f, "y1");
    // Upper bounds are exclusive, hence the + 1. With 2048-unit cells, a rectangle from x 0 to
    // 4096 grows to -1024 to 5120, giving bounds -1 and 3, that is cells -1, 0, 1 and 2.
    AgentCellRect cells = {(i8)std::floor(dims[0] / CELL_SIZE), (i8)std::floor(dims[1] / CELL_SIZE),
                           (i8)(std::floor(dims[2] / CELL_SIZE) + 1),
                           (i8)(std::floor(dims[3] / CELL_SIZE) + 1)};
    for (AgentWorld &world : context->world) {
        // SetDims empties the cells as well as resizing them, so agents that are not entered again
        // would be missing from queries.
        world.cellMap.SetDims(cells);
        // The agents' stored cell rectangles named the old map.
        for (AgentObject *agent : world.agentArray)
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING))
                agent->ReregisterCells();
    }
}

// Silences the out-of-sync line of AgentRecvPositionCheck.
void AgentSetPathingUnreliable() {
    AgentGetContext()->pathingUnreliable = 1;
}

// A copy waiting to be destroyed still sits in the array but counts as invalid here.
int AgentIsValid(AgentId agent) {
    const AgentObject *copy = AgentFind(WORLD_CLIENT, agent);
    return copy && !(copy->m_flags & INTERNAL_FLAG_DESTROYING);
}

// Unlike AgentIsValid, this still answers for an agent being destroyed. An unknown agent gives 0
// and clears both outputs.
int AgentGetDef(AgentId agent, u32 *agentDef, void **clientObject) {
    const AgentObject *copy = AgentFind(WORLD_SYNC, agent);
    // Client objects are kept with the notify queue, in an array indexed by agent id whose length
    // is separate from the agent array's, so it needs its own bound check.
    const std::vector<AgentNotifyEntry> &entries = AgentGetContext()->notifyQueue.m_entries;
    if (!copy) {
        *agentDef = 0;
        *clientObject = nullptr;
        return 0;
    }
    *agentDef = copy->m_agentDef;
    *clientObject = agent < entries.size() ? entries[agent].clientObject : nullptr;
    return 1;
}

// targetMs is on the sync clock, the one AgentGetTime reads. The client clock can differ, so its
// times belong in AgentTimerSetClient.
void AgentTimerSet(AgentTimer *timer, u32 targetMs) {
    AgentGetContext()->world[WORLD_SYNC].timerQueue.Set(timer, targetMs);
}

void AgentTimerSetClient(AgentTimer *timer, u32 targetMs) {
    AgentGetContext()->world[WORLD_CLIENT].timerQueue.Set(timer, targetMs);
}

void AgentTimerQueueRemove(AgentTimerQueue *queue, unsigned heapIndex) {
    queue->Remove(heapIndex);
}

u32 AgentGetTime() {
    return AgentGetContext()->world[WORLD_SYNC].timerQueue.GetTime();
}

// ---- map queries --------------------------------------------------------------------------------
static BOOL DefaultIsPointValid(const AgentPoint *point) {
    return MapIsCreated() && MapPathIsPointValid(point);
}
static float DefaultQueryObstacle(const float position[2], const float vector[2], float radius,
                                  const float clip[4], float center[2], float *obstacleRadius) {
    // Without a map nothing is ever hit: the result is infinity, and center and obstacleRadius
    // stay unwritten.
    if (!MapIsCreated())
        return std::numeric_limits<float>::infinity();
    return MapQueryObstacle(position, vector, radius, clip, center, obstacleRadius);
}
static void DefaultPathWalk(const AgentPoint *from, const float vector[2], u32 param,
                            unsigned maxCount, unsigned *count, AgentPoint *points) {
    *count = 0;
    if (MapIsCreated())
        MapPathWalk(from, vector, param, maxCount, count, points);
}
// Without a map the length returned is just over the limit, so it reads as no path within reach: a
// maxLength of 100 gives 101.
static float DefaultFindPath(const AgentPoint *a, const AgentPoint *b, float maxLength, BOOL direct) {
    if (!MapIsCreated())
        return maxLength + 1.0f;
    return MapFindPath(a, b, maxLength, direct);
}
static void DefaultPathTrace(const AgentPoint *from, const AgentPoint *to, float limit,
                             unsigned maxCount, unsigned *count, AgentPoint *points) {
    *count = 0;
    if (MapIsCreated())
        MapPathTrace(from, to, limit, maxCount, count, points);
}

static const AgentMapProcs s_defaultProcs = {DefaultIsPointValid, DefaultQueryObstacle,
                                             DefaultPathWalk, DefaultFindPath, DefaultPathTrace};
// Never null, so users of AgentGetMapProcs can call through it directly.
static const AgentMapProcs *s_procs = &s_defaultProcs;

const AgentMapProcs *AgentGetMapProcs() {
    return s_procs;
}

// Null restores the defaults. The pointer itself is kept, so the table must outlive its use.
void AgentSetMapProcs(const AgentMapProcs *procs) {
    s_procs = procs ? procs : &s_defaultProcs;
}

// ---- positions and steering ---------------------------------------------------------------------
static void AssertInsideWorld(const AgentContext *context, const AgentPoint &point) {
    // These limits include the 1024 margin added by AgentSetWorldRect, and points exactly on the
    // edge pass.
    const float *dims = context->worldDims;
    ASSERT(point.x >= dims[0]);
    ASSERT(point.y >= dims[1]);
    ASSERT(point.x <= dims[2]);
    ASSERT(point.y <= dims[3]);
}

static AgentObject *ClientCopy(AgentId agent) {
    return AgentRequire(WORLD_CLIENT, agent);
}

AgentPoint *AgentGetPoint(AgentPoint *out, AgentId agent) {
    AgentObject *copy = ClientCopy(agent);
    *out = copy->PointAt(copy->Now());
    AssertInsideWorld(AgentGetContext(), *out);
    return out;
}

float *AgentGetPosition(float out[2], AgentId agent) {
    AgentPoint point;
    AgentGetPoint(&point, agent);
    out[0] = point.x;
    out[1] = point.y;
    return out;
}

float *AgentGetDirection(float out[2], AgentId agent) {
    AgentObject *copy = ClientCopy(agent);
    copy->DirectionAt(out, copy->Now());
    return out;
}

float *AgentGetVelocity(float out[2], AgentId agent) {
    AgentObject *copy = ClientCopy(agent);
    out[0] = copy->m_velocity[0];
    out[1] = copy->m_velocity[1];
    return out;
}

u32 AgentGetTeamToken(AgentId agent) {
    return ClientCopy(agent)->m_teamToken;
}

// The agent is marked as controlled by the client before its movement changes. The target is a
// by-value copy, so clearing its trapezoid leaves the caller's point alone.
int AgentMoveTo(AgentId agent, AgentPoint target, float moveSpeed, u32 facing, u32 notifyValue) {
    AgentContext *context = AgentGetContext();
    ASSERT(AgentPointValid(target));
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    AssertInsideWorld(context, target);
    AgentObject *copy = ClientCopy(agent);
    TrackSetControlled(agent);
    // Masked before the comparison, or a stray high bit would look like a change on each call.
    facing &= AGENT_FACING_MASK;
    if (moveSpeed != copy->m_moveSpeed || facing != copy->m_facing)
        copy->SetMoveParams(moveSpeed, facing);
    copy->m_moveNotifyValue = notifyValue;
    target.trapezoid = nullptr;
    return copy->MoveTo(target, 0, -1);
}

void AgentRotateTo(AgentId agent, float targetAngle, float rotationRate, u32 notifyValue) {
    // An infinite angle means turning without end and skips the range check; a NaN is not infinite
    // and fails the asserts.
    bool infinite = std::isinf(targetAngle);
    ASSERT(infinite || targetAngle >= -AGENT_PI);
    ASSERT(infinite || targetAngle <= AGENT_PI);
    ASSERT(rotationRate > 0);
    rotationRate = std::clamp(rotationRate, AGENT_PI / 100, 20 * AGENT_PI);
    AgentObject *copy = ClientCopy(agent);
    copy->m_rotateNotifyValue = notifyValue;
    copy->RotateTo(targetAngle, rotationRate);
}

void AgentStop(AgentId agent, u32 notifyValue) {
    AgentObject *copy = ClientCopy(agent);
    copy->m_moveNotifyValue = notifyValue;
    copy->Stop();
}

void AgentStopRotation(AgentId agent, u32 notifyValue) {
    AgentObject *copy = ClientCopy(agent);
    copy->m_rotateNotifyValue = notifyValue;
    copy->StopRotation();
}

void AgentSetFacing(AgentId agent, const float direction[2], u32 facing) {
    ASSERT(!(facing & ~AGENT_FACING_MASK));
    AgentObject *copy = ClientCopy(agent);
    TrackSetControlled(agent);
    // Settles the copy first, so the new facing is applied to its settled state.
    copy->Settle();
    copy->ApplyFacing(direction, facing);
}

void AgentReleaseControl(AgentId agent) {
    TrackReleaseControl(agent);
}

void AgentResyncAll() {
    AgentContext *context = AgentGetContext();
    std::vector<AgentObject *> &clients = context->world[WORLD_CLIENT].agentArray;
    for (AgentId id = 0; id < clients.size(); ++id) {
        AgentObject *client = clients[id];
        if (!client || (client->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        // Track states are indexed by agent id, like the agent arrays.
        AgentHistoryState &state = context->track.states[id];
        state.clientControlled = 0;
        state.history = nullptr;
        // Control and history are dropped first. The last argument is true except for the agent
        // the client controlled last. A live client copy must have a sync copy here.
        client->ResyncFrom(AgentRequire(WORLD_SYNC, id), id != context->track.lastControlled);
    }
}
