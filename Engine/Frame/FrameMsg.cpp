// Class chains, dispatch, notifications, registered broadcasts and one-shot timers.
#include <algorithm>
#include <cmath>
#include <new>

#include "Engine/Frame/FramePriv.h"

namespace {


// One subscription of a frame to a message id. The node sits in two lists at once, the id's list
// through idLink and the frame's list through frameLink, so a broadcast can walk it by id and the
// frame can drop it without searching the id table. Whoever deletes a node must unlink both first.
struct FrameMsgLink {
    Frame *frame;
    u32 msgId;
    FrameLink idLink;
    FrameLink frameLink;
};


// Keeps procTable sorted by address so a binary search finds a proc, and returns true only when
// the proc was not in it yet. lastProc is updated in both cases, because after this call the proc
// is known to be in the table.
bool ProcTableAdd(FrameContext &ctx, FrameProc proc) {
    ctx.lastProc = proc;
    auto key = reinterpret_cast<uintptr_t>(proc);
    TArray<FrameProc> &table = ctx.procTable;
    FrameProc *it = std::lower_bound(table.begin(), table.end(), key,
                                     [](FrameProc p, uintptr_t k) { return reinterpret_cast<uintptr_t>(p) < k; });
    if (it != table.end() && *it == proc)
        return false;
    table.Insert(proc, unsigned(it - table.begin()));
    return true;
}

// Sends the class init message once per proc. The proc enters the table before it is called, so a
// handler that builds a frame of its own class does not get a second init.
void SendClassInit(FrameContext &ctx, FrameProc proc) {
    // Frames come in runs of one class: the last proc asked for is most often asked again.
    if (proc == ctx.lastProc || !ProcTableAdd(ctx, proc))
        return;
    const FrameMsgHdr hdr{0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    proc(&hdr, nullptr, nullptr);
}

// Calls exactly one class of the chain, with no search and no check of the dispatchable flag.
// Create and destroy go this way because they are meant for a single class.
inline int CallEntry(Frame *frame, unsigned index, u32 msgId, u32 flags, u32 reserved, void *msgData, void *result) {
    FrameClassEntry &entry = frame->m_classes[index];
    ASSERT(entry.proc);
    const FrameMsgHdr hdr{frame->id, msgId, &entry.param, frame->styles, flags, reserved};
    return entry.proc(&hdr, msgData, result);
}

// Sends to the frame's top dispatchable class. Every message a frame gets goes this way: a plain
// walk down the chain, without the checked access.
inline int DispatchTop(Frame *frame, u32 msgId, void *msgData, void *result) {
    FrameClassEntry *const first = frame->m_classes.begin();
    for (unsigned i = frame->m_classes.Count(); i-- > 0;) {
        FrameClassEntry &entry = first[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE)) {
            // The index travels in the reserved field so that FrameDefProc can continue below this
            // class. In a chain of three the top class gets 2, and the default handling then
            // starts its search at index 1.
            const FrameMsgHdr hdr{frame->id, msgId, &entry.param, frame->styles, entry.flags, i};
            return entry.proc(&hdr, msgData, result);
        }
    }
    return 0;
}

Frame *TimerFrame(FrameLink *link) {
    return FrameLinkOwner<Frame, &Frame::timerFrameLink>(link);
}
FrameTimerNode *TimerNode(FrameLink *link) {
    return FrameLinkOwner<FrameTimerNode, &FrameTimerNode::link>(link);
}

// The pool hands out raw memory, so the node is constructed in place. TimerFree mirrors this with
// an explicit destructor call before it returns the block.
FrameTimerNode *TimerAlloc() {
    void *block = FrameCtx().timerPool.Alloc(sizeof(FrameTimerNode), "FrameTimerNode");
    return new (block) FrameTimerNode;
}

// Frees the node; a frame left without timers leaves the list of frames with timers.
void TimerFree(Frame *frame, FrameTimerNode *node) {
    node->link.Unlink();
    node->~FrameTimerNode();
    FrameCtx().timerPool.Free(node);
    if (!frame->timerList.IsLinked())
        frame->timerFrameLink.Unlink();
}

}  // namespace

// ---- chains ---------------------------------------------------------------------------------------

