// The character views' action and effect queues, the global action sequence with its deferred
// calls, and the flush that drains a view before it goes.
#include "Client/AgentView/AvCharQueue.h"

#include <new>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"

using namespace IAgentView;

const AvTriggerKind AV_TRIGGER_KIND_TABLE[AV_TRIGGER_KINDS] = {
    {1, 0, 0},      {22, 0, 1},     {19, 0, 1}, {22, 0x40, 1}, {22, 0x100, 1}, {22, 0x200, 1},
    {1, 0, 1},      {21, 0, 1},     {22, 0, 1}, {22, 0, 0},    {22, 0x80, 0},  {22, 0, 0},
    {22, 0, 0},     {22, 0, 1},     {22, 0, 1}, {1, 0, 1},     {1, 0, 1},      {22, 0, 0},
    {18, 0, 1},     {22, 0, 1},     {22, 0, 0}, {22, 0, 1},
};


// Every live queue, so that leaving a map can empty those of views still standing.
struct AvCharQueueNode {
    AvCharQueue *queue;
    TLink<AvCharQueueNode> link;
};

namespace {
// Every queued action of every view and the deferred calls, in queuing order.
TListDecl<ActionChar, LINK_OFFSET(ActionChar, sequenceLink)> s_actionSequence;
TListDecl<AvCharQueueNode, LINK_OFFSET(AvCharQueueNode, link)> s_queues;
u32 s_lastLinkableCode;
u32 s_lastLinkableAgent;
u32 s_pendingAttackFlag;
AvCharQueue *s_worldQueue;

// A cancelled trigger never reaches the dispatch that clears its kind's bit: the flush clears it
// here unless another unfired trigger of the kind still waits.
void CancelTrigger(AvCharQueue *queue, CTrigger *trigger) {
    const u32 kind = trigger->kind;
    TriggerCancel(trigger);
    if (kind >= AV_TRIGGER_KINDS || !AV_TRIGGER_KIND_TABLE[kind].animFlag)
        return;
    for (const CTrigger *t = queue->triggerList.Head(); t; t = queue->triggerList.Next(t))
        if (t->kind == kind && !t->fired)
            return;
    queue->animFlags &= ~AV_TRIGGER_KIND_TABLE[kind].animFlag;
}

void EmptyQueue(AvCharQueue *queue) {
    while (EffectChar *effect = queue->effectQueue.Head())
        EffectCharFree(effect);
    while (ActionChar *action = queue->actionQueue.Head())
        ActionCharFree(action);
    while (ActionChar *action = queue->actionSidelineQueue.Head())
        ActionCharFree(action);
    while (CTrigger *trigger = queue->triggerList.Head())
        TriggerCancel(trigger);
}
}  // namespace

AvCharQueue::AvCharQueue(AvAgent *view_, u32 agentId_) : view(view_), agentId(agentId_) {
    if (agentId)
        data = AvCharDataGet(agentId);
    AvCharQueueNode *node = new (MemAlloc(sizeof(AvCharQueueNode), 0, __FILE__, __LINE__)) AvCharQueueNode;
    node->queue = this;
    s_queues.InsertTail(node);
}

AvCharQueue::~AvCharQueue() {
    EmptyQueue(this);
    for (AvCharQueueNode *node = s_queues.Head(); node; node = s_queues.Next(node)) {
        if (node->queue == this) {
            s_queues.Unlink(node);
            node->~AvCharQueueNode();
            MemFree(node);
            break;
        }
    }
}

AvCharQueue *AvCharQueueFind(u32 agentId) {
    if (!agentId)
        return nullptr;
    AvAgent *view = ManagerFindChar(agentId);
    return view ? view->m_charQueue : nullptr;
}

AvCharQueue *AvCharWorldQueue() {
    return s_worldQueue;
}

// ---- records ------------------------------------------------------------------------------------

ActionChar *AvCharQueueAction(AvCharQueue *queue, u32 code) {
    ActionChar *action = ActionCharAlloc();
    action->code = code;
    action->agentId = queue->agentId;
    action->time = AvProjGetClock();
    queue->actionQueue.InsertTail(action);
    s_actionSequence.InsertTail(action);
    return action;
}

