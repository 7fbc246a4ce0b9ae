// Mouse input: hit testing through the draw list, the hovered frame, presses paired with their
// releases at the pressing frame, moves, wheel and relative motion, the ephemeral frame, and drag
// and drop with the frame that follows the cursor.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FrameInputPriv.h"

// A press: in the global list and in its frame's.
struct FramePressNode {
    u32 button;
    Frame *frame;
    FrameLink globalLink;
    FrameLink frameLink;
};

// Where a hit test looks. A frame's test fails without asking the frame when the point lies
// outside the clip its parent gives it, and it claims no point outside its rect unless its mouse
// flags say it may; so the draw list's frames are filed by the region they may answer for (the
// clip, cut to the rect where it applies) under the cells of a coarse screen grid the region
// touches, each cell's in draw order from the top. Regions that cover much of the screen go in one
// shared list instead, and so do modal frames, which end the walk hit or not. A snapshot of the
// draw list and the rects: rebuilt when either changed, kept alive by a walk that outlives it.
struct FrameHitIndex {
    static constexpr u32 kCols = 16, kRows = 12, kWideCells = kCols * kRows / 4;
    struct Entry {
        Rect2f region;
        FrameId id;
        bool modal;
    };
    unsigned listBuilds = 0, rectChanges = 0, flagChanges = 0;
    Coord2f screen = {0, 0};
    float pixel = 0;
    Coord2f cell = {1, 1};             // a cell's size
    std::vector<Entry> entries;        // by draw index
    std::vector<u32> cellFirst;        // kCols * kRows + 1 offsets into cellEntries
    std::vector<u32> cellEntries;      // draw indexes, descending within a cell
    std::vector<u32> wide;             // draw indexes, descending

    // The cell column (row) holding coordinate v, clamped to the grid.
    static u32 Cell(float v, float size, u32 cells) {
        return u32(std::clamp(floorf(v / size), 0.0f, float(cells - 1)));
    }
};

struct FrameMouseState {
    std::shared_ptr<const FrameHitIndex> hitIndex;
    unsigned hitOutsideChanges = 0;    // FRAME_MOUSE_HIT_OUTSIDE set or cleared
    Frame *hover = nullptr;
    Frame *nonclient = nullptr;
    Frame *ephemeral = nullptr;
    FrameLink presses;                 // FramePressNode::globalLink
    EventMousePayload last = {EVENT_MOUSE_MOVE_BUTTON, 0, INFINITY, INFINITY, 0, 0};
    bool dirty = false;
    bool hoverOff = false;             // while the gamepad drives the hover
    // the drag: running while source is set
    Frame *dragSource = nullptr;
    Frame *dragTarget = nullptr;
    u32 dragButton = 0, dragFlags = 0, dragCode = 0;
    void *dragData = nullptr;
    u32 dragBytes = 0;                 // the size of the drag's own copy, 0 when it keeps a pointer
    int accept = 0;
    Frame *dragFrame = nullptr;
    Coord2f hotspot = {0, 0};
};

