// The agent simulation's api: agent definitions and their class factories, notifications, the
// per-frame advance, agent lookups and the timers other modules run on the server's clock.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Map/Path/PathData.h"

typedef u32 AgentId;

// Ids are indexes of per-agent arrays, so the server's ids are refused at or above this. Game
// messages carry agent ids in 16 bits.
constexpr u32 AGENT_ID_LIMIT = 1u << 16;
constexpr u32 AGENT_MAX_DEF_COUNT = 9;
constexpr float AGENT_DEF_RADIUS_DEFAULT = 56.0f;

enum : u32 { WORLD_SYNC = 0, WORLD_CLIENT = 1, AGENT_WORLDS = 2 };

enum : u32 {
    AGENT_NOTIFY_CREATE           = 0,
    AGENT_NOTIFY_DESTROY          = 1,
    AGENT_NOTIFY_EVENT            = 2,
    AGENT_NOTIFY_TEAM_TOKEN       = 3,
    AGENT_NOTIFY_STOPPED          = 4,
    AGENT_NOTIFY_ARRIVED          = 5,
    AGENT_NOTIFY_ROTATION_STOPPED = 6,
    AGENT_NOTIFY_ROTATION_DONE    = 7,
};

struct AgentNotifyRecord {
    u32 code;
    AgentId agent;
    u32 agentDef;
    void *clientObject;
    AgentId otherAgent;
    u32 otherAgentDef;
    void *otherClientObject;
    u32 value;
};
typedef void (*AgentNotifyFunc)(const AgentNotifyRecord *);
// Outputs come prefilled with zeros; this client's factories leave the visibility radii 0.
typedef void (*AgentClassFactoryFunc)(AgentId, u32 agentClass, u32 spare, AgentNotifyFunc *notify,
                                      void **clientObject, float visibilityRadius[3],
                                      u32 visibilityDefMask[3]);

struct AgentTimerQueue;

// A timed callback on one world's clock. The destructor unlinks a queued timer.
class AgentTimer {
public:
    virtual ~AgentTimer();
    virtual void OnTimer() = 0;

    bool IsLinked() const { return m_queue != nullptr; }
    u32 GetTargetMs() const { return m_targetMs; }

    AgentTimerQueue *m_queue = nullptr;
    unsigned m_heapIndex = 0;
    u32 m_targetMs = 0;
    u32 m_orderKey = 0;
    // The clock value of the last firing, for the guard against a timer re-armed forever.
    u32 m_firedAt = 0;
    bool m_fired = false;
};

// Slot callbacks of PROP_SLOT_AGENT.
void AgentRegister();

void AgentRegisterDef(u32 agentDef, AgentClassFactoryFunc classFactoryFunc);
int AgentUpdate(int elapsedMs);
void AgentClearAll(int flush);
void AgentSetWorldRect(const float rect[4]);
void AgentSetPathingUnreliable();
int AgentIsValid(AgentId agent);
int AgentGetDef(AgentId agent, u32 *agentDef, void **clientObject);

// Positions, facing and motion of the client world's copy at the client clock.
AgentPoint *AgentGetPoint(AgentPoint *out, AgentId agent);
float *AgentGetPosition(float out[2], AgentId agent);
float *AgentGetDirection(float out[2], AgentId agent);
float *AgentGetVelocity(float out[2], AgentId agent);
u32 AgentGetTeamToken(AgentId agent);

// Steering. Facing modes are 0..15; notify values come back with the stop, arrival and rotation
// notifications.
int AgentMoveTo(AgentId agent, AgentPoint target, float moveSpeed, u32 facing, u32 notifyValue);
// An infinite angle turns without end in its sign's direction.
void AgentRotateTo(AgentId agent, float targetAngle, float rotationRate, u32 notifyValue);
void AgentStop(AgentId agent, u32 notifyValue);
void AgentStopRotation(AgentId agent, u32 notifyValue);
void AgentSetFacing(AgentId agent, const float direction[2], u32 facing);
void AgentReleaseControl(AgentId agent);
// Every client copy follows its sync copy again.
void AgentResyncAll();