void FrameMsgBuildChain(Frame *frame, FrameProc proc, void *createParam, FrameChainParams *params) {
    u32 flags = 0;
    Frame *parent = frame->Parent();
    while (proc) {
        SendClassInit(*frame->ctx, proc);
        frame->m_classes.Add({proc, nullptr, flags});
        params->Add(createParam);
        FrameProc baseProc = nullptr;
        u32 baseFlags = 0;
        // A class that leaves this untouched passes its own create parameter on to its base.
        void *baseCreateParam = createParam;
        FrameMsgGetBase get{parent ? parent->id : 0, &frame->styles, createParam,
                            &baseProc, &baseFlags, &baseCreateParam};
        const FrameMsgHdr hdr{0, FRAME_MSG_GET_BASE, nullptr, 0, 0, 0};
        proc(&hdr, &get, nullptr);
        ASSERT(!(baseFlags & CLASS_FLAG_DISPATCHABLE));
        ASSERT(baseProc != proc);
        proc = baseProc;
        // The flags a class gives for its base are stored with the base's entry on the next turn.
        // The first proc therefore starts with flags 0.
        flags = baseFlags;
        createParam = baseCreateParam;
    }
    if (params->Count() > 1) {
        // Collected from derived to base, but used with the base at index 0: A, B, C becomes C, B,
        // A. Creation then runs upwards and dispatch starts at the last entry.
        std::reverse(frame->m_classes.begin(), frame->m_classes.end());
        std::reverse(params->Data(), params->Data() + params->Count());
    }
}

// Creates the classes from the base up. A class becomes dispatchable just before its own create
// message, so a message sent while class 1 of three is being created reaches class 1 and not the
// still uncreated class 2.
void FrameMsgCreateClasses(Frame *frame, FrameChainParams *params) {
    const FrameContext &ctx = *frame->ctx;
    const FrameId id = frame->id;
    void **local = params->Data();
    for (unsigned i = 0; i < params->Count(); ++i) {
        // A create handler may destroy the frame. The context and id were copied before the loop
        // so that this test does not read the frame itself.
        if (!FrameIdLiveIn(ctx, id))
            return;
        const u32 flags = frame->m_classes[i].flags;
        frame->m_classes[i].flags |= CLASS_FLAG_DISPATCHABLE;
        CallEntry(frame, i, FRAME_MSG_CREATE, flags, 0, &local[i], nullptr);
    }
}

