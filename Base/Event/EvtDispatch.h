// An event context's handler table: one list per event id, run from the highest priority down.
// Handlers may register and unregister handlers of the id being dispatched while they run: a
// cursor node in the list marks how far the dispatch has come.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/List.h"

enum : u32 {
    EVENT_NODE_HANDLER = 0,
    EVENT_NODE_CURSOR  = 1,
};

struct EventHandlerNode {
    u32 kind;
    EventHandler proc;
    i32 priority;
    TLink<EventHandlerNode> link;
};

typedef TListDecl<EventHandlerNode, LINK_OFFSET(EventHandlerNode, link)> EventHandlerList;

class EventDispatch {
public:
    EventDispatch() = default;
    ~EventDispatch();
    EventDispatch(const EventDispatch &) = delete;
    EventDispatch &operator=(const EventDispatch &) = delete;

    // Before the first handler of lower priority, so equal priorities keep registration order.
    void Register(u32 id, EventHandler handler, i32 priority);
    // The first node of handler, whatever its priority; nothing when there is none.
    void Unregister(u32 id, EventHandler handler);
    // Calls the id's handlers until one sets the stop word.
    void Dispatch(u32 flags, u32 id, u32 bytes, const void *payload, void *data);

private:
    EventHandlerList m_handler[EVENTS];
};
