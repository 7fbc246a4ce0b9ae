/*
 * Keeps a locked list of channels keyed by id and owner, checks message formats as their tables
 * are registered, and counts traffic for a bandwidth rate. Registration fills a channel's tables,
 * indexed by message id; a connection then acquires the channel, looks formats up in it without
 * the lock, and releases it. The registry holds a reference of its own, so a channel lives until
 * it is unregistered and its last user has let go. Tables must be complete before the first
 * acquire, because they are read unlocked from then on. The bandwidth counters use a separate
 * lock.
 */
#include "Net/Msg/MsgChannel.h"

#include <limits.h>

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgFormat.h"

// Functions that hold this lock call others that take it again, as MsgChannelRegister does with
// MsgChannelFindOrCreate, so it must allow nested entry by one thread.
static CCritSect s_channelLock;
static TArray<MsgChannel *> s_channels;

// Releases every channel at exit (after the list itself was made, so before it goes).
static struct CChannelListCleanup {
    ~CChannelListCleanup() { MsgChannelListDestroy(); }
} s_channelListCleanup;

MsgChannel::MsgChannel(u32 channelId, void *owner) : m_channelId(channelId), m_owner(owner) {
    m_sendMsgs.SetGrowStep(32);
    m_recvMsgs.SetGrowStep(21);
}

MsgChannel::~MsgChannel() {
    ASSERT(!m_refCount);
}

// ---------------------------------------------------------------------------------------------
// Formats

unsigned MsgFormatRecordBytes(const MsgField *cmds, unsigned first, unsigned end) {
    // Counts record bytes, not wire bytes: an INT of any width takes 4, strings and arrays take
    // their reserved maximum. The id is left out and a repeated group is not multiplied, so the
    // range of a group gives the size of one item. An array looks back at cmds[i - 1], so a range
    // must not begin with one.
    unsigned bytes = 0;
    for (unsigned i = first; i < end; ++i) {
        unsigned type = MSG_FIELD_TYPE_GET(cmds[i]);
        unsigned count = MSG_FIELD_COUNT_GET(cmds[i]);
        if (type == MSG_FIELD_FLOAT2)
            bytes += 8;
        else if (type == MSG_FIELD_FLOAT3)
            bytes += 12;
        else if (MsgFieldIsBlob(type))
            bytes += count;
        else if (MsgFieldIsArray(type))
            bytes += MsgArrayMaxBytes(cmds[i - 1]);
        else if (type == MSG_FIELD_STRING)
            bytes += count * (unsigned)sizeof(char16_t);
        else
            bytes += 4;
    }
    return bytes;
}