// Destroys from the top down, the reverse of creation. Each class stays dispatchable during its
// own destroy message and loses the flag afterwards, so later messages go to the classes below,
// which are still intact.
void FrameMsgEndClasses(Frame *frame) {
    for (unsigned i = frame->m_classes.Count(); i-- > 0;) {
        if (!frame->m_classes[i].proc)
            continue;
        CallEntry(frame, i, FRAME_MSG_DESTROY, frame->m_classes[i].flags, 0, nullptr, nullptr);
        frame->m_classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    frame->m_classes.Free();
}

void FrameMsgClassUninitAll() {
    // The table is taken over into a local before any proc runs, so the loop does not depend on
    // what handlers do to the shared one. The order is by descending address, not by order of
    // first use.
    const TArray<FrameProc> procs = static_cast<TArray<FrameProc> &&>(FrameCtx().procTable);
    // A leftover value would make SendClassInit skip the init of that class when it is next used.
    FrameCtx().lastProc = nullptr;
    for (unsigned i = procs.Count(); i-- > 0;) {
        const FrameMsgHdr hdr{0, FRAME_MSG_CLASS_UNINIT, nullptr, 0, 0, 0};
        procs[i](&hdr, nullptr, nullptr);
    }
}

// Create and destroy are refused because they belong to one class at a time and go through
// CallEntry.
int FrameDispatch(Frame *frame, u32 msgId, void *msgData, void *result) {
    ASSERT(msgId != FRAME_MSG_CREATE);
    ASSERT(msgId != FRAME_MSG_DESTROY);
    return DispatchTop(frame, msgId, msgData, result);
}

int FrameSendMsg(FrameId frameId, u32 msgId, void *msgData, void *result) {
    ASSERT(frameId);
    ASSERT(msgId >= FRAME_MSG_EX);
    return FrameDispatch(FrameIdGetObject(frameId), msgId, msgData, result);
}

// Unlike FrameSendMsg, this also accepts ids below FRAME_MSG_EX, so a system message can be passed
// on to another frame.
int FrameForwardMsg(FrameId frameId, u32 msgId, void *msgData, void *result) {
    ASSERT(frameId);
    ASSERT(msgId != FRAME_MSG_CREATE && msgId != FRAME_MSG_DESTROY);
    return FrameDispatch(FrameIdGetObject(frameId), msgId, msgData, result);
}

namespace {

// Hands the message to the nearest class below the caller that still has a proc. The new header
// carries that class's own index, so its own call to FrameDefProc continues further down.
[[gnu::noinline]] int DefProcDown(const FrameMsgHdr *hdr, void *msgData, void *result) {
    Frame *frame = FrameIdFind(hdr->frameId);
    if (!frame)
        return 0;
    ASSERT(hdr->reserved < frame->m_classes.Count());
    for (unsigned i = hdr->reserved; i-- > 0;) {
        FrameClassEntry &entry = frame->m_classes[i];
        if (!entry.proc)
            continue;
        const FrameMsgHdr down{hdr->frameId, hdr->msgId, &entry.param, hdr->styles, entry.flags, i};
        return entry.proc(&down, msgData, result);
    }
    return 0;
}

}  // namespace

// Create and destroy stop here because the chain code sends them to each class separately, and
// passing them down would deliver them twice.
int FrameDefProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The base class has no class below it: most messages end here, without the id's lookup.
    if (!hdr->frameId || !hdr->reserved || hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    return DefProcDown(hdr, msgData, result);
}

// Offers the notification to the frame's own classes first and to the parent only if they leave
// handled at 0. A frame without a parent returns 0 without asking its own classes.
int FrameNotifyObject(Frame *frame, u32 notifyId, void *notifyData, void *notifyParam) {
    if (!frame->Parent())
        return 0;
    Frame *parent = frame->Parent();
    const FrameId parentId = parent->id;
    // Read before the frame's handlers run: they may destroy it.
    const FrameContext &ctx = *frame->ctx;
    FrameMsgNotify notify{frame->id, frame->childCode, notifyId, notifyData, notifyParam};
    int handled = 0;
    DispatchTop(frame, FRAME_MSG_NOTIFY_SELF, &notify, &handled);
    if (handled)
        return 0;
    // Uses the id copied into notify, since the frame may be gone by now. The parent is checked
    // too, because its pointer was fetched before the handlers ran.
    if (!FrameIdLiveIn(ctx, notify.frameId) || !FrameIdLiveIn(ctx, parentId))
        return 0;
    return DispatchTop(parent, FRAME_MSG_NOTIFY, &notify, nullptr);
}

int FrameNotify(FrameId frameId, u32 notifyId, void *notifyData, void *notifyParam) {
    ASSERT(frameId && "childId");
    ASSERT(notifyId >= FRAME_NOTIFY_EX);
    return FrameNotifyObject(FrameIdGetObject(frameId), notifyId, notifyData, notifyParam);
}

// Replaces the class in one slot: the old proc gets destroy, the new one init if needed and then
// create. A null proc leaves the slot empty, so the other classes keep their indices.
void FrameSetClass(FrameId frameId, unsigned classIndex, FrameProc frameProc, u32 classFlags) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    ASSERT(classIndex < frame->m_classes.Count());
    FrameClassEntry &entry = frame->m_classes[classIndex];
    ASSERT(!entry.param);
    if (entry.proc)
        CallEntry(frame, classIndex, FRAME_MSG_DESTROY, entry.flags, classIndex, nullptr, nullptr);
    // Indexed afresh because the destroy handler has run in between and may have changed the
    // array.
    FrameClassEntry &again = frame->m_classes[classIndex];
    again.proc = frameProc;
    again.flags = classFlags | CLASS_FLAG_DISPATCHABLE;
    if (!frameProc)
        return;
    SendClassInit(FrameCtx(), frameProc);
    // Create handlers receive the address of a create parameter, as in FrameMsgCreateClasses. Here
    // that parameter is null.
    void *zero = nullptr;
    CallEntry(frame, classIndex, FRAME_MSG_CREATE, again.flags, classIndex, &zero, nullptr);
    // The create handler may have destroyed the frame or removed the class, so both are checked
    // before the entry is touched.
    if (FrameIdLive(frameId) && classIndex < frame->m_classes.Count())
        frame->m_classes[classIndex].flags |= CLASS_FLAG_DISPATCHABLE;
}