namespace {

constexpr u32 kButtons = 5;
constexpr u32 kFirstExtraButton = 3;
constexpr u32 kExtraButtonKeyBase = 107;   // buttons 3 and 4 are keys 110 and 111

FrameMouseState &Mouse() {
    return FrameModuleState(&FrameContext::mouse);
}

std::shared_ptr<const FrameHitIndex> HitIndex(Frame *const *list, unsigned count) {
    FrameMouseState &mouse = Mouse();
    const FrameContext &ctx = FrameCtx();
    Coord2f screen;
    FrameGetScreenSize(&screen);
    if (const FrameHitIndex *index = mouse.hitIndex.get())
        if (index->listBuilds == ctx.drawListBuilds && index->rectChanges == ctx.rectChanges &&
            index->flagChanges == mouse.hitOutsideChanges &&
            index->screen.x == screen.x && index->screen.y == screen.y && index->pixel == ctx.pixelSize)
            return mouse.hitIndex;
    using Index = FrameHitIndex;
    auto index = std::make_shared<Index>();
    index->listBuilds = ctx.drawListBuilds;
    index->rectChanges = ctx.rectChanges;
    index->flagChanges = mouse.hitOutsideChanges;
    index->screen = screen;
    index->pixel = ctx.pixelSize;
    index->cell = {screen.x > 0 ? screen.x / Index::kCols : 1, screen.y > 0 ? screen.y / Index::kRows : 1};
    index->entries.resize(count);
    // Each frame's cell range, counted per cell first, then filed from the top of the list down.
    std::vector<u32> ranges(4 * size_t(count));
    std::vector<u32> cellCount(Index::kCols * Index::kRows + 1, 0);
    for (unsigned i = 0; i < count; ++i) {
        Index::Entry &entry = index->entries[i];
        Rect2f &c = entry.region;
        FrameRectParentClip(list[i], &c);
        if (!(list[i]->mouse.flags & FRAME_MOUSE_HIT_OUTSIDE)) {
            const Rect2f &f = list[i]->rect.frameRect;
            c = {std::max(c.x0, f.x0), std::max(c.y0, f.y0), std::min(c.x1, f.x1), std::min(c.y1, f.y1)};
        }
        entry.id = list[i]->id;
        entry.modal = list[i]->styles & FRAME_STYLE_MODAL;
        u32 *range = &ranges[4 * size_t(i)];
        range[0] = range[2] = 1;
        range[1] = range[3] = 0;
        // A region with nothing inside it holds no point: only a modal frame needs its place.
        if (entry.modal || !(c.x0 < c.x1 && c.y0 < c.y1))
            continue;
        range[0] = Index::Cell(c.x0, index->cell.x, Index::kCols);
        range[1] = Index::Cell(c.x1, index->cell.x, Index::kCols);
        range[2] = Index::Cell(c.y0, index->cell.y, Index::kRows);
        range[3] = Index::Cell(c.y1, index->cell.y, Index::kRows);
        if ((range[1] - range[0] + 1) * (range[3] - range[2] + 1) > Index::kWideCells) {
            range[0] = range[2] = 1;
            range[1] = range[3] = 0;
            continue;
        }
        for (u32 y = range[2]; y <= range[3]; ++y)
            for (u32 x = range[0]; x <= range[1]; ++x)
                ++cellCount[y * Index::kCols + x];
    }
    index->cellFirst.resize(cellCount.size());
    u32 total = 0;
    for (size_t k = 0; k < cellCount.size(); ++k) {
        index->cellFirst[k] = total;
        total += cellCount[k];
    }
    index->cellEntries.resize(total);
    std::vector<u32> fill(index->cellFirst.begin(), index->cellFirst.end());
    for (unsigned i = count; i-- > 0;) {
        const Index::Entry &entry = index->entries[i];
        const u32 *range = &ranges[4 * size_t(i)];
        if (range[0] > range[1]) {
            const Rect2f &c = entry.region;
            if (entry.modal || (c.x0 < c.x1 && c.y0 < c.y1))
                index->wide.push_back(i);
            continue;
        }
        for (u32 y = range[2]; y <= range[3]; ++y)
            for (u32 x = range[0]; x <= range[1]; ++x)
                index->cellEntries[fill[y * Index::kCols + x]++] = i;
    }
    mouse.hitIndex = index;
    return index;
}

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

FramePressNode *GlobalNode(FrameLink *link) {
    return FrameLinkOwner<FramePressNode, &FramePressNode::globalLink>(link);
}
FramePressNode *FrameNode(FrameLink *link) {
    return FrameLinkOwner<FramePressNode, &FramePressNode::frameLink>(link);
}

void FreeNode(FramePressNode *node) {
    node->globalLink.Unlink();
    node->frameLink.Unlink();
    delete node;
}

// The modules around the mouse (gamepad mode, tooltips, the cursor, nonclient areas) take these.
void LeaveGamepadMode() {
    FrameSetGamepadMode(false);
}
void SetTipCandidate(Frame *frame) {
    FrameTipSetCandidate(frame);
}
void ShowHoverCursor(Frame *frame) {
    FrameCursorHoverChanged(frame);
}
// False when the frame died meanwhile: the old focus hears of the change first.
bool NonclientSetFocus(FrameMouseState &mouse, Frame *frame) {
    const FrameId id = frame ? frame->id : 0;
    mouse.nonclient = frame;
    FrameNonclientSetFocus(frame);
    return !id || FrameIdLive(id);
}
void NonclientMouse(Frame *frame, u32 eventId, const EventMousePayload &evt, int hitCode) {
    FrameNonclientMouse(frame, eventId, &evt, hitCode);
}

bool Enabled(Frame *frame) {
    return frame && FrameIsEnabledInTree(frame->id);
}

Coord2f ScreenPoint(const EventMousePayload &evt) {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    return {evt.x * screen.x, evt.y * screen.y};
}

// The screen point in the frame's client coordinates, -1..1 of them for a clipping frame.
Coord2f FramePoint(const Frame *frame, const Coord2f &point) {
    const Rect2f &c = frame->rect.clientRect;
    Coord2f p = {point.x - c.x0, point.y - c.y0};
    if (frame->styles & FRAME_STYLE_CLIP_CHILDREN) {
        const float w = c.x1 - c.x0, h = c.y1 - c.y0;
        p = {w > 0 ? p.x / w * 2 - 1 : 0, h > 0 ? p.y / h * 2 - 1 : 0};
    }
    return p;
}

Frame *HitTest(const EventMousePayload &evt, u32 mask, int *hitCode) {
    const Coord2f point = ScreenPoint(evt);
    const FrameId id = FrameMouseHitTest(&point, mask, hitCode);
    return id ? FrameIdGetObject(id) : nullptr;
}

u32 ButtonMask(u32 button) {
    static const u32 kMasks[] = {FRAME_MOUSE_LEFT, FRAME_MOUSE_MIDDLE, FRAME_MOUSE_RIGHT};
    return button < 3 ? kMasks[button] : 0;
}

void SendMouseOver(Frame *frame, bool on) {
    FrameDispatch(frame, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void *>(uintptr_t(on)), nullptr);
}

void SetHover(Frame *next) {
    FrameMouseState &mouse = Mouse();
    ASSERT(mouse.hover != next && "currFocus[0] != nextFocus");
    Frame *old = mouse.hover;
    const FrameId oldId = old ? old->id : 0, nextId = next ? next->id : 0;
    if (old) {
        mouse.hover = nullptr;
        FrameStateChange(old, 0, FRAME_STATE_MOUSE_OVER, 0);
        SendMouseOver(old, false);
    }
    if (next && !mouse.hover && FrameIdLive(nextId)) {
        mouse.hover = next;
        FrameStateChange(next, FRAME_STATE_MOUSE_OVER, 0, 0);
        SendMouseOver(next, true);
    }
    FrameId ids[2] = {mouse.hover ? mouse.hover->id : 0, oldId && FrameIdLive(oldId) ? oldId : 0};
    FrameBroadcastInternal(FRAME_MSG_MOUSE_OVER_CHANGED, ids, nullptr);
    ShowHoverCursor(Mouse().hover);
}

void Hover(Frame *next) {
    if (Mouse().hover != next)
        SetHover(next);
}

// Sends m to the frame with the mouse record; a press is recorded and tells the parent.
void Deliver(Frame *frame, u32 m, const EventMousePayload &evt, bool inside, void *result) {
    // Only presses and releases carry a button below kButtons; a wheel's carries its movement.
    const u32 bit = m == FRAME_MSG_MOUSE_BUTTON || m == FRAME_MSG_MOUSE_TRACK ? 1u << evt.button : 0;
    if (m == FRAME_MSG_MOUSE_BUTTON) {
        auto *node = new FramePressNode{evt.button, frame, {}, {}};
        node->globalLink.InsertBefore(&Mouse().presses);
        node->frameLink.InsertBefore(&frame->mouse.dispatchList);
        frame->mouse.buttonState |= bit;
    } else if (m == FRAME_MSG_MOUSE_TRACK) {
        ASSERT((frame->mouse.buttonState & bit) && "m_buttonState & (1 << evt.button)");
        frame->mouse.buttonState &= ~bit;
    }
    FrameMsgMouse msg = {evt.button, evt.flags & 1, 0, 0, inside ? 1u : 0u, frame->mouse.buttonState, evt.modifiers};
    if (m == FRAME_MSG_MOUSE_DELTA) {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        msg.x = evt.x * screen.x;
        msg.y = evt.y * screen.y;
    } else {
        const Coord2f p = FramePoint(frame, ScreenPoint(evt));
        msg.x = p.x;
        msg.y = p.y;
    }
    const FrameId id = frame->id;
    FrameDispatch(frame, m, &msg, result);
    if (m == FRAME_MSG_MOUSE_BUTTON && FrameIdLive(id))
        FrameNotifyObject(frame, FRAME_NOTIFY_MOUSE, &msg, result);
}

// Once to every frame that holds one of the held buttons.
void DeliverHeld(u32 m, const EventMousePayload &evt, Frame *hit) {
    std::vector<FrameId> holders;
    FrameLink &list = Mouse().presses;
    for (FrameLink *l = list.next; l != &list; l = l->next) {
        const FrameId id = GlobalNode(l)->frame->id;
        bool seen = false;
        for (FrameId h : holders)
            seen |= h == id;
        if (!seen)
            holders.push_back(id);
    }
    for (FrameId id : holders)
        if (FrameIdLive(id)) {
            Frame *frame = FrameIdGetObject(id);
            Deliver(frame, m, evt, m != FRAME_MSG_MOUSE_DELTA && frame == hit, nullptr);
        }
}

// Every button the frame holds is released to it, stopping if it dies.
void ReleaseAll(Frame *frame) {
    FrameMouseState &mouse = Mouse();
    const FrameId id = frame->id;
    FrameLink &list = frame->mouse.dispatchList;
    while (list.IsLinked()) {
        FramePressNode *node = FrameNode(list.next);
        ASSERT(node->frame == frame && "node->frame == Frame::FromMouse(this)");
        EventMousePayload evt = mouse.last;
        evt.button = node->button;
        FreeNode(node);
        Deliver(frame, FRAME_MSG_MOUSE_TRACK, evt, evt.flags & 1, nullptr);
        if (!FrameIdLive(id))
            return;
    }
}

FrameMsgDrag DragRecord(const FrameMouseState &mouse, const Frame *frame, const EventMousePayload &evt) {
    const Coord2f p = FramePoint(frame, ScreenPoint(evt));
    FrameMsgDrag msg = {};
    msg.x = p.x;
    msg.y = p.y;
    msg.code = mouse.dragCode;
    msg.data = mouse.dragData;
    msg.modifiers = evt.modifiers;
    msg.doubleClick = evt.flags & 1;
    return msg;
}

void SendDragTarget(Frame *frame, bool on) {
    FrameDispatch(frame, FRAME_MSG_DRAG_TARGET, reinterpret_cast<void *>(uintptr_t(on)), nullptr);
}

void DragSetTarget(Frame *next) {
    FrameMouseState &mouse = Mouse();
    ASSERT(mouse.dragTarget != next && "currFocus[0] != nextFocus");
    const FrameId nextId = next ? next->id : 0;
    if (Frame *old = mouse.dragTarget) {
        mouse.dragTarget = nullptr;
        FrameStateChange(old, 0, FRAME_STATE_DRAG_TARGET, 0);
        SendDragTarget(old, false);
    }
    if (!next || mouse.dragTarget || !FrameIdLive(nextId))
        return;
    mouse.dragTarget = next;
    FrameStateChange(next, FRAME_STATE_DRAG_TARGET, 0, 0);
    SendDragTarget(next, true);
}

void SendDragOver(FrameMouseState &mouse, const EventMousePayload &evt) {
    mouse.accept = 0;
    if (Frame *target = mouse.dragTarget) {
        FrameMsgDrag msg = DragRecord(mouse, target, evt);
        msg.accept.target = &mouse.accept;
        FrameDispatch(target, FRAME_MSG_DRAG_OVER, &msg, nullptr);
    }
}

void DragEnd() {
    FrameMouseState &mouse = Mouse();
    Frame *source = mouse.dragSource;
    if (!source)
        return;
    // Cleared first, so that a source that dies in its handler does not end the drag again.
    mouse.dragSource = nullptr;
    FrameMsgDrag msg = DragRecord(mouse, source, mouse.last);
    msg.accept.value = mouse.accept;
    FrameDispatch(source, FRAME_MSG_DRAG_END, &msg, nullptr);
    if (mouse.dragBytes)
        free(mouse.dragData);
    mouse.dragData = nullptr;
    mouse.dragBytes = 0;
    FrameDestroyDragFrame();
    if (mouse.dragTarget)
        DragSetTarget(nullptr);
    mouse.dirty = true;
}

void Update(const EventMousePayload &evt) {
    FrameMouseState &mouse = Mouse();
    mouse.dirty = false;
    int hit = 0;
    if (mouse.dragSource) {
        Frame *frame = HitTest(evt, FRAME_MOUSE_DROP, &hit);
        SetTipCandidate(frame);
        if (!Enabled(frame))
            frame = nullptr;
        if (frame != mouse.dragTarget)
            DragSetTarget(frame);
        SendDragOver(mouse, evt);
        if (Frame *source = mouse.dragSource) {
            FrameMsgDrag msg = DragRecord(mouse, source, evt);
            msg.accept.value = mouse.accept;
            FrameDispatch(source, FRAME_MSG_DRAG_MOVE, &msg, nullptr);
        }
        return;
    }
    if (mouse.hoverOff)
        return;
    Frame *frame = HitTest(evt, FRAME_MOUSE_HOVER, &hit);
    SetTipCandidate(frame);
    if (!Enabled(frame))
        frame = nullptr;
    if (evt.buttons) {
        DeliverHeld(FRAME_MSG_MOUSE_MOVE, evt, frame);
    } else {
        if (mouse.nonclient != frame && !NonclientSetFocus(mouse, frame))
            frame = nullptr, hit = 0;
        Hover(hit == 1 ? frame : nullptr);
        if (Frame *hover = mouse.hover)
            Deliver(hover, FRAME_MSG_MOUSE_MOVE, evt, true, nullptr);
    }
    if (mouse.nonclient)
        NonclientMouse(mouse.nonclient, EVENT_MOUSE_MOVE, evt, mouse.nonclient == frame ? hit : 0);
}

// Ends the drag when the event shows its button in the ending state; true when it ended.
bool DragButton(const EventMousePayload &evt) {
    FrameMouseState &mouse = Mouse();
    ASSERT(mouse.dragSource && "s_dragSource");
    const bool down = evt.buttons & (1u << mouse.dragButton);
    const bool clickToDrop = mouse.dragFlags & FRAME_DRAG_CLICK_TO_DROP;
    if (clickToDrop != down)
        return false;
    SendDragOver(mouse, evt);
    if (Frame *target = mouse.dragTarget)
        if (mouse.accept) {
            FrameMsgDrag msg = DragRecord(mouse, target, evt);
            msg.accept.target = &mouse.accept;
            FrameDispatch(target, FRAME_MSG_DROP, &msg, nullptr);
        }
    DragEnd();
    return true;
}

// The drag frame's place: the cursor (the last move) minus the hotspot.
Coord2f DragFramePos(const FrameMouseState &mouse) {
    Coord2f cursor = ScreenPoint(mouse.last);
    if (!isfinite(cursor.x) || !isfinite(cursor.y))
        cursor = {0, 0};
    return {cursor.x - mouse.hotspot.x, cursor.y - mouse.hotspot.y};
}

void PlaceDragFrame() {
    FrameMouseState &mouse = Mouse();
    if (Frame *frame = mouse.dragFrame) {
        const Coord2f pos = DragFramePos(mouse);
        FrameSetPosition(frame->id, &pos);
    }
}

// The payload as a mouse record; false (logged) when it is short, or for a press or release of a
// button past the last one.
bool ReadMouse(const EventHdr *hdr, const void *payload, EventMousePayload *out, bool button) {
    if (hdr->bytes < sizeof(*out)) {
        LogMsg(LOG_TYPE_ERROR, "Mouse event %u dropped: %u bytes", hdr->id, hdr->bytes);
        return false;
    }
    memcpy(out, payload, sizeof(*out));
    if (button && out->button >= kButtons) {
        LogMsg(LOG_TYPE_ERROR, "Mouse event %u dropped: button %u", hdr->id, out->button);
        return false;
    }
    return true;
}

// Whether the frame has buttons pressed on it or is the drag's source or target, the hovered
// frame or the nonclient focus: most frames are none of these.
bool HoldsRoles(const FrameMouseState &mouse, const Frame *frame) {
    return frame->mouse.dispatchList.IsLinked() || mouse.dragSource == frame || mouse.dragTarget == frame ||
           mouse.hover == frame || mouse.nonclient == frame;
}

// A frame that is disabled or dies: its buttons are released to it, and it stops being the drag's
// source or target, the hovered frame and the nonclient focus. False when it died meanwhile.
bool GiveUpRoles(Frame *frame) {
    FrameMouseState &mouse = Mouse();
    if (!HoldsRoles(mouse, frame))
        return true;
    const FrameId id = frame->id;
    ReleaseAll(frame);
    if (!FrameIdLive(id))
        return false;
    if (mouse.dragSource == frame) {
        mouse.accept = 0;
        DragEnd();
    }
    if (mouse.dragTarget == frame)
        DragSetTarget(nullptr);
    if (mouse.hover == frame)
        SetHover(nullptr);
    if (mouse.nonclient == frame)
        NonclientSetFocus(mouse, nullptr);
    return FrameIdLive(id);
}

}  // namespace


