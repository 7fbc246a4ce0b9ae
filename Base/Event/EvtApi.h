// Event contexts: all of the client's work runs as events inside the interactive event context,
// which the executive's workers step through the idle procedure EventRunContexts. A loop step
// pumps input into events, delivers the queued events, then frames the step with
// EVENT_FRAME_BEGIN and EVENT_FRAME_END, running due timers in between.
//
// Payloads sit in the queue only 4-byte aligned: read records holding 64-bit fields or pointers
// with memcpy (EventReadStart, EventReadMessage), never through a cast.
#pragma once

#include "Base/Os/OsTypes.h"

struct EventContext;

enum : u32 {
    EVENT_APP_ACTIVATE          = 0,
    EVENT_FRAME_BEGIN           = 1,
    EVENT_FRAME_END             = 2,
    EVENT_CHAR                  = 3,
    EVENT_START                 = 4,
    EVENT_MOUSE_MODE            = 5,
    EVENT_QUIT                  = 6,
    EVENT_GR_NOTICE             = 8,
    EVENT_GR_DEVICE_RESET       = 9,
    EVENT_GAMEPAD_CONNECT       = 10,
    EVENT_GAMEPAD_DISCONNECT    = 11,
    EVENT_GAMEPAD_AXES          = 12,
    EVENT_GAMEPAD_BUTTON_DOWN   = 13,
    EVENT_GAMEPAD_BUTTON_UP     = 14,
    EVENT_IME_CANDIDATE_CHANGE  = 15,
    EVENT_IME_CANDIDATE_CLOSE   = 16,
    EVENT_IME_CANDIDATE_OPEN    = 17,
    EVENT_IME_CHAR              = 18,
    EVENT_IME_CONVERSION_STATUS = 19,
    EVENT_IME_READING           = 20,
    EVENT_IME_READING_CLOSE     = 21,
    EVENT_IME_SELECTION         = 22,
    EVENT_IME_COMPOSITION       = 23,
    EVENT_KEY_DOWN              = 25,
    EVENT_KEY_UP                = 26,
    EVENT_FOCUS_LOST            = 27,
    EVENT_MOUSE_MOVE_RELATIVE   = 28,
    EVENT_MOUSE_DOWN            = 29,
    EVENT_MOUSE_LEAVE           = 30,
    EVENT_MOUSE_MOVE            = 31,
    EVENT_MOUSE_UP              = 32,
    EVENT_MOUSE_WHEEL           = 33,
    EVENT_WINDOW_MOVE           = 34,
    EVENT_MESSAGE               = 35,
    EVENT_FOCUS_GAINED          = 36,
    EVENT_WINDOW_SIZE           = 37,
    EVENT_TIMER                 = 39,
    EVENTS                      = 40,
    // Queued by EventPostCompletion and dropped when delivered; never dispatched.
    EVENT_COMPLETION            = 40,
};

// EventHdr flags: every event of this system is live input.
constexpr u32 EVENT_FLAG_LIVE = 2;

// Built by the dispatcher for each handler call. A handler sets *stop to TRUE to keep the
// remaining handlers of this event from being called (stop is NULL for timer calls).
struct EventHdr {
    u32 flags;
    u32 id;
    u32 bytes;  // payload size
    BOOL *stop;
    void *data;  // the frame record for EVENT_FRAME_END, NULL otherwise
};
typedef void (*EventHandler)(const EventHdr *hdr, const void *payload);
// Timer procedures receive an EventTimerPayload.
typedef void (*EventTimerProc)(const EventHdr *hdr, const void *payload);

// EVENT_START payload: this record, then extraBytes bytes of the creator's data.
struct EventStartRecord {
    u64 fileTime;  // UTC FILETIME at creation
    u32 clockMs;   // TimeGetRealMs at creation
    u32 extraBytes;
};
static_assert(sizeof(EventStartRecord) == 16);
// Copies the record out of a payload; returns the creator's data that follows it.
const void *EventReadStart(const void *payload, EventStartRecord *record);

// EVENT_MESSAGE payload: this head, then bytes bytes of data.
struct EventMessage {
    u32 msgId;
    void *proc;
    u32 bytes;
};
// Copies the head out of a payload; returns the data that follows it.
const void *EventReadMessage(const void *payload, EventMessage *msg);

// EVENT_TIMER payload.
struct EventTimerPayload {
    u32 param;
    float seconds;  // context time since the timer was added
};

// EVENT_FRAME_END data: zeroed before every frame end.
struct EventFrameRecord {
    u32 word[2];
};

// Elapsed milliseconds reported to a frame are clamped to this after a long stall.
constexpr u32 EVENT_MAX_ELAPSED_MS = 600000;

// ---- creation and identity ---------------------------------------------------------------------

// On a thread that has no context: creates the interactive context. Its first event, EVENT_START,
// carries extraBytes bytes copied from extraData and goes to createHandler. recordFile is
// ignored: nothing is ever recorded.
void EventContextCreate(EventHandler createHandler, u32 extraBytes, const void *extraData,
                        const char16_t *recordFile);
EventContext *EventContextGetActive();
// No context replays a recording: always FALSE.
BOOL EventIsPlayback();
void EventSetCrashMapId(u32 mapId);

// ---- posting (any thread) ----------------------------------------------------------------------

// Queues one EVENT_MESSAGE {msgId, proc, bytes} and the data. FALSE when context is NULL, when
// the context's EVENT_QUIT is queued, or when the record exceeds the 16-bit record size (logged).
BOOL EventPost(EventContext *context, void *proc, u32 msgId, const void *data, u32 bytes);
void EventPostCompletion(EventContext *context, u32 value);
// On the calling thread's context: queues EVENT_QUIT and makes the context due at once.
void EventQuitContext();
// Ends every context; with none left, the executive's shutdown is signalled at once.
void EventRequestQuit();
// Any thread: TRUE once a quit was requested. Long work inside a step polls it to end early.
BOOL EventIsQuitRequested();
// 0 removes the cap.
void EventSetMaxFrameRate(u32 fps);
u32 EventGetMaxFrameRate();
// Scripted runs: every frame lasts ms on the context clocks, however long it took; 0 returns to
// the real elapsed time.
void EventSetFrameStep(u32 ms);
u32 EventGetFrameStep();
void EventSetShutdownProc(void (*proc)());
// Makes every queued context due at time.
void EventWakeAll(u32 time);

// ---- handlers and timers (on the calling thread's context) -------------------------------------

// Handlers run from the highest priority down; equal priorities in registration order.
void EventRegisterHandler(u32 id, EventHandler handler, i32 priority);
// Removes the first registration of handler for id; nothing when there is none.
void EventUnregisterHandler(u32 id, EventHandler handler);
// A one-shot timer due after seconds of context time (truncated to whole milliseconds).
void EventTimerAdd(float seconds, EventTimerProc handler, u32 param);
// Removes one pending timer with this proc and param.
void EventTimerRemove(EventTimerProc handler, u32 param);

// ---- the scheduler -----------------------------------------------------------------------------

// The executive's idle procedure: steps the context that is due. Returns how soon it wants to
// run again in milliseconds.
u32 EventRunContexts(u32 nowMs, unsigned workerNumber);

// Registers the event slot of property contexts; part of the program's module registration.
void EventRegister();

// The crash filter of every thread (EventRegister installs it): steps over breakpoints as
// OsSkipBreakpoint does, and before any other crash report of a thread that is stepping the
// interactive context adds its "Game Context" (map id, flags, elapsed time).
struct ErrException;
int EventCrashFilter(const ErrException *info);