// Unpacked records of the server's agent messages.
enum : u32 {
    AGENT_SMSG_TIME_ADVANCE = 0x1e,
    AGENT_SMSG_TIME_SET     = 0x1f,
    AGENT_SMSG_CREATE       = 0x20,
    AGENT_SMSG_REMOVE       = 0x21,
    AGENT_SMSG_EVENT        = 0x22,
    AGENT_SMSG_POSITION_CHECK = 0x23,
    AGENT_SMSG_SET_CLASS    = 0x24,
    AGENT_SMSG_SET_FACING   = 0x25,
    AGENT_SMSG_SET_FLAGS    = 0x26,
    AGENT_SMSG_SET_MAX_SPEED = 0x27,
    AGENT_SMSG_STOP         = 0x28,
    AGENT_SMSG_MOVE         = 0x29,
    AGENT_SMSG_MOVE_TO_AGENT = 0x2a,
    AGENT_SMSG_SET_MOVE_PARAMS = 0x2b,
    AGENT_SMSG_SET_POINT    = 0x2c,
    AGENT_SMSG_STOP_ROTATION = 0x2d,
    AGENT_SMSG_ROTATE       = 0x2e,
    AGENT_SMSG_SET_TEAM_TOKEN = 0x2f,
};
// The client's own: its agent clock has stalled for want of server time, and runs again.
enum : u32 {
    AGENT_CMSG_CLOCK_STALLED = 0x0b,
    AGENT_CMSG_CLOCK_RESUMED = 0x0c,
};
struct AgentMsgTime {
    u32 id;
    u32 time;
};
struct AgentMsgAgent {
    u32 id;
    AgentId agent;
};
struct AgentMsgCreate {
    u32 id;
    AgentId agent;
    u32 agentClass, agentDef, flags;
    float position[2];
    u32 plane;
    float direction[2];
    u32 facing;
    float maxSpeed, moveSpeed, boundingRadius;
    u32 teamToken;
    float teamRadius;
    u32 stopTime, rotationEnd, lastUpdate, detourCount;
    float velocity[2];
    float target[2];
    u32 targetPlane;
    AgentId targetAgent;
    float segment[2];
    u32 segmentPlane;
};
static_assert(sizeof(AgentMsgCreate) == 116);
// Event, position check, class, flags and team token: the agent and one word.
struct AgentMsgValue {
    u32 id;
    AgentId agent;
    u32 value;
};
struct AgentMsgFacing {
    u32 id;
    AgentId agent;
    float direction[2];
    u32 facing;
};
struct AgentMsgSpeed {
    u32 id;
    AgentId agent;
    float speed;
};
// Move and move to an agent (the target agent only in the second).
struct AgentMsgMove {
    u32 id;
    AgentId agent;
    float target[2];
    u32 targetPlane;
    u32 currentPlane;
    AgentId targetAgent;
};
struct AgentMsgMoveParams {
    u32 id;
    AgentId agent;
    float moveSpeed;
    u32 facing;
};
struct AgentMsgPoint {
    u32 id;
    AgentId agent;
    float position[2];
    u32 plane;
};
struct AgentMsgRotate {
    u32 id;
    AgentId agent;
    float angle;
    float rate;
};

// Handlers of the server's agent messages over their unpacked records (a u32 id, then every
// field a dword or f32). Each answers 1; a message that fails its bounds is logged and dropped.
int AgentRecvTimeAdvance(const void *msg, void *param);
int AgentRecvTimeSet(const void *msg, void *param);
int AgentRecvCreate(const void *msg, void *param);
int AgentRecvRemove(const void *msg, void *param);
int AgentRecvEvent(const void *msg, void *param);
int AgentRecvPositionCheck(const void *msg, void *param);
int AgentRecvSetClass(const void *msg, void *param);
int AgentRecvSetFacing(const void *msg, void *param);
int AgentRecvSetFlags(const void *msg, void *param);
int AgentRecvSetMaxSpeed(const void *msg, void *param);
int AgentRecvStop(const void *msg, void *param);
int AgentRecvMove(const void *msg, void *param);
int AgentRecvMoveToAgent(const void *msg, void *param);
int AgentRecvSetMoveParams(const void *msg, void *param);
int AgentRecvSetPoint(const void *msg, void *param);
int AgentRecvStopRotation(const void *msg, void *param);
int AgentRecvRotate(const void *msg, void *param);
int AgentRecvSetTeamToken(const void *msg, void *param);

// Adds the agent messages to the game channel's tables (beside the game connection's own).
void AgentMsgRegister();
// The game-server connection the clock messages go to; null while there is none.
struct MsgConn;
void AgentSetConnection(MsgConn *conn);
MsgConn *AgentGetConnection();

// Timers of other modules on the sync world's clock.
void AgentTimerSet(AgentTimer *timer, u32 targetMs);
void AgentTimerSetClient(AgentTimer *timer, u32 targetMs);
void AgentTimerQueueRemove(AgentTimerQueue *queue, unsigned heapIndex);
u32 AgentGetTime();

// The map queries the simulation makes, one table so that tests can answer them. The default
// calls the current map; with no map: not walkable, no obstacle, no walk points, no path.
struct AgentMapProcs {
    BOOL (*isPointValid)(const AgentPoint *point);
    float (*queryObstacle)(const float position[2], const float vector[2], float radius,
                           const float clip[4], float obstacleCenter[2], float *obstacleRadius);
    void (*pathWalk)(const AgentPoint *from, const float vector[2], u32 param, unsigned maxCount,
                     unsigned *count, AgentPoint *points);
    float (*findPath)(const AgentPoint *a, const AgentPoint *b, float maxLength, BOOL direct);
    void (*pathTrace)(const AgentPoint *from, const AgentPoint *to, float limit, unsigned maxCount,
                      unsigned *count, AgentPoint *points);
};
const AgentMapProcs *AgentGetMapProcs();
// Null restores the default table.
void AgentSetMapProcs(const AgentMapProcs *procs);
