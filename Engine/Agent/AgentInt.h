// The agent context and its parts: timer queues, the notification queue and the cell maps.
#pragma once

#include <list>
#include <vector>

#include "Base/Rtl/BitArray.h"
#include "Engine/Agent/Agent.h"

// ---- timer queue -------------------------------------------------------------------------------
// Re-fires at one clock value: from this many, arming a timer at the current time is refused; at
// the limit the advance stops the program.
constexpr unsigned AGENT_TIMER_REPS_WARN = 3072;
constexpr unsigned AGENT_TIMER_REPS_LIMIT = 0x1000;

struct AgentTimerQueue {
    u32 m_advancing = 0;
    u32 m_errorRepsAtTime = 0;
    std::vector<AgentTimer *> m_heap;
    u32 m_time = 0;
    // Timers fired over the queue's life, for measurements.
    u64 m_firings = 0;
    // Called at the start of every round of an advance (the notification dispatch).
    void (*m_roundFn)() = nullptr;

    ~AgentTimerQueue();
    u32 GetTime() const { return m_time; }
    int Insert(AgentTimer *timer);
    void Remove(unsigned heapIndex);
    int Advance(int elapsedMs);
    void SetTime(u32 time);
    // Sets the target and (re)inserts the timer into its own queue, or into this one when unlinked.
    void Set(AgentTimer *timer, u32 targetMs);

private:
    bool Less(unsigned a, unsigned b) const;
    void Place(unsigned index, AgentTimer *timer);
    void SiftUp(unsigned index);
    void SiftDown(unsigned index);
};

// ---- cell map ----------------------------------------------------------------------------------
constexpr float CELL_SIZE = 2048.0f;
constexpr unsigned LINKS = 2;
// No body or team radius reaches beyond one cell: that bounds the cells one agent registers in.
constexpr float AGENT_MAX_BODY_RADIUS = CELL_SIZE;

// Half-open cell range [x0, x1) x [y0, y1); all zeros is the empty rectangle.
struct AgentCellRect {
    i8 x0, y0, x1, y1;
    bool operator==(const AgentCellRect &) const = default;
};

struct AgentCellMap {
    std::vector<CBitArray> m_links[LINKS];
    AgentCellRect m_dims = {};

    void SetDims(AgentCellRect dims);
    static AgentCellRect RectOfCircle(float x, float y, float r);
    AgentCellRect ClampRect(AgentCellRect rect) const;
    int MoveRect(unsigned link, AgentId agent, AgentCellRect *stored, AgentCellRect rect);
    void RemoveRect(unsigned link, AgentId agent, AgentCellRect rect);
    void AddRect(unsigned link, AgentId agent, AgentCellRect rect);
    CBitArray *Query(CBitArray *result, unsigned link, AgentCellRect rect) const;
    void AssertInside(const AgentPoint &point) const;

private:
    CBitArray &Cell(unsigned link, int x, int y);
    const CBitArray &Cell(unsigned link, int x, int y) const;
    void CheckRect(unsigned link, AgentCellRect rect) const;
};

// ---- agents ------------------------------------------------------------------------------------
enum : u32 {
    AGENT_FLAG_SOLID              = 0x1,
    AGENT_FLAG_INVISIBLE          = 0x2,
    AGENT_FLAG_TURN_WHILE_MOVING  = 0x4,
    AGENT_FLAG_KEEP_DETOURING     = 0x8,
    INTERNAL_FLAG_DESTROYING      = 0x10000,
    INTERNAL_FLAG_IN_WORLD        = 0x20000,
    INTERNAL_FLAG_DETOUR          = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE  = 0x80000,
    AGENT_INTERNAL_FLAGS          = 0x3F0000,
};

constexpr u32 AGENT_FACING_MASK = 0xF;
// Every duration of a move or a rotation stops here.
constexpr u32 AGENT_MAX_DURATION_MS = 0x1FFFFFFF;

// The facing mode applied to the unit move direction p; false for the modes that keep it.
bool AgentApplyFacing(float direction[2], const float p[2], u32 mode);
// floor(distance x 1000 / speed) ms, capped; a speed of 0 takes the cap.
u32 AgentDurationMs(float distance, float speed);
// Seconds until |p + v t| reaches distance (p, v relative to the asker); 0 when already within,
// +infinity when never.
float AgentContactTime(const float p[2], const float v[2], float distance);

constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr float AGENT_PI = 3.1415927f;

