// Event contexts, the scheduler that the executive's workers run as an idle procedure, and the
// loop step.
#include "Base/Event/EvtContext.h"

#include <string.h>

#include <atomic>
#include <new>

#include "Base/Event/EvtOs.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ErrFormat.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"

// The longest the owning worker sleeps at once while its context is not due: a quit or a change
// of the cap is seen within it.
static const u32 kMaxWaitMs = 50;

// ---- process-wide state ------------------------------------------------------------------------

// Guards the run queue, the run-queue keys of every context, the context count, the quit flag
// and the registration of the idle procedure. Never held while a step runs.
static CCritSect s_eventLock;

// Earliest due first, then the one queued first; both compare by signed difference, so the order
// survives the wrap of the clock and of the sequence counter.
struct EventRunOrder {
    using Priority = EventRunKey;
    static bool Above(const EventRunKey &a, const EventRunKey &b) {
        int diff = TimeDiff(a.dueTime, b.dueTime);
        return diff < 0 || (diff == 0 && TimeDiff(a.sequence, b.sequence) < 0);
    }
};
static TPriQ<EventContext, EventRunOrder> s_runQueue(LINK_OFFSET(EventContext, runLink));
static unsigned s_contextCount;
static BOOL s_quitRequested;
static std::atomic<u32> s_eventSequence;
static std::atomic<u32> s_maxFps;
static std::atomic<u32> s_frameStepMs;
static std::atomic<u64> s_usPerFrame;
static std::atomic<void (*)()> s_shutdownProc;

// Set while EventContextCreate makes its property context, so the slot's record counts as live.
static constinit thread_local BOOL s_creatingContext = FALSE;

static u32 NextSequence() {
    return s_eventSequence.fetch_add(1);
}

// Under s_eventLock: a queued context's key changed.
static void RunQueueRestore(EventContext *context) {
    if (context->runLink.IsLinked()) {
        s_runQueue.Remove(context->runLink.index);
        s_runQueue.Add(context);
    }
}

// ---- the property slot -------------------------------------------------------------------------

static void *EventSlotCreate() {
    if (s_creatingContext) {
        CCritSectLock lock(s_eventLock);
        if (s_contextCount++ == 0) {
            TimeEnableContextClocks();
            ExeIdleProcAdd(EventRunContexts);
        }
    }
    EventContext *context = new (ALLOC(sizeof(EventContext))) EventContext;
    context->propContext = PropContextGet();
    context->counted = s_creatingContext;
    return context;
}

static void EventSlotDestroy(void *state) {
    EventContext *context = (EventContext *)state;
    BOOL counted = context->counted;
    if (counted && (context->flags & EVENT_CONTEXT_INTERACTIVE)) {
        void (*proc)() = s_shutdownProc.exchange(nullptr);
        if (proc)
            proc();
        CCritSectLock lock(s_eventLock);
        if (!s_quitRequested) {
            s_quitRequested = TRUE;
            EventWakeAll(context->lastStepTime);
        }
    }
    {
        CCritSectLock lock(s_eventLock);
        if (context->runLink.IsLinked())
            s_runQueue.Remove(context->runLink.index);
    }
    context->~EventContext();
    FREE(context);
    if (!counted)
        return;
    CCritSectLock lock(s_eventLock);
    ASSERT(s_contextCount);
    if (--s_contextCount == 0) {
        ExeIdleProcRemove(EventRunContexts);
        TimeDisableContextClocks();
        ExeSignalShutdown();
    }
}

void EventRegister() {
    PropRegisterCreate(PROP_SLOT_EVENT, EventSlotCreate);
    PropRegisterDestroy(PROP_SLOT_EVENT, EventSlotDestroy);
    ErrSetCrashFilter(EventCrashFilter);
}

// ---- crash filter --------------------------------------------------------------------------------

int EventCrashFilter(const ErrException *info) {
    if (info->code == ERR_CODE_BREAKPOINT)
        return OsSkipBreakpoint(info);
    // Runs inside the signal handler: plain reads and the handler-safe formatter only.
    PropContext *prop = PropContextGet();
    const EventContext *context = prop ? (const EventContext *)prop->slots[PROP_SLOT_EVENT] : nullptr;
    if (context && (context->flags & EVENT_CONTEXT_INTERACTIVE)) {
        u32 elapsed = context->lastStepTime - context->startTime;
        char text[128];
        ErrFormat(text, sizeof(text), "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
                  context->crashMapId, context->flags, elapsed / 3600000, elapsed / 60000 % 60,
                  elapsed / 1000 % 60);
        ErrAddContext("Game Context", text);
    }
    return 1;
}

