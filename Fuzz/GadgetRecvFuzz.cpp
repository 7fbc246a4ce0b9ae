// Server bytes through the gadget and agent entries of the game channel after a valid seed, on a
// fresh context with the program's modules (the gadget client makes the agents of definitions 2
// and 3; 1, 4 and 5 get a plain factory) and a 20,000-unit world, no map and no views: byte 0
// picks the chunk size, byte 1 the client frame (ms) run after each chunk; the rest is the plain
// message stream, enciphered here as the server would. Nothing may crash, leak or assert; the
// gadget and agent messages never stop the connection, so a refused stream must hold a message
// these tables do not know or a string longer than its field allows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Gadget/Cli/GadgetCli.h"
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

// The wire fields of the gadget messages 0x106-0x114: a byte count, or minus the maximum of a
// string (its u16 count must stay below it); 0 ends the list.
static const int s_gadgetFields[15][6] = {
    {4, 4, 4, 1, -32}, {4}, {4, -122}, {1, -122, 4, 2}, {-122}, {4}, {4}, {2, 1, 4},
    {2, 1},            {2, 4}, {2, 4, 4}, {4, 1}, {4, -32}, {4, 4}, {4, 4},
};
static const unsigned s_agentBytes[] = {4, 4, 97, 4, 8, 8, 8, 13, 5, 8, 4, 16, 20, 9, 14, 4, 12, 8};

// True when the stream, read as whole messages, holds an id outside these tables or a string
// too long for its field: the only ways the connection may fail.
static bool Refusable(const uint8_t *data, size_t size) {
    size_t at = 0;
    while (at + 2 <= size) {
        const unsigned id = data[at] | data[at + 1] << 8;
        at += 2;
        if (id >= 0x1e && id <= 0x2f) {
            at += s_agentBytes[id - 0x1e];
            continue;
        }
        if (id < 0x106 || id > 0x114)
            return true;
        for (int field : s_gadgetFields[id - 0x106]) {
            if (field > 0) {
                at += (size_t)field;
            } else if (field < 0) {
                if (at + 2 > size)
                    return false;
                const unsigned count = data[at] | data[at + 1] << 8;
                if (count >= (unsigned)-field)
                    return true;
                at += 2 + 2 * (size_t)count;
            }
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        MsgChannelListDestroy();
        AgentMsgRegister();
        GadgetRegisterChannel();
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
    for (u32 def : {1u, 4u, 5u})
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
    if (failed && !Refusable(data, size))
        abort();
    // The joined text is the module's own: a show empties it for the next input.
    const u32 show[2] = {0x10b, 0};
    unsigned count;
    const MsgRecvEntry *table = GadgetMsgGetRecvTable(&count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].cmds[0] == show[0])
            table[i].dispatch(show, nullptr);

    AgentSetConnection(nullptr);
    MsgConnDestroy(mc, FALSE, 0);
    AgentClearAll(1);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