// ---- the frame record's hooks ------------------------------------------------------------------------

void FrameMouseConstruct(Frame *frame) {
    FrameHookTrace("mouse");
    FrameModuleState(*frame->ctx, &FrameContext::mouse).dirty = true;
}

void FrameMouseTakeEphemeral(Frame *frame) {
    FrameMouseState &mouse = Mouse();
    const FrameId id = frame->id;
    if (Frame *other = mouse.ephemeral)
        if (!FrameIsAncestor(other->id, id)) {
            FrameDestroy(other->id);
            if (!FrameIdLive(id))
                return;
        }
    mouse.ephemeral = frame;
}

void FrameMouseStateHook(Frame *frame, u32 state, u32 changed) {
    FrameHookTrace("mouse state");
    FrameMouseState *mouse = FrameCtx().mouse;
    if (!mouse)
        return;
    if (changed & FRAME_STATE_VISIBILITY_MASK)
        mouse->dirty = true;
    if ((changed & FRAME_STATE_DISABLED) && (state & FRAME_STATE_DISABLED))
        GiveUpRoles(frame);
}

void FrameMouseDestroyFirst(Frame *frame) {
    FrameHookTrace("mouse first");
    FrameMouseState &mouse = FrameModuleState(*frame->ctx, &FrameContext::mouse);
    const FrameId id = frame->id;
    if (HoldsRoles(mouse, frame) && (!GiveUpRoles(frame) || !FrameIdLive(id)))
        return;
    if (mouse.dragFrame == frame)
        mouse.dragFrame = nullptr;
    if (mouse.ephemeral == frame) {
        Frame *up = frame->Parent();
        while (up && !(up->styles & FRAME_STYLE_EPHEMERAL))
            up = up->Parent();
        mouse.ephemeral = up;
    }
}

