// Frame queues and the one active queued window.
#include "Client/Ui/UiFrameQueue.h"

#include <vector>

#include "Client/Ui/Shared/ShellUiMsg.h"

namespace {

// Picks which one of the windows waiting in several queue frames is on screen, and moves on when
// it goes. Each queue has an entry here from its FRAME_MSG_CREATE to its FRAME_MSG_DESTROY; the
// windows are the queue's child frames, and their user value tells whether they wait and since
// when. Enqueue creates a window hidden and activates it when s_active is 0. Otherwise it waits
// until a message or notification clears s_active and ChooseNext picks again. Code that clears
// s_active must therefore call ChooseNext, or the waiting windows stay hidden.
struct Queue {
    FrameId frameId;
    u32 priority;
};

// Sorted by descending priority; a new queue goes after those of equal or higher priority.
std::vector<Queue> s_queues;
// The one active window for all queues together, 0 when there is none. After LEAVE a window is no
// longer queued but is still the active one, so this and the user value are tested separately.
FrameId s_active;
u32 s_sequence;

// The counter is shared by all queues, so ChooseNext can compare windows of different queues. The
// first number given is 1; after 0xFFFFFFFE comes 0, because the reserved value is skipped.
u32 NextSequence() {
    // UI_FRAME_QUEUE_NOT_QUEUED is never handed out.
    s_sequence = s_sequence + 1 == u32(UI_FRAME_QUEUE_NOT_QUEUED) ? 0 : s_sequence + 1;
    return s_sequence;
}

bool IsQueued(FrameId window) {
    return FrameGetUserValue(window) != UI_FRAME_QUEUE_NOT_QUEUED;
}

void Broadcast(u32 shown) {
    FrameBroadcastMsg(UI_MSG_FRAME_QUEUE_SHOWN, &shown, nullptr);
}

void Relayout(FrameId queue) {
    FrameInvalidateLayout(queue);
    FrameInvalidateSize(queue);
}

void Hide(FrameId window) {
    FrameShow(window, false);
    Broadcast(0);
}

// Takes away only the window's place. Visibility and s_active stay as they are, so a caller that
// wants the next window shown has to clear s_active and call ChooseNext.
void TakeOut(FrameId window) {
    FrameSetUserValue(window, UI_FRAME_QUEUE_NOT_QUEUED);
    FrameSetSiblingOrder(window, 1, 0);
}

void Activate(FrameId window) {
    // Set before the window is shown or told, so that a handler asking IS_ACTIVE gets the right
    // answer and one that enqueues another window does not activate a second.
    s_active = window;
    FrameShow(window, true);
    // Read before the message goes out, because the handler may destroy the window and even its
    // queue; hence the validity test before the relayout.
    const FrameId queue = FrameGetParent(window);
    FrameSendMsg(window, UI_FRAME_QUEUE_WND_MSG_ACTIVATE, nullptr, nullptr);
    Broadcast(1);
    if (FrameIsValid(queue))
        Relayout(queue);
}

FrameId FirstQueued(FrameId queue) {
    for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
        if (IsQueued(child))
            return child;
    return 0;
}

// Compares the first queued window of each queue within the highest priority that has one. With
// queues of priority 5, 5 and 2 whose first windows carry 9, 4 and 1, the window with 4 wins and
// the last queue is not looked at.
void ChooseNext() {
    FrameId best = 0;
    uintptr_t bestSequence = 0;
    const Queue *previous = nullptr;
    for (const Queue &queue : s_queues) {
        if (best && previous && queue.priority != previous->priority)
            break;
        previous = &queue;
        // A queue on its way out offers nothing.
        if (FrameIsDestroying(queue.frameId))
            continue;
        const FrameId candidate = FirstQueued(queue.frameId);
        if (candidate && (!best || FrameGetUserValue(candidate) < bestSequence)) {
            best = candidate;
            bestSequence = FrameGetUserValue(candidate);
        }
    }
    if (best)
        Activate(best);
}

// The window whose destruction is being reported may still be listed as a child, so it is left
// out, as are siblings already on their way out.
bool HasOtherChild(FrameId queue, FrameId window) {
    for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
        if (child != window && !FrameIsDestroying(child))
            return true;
    return false;
}

void OnDestroyed(FrameId queue, FrameId window) {
    if (IsQueued(window) && FrameIsShown(window))
        Broadcast(0);
    // The mark goes before ChooseNext runs; otherwise FirstQueued could find the dying window and
    // activate it again.
    FrameSetUserValue(window, UI_FRAME_QUEUE_NOT_QUEUED);
    if (window == s_active) {
        s_active = 0;
        ChooseNext();
    }
    if (FrameTestStyles(queue, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY) && !FrameIsDestroying(queue) &&
        !HasOtherChild(queue, window))
        FrameDestroy(queue);
}

void Dequeue(FrameId window) {
    if (!FrameIsShown(window)) {
        // The bookkeeping for a window destroyed here is done by OnDestroyed when its notification
        // arrives.
        FrameDestroy(window);
        return;
    }
    if (!IsQueued(window))
        return;
    // A window that answers 0 stays visible, but still loses its place, and the next window is
    // activated without waiting for it.
    int hide = 1;
    FrameSendMsg(window, UI_FRAME_QUEUE_WND_MSG_HIDE, nullptr, &hide);
    // The handler of the hide message may have destroyed the window itself, in which case
    // OnDestroyed takes care of the queue.
    if (!FrameIsValid(window) || FrameIsDestroying(window))
        return;
    TakeOut(window);
    if (hide)
        Hide(window);
    if (window == s_active) {
        s_active = 0;
        ChooseNext();
    }
}

bool LaterSiblingQueued(FrameId queue, FrameId window) {
    for (FrameId child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, window); child;
         child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
        if (IsQueued(child))
            return true;
    return false;
}

void OnNotify(FrameId queue, const FrameMsgNotify *notify) {
    const FrameId window = notify->frameId;
    switch (notify->notifyId) {
    case FRAME_NOTIFY_DESTROYED:
        OnDestroyed(queue, window);
        break;
    case UI_FRAME_QUEUE_NOTIFY_CLOSE:
        Dequeue(window);
        break;
    case UI_FRAME_QUEUE_NOTIFY_LEAVE:
        TakeOut(window);
        break;
    case UI_FRAME_QUEUE_NOTIFY_HIDE:
        Hide(window);
        // A window still marked as queued could be chosen again right here, so LEAVE has to come
        // before HIDE.
        if (window == s_active) {
            s_active = 0;
            ChooseNext();
        }
        break;
    case UI_FRAME_QUEUE_NOTIFY_REQUEUE:
        if (window == s_active)
            break;
        FrameSetUserValue(window, NextSequence());
        FrameSetSiblingOrder(window, 1, 0);
        if (!s_active)
            ChooseNext();
        break;
    case UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE: {
        int *isActive = static_cast<int *>(notify->notifyParam);
        ASSERT(isActive);
        *isActive = window == s_active;
        break;
    }
    case UI_FRAME_QUEUE_NOTIFY_SIBLING_QUEUED: {
        int *isSiblingEnqueued = static_cast<int *>(notify->notifyParam);
        ASSERT(isSiblingEnqueued);
        *isSiblingEnqueued = LaterSiblingQueued(queue, window);
        break;
    }
    default:
        break;
    }
}

FrameId Enqueue(FrameId queue, const UiPlacementCreate *create) {
    ASSERT(create && "msg");
    UiPlacementCreate hidden = *create;
    hidden.styles |= FRAME_STYLE_HIDDEN;
    const FrameId window = FrameId(FrameSendMsg(queue, UI_PLACEMENT_MSG_CREATE, &hidden, nullptr));
    if (!window || !FrameIsValid(window))
        return 0;
    // A window that marked itself as not queued during its creation must keep that mark; a number
    // would put it back in the queue.
    if (IsQueued(window))
        FrameSetUserValue(window, NextSequence());
    if (!s_active)
        Activate(window);
    else if (FrameGetParent(s_active) == queue)
        FrameSendMsg(s_active, UI_FRAME_QUEUE_WND_MSG_QUEUED, nullptr, nullptr);
    return window;
}

void DestroyQueued(FrameId queue) {
    // Collected first, because destroying a window changes the sibling chain being walked. It can
    // also set off handlers that destroy others, so each one is tested again before its turn.
    std::vector<FrameId> queued;
    for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
        if (IsQueued(child))
            queued.push_back(child);
    for (FrameId window : queued)
        if (FrameIsValid(window))
            FrameDestroy(window);
}

FrameId ChildOf(FrameId queue, void *msgData) {
    return FrameGetChild(queue, u32(reinterpret_cast<uintptr_t>(msgData)));
}

}  // namespace

int UiFrameQueueProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiPlacementContainerProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The message data points to the create parameter, which itself points to the priority,
        // hence the two steps.
        const auto *priority = static_cast<const u32 *>(*static_cast<void **>(msgData));
        ASSERT(priority && "msg.createParam");
        // Stops at the first lower priority: with 5, 3 and 1 present, a new 3 goes in front of the
        // 1. ChooseNext relies on this order to stop early.
        auto at = s_queues.begin();
        while (at != s_queues.end() && at->priority >= *priority)
            ++at;
        s_queues.insert(at, {id, *priority});
        break;
    }
    case FRAME_MSG_DESTROY: {
        auto ptr = s_queues.begin(), term = s_queues.end();
        while (ptr != term && ptr->frameId != id)
            ++ptr;
        ASSERT(ptr != term);
        s_queues.erase(ptr);
        break;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(id, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case UI_FRAME_QUEUE_MSG_DESTROY_ALL:
        DestroyQueued(id);
        return 1;
    case UI_FRAME_QUEUE_MSG_DEQUEUE:
        if (const FrameId window = ChildOf(id, msgData))
            Dequeue(window);
        return 1;
    case UI_FRAME_QUEUE_MSG_ENQUEUE:
        return int(Enqueue(id, static_cast<const UiPlacementCreate *>(msgData)));
    case UI_FRAME_QUEUE_MSG_GET_CHILD: {
        auto *childFrame = static_cast<FrameId *>(result);
        ASSERT(childFrame);
        *childFrame = ChildOf(id, msgData);
        return int(*childFrame);
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