inline bool AgentPointValid(const AgentPoint &p) {
    return !(p.x == AGENT_INVALID_POSITION.x && p.y == AGENT_INVALID_POSITION.y);
}

// One copy of one agent in one world. It moves along straight segments at constant velocity;
// every change due at a known moment is an event time, and the one timer waits for the earliest.
class AgentObject : public AgentTimer {
public:
    // From the server's create message, its times already on the world's clock.
    static AgentObject *Create(u32 world, const AgentMsgCreate &params);
    ~AgentObject() override;
    void OnTimer() override;
    // Leaves the world; the sync copy posts the destroy notification whose dispatch deletes both.
    void Remove();

    AgentPoint ExtrapolatePoint(u32 t) const;
    AgentPoint PointAt(u32 t) const;
    float AngleAt(u32 t);
    void DirectionAt(float out[2], u32 t);
    void Settle();

    int MoveTo(const AgentPoint &target, AgentId targetAgent, int plane);
    void SetMoveParams(float moveSpeed, u32 facing);
    void SetMaxSpeed(float maxSpeed);
    void Stop();
    void HaltAt(const AgentPoint &point);
    void SetPoint(const AgentPoint &point);
    void StopRotation();
    void RotateTo(float angle, float rate);
    void ApplyFacing(const float direction[2], u32 mode);
    void SetFlags(u32 flags);
    void SetTeamToken(u32 token);
    // The world's cell map was rebuilt empty: register in it anew where the agent stands now.
    void ReregisterCells();
    void SetAgentClass(u32 word) { m_agentClass = word; }
    u32 PositionCode() const;
    void ResyncFrom(AgentObject *sync, bool withRotation);
    // Moves every stored time by a jump of the world's clock.
    void ShiftClock(u32 shift);

    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    u32 Now() const;
    float CombinedRadiusSq(const AgentObject &other) const;
    bool CanMoveToward(const AgentPoint &from, const AgentPoint &to);

    AgentId m_id = 0;
    u32 m_agentClass = 0;
    u32 m_agentDef = 0;
    u32 m_flags = 0;
    u32 m_world = 0;
    u32 m_timeCellChange = 0;
    u32 m_timeObstacleEvent = 0;
    u32 m_timeRadiusEvent = 0;
    u32 m_timeStopMovement = 0;
    u32 m_timeStopRotation = 0;
    u32 m_moveNotifyValue = 0;
    u32 m_rotateNotifyValue = 0;
    u32 m_timeLastUpdate = 0;
    float m_maxSpeed = 0;
    float m_moveSpeed = AGENT_MAX_MOVE_SPEED;
    u32 m_detourCount = 0;
    AgentPoint m_lastValidPoint = AGENT_INVALID_POSITION;
    AgentPoint m_point = AGENT_INVALID_POSITION;
    AgentPoint m_segmentPoint = AGENT_INVALID_POSITION;
    AgentId m_targetAgent = 0;
    AgentPoint m_targetPoint = AGENT_INVALID_POSITION;
    float m_velocity[2] = {};
    float m_angle = 0;
    float m_direction[2] = {1, 0};
    u32 m_facing = 0;
    float m_rotationRate = 0;
    float m_targetAngle = 0;
    float m_boundingRadius = 0;
    u32 m_teamToken = 0;
    float m_teamRadius = 0;
    AgentCellRect m_bodyCells = {};
    AgentCellRect m_reachCells = {};

private:
    void StartSegment(const AgentPoint &point, bool detour, bool applyFacing);
    bool UpdateCells(u32 t, const AgentPoint &point);
    bool CheckObstacles(u32 t, AgentPoint point);
    bool CheckContacts(u32 t, AgentPoint point, bool recomputeAll, bool forced);
    void CheckIncoming(u32 t, const AgentPoint &point, bool recomputeAll, bool forced);
    AgentPoint FindDetour(const AgentPoint &point, const float center[2], float combinedSq);
    int Reschedule(u32 t);
    void EndRotation(bool notify);
    void PostMove(u32 code, AgentId other);
};

// ---- notifications -----------------------------------------------------------------------------
struct AgentNotifyEntry {
    AgentNotifyFunc func;
    void *clientObject;
};
struct AgentNotifyQueued {
    AgentNotifyFunc func;
    AgentNotifyRecord record;
};

