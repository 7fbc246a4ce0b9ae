// Timer queues (a min-heap by target time compared as a signed difference, so the clock may wrap)
// and the two-buffer notification queue.
#include "Engine/Agent/AgentInt.h"

// Remove is given the stored index, so this depends on m_heapIndex being right after each move
// inside the heap; Place keeps the two in step.
AgentTimer::~AgentTimer() {
    if (m_queue)
        m_queue->Remove(m_heapIndex);
}

// The queue doesn't own its timers. Clearing their back pointers lets a timer outlive the queue,
// since its destructor then skips Remove.
AgentTimerQueue::~AgentTimerQueue() {
    for (AgentTimer *timer : m_heap)
        timer->m_queue = nullptr;
}

// Takes heap positions, not timers. With targets 5 and 0xFFFFFFF0 the signed difference is 21, so
// the second counts as earlier although its number is larger. This holds only while queued targets
// lie less than 2^31 ms apart.
bool AgentTimerQueue::Less(unsigned a, unsigned b) const {
    const AgentTimer *ta = m_heap[a];
    const AgentTimer *tb = m_heap[b];
    int diff = (int)(ta->m_targetMs - tb->m_targetMs);
    if (diff)
        return diff < 0;
    // Timers due at the same millisecond fire in order of their key.
    return ta->m_orderKey < tb->m_orderKey;
}

// Fills one slot only. A swap needs two calls, with the overwritten timer saved first.
void AgentTimerQueue::Place(unsigned index, AgentTimer *timer) {
    m_heap[index] = timer;
    timer->m_heapIndex = index;
}

void AgentTimerQueue::SiftUp(unsigned index) {
    while (index) {
        unsigned parent = (index - 1) / 2;
        if (!Less(index, parent))
            break;
        AgentTimer *moved = m_heap[parent];
        Place(parent, m_heap[index]);
        Place(index, moved);
        index = parent;
    }
}

void AgentTimerQueue::SiftDown(unsigned index) {
    for (;;) {
        unsigned least = index;
        unsigned left = index * 2 + 1;
        // The right child is compared with the smaller of parent and left child, so the swap lifts
        // the least of the three and the heap rule holds between siblings too.
        if (left < m_heap.size() && Less(left, least))
            least = left;
        if (left + 1 < m_heap.size() && Less(left + 1, least))
            least = left + 1;
        if (least == index)
            break;
        AgentTimer *moved = m_heap[least];
        Place(least, m_heap[index]);
        Place(index, moved);
        index = least;
    }
}

// The target must be set beforehand. Returns the delay from this queue's clock.
int AgentTimerQueue::Insert(AgentTimer *timer) {
    ASSERT(!timer->IsLinked());
    int delay = (int)(timer->GetTargetMs() - m_time);
    ASSERT(delay >= 0);
    // Once Advance has raised the repetition flag, a timer may no longer be queued for the current
    // clock value.
    ASSERT(!m_errorRepsAtTime || delay > 0);
    timer->m_queue = this;
    m_heap.push_back(timer);
    // Set here because SiftUp writes indexes only when it swaps; a timer that stays at the bottom
    // would keep a stale one.
    timer->m_heapIndex = (unsigned)m_heap.size() - 1;
    SiftUp(timer->m_heapIndex);
    return delay;
}

void AgentTimerQueue::Remove(unsigned heapIndex) {
    ASSERT(heapIndex < m_heap.size());
    AgentTimer *timer = m_heap[heapIndex];
    AgentTimer *last = m_heap.back();
    m_heap.pop_back();
    timer->m_queue = nullptr;
    // The removed timer held the last slot, so there is no hole to fill.
    if (last == timer)
        return;
    Place(heapIndex, last);
    // The last leaf may come from another branch, so it can be earlier than its new parent or
    // later than its new children. At most one of the two sifts moves it.
    SiftUp(heapIndex);
    SiftDown(last->m_heapIndex);
}

void AgentTimerQueue::Set(AgentTimer *timer, u32 targetMs) {
    // A timer that is already queued stays in its own queue, even when Set is called on another
    // one.
    AgentTimerQueue *queue = timer->m_queue ? timer->m_queue : this;
    if (timer->m_queue)
        queue->Remove(timer->m_heapIndex);
    // Changed only while the timer is out of the heap; a new target on a queued timer would break
    // the order the sifts rely on.
    timer->m_targetMs = targetMs;
    queue->Insert(timer);
}

void AgentTimerQueue::SetTime(u32 time) {
    // Each target moves with the clock, so delays and heap order stay as they were: at time 1000
    // with a target of 1200, SetTime(5000) makes the target 5200.
    u32 shift = time - m_time;
    for (AgentTimer *timer : m_heap)
        timer->m_targetMs += shift;
    m_time = time;
}

