/*
 * Keeps the handlers of each event id in a list ordered by falling priority and calls them in that
 * order. Register allocates the nodes; Unregister and the destructor destroy and free them.
 * Dispatch links a cursor node from its own stack into the same list, so Register and Unregister
 * have to pass over cursor nodes.
 */
#include "Base/Event/EvtDispatch.h"

#include <new>

#include "Base/Os/Mem.h"

EventDispatch::~EventDispatch() {
    for (EventHandlerList &list : m_handler) {
        // The loop ends because destroying a node takes it out of its list.
        while (EventHandlerNode *node = list.Head()) {
            node->~EventHandlerNode();
            FREE(node);
        }
    }
}

void EventDispatch::Register(u32 id, EventHandler handler, i32 priority) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    EventHandlerList &list = m_handler[id];
    EventHandlerNode *before = list.Head();
    // With priorities 5, 5, 3 a new 5 goes in front of the 3. Added by a running handler of
    // priority 5, it lands after the cursor and still runs in this dispatch; a 7 would land before
    // the cursor and wait for the next one.
    for (; before; before = list.Next(before)) {
        if (before->kind == EVENT_NODE_HANDLER && before->priority < priority)
            break;
    }
    EventHandlerNode *node = new (ALLOC(sizeof(EventHandlerNode))) EventHandlerNode;
    node->kind = EVENT_NODE_HANDLER;
    node->proc = handler;
    node->priority = priority;
    if (before)
        list.InsertBefore(node, before);
    else
        list.InsertTail(node);
}

void EventDispatch::Unregister(u32 id, EventHandler handler) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    EventHandlerList &list = m_handler[id];
    for (EventHandlerNode *node = list.Head(); node; node = list.Next(node)) {
        if (node->kind == EVENT_NODE_HANDLER && node->proc == handler) {
            node->~EventHandlerNode();
            FREE(node);
            return;
        }
    }
}

void EventDispatch::Dispatch(u32 flags, u32 id, u32 bytes, const void *payload, void *data) {
    ASSERT(id < arrsize(m_handler));
    BOOL stopWord = FALSE;
    EventHdr hdr{flags, id, bytes, &stopWord, data};
    EventHandlerList &list = m_handler[id];

    // The cursor walks the list just behind the handler being called, so handlers may change
    // the list under it. Another cursor belongs to an outer dispatch of the same id: stop there.
    EventHandlerNode cursor{};
    cursor.kind = EVENT_NODE_CURSOR;
    list.InsertHead(&cursor);
    for (;;) {
        EventHandlerNode *node = list.Next(&cursor);
        if (!node || node->kind == EVENT_NODE_CURSOR)
            break;
        // The cursor moves past the node before the call, so a handler may unregister itself: node
        // is not read again once proc has returned.
        list.InsertAfter(&cursor, node);
        node->proc(&hdr, payload);
        if (stopWord)
            break;
    }
    list.Unlink(&cursor);
}
