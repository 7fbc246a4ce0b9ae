// A 1 MB burst of typical messages (28-byte moves, 200-byte texts) through send, flush, receive,
// parse and dispatch, against OpenSSL's RC4 over the same bytes both ways in the same run (the
// floor). Counters: MB/s and messages/s of the pipeline, and its time over the floor's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Net/Msg/MsgConn.h"

// Pushes three moves and one text in rotation through a sending connection whose socket output is
// captured in memory, then feeds the captured bytes to a second connection that dispatches each
// message to a counter. The connections, the channel's message tables and the RC4 context are set
// up once and live across iterations, so both ends carry their state from burst to burst. Every
// iteration empties the capture, times the round trip, checks the count of dispatched messages
// against the count sent, and then times two RC4 passes over the captured bytes.
constexpr u32 BENCH_CHANNEL = 8;
constexpr unsigned BURST_BYTES = 1 << 20;
constexpr unsigned TEXT_CHARS = 98;  // 2 + 2 + 196 = 200 bytes on the wire

static const MsgField s_move[] = {0, MsgFieldMake(MSG_FIELD_FLOAT3, 0, 0),
                                  MsgFieldMake(MSG_FIELD_FLOAT3, 0, 0),
                                  MsgFieldMake(MSG_FIELD_INT, 0, 2)};
static const MsgField s_text[] = {1, MsgFieldMake(MSG_FIELD_STRING, 1, 100)};
// The receiving side sees the client's ids, bit 15 set.
static const MsgField s_moveIn[] = {0x8000, MsgFieldMake(MSG_FIELD_FLOAT3, 0, 0),
                                    MsgFieldMake(MSG_FIELD_FLOAT3, 0, 0),
                                    MsgFieldMake(MSG_FIELD_INT, 0, 2)};
static const MsgField s_textIn[] = {0x8001, MsgFieldMake(MSG_FIELD_STRING, 1, 100)};

static std::vector<u8> s_wire;
static unsigned s_dispatched;

// The socket argument is ignored, so whatever either connection sends ends up in the one vector.
static BOOL Capture(W9xSocket *, const void *data, unsigned bytes) {
    s_wire.insert(s_wire.end(), (const u8 *)data, (const u8 *)data + bytes);
    return TRUE;
}

static int Count(const void *, void *) {
    ++s_dispatched;
    return 1;
}

static int Ready(void *, unsigned) {
    return 1;
}

// Two connections from one secret and seed: the receiver deciphers what the sender enciphers.
static MsgConn *Open() {
    static const u8 secret[20] = {9, 8, 7};
    unsigned blobBytes;
    const void *blob = MsgGetKeyBlob(&blobBytes);
    // The address of the capture vector merely fills the socket argument, since Capture never
    // looks at it.
    MsgConn *mc = MsgConnCreate((W9xSocket *)&s_wire, BENCH_CHANNEL, Ready, blobBytes, blob,
                                sizeof(secret), secret);
    // The second byte equals the packet's whole size: 2 header bytes and 20 seed bytes, of which
    // those after 1, 2, 3 are zero.
    u8 seed[22] = {MSGCONN_PACKET_SEED, 22, 1, 2, 3};
    MsgConnReceive(mc, seed, sizeof(seed), nullptr);
    return mc;
}

static void MsgBurst(benchmark::State &state) {
    static const MsgSendEntry send[] = {{s_move, 4}, {s_text, 2}};
    static const MsgRecvEntry recv[] = {{s_moveIn, 4, Count}, {s_textIn, 2, Count}};
    MsgChannelRegister(BENCH_CHANNEL, nullptr, send, 2, recv, 2);
    MsgConnSetSocketSendForTest(Capture);
    MsgConn *sender = Open();
    MsgConn *receiver = Open();
    // Drops anything captured while the connections were opened. The extra 4096 bytes leave room
    // for the last burst to run past the target without a reallocation inside the timing.
    s_wire.clear();
    s_wire.reserve(BURST_BYTES + 4096);

    // In memory a move is a 4-byte id, two 12-byte vectors and a 4-byte integer, 32 bytes in all.
    // Its id stays 0, which selects s_move.
    u8 move[4 + 24 + 4] = {};
    u8 text[4 + 200] = {};
    StoreU32Le(text, 1);
    // Fills 98 of the 100 characters; the two left at zero end the string.
    for (unsigned i = 0; i < TEXT_CHARS; ++i)
        StoreU16Le(text + 4 + 2 * i, (u16)('a' + i % 26));

    // RC4 lives in OpenSSL's legacy provider. Loading a provider by hand stops the default one
    // from loading by itself, so it is loaded explicitly too. If the cipher can't be fetched, ctx
    // stays null and the floor and its ratio are left out.
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX *ctx = cipher ? EVP_CIPHER_CTX_new() : nullptr;
    static const u8 key[16] = {1};
    if (ctx)
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr);
    std::vector<u8> floorOut(BURST_BYTES + 4096);

    double pipelineSeconds = 0, floorSeconds = 0;
    unsigned messages = 0;
    u64 bytes = 0;
    for (auto _ : state) {
        s_wire.clear();
        s_dispatched = 0;
        auto t0 = std::chrono::steady_clock::now();
        unsigned sent = 0;
        // The size grows only when the connection hands bytes to Capture, so messages still
        // pending don't count towards the target and the flush below is needed to deliver them.
        for (unsigned n = 0; s_wire.size() < BURST_BYTES; ++n) {
            if (n % 4 == 3)
                MsgConnSend(sender, sizeof(text), text);
            else
                MsgConnSend(sender, sizeof(move), move);
            ++sent;
        }
        MsgConnFlushPending(sender);
        // Hands over the stream in pieces of at most one send buffer, the last one holding the
        // remainder, without regard to where messages begin or end.
        for (size_t at = 0; at < s_wire.size(); at += MSGCONN_SEND_BUFFER_BYTES) {
            size_t n = s_wire.size() - at < MSGCONN_SEND_BUFFER_BYTES ? s_wire.size() - at
                                                                       : MSGCONN_SEND_BUFFER_BYTES;
            MsgConnReceive(receiver, s_wire.data() + at, (unsigned)n, nullptr);
        }
        auto t1 = std::chrono::steady_clock::now();
        if (s_dispatched != sent)
            state.SkipWithError("lost messages");
        if (ctx) {
            int outBytes;
            // One pass stands for enciphering and one for deciphering. RC4 output is as long as
            // its input, so floorOut must be at least as large as the captured burst.
            EVP_EncryptUpdate(ctx, floorOut.data(), &outBytes, s_wire.data(), (int)s_wire.size());
            EVP_EncryptUpdate(ctx, floorOut.data(), &outBytes, s_wire.data(), (int)s_wire.size());
            benchmark::DoNotOptimize(floorOut.data());
        }
        auto t2 = std::chrono::steady_clock::now();
        pipelineSeconds += std::chrono::duration<double>(t1 - t0).count();
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        messages += sent;
        bytes += s_wire.size();
    }
    // The library's own time also covers the RC4 passes, so the rates are taken from the
    // separately summed pipeline time.
    state.counters["MB/s"] = bytes / pipelineSeconds / 1e6;
    state.counters["msgs/s"] = messages / pipelineSeconds;
    if (ctx)
        state.counters["ratio"] = pipelineSeconds / floorSeconds;
    if (ctx)
        EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    MsgConnDestroy(sender, FALSE, 0);
    MsgConnDestroy(receiver, FALSE, 0);
    MsgConnSetSocketSendForTest(nullptr);
    MsgChannelUnregister(BENCH_CHANNEL, nullptr);
}
BENCHMARK(MsgBurst)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
