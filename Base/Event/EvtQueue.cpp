/*
 * Stores events as packed records in a chain of memory nodes, written by posters and read in
 * batches. A record is a 4-byte header, with the id and source flag in one 16-bit word and the
 * payload size in the other, then the payload, padded to 4 bytes. EventQueueTake moves the whole
 * pending chain to a reader, EventQueueReaderNext steps through it, and EventQueueReaderEnd
 * returns what was not read. The lock guards the queue's lists and flags, while a reader walks its
 * own nodes without it. Used-up nodes go to the spare list for later posts.
 */
#include "Base/Event/EvtQueue.h"

#include <string.h>

#include <new>

#include "Base/Event/EvtApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

static const u32 kHeaderBytes = 4;

static inline u32 AlignOffset(u32 offset) {
    return (offset + 3) & ~3u;
}

static void NodeReset(EventQueueNode *node) {
    node->curr = node->term = node->Data();
}

// A record too big for a standard node gets one of its own, rounded up to whole kilobytes: if 5000
// bytes do not fit the standard size, the node holds 5120.
static EventQueueNode *NodeCreate(u32 totalBytes) {
    u32 dataSize = EVENT_QUEUE_NODE_BYTES;
    if (totalBytes > dataSize)
        dataSize = (totalBytes + 1023) & ~1023u;
    void *mem = ALLOC(sizeof(EventQueueNode) + dataSize);
    EventQueueNode *node = new (mem) EventQueueNode;
    node->dataSize = dataSize;
    NodeReset(node);
    return node;
}

static void NodeFree(EventQueueNode *node) {
    node->~EventQueueNode();
    FREE(node);
}

static void ListFree(EventQueueNodeList *list) {
    while (EventQueueNode *node = list->Head())
        NodeFree(node);
}

EventQueue::~EventQueue() {
    // Undelivered records may hold secrets (the start record carries the start-up block).
    for (EventQueueNode *node = pending.Head(); node; node = pending.Next(node))
        explicit_bzero(node->Data(), (size_t)(node->term - node->Data()));
    ListFree(&pending);
    ListFree(&spare);
}

// Room for a record of totalBytes at the end of the pending nodes, under the queue lock.
static EventQueueNode *NodeForRecord(EventQueue *queue, u32 totalBytes) {
    // Only the last pending node may take the record, even if an earlier one has room, or events
    // would be read out of order.
    EventQueueNode *ptr = queue->pending.Tail();
    if (ptr && (size_t)(ptr->Data() + ptr->dataSize - ptr->term) >= totalBytes)
        return ptr;
    for (ptr = queue->spare.Head(); ptr; ptr = queue->spare.Next(ptr)) {
        if (ptr->dataSize >= totalBytes)
            break;
    }
    if (!ptr)
        ptr = NodeCreate(totalBytes);
    NodeReset(ptr);
    ASSERT(ptr->dataSize >= totalBytes);
    queue->pending.InsertTail(ptr);
    return ptr;
}

// Writes one record made of count blocks. Sizes are checked before anything is queued: a record
// the 16-bit size field cannot describe is refused, never cut.
static BOOL QueueWrite(EventQueue *queue, u32 id, unsigned count, const u32 *blockBytes,
                       const void *const *blockData, int source) {
    // Summed in 64 bits, so large block sizes cannot wrap around and pass the limit below.
    u64 payload = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT(!blockBytes[i] || blockData[i]);
        payload += blockBytes[i];
    }
    // An id must stay below the source flag, because that bit of the header word carries the
    // source.
    if (id >= EVENT_QUEUE_SOURCE_FLAG) {
        const u32 SOURCE_FLAG = EVENT_QUEUE_SOURCE_FLAG;
        struct {
            u32 id;
        } hdr = {id};
        ASSERT(hdr.id < SOURCE_FLAG);
    }
    if (payload > EVENT_QUEUE_MAX_PAYLOAD) {
        LogMsg(LOG_TYPE_ERROR, "EventQueue: event %u of %llu bytes refused (at most %u)", id,
               (unsigned long long)payload, EVENT_QUEUE_MAX_PAYLOAD);
        return FALSE;
    }
    u32 total = kHeaderBytes + (u32)payload;

    CCritSectLock lock(queue->lock);
    if (queue->flags & EVENT_QUEUE_CLOSED)
        return FALSE;
    // Resolved under the lock, since it reads the queue's flags.
    if (source == EVENT_QUEUE_OWN_SOURCE)
        source = (queue->flags & EVENT_QUEUE_SOURCE) != 0;
    u16 hdrId = (u16)(id | (source ? EVENT_QUEUE_SOURCE_FLAG : 0));
    // The queue closes in the same locked step that writes the quit record, so the quit itself is
    // still stored and no record can follow it.
    if (id == EVENT_QUIT)
        queue->flags |= EVENT_QUEUE_CLOSED;
    EventQueueNode *node = NodeForRecord(queue, total);
    u8 *write = node->term;
    StoreU16Le(write, hdrId);
    // The size is the exact one, without padding. A payload of 5 makes 9 bytes, and the next
    // record starts 12 bytes on.
    StoreU16Le(write + 2, (u16)payload);
    write += kHeaderBytes;
    for (unsigned i = 0; i < count; ++i) {
        if (blockBytes[i])
            memcpy(write, blockData[i], blockBytes[i]);
        write += blockBytes[i];
    }
    // Node sizes are multiples of 4, so the aligned end stays inside the node.
    node->term = node->Data() + AlignOffset((u32)(write - node->Data()));
    return TRUE;
}