unsigned FrameAddClass(FrameId frameId, FrameProc frameProc, u32 classFlags) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    // The slot starts without a proc, so FrameSetClass has no old class to destroy.
    const unsigned index = frame->m_classes.Add({nullptr, nullptr, 0});
    FrameSetClass(frameId, index, frameProc, classFlags);
    return index;
}

void FrameRemoveClass(FrameId frameId, unsigned classIndex) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    // Only the top slot may go. Removing a lower one would shift the indices that FrameAddClass
    // returned for the classes above it.
    ASSERT(classIndex == frame->m_classes.Count() - 1);
    frame->m_classes.Pop();
}

// Changes every entry that uses the proc. Clearing comes before setting, so a bit in both masks
// ends up set: flags 6 with clear 2 and set 8 give 12.
void FrameSetClassFlags(FrameId frameId, FrameProc frameProc, u32 setMask, u32 clearMask) {
    ASSERT(frameId);
    ASSERT(frameProc && "subclassFrameProc");
    ASSERT(!(setMask & CLASS_FLAG_DISPATCHABLE));
    ASSERT(!(clearMask & CLASS_FLAG_DISPATCHABLE));
    for (FrameClassEntry &entry : FrameIdGetObject(frameId)->m_classes)
        if (entry.proc == frameProc)
            entry.flags = setMask | (entry.flags & ~clearMask);
}

bool FrameHasClass(FrameId frameId, FrameProc frameProc) {
    ASSERT(frameId);
    for (const FrameClassEntry &entry : FrameIdGetObject(frameId)->m_classes)
        if (entry.proc == frameProc)
            return true;
    return false;
}

// ---- registered messages ------------------------------------------------------------------------------

void FrameRegisterMsg(FrameId frameId, u32 msgId) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    for (FrameLink *l = frame->subscriptions.next; l != &frame->subscriptions; l = l->next)
        if (FrameLinkOwner<FrameMsgLink, &FrameMsgLink::frameLink>(l)->msgId == msgId)
            return;
    const THashKeyVal<u32> key(msgId);
    FrameMsgEntry *entry = FrameCtx().msgEntries.Find(key);
    if (!entry) {
        entry = new FrameMsgEntry;
        entry->SetValue(msgId);
        FrameCtx().msgEntries.Add(entry, key.GetHash());
    }
    auto *node = new FrameMsgLink{frame, msgId, {}, {}};
    // Inserting before the list head appends at the tail, so subscribers are served in the order
    // they registered.
    node->idLink.InsertBefore(&entry->nodes);
    node->frameLink.InsertBefore(&frame->subscriptions);
}

// Does nothing if the frame is not subscribed. The id's entry stays in the table even when its
// list becomes empty, so a broadcast in progress can keep using its entry pointer.
void FrameUnregisterMsg(FrameId frameId, u32 msgId) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    for (FrameLink *l = frame->subscriptions.next; l != &frame->subscriptions; l = l->next) {
        auto *node = FrameLinkOwner<FrameMsgLink, &FrameMsgLink::frameLink>(l);
        if (node->msgId == msgId) {
            node->idLink.Unlink();
            node->frameLink.Unlink();
            delete node;
            return;
        }
    }
}

void FrameMsgDropSubscriptions(Frame *frame) {
    while (frame->subscriptions.IsLinked()) {
        auto *node = FrameLinkOwner<FrameMsgLink, &FrameMsgLink::frameLink>(frame->subscriptions.next);
        node->idLink.Unlink();
        node->frameLink.Unlink();
        delete node;
    }
}

void FrameBroadcastInternal(u32 msgId, void *msgData, void *result) {
    ASSERT(msgId != FRAME_MSG_CREATE && msgId != FRAME_MSG_DESTROY);
    // A context without frames has no subscribers.
    FrameContext *context = FrameCtxOrNull();
    if (!context)
        return;
    FrameMsgEntry *entry = context->msgEntries.Find(THashKeyVal<u32>(msgId));
    if (!entry)
        return;
    // The cursor list holds the nodes not yet served; a node leaves it when it is served, is
    // unsubscribed or its frame dies, so every change made by a handler is safe.
    FrameLink cursor;
    // Nodes registered from here on join the entry's own list and not the cursor, so they first
    // hear the next broadcast.
    cursor.TakeAll(&entry->nodes);
    while (cursor.IsLinked()) {
        auto *node = FrameLinkOwner<FrameMsgLink, &FrameMsgLink::idLink>(cursor.next);
        ASSERT(node->msgId == msgId);
        // The node goes back before the call, because the handler may delete it. Appending at the
        // tail keeps the original order.
        node->idLink.InsertBefore(&entry->nodes);
        FrameDispatch(node->frame, msgId, msgData, result);
    }
}