void FrameMouseDestroyFinal(Frame *frame) {
    FrameHookTrace("mouse final");
    FrameMouseState &mouse = FrameModuleState(*frame->ctx, &FrameContext::mouse);
    ASSERT(!frame->mouse.dispatchList.IsLinked() && "!m_dispatchList.Head()");
    ASSERT(frame != mouse.dragSource && "Frame::FromMouse(this) != s_dragSource");
    ASSERT(frame != mouse.dragTarget && "Frame::FromMouse(this) != s_dragTarget");
    ASSERT(frame != mouse.ephemeral && "Frame::FromMouse(this) != s_ephemeral");
    ASSERT(frame != mouse.hover && "Frame::FromMouse(this) != s_focus");
    ASSERT(frame != mouse.nonclient && "Frame::FromMouse(this) != s_nonclientFocus");
    ASSERT(!frame->mouse.buttonState && "!m_buttonState");
    mouse.dirty = true;
}

void FrameMouseUpdate() {
    FrameHookTrace("mouse update");
    FrameMouseState *mouse = FrameCtx().mouse;
    if (mouse && mouse->dirty)
        Update(mouse->last);
}

void FrameMouseRecheckHover() {
    FrameHookTrace("hover recheck");
    Mouse().dirty = true;
}

void FrameMouseStateFree(FrameMouseState *state) {
    if (!state)
        return;
    if (state->dragBytes)
        free(state->dragData);
    delete state;
}

