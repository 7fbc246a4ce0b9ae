/*
 * Runs one end of a message connection: key agreement, stream cipher, and the translation between
 * message records and wire bytes. MsgConnCreate sends the public value in plain; the seed packet
 * in reply turns the shared secret into two cipher states and switches the connection to encrypted
 * mode. From then on sends are encoded into a buffer that is enciphered when flushed, and received
 * bytes are deciphered, parsed into a record and given to the channel's dispatch functions. Both
 * ciphers are streams, so bytes must pass through them once and in order. Nothing here locks a
 * connection, so its calls must not overlap.
 */
#include "Net/Msg/MsgConn.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Os/OsSetting.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/GameLib/GmLib.h"
#include "Net/Msg/MsgFormat.h"

// The public half of the test servers' key (Tools/TestServer/keys): installations that talk to
// other servers set KeyBlob.
static const char16_t s_defaultKeyBlob[] =
    u"01000000020000004b978aa751475e903d9f704947855bc2338e110db42230168a4e"
    u"8db032c16a04ce0e4cbad1936de9a0d20245a3014613e181ec9b355ee4edaac834bb"
    u"ce3ce6871061e1537d4174640359623b11aeaafcca75c77faffc16e7e8c0500333c8"
    u"3ec982241d1268850e2aadc79826946e57b5838c0c1c79daf05588e3a2b8a807ca63";

// A packet's length is a single byte, so this holds the longest packet it can announce.
constexpr unsigned HANDSHAKE_MAX_BYTES = 255;
// Two header bytes, type and length, followed by the seed that is mixed into the key.
constexpr unsigned SEED_PACKET_BYTES = 22;
// Two header bytes and a u32 error code.
constexpr unsigned ERROR_PACKET_MIN_BYTES = 6;
// Set in the id of each outgoing message: id 5 leaves as 0x8005. Incoming ids are looked up as
// they arrive, without this bit being removed.
constexpr u16 CLIENT_MESSAGE_BIT = 0x8000;
// Received bytes are deciphered in pieces of this size; the parse resumes across them.
constexpr unsigned RECV_CHUNK_BYTES = 4096;

// Allocated zeroed and built in place, so MsgConnDestroy runs the destructor and frees the memory
// by hand. The receive fields hold the whole parse position, which lets a message be cut at any
// byte between two reads.
struct MsgConn {
    W9xSocket *socket;
    u32 channelId;
    MsgChannel *channel;
    TLink<MsgConn> queueLink;
    MsgQueue *queue;

    // Receive state of the message being unpacked.
    const MsgRecvEntry *recvEntry;
    unsigned recvField;        // index of the current field word
    unsigned recvStructField;  // first field word of the repeated group
    unsigned recvStructCount;  // repetitions left, the current one included
    unsigned recvFieldOffset;  // progress inside the current field (dwords or bytes)
    unsigned recvFieldBytes;   // bytes of the current variable field
    // Record bytes reserved for the current variable field. For a string, a non-zero value also
    // tells that its length has been read.
    unsigned recvFieldMaxBytes;
    unsigned recvPos;          // write position in the record

    // Cleared by the first failure and not set again; MsgConnReceive then refuses further input.
    u32 ok;
    unsigned sendBytes;
    MsgReader reader;
    u32 error;
    u32 msgId;
    u32 mode;
    MsgConnReadyFn readyFn;
    // Holds the shared secret until the seed arrives, and is wiped once the ciphers are made.
    u8 key[MSGCONN_KEY_BYTES];
    MsgCipher recvCipher;
    MsgCipher sendCipher;
    // A handshake packet split across reads waits here.
    unsigned handshakeBytes;
    u8 handshake[HANDSHAKE_MAX_BYTES];
    u8 sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    u32 recvRecordBytes;
    u8 *recvRecord;
};

struct MsgQueue {
    TList<MsgConn> list;  // connections holding unsent bytes, in send order
    // Holds each attached connection, with or without unsent bytes, so that destroying the queue
    // can detach them.
    TArray<MsgConn *> members;
    u32 lastFlushMs;
    unsigned flushMs;
};

static BOOL (*s_socketSend)(W9xSocket *, const void *, unsigned) = ExeSocketSend;

void MsgConnSetSocketSendForTest(BOOL (*proc)(W9xSocket *, const void *, unsigned)) {
    s_socketSend = proc ? proc : ExeSocketSend;
}

static MsgKeyExchangeFn s_keyExchange = MsgKeyExchange;

void MsgConnSetKeyExchangeForTest(MsgKeyExchangeFn proc) {
    s_keyExchange = proc ? proc : MsgKeyExchange;
}

