// Server bytes through the authentication channel's receive table after a valid seed and
// welcome, with a sign-in awaiting its replies (transaction id 1): the input's first byte picks
// the chunk size, the rest is the plain message stream (enciphered here as the server would).
// Nothing may crash or leak; a refused stream stays refused.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Tests/Client/Net/Cli/VcAuthLink.h"
#include "Tests/Net/Msg/MsgKeyMemo.h"

static BOOL NoPost(u32, const void *, u32) {
    return TRUE;
}
static void NoTimerAdd(float, VcTimerProc, u32) {}
static void NoTimerRemove(VcTimerProc, u32) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        static const VcTimerSeams timers = {NoTimerAdd, NoTimerRemove};
        VcSetPostProcForTest(NoPost);
        VcSetTimersForTest(&timers);
        MsgConnSetKeyExchangeForTest(MsgKeyExchangeMemo);
        VcAuthRegister();
        return true;
    }();
    (void)s_init;
    if (!size || size > 1 << 17)
        return 0;
    unsigned chunk = 1 + data[0];
    ++data;
    --size;

    VcAuthResetForTest();
    VcTransSetNextIdForTest(1);
    VcSetAuthServer(u"127.0.0.1:1");
    VcAuthConnect(0, nullptr);
    VcAuthLink link;
    if (!link.Open() || !link.Feed(VcWire(0x01).U32(1).U32(2)))
        abort();
    static const u8 user[16] = {1}, token[16] = {2};
    VcAuthSignIn(user, token, u"");
    if (!VcTransFirst() || VcTransFirst()->m_transId != 1 || VcTransFirst()->m_state != VC_STATE_AWAITING)
        abort();

    bool failed = false;
    for (size_t at = 0; at < size && !failed; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        failed = !link.Feed(std::vector<u8>(data + at, data + at + n));
        VcTransPump();
    }
    if (failed && link.Feed(VcWire(0x00).U32(0)))
        abort();
    link.Drop();
    VcTransPump();
    link.Close();
    VcTransDestroyAll();
    return 0;
}