// The calling thread's event record.
static EventContext *Active() {
    PropContext *prop = PropContextGet();
    EventContext *context = prop ? (EventContext *)prop->slots[PROP_SLOT_EVENT] : nullptr;
    ASSERT(context);
    return context;
}

// ---- creation and identity ---------------------------------------------------------------------

void EventContextCreate(EventHandler createHandler, u32 extraBytes, const void *extraData,
                        const char16_t *recordFile) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    (void)recordFile;  // nothing is ever recorded
    s_creatingContext = TRUE;
    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    s_creatingContext = FALSE;

    PropContext *previous = PropContextGet();
    PropContextSet(prop);
    EventContext *context = (EventContext *)prop->slots[PROP_SLOT_EVENT];
    ASSERT(context);
    context->lastStepTime = context->startTime = TimeGetRealMs();
    context->flags = EVENT_CONTEXT_INTERACTIVE;
    context->queue.flags |= EVENT_QUEUE_SOURCE;
    context->runLink.priority.sequence = NextSequence();
    context->runLink.priority.dueTime = context->lastStepTime;
    EventPaceReset(&context->pace, context->lastStepTime);
    context->dispatch.Register(EVENT_START, createHandler, 0);
    EventStartRecord start{ExeTimeGetFileTime(), context->lastStepTime, extraBytes};
    BOOL posted = EventQueuePost(&context->queue, EVENT_START, sizeof(start), &start, extraBytes,
                                 extraData, EVENT_QUEUE_OWN_SOURCE);
    ASSERT(posted);
    PropContextSet(previous);

    // Queued even when a quit was requested meanwhile: its first step delivers EVENT_QUIT and
    // ends it, so the last context's end still signals shutdown.
    {
        CCritSectLock lock(s_eventLock);
        s_runQueue.Add(context);
    }
    // Due at once: a worker waiting for other work must look.
    ExeWorkerSignal();
}

EventContext *EventContextGetActive() {
    ASSERT(PropContextGet());
    return (EventContext *)PropContextGet()->slots[PROP_SLOT_EVENT];
}

BOOL EventIsPlayback() {
    Active();
    return FALSE;
}

void EventSetCrashMapId(u32 mapId) {
    Active()->crashMapId = mapId;
}

// ---- posting -----------------------------------------------------------------------------------

BOOL EventPost(EventContext *context, void *proc, u32 msgId, const void *data, u32 bytes) {
    ASSERT(context);
    const void *blocks[1] = {data};
    return EventQueuePostMessage(&context->queue, proc, msgId, 1, &bytes, blocks);
}

void EventPostCompletion(EventContext *context, u32 value) {
    ASSERT(context);
    EventQueuePost(&context->queue, EVENT_COMPLETION, sizeof(value), &value, 0, nullptr,
                   EVENT_QUEUE_OWN_SOURCE);
}

void EventQuitContext() {
    EventContext *context = Active();
    EventQueuePost(&context->queue, EVENT_QUIT, 0, nullptr, 0, nullptr, EVENT_QUEUE_OWN_SOURCE);
    CCritSectLock lock(s_eventLock);
    context->runLink.priority.dueTime = context->lastStepTime;
    RunQueueRestore(context);
}

void EventRequestQuit() {
    if (PropContextGet())
        Active();
    CCritSectLock lock(s_eventLock);
    s_quitRequested = TRUE;
    if (s_contextCount)
        EventWakeAll(TimeGetRealMs());
    else
        ExeSignalShutdown();
}

BOOL EventIsQuitRequested() {
    CCritSectLock lock(s_eventLock);
    return s_quitRequested;
}

void EventSetMaxFrameRate(u32 fps) {
    s_maxFps.store(fps, std::memory_order_relaxed);
    // Rounded up, so the cap's count of frames fits in a second.
    s_usPerFrame.store(fps ? (1000000ull + fps - 1) / fps : 0, std::memory_order_relaxed);
}

u32 EventGetMaxFrameRate() {
    return s_maxFps.load(std::memory_order_relaxed);
}