// Ends the program when the data given for a message does not match its format.
[[noreturn]] static void DefErr(u32 messageId) {
    char text[32];
    StrPrintf(text, arrsize(text), "MsgDefErr: %u", messageId);
    ErrAssertFailed(text, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Keys and ciphers

static BOOL KeyBlobIsValid(unsigned bytes, const void *blob) {
    if (bytes != MSG_KEY_BLOB_BYTES || !blob)
        return FALSE;
    const u8 *b = (const u8 *)blob;
    // Layout of the blob: version at 0, generator at 4, a 64-byte modulus at 8 and the server's
    // 64-byte public value at 72.
    if (LoadU32Le(b) != MSG_KEY_BLOB_VERSION)
        return FALSE;
    // A modulus below 2 leaves nothing to agree on (and 0 cannot divide).
    CBigNum p(64, b + 8);
    CBigNum two(2);
    return p.Compare(&two) >= 0;
}

// A Diffie-Hellman exchange: the peer gets g^x mod p, and the secret is serverPublic^x mod p. With
// p = 23, g = 5, x = 6 and a server value of 19, the public value is 8 and the secret 2. A refused
// blob leaves both outputs untouched, so callers check it first.
void MsgKeyExchange(unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                    const void *secret, u8 shared[20], TArray<u8> *publicValue) {
    if (!KeyBlobIsValid(keyBlobBytes, keyBlob))
        return;
    const u8 *b = (const u8 *)keyBlob;
    CBigNum g(LoadU32Le(b + 4));
    CBigNum p(64, b + 8);
    CBigNum serverPublic(64, b + 72);
    CBigNum seed(secretBytes, secret);
    CBigNum x;
    x.Random(512, &seed);
    CBigNum value;
    value.PowMod(&g, &x, &p);
    unsigned bytes;
    const void *data = value.GetBytes(&bytes);
    // Copied out now, because value is reused for the shared secret below.
    publicValue->Assign((const u8 *)data, bytes);
    value.PowMod(&serverPublic, &x, &p);
    data = value.GetBytes(&bytes);
    // The secret is cut to the key size, and a shorter one is filled up with zeros.
    memset(shared, 0, MSGCONN_KEY_BYTES);
    memcpy(shared, data, bytes < MSGCONN_KEY_BYTES ? bytes : MSGCONN_KEY_BYTES);
}

const void *MsgGetKeyBlob(unsigned *bytes) {
    ASSERT(bytes);
    // The result lives in a buffer of the calling thread and is overwritten by that thread's next
    // call.
    static thread_local u8 s_blob[MSG_KEY_BLOB_BYTES];
    // Holds one digit more than a valid blob besides the terminator, so a setting that is one
    // digit too long fails the length test.
    char16_t text[2 * MSG_KEY_BLOB_BYTES + 2];
    OsSettingGet(MSG_SETTING_KEY_BLOB, s_defaultKeyBlob, arrsize(text), text);
    *bytes = 0;
    if (StrLen(text) != 2 * MSG_KEY_BLOB_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "MsgConn: the KeyBlob setting is not %u hex digits",
               2 * MSG_KEY_BLOB_BYTES);
        return nullptr;
    }
    for (unsigned i = 0; i < MSG_KEY_BLOB_BYTES; ++i) {
        int hi = StrHexValue(text[2 * i]), lo = StrHexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            LogMsg(LOG_TYPE_ERROR, "MsgConn: the KeyBlob setting is not hex");
            return nullptr;
        }
        s_blob[i] = (u8)(hi << 4 | lo);
    }
    *bytes = MSG_KEY_BLOB_BYTES;
    return s_blob;
}

void MsgCipherInit(MsgCipher *cipher, unsigned keyBytes, const void *key) {
    MSG_CHECK(keyBytes <= RC4_DERIVED_KEY_BYTES, "init");
    u8 buffer[RC4_DERIVED_KEY_BYTES] = {};
    // A key shorter than the buffer leaves zeros in the rest; a longer one is refused above.
    for (unsigned i = 0; i < keyBytes; ++i)
        buffer[i] ^= ((const u8 *)key)[i];
    Rc4MixKey(buffer);
    Rc4Init(cipher, sizeof(buffer), buffer);
    explicit_bzero(buffer, sizeof(buffer));
}

// ---------------------------------------------------------------------------------------------
// Connections

MsgConn *MsgConnCreate(W9xSocket *socket, u32 channelId, MsgConnReadyFn readyFn,
                       unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                       const void *secret) {
    ASSERT(readyFn);
    u32 maxRecvBytes;
    // This reference belongs to the connection and is given back in MsgConnDestroy, or below when
    // the blob is refused. On either failure the socket is left untouched with the caller.
    MsgChannel *channel = MsgChannelAcquire(channelId, nullptr, &maxRecvBytes);
    if (!channel)
        return nullptr;
    if (!KeyBlobIsValid(keyBlobBytes, keyBlob)) {
        LogMsg(LOG_TYPE_ERROR, "MsgConn: key blob refused (%u bytes, channel %u)", keyBlobBytes,
               channelId);
        MsgChannelRelease(channel);
        return nullptr;
    }

    MsgConn *mc = new (ALLOCZERO(sizeof(MsgConn))) MsgConn{};
    mc->socket = socket;
    mc->channelId = channelId;
    mc->channel = channel;
    mc->ok = 1;
    mc->mode = MSGCONN_MODE_PLAIN;
    mc->readyFn = readyFn;
    // At least 4 bytes, because the parser stores the u32 id even for a message without fields.
    mc->recvRecordBytes = maxRecvBytes < 4 ? 4 : maxRecvBytes;
    mc->recvRecord = (u8 *)ALLOCZERO(mc->recvRecordBytes);

    u8 secretCopy[MSGCONN_KEY_BYTES] = {};
    unsigned used = MSGCONN_KEY_BYTES;
    // A given secret is cut to the key size, and a shorter one is passed on at its own length.
    // Without one, random bytes are drawn.
    if (secretBytes) {
        used = secretBytes < MSGCONN_KEY_BYTES ? secretBytes : MSGCONN_KEY_BYTES;
        memcpy(secretCopy, secret, used);
    } else {
        GmRandomBytes(MSGCONN_KEY_BYTES, secretCopy);
    }
    TArray<u8> publicValue;
    s_keyExchange(keyBlobBytes, keyBlob, used, secretCopy, mc->key, &publicValue);
    explicit_bzero(secretCopy, sizeof(secretCopy));

    if (socket) {
        // The length byte counts the two header bytes too, so a full 64-byte value makes a packet
        // of 66. It bypasses the send buffer, which is for enciphered traffic.
        u8 packet[2 + 64];
        unsigned n = publicValue.Count();
        ASSERT(n <= 64);
        packet[0] = MSGCONN_PACKET_PUBLIC;
        packet[1] = (u8)(n + 2);
        memcpy(packet + 2, publicValue.Ptr(), n);
        s_socketSend(socket, packet, n + 2);
    }
    return mc;
}

