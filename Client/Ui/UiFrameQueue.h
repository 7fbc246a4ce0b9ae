// Frame queues: placement containers whose children are queued windows. Across every queue of the
// program one queued window is shown (active) at a time: a higher-priority queue's windows go
// first, and among queues of one priority the window queued first. The create parameter of a
// queue points to its u32 priority.
//
// A queued window's user value is its sequence number, or UI_FRAME_QUEUE_NOT_QUEUED once it has
// left the queue (a window may set that itself at creation to stay out of it).
#pragma once

#include "Client/Ui/UiPlacementContainer.h"

constexpr uintptr_t UI_FRAME_QUEUE_NOT_QUEUED = 0xFFFFFFFFu;

// A queue of this style destroys itself when its last child goes.
constexpr u32 UI_FRAME_QUEUE_STYLE_AUTO_DESTROY = 0x1000;

// Messages to a queue (70 to 72 are the placement container's).
enum : u32 {
    UI_FRAME_QUEUE_MSG_DESTROY_ALL = 73,  // destroys every queued window
    UI_FRAME_QUEUE_MSG_DEQUEUE = 74,      // data: the child code
    UI_FRAME_QUEUE_MSG_ENQUEUE = 75,      // data: const UiPlacementCreate *; answers the new FrameId
    UI_FRAME_QUEUE_MSG_GET_CHILD = 77,    // data: the child code; result: FrameId * (required)
};

// Notifications of a queued window to its queue (FrameNotify); 10 and 11 answer through the
// notification's parameter, an int *.
enum : u32 {
    UI_FRAME_QUEUE_NOTIFY_CLOSE = 6,        // dequeue: hidden at once, or destroyed when not shown
    UI_FRAME_QUEUE_NOTIFY_LEAVE = 7,        // leaves the queue (it is fading out)
    UI_FRAME_QUEUE_NOTIFY_HIDE = 8,         // hide it (its fade-out is over)
    UI_FRAME_QUEUE_NOTIFY_REQUEUE = 9,      // queue it again at the end
    UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE = 10,   // non-zero when it is the active window
    UI_FRAME_QUEUE_NOTIFY_SIBLING_QUEUED = 11,  // non-zero when a later sibling is still queued
};

// Messages to a queued window.
enum : u32 {
    UI_FRAME_QUEUE_WND_MSG_ACTIVATE = 70,   // it is shown now
    UI_FRAME_QUEUE_WND_MSG_HIDE = 71,       // result: int * preset to 1; 0 keeps it visible
    UI_FRAME_QUEUE_WND_MSG_QUEUED = 72,     // another window joined its queue while it is shown
};

int UiFrameQueueProc(const FrameMsgHdr *hdr, void *msgData, void *result);