unsigned MsgFormatValidate(const MsgField *cmds, unsigned count, unsigned maxFieldBytes) {
    ASSERT(count);
    ASSERT(cmds);
    // The record begins with the u32 id, which is why the walk starts at cmds[1] with 4 bytes
    // counted.
    unsigned bytes = 4;
    unsigned lastFieldMaxVarBytes = 0;
    unsigned structCmdStartBytes = 0;
    unsigned structMaxCount = 0;
    for (unsigned i = 1; i < count; ++i) {
        unsigned type = MSG_FIELD_TYPE_GET(cmds[i]);
        unsigned cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
        // An array field carries no size of its own, so a pending array count must be followed
        // directly by its array. Type codes outside the table pass this test and end in the FATAL
        // below.
        if (!MsgFieldIsArray(type) && type < MSG_FIELD_TYPES)
            MSG_CHECK(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
                bytes += 4;
                break;
            case MSG_FIELD_FLOAT2:
                bytes += 8;
                break;
            case MSG_FIELD_FLOAT3:
                bytes += 12;
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                MSG_CHECK(cmdBytes && (cmdBytes <= maxFieldBytes),
                          "cmdBytes && (cmdBytes <= maxFieldBytes)");
                MSG_CHECK(cmdBytes <= sizeof(u32), "cmdBytes <= sizeof(dword)");
                bytes += 4;
                break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_ALT:
                MSG_CHECK(cmdBytes && (cmdBytes <= maxFieldBytes),
                          "cmdBytes && (cmdBytes <= maxFieldBytes)");
                bytes += cmdBytes;
                break;
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_ALT:
                MSG_CHECK(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes),
                          "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
                bytes += lastFieldMaxVarBytes;
                lastFieldMaxVarBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                unsigned strChars = cmdBytes;
                MSG_CHECK(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)),
                          "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
                // An even number of characters keeps the record a multiple of 4 bytes: 5
                // characters would take 10 bytes and are refused, 6 take 12.
                MSG_CHECK(!(strChars & (sizeof(u32) / sizeof(char16_t) - 1)),
                          "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
                MSG_CHECK(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t),
                          "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
                bytes += strChars * (unsigned)sizeof(char16_t);
                break;
            }
            // The size of the coming array is count << index, so 16 elements with index 2 reserve
            // 64 bytes. Without the wide shift, a count of 0x800001 with index 9 would wrap to 512
            // and pass the limit.
            case MSG_FIELD_ARRAY_COUNT: {
                // Shifted in 64 bits: a large index must fail the check, not wrap past it.
                u64 wide = (u64)cmdBytes << MSG_FIELD_INDEX_GET(cmds[i]);
                unsigned currFieldMaxVarBytes = wide > UINT_MAX ? UINT_MAX : (unsigned)wide;
                MSG_CHECK(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes),
                          "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
                lastFieldMaxVarBytes = currFieldMaxVarBytes;
                bytes += 4;
                break;
            }
            case MSG_FIELD_STRUCT_COUNT:
                // A format can have one repeated group at most, and it runs to the end of the
                // format; bytes here marks where the first item begins.
                MSG_CHECK(!structCmdStartBytes, "!structCmdStartBytes");
                structMaxCount = cmdBytes;
                MSG_CHECK(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT),
                          "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
                bytes += 4;
                structCmdStartBytes = bytes;
                break;
            default:
                FATAL("No valid case for switch variable 'cmds[i]'");
        }
    }
    MSG_CHECK(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
    if (structCmdStartBytes) {
        unsigned structItemBytes = bytes - structCmdStartBytes;
        MSG_CHECK(structItemBytes, "structItemBytes");
        // bytes already includes one item, so the total leaves room for one more than the maximum
        // count. An id, a group count and a DWORD item make 12; with a maximum of 3 the result is
        // 12 + 4 * 3 = 24, while the longest record fills 20.
        u64 total = (u64)bytes + (u64)structItemBytes * structMaxCount;
        bytes = total > UINT_MAX ? UINT_MAX : (unsigned)total;
    }
    MSG_CHECK(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Channels

// The client registers with no owner: small sends, large receives. An owner turns that round.
static unsigned FieldLimit(const MsgChannel *channel, bool send) {
    bool small = (channel->m_owner == nullptr) == send;
    if (small && !(channel->m_channelId & MSG_CHANNEL_LARGE_FIELDS))
        return MSG_FIELD_LIMIT_SMALL;
    return MSG_FIELD_LIMIT_LARGE;
}

// Grows the array to hold every id of the table; new slots are zero.
template <class Entry>
static void GrowForTable(TArray<Entry> *array, const Entry *entries, unsigned count) {
    // Slots are indexed by message id, so the array needs the highest id plus one: ids 3 and 7
    // need 8 slots. A zero count marks an id without an entry, which is why gaps must be zeroed
    // and why an entry with no words is refused.
    unsigned need = 0;
    for (unsigned i = 0; i < count; ++i) {
        MSG_CHECK(entries[i].count, "msgs[i].count");
        ASSERT(entries[i].cmds);
        if (entries[i].cmds[0] + 1 > need)
            need = entries[i].cmds[0] + 1;
    }
    unsigned old = array->Count();
    if (need > old) {
        array->SetCount(need);
        memset(array->Ptr() + old, 0, (need - old) * sizeof(Entry));
    }
}

// Entries are copied but their cmds pointers are kept, so the format words must outlive the
// channel. An id may be registered once: a duplicate, in this table or an earlier one, trips the
// assertion on dst->count.
void MsgChannelSetSendMsgs(MsgChannel *channel, const MsgSendEntry *entries, unsigned count) {
    ASSERT(channel);
    GrowForTable(&channel->m_sendMsgs, entries, count);
    unsigned limit = FieldLimit(channel, true);
    for (unsigned i = 0; i < count; ++i) {
        MsgSendEntry *dst = &channel->m_sendMsgs[entries[i].cmds[0]];
        ASSERT(!dst->count);
        MsgFormatValidate(entries[i].cmds, entries[i].count, limit);
        *dst = entries[i];
    }
}

void MsgChannelSetRecvMsgs(MsgChannel *channel, const MsgRecvEntry *entries, unsigned count) {
    ASSERT(channel);
    for (unsigned i = 0; i < count; ++i) {
        const MsgRecvEntry *src = &entries[i];
        ASSERT(src->dispatch);
    }
    // Growing may move the array, so it is done for the whole table before pointers to single
    // slots are taken.
    GrowForTable(&channel->m_recvMsgs, entries, count);
    unsigned limit = FieldLimit(channel, false);
    for (unsigned i = 0; i < count; ++i) {
        MsgRecvEntry *dst = &channel->m_recvMsgs[entries[i].cmds[0]];
        ASSERT(!dst->count);
        unsigned bytes = MsgFormatValidate(entries[i].cmds, entries[i].count, limit);
        // The largest format decides the size of the one record buffer that a connection allocates
        // when it is created; a bigger format added afterwards would not fit that buffer.
        if (bytes > channel->m_maxRecvBytes)
            channel->m_maxRecvBytes = bytes;
        *dst = entries[i];
    }
}

// The caller must hold s_channelLock, and the index is good only until the list changes.
static int FindIndex(u32 channelId, void *owner) {
    for (unsigned i = 0; i < s_channels.Count(); ++i) {
        if (s_channels[i]->m_channelId == channelId && s_channels[i]->m_owner == owner)
            return (int)i;
    }
    return -1;
}

// Adds no reference, so the pointer by itself does not keep the channel alive; MsgChannelAcquire
// does.
MsgChannel *MsgChannelFind(u32 channelId, void *owner) {
    CCritSectLock lock(s_channelLock);
    int index = FindIndex(channelId, owner);
    return index < 0 ? nullptr : s_channels[index];
}

MsgChannel *MsgChannelFindOrCreate(u32 channelId, void *owner) {
    CCritSectLock lock(s_channelLock);
    int index = FindIndex(channelId, owner);
    MsgChannel *channel;
    if (index >= 0) {
        channel = s_channels[index];
    } else {
        channel = new MsgChannel(channelId, owner);
        s_channels.Add(channel);
    }
    // A count of 1 is the registry's own reference from construction. A higher one means a
    // connection has acquired the channel, and its tables may no longer change.
    ASSERT(channel->GetRefCount() == 1);
    return channel;
}

void MsgChannelRegister(u32 channelId, void *owner, const MsgSendEntry *sendEntries,
                        unsigned sendCount, const MsgRecvEntry *recvEntries, unsigned recvCount) {
    // Held across both tables so that no other thread can acquire the channel while it is half
    // filled.
    CCritSectLock lock(s_channelLock);
    MsgChannel *channel = MsgChannelFindOrCreate(channelId, owner);
    if (sendCount)
        MsgChannelSetSendMsgs(channel, sendEntries, sendCount);
    if (recvCount)
        MsgChannelSetRecvMsgs(channel, recvEntries, recvCount);
}

MsgChannel *MsgChannelAcquire(u32 channelId, void *owner, u32 *maxRecvBytes) {
    ASSERT(maxRecvBytes);
    CCritSectLock lock(s_channelLock);
    int index = FindIndex(channelId, owner);
    if (index < 0) {
        *maxRecvBytes = 0;
        return nullptr;
    }
    MsgChannel *channel = s_channels[index];
    // Counted under the lock, so an unregistration on another thread cannot free the channel
    // between finding it and adding the reference.
    channel->m_refCount.fetch_add(1);
    *maxRecvBytes = channel->m_maxRecvBytes;
    return channel;
}

void MsgChannelRelease(MsgChannel *channel) {
    ASSERT(channel);
    CCritSectLock lock(s_channelLock);
    int prevCount = channel->m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        MsgChannelDestroy(channel, 1);
}

// Takes the channel off the list, then gives up the registry's reference. Connections that still
// hold it go on using it, and it is freed with the last of them; a new registration of the same id
// meanwhile makes a separate channel.
void MsgChannelUnregister(u32 channelId, void *owner) {
    CCritSectLock lock(s_channelLock);
    int index = FindIndex(channelId, owner);
    if (index < 0)
        return;
    MsgChannel *channel = s_channels[index];
    s_channels.Delete((unsigned)index);
    MsgChannelRelease(channel);
}

void MsgChannelDestroy(MsgChannel *channel, unsigned flags) {
    ASSERT(!channel->m_refCount);
    CCritSectLock lock(s_channelLock);
    int index = FindIndex(channel->m_channelId, channel->m_owner);
    // The pointer is compared as well, because after an unregistration the same id and owner may
    // belong to a newer channel, which must stay listed.
    if (index >= 0 && s_channels[index] == channel)
        s_channels.Delete((unsigned)index);
    channel->m_sendMsgs.Free();
    channel->m_recvMsgs.Free();
    if (flags & 1)
        delete channel;
}

void MsgChannelListDestroy() {
    CCritSectLock lock(s_channelLock);
    // Each pass removes one entry, since a pair of id and owner is listed at most once. Channels
    // still held by connections leave the list but are not freed here.
    while (s_channels.Count()) {
        MsgChannel *channel = s_channels.Top();
        MsgChannelUnregister(channel->m_channelId, channel->m_owner);
    }
    s_channels.Free();
}

// The id comes from the calling program, so an unknown one is a fatal error; MsgChannelGetRecvMsg,
// whose id comes off the wire, returns NULL instead.
const MsgSendEntry *MsgChannelGetSendMsg(const MsgChannel *channel, u32 messageId) {
    MSG_CHECK(messageId < channel->m_sendMsgs.Count(),
              "messageId < channel->m_sendMsgs.Count()");
    const MsgSendEntry *sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT(sendMsg->count);
    return sendMsg;
}

const MsgRecvEntry *MsgChannelGetRecvMsg(const MsgChannel *channel, u32 messageId) {
    if (messageId >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvEntry *entry = &channel->m_recvMsgs[messageId];
    return entry->count ? entry : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bandwidth counters

namespace {
constexpr unsigned PERF_BUCKETS = 8;
constexpr u32 PERF_WINDOW_MS = 4096;

// time is the start of a 512 ms slice. total is a running sum carried from bucket to bucket, not
// the bytes of that slice alone, so the difference of two buckets gives the traffic between them.
struct PerfBucket {
    std::atomic<u32> time;
    std::atomic<u32> total;
};

struct PerfTable {
    std::atomic<unsigned> current;
    PerfBucket buckets[PERF_BUCKETS];
};
}  // namespace

static PerfTable s_tables[2];
static CCritSect s_perfLock;

void MsgPerfAdd(unsigned counter, unsigned bytes) {
    MSG_CHECK(counter < arrsize(s_tables), "counter < arrsize(s_tables)");
    PerfTable *table = &s_tables[counter];
    // Clearing the low nine bits rounds down to a 512 ms slice: 1300 becomes 1024. Eight slices
    // span the 4096 ms window.
    u32 t = TimeGetMs() & ~(u32)511;
    if (table->buckets[table->current].time != t) {
        CCritSectLock lock(s_perfLock);
        unsigned cur = table->current;
        // Tested again under the lock, because another thread may have moved to the new slice
        // since the first test. current changes last, after the next bucket has its time and the
        // sum carried over.
        if (table->buckets[cur].time != t) {
            unsigned next = (cur + 1) % PERF_BUCKETS;
            if (table->buckets[next].time != t) {
                table->buckets[next].time = t;
                table->buckets[next].total.exchange(table->buckets[cur].total.load());
            }
            table->current = next;
        }
    }
    table->buckets[table->current].total.fetch_add(bytes);
}

// Measures from the oldest bucket still inside the window up to the current sum. If 7168 bytes
// were added since a bucket stamped 6656 and the present slice is 10240, the age is 3584 ms and
// the rate 7168 * 1000 / 3584 = 2000. The age runs to the present slice even when nothing is sent,
// so the rate sinks while the line is idle.
unsigned MsgPerfGetRate(unsigned counter) {
    MSG_CHECK(counter < arrsize(s_tables), "counter < arrsize(s_tables)");
    PerfTable *table = &s_tables[counter];
    u32 t = TimeGetMs() & ~(u32)511;
    CCritSectLock lock(s_perfLock);
    unsigned cur = table->current;
    for (unsigned k = 1; k < PERF_BUCKETS; ++k) {
        const PerfBucket *bucket = &table->buckets[(cur + k) % PERF_BUCKETS];
        u32 age = t - bucket->time;
        if (age > PERF_WINDOW_MS)
            continue;
        // A bucket stamped with the present slice spans no time, and the division below needs a
        // non-zero age.
        if (!age)
            return 0;
        // Unsigned subtraction keeps the difference right when the running sum has wrapped past 32
        // bits.
        u32 bytes = table->buckets[cur].total - bucket->total;
        u64 rate = (u64)bytes * 1000 / age;
        return rate > UINT_MAX ? UINT_MAX : (unsigned)rate;
    }
    return 0;
}

void MsgPerfResetForTest() {
    CCritSectLock lock(s_perfLock);
    for (PerfTable &table : s_tables) {
        table.current = 0;
        for (PerfBucket &bucket : table.buckets) {
            bucket.time = 0;
            bucket.total = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Property slot

void *MsgPropCreate() {
    MsgProp *prop = new MsgProp;
    prop->msgConns.SetGrowStep(64);
    return prop;
}

void MsgPropDestroy(void *prop) {
    delete (MsgProp *)prop;
}

void MsgPropRemoveConn(MsgConn *msgConn, unsigned playerId) {
    MsgProp *prop = (MsgProp *)PropGetSlot(PROP_SLOT_MSG);
    ASSERT(prop);
    ASSERT(playerId < prop->msgConns.Count());
    ASSERT(prop->msgConns[playerId] == msgConn);
    // The slot is cleared rather than deleted, because the index is the player id and deleting
    // would shift the others.
    prop->msgConns[playerId] = nullptr;
}

void MsgRegister() {
    PropRegisterCreate(PROP_SLOT_MSG, MsgPropCreate);
    PropRegisterDestroy(PROP_SLOT_MSG, MsgPropDestroy);
}