void EventSetFrameStep(u32 ms) {
    s_frameStepMs.store(ms, std::memory_order_relaxed);
}

u32 EventGetFrameStep() {
    return s_frameStepMs.load(std::memory_order_relaxed);
}

void EventSetShutdownProc(void (*proc)()) {
    s_shutdownProc.store(proc);
}

void EventWakeAll(u32 time) {
    CCritSectLock lock(s_eventLock);
    // Every key changes: take them all out, then queue them again.
    TArray<EventContext *> contexts;
    while (EventContext *context = s_runQueue.Head()) {
        s_runQueue.Remove(0);
        context->runLink.priority.dueTime = time;
        contexts.Add(context);
    }
    for (EventContext *context : contexts)
        s_runQueue.Add(context);
}

// ---- handlers and timers -----------------------------------------------------------------------

void EventRegisterHandler(u32 id, EventHandler handler, i32 priority) {
    Active()->dispatch.Register(id, handler, priority);
}

void EventUnregisterHandler(u32 id, EventHandler handler) {
    Active()->dispatch.Unregister(id, handler);
}

void EventTimerAdd(float seconds, EventTimerProc handler, u32 param) {
    EventContext *context = Active();
    ASSERT(handler);
    context->timers.Add(context->clock, seconds, handler, param);
}

void EventTimerRemove(EventTimerProc handler, u32 param) {
    Active()->timers.Remove(handler, param);
}

// ---- payload readers ---------------------------------------------------------------------------

const void *EventReadStart(const void *payload, EventStartRecord *record) {
    memcpy(record, payload, sizeof(*record));
    return (const u8 *)payload + sizeof(*record);
}

const void *EventReadMessage(const void *payload, EventMessage *msg) {
    memcpy(msg, payload, sizeof(*msg));
    return (const u8 *)payload + sizeof(*msg);
}

// ---- the loop step -----------------------------------------------------------------------------

void EventProcessQueue(EventContext *context) {
    EventQueueReader reader;
    EventQueueTake(&context->queue, &reader);
    u32 id, bytes;
    BOOL source;
    while (const void *payload = EventQueueReaderNext(&reader, &id, &bytes, &source)) {
        EventTrackInput(id, payload);
        switch (id) {
        case EVENT_START: {
            EventStartRecord start;
            EventReadStart(payload, &start);
            TimeSetContextClock(start.fileTime, start.clockMs);
            context->flags |= EVENT_CONTEXT_STARTED;
            context->clock = start.clockMs;
            break;
        }
        case EVENT_QUIT:
            context->flags |= EVENT_CONTEXT_QUIT;
            break;
        case EVENT_COMPLETION:
            continue;
        default:
            break;
        }
        if (id < EVENTS)
            context->dispatch.Dispatch(source ? EVENT_FLAG_LIVE : 0, id, bytes, payload, nullptr);
        // The creator's data may hold secrets (the start-up block): not left in a reused node.
        if (id == EVENT_START)
            explicit_bzero((void *)payload, bytes);
    }
    EventQueueReaderEnd(&reader);
}

void EventRunTimers(EventContext *context) {
    context->timers.Run(context->clock);
}

static void DispatchFrame(EventContext *context, u32 id, u32 elapsed, void *data) {
    context->dispatch.Dispatch(EVENT_FLAG_LIVE, id, sizeof(elapsed), &elapsed, data);
}

BOOL EventContextStep(EventContext *context, u32 now) {
    int diff = TimeDiff(now, context->lastStepTime);
    u32 elapsed = diff > 0 ? (u32)diff : 0;
    if (u32 step = s_frameStepMs.load(std::memory_order_relaxed))
        elapsed = step;
    if (elapsed > EVENT_MAX_ELAPSED_MS)
        elapsed = EVENT_MAX_ELAPSED_MS;
    context->lastStepTime = now;
    PropContextSet(context->propContext);
    if (context->flags & EVENT_CONTEXT_INTERACTIVE)
        EventPumpOsInput(&context->queue);

    BOOL quitRequested;
    {
        CCritSectLock lock(s_eventLock);
        quitRequested = s_quitRequested;
    }
    if (quitRequested) {
        // Events still queued are not delivered; they are freed with the context.
        context->flags |= EVENT_CONTEXT_QUIT;
        context->dispatch.Dispatch(EVENT_FLAG_LIVE, EVENT_QUIT, 0, nullptr, nullptr);
    } else if (!(context->flags & EVENT_CONTEXT_STARTED)) {
        EventProcessQueue(context);
    } else {
        context->clock = TimeAdvanceContextClock(elapsed);
        DispatchFrame(context, EVENT_FRAME_BEGIN, elapsed, nullptr);
        EventProcessQueue(context);
        if (!(context->flags & EVENT_CONTEXT_QUIT)) {
            EventRunTimers(context);
            memset(&context->frameRecord, 0, sizeof(context->frameRecord));
            DispatchFrame(context, EVENT_FRAME_END, elapsed, &context->frameRecord);
        }
    }

    if (context->flags & EVENT_CONTEXT_QUIT) {
        PropContextDestroy(context->propContext);
        return FALSE;
    }
    return TRUE;
}

