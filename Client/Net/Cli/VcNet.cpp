#include "Client/Net/Cli/VcNet.h"

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcSteam.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"
#include "Net/GameLib/GmLib.h"
#include "Net/Msg/MsgConn.h"

static std::atomic<EventContext *> s_context;
static MsgQueue *s_queue;
static std::atomic<VcPostProc> s_postProc;
static VcTimerSeams s_timers;
static BOOL s_initialized;

constexpr unsigned kDefaultFlushMs = 16;

// Start-up and shutdown log each step, so a start that hangs or a shutdown left half done shows
// where.
static void Step(const char *phase, unsigned n, const char *what) {
    LogMsg(LOG_TYPE_DEBUG, "%s %u: %s", phase, n, what);
}

BOOL VcInitialize(u32 defaultPort) {
    const char *phase = "VcInitialize";
    Step(phase, 1, "event context");
    s_context = EventContextGetActive();
    Step(phase, 2, "message queue");
    s_queue = MsgQueueCreate(kDefaultFlushMs);
    // Neither library is written to disk, so neither can stop the start for lack of rights.
    Step(phase, 3, "login library");
    VcPortalLoad(ParamGetString(PARAM_PORTAL), nullptr);
    Step(phase, 4, "Steam");
    VcSteamLoad(nullptr);
    Step(phase, 5, "server names");
    ParamSetFlag(PARAM_FQDN, !ParamGetFlag(PARAM_NOFQDN));
    Step(phase, 6, "command tables");
    VcAuthRegister();
    VcGameRegister();
    Step(phase, 7, "connection layer");
    u32 seed;
    GmRandomU32(&seed);
    VcConnInit(defaultPort, seed);
    Step(phase, 8, "socket events");
    if (!s_postProc.load())
        EventRegisterHandler(EVENT_MESSAGE, VcSrvOnEvent, 1);
    s_initialized = TRUE;
    Step(phase, 9, "authentication connection");
    VcAuthConnect(0, VcAuthGetPreferredAddress());
    Step(phase, 10, "done");
    return TRUE;
}

void VcShutdown() {
    if (!s_initialized)
        return;
    s_initialized = FALSE;
    const char *phase = "VcShutdown";
    Step(phase, 1, "transactions");
    VcTransDestroyAll();
    Step(phase, 2, "message queue flush");
    if (s_queue)
        MsgQueueFlush(s_queue);
    Step(phase, 3, "sockets");
    VcSrvDisconnectAll(~0u);
    Step(phase, 4, "connection layer");
    VcConnShutdown();
    s_context = nullptr;
    Step(phase, 5, "login library clean-up");
    VcPortalStartCleanup();
    Step(phase, 6, "socket sessions");
    VcSrvCloseAll();
    Step(phase, 7, "connection wait");
    VcConnWait();
    Step(phase, 8, "command tables");
    VcAuthUnregister();
    VcGameUnregister();
    if (!s_postProc.load())
        EventUnregisterHandler(EVENT_MESSAGE, VcSrvOnEvent);
    Step(phase, 9, "login library");
    VcPortalDestroy();
    Step(phase, 10, "Steam");
    VcSteamShutdown();
    Step(phase, 11, "message queue");
    MsgQueueDestroy(s_queue);
    s_queue = nullptr;
}

void VcFlushMessages(unsigned flushMs) {
    if (!s_queue)
        return;
    MsgQueueSetFlushMs(s_queue, flushMs);
    if (MsgQueueGetTimeToFlush(s_queue) <= 0)
        MsgQueueFlush(s_queue);
}

EventContext *VcGetContext() {
    return s_context;
}

MsgQueue *VcGetQueue() {
    return s_queue;
}

BOOL VcPostSocketMessage(u32 msgId, const void *data, u32 bytes) {
    if (VcPostProc proc = s_postProc.load())
        return proc(msgId, data, bytes);
    return EventPost(s_context.load(), nullptr, msgId, data, bytes);
}

BOOL VcPostClientMessage(u32 msgId, const void *data, u32 bytes) {
    return VcPostSocketMessage(msgId, data, bytes);
}

BOOL VcIsLoggedIn() {
    return VcAuthHasCharacterName() && VcAuthIsSignedIn();
}

void VcTimerAdd(float seconds, VcTimerProc proc, u32 param) {
    if (s_timers.add)
        s_timers.add(seconds, proc, param);
    else
        EventTimerAdd(seconds, proc, param);
}

void VcTimerRemove(VcTimerProc proc, u32 param) {
    if (s_timers.remove)
        s_timers.remove(proc, param);
    else
        EventTimerRemove(proc, param);
}

void VcSetPostProcForTest(VcPostProc proc) {
    s_postProc = proc;
}

void VcSetTimersForTest(const VcTimerSeams *seams) {
    s_timers = seams ? *seams : VcTimerSeams{};
}
