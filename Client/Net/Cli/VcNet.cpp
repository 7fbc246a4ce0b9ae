#include "Client/Net/Cli/VcNet.h"

#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcSteam.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"
#include "Engine/Event/EvtApi.h"
#include "Net/GameLib/GmLib.h"
#include "Net/Msg/MsgConn.h"

static std::atomic<EventContext *> s_context;
static MsgQueue *s_queue;
static std::atomic<VcPostProc> s_postProc;
static VcTimerSeams s_timers;
static BOOL s_initialized;

constexpr unsigned kDefaultFlushMs = 16;

BOOL VcInitialize(u32 defaultPort) {
    s_context = EventContextGetActive();
    s_queue = MsgQueueCreate(kDefaultFlushMs);
    // Nothing is written to disk for the storefront library, so it can never stop the start.
    VcSteamLoad(nullptr);
    ParamSetFlag(PARAM_FQDN, !ParamGetFlag(PARAM_NOFQDN));
    VcAuthRegister();
    VcGameRegister();
    u32 seed;
    GmRandomU32(&seed);
    VcConnInit(defaultPort, seed);
    if (!s_postProc.load())
        EventRegisterHandler(EVENT_MESSAGE, VcSrvOnEvent, 1);
    s_initialized = TRUE;
    VcAuthConnect(0, VcAuthGetPreferredAddress());
    return TRUE;
}

void VcShutdown() {
    if (!s_initialized)
        return;
    s_initialized = FALSE;
    VcTransDestroyAll();
    if (s_queue)
        MsgQueueFlush(s_queue);
    VcSrvDisconnectAll(~0u);
    VcConnShutdown();
    s_context = nullptr;
    VcSrvCloseAll();
    VcConnWait();
    VcAuthUnregister();
    VcGameUnregister();
    if (!s_postProc.load())
        EventUnregisterHandler(EVENT_MESSAGE, VcSrvOnEvent);
    VcSteamShutdown();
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