void FrameMouseSetHoverOff(bool off) {
    FrameMouseState &mouse = Mouse();
    mouse.hoverOff = off;
    if (!off)
        mouse.dirty = true;
}

bool FrameMouseEscape() {
    FrameMouseState &mouse = Mouse();
    if (mouse.dragSource) {
        FrameCancelDrag();
        return true;
    }
    if (mouse.ephemeral) {
        FrameDestroy(mouse.ephemeral->id);
        return true;
    }
    return false;
}

// ---- the api ------------------------------------------------------------------------------------------

FrameId FrameMouseHitTest(const Coord2f *point, u32 mask, int *hitCode) {
    ASSERT(point && hitCode);
    *hitCode = 0;
    if (!isfinite(point->x) || !isfinite(point->y))
        return 0;
    unsigned count;
    Frame *const *list = FrameCacheGetDrawList(&count);
    // Hit-test handlers may change the tree: the walk keeps its snapshot and checks ids.
    const std::shared_ptr<const FrameHitIndex> index = HitIndex(list, count);
    const u32 cell = FrameHitIndex::Cell(point->y, index->cell.y, FrameHitIndex::kRows) * FrameHitIndex::kCols +
                     FrameHitIndex::Cell(point->x, index->cell.x, FrameHitIndex::kCols);
    const u32 *a = index->cellEntries.data() + index->cellFirst[cell];
    const u32 *const aEnd = index->cellEntries.data() + index->cellFirst[cell + 1];
    const u32 *b = index->wide.data();
    const u32 *const bEnd = b + index->wide.size();
    // The two lists merged, from the top of the draw list down.
    while (a != aEnd || b != bEnd) {
        const u32 i = (b == bEnd || (a != aEnd && *a > *b)) ? *a++ : *b++;
        const FrameHitIndex::Entry &entry = index->entries[i];
        const Rect2f &c = entry.region;
        if (!entry.modal && !(point->x >= c.x0 && point->x < c.x1 && point->y >= c.y0 && point->y < c.y1))
            continue;
        const FrameId id = entry.id;
        if (!FrameIdLive(id))
            continue;
        Frame *frame = FrameIdGetObject(id);
        if ((frame->mouse.flags & mask) == mask)
            if (int hit = FrameRectHitTest(frame, point)) {
                if (!FrameIdLive(id))
                    return 0;
                *hitCode = hit;
                return id;
            }
        if (FrameIdLive(id) && (frame->styles & FRAME_STYLE_MODAL))
            return 0;
    }
    return 0;
}