// Steps the clock from target to target and returns the delay to the next timer, or -1 with none
// queued. From 100 with 50 elapsed and targets 120 and 160, it fires at 120, ends at 150 and
// returns 10. OnTimer must not call it again on the same queue.
int AgentTimerQueue::Advance(int elapsedMs) {
    ASSERT(elapsedMs >= 0);
    ASSERT(!m_advancing);
    m_advancing = 1;
    unsigned reps = 0;
    u32 left = (u32)elapsedMs;
    for (;;) {
        // Runs before the heap is read, so timers it sets are seen in the same round, even when
        // the heap was empty.
        if (m_roundFn)
            m_roundFn();
        if (m_heap.empty())
            break;
        AgentTimer *timer = m_heap[0];
        int delay = (int)(timer->m_targetMs - m_time);
        ASSERT(delay >= 0);
        if (delay == 0) {
            // Many timers share a clock value; only one fired again at it counts toward the guard.
            if (timer->m_fired && timer->m_firedAt == m_time) {
                ++reps;
                m_errorRepsAtTime = reps >= AGENT_TIMER_REPS_WARN;
                ASSERT(reps < AGENT_TIMER_REPS_LIMIT);
            }
        } else {
            if ((u32)delay > left)
                break;
            m_time += (u32)delay;
            left -= (u32)delay;
            reps = 0;
            m_errorRepsAtTime = 0;
        }
        // Unlinked and stamped before the callback, so OnTimer may queue the timer again or delete
        // it; nothing touches the timer afterwards.
        Remove(0);
        timer->m_fired = true;
        timer->m_firedAt = m_time;
        ++m_firings;
        timer->OnTimer();
    }
    m_time += left;
    m_errorRepsAtTime = 0;
    int result = -1;
    if (!m_heap.empty()) {
        // Cannot be zero: the loop ends only with an empty heap or with a next delay greater than
        // the time left.
        result = (int)(m_heap[0]->m_targetMs - m_time);
        ASSERT(result);
    }
    m_advancing = 0;
    return result;
}

// ---- notifications ------------------------------------------------------------------------------
void AgentNotifyRegister(AgentId agent, AgentNotifyFunc func, void *clientObject) {
    ASSERT(agent);
    ASSERT(func);
    AgentNotifyQueue &queue = AgentGetContext()->notifyQueue;
    if (queue.m_entries.size() <= agent)
        queue.m_entries.resize(agent + 1, AgentNotifyEntry{});
    queue.m_entries[agent] = {func, clientObject};
}

void AgentNotifyUnregister(AgentId agent) {
    AgentNotifyQueue &queue = AgentGetContext()->notifyQueue;
    // Records already queued carry their own copy of the callback and are still delivered.
    if (agent < queue.m_entries.size())
        queue.m_entries[agent] = {};
}

static bool IsDestroying(AgentId agent) {
    const AgentObject *sync = AgentFind(WORLD_SYNC, agent);
    return sync && (sync->m_flags & INTERNAL_FLAG_DESTROYING);
}

void AgentNotifyPost(u32 code, AgentId agent, AgentId other, u32 value) {
    ASSERT(agent);
    // Once the sync copy is marked as destroying, new records naming the agent on either side are
    // dropped, a destroy record included.
    if (IsDestroying(agent) || (other && IsDestroying(other)))
        return;
    AgentNotifyQueue &queue = AgentGetContext()->notifyQueue;
    ASSERT(agent < queue.m_entries.size());
    const AgentNotifyEntry &entry = queue.m_entries[agent];
    ASSERT(entry.func);
    AgentNotifyQueued item = {};
    // Callback and client object are copied at posting time, so later changes to the entry don't
    // affect this record.
    item.func = entry.func;
    item.record.code = code;
    item.record.agent = agent;
    const AgentObject *sync = AgentFind(WORLD_SYNC, agent);
    item.record.agentDef = sync ? sync->m_agentDef : 0;
    item.record.clientObject = entry.clientObject;
    if (other) {
        item.record.otherAgent = other;
        const AgentObject *otherSync = AgentFind(WORLD_SYNC, other);
        item.record.otherAgentDef = otherSync ? otherSync->m_agentDef : 0;
        if (other < queue.m_entries.size())
            item.record.otherClientObject = queue.m_entries[other].clientObject;
    }
    item.record.value = value;
    queue.m_buffers[queue.m_current].push_back(item);
}

static void DeleteCopies(AgentContext *context, AgentId agent) {
    for (u32 world : {WORLD_SYNC, WORLD_CLIENT}) {
        AgentObject *copy = AgentFind(world, agent);
        ASSERT(copy);  // agentPtr
        delete copy;   // the destructor empties the world-array slot
    }
    (void)context;
}

void AgentNotifyDispatch() {
    AgentContext *context = AgentGetContext();
    AgentNotifyQueue &queue = context->notifyQueue;
    for (int pass = 0; pass < 2; ++pass) {
        // Records posted while these are delivered go into the current buffer and wait.
        std::vector<AgentNotifyQueued> &buffer = queue.m_buffers[queue.m_current ^ 1];
        std::vector<AgentNotifyQueued> delivering;
        // Handlers may post while the loop runs; iterating over a local vector keeps their
        // push_back from invalidating it.
        delivering.swap(buffer);
        for (const AgentNotifyQueued &item : delivering) {
            item.func(&item.record);
            // The copies go only after the handler returns, so it can still look the agent up.
            if (item.record.code == AGENT_NOTIFY_DESTROY)
                DeleteCopies(context, item.record.agent);
        }
        // With fresh records in the current buffer, the first pass flips the buffers and the
        // second delivers them. What handlers post during the second pass waits for the next call,
        // so a handler that posts each time cannot hold the loop.
        if (queue.m_buffers[queue.m_current].empty())
            break;
        if (pass == 0)
            queue.m_current ^= 1;
    }
}

bool AgentNotifyIsEmpty() {
    const AgentNotifyQueue &queue = AgentGetContext()->notifyQueue;
    // Both must be checked, since records left over from a dispatch sit in the current buffer.
    return queue.m_buffers[0].empty() && queue.m_buffers[1].empty();
}
