// The frame record and the links the frame modules share inside the library.
#pragma once

#include <vector>

#include "Engine/Frame/Frame.h"

// A circular intrusive link; a list head is a link that points at itself when empty.
struct FrameLink {
    FrameLink *prev = this;
    FrameLink *next = this;
    bool IsLinked() const { return next != this; }
    void Unlink() {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    // Links this in front of pos (at the tail when pos is a list head).
    void InsertBefore(FrameLink *pos) {
        if (pos == this)
            return;
        Unlink();
        prev = pos->prev;
        next = pos;
        pos->prev->next = this;
        pos->prev = this;
    }
    void InsertAfter(FrameLink *pos) {
        if (pos == this || pos->next == this)
            return;
        Unlink();
        InsertBefore(pos->next);
    }
};

template <class T, FrameLink T::*M>
T *FrameLinkOwner(FrameLink *link) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<T *>(nullptr)->*M));
    return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - offset);
}

struct FrameClassEntry {
    FrameProc proc;
    void *param;
    u32 flags;
};

struct Frame {
    // msg
    std::vector<FrameClassEntry> m_classes;
    u32 childCode = 0;
    FrameId id = 0;
    FrameLink subscriptions;           // FrameMsgLink::frameLink
    // relation
    Frame *parent = nullptr;
    std::vector<Frame *> children;
    // state and styles
    u32 state = FRAME_STATE_HIDE_WITH_UI;
    u32 styles = 0;
    // timers
    FrameLink timerList;               // FrameTimerNode::link
    FrameLink timerFrameLink;          // in the list of frames with timers
    uintptr_t userValue = 0;
};

Frame *FrameIdGetObject(FrameId id);
void FrameStateChange(Frame *frame, u32 set, u32 clear, u32 toggle);
int FrameDispatch(Frame *frame, u32 msgId, void *msgData, void *result);
int FrameNotifyObject(Frame *frame, u32 notifyId, void *notifyData, void *notifyParam);

// msg module
void FrameMsgBuildChain(Frame *frame, FrameProc proc, void *createParam, std::vector<void *> *params);
void FrameMsgCreateClasses(Frame *frame, const std::vector<void *> &params);
void FrameMsgEndClasses(Frame *frame);
void FrameMsgDropSubscriptions(Frame *frame);
void FrameMsgClassUninitAll();
void FrameTimerDropAll(Frame *frame);
// Delivers to the subscribers of msgId; the framework's own ids go this way without the id check.
void FrameBroadcastInternal(u32 msgId, void *msgData, void *result);
