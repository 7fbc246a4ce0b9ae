// File-server bytes into a current server's receive step: the input's first byte picks the
// block size, the rest is the stream after the server info. Nothing may crash or leak; a
// refused stream stays refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Os/OsStr.h"
#include "Fuzz/FuzzTempDir.h"
#include "Net/FileCli/FcSrv.h"

// Plays the network's part for one file server, with stub callbacks in place of sockets and
// client. A lookup result makes the code ask for a connection, the stub keeps that server's handle
// here, and the harness reports it connected, feeds a fixed server info and then the input. A
// start and a stop enclose each input's session.
static HFcServer s_server;

static const FcSrvNetProcs s_net = {
    [](unsigned, const char16_t *, unsigned) {},
    [](HFcServer server, const ExeAddr *, const void *, unsigned) { s_server = server; },
    [](void *, const void *, unsigned) { return (BOOL)TRUE; },
    [](void *) {},
    [](void *) {},
};

static const FcSrvClientProcs s_client = {
    [](u32, u32) {},
    [](u32, u32, u32, u32, TArray<u8> *) { return (BOOL)TRUE; },
    [](u32) {},
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        setenv("VY_FILE_SERVERS", "127.0.0.1", 1);
        setenv("VY_FILE_PORTS", "6112,80", 1);
        FcSrvSetNetForTest(&s_net);
        FcSrvSetClient(&s_client);
        std::string path = std::string(fuzz::TempDir()) + "/port.ini";
        // Static, so the pointer given to FcSrvSetPortPath stays valid after this initializer
        // returns.
        static char16_t path16[4096];
        if (!OsStrFromUtf8Strict(path16, path.c_str(), 4096))
            abort();
        FcSrvSetPortPath(path16);
        return true;
    }();
    (void)s_init;
    if (!size || size > 1 << 17)
        return 0;
    // From 1 byte (data[0] = 0) to 16321 bytes (data[0] = 255).
    unsigned chunk = 1 + data[0] * 64;
    ++data;
    --size;

    FcSrvStart(FALSE);
    ExeAddr addr;
    if (!ExeAddrFromString(&addr, u"127.0.0.1", 6112))
        abort();
    // Cleared so a handle from an earlier input cannot pass the check below.
    s_server = nullptr;
    FcSrvOnLookup(0, 1, &addr);
    if (!s_server || !FcSrvOnConnected(s_server, &s_server))
        abort();
    static const u8 info[32] = {0xF1, 2, 32, 0, 0, 0, 0, 0, 1, 0x10, 0, 0, 6, 0x10};
    BOOL keep;
    if (FcSrvReceive(s_server, info, sizeof(info), &keep) != sizeof(info) || !keep ||
        FcSrvGetCurrentServer() != s_server)
        abort();

    // Bytes not yet consumed: the unused tail is offered again with the next block in front of it
    // completed, so messages may span blocks.
    std::basic_string<u8> pending;
    for (size_t at = 0; at < size && keep;) {
        size_t n = size - at < chunk ? size - at : chunk;
        pending.append(data + at, n);
        at += n;
        unsigned used = FcSrvReceive(s_server, pending.data(), (unsigned)pending.size(), &keep);
        if (used > pending.size())
            abort();
        pending.erase(0, used);
    }
    // A refusal ends the loop early and must leave no current server.
    if (!keep && FcSrvGetCurrentServer())
        abort();
    FcSrvStop();
    return 0;
}
