// The event context record and the loop step, for the event system's own files and its tests.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtDispatch.h"
#include "Base/Event/EvtQueue.h"
#include "Base/Event/EvtTimer.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

enum : u32 {
    EVENT_CONTEXT_INTERACTIVE = 0x1,
    EVENT_CONTEXT_STARTED     = 0x40,  // EVENT_START was delivered
    EVENT_CONTEXT_QUIT        = 0x80,  // EVENT_QUIT was delivered: the context ends with this step
};

// Frame pacing under a cap, on the scheduler's millisecond clock: frame n is due n periods after
// the first, the period's microseconds carried from frame to frame, so cheap frames run at the cap
// on average and never before their due time. A frame that starts a whole period late starts the
// count again from itself.
struct EventPace {
    u32 dueMs = 0;    // the next frame's due time, whole milliseconds ...
    u32 dueUs = 0;    // ... and the microseconds past them (0 to 999)
};
// Milliseconds until the next frame may start at nowMs; 0 when it may start now.
u32 EventPaceWait(const EventPace *pace, u32 nowMs);
// A frame starts at nowMs: the next one is due usPerFrame later.
void EventPaceStart(EventPace *pace, u32 nowMs, u32 usPerFrame);
// No cap: the next frame is due at nowMs.
void EventPaceReset(EventPace *pace, u32 nowMs);

// The run queue's key: earliest due time first, then the context queued first.
struct EventRunKey {
    u32 dueTime;   // real milliseconds on the ExeTimeGetMs scale
    u32 sequence;  // s_eventSequence when last queued
};

struct EventContext {
    u32 flags = 0;
    PropContext *propContext = nullptr;
    EventDispatch dispatch;
    EventQueue queue;
    EventTimerQueue timers;
    TPriQLink<EventRunKey> runLink;
    u32 lastStepTime = 0;
    u32 startTime = 0;
    u32 clock = 0;  // the context clock that drives the timers
    EventFrameRecord frameRecord{};
    EventPace pace;
    u32 crashMapId = 0;
    u32 ownerWorker = 0;  // the worker (1 or 2) that steps this context
    BOOL counted = FALSE;  // made by EventContextCreate: counts as a live context
};

// One loop step at now (real milliseconds). FALSE when the context ended (it is freed then).
BOOL EventContextStep(EventContext *context, u32 now);
// Delivers the events that were pending when it began.
void EventProcessQueue(EventContext *context);
void EventRunTimers(EventContext *context);

// Live contexts, and a clean slate for the next test (no context may be live).
unsigned EventContextCountForTest();
void EventResetForTest();