void FrameSetMouseFlags(FrameId frameId, u32 setMask, u32 clearMask) {
    Frame *frame = Resolve(frameId);
    const u32 old = frame->mouse.flags;
    frame->mouse.flags = setMask | (old & ~clearMask);
    if ((old ^ frame->mouse.flags) & FRAME_MOUSE_HIT_OUTSIDE)
        ++Mouse().hitOutsideChanges;
}

u32 FrameGetMouseFlags(FrameId frameId) {
    return Resolve(frameId)->mouse.flags;
}

FrameId FrameGetMouseOver() {
    FrameId gamepadFocus = 0;
    if (FrameGamepadModeFocus(&gamepadFocus))
        return gamepadFocus;
    FrameMouseState *mouse = FrameCtx().mouse;
    return mouse && mouse->hover ? mouse->hover->id : 0;
}

bool FrameIsButtonDown(u32 button) {
    return EventIsMouseButtonDown(button);
}

void FrameBeginMouseLook(u32 button) {
    if (EventIsMouseButtonDown(button))
        EventBeginMouseLook(button);
}

void FrameBeginDrag(FrameId sourceFrameId, u32 button, u32 flags, u32 code, void *data, u32 dataBytes) {
    ASSERT(sourceFrameId && "sourceFrameId");
    Frame *source = FrameIdGetObject(sourceFrameId);
    FrameMouseState &mouse = Mouse();
    if (mouse.dragSource) {
        mouse.accept = 0;
        DragEnd();
        if (!FrameIdLive(sourceFrameId))
            return;
    }
    mouse.dragSource = source;
    mouse.dragButton = button;
    mouse.dragFlags = flags;
    mouse.dragCode = code;
    mouse.accept = -1;
    mouse.dragBytes = dataBytes;
    if (dataBytes) {
        mouse.dragData = malloc(dataBytes);
        ASSERT(mouse.dragData);
        memcpy(mouse.dragData, data, dataBytes);
    } else {
        mouse.dragData = data;
    }
    if (mouse.hover != source)
        SetHover(source);
    if (mouse.dragSource)
        Update(mouse.last);
}