EffectChar *AvCharQueueEffect(AvCharQueue *queue, u32 code) {
    EffectChar *effect = EffectCharAlloc();
    effect->code = code;
    effect->agentId = queue->agentId;
    queue->effectQueue.InsertTail(effect);
    // The effect waits for the newest queued action of the last linkable kind, perhaps on another
    // view (the attacker's swing holds the target's damage). Sidelined actions are not searched.
    if (AvCharQueue *source = AvCharQueueFind(s_lastLinkableAgent)) {
        for (ActionChar *action = source->actionQueue.Tail(); action; action = source->actionQueue.Prev(action)) {
            if (action->code == s_lastLinkableCode) {
                effect->source = action;
                action->effects.InsertTail(effect);
                break;
            }
        }
    }
    return effect;
}

void AvCharCompleteAction(AvCharQueue *, ActionChar *action) {
    // ActionCharFree lets its effects wait for nothing and leaves every list it is in.
    ActionCharFree(action);
    AvCharRunDeferred();
}

void AvCharSidelineAction(AvCharQueue *queue, ActionChar *action, BOOL leaveSequence) {
    ASSERT(action->queueLink.IsLinked());
    queue->actionSidelineQueue.InsertTail(action);
    if (leaveSequence) {
        ASSERT(action->sequenceLink.IsLinked());
        action->sequenceLink.Unlink();
        AvCharRunDeferred();
    }
}

void AvCharRunDeferred() {
    while (ActionChar *head = s_actionSequence.Head()) {
        if (head->code != AV_ACTION_DEFERRED_CALL)
            break;
        // Out of the sequence before the call: a call that completes an action itself must not
        // find it at the head again.
        s_actionSequence.Unlink(head);
        head->deferred(head->deferredParam);
        ActionCharFree(head);
    }
}

void AvRunAfterActions(void (*proc)(void *), void *param) {
    AvRecord(__func__);
    if (s_actionSequence.Empty()) {
        proc(param);
        return;
    }
    ActionChar *call = ActionCharAlloc();
    call->code = AV_ACTION_DEFERRED_CALL;
    call->time = AvProjGetClock();
    call->deferred = proc;
    call->deferredParam = param;
    s_actionSequence.InsertTail(call);
}

void AvHoldActionsForTest(BOOL hold) {
    if (hold) {
        if (!AvCharWorldQueue())
            AvCharQueueInitialize();
        AvCharQueueAction(AvCharWorldQueue(), AV_ACTION_INTERACT);
        return;
    }
    AvCharWorldFlush();
    if (!AvIsInitialized())
        AvCharSequenceShutdown();
}

void AvCharDiscardEffect(AvCharQueue *, EffectChar *effect) {
    if (effect->source)
        ASSERT(effect->effectLink.IsLinked());
    ASSERT(effect->queueLink.IsLinked());
    EffectCharFree(effect);
}

BOOL AvCharSequenceStalled() {
    const ActionChar *head = s_actionSequence.Head();
    if (!head)
        return FALSE;
    // Doubles: after hours in one map a float clock can no longer tell these edges apart.
    const double now = AvProjGetClock();
    return now > 30.0 && now - head->time > 5.0 ? TRUE : FALSE;
}

void AvCharFlush(AvCharQueue *queue) {
    while (EffectChar *effect = queue->effectQueue.Head())
        AvCharApplyEffect(queue, effect);
    AvCharFlushAll(queue);
}

