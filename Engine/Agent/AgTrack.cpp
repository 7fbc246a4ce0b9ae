// The movement track: the client clock's pace against the server's, the history of each agent's
// movement and the correction that steers every client copy after it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgConn.h"

namespace {

// The client clock's pace is counted in 32nds. TrackRate relies on this being a power of two for
// its shift and mask.
constexpr u32 RATE_DENOM = 32;
constexpr u32 STALL_MS = 1250;
constexpr u32 STOP_MS = 3250;
// Drift is sync time minus client time, so a positive value means the client clock lags behind.
constexpr int DRIFT_AHEAD_MS = 250;
constexpr int DRIFT_BEHIND_MS = -50;
constexpr int SNAP_FORWARD_MS = 1000;
constexpr int SNAP_BACK_MS = -10000;
constexpr u32 MERGE_MS = 2500;
constexpr u32 RECYCLE_MS = 5001;
// Longer than MERGE_MS, so on one clock a refresh adds a record instead of merging, and shorter
// than RECYCLE_MS, so the newest record is renewed before its age alone lets its block be reused.
constexpr u32 REFRESH_MS = 3333;
constexpr int TOLERANCE_TIME = 250;
constexpr float CONFIRM_TOLERANCE = 100;
constexpr float CONFIRM_PATH = 300;
constexpr float CORRECT_DISTANCE = 25;

// Compares the coordinates exactly and ignores the plane; callers that care about the plane check
// it themselves.
bool SamePosition(const AgentPoint &a, const AgentPoint &b) {
    return a.x == b.x && a.y == b.y;
}

float DistSq(const AgentPoint &a, const AgentPoint &b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Standing(const AgentHistoryRecord &r) {
    return !r.velocity[0] && !r.velocity[1];
}

float PathLength(const AgentPoint &a, const AgentPoint &b, float limit) {
    return AgentGetMapProcs()->findPath(&a, &b, limit, FALSE);
}

void SendClockMessage(MsgConn *conn, u32 msgId) {
    if (!conn)
        return;
    MsgConnSend(conn, sizeof(msgId), &msgId);
}

// The reference lasts only until TrackAddAgent grows the vector.
AgentHistoryState &State(AgentId agent) {
    std::vector<AgentHistoryState> &states = AgentGetContext()->track.states;
    ASSERT(agent < states.size());
    return states[agent];
}

bool InBlock(const AgentHistoryBlock &block, const AgentHistoryRecord *r) {
    return r >= block.records && r < block.records + AGENT_HISTORY_BLOCK_RECORDS;
}

// Hands out records from the last block. When that is full, the front block is reused if its last
// record is at least RECYCLE_MS old or the block limit is reached; otherwise a block is added.
// Records link to each other by pointer, which works because list nodes don't move.
AgentHistoryRecord *AllocRecord(AgentTrack &track, u32 time) {
    if (!track.blocks.empty() && track.blocks.back().count < AGENT_HISTORY_BLOCK_RECORDS)
        return &track.blocks.back().records[track.blocks.back().count++];
    AgentHistoryBlock *oldest = track.blocks.empty() ? nullptr : &track.blocks.front();
    bool recycle = oldest && oldest->count &&
                   ((int)(time - oldest->records[oldest->count - 1].time) >= (int)RECYCLE_MS ||
                    track.blocks.size() >= AGENT_HISTORY_MAX_BLOCKS);
    if (!recycle) {
        track.blocks.emplace_back();
        track.blocks.back().count = 1;
        return &track.blocks.back().records[0];
    }
    // Histories that reach into the recycled block end where it begins.
    for (AgentHistoryBlock &block : track.blocks) {
        if (&block == oldest)
            continue;
        // Without this cut, a walk along older would run into records that now belong to another
        // agent.
        for (u32 i = 0; i < block.count; ++i)
            if (block.records[i].older && InBlock(*oldest, block.records[i].older))
                block.records[i].older = nullptr;
    }
    for (AgentHistoryState &state : track.states)
        if (state.history && InBlock(*oldest, state.history))
            state.history = nullptr;
    // Splicing relinks the node without copying, so the oldest pointer stays valid and the block
    // becomes the one filled next.
    track.blocks.splice(track.blocks.end(), track.blocks, track.blocks.begin());
    oldest->count = 1;
    return &oldest->records[0];
}

// Adds a record when the copy's motion has changed. The state holds the end of the newest leg
// only; an older leg ends where the next newer record begins.
void Record(AgentHistoryState &state, AgentObject *copy) {
    if (!AgentPointValid(copy->m_point))
        return;
    u32 now = copy->Now();
    bool moving = copy->IsMoving();
    AgentPoint endPoint = moving ? copy->m_segmentPoint : copy->m_point;
    u32 endTime = moving ? copy->m_timeStopMovement : now;
    AgentHistoryRecord *newest = state.history;
    // An unchanged motion within MERGE_MS needs no new record. A moving copy already has the right
    // end; for a standing one the end time is pushed forward to now.
    if (newest && (int)(now - newest->time) <= (int)MERGE_MS && SamePosition(state.endPoint, endPoint) &&
        state.endPoint.plane == endPoint.plane && newest->velocity[0] == copy->m_velocity[0] &&
        newest->velocity[1] == copy->m_velocity[1] && newest->maxSpeed == copy->m_maxSpeed &&
        newest->moveSpeed == copy->m_moveSpeed && newest->facing == copy->m_facing) {
        if (moving)
            return;
        ASSERT(!newest->velocity[0]);
        ASSERT(!newest->velocity[1]);
        state.endPoint = endPoint;
        state.endTime = endTime;
        return;
    }
    state.endPoint = endPoint;
    state.endTime = endTime;
    AgentHistoryRecord *r = AllocRecord(AgentGetContext()->track, now);
    r->time = now;
    r->older = state.history;  // read after the allocation, which may have cut it
    r->point = copy->m_point;
    // The record keeps the coordinates and plane, not the trapezoid pointer.
    r->point.trapezoid = nullptr;
    r->velocity[0] = copy->m_velocity[0];
    r->velocity[1] = copy->m_velocity[1];
    r->maxSpeed = copy->m_maxSpeed;
    r->moveSpeed = copy->m_moveSpeed;
    r->facing = copy->m_facing;
    state.history = r;
}

// Whether point lies within tolerance of the segment a-b along the walkable space.
bool NearSegment(const AgentPoint &point, const AgentPoint &a, const AgentPoint &b, float tolerance) {
    // A leg without length would divide by zero in the projection below.
    if (SamePosition(a, b))
        return DistSq(point, a) < tolerance * tolerance;
    float ex = b.x - a.x, ey = b.y - a.y;
    // Projects the point onto the leg and clamps to its ends. For a leg from (0,0) to (200,0) and
    // the point (50,60), t is 0.25 and the nearest place (50,0), 60 units away.
    float t = ((point.x - a.x) * ex + (point.y - a.y) * ey) / (ex * ex + ey * ey);
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    AgentPoint nearest = {a.x + ex * t, a.y + ey * t, a.plane, nullptr};
    // The cheap straight-line test comes first; the path query then rejects places that are close
    // but separated by a wall.
    if (DistSq(point, nearest) >= tolerance * tolerance)
        return false;
    // The computed place carries the plane of a. Near the far end b itself is used, with its own
    // plane.
    if (t >= 0.99f)
        nearest = b;
    return PathLength(point, nearest, tolerance) <= tolerance;
}

// Decides whether the server's position fits the client's own movement: first against each leg of
// the history, then by whether the sync copy can still reach the client copy. False makes
// TrackOnMovement give up the prediction.
bool Confirm(AgentHistoryState &state, AgentObject *sync) {
    ASSERT(state.clientControlled);
    ASSERT(sync->m_world == WORLD_SYNC);
    if ((sync->IsMoving() && sync->m_facing == 9) || !AgentPointValid(sync->m_point))
        return true;
    AgentHistoryRecord *match = nullptr;
    AgentPoint newer = state.endPoint;
    // Walks from newest to oldest with newer as the end of each leg. The loop doesn't stop at a
    // hit, so the oldest matching leg wins.
    for (AgentHistoryRecord *r = state.history; r; newer = r->point, r = r->older) {
        if (AgentPointValid(newer) && NearSegment(sync->m_point, r->point, newer, CONFIRM_TOLERANCE))
            match = r;
    }
    if (match) {
        // Only records older than the oldest match are dropped; those the server has yet to reach
        // stay.
        match->older = nullptr;
        return true;
    }
    AgentObject *client = AgentFind(WORLD_CLIENT, sync->m_id);
    if (!client || !AgentPointValid(client->m_point))
        return false;
    AgentPoint from = sync->PointAt(sync->Now());
    AgentPoint to = client->PointAt(client->Now());
    // The negated comparison also refuses a length that is not a number.
    if (!(PathLength(from, to, CONFIRM_PATH) <= CONFIRM_PATH))
        return false;
    AgentPoint trace[4];
    unsigned count = 0;
    AgentGetMapProcs()->pathTrace(&from, &to, CONFIRM_PATH, 4, &count, trace);
    // An empty trace counts as a refusal. Otherwise the sync copy must be able to head for the
    // last traced point.
    return count && sync->CanMoveToward(from, trace[count - 1]);
}

struct HistoryPoint {
    AgentPoint point = AGENT_INVALID_POSITION;
    // Stays invalid when the agent stands still there, which tells TrackCorrect not to steer.
    AgentPoint segmentEnd = AGENT_INVALID_POSITION;
    AgentHistoryRecord *record = nullptr;
};

// Where the history puts the agent at T: the place nearest the client copy within 25 units and
// 250 ms of T, else the history's own place at (about) T.
HistoryPoint FindHistoryPoint(u32 T, const AgentPoint &clientPoint, bool clientStanding,
                              AgentHistoryState &state) {
    HistoryPoint out;
    // The caller must make sure the history is not empty.
    AgentHistoryRecord *r = state.history;
    // T is well past the end of the newest leg, so the agent rests at its end. The segment end
    // stays invalid and no records are cut.
    if ((int)(T - state.endTime) > TOLERANCE_TIME) {
        out.point = AgentPointValid(state.endPoint) ? state.endPoint : r->point;
        out.record = r;
        return out;
    }
    AgentPoint newerPoint = state.endPoint;
    u32 newerTime = state.endTime;
    // Skips legs that begin more than 250 ms after T. If even the oldest does, its starting point
    // is the best answer left.
    while (r && (int)(r->time - T) > TOLERANCE_TIME) {
        if (!r->older) {
            out.point = r->point;
            out.record = r;
            return out;
        }
        newerPoint = r->point;
        newerTime = r->time;
        r = r->older;
    }
    // Starting at the squared limit means only places within 25 units of the client copy can win.
    float best = CORRECT_DISTANCE * CORRECT_DISTANCE;
    bool winner = false, first = true;
    for (; r; newerPoint = r->point, newerTime = r->time, r = r->older) {
        bool standing = Standing(*r);
        AgentPoint segmentEnd = standing ? AGENT_INVALID_POSITION : newerPoint;
        auto positionAt = [&](u32 t) {
            if (!AgentPointValid(segmentEnd))
                return r->point;
            // Returns the stored end itself, free of the rounding that velocity times time would
            // bring.
            if (t == newerTime)
                return segmentEnd;
            float s = 0.001f * (float)(int)(t - r->time);
            return AgentPoint{r->point.x + r->velocity[0] * s, r->point.y + r->velocity[1] * s,
                              r->point.plane, nullptr};
        };
        // T limited to the span of this leg: with T at 1000, a leg from 1100 to 1400 gives 1100
        // and one from 700 to 900 gives 900. A newerTime of zero sets no upper limit.
        u32 compare = (int)(r->time - T) > 0                      ? r->time
                      : newerTime && (int)(newerTime - T) < 0 ? newerTime
                                                                : T;
        // Server times can be anything: keep the compare time within the tolerance of T.
        if ((int)(compare - T) > TOLERANCE_TIME)
            compare = T + TOLERANCE_TIME;
        else if ((int)(T - compare) > TOLERANCE_TIME)
            compare = T - TOLERANCE_TIME;
        // The fallback while nothing is near the client: the first leg examined, replaced by an
        // older one only if that leg reaches T or later.
        if (!winner && (first || (int)(compare - T) >= 0)) {
            out.point = positionAt(compare);
            out.segmentEnd = segmentEnd;
            out.record = r;
        }
        first = false;
        AgentPoint candidate = AGENT_INVALID_POSITION;
        if (standing) {
            candidate = r->point;
        } else if (AgentPointValid(segmentEnd)) {
            float ex = segmentEnd.x - r->point.x, ey = segmentEnd.y - r->point.y;
            float lengthSq = ex * ex + ey * ey;
            float t = 0;
            // On a leg shorter than one unit t stays 0, which avoids dividing by almost nothing.
            if (lengthSq >= 1) {
                t = ((clientPoint.x - r->point.x) * ex + (clientPoint.y - r->point.y) * ey) / lengthSq;
                t = std::fmin(std::fmax(t, 0.0f), 1.0f);
            }
            // Turns the place along the leg into a time. For a leg from 1000 to 1400 and t of 0.25
            // this is 1100; with T at 1500 it is raised to 1250, and the candidate is the place at
            // 1250.
            u32 at = r->time + (u32)(int)std::lround(t * (float)(int)(newerTime - r->time));
            if ((int)(at - T) > TOLERANCE_TIME)
                at = T + TOLERANCE_TIME;
            else if ((int)(T - at) > TOLERANCE_TIME)
                at = T - TOLERANCE_TIME;
            // The limits around T can push the time off the leg, and then the leg offers no
            // candidate.
            if ((int)(at - r->time) >= 0 && (int)(newerTime - at) >= 0)
                candidate = positionAt(at);
        }
        if (AgentPointValid(candidate)) {
            float d = DistSq(candidate, clientPoint);
            if (d <= best) {
                best = d;
                winner = true;
                out.point = candidate;
                out.segmentEnd = segmentEnd;
                out.record = r;
            }
        }
        // A standing client takes the first match. Otherwise the search ends once a leg began over
        // 250 ms before T, because any older leg ended before that too.
        if ((clientStanding && winner) || (int)(T - r->time) > TOLERANCE_TIME)
            break;
    }
    ASSERT(out.record);
    // Later searches can't go back beyond the chosen record, so the client copy isn't drawn to an
    // earlier leg.
    out.record->older = nullptr;
    return out;
}

void Resteer(AgentObject *client, const AgentHistoryRecord &record, const AgentPoint &segmentEnd) {
    client->SetMoveParams(record.moveSpeed, record.facing);
    client->MoveTo(segmentEnd, 0, -1);
}

u32 LogClockDefault() {
    return ExeTimeGetMs();
}

}  // namespace

// ---- clocks -------------------------------------------------------------------------------------
void TrackRate(AgentContext *context, int *elapsedMs) {
    AgentTrack &track = context->track;
    u32 elapsed = (u32)*elapsedMs;
    // Saturates: a client silent for weeks stays stopped instead of wrapping back to full pace.
    u32 since = context->timeSinceServerTime;
    since = since > UINT32_MAX - elapsed ? UINT32_MAX : since + elapsed;
    context->timeSinceServerTime = since;
    u32 rate;
    // Full pace below 1250 ms without server time, then a linear slowdown to zero at 3250. At 2250
    // the term is (72000 - 40000) / 2000 = 16, so the clock runs at half pace. Below the stall
    // limit, one 32nd more or less works off the drift.
    if (since >= STOP_MS)
        rate = 0;
    else if (since < STALL_MS)
        rate = context->clockDrift > DRIFT_AHEAD_MS    ? RATE_DENOM + 1
               : context->clockDrift < DRIFT_BEHIND_MS ? RATE_DENOM - 1
                                                       : RATE_DENOM;
    else
        rate = RATE_DENOM - (since * RATE_DENOM - 40000) / 2000;
    ASSERT(rate <= RATE_DENOM + 1);
    // The fraction is carried over so that short frames lose nothing. At 33/32, frames of 10 ms
    // give 10, 10, 10 and then 11, with 8/32 kept.
    u64 n = (u64)rate * elapsed + track.rateRemainder;
    *elapsedMs = (int)std::min<u64>(n >> 5, INT32_MAX);
    track.rateRemainder = (u32)(n & (RATE_DENOM - 1));
    // Compares with the previous call, so each message goes out once per crossing of the limit and
    // not every frame.
    if (track.prevSinceSync < STALL_MS && since >= STALL_MS)
        SendClockMessage(track.conn, AGENT_CMSG_CLOCK_STALLED);
    else if (track.prevSinceSync >= STALL_MS && since < STALL_MS)
        SendClockMessage(track.conn, AGENT_CMSG_CLOCK_RESUMED);
    track.prevSinceSync = since;
}

void TrackServerTime(AgentContext *context, u32 elapsedMs) {
    AgentTimerQueue &sync = context->world[WORLD_SYNC].timerQueue;
    AgentTimerQueue &client = context->world[WORLD_CLIENT].timerQueue;
    sync.Advance((int)elapsedMs);
    // Measured after the sync clock has moved, so TrackRate sees the gap that this server time
    // leaves.
    context->clockDrift = (int)(sync.GetTime() - client.GetTime());
    context->timeSinceServerTime = 0;
    if (context->clockDrift < SNAP_BACK_MS) {
        // The client clock never runs back: it runs out every timer and levels at the next step.
        client.Advance(0x7FFFFFFF);
        context->clockDrift = 0;
    } else if (context->clockDrift > SNAP_FORWARD_MS) {
        // Advancing, rather than setting the clock, fires the client timers that fall due in the
        // skipped time.
        client.Advance(context->clockDrift);
        context->clockDrift = 0;
    }
}

void TrackShiftClocks(AgentContext *context, const u32 shift[AGENT_WORLDS]) {
    // A controlled agent's history is the client copy's own; any other is the sync copy's.
    for (AgentHistoryState &state : context->track.states) {
        if (!state.history)
            continue;
        u32 s = shift[state.clientControlled ? WORLD_CLIENT : WORLD_SYNC];
        // Histories must move with their clock, or each age and tolerance test would be off by the
        // shift. Each record belongs to one agent's chain, so it is shifted once.
        state.endTime += s;
        for (AgentHistoryRecord *r = state.history; r; r = r->older)
            r->time += s;
    }
}

void AgentSetConnection(MsgConn *conn) {
    AgentGetContext()->track.conn = conn;
}

MsgConn *AgentGetConnection() {
    return AgentGetContext()->track.conn;
}

// ---- agents and control -------------------------------------------------------------------------
void TrackAddAgent(AgentId agent) {
    AgentTrack &track = AgentGetContext()->track;
    // Slots are indexed by agent id, and this function only ever adds to them.
    if (track.states.size() <= agent)
        track.states.resize(agent + 1);
    ++track.agentCount;
}

void TrackRemoveAgent(AgentId agent) {
    AgentTrack &track = AgentGetContext()->track;
    ASSERT(track.agentCount);
    track.states[agent] = AgentHistoryState();
    if (--track.agentCount)
        return;
    // Cleared before the blocks go, since a history left set would point into freed records.
    for (AgentHistoryState &state : track.states)
        state.history = nullptr;
    track.blocks.clear();
}

void TrackSetControlled(AgentId agent) {
    AgentTrack &track = AgentGetContext()->track;
    AgentHistoryState &state = State(agent);
    // The old history came from the sync copy and its clock, so it can't be continued with client
    // records. A repeated call keeps the history and only renews lastControlled.
    if (!state.clientControlled) {
        state.clientControlled = 1;
        state.history = nullptr;
        state.endPoint = AGENT_INVALID_POSITION;
        state.endTime = 0;
    }
    track.lastControlled = agent;
}

void TrackReleaseControl(AgentId agent) {
    AgentHistoryState &state = State(agent);
    state.clientControlled = 0;
    // The end point and time may stay as they are: with no history, the next Record overwrites
    // both.
    state.history = nullptr;
}

bool TrackClientCopyFree(AgentId agent) {
    AgentContext *context = AgentGetContext();
    // An agent whose control was released is still not free while it is the last controlled one.
    return agent != context->track.lastControlled && !State(agent).clientControlled;
}

void TrackOnMovement(AgentObject *copy) {
    AgentContext *context = AgentGetContext();
    if (!copy->m_id)
        return;
    AgentHistoryState &state = State(copy->m_id);
    // Without client control the sync copy writes the history and client movement is ignored.
    // Under control the client copy writes it, and sync movement is only checked against it.
    if (!state.clientControlled) {
        if (copy->m_world == WORLD_SYNC)
            Record(state, copy);
        return;
    }
    if (copy->m_world == WORLD_CLIENT) {
        Record(state, copy);
        return;
    }
    if (Confirm(state, copy))
        return;
    // The server contradicts the client's prediction: every client copy follows the server again.
    TrackReleaseControl(copy->m_id);
    Record(state, copy);
    std::vector<AgentObject *> &clients = context->world[WORLD_CLIENT].agentArray;
    for (AgentId id = 0; id < clients.size(); ++id) {
        AgentObject *client = clients[id];
        if (!client || (client->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        context->track.states[id].clientControlled = 0;
        // TrackCorrect passes over an agent without history, so it leaves these copies alone until
        // new movement is recorded.
        context->track.states[id].history = nullptr;
        client->ResyncFrom(AgentRequire(WORLD_SYNC, id), id != context->track.lastControlled);
    }
}

// ---- correction ---------------------------------------------------------------------------------
void TrackCorrect(AgentContext *context) {
    AgentTrack &track = context->track;
    u32 T = context->world[WORLD_CLIENT].timerQueue.GetTime();
    for (AgentId id = 0; id < track.states.size(); ++id) {
        AgentHistoryState &state = track.states[id];
        if (!state.history)
            continue;
        AgentObject *client = AgentFind(WORLD_CLIENT, id);
        if (!client || (client->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        // A controlled agent is not corrected here, as its history is made from this very copy.
        if (!state.clientControlled && client->IsInWorld()) {
            AgentPoint clientPoint = client->PointAt(T);
            bool standing = !client->m_velocity[0] && !client->m_velocity[1];
            HistoryPoint found = FindHistoryPoint(T, clientPoint, standing, state);
            ASSERT(AgentPointValid(found.point));
            // Taken by value, so it stays the same even if its block is reused while the client
            // copy is being moved.
            const AgentHistoryRecord record = *found.record;
            // Within 25 units of walking distance the position is left alone and only the heading
            // is fixed, which avoids a visible jump. It is not steered again if it is already at
            // the leg's end or heading there.
            if (PathLength(found.point, clientPoint, CORRECT_DISTANCE) <= CORRECT_DISTANCE) {
                if (AgentPointValid(found.segmentEnd) && !SamePosition(found.segmentEnd, clientPoint) &&
                    !SamePosition(found.segmentEnd, client->m_targetPoint))
                    Resteer(client, record, found.segmentEnd);
            } else {
                // Placed before steering, so that the new move starts from the corrected point.
                client->SetPoint(found.point);
                if (AgentPointValid(found.segmentEnd) && !SamePosition(found.segmentEnd, found.point))
                    Resteer(client, record, found.segmentEnd);
            }
        }
        // Keeps the history's end fresh.
        if (state.history && (int)(T - state.history->time) > (int)REFRESH_MS) {
            AgentObject *source = state.clientControlled ? client : AgentFind(WORLD_SYNC, id);
            if (source)
                Record(state, source);
        }
    }
}

// ---- the log limit ------------------------------------------------------------------------------
static u32 (*s_logClock)() = LogClockDefault;

void AgentSetLogClock(u32 (*clock)()) {
    s_logClock = clock ? clock : LogClockDefault;
}

bool AgentLogAllowed(AgentLogLimit &limit, u32 perMinute, const char *what) {
    u32 now = s_logClock();
    // The first call opens the window. The unsigned difference stays right when the clock wraps.
    if (!limit.started || now - limit.windowStart >= 60000) {
        // The count is reported by the first call after the window ends. With a limit of 3 and 5
        // calls, three are allowed and that later call logs 2 more lines; without a later call
        // nothing is reported.
        if (limit.suppressed)
            LogMsg(LOG_TYPE_ERROR, "%s: %u more lines in the last minute", what, limit.suppressed);
        limit.started = true;
        limit.windowStart = now;
        limit.written = limit.suppressed = 0;
    }
    if (limit.written < perMinute) {
        ++limit.written;
        return true;
    }
    ++limit.suppressed;
    return false;
}