// Leaves both the list of pending connections and the member array. One match is enough, because
// MsgConnSetQueue detaches before it adds.
static void RemoveFromQueue(MsgConn *mc) {
    MsgQueue *queue = mc->queue;
    if (!queue)
        return;
    if (mc->queueLink.IsLinked())
        queue->list.Unlink(mc);
    for (unsigned i = 0; i < queue->members.Count(); ++i) {
        if (queue->members[i] == mc) {
            queue->members.DeleteUnordered(i);
            break;
        }
    }
    mc->queue = nullptr;
}

// Bytes still in the send buffer are dropped, so flush first if they matter. Without closeSocket
// the socket stays open for the caller; a playerId of 0 means the connection has no slot in the
// property table.
void MsgConnDestroy(MsgConn *mc, BOOL closeSocket, unsigned playerId) {
    ASSERT(mc);
    MsgChannelRelease(mc->channel);
    if (closeSocket && mc->socket) {
        ExeSocketDisconnect(mc->socket, FALSE);
        ExeSocketDelete(mc->socket);
    }
    if (playerId)
        MsgPropRemoveConn(mc, playerId);
    // Must come before the memory is freed, or the queue would keep pointers to it.
    RemoveFromQueue(mc);
    explicit_bzero(mc->recvRecord, mc->recvRecordBytes);
    FREE(mc->recvRecord);
    mc->~MsgConn();
    // Wipes the cipher states and any buffered plain text before the memory goes back to the heap.
    explicit_bzero(mc, sizeof(*mc));
    FREE(mc);
}

u32 MsgConnGetError(const MsgConn *mc) {
    return mc->error;
}

u32 MsgConnGetMode(const MsgConn *mc) {
    return mc->mode;
}

unsigned MsgConnGetPendingBytes(const MsgConn *mc) {
    return mc->sendBytes;
}

void MsgConnSetDelay(MsgConn *mc, BOOL enable) {
    ASSERT(mc);
    if (mc->socket)
        ExeSocketSetDelay(mc->socket, enable);
}

// Joins the member array only; the link into the pending list is made by the next send.
void MsgConnSetQueue(MsgConn *mc, MsgQueue *queue) {
    ASSERT(mc);
    RemoveFromQueue(mc);
    mc->queue = queue;
    if (queue)
        queue->members.Add(mc);
}

// ---------------------------------------------------------------------------------------------
// Sending

void MsgConnFlush(MsgConn *mc) {
    ASSERT(mc);
    ASSERT(mc->mode == MSGCONN_MODE_ENCRYPTED);
    unsigned bytes = mc->sendBytes;
    if (!bytes)
        return;
    u8 copy[MSGCONN_SEND_BUFFER_BYTES];
    // Advances the send cipher by exactly these bytes, so each buffer may be flushed once and in
    // order. Without a socket the cipher still advances and the bytes are discarded.
    MsgCipherApply(&mc->sendCipher, bytes, mc->sendBuffer, copy);
    if (mc->socket)
        s_socketSend(mc->socket, copy, bytes);
    explicit_bzero(copy, bytes);
    explicit_bzero(mc->sendBuffer, bytes);
    mc->sendBytes = 0;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SEND, bytes + MSGCONN_PERF_OVERHEAD);
}

void MsgConnFlushPending(MsgConn *mc) {
    ASSERT(mc);
    if (mc->sendBytes)
        MsgConnFlush(mc);
}

static MsgSendTap s_sendTap;
// The plain bytes of the message being encoded while a tap listens.
static std::vector<u8> s_tapBytes;
static bool s_tapping;

void MsgConnSetSendTap(MsgSendTap tap) {
    s_sendTap = tap;
}

// A full buffer leaves at once, so a message of any size goes out in pieces.
static void MsgConnWriteBytes(MsgConn *mc, const void *data, unsigned bytes) {
    if (s_tapping)
        s_tapBytes.insert(s_tapBytes.end(), (const u8 *)data, (const u8 *)data + bytes);
    const u8 *src = (const u8 *)data;
    while (bytes) {
        // With 10 bytes of room, a write of 25 copies 10, flushes, then leaves 15 in the empty
        // buffer. Room is never 0 here, because a full buffer is flushed as soon as it fills.
        unsigned room = MSGCONN_SEND_BUFFER_BYTES - mc->sendBytes;
        unsigned n = bytes < room ? bytes : room;
        memcpy(mc->sendBuffer + mc->sendBytes, src, n);
        mc->sendBytes += n;
        src += n;
        bytes -= n;
        if (mc->sendBytes == MSGCONN_SEND_BUFFER_BYTES)
            MsgConnFlush(mc);
    }
}

