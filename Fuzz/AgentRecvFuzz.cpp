// Server bytes through the agent entries of the game channel after a valid seed, on a fresh agent
// context with definitions 1-5 and a 20,000-unit world: byte 0 picks the chunk size, byte 1 the
// client frame (ms) run after each chunk; the rest is the plain message stream, enciphered here as
// the server would. Nothing may crash, leak or assert; the agent messages never stop the
// connection, so a refused stream must hold a message the agent tables do not know.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgKeyMemo.h"

static BOOL NoSend(W9xSocket *, const void *, unsigned) {
    return TRUE;
}
static int Ready(void *, unsigned) {
    return 1;
}
static void NoNote(const AgentNotifyRecord *) {}
static void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = NoNote;
}

// True when the stream, read as whole messages, names an id outside 0x1e-0x2f (or a client
// id): the only way the connection may fail.
static bool HasForeignId(const uint8_t *data, size_t size) {
    static const unsigned s_bytes[] = {4, 4, 97, 4, 8, 8, 8, 13, 5, 8, 4, 16, 20, 9, 14, 4, 12, 8};
    size_t at = 0;
    while (at + 2 <= size) {
        unsigned id = data[at] | data[at + 1] << 8;
        if (id < 0x1e || id > 0x2f)
            return true;
        at += 2 + s_bytes[id - 0x1e];
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        MsgChannelListDestroy();
        AgentMsgRegister();
        MsgConnSetSocketSendForTest(NoSend);
        MsgConnSetKeyExchangeForTest(MsgKeyExchangeMemo);
        return true;
    }();
    (void)s_init;
    if (size < 2 || size > 1 << 16)
        return 0;
    unsigned chunk = 1 + data[0];
    int frameMs = data[1];
    data += 2;
    size -= 2;
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    for (u32 def = 1; def <= 5; ++def)
        AgentRegisterDef(def, Factory);
    const float rect[4] = {0, 0, 20000, 20000};
    AgentSetWorldRect(rect);

    static const u8 secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    unsigned blobBytes;
    const void *blob = MsgGetKeyBlob(&blobBytes);
    MsgConn *mc = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, Ready, blobBytes, blob, sizeof(secret), secret);
    if (!mc)
        abort();
    AgentSetConnection(mc);
    u8 key[20];
    TArray<u8> publicValue;
    MsgKeyExchangeMemo(blobBytes, blob, sizeof(secret), secret, key, &publicValue);
    u8 seed[22] = {MSGCONN_PACKET_SEED, 22, 7, 7, 7};
    for (unsigned i = 0; i < 20; ++i)
        key[i] ^= seed[2 + i];
    MsgCipher server;
    MsgCipherInit(&server, sizeof(key), key);
    if (!MsgConnReceive(mc, seed, sizeof(seed), nullptr))
        abort();

    bool failed = false;
    std::vector<u8> cipher;
    for (size_t at = 0; at < size && !failed; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        cipher.resize(n);
        MsgCipherApply(&server, (unsigned)n, data + at, cipher.data());
        failed = !MsgConnReceive(mc, cipher.data(), (unsigned)n, nullptr);
        AgentUpdate(frameMs);
    }
    if (failed && !HasForeignId(data, size))
        abort();

    AgentSetConnection(nullptr);
    MsgConnDestroy(mc, FALSE, 0);
    AgentClearAll(1);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