void FrameCancelDrag() {
    FrameMouseState &mouse = Mouse();
    mouse.accept = 0;
    DragEnd();
}

bool FrameIsDragging() {
    FrameMouseState *mouse = FrameCtx().mouse;
    return mouse && mouse->dragSource;
}

FrameId FrameCreateDragFrame(u32 styles, FrameProc frameProc, void *createParam, const Coord2f *hotspot,
                             const Coord2f *size) {
    FrameMouseState &mouse = Mouse();
    ASSERT(frameProc && !mouse.dragFrame && "frameProc && !s_dragFrame");
    ASSERT(hotspot && size);
    const FrameId id = FrameCreate(FrameGetRoot(), styles | FRAME_STYLE_TOPLEVEL, 0xFFFFFFFEu, frameProc,
                                   createParam, nullptr);
    if (!FrameIdLive(id))
        return id;
    Frame *frame = FrameIdGetObject(id);
    mouse.dragFrame = frame;
    mouse.hotspot = *hotspot;
    frame->mouse.flags = 0;
    const Coord2f pos = DragFramePos(mouse);
    FrameSetRectAnchored(id, &pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return id;
}

void FrameDestroyDragFrame() {
    FrameMouseState &mouse = Mouse();
    Frame *frame = mouse.dragFrame;
    if (!frame)
        return;
    mouse.dragFrame = nullptr;
    FrameClose(frame->id);
}

// ---- handlers -----------------------------------------------------------------------------------------

void FrameMouseDownHandler(const EventHdr *hdr, const void *payload) {
    EventMousePayload evt;
    if (!ReadMouse(hdr, payload, &evt, true))
        return;
    LeaveGamepadMode();
    if (evt.button >= kFirstExtraButton) {
        FrameKeyPress(evt.button + kExtraButtonKeyBase, 0, evt.modifiers);
        return;
    }
    FrameMouseState &mouse = Mouse();
    if (mouse.dragSource && DragButton(evt))
        return;
    int hit = 0;
    Frame *frame = HitTest(evt, ButtonMask(evt.button), &hit);
    FrameId id = frame ? frame->id : 0;
    if (hit) {
        ASSERT(frame && "underMouse");
        FrameActivate(id);
        if (!FrameIdLive(id))
            frame = nullptr, id = 0, hit = 0;
    }
    if (Frame *eph = mouse.ephemeral)
        if (frame != eph && !(frame && FrameIsAncestor(eph->id, id)) && frame != eph->Parent()) {
            FrameDestroy(eph->id);
            if (id && !FrameIdLive(id))
                frame = nullptr, id = 0, hit = 0;
        }
    if (evt.buttons == (1u << evt.button)) {
        if (!Enabled(frame))
            frame = nullptr;
        if (mouse.nonclient != frame && !NonclientSetFocus(mouse, frame))
            frame = nullptr, id = 0, hit = 0;
        Hover(hit == 1 ? frame : nullptr);
    }
    if (Frame *hover = mouse.hover)
        Deliver(hover, FRAME_MSG_MOUSE_BUTTON, evt, true, nullptr);
    if (mouse.nonclient)
        NonclientMouse(mouse.nonclient, EVENT_MOUSE_DOWN, evt, hit);
}

void FrameMouseUpHandler(const EventHdr *hdr, const void *payload) {
    EventMousePayload evt;
    if (!ReadMouse(hdr, payload, &evt, true))
        return;
    LeaveGamepadMode();
    FrameMouseState &mouse = Mouse();
    mouse.accept = 0;
    if (evt.button >= kFirstExtraButton) {
        FrameKeyRelease(evt.button + kExtraButtonKeyBase, 0, evt.modifiers);
        return;
    }
    if (mouse.dragSource && DragButton(evt))
        return;
    int hit = 0;
    Frame *frame = HitTest(evt, ButtonMask(evt.button), &hit);
    // A release handler, the close button's included, may destroy the frame under the mouse: it is
    // known by its id after that.
    const FrameId hitId = frame ? frame->id : 0;
    if (mouse.nonclient)
        NonclientMouse(mouse.nonclient, EVENT_MOUSE_UP, evt, mouse.nonclient == frame ? hit : 0);
    if (frame && !FrameIdLive(hitId))
        frame = nullptr;
    // The presses move to a list of our own so that handlers may press and die freely.
    FrameLink pending;
    FrameLink &list = mouse.presses;
    pending.TakeAll(&list);
    while (pending.IsLinked()) {
        FramePressNode *node = GlobalNode(pending.next);
        if (node->button != evt.button) {
            node->globalLink.InsertBefore(&list);
            continue;
        }
        Frame *target = node->frame;
        FreeNode(node);
        Deliver(target, FRAME_MSG_MOUSE_TRACK, evt, target == frame, nullptr);
        if (frame && !FrameIdLive(hitId))
            frame = nullptr;
    }
}

void FrameMouseMoveHandler(const EventHdr *hdr, const void *payload) {
    EventMousePayload evt;
    if (!ReadMouse(hdr, payload, &evt, false))
        return;
    LeaveGamepadMode();
    FrameMouseState &mouse = Mouse();
    mouse.last = evt;
    FrameCursorMove(evt.x, evt.y);
    PlaceDragFrame();
    Update(evt);
}

void FrameMouseDeltaHandler(const EventHdr *hdr, const void *payload) {
    EventMousePayload evt;
    if (!ReadMouse(hdr, payload, &evt, false))
        return;
    LeaveGamepadMode();
    if (!evt.buttons) {
        LogMsg(LOG_TYPE_ERROR, "Relative mouse motion without a held button dropped");
        return;
    }
    DeliverHeld(FRAME_MSG_MOUSE_DELTA, evt, nullptr);
}

void FrameMouseWheelHandler(const EventHdr *hdr, const void *payload) {
    EventMousePayload evt;
    if (!ReadMouse(hdr, payload, &evt, false))
        return;
    LeaveGamepadMode();
    int hit = 0;
    Frame *frame = HitTest(evt, FRAME_MOUSE_WHEEL, &hit);
    if (Enabled(frame))
        Deliver(frame, FRAME_MSG_MOUSE_WHEEL, evt, true, nullptr);
}

void FrameMouseLeaveHandler(const EventHdr *, const void *) {
    LeaveGamepadMode();
    Hover(nullptr);
}