void FrameBroadcastMsg(u32 msgId, void *msgData, void *result) {
    ASSERT(msgId >= FRAME_MSG_EX);
    FrameBroadcastInternal(msgId, msgData, result);
}

// ---- timers -------------------------------------------------------------------------------------------

void FrameSetTimer(FrameId frameId, u32 code, float seconds) {
    ASSERT(frameId);
    ASSERT(seconds >= 0);
    ASSERT(std::isfinite(seconds));
    Frame *frame = FrameIdGetObject(frameId);
    FrameTimerNode *node = TimerAlloc();
    node->code = code;
    node->delay = seconds;
    node->elapsed = 0;
    node->link.InsertAfter(&frame->timerList);
    frame->timerFrameLink.InsertAfter(&FrameCtx().timerFrames);
}

// Removes every timer with this code, so the walk goes on after a match. The next link is read
// first because TimerFree releases the current node.
void FrameKillTimer(FrameId frameId, u32 code) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    for (FrameLink *l = frame->timerList.next; l != &frame->timerList;) {
        FrameLink *next = l->next;
        // The marker of a timer walk in this list is no timer (and lives on the walker's stack).
        if (l != FrameCtx().walkMarker && TimerNode(l)->code == code)
            TimerFree(frame, TimerNode(l));
        l = next;
    }
}

void FrameTimerDropAll(Frame *frame) {
    // A timer walk holding its marker in this frame's list sees it unlinked and stops.
    while (frame->timerList.IsLinked()) {
        FrameLink *l = frame->timerList.next;
        if (l == FrameCtx().walkMarker)
            l->Unlink();
        else
            TimerFree(frame, TimerNode(l));
    }
    // Needed even after TimerFree, which leaves the frame in the list while a walk marker still
    // counts as an entry.
    frame->timerFrameLink.Unlink();
}

// Ages all timers with the help of two markers, one in the list of frames and one in the current
// frame's timers. A marker keeps the position while handlers add or remove entries around it. With
// a delay of 0.5 and steps of 0.2, a timer reaches 0.2, 0.4 and 0.6, and fires on the third step
// reporting 0.6.
void FrameTimerAdvance(float seconds) {
    FrameLink frameMarker;
    frameMarker.InsertAfter(&FrameCtx().timerFrames);
    while (frameMarker.next != &FrameCtx().timerFrames) {
        Frame *frame = TimerFrame(frameMarker.next);
        frameMarker.InsertAfter(&frame->timerFrameLink);
        const FrameId id = frame->id;
        // The infinite delay means the marker cannot expire even if it is read as a timer.
        FrameTimerNode marker{0, INFINITY, 0, {}};
        marker.link.InsertAfter(&frame->timerList);
        FrameCtx().walkMarker = &marker.link;
        while (marker.link.IsLinked() && marker.link.next != &frame->timerList) {
            FrameTimerNode *node = TimerNode(marker.link.next);
            // Stepping past the node first lets it be freed safely. New timers are inserted at the
            // head, behind the marker, so a timer set by a handler is not aged in this pass.
            marker.link.InsertAfter(&node->link);
            node->elapsed += seconds;
            if (node->delay <= node->elapsed) {
                // Code and elapsed time are copied because the node is freed before the handler
                // runs. That order also lets the handler set the same code again without the old
                // timer being in the way.
                FrameMsgTimer msg{node->code, node->elapsed};
                TimerFree(frame, node);
                FrameDispatch(frame, FRAME_MSG_TIMER, &msg, nullptr);
                if (!FrameIdLive(id))
                    break;
            }
        }
        FrameCtx().walkMarker = nullptr;
        if (FrameIdLive(id)) {
            marker.link.Unlink();
            // While the marker was in the list, TimerFree saw it as non-empty and kept the frame
            // listed, so the test is repeated once the marker is out.
            if (!frame->timerList.IsLinked())
                frame->timerFrameLink.Unlink();
        }
    }
    frameMarker.Unlink();
}
