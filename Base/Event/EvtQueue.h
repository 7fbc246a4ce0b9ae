// An event context's queue: any thread posts records, the context's worker takes every pending
// node at once and reads them in order without the lock.
//
// A record is a 4-byte header {u16 id, u16 bytes} and the payload, aligned to 4 bytes from the
// start of its node's data. Bit 15 of the id marks live input.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/List.h"

constexpr u32 EVENT_QUEUE_SOURCE_FLAG = 0x8000;
// The largest payload a record can carry (the header's size field is 16 bits).
constexpr u32 EVENT_QUEUE_MAX_PAYLOAD = 0xFFFF;
// Data bytes of a standard node; larger records get a node rounded up to a multiple of 1,024.
constexpr u32 EVENT_QUEUE_NODE_BYTES = 8192;

enum : u32 {
    EVENT_QUEUE_CLOSED = 0x1,  // EVENT_QUIT was posted: every later post fails
    EVENT_QUEUE_SOURCE = 0x2,  // posts mark their records live
};

struct EventQueueNode {
    TLink<EventQueueNode> link;
    u8 *curr;  // read position
    u8 *term;  // write position
    u32 dataSize;

    u8 *Data() { return (u8 *)(this + 1); }
};

typedef TListDecl<EventQueueNode, LINK_OFFSET(EventQueueNode, link)> EventQueueNodeList;

// Lives on the reading thread's stack between EventQueueTake and EventQueueReaderEnd.
struct EventQueueReader {
    TLink<EventQueueReader> link;
    struct EventQueue *queue = nullptr;
    EventQueueNodeList nodes;
};

struct EventQueue {
    u32 flags = 0;
    TListDecl<EventQueueReader, LINK_OFFSET(EventQueueReader, link)> readers;  // holding our nodes
    EventQueueNodeList pending;               // oldest first; records go into the last one
    EventQueueNodeList spare;                 // emptied nodes kept for reuse
    CCritSect lock;

    EventQueue() = default;
    ~EventQueue();
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;
};

// EventQueuePost's source: mark the record as the queue's own flag says.
constexpr int EVENT_QUEUE_OWN_SOURCE = -1;

// One record holding the two blocks one after the other; source is TRUE, FALSE or
// EVENT_QUEUE_OWN_SOURCE. FALSE when the queue is closed, or when the payload does not fit the
// 16-bit size (logged; nothing is queued). Posting EVENT_QUIT (6) closes the queue behind its own
// record.
BOOL EventQueuePost(EventQueue *queue, u32 id, u32 bytes, const void *data, u32 bytes2,
                    const void *data2, int source);
// One EVENT_MESSAGE record: an EventMessage head and the count blocks concatenated.
BOOL EventQueuePostMessage(EventQueue *queue, void *proc, u32 msgId, unsigned count,
                           const u32 *blockBytes, const void *const *blockData);
BOOL EventQueueIsEmpty(EventQueue *queue);

// Moves every pending node into the reader. Records posted afterwards wait for the next take.
void EventQueueTake(EventQueue *queue, EventQueueReader *reader);
// The next record's payload (4-byte aligned), or NULL at the end.
const void *EventQueueReaderNext(EventQueueReader *reader, u32 *id, u32 *bytes, BOOL *source);
// Gives the nodes back: read ones for reuse, unread ones to the front of the queue.
void EventQueueReaderEnd(EventQueueReader *reader);

// For tests: the data size of the node holding the last pending record (0 when none), and the
// number of spare nodes.
u32 EventQueueLastNodeSizeForTest(EventQueue *queue);
unsigned EventQueueSpareCountForTest(EventQueue *queue);
