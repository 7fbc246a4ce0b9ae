// A stand-in authentication connection without a socket: the session is made through
// VcAuthOnSocket as the socket event handler would, and the server's side of the cipher lets a
// test (or the fuzz harness) feed server messages. Client sends go nowhere (no socket).
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgKeyMemo.h"

class VcAuthLink {
public:
    typedef BOOL (*Handler)(unsigned code, W9xSocket *socket, unsigned bytes, const void *data, u32 connId,
                            void **connObj);
    // The game connection's handler (VcGameOnSocket, channel 0) works the same way.
    explicit VcAuthLink(Handler handler = VcAuthOnSocket, u32 protocol = MSG_CHANNEL_AUTH)
        : m_handler(handler), m_protocol(protocol) {}
    // FALSE when the session was refused or the seed not taken.
    bool Open(u32 connId = 1) {
        m_connId = connId;
        VcSockMsgConnected msg = {};
        static const u8 secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        memcpy(msg.random, secret, sizeof(secret));
        msg.protocol = m_protocol;
        msg.connId = connId;
        if (!m_handler(VC_SOCK_CONNECTED, nullptr, sizeof(msg), &msg, connId, &m_session))
            return false;
        unsigned blobBytes;
        const void *blob = MsgGetKeyBlob(&blobBytes);
        u8 key[20];
        TArray<u8> publicValue;
        MsgKeyExchangeMemo(blobBytes, blob, sizeof(secret), secret, key, &publicValue);
        u8 seed[22] = {MSGCONN_PACKET_SEED, 22, 7, 7, 7};
        for (unsigned i = 0; i < 20; ++i)
            key[i] ^= seed[2 + i];
        MsgCipherInit(&m_server, sizeof(key), key);
        return m_handler(VC_SOCK_DATA, nullptr, sizeof(seed), seed, connId, &m_session);
    }
    // Plain message bytes, enciphered as the server would; FALSE when the client refused them.
    bool Feed(const std::vector<u8> &plain) {
        std::vector<u8> cipher(plain.size());
        MsgCipherApply(&m_server, (unsigned)plain.size(), plain.data(), cipher.data());
        return m_handler(VC_SOCK_DATA, nullptr, (unsigned)cipher.size(), cipher.data(), m_connId,
                              &m_session);
    }
    void Drop() { m_handler(VC_SOCK_DISCONNECTED, nullptr, 0, nullptr, m_connId, &m_session); }
    void Close() {
        if (m_session)
            m_handler(VC_SOCK_CLOSED, nullptr, 0, nullptr, m_connId, &m_session);
    }

    Handler m_handler;
    u32 m_protocol;
    void *m_session = nullptr;
    u32 m_connId = 0;
    MsgCipher m_server;
};

// Server message bytes: {u16 id, fields}.
class VcWire {
public:
    explicit VcWire(u16 id) { U16(id); }
    VcWire &U8(u8 v) { m_b.push_back(v); return *this; }
    VcWire &U16(u16 v) { return U8((u8)v).U8((u8)(v >> 8)); }
    VcWire &U32(u32 v) { return U16((u16)v).U16((u16)(v >> 16)); }
    VcWire &Bytes(const void *p, size_t n) {
        m_b.insert(m_b.end(), (const u8 *)p, (const u8 *)p + n);
        return *this;
    }
    VcWire &Zeros(size_t n) { m_b.resize(m_b.size() + n); return *this; }
    VcWire &Str(const std::u16string &s) {
        U16((u16)s.size());
        for (char16_t c : s)
            U16(c);
        return *this;
    }
    VcWire &Array(const std::vector<u8> &a) { return U16((u16)a.size()).Bytes(a.data(), a.size()); }
    operator const std::vector<u8> &() const { return m_b; }
    std::vector<u8> m_b;
};
