// Message channels: the registry of one protocol's message formats. For every id the client may
// send a channel holds a send format; for every id it may receive, a receive format and the
// module's dispatch function. Also the two bandwidth counters the connections feed, and the
// per-context property slot of connections by player id.
#pragma once

#include <atomic>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// One field of a format: bits 0-3 type, 4-7 index (log2 of an element's size), 8-31 count.
typedef u32 MsgField;

#define MSG_FIELD_TYPE_GET(f)  ((unsigned)(f) & 0xF)
#define MSG_FIELD_INDEX_GET(f) (((unsigned)(f) >> 4) & 0xF)
#define MSG_FIELD_COUNT_GET(f) ((unsigned)(f) >> 8)

enum : unsigned {
    MSG_FIELD_DWORD        = 0,   // 4 bytes
    MSG_FIELD_FLOAT        = 1,   // 4 bytes
    MSG_FIELD_FLOAT2       = 2,   // 8 bytes
    MSG_FIELD_FLOAT3       = 3,   // 12 bytes
    MSG_FIELD_INT          = 4,   // COUNT bytes on the wire, a u32 in the record
    MSG_FIELD_BLOB         = 5,   // COUNT bytes
    MSG_FIELD_ARRAY        = 6,   // body of the preceding array count
    MSG_FIELD_STRING       = 7,   // u16 length, then UTF-16; COUNT characters in the record
    MSG_FIELD_INT_ALT      = 8,   // the same as 4
    MSG_FIELD_BLOB_ALT     = 9,   // the same as 5
    MSG_FIELD_ARRAY_ALT    = 10,  // the same as 6
    MSG_FIELD_ARRAY_COUNT  = 11,  // u16 element count
    MSG_FIELD_STRUCT_COUNT = 12,  // one byte: repetitions of every later field
    MSG_FIELD_TYPES        = 13,
};

constexpr MsgField MsgFieldMake(unsigned type, unsigned index, unsigned count) {
    return (MsgField)(type | (index << 4) | (count << 8));
}

constexpr unsigned MSG_FIELD_MAX_STRUCT_COUNT = 128;
constexpr unsigned MSG_MAX_BUFFER_SIZE = 8192;
// Field limits of the client's tables (registered with no owner).
constexpr unsigned MSG_FIELD_LIMIT_SMALL = 512;
constexpr unsigned MSG_FIELD_LIMIT_LARGE = 4096;
// A channel id with this bit lifts the small limit.
constexpr u32 MSG_CHANNEL_LARGE_FIELDS = 0x80;

enum : u32 {
    MSG_CHANNEL_GAME = 0,
    MSG_CHANNEL_AUTH = 3,
};

// The record of a message is its u32 id followed by each field's record part, unpadded.
typedef int (*MsgDispatchFn)(const void *msg, void *param);

struct MsgSendEntry {
    const MsgField *cmds;  // cmds[0] is the message id
    unsigned count;        // words, the id included
};

struct MsgRecvEntry {
    const MsgField *cmds;
    unsigned count;
    MsgDispatchFn dispatch;
};

class MsgChannel {
public:
    MsgChannel(u32 channelId, void *owner);
    virtual ~MsgChannel();
    MsgChannel(const MsgChannel &) = delete;
    MsgChannel &operator=(const MsgChannel &) = delete;

    int GetRefCount() const { return m_refCount.load(); }

    std::atomic<int> m_refCount{1};
    u32 m_channelId;
    void *m_owner;
    u32 m_maxRecvBytes = 0;
    TArray<MsgSendEntry> m_sendMsgs;
    TArray<MsgRecvEntry> m_recvMsgs;
};

// Tables add up; every registration of a channel must come before a connection acquires it.
void MsgChannelRegister(u32 channelId, void *owner, const MsgSendEntry *sendEntries,
                        unsigned sendCount, const MsgRecvEntry *recvEntries, unsigned recvCount);
MsgChannel *MsgChannelFindOrCreate(u32 channelId, void *owner);
MsgChannel *MsgChannelFind(u32 channelId, void *owner);
void MsgChannelSetSendMsgs(MsgChannel *channel, const MsgSendEntry *entries, unsigned count);
void MsgChannelSetRecvMsgs(MsgChannel *channel, const MsgRecvEntry *entries, unsigned count);
// Adds a reference; NULL and 0 when the channel is not registered.
MsgChannel *MsgChannelAcquire(u32 channelId, void *owner, u32 *maxRecvBytes);
void MsgChannelRelease(MsgChannel *channel);
void MsgChannelUnregister(u32 channelId, void *owner);
const MsgSendEntry *MsgChannelGetSendMsg(const MsgChannel *channel, u32 messageId);
// NULL when the id has no entry.
const MsgRecvEntry *MsgChannelGetRecvMsg(const MsgChannel *channel, u32 messageId);
// The record size of a format (fatal when the format breaks a rule).
unsigned MsgFormatValidate(const MsgField *cmds, unsigned count, unsigned maxFieldBytes);
// Frees the channel's tables; flags bit 0 also frees the object.
void MsgChannelDestroy(MsgChannel *channel, unsigned flags);
// Unregisters every channel (shutdown and tests).
void MsgChannelListDestroy();

// Bandwidth counters: 0 received bytes, 1 sent bytes. Any thread.
enum : unsigned {
    MSG_PERF_RECV = 0,
    MSG_PERF_SEND = 1,
};
void MsgPerfAdd(unsigned counter, unsigned bytes);
// Bytes per second over up to the last 4 seconds.
unsigned MsgPerfGetRate(unsigned counter);
void MsgPerfResetForTest();

// The property slot PROP_SLOT_MSG: connections by player id.
struct MsgConn;
struct MsgProp {
    TArray<MsgConn *> msgConns;
};
void *MsgPropCreate();
void MsgPropDestroy(void *prop);
void MsgPropRemoveConn(MsgConn *msgConn, unsigned playerId);
// Registers the slot's callbacks; part of the program's module list.
void MsgRegister();