// ---- frame pacing ------------------------------------------------------------------------------

u32 EventPaceWait(const EventPace *pace, u32 nowMs) {
    // Due at the first whole millisecond not before the due time.
    int early = TimeDiff(pace->dueMs + (pace->dueUs ? 1 : 0), nowMs);
    return early > 0 ? (u32)early : 0;
}

void EventPaceStart(EventPace *pace, u32 nowMs, u32 usPerFrame) {
    // A whole period late: the schedule starts again here rather than running frames back to back.
    int late = TimeDiff(nowMs, pace->dueMs);
    if (late < 0 || (u64)late * 1000 >= usPerFrame)
        EventPaceReset(pace, nowMs);
    u32 us = pace->dueUs + usPerFrame;
    pace->dueMs += us / 1000;
    pace->dueUs = us % 1000;
}

void EventPaceReset(EventPace *pace, u32 nowMs) {
    pace->dueMs = nowMs;
    pace->dueUs = 0;
}

u32 EventRunContexts(u32 nowMs, unsigned workerNumber) {
    unsigned threadId = workerNumber;
    ASSERT(threadId);
    u32 seq = NextSequence();
    u32 result = 0xFFFFFFFF;
    BOOL interactive = FALSE;

    s_eventLock.Enter();
    while (EventContext *context = s_runQueue.Head()) {
        if (context->ownerWorker && context->ownerWorker != workerNumber) {
            result = 1;  // another worker owns it
            break;
        }
        context->ownerWorker = workerNumber;
        interactive = TRUE;
        result = 0;
        u32 now = nowMs;
        u32 maxFps = s_maxFps.load(std::memory_order_relaxed);
        u32 usPerFrame = (u32)s_usPerFrame.load(std::memory_order_relaxed);

        // Due when queued before this call began and its time has come.
        int dueIn = TimeDiff(context->runLink.priority.dueTime, now);
        if (TimeDiff(seq, context->runLink.priority.sequence) <= 0 || dueIn > 0) {
            result = (dueIn <= 0 || !maxFps) ? 0 : (u32)dueIn;
            break;
        }

        if (maxFps) {
            if (u32 wait = EventPaceWait(&context->pace, now)) {
                result = wait;
                break;
            }
            EventPaceStart(&context->pace, now, usPerFrame);
        } else {
            EventPaceReset(&context->pace, now);
        }

        s_runQueue.Remove(context->runLink.index);
        s_eventLock.Leave();
        BOOL alive = EventContextStep(context, now);
        s_eventLock.Enter();

        if (alive) {
            u32 newSeq = NextSequence();
            u32 due = context->lastStepTime;
            if (maxFps)
                due += EventPaceWait(&context->pace, due);
            context->runLink.priority = {due, newSeq};
            s_runQueue.Add(context);
        }
    }
    s_eventLock.Leave();
    PropContextSet(nullptr);

    if (interactive && result) {
        // The owner keeps the idle role: it waits here, without spinning, for the frame's time.
        ExeSleep(result < kMaxWaitMs ? result : kMaxWaitMs);
        result = 0;
    }
    return result;
}

// ---- tests -------------------------------------------------------------------------------------

unsigned EventContextCountForTest() {
    CCritSectLock lock(s_eventLock);
    return s_contextCount;
}

void EventResetForTest() {
    CCritSectLock lock(s_eventLock);
    ASSERT(!s_contextCount);
    s_quitRequested = FALSE;
    s_frameStepMs.store(0, std::memory_order_relaxed);
    s_shutdownProc.store(nullptr);
    EventSetMaxFrameRate(0);
}
