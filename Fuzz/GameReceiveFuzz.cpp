// Server bytes through the game channel's receive table after a valid seed, with the connect
// request completed (its result posted) and the connection up: the input's first byte picks the
// chunk size, the rest is the plain message stream (enciphered here as the server would). Nothing
// may crash or leak; a refused stream stays refused.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Pref/Pref.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Tests/Client/Net/Cli/VcAuthLink.h"
#include "Tests/Net/Msg/MsgKeyMemo.h"

static BOOL NoPost(u32, const void *, u32) {
    return TRUE;
}
static void NoTimerAdd(float, VcTimerProc, u32) {}
static void NoTimerRemove(VcTimerProc, u32) {}
static u32 OpenOne(u32, const ExeAddr *, unsigned, const void *) {
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PropContext *s_context;
    static bool s_init = [] {
        static const VcTimerSeams timers = {NoTimerAdd, NoTimerRemove};
        // The game connection asks the event context whether it replays a recording.
        ProgramRegisterModules();
        // As the program does before it connects: the character preference record loads into them.
        PrefInitialize();
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        VcSetPostProcForTest(NoPost);
        VcSetTimersForTest(&timers);
        MsgConnSetKeyExchangeForTest(MsgKeyExchangeMemo);
        // Every connection sends a system report, which measures the processor clock for
        // 100 ms: once per process is enough.
        OsSystemInfo info;
        OsGetSystemInfo(&info);
        OsSetClockMhzForTest(info.clockMhz);
        VcGameSetOpenForTest(OpenOne);
        VcGameRegister();
        return true;
    }();
    (void)s_init;
    if (!size || size > 1 << 17)
        return 0;
    unsigned chunk = 1 + data[0];
    ++data;
    --size;
    // The process ends on its default context: this one is current only during an input.
    PropContext *previous = PropContextGet();
    PropContextSet(s_context);

    VcGameResetForTest();
    VcTransSetNextIdForTest(1);
    ExeAddr addr = {};
    VcConnectGameServer(1, 2, &addr, 3, 4, 5);
    if (!VcGameIsConnecting())
        abort();
    VcAuthLink link(VcGameOnSocket, MSG_CHANNEL_GAME);
    if (!link.Open())
        abort();
    VcTransPump();
    if (!VcGetGameConn() || VcTransGetCount())
        abort();

    bool failed = false;
    for (size_t at = 0; at < size && !failed; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        failed = !link.Feed(std::vector<u8>(data + at, data + at + n));
    }
    if (failed && link.Feed(VcWire(0x0c)))
        abort();
    link.Drop();
    VcGameOnSocket(VC_SOCK_CLOSED, nullptr, 0, nullptr, 1, &link.m_session);
    VcTransDestroyAll();
    PropContextSet(previous);
    return 0;
}