struct AgentNotifyQueue {
    u32 m_current = 0;
    std::vector<AgentNotifyEntry> m_entries;
    std::vector<AgentNotifyQueued> m_buffers[2];
};

void AgentNotifyRegister(AgentId agent, AgentNotifyFunc func, void *clientObject);
void AgentNotifyUnregister(AgentId agent);
void AgentNotifyPost(u32 code, AgentId agent, AgentId other, u32 value);
void AgentNotifyDispatch();
bool AgentNotifyIsEmpty();

struct AgentContext;

// ---- movement track ----------------------------------------------------------------------------
constexpr unsigned AGENT_HISTORY_BLOCK_RECORDS = 256;
// Blocks are recycled by age, or at this count when the clock stands still (about 4 MB).
constexpr size_t AGENT_HISTORY_MAX_BLOCKS = 256;

struct AgentHistoryRecord {
    u32 time;  // on the recording copy's world clock
    AgentHistoryRecord *older;
    AgentPoint point;
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    u32 facing;
};

struct AgentHistoryBlock {
    u32 count = 0;
    AgentHistoryRecord records[AGENT_HISTORY_BLOCK_RECORDS];
};

struct AgentHistoryState {
    u32 clientControlled = 0;
    AgentHistoryRecord *history = nullptr;  // the newest record
    AgentPoint endPoint = AGENT_INVALID_POSITION;
    u32 endTime = 0;
};

struct MsgConn;

struct AgentTrack {
    u32 agentCount = 0;     // copies added minus copies removed
    u32 rateRemainder = 0;  // in 1/32 ms
    std::list<AgentHistoryBlock> blocks;  // oldest first
    AgentId lastControlled = 0;
    u32 prevSinceSync = 0;
    MsgConn *conn = nullptr;
    std::vector<AgentHistoryState> states;
};

// Slows the client clock to the sync clock's pace; rescales elapsedMs in place.
void TrackRate(AgentContext *context, int *elapsedMs);
void TrackCorrect(AgentContext *context);
void TrackAddAgent(AgentId agent);
void TrackRemoveAgent(AgentId agent);
void TrackSetControlled(AgentId agent);
void TrackReleaseControl(AgentId agent);
void TrackOnMovement(AgentObject *copy);
// Whether the client may change the agent's client copy itself for a server message.
bool TrackClientCopyFree(AgentId agent);
// The server's clock step: advances the sync world and levels the client clock when far off.
void TrackServerTime(AgentContext *context, u32 elapsedMs);
// A clock set: each history moves with the clock of the world that recorded it.
void TrackShiftClocks(AgentContext *context, const u32 shift[AGENT_WORLDS]);

// Lines the server can cause at its own rate: at most `perMinute` a minute, then one summary.
struct AgentLogLimit {
    u32 windowStart = 0;
    u32 written = 0;
    u32 suppressed = 0;
    bool started = false;
};
constexpr u32 AGENT_POSITION_LOG_PER_MINUTE = 20;
// The millisecond clock of the limit (tests inject one; null restores the system's).
void AgentSetLogClock(u32 (*clock)());
// Counts one line against the limit; false when it is to be left out.
bool AgentLogAllowed(AgentLogLimit &limit, u32 perMinute, const char *what);

// ---- context -----------------------------------------------------------------------------------
struct AgentDefEntry {
    AgentClassFactoryFunc classFactoryFunc;
    float radius;
};

struct AgentWorld {
    std::vector<AgentObject *> agentArray;
    AgentCellMap cellMap;
    AgentTimerQueue timerQueue;
};

struct AgentContext {
    CBitArray moveScratch;
    int apiClearing = 0;
    AgentDefEntry def[AGENT_MAX_DEF_COUNT] = {};
    CBitArray contactScratch;
    AgentNotifyQueue notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    float worldDims[4] = {};
    int clockDrift = 0;
    u32 timeSinceServerTime = 0;
    u32 pathingUnreliable = 0;
    AgentTrack track;
    AgentLogLimit positionLog;
};

AgentContext *AgentGetContext();
void *AgentContextCreate();
void AgentContextDestroy(void *context);
// The agent's copy in a world, or null.
AgentObject *AgentFind(u32 world, AgentId agent);
// The agent's copy in a world; a missing one is the caller's fault.
AgentObject *AgentRequire(u32 world, AgentId agent);
// A computed time of 0 means none, so it is stored as 1.
inline u32 AgentTimeAt(u32 t) {
    return t ? t : 1;
}