namespace {

// The fields of an in-memory record: strings, blobs and arrays inline at their reserved size.
class CRecordSource {
public:
    CRecordSource(u32 id, const u8 *cur, const u8 *end) : m_id(id), m_cur(cur), m_end(end) {}
    u32 Value() { return LoadU32Le(Take(4)); }
    // Steps over the reserved size whatever the used size, since later fields sit at fixed
    // offsets; the caller sends only the used part.
    const u8 *Data(unsigned used, unsigned reserved) {
        (void)used;
        return Take(reserved);
    }
    // Stops at the terminator or at maxChars. A result equal to maxChars means no terminator was
    // found, and Encode refuses it.
    const u8 *String(unsigned maxChars, unsigned *chars) {
        const u8 *s = Take(maxChars * 2);
        unsigned n = 0;
        while (n < maxChars && LoadU16Le(s + 2 * n))
            ++n;
        *chars = n;
        return s;
    }
    void GroupStart() { m_group = m_cur; }
    // The record reserves the maximum number of items. With 8-byte items, a maximum of 4 and 2
    // sent, the cursor goes from 16 bytes past the group's start to 32.
    void GroupEnd(unsigned itemBytes, unsigned maxCount) {
        m_cur = m_group;
        Take(itemBytes * maxCount);
    }
    void EmptyGroup() { m_done = true; }
    // The record must have exactly the size of its format, so trailing bytes are as fatal as
    // missing ones.
    void Finish() {
        if (!m_done && m_cur != m_end)
            DefErr(m_id);
    }

private:
    const u8 *Take(unsigned bytes) {
        // Compared with what is left before the cursor moves, so no field is read past the end.
        if (bytes > (size_t)(m_end - m_cur))
            DefErr(m_id);
        const u8 *p = m_cur;
        m_cur += bytes;
        return p;
    }

    u32 m_id;
    const u8 *m_cur;
    const u8 *m_end;
    const u8 *m_group = nullptr;
    bool m_done = false;
};

// The fields as arguments: values, counts and pointers.
class CArgSource {
public:
    CArgSource(u32 id, const MsgArg *args, unsigned count) : m_id(id), m_args(args), m_count(count) {}
    u32 Value() { return (u32)Next(); }
    // A null pointer is accepted only when nothing is to be read from it, as for an empty array.
    const u8 *Data(unsigned used, unsigned reserved) {
        (void)reserved;
        const u8 *p = (const u8 *)Next();
        ASSERT(p || !used);
        return p;
    }
    const u8 *String(unsigned maxChars, unsigned *chars) {
        const char16_t *s = (const char16_t *)Next();
        ASSERT(s);
        unsigned n = 0;
        while (n < maxChars && s[n])
            ++n;
        *chars = n;
        return (const u8 *)s;
    }
    void GroupStart() {}
    void GroupEnd(unsigned, unsigned) {}
    // After a zero group count no arguments may follow, so the total is checked at once.
    void EmptyGroup() { Finish(); }
    void Finish() {
        if (m_next != m_count)
            DefErr(m_id);
    }

private:
    MsgArg Next() {
        if (m_next >= m_count)
            DefErr(m_id);
        return m_args[m_next++];
    }

    u32 m_id;
    const MsgArg *m_args;
    unsigned m_count;
    // Argument 0 is the message id, which MsgConnSendArgs has already read.
    unsigned m_next = 1;
};

}  // namespace

