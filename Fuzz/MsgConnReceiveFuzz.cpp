// Server bytes after a valid seed, through the test channel: the input is the plain message
// stream (enciphered here as the server would), fed in chunks whose size the first byte picks.
// Nothing may crash; a refused stream stays refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgKeyMemo.h"
#include "Tests/Net/Msg/MsgTestChannel.h"

static BOOL NoSend(W9xSocket *, const void *, unsigned) {
    return TRUE;
}

static int Ready(void *, unsigned) {
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        MsgTest::RegisterChannel();
        MsgConnSetSocketSendForTest(NoSend);
        MsgConnSetKeyExchangeForTest(MsgKeyExchangeMemo);
        return true;
    }();
    (void)s_init;
    if (!size || size > 1 << 16)
        return 0;
    unsigned chunk = 1 + data[0];
    ++data;
    --size;

    static const u8 secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    unsigned blobBytes;
    const void *blob = MsgGetKeyBlob(&blobBytes);
    MsgConn *mc = MsgConnCreate((W9xSocket *)&secret, MSG_TEST_CHANNEL, Ready, blobBytes, blob,
                                sizeof(secret), secret);
    if (!mc)
        abort();
    u8 key[20];
    TArray<u8> publicValue;
    MsgKeyExchangeMemo(blobBytes, blob, sizeof(secret), secret, key, &publicValue);
    u8 seed[22] = {MSGCONN_PACKET_SEED, 22};
    for (unsigned i = 0; i < 20; ++i)
        key[i] ^= seed[2 + i];
    MsgCipher server;
    MsgCipherInit(&server, sizeof(key), key);
    if (!MsgConnReceive(mc, seed, sizeof(seed), nullptr))
        abort();

    std::vector<u8> cipher(size);
    MsgCipherApply(&server, (unsigned)size, data, cipher.data());
    bool failed = false;
    for (size_t at = 0; at < size; at += chunk) {
        unsigned n = (unsigned)(size - at < chunk ? size - at : chunk);
        BOOL ok = MsgConnReceive(mc, cipher.data() + at, n, nullptr);
        if (failed && ok)
            abort();
        failed = failed || !ok;
    }
    if (failed && !MsgConnGetError(mc))
        abort();
    MsgConnDestroy(mc, FALSE, 0);
    // The test channel logs what it dispatched: cleared, so no input keeps memory past its run.
    MsgTest::Dispatched().clear();
    return 0;
}