void AvCharFlushAll(AvCharQueue *queue) {
    if (!(queue->animFlags & AV_ANIM_BLOCKED))
        AvCharProcessActions(queue);
    for (u32 loop = 0; !queue->triggerList.Empty() || !queue->actionQueue.Empty(); ++loop) {
        // A flood from the server can need more rounds than a view ever should: what is left
        // completes with its effects shown, as the view's destruction would.
        if (loop == AV_CHAR_FLUSH_ROUNDS) {
            AvCharFlushRoundsExhausted(queue);
            break;
        }
        AvCharFireTriggers(queue);
        AvCharProcessActions(queue);
    }
    AvCharFireTriggers(queue);
    while (ActionChar *action = queue->actionSidelineQueue.Head())
        AvCharCompleteAction(queue, action);
    while (CTrigger *trigger = queue->triggerList.Head())
        CancelTrigger(queue, trigger);
    ASSERT(!queue->actionQueue.Head());
    ASSERT(!queue->actionSidelineQueue.Head());
    ASSERT(!queue->triggerList.Head());
    // Nothing is left to wait on.
    queue->animFlags &= ~AV_ANIM_BLOCKED;
}

void AvCharFireTriggers(AvCharQueue *queue) {
    const CTrigger *last = queue->triggerList.Tail();
    while (CTrigger *trigger = queue->triggerList.Head()) {
        const bool wasLast = trigger == last;
        // A trigger being dispatched right now only leaves the list; its dispatcher frees it.
        if (!trigger->fired && trigger->kind < AV_TRIGGER_KINDS && AV_TRIGGER_KIND_TABLE[trigger->kind].fireOnFlush)
            TriggerFireNow(trigger);
        else
            CancelTrigger(queue, trigger);
        if (wasLast)
            break;
    }
}

void AvCharWorldFlush() {
    if (s_worldQueue)
        AvCharFlush(s_worldQueue);
}

CTrigger *AvCharFindTrigger(AvCharQueue *queue, u32 kind) {
    for (CTrigger *trigger = queue->triggerList.Head(); trigger; trigger = queue->triggerList.Next(trigger))
        if (trigger->kind == kind)
            return trigger;
    return nullptr;
}

CTrigger *AvCharFindPendingTrigger(AvCharQueue *queue, u32 kind) {
    for (CTrigger *trigger = queue->triggerList.Head(); trigger; trigger = queue->triggerList.Next(trigger))
        if (trigger->kind == kind && !trigger->fired)
            return trigger;
    return nullptr;
}

CTrigger *AvCharAddTrigger(AvCharQueue *queue, float delay, u32 kind, u32 a, u32 b) {
    ASSERT(kind < AV_TRIGGER_KINDS);
    queue->animFlags |= AV_TRIGGER_KIND_TABLE[kind].animFlag;
    CTrigger *trigger = TriggerCreate(kind, delay, a, b, queue->agentId);
    queue->triggerList.InsertTail(trigger);
    return trigger;
}

// ---- the module's start and end with the map ----------------------------------------------------

void AvCharQueueInitialize() {
    s_lastLinkableAgent = 0;
    if (!s_worldQueue)
        s_worldQueue = new AvCharQueue(nullptr, 0);
}

void AvCharSequenceShutdown() {
    delete s_worldQueue;
    s_worldQueue = nullptr;
    // Views still standing lose what they queued; their flush later finds nothing.
    for (AvCharQueueNode *node = s_queues.Head(); node; node = s_queues.Next(node))
        EmptyQueue(node->queue);
    while (ActionChar *action = s_actionSequence.Head())
        ActionCharFree(action);
    s_lastLinkableAgent = 0;
    s_lastLinkableCode = 0;
    s_pendingAttackFlag = 0;
}

u32 AvCharSequenceCount() {
    u32 count = 0;
    for (ActionChar *action = s_actionSequence.Head(); action; action = s_actionSequence.Next(action))
        ++count;
    return count;
}

void AvCharGetLastLinkable(u32 *code, u32 *agentId) {
    *code = s_lastLinkableCode;
    *agentId = s_lastLinkableAgent;
}

u32 AvCharGetPendingAttackFlag() {
    return s_pendingAttackFlag;
}

// ---- the links the queueing operations keep (AvCharOps.cpp) -------------------------------------

void AvCharSetLastLinkable(u32 code, u32 agentId) {
    s_lastLinkableCode = code;
    s_lastLinkableAgent = agentId;
}

void AvCharClearLastLinkable() {
    s_lastLinkableAgent = 0;
}

void AvCharSetPendingAttackFlagValue(u32 value) {
    s_pendingAttackFlag = value;
}