BOOL EventQueuePost(EventQueue *queue, u32 id, u32 bytes, const void *data, u32 bytes2,
                    const void *data2, int source) {
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    const u32 sizes[2] = {bytes, bytes2};
    const void *blocks[2] = {data, data2};
    return QueueWrite(queue, id, 2, sizes, blocks, source);
}

// Puts an EventMessage head in front of the caller's blocks and queues them all as one
// EVENT_MESSAGE record. The head may live on the stack because QueueWrite copies it.
BOOL EventQueuePostMessage(EventQueue *queue, void *proc, u32 msgId, unsigned count,
                           const u32 *blockBytes, const void *const *blockData) {
    u64 dataBytes = 0;
    for (unsigned i = 0; i < count; ++i)
        dataBytes += blockBytes[i];
    EventMessage head{};
    head.msgId = msgId;
    head.proc = proc;
    // A sum too large for 32 bits is cut here but never queued: QueueWrite adds up the sizes again
    // in 64 bits and refuses the record.
    head.bytes = (u32)dataBytes;

    const unsigned kMaxBlocks = 8;
    u32 sizes[kMaxBlocks + 1];
    const void *blocks[kMaxBlocks + 1];
    ASSERT(count <= kMaxBlocks);
    sizes[0] = sizeof(head);
    blocks[0] = &head;
    for (unsigned i = 0; i < count; ++i) {
        sizes[i + 1] = blockBytes[i];
        blocks[i + 1] = blockData[i];
    }
    return QueueWrite(queue, EVENT_MESSAGE, count + 1, sizes, blocks, EVENT_QUEUE_OWN_SOURCE);
}

// Looks at pending nodes only; records a reader has taken do not count.
BOOL EventQueueIsEmpty(EventQueue *queue) {
    CCritSectLock lock(queue->lock);
    return queue->pending.Empty();
}

// Hands all pending nodes to the reader in one step. Events posted while it reads go into other
// nodes and wait for the next take, so a handler that keeps posting cannot prolong the batch.
void EventQueueTake(EventQueue *queue, EventQueueReader *reader) {
    CCritSectLock lock(queue->lock);
    // Spares survive from one batch to the next only.
    if (!queue->pending.Empty() && !queue->spare.Empty())
        ListFree(&queue->spare);
    reader->queue = queue;
    queue->readers.InsertTail(reader);
    reader->nodes.Splice(&queue->pending, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// Returns the next payload, or null at the end of the batch with the out values untouched. The
// payload lies inside the node and holds until the next call or EventQueueReaderEnd, which may
// pass the node to the spare list, where a post can overwrite it.
const void *EventQueueReaderNext(EventQueueReader *reader, u32 *id, u32 *bytes, BOOL *source) {
    EventQueueNode *node;
    for (;;) {
        node = reader->nodes.Head();
        if (!node)
            return nullptr;
        if (node->curr < node->term)
            break;
        CCritSectLock lock(reader->queue->lock);
        // Moving the used-up node away also brings the next one to the head, which lets the loop
        // go on.
        reader->queue->spare.InsertTail(node);
    }
    // Records are our own writing: a header or payload that runs past the write position is a bug.
    u8 *hdr = node->curr + kHeaderBytes <= node->term ? node->curr : nullptr;
    ASSERT(hdr);
    u16 hdrId = LoadU16Le(hdr);
    u16 size = LoadU16Le(hdr + 2);
    u8 *data = hdr + kHeaderBytes + size <= node->term ? hdr + kHeaderBytes : nullptr;
    ASSERT(data);
    // Steps over the padding to the next record. After the last one curr equals term, and the node
    // is kept until the next call because the caller still uses its data.
    node->curr = node->Data() + AlignOffset((u32)(data + size - node->Data()));
    *id = hdrId & ~EVENT_QUEUE_SOURCE_FLAG;
    *bytes = size;
    *source = (hdrId & EVENT_QUEUE_SOURCE_FLAG) != 0;
    return data;
}

// Must follow EventQueueTake to unlink the reader. A second call does nothing, as the queue
// pointer is null by then.
void EventQueueReaderEnd(EventQueueReader *reader) {
    EventQueue *queue = reader->queue;
    if (!queue)
        return;
    CCritSectLock lock(queue->lock);
    // Only the head can be used up here, because EventQueueReaderNext has moved earlier nodes away
    // and later ones are unread. A partly read node goes back with its curr, so reading resumes at
    // the next record.
    EventQueueNode *node = reader->nodes.Head();
    if (node && node->curr >= node->term)
        queue->spare.InsertTail(node);
    // Records not read stay first in line.
    queue->pending.Splice(&reader->nodes, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    queue->readers.Unlink(reader);
    reader->queue = nullptr;
}

u32 EventQueueLastNodeSizeForTest(EventQueue *queue) {
    CCritSectLock lock(queue->lock);
    EventQueueNode *node = queue->pending.Tail();
    return node ? node->dataSize : 0;
}

unsigned EventQueueSpareCountForTest(EventQueue *queue) {
    CCritSectLock lock(queue->lock);
    unsigned count = 0;
    for (EventQueueNode *node = queue->spare.Head(); node; node = queue->spare.Next(node))
        ++count;
    return count;
}
