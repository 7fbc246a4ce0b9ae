// A game connection for the receive benchmarks: channel 0 with the tables registered before it,
// or with floor the same formats into handlers that return at once (the parse floor); the
// server's side of the cipher enciphers what it sends.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Net/Msg/MsgConn.h"

class BenchGameConn {
public:
    explicit BenchGameConn(bool floor) {
        if (floor) {
            const MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
            // The table is indexed by id; ids without a format are empty.
            for (unsigned i = 0; i < channel->m_recvMsgs.Count(); ++i)
                if (channel->m_recvMsgs[i].count)
                    m_accept.push_back(channel->m_recvMsgs[i]);
            for (MsgRecvEntry &e : m_accept)
                e.dispatch = Accept;
            MsgChannelListDestroy();
            MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, m_accept.data(), (unsigned)m_accept.size());
        }
        MsgConnSetSocketSendForTest(NoSend);
        static const u8 secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        unsigned blobBytes;
        const void *blob = MsgGetKeyBlob(&blobBytes);
        m_conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, Ready, blobBytes, blob, sizeof(secret), secret);
        u8 key[20];
        TArray<u8> publicValue;
        MsgKeyExchange(blobBytes, blob, sizeof(secret), secret, key, &publicValue);
        u8 seed[22] = {MSGCONN_PACKET_SEED, 22};
        for (unsigned i = 0; i < 20; ++i)
            key[i] ^= seed[2 + i];
        MsgCipherInit(&m_server, sizeof(key), key);
        if (m_conn && !MsgConnReceive(m_conn, seed, sizeof(seed), nullptr)) {
            MsgConnDestroy(m_conn, FALSE, 0);
            m_conn = nullptr;
        }
    }
    ~BenchGameConn() {
        if (m_conn)
            MsgConnDestroy(m_conn, FALSE, 0);
        MsgConnSetSocketSendForTest(nullptr);
        MsgChannelListDestroy();
    }
    BenchGameConn(const BenchGameConn &) = delete;
    BenchGameConn &operator=(const BenchGameConn &) = delete;

    bool Ok() const { return m_conn != nullptr; }
    // The stream cipher runs on: encipher in the order of receiving.
    std::vector<u8> Encipher(const std::vector<u8> &plain) {
        std::vector<u8> out(plain.size());
        MsgCipherApply(&m_server, (unsigned)plain.size(), plain.data(), out.data());
        return out;
    }
    // Socket reads come in pieces.
    bool Receive(const std::vector<u8> &wire) {
        for (size_t at = 0; at < wire.size(); at += 1460)
            if (!MsgConnReceive(m_conn, wire.data() + at, (unsigned)std::min<size_t>(1460, wire.size() - at), nullptr))
                return false;
        return true;
    }

    // The same plain burst, enciphered ahead once per iteration (the cipher runs on), received once
    // an iteration; messages and bytes per burst give the rates.
    void ReceiveBursts(benchmark::State &state, const std::vector<u8> &plain, int messages) {
        std::vector<std::vector<u8>> bursts(state.max_iterations);
        for (std::vector<u8> &b : bursts)
            b = Encipher(plain);
        size_t next = 0;
        for (auto _ : state)
            if (!Receive(bursts[next++]))
                state.SkipWithError("refused");
        state.SetItemsProcessed((int64_t)state.iterations() * messages);
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)plain.size());
    }

private:
    static BOOL NoSend(W9xSocket *, const void *, unsigned) { return TRUE; }
    static int Ready(void *, unsigned) { return 1; }
    static int Accept(const void *, void *) { return 1; }

    std::vector<MsgRecvEntry> m_accept;
    MsgConn *m_conn = nullptr;
    MsgCipher m_server;
};