template <class Source>
static void Encode(MsgConn *mc, const MsgSendEntry *entry, Source *src) {
    // Walks the format once, taking values from the source and writing them as little-endian wire
    // bytes. Output goes straight into the send buffer, so the start of a long message may have
    // left before its end is encoded.
    u8 tmp[12];
    StoreU16Le(tmp, (u16)(entry->cmds[0] | CLIENT_MESSAGE_BIT));
    MsgConnWriteBytes(mc, tmp, 2);
    unsigned structStart = 0, structCount = 0, structMax = 0;
    unsigned varBytes = 0, maxVarBytes = 0;
    for (unsigned i = 1; i < entry->count; ++i) {
        const MsgField *cmd = &entry->cmds[i];
        unsigned count = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
                StoreU32Le(tmp, src->Value());
                MsgConnWriteBytes(mc, tmp, 4);
                break;
            case MSG_FIELD_FLOAT2:
                StoreU32Le(tmp, src->Value());
                StoreU32Le(tmp + 4, src->Value());
                MsgConnWriteBytes(mc, tmp, 8);
                break;
            case MSG_FIELD_FLOAT3:
                StoreU32Le(tmp, src->Value());
                StoreU32Le(tmp + 4, src->Value());
                StoreU32Le(tmp + 8, src->Value());
                MsgConnWriteBytes(mc, tmp, 12);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                StoreU32Le(tmp, src->Value());
                // Only the low count bytes are sent: 0x00012345 as a 3-byte INT goes out as 45 23
                // 01, and higher bytes are dropped.
                MsgConnWriteBytes(mc, tmp, count);
                break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_ALT:
                MsgConnWriteBytes(mc, src->Data(count, count), count);
                break;
            case MSG_FIELD_ARRAY_COUNT: {
                u32 n = src->Value();
                // Checked before the shift, so varBytes stays within the validated array size: 3
                // elements with index 2 give 12 bytes.
                MSG_CHECK(n <= count, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
                varBytes = n << MSG_FIELD_INDEX_GET(*cmd);
                maxVarBytes = MsgArrayMaxBytes(*cmd);
                StoreU16Le(tmp, (u16)n);
                MsgConnWriteBytes(mc, tmp, 2);
                break;
            }
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_ALT:
                MSG_CHECK(varBytes <= maxVarBytes, "varBytes <= maxVarBytes");
                MsgConnWriteBytes(mc, src->Data(varBytes, maxVarBytes), varBytes);
                break;
            case MSG_FIELD_STRING: {
                unsigned strLen;
                const u8 *s = src->String(count, &strLen);
                // Strictly less, because the receiving record needs a place for the terminator.
                // ReadField applies the same rule to incoming strings.
                MSG_CHECK(strLen < MSG_FIELD_COUNT_GET(*cmd), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
                StoreU16Le(tmp, (u16)strLen);
                MsgConnWriteBytes(mc, tmp, 2);
                // UTF-16 units are little-endian in memory as on the wire.
                MsgConnWriteBytes(mc, s, strLen * 2);
                break;
            }
            case MSG_FIELD_STRUCT_COUNT:
                structCount = src->Value();
                MSG_CHECK(structCount <= MSG_FIELD_COUNT_GET(*cmd),
                          "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
                tmp[0] = (u8)structCount;
                MsgConnWriteBytes(mc, tmp, 1);
                // The group runs to the end of the format, so an empty one completes the message.
                if (!structCount) {
                    src->EmptyGroup();
                    return;
                }
                structStart = i + 1;
                structMax = count;
                src->GroupStart();
                break;
            default:
                FATAL("No valid case for switch variable '*cmd'");
        }
        // After the last field the walk returns to the group's first one while repetitions remain.
        // With the group at words 2 and 3 and a count of 2, i goes 2, 3, 2, 3; it is set to 1 here
        // because the loop adds one.
        if (i + 1 == entry->count && structStart && --structCount)
            i = structStart - 1;
    }
    // For a record source, skips the items that were reserved but not sent, so that Finish finds
    // the cursor at the end.
    if (structStart)
        src->GroupEnd(MsgFormatRecordBytes(entry->cmds, structStart, entry->count), structMax);
    src->Finish();
}

static void TapStart() {
    s_tapping = s_sendTap != nullptr;
    s_tapBytes.clear();
}

// Gives the tap the message body as plain bytes, in one piece even if the send buffer was flushed
// halfway through.
static void TapEnd(const MsgConn *mc, u32 id) {
    if (!s_tapping)
        return;
    s_tapping = false;
    // The first two bytes are the id with the client bit.
    const unsigned skip = s_tapBytes.size() < 2 ? unsigned(s_tapBytes.size()) : 2;
    s_sendTap(mc->channelId, id, s_tapBytes.data() + skip, unsigned(s_tapBytes.size()) - skip);
    s_tapBytes.clear();
}

// Encoding leaves the last bytes in the buffer, and the queue will flush them. Without a queue
// they wait for a full buffer or an explicit flush.
static void AfterSend(MsgConn *mc) {
    if (mc->queue)
        mc->queue->list.InsertTail(mc);
}

// bytes must match the format's record size, a repeated group at its maximum included, unless the
// group count is 0. Before encrypted mode the message is dropped silently: it is not kept for
// later.
void MsgConnSend(MsgConn *mc, unsigned bytes, const void *msg) {
    ASSERT(mc);
    ASSERT(msg);
    MSG_CHECK(bytes >= sizeof(u32), "bytes >= sizeof(dword)");
    if (mc->mode == MSGCONN_MODE_PLAIN)
        return;
    const u8 *record = (const u8 *)msg;
    u32 id = LoadU32Le(record);
    const MsgSendEntry *entry = MsgChannelGetSendMsg(mc->channel, id);
    CRecordSource src(id, record + 4, record + bytes);
    TapStart();
    Encode(mc, entry, &src);
    TapEnd(mc, id);
    AfterSend(mc);
}

// Takes the id first and then one argument per value: two for a FLOAT2, three for a FLOAT3, a
// pointer for a string, blob or array. A repeated group needs its arguments again for each
// repetition.
void MsgConnSendArgs(MsgConn *mc, const MsgArg *args, unsigned argCount) {
    ASSERT(mc);
    ASSERT(args);
    MSG_CHECK(argCount, "count");
    if (mc->mode == MSGCONN_MODE_PLAIN)
        return;
    u32 id = (u32)args[0];
    const MsgSendEntry *entry = MsgChannelGetSendMsg(mc->channel, id);
    CArgSource src(id, args, argCount);
    TapStart();
    Encode(mc, entry, &src);
    TapEnd(mc, id);
    AfterSend(mc);
}

// ---------------------------------------------------------------------------------------------
// Receiving

BOOL MsgReaderRead(MsgReader *reader, unsigned bits, u32 mask, void *out, unsigned outBytes) {
    ASSERT(bits == 8 || bits == 16 || bits == 24 || bits == 32);
    ASSERT(outBytes <= 4);
    // Bytes taken before the input runs out stay in reader->bits, so the caller must repeat the
    // call with the same width. If 05 of a 16-bit id arrives alone, it waits at bit 0 until the
    // next byte joins it at bit 8.
    while (reader->bitCount < bits) {
        if (reader->cur == reader->end)
            return FALSE;
        reader->bits |= (u32)*reader->cur++ << reader->bitCount;
        reader->bitCount += 8;
    }
    // 32 is handled apart because shifting a u32 by 32 is undefined.
    u32 value = bits == 32 ? reader->bits : reader->bits & ((1u << bits) - 1);
    reader->bits = bits == 32 ? 0 : reader->bits >> bits;
    reader->bitCount -= bits;
    value &= mask;
    u8 bytes[4];
    StoreU32Le(bytes, value);
    memcpy(out, bytes, outBytes);
    return TRUE;
}

// Copies the rest of a field of total bytes; FALSE when the input ran out first.
static BOOL ReadBytes(MsgConn *mc, u8 *dst, unsigned total) {
    MsgReader *reader = &mc->reader;
    // Bytes are copied straight from the input here, so none may be left over in the bit buffer.
    // Whole-byte reads leave it empty when they succeed.
    ASSERT(!reader->bitCount);
    // recvFieldOffset remembers what earlier reads delivered: of 10 bytes with 6 at hand, 6 are
    // copied now and 4 next time at offset 6. A total of 0 succeeds without input.
    unsigned want = total - mc->recvFieldOffset;
    unsigned avail = (unsigned)(reader->end - reader->cur);
    unsigned n = want < avail ? want : avail;
    memcpy(dst + mc->recvFieldOffset, reader->cur, n);
    reader->cur += n;
    mc->recvFieldOffset += n;
    if (mc->recvFieldOffset < total)
        return FALSE;
    mc->recvFieldOffset = 0;
    return TRUE;
}

// WAIT means the input ran out and the same field must be tried again; END_MESSAGE means an empty
// group closed the message; FAIL comes with the connection's error set.
enum FieldResult { FIELD_WAIT, FIELD_DONE, FIELD_END_MESSAGE, FIELD_FAIL };

// A count of the given width, refused above max, stored in the record as a u32.
static FieldResult ReadCount(MsgConn *mc, unsigned bits, unsigned max, u8 *dst, u32 *n) {
    if (!MsgReaderRead(&mc->reader, bits, 0xFFFF, n, 4))
        return FIELD_WAIT;
    if (*n > max) {
        mc->error = MSGCONN_ERROR_COUNT;
        return FIELD_FAIL;
    }
    StoreU32Le(dst, *n);
    return FIELD_DONE;
}

static FieldResult ReadField(MsgConn *mc, MsgField field) {
    MsgReader *reader = &mc->reader;
    // recvPos moves only when a field is complete, so a field resumed after a wait finds the same
    // destination.
    u8 *dst = mc->recvRecord + mc->recvPos;
    unsigned count = MSG_FIELD_COUNT_GET(field);
    switch (MSG_FIELD_TYPE_GET(field)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:
            if (!MsgReaderRead(reader, 32, 0xFFFFFFFF, dst, 4))
                return FIELD_WAIT;
            mc->recvPos += 4;
            return FIELD_DONE;
        case MSG_FIELD_FLOAT2:
        case MSG_FIELD_FLOAT3: {
            unsigned dwords = MSG_FIELD_TYPE_GET(field) == MSG_FIELD_FLOAT2 ? 2 : 3;
            // The offset counts dwords here, not bytes, so a split vector resumes at its first
            // missing component.
            for (; mc->recvFieldOffset < dwords; ++mc->recvFieldOffset) {
                if (!MsgReaderRead(reader, 32, 0xFFFFFFFF, dst + 4 * mc->recvFieldOffset, 4))
                    return FIELD_WAIT;
            }
            mc->recvFieldOffset = 0;
            mc->recvPos += 4 * dwords;
            return FIELD_DONE;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT: {
            unsigned bits = 8 * count;
            if (!MsgReaderRead(reader, bits, 0xFFFFFFFF, dst, 4))
                return FIELD_WAIT;
            mc->recvPos += 4;
            return FIELD_DONE;
        }
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
            if (!ReadBytes(mc, dst, count))
                return FIELD_WAIT;
            mc->recvPos += count;
            return FIELD_DONE;
        case MSG_FIELD_ARRAY_COUNT: {
            u32 n;
            FieldResult result = ReadCount(mc, 16, count, dst, &n);
            if (result != FIELD_DONE)
                return result;
            mc->recvFieldBytes = n << MSG_FIELD_INDEX_GET(field);
            mc->recvFieldMaxBytes = MsgArrayMaxBytes(field);
            mc->recvPos += 4;
            return FIELD_DONE;
        }
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_ALT:
            if (!ReadBytes(mc, dst, mc->recvFieldBytes))
                return FIELD_WAIT;
            // Moves on by the reserved size, which keeps later fields at fixed offsets: 3 of 16
            // four-byte elements fill 12 bytes and skip 64. The record is not cleared between
            // messages, so the unused tail may hold old data and handlers must go by the count.
            mc->recvPos += mc->recvFieldMaxBytes;
            mc->recvFieldBytes = 0;
            mc->recvFieldMaxBytes = 0;
            return FIELD_DONE;
        case MSG_FIELD_STRING:
            // Skipped when the string resumes after a wait; otherwise its text would be read as a
            // new length.
            if (!mc->recvFieldMaxBytes) {
                u32 chars;
                if (!MsgReaderRead(reader, 16, 0xFFFF, &chars, 4))
                    return FIELD_WAIT;
                if (chars >= count) {
                    mc->error = MSGCONN_ERROR_COUNT;
                    return FIELD_FAIL;
                }
                mc->recvFieldBytes = chars * 2;
                mc->recvFieldMaxBytes = count * 2;
            }
            if (!ReadBytes(mc, dst, mc->recvFieldBytes))
                return FIELD_WAIT;
            MSG_CHECK(mc->recvFieldBytes + sizeof(char16_t) <= mc->recvFieldMaxBytes,
                      "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
            // The wire carries no terminator; the refusal of chars >= count above leaves room for
            // this one.
            dst[mc->recvFieldBytes] = 0;
            dst[mc->recvFieldBytes + 1] = 0;
            mc->recvPos += mc->recvFieldMaxBytes;
            mc->recvFieldBytes = 0;
            mc->recvFieldMaxBytes = 0;
            return FIELD_DONE;
        case MSG_FIELD_STRUCT_COUNT: {
            u32 n;
            FieldResult result = ReadCount(mc, 8, count, dst, &n);
            if (result != FIELD_DONE)
                return result;
            mc->recvPos += 4;
            if (!n)
                return FIELD_END_MESSAGE;
            mc->recvStructCount = n;
            // The group starts with the next field word, and MsgConnParse returns there for each
            // further item.
            mc->recvStructField = mc->recvField + 1;
            return FIELD_DONE;
        }
        default:
            FATAL("No valid case for switch variable 'MsgField'");
    }
}

// Consumes the input until it runs out, dispatching each message as soon as it is complete. TRUE
// means more input is needed, possibly in the middle of a field; FALSE means the connection has
// failed.
static BOOL MsgConnParse(MsgConn *mc, void *param) {
    MsgReader *reader = &mc->reader;
    for (;;) {
        if (!mc->recvEntry) {
            u32 id;
            if (!MsgReaderRead(reader, 16, 0xFFFF, &id, 4))
                return TRUE;
            const MsgRecvEntry *entry = MsgChannelGetRecvMsg(mc->channel, id);
            if (!entry) {
                mc->error = MSGCONN_ERROR_UNKNOWN_MSG;
                return FALSE;
            }
            ASSERT(!mc->recvFieldOffset);
            ASSERT(!mc->recvFieldBytes);
            ASSERT(!mc->recvFieldMaxBytes);
            ASSERT(!mc->recvStructCount);
            mc->msgId = id;
            mc->recvEntry = entry;
            StoreU32Le(mc->recvRecord, id);
            mc->recvPos = 4;
            mc->recvField = 1;
        }
        const MsgRecvEntry *entry = mc->recvEntry;
        for (;;) {
            if (mc->recvField == entry->count) {
                // The count includes the item just read: 2 becomes 1 and the group repeats, 1
                // becomes 0 and the message ends. Items lie one after another in the record
                // because recvPos is not reset.
                if (mc->recvStructCount && --mc->recvStructCount) {
                    mc->recvField = mc->recvStructField;
                    continue;
                }
                break;
            }
            FieldResult result = ReadField(mc, entry->cmds[mc->recvField]);
            if (result == FIELD_WAIT)
                return TRUE;
            if (result == FIELD_FAIL)
                return FALSE;
            if (result == FIELD_END_MESSAGE)
                break;
            ++mc->recvField;
        }
        mc->recvEntry = nullptr;
        mc->recvStructCount = 0;
        // The record is reused for the next message, so a handler must copy what it wants to keep.
        // It must not destroy the connection, which is used again after it returns. A zero result
        // ends the connection.
        if (!entry->dispatch(mc->recvRecord, param)) {
            mc->error = MSGCONN_ERROR_HANDLER;
            return FALSE;
        }
    }
}

static BOOL MsgConnOnKeySeed(MsgConn *mc, const u8 *seed, void *param) {
    if (mc->mode != MSGCONN_MODE_PLAIN)
        return FALSE;
    // The session key is the shared secret XORed with the seed.
    for (unsigned i = 0; i < MSGCONN_KEY_BYTES; ++i)
        mc->key[i] ^= seed[i];
    MsgCipherInit(&mc->recvCipher, MSGCONN_KEY_BYTES, mc->key);
    // Both directions start from the same state and advance separately; the copy must be made
    // before either has processed a byte.
    mc->sendCipher = mc->recvCipher;
    explicit_bzero(mc->key, sizeof(mc->key));
    // Set before the callback, so that readyFn can already send. A zero result from it ends the
    // connection.
    mc->mode = MSGCONN_MODE_ENCRYPTED;
    return mc->readyFn(param, 0) != 0;
}

// Hands the code to readyFn, where the seed path passes 0, and fails the handshake in any case. A
// packet too short for a code fails without the callback.
static BOOL MsgConnOnKeyError(MsgConn *mc, unsigned length, const u8 *data, void *param) {
    if (mc->mode == MSGCONN_MODE_PLAIN && length >= ERROR_PACKET_MIN_BYTES)
        mc->readyFn(param, LoadU32Le(data));
    return FALSE;
}

// Walks plain handshake packets, holding one that a read split; stops at the switch to
// encrypted mode with *data and *bytes at the rest of the read.
static BOOL Handshake(MsgConn *mc, const u8 **data, unsigned *bytes, void *param) {
    while (mc->mode == MSGCONN_MODE_PLAIN) {
        while (mc->handshakeBytes < 2 && *bytes) {
            mc->handshake[mc->handshakeBytes++] = *(*data)++;
            --*bytes;
        }
        if (mc->handshakeBytes < 2)
            return TRUE;
        u8 type = mc->handshake[0];
        unsigned length = mc->handshake[1];
        // The length includes the two header bytes, so less than 2 is malformed. The public value
        // goes out from this side and is refused when it comes in.
        if (length < 2 || type > MSGCONN_PACKET_ERROR || type == MSGCONN_PACKET_PUBLIC)
            return FALSE;
        if (type == MSGCONN_PACKET_SEED && length != SEED_PACKET_BYTES)
            return FALSE;
        // A 22-byte seed packet split into 10 and 12 bytes stores 10 and returns TRUE; the next
        // read finds want at 12 and completes it.
        unsigned want = length - mc->handshakeBytes;
        unsigned n = want < *bytes ? want : *bytes;
        memcpy(mc->handshake + mc->handshakeBytes, *data, n);
        mc->handshakeBytes += n;
        *data += n;
        *bytes -= n;
        if (mc->handshakeBytes < length)
            return TRUE;
        mc->handshakeBytes = 0;
        BOOL ok = type == MSGCONN_PACKET_SEED
                      ? MsgConnOnKeySeed(mc, mc->handshake + 2, param)
                      : MsgConnOnKeyError(mc, length, mc->handshake + 2, param);
        explicit_bzero(mc->handshake, length);
        if (!ok)
            return FALSE;
    }
    return TRUE;
}

// The return value tells whether the connection can go on. A failure is final, and the rest of the
// read is left unparsed.
BOOL MsgConnReceive(MsgConn *mc, const void *data, unsigned bytes, void *param) {
    ASSERT(mc);
    ASSERT(data || !bytes);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECV, bytes + MSGCONN_PERF_OVERHEAD);
    if (!mc->ok)
        return FALSE;
    const u8 *src = (const u8 *)data;
    // If the handshake succeeds but is unfinished, it has used up the whole read, so plain bytes
    // do not reach the cipher below. After the switch, src and bytes describe the enciphered
    // remainder.
    if (mc->mode == MSGCONN_MODE_PLAIN && !Handshake(mc, &src, &bytes, param)) {
        mc->ok = 0;
        return FALSE;
    }
    u8 plain[RECV_CHUNK_BYTES];
    BOOL result = TRUE;
    while (bytes) {
        // A read of 5000 bytes is handled as 4096 and 904; a message may straddle the two.
        unsigned n = bytes < sizeof(plain) ? bytes : (unsigned)sizeof(plain);
        MsgCipherApply(&mc->recvCipher, n, src, plain);
        mc->reader.cur = plain;
        mc->reader.end = plain + n;
        src += n;
        bytes -= n;
        if (!MsgConnParse(mc, param)) {
            mc->ok = 0;
            result = FALSE;
            explicit_bzero(plain, n);
            break;
        }
        explicit_bzero(plain, n);
    }
    // The reader pointed into the local buffer, which ends with this call. Its bit buffer is kept,
    // since it may hold part of a value.
    mc->reader.cur = mc->reader.end = nullptr;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Flush queue

MsgQueue *MsgQueueCreate(unsigned flushMs) {
    MsgQueue *queue = new MsgQueue;
    queue->list.SetLinkOffset(LINK_OFFSET(MsgConn, queueLink));
    queue->flushMs = flushMs;
    // Makes the first flush due at once: with flushMs at 50 the last flush appears 51 ms old.
    queue->lastFlushMs = TimeGetMs() - flushMs - 1;
    return queue;
}

void MsgQueueDestroy(MsgQueue *queue) {
    ASSERT(queue);
    // Detaching removes the member from the array, which ends the loop. The connections live on
    // without a queue, their unsent bytes still buffered.
    while (queue->members.Count())
        RemoveFromQueue(queue->members.Top());
    queue->list.UnlinkAll();
    delete queue;
}

void MsgQueueFlush(MsgQueue *queue) {
    MSG_CHECK(queue, "msgQ");
    if (queue->list.Empty())
        return;
    // Not reached for an empty queue, so after a quiet spell longer than flushMs the next message
    // is due immediately.
    queue->lastFlushMs = TimeGetMs();
    while (MsgConn *mc = queue->list.Head()) {
        // A linked connection may have nothing left, because a buffer that filled up was already
        // sent; the pending variant accepts that.
        MsgConnFlushPending(mc);
        queue->list.Unlink(mc);
    }
}

// Seconds until the next flush is due: with flushMs at 50 and 30 ms gone, 0.02. An overdue flush
// gives a negative value, an empty queue infinity.
float MsgQueueGetTimeToFlush(const MsgQueue *queue) {
    ASSERT(queue);
    if (queue->list.Empty())
        return INFINITY;
    i64 ms = (i64)queue->flushMs - TimeDiff(TimeGetMs(), queue->lastFlushMs);
    return (float)ms * 0.001f;
}

void MsgQueueSetFlushMs(MsgQueue *queue, unsigned ms) {
    ASSERT(queue);
    // The time of the last flush is kept, so the new interval also applies to bytes already
    // waiting.
    queue->flushMs = ms;
}
