// The network layer's start-up, per-frame flush and shutdown, and the client messages it posts to
// the interactive context.
#pragma once

#include "Base/Os/OsTypes.h"

struct EventContext;
struct MsgQueue;

// defaultPort: the file client's port, for name lookups. FALSE ends the client's start.
BOOL VcInitialize(u32 defaultPort);
void VcShutdown();
void VcFlushMessages(unsigned flushMs);

EventContext *VcGetContext();
MsgQueue *VcGetQueue();
// A client message {u32 error, ...} to the interactive context (no procedure).
BOOL VcPostClientMessage(u32 msgId, const void *data, u32 bytes);
// The login state: a current character name is known and the session is signed in.
BOOL VcIsLoggedIn();


// Tests: posts (client and socket messages) go to proc instead of the event context.
typedef BOOL (*VcPostProc)(u32 msgId, const void *data, u32 bytes);
void VcSetPostProcForTest(VcPostProc proc);

// Socket messages from any thread (FALSE when the context is gone).
BOOL VcPostSocketMessage(u32 msgId, const void *data, u32 bytes);
// Event timers of the client context (tests record them instead).
typedef void (*VcTimerProc)(const struct EventHdr *hdr, const void *payload);
void VcTimerAdd(float seconds, VcTimerProc proc, u32 param);
void VcTimerRemove(VcTimerProc proc, u32 param);
struct VcTimerSeams {
    void (*add)(float seconds, VcTimerProc proc, u32 param);
    void (*remove)(VcTimerProc proc, u32 param);
};
void VcSetTimersForTest(const VcTimerSeams *seams);
