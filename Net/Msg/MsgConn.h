// Message connections: one TCP stream to a server. A short plain handshake agrees a 20-byte key,
// then each direction is one continuous RC4 stream of {u16 id, fields} messages packed and
// unpacked by the channel's formats. The owner creates the socket, feeds received bytes in and
// destroys the connection when the socket closes. One thread (the interactive context's) uses a
// connection and the queue; nothing here locks them.
#pragma once

#include "Base/Crypt/CptRc4.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Net/Msg/MsgChannel.h"

struct W9xSocket;
struct MsgConn;
struct MsgQueue;

enum : u32 {
    MSGCONN_ERROR_HANDLER     = 1,
    MSGCONN_ERROR_COUNT       = 2,
    MSGCONN_ERROR_UNKNOWN_MSG = 3,
};

enum : u32 {
    MSGCONN_MODE_PLAIN     = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};

// Handshake packets: {u8 type, u8 length of the whole packet, data}.
enum : u8 {
    MSGCONN_PACKET_PUBLIC = 0,  // client to server: g^x mod p, little-endian
    MSGCONN_PACKET_SEED   = 1,  // server to client: 20 seed bytes
    MSGCONN_PACKET_ERROR  = 2,  // server to client: u32 refusal code
};

constexpr unsigned MSGCONN_SEND_BUFFER_BYTES = 1460;
constexpr unsigned MSGCONN_KEY_BYTES = 20;
constexpr unsigned MSG_KEY_BLOB_BYTES = 136;
constexpr u32 MSG_KEY_BLOB_VERSION = 1;
// Bytes counted per socket read or write on top of the data (headers).
constexpr unsigned MSGCONN_PERF_OVERHEAD = 52;

// The servers' public key: u32 version, u32 g, p (64 bytes), S (64 bytes), all little-endian,
// as 272 hex digits.
#define MSG_SETTING_KEY_BLOB u"KeyBlob"

// Called once: error 0 when the key is agreed (a result of 0 stops the connection), or the
// server's refusal code (the connection stops; the result is ignored).
typedef int (*MsgConnReadyFn)(void *param, unsigned error);

// One argument of MsgConnSendArgs: a value, a float's bit pattern, a count or a pointer.
typedef uintptr_t MsgArg;

// NULL when the channel is not registered or the key blob is damaged. secretBytes 0 draws the
// secret from the system's random source; at most 20 secret bytes are used.
MsgConn *MsgConnCreate(W9xSocket *socket, u32 channelId, MsgConnReadyFn readyFn,
                       unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                       const void *secret);
void MsgConnDestroy(MsgConn *mc, BOOL closeSocket, unsigned playerId);
// FALSE: the connection has failed and the owner disconnects the socket.
BOOL MsgConnReceive(MsgConn *mc, const void *data, unsigned bytes, void *param);
// msg is the record: u32 id, then the fields as the send format lays them out.
void MsgConnSend(MsgConn *mc, unsigned bytes, const void *msg);
void MsgConnSendArgs(MsgConn *mc, const MsgArg *args, unsigned argCount);
void MsgConnFlush(MsgConn *mc);
void MsgConnFlushPending(MsgConn *mc);
void MsgConnSetDelay(MsgConn *mc, BOOL enable);
void MsgConnSetQueue(MsgConn *mc, MsgQueue *queue);
u32 MsgConnGetError(const MsgConn *mc);
u32 MsgConnGetMode(const MsgConn *mc);
unsigned MsgConnGetPendingBytes(const MsgConn *mc);

MsgQueue *MsgQueueCreate(unsigned flushMs);
void MsgQueueDestroy(MsgQueue *queue);
void MsgQueueFlush(MsgQueue *queue);
// Seconds until the next flush is due (<= 0: now); +infinity while no connection waits.
float MsgQueueGetTimeToFlush(const MsgQueue *queue);
void MsgQueueSetFlushMs(MsgQueue *queue, unsigned ms);

// Does nothing unless the blob is 136 bytes of version 1. x is a 512-bit number generated from
// the secret; shared gets the first 20 bytes of S^x mod p, publicValue g^x mod p.
void MsgKeyExchange(unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                    const void *secret, u8 shared[20], TArray<u8> *publicValue);
// The KeyBlob setting decoded; NULL and 0 bytes when it is no hex of 136 bytes.
const void *MsgGetKeyBlob(unsigned *bytes);

typedef Rc4State MsgCipher;
// key at most 20 bytes.
void MsgCipherInit(MsgCipher *cipher, unsigned keyBytes, const void *key);
inline void MsgCipherApply(MsgCipher *cipher, unsigned bytes, const void *src, void *dst) {
    Rc4Process(cipher, dst, src, bytes);
}

struct MsgReader {
    const u8 *cur;
    const u8 *end;
    u32 bits;       // bytes taken but not yet used, least significant first
    u32 bitCount;
};
// Takes bits (8, 16, 24 or 32) least significant byte first and writes outBytes bytes of
// (value AND mask); FALSE when the input ran out (the bytes taken wait for the next read).
BOOL MsgReaderRead(MsgReader *reader, unsigned bits, u32 mask, void *out, unsigned outBytes);

// Test seam: the key exchange of new connections (NULL restores MsgKeyExchange).
typedef void (*MsgKeyExchangeFn)(unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                                 const void *secret, u8 shared[20], TArray<u8> *publicValue);
void MsgConnSetKeyExchangeForTest(MsgKeyExchangeFn proc);

// Scripted runs: every message a connection sends, as its plain field bytes after the id, on the
// sending thread (NULL removes the tap). Secrets travel in other channels than the one a tap
// should keep; the tap filters by channel.
typedef void (*MsgSendTap)(u32 channelId, u32 msgId, const void *fields, unsigned bytes);
void MsgConnSetSendTap(MsgSendTap tap);

// Test seam: the socket writes (NULL restores ExeSocketSend).
void MsgConnSetSocketSendForTest(BOOL (*proc)(W9xSocket *socket, const void *data,
                                              unsigned bytes));
