// Placements, the rects of the layout pass, the layout queue, point mapping, snapping and hit
// testing.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Below this a change counts as none, so that repeated passes send nothing.
constexpr float kSame = 0.1f;
// The range the float-to-int rounding takes.
constexpr float kRoundLimit = 2097151.0f;

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

Frame *ResolveOrRoot(FrameId frameId) {
    if (frameId)
        return FrameIdGetObject(frameId);
    ASSERT(FrameCtx().root);
    return FrameCtx().root;
}

Rect2f ScreenRect() {
    return {0, 0, FrameCtx().screen.x, FrameCtx().screen.y};
}

Coord2f Extent(const Rect2f &r) {
    return {r.x1 - r.x0, r.y1 - r.y0};
}

Coord2f ParentClientSize(const Frame *frame) {
    const Frame *parent = frame->Parent();
    return parent ? Extent(parent->rect.clientRect) : FrameCtx().screen;
}

// The comparison is strict and NaN fails it, so a NaN coordinate counts as changed.
bool Near(float a, float b) {
    return fabsf(a - b) < kSame;
}

bool RectNear(const Rect2f &a, const Rect2f &b) {
    return Near(a.x0, b.x0) && Near(a.y0, b.y0) && Near(a.x1, b.x1) && Near(a.y1, b.y1);
}

bool SizeNear(const Rect2f &a, const Rect2f &b) {
    return Near(a.x1 - a.x0, b.x1 - b.x0) && Near(a.y1 - a.y0, b.y1 - b.y0);
}

// A coordinate the rounding cannot take (a far scroll offset) is pulled to its range, logged.
float RoundRange(float v) {
    if (v >= -kRoundLimit && v <= kRoundLimit)
        return v;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "UI coordinate %g out of range, clamped", double(v));
    return v > 0 ? kRoundLimit : -kRoundLimit;  // NaN goes low
}

// The 0.01 bias, in units of p, absorbs float error so that a value a hair below a grid line does
// not drop a whole step: with p = 1, 2.995 becomes 3.005 and floors to 3, while 2.9 still gives 2.
float SnapFloor(float v, float p) {
    return float(MathFloorToInt(RoundRange(v / p + 0.01f))) * p;
}

// Mirror of SnapFloor: with p = 1, 3.005 becomes 2.995 and gives 3 instead of jumping to 4.
float SnapCeilBy(float v, float p) {
    return float(MathCeilToInt(RoundRange(v / p - 0.01f))) * p;
}

// One axis of the placement table: lo and hi are the axis's LEFT and RIGHT (BOTTOM and TOP)
// anchors, a and b its two distances, extent the parent client's extent on the axis.
void AxisPlacement(u32 flags, u32 lo, u32 hi, float a, float b, float extent, float *x0, float *x1) {
    const bool hasLo = flags & lo, hasHi = flags & hi;
    // With an extent of 200: both anchors and distances 10, 20 give 10..180; the low anchor alone
    // with 10, 60 gives 10..60, so b is the far edge and not a width; the high anchor alone with
    // 60, 10 gives 140..190; no anchor with 30, 30 gives 70..130 about the centre. Distances that
    // overlap collapse to an empty span, which ComputeRect reads as an extent still to be
    // measured.
    if (hasLo && hasHi) {
        *x0 = a;
        *x1 = std::max(extent - b, a);
    } else if (hasLo) {
        *x0 = a;
        *x1 = b;
    } else if (hasHi) {
        *x0 = extent - a;
        *x1 = extent - b;
    } else {
        *x0 = extent / 2 - a;
        *x1 = extent / 2 + b;
    }
    *x0 = std::min(*x0, *x1);
}

// The result is relative to the lower-left corner of the parent's client area, since y grows
// upward and BOTTOM is the low anchor. The parent's child offset is not in it; ComputeRect adds
// that later.
Rect2f PlacementRect(const FramePlacement &p, Coord2f parentSize) {
    Rect2f r;
    AxisPlacement(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, p.left, p.right, parentSize.x, &r.x0, &r.x1);
    AxisPlacement(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, p.bottom, p.top, parentSize.y, &r.y0, &r.y1);
    return r;
}

// The distances that place pos .. pos + size on one axis by its anchors.
void AxisAnchored(u32 flags, u32 lo, u32 hi, float pos, float size, float extent, float *a, float *b) {
    const bool hasLo = flags & lo, hasHi = flags & hi;
    // Inverse of AxisPlacement for the same flags and extent. With an extent of 200, no anchor,
    // pos 70 and size 60 this gives a = 30 and b = 30, which AxisPlacement turns back into
    // 70..130. Any change to one of the two branch tables needs the same change in the other.
    if (hasLo && hasHi) {
        *a = pos;
        *b = extent - pos - size;
    } else if (hasLo) {
        *a = pos;
        *b = pos + size;
    } else if (hasHi) {
        *a = extent - pos;
        *b = extent - pos - size;
    } else {
        *a = extent / 2 - pos;
        *b = pos + size - extent / 2;
    }
}

// A new extent on one axis, the opposite edge or the centre kept by the anchors.
void AxisExtent(u32 flags, u32 lo, u32 hi, float size, float *a, float *b) {
    // Zero passes through on purpose: a zero extent tells ComputeRect to take the size from the
    // form or a measure. A negative size becomes 1 so that it cannot turn into an inverted span.
    if (size < 0)
        size = 1;
    const bool hasLo = flags & lo, hasHi = flags & hi;
    // Anchored on both sides, the extent follows from the parent's size, so a requested size has
    // no effect.
    if (hasLo && hasHi)
        return;
    if (hasLo) {
        *b = *a + size;
    } else if (hasHi) {
        *a = *b + size;
    } else {
        // c is how far the span's centre lies from the parent's centre. With a = 30 and b = 50 it
        // is 10; a new size of 40 gives a = 10 and b = 30, whose centre is still 10 off.
        const float c = (*b - *a) / 2;
        *a = size / 2 - c;
        *b = size / 2 + c;
    }
}

// Caps at 32767 so that a large unsigned size does not turn negative in the 16-bit field.
i16 ToI16(u32 v) {
    return i16(std::min<u32>(v, 0x7FFF));
}

// ---- stale children ---------------------------------------------------------------------------------

// Below this many children every child is laid out again when they move.
constexpr unsigned kIndexedChildren = 32;
// Children this near the clip count as in view: the index's rects may differ by rounding.
constexpr float kWindowMargin = 1;
// A relative rect that moved less than this is where it was: the index stays.
constexpr float kRelSame = 0.01f;

// While a stale frame is laid out outside the pass, what it queues is what the pass would have laid
// out already: those frames turn stale too, so that asking for them lays them out in turn.
thread_local int s_freshening = 0;

// A parent bumps childEpoch to leave its children behind without visiting them; a child catches up
// when LayOut copies the parent's value. The root has no parent and so is not stale.
bool DirectlyStale(const Frame *frame) {
    const Frame *parent = frame->Parent();
    return parent && frame->rect.parentEpoch != parent->rect.childEpoch;
}

// Rects are in screen coordinates and build on the parent's, so one stale ancestor makes the rects
// below it out of date too. The cost is one walk up to the root.
bool Stale(const Frame *frame) {
    for (; frame; frame = frame->Parent())
        if (DirectlyStale(frame))
            return true;
    return false;
}

// Where a frame's children's positions start: its client corner and its children's offset.
Coord2f ChildOrigin(const Frame *frame) {
    return {frame->rect.clientRect.x0 + float(frame->rect.offset[0]),
            frame->rect.clientRect.y0 + float(frame->rect.offset[1])};
}

// The clip a frame's clipped children are tested against, relative to their origin.
Rect2f ChildWindow(const Frame *frame) {
    // The clip is snapped outward as in FrameRectParentClip, so the window agrees with the clip
    // that decides FRAME_STATE_CLIPPED. Taking it relative to the child origin lets a scroll be
    // seen as a moving window over child rects that stay put.
    Rect2f clip;
    FrameSnapOutward(&clip, &frame->rect.clipRect);
    const Coord2f o = ChildOrigin(frame);
    return {clip.x0 - o.x, clip.y0 - o.y, clip.x1 - o.x, clip.y1 - o.y};
}

FrameChildIndex &ChildIndex(Frame *frame) {
    FrameChildIndex *&index = frame->rect.index;
    if (!index)
        index = new FrameChildIndex;
    // A clean index is handed out as it is. NoteRelativeRect sets dirty when a child moves within
    // its parent or changes its steadiness, and the rebuild waits until somebody needs the index.
    if (!index->dirty)
        return *index;
    index->byY.clear();
    index->others.clear();
    // The depth numbers have to be written first, because the sibling walk below copies depthOrder
    // into the entries. Sibling order serves queueing, depth order serves FrameRectChildrenInView.
    u32 depth = 0;
    FrameLink *depthList = &frame->relation.depthList;
    for (FrameLink *l = depthList->next; l != depthList; l = l->next) {
        FrameRelation *rel = FrameLinkOwner<FrameRelation, &FrameRelation::depthLink>(l);
        if (rel->parent)
            FrameOfRelation(rel)->rect.depthOrder = depth++;
    }
    u32 order = 0;
    FrameLink *list = &frame->relation.childList;
    for (FrameLink *l = list->next; l != list; l = l->next) {
        FrameRelation *rel = FrameLinkOwner<FrameRelation, &FrameRelation::siblingLink>(l);
        if (!rel->parent)  // a walk's marker
            continue;
        Frame *child = FrameOfRelation(rel);
        const FrameChildIndex::Entry entry = {child->rect.rel, 0, order++, child->rect.depthOrder, child};
        (child->rect.steady ? index->byY : index->others).push_back(entry);
    }
    std::sort(index->byY.begin(), index->byY.end(),
              [](const FrameChildIndex::Entry &a, const FrameChildIndex::Entry &b) { return a.rel.y0 < b.rel.y0; });
    // maxY1 is the largest upper edge up to and including an entry: spans 0..20, 10..60 and 30..40
    // get 20, 60 and 60. That is what allows the backward walk in AppendInWindow to stop early
    // although the entries are sorted by y0 alone.
    float maxY1 = -INFINITY;
    for (FrameChildIndex::Entry &entry : index->byY)
        entry.maxY1 = maxY1 = std::max(maxY1, entry.rel.y1);
    index->dirty = false;
    return *index;
}

// The steady children whose rects touch the window (with the margin).
void AppendInWindow(const FrameChildIndex &index, const Rect2f &w, std::vector<FrameChildIndex::Entry> *out) {
    const float lo = w.y0 - kWindowMargin, hi = w.y1 + kWindowMargin;
    const auto &byY = index.byY;
    // Finds the first entry that starts above the window; it and what follows cannot touch the
    // window. For a window of 100..200 the margin makes the range 99..201, so an entry starting at
    // 201 is still looked at.
    size_t i = size_t(std::upper_bound(byY.begin(), byY.end(), hi,
                                       [](float y, const FrameChildIndex::Entry &e) { return y < e.rel.y0; }) -
                      byY.begin());
    // Walks down from there and stops once no remaining entry reaches up to lo. Entries are
    // appended without clearing out, so a caller can collect two windows, and a child in both then
    // appears twice.
    while (i-- > 0 && byY[i].maxY1 >= lo) {
        const FrameChildIndex::Entry &e = byY[i];
        if (e.rel.y1 >= lo && e.rel.x0 <= w.x1 + kWindowMargin && e.rel.x1 >= w.x0 - kWindowMargin)
            out->push_back(e);
    }
}

// Queues the frame's children after its client rect, clip rect or offset changed. A frame with
// many children whose client size stayed queues only those that were or come into view and those
// that do not simply move with it; the rest stay out of view, clipped, and turn stale.
void QueueChildren(Frame *frame) {
    FrameRectMember &rect = frame->rect;
    const Rect2f window = ChildWindow(frame);
    const Coord2f basis = Extent(rect.clientRect);
    // The index is of use only if the children's relative rects still hold. A changed client size
    // may move anchored children, and a frame that is stale or not yet laid out has no valid
    // earlier window, so those cases queue the children one and all. The size is compared exactly,
    // against the basis stored by the previous call.
    bool partial = frame->relation.childCount >= kIndexedChildren && (frame->state & FRAME_STATE_LAID_OUT) &&
                   rect.windowValid && basis.x == rect.childBasis.x && basis.y == rect.childBasis.y && !Stale(frame);
    // Mostly children that do not simply move with the frame: the walk is cheaper than the index.
    const FrameChildIndex *index = partial ? &ChildIndex(frame) : nullptr;
    if (index && index->others.size() > index->byY.size())
        partial = false;
    // The old window has to be read before it is replaced: children that were in view and now
    // leave it need a step too, or they would keep an unclipped state.
    const Rect2f before = rect.childWindow;
    rect.childWindow = window;
    rect.childBasis = basis;
    rect.windowValid = true;
    FrameLink *queue = &FrameCtx().layoutQueue;
    // Queued children wait for the pass fresh, or stale when the pass is already behind them.
    if (partial || s_freshening)
        ++rect.childEpoch;
    // Only the epoch moves for children left out: they keep their older parentEpoch and so turn
    // stale without being touched. Queued children get the current epoch in the pass, or one less
    // while s_freshening is set, so that a query lays them out at once.
    const u32 epoch = s_freshening ? rect.childEpoch - 1 : rect.childEpoch;
    if (!partial) {
        FrameLink *list = &frame->relation.childList;
        for (FrameLink *l = list->next; l != list; l = l->next) {
            FrameRelation *child = FrameLinkOwner<FrameRelation, &FrameRelation::siblingLink>(l);
            if (!child->parent)  // a walk's marker
                continue;
            Frame *f = FrameOfRelation(child);
            f->rect.parentEpoch = epoch;
            // The tail of the queue is the place for children: they come after their parent's step
            // and before whatever those steps queue in turn.
            f->rect.queueLink.InsertBefore(queue);
        }
        return;
    }
    // Scratch storage that keeps its capacity between calls. Nothing between filling and reading
    // it sends a message to a frame, so a handler cannot re-enter and overwrite it.
    static thread_local std::vector<FrameChildIndex::Entry> s_picked;
    s_picked.assign(index->others.begin(), index->others.end());
    AppendInWindow(*index, before, &s_picked);
    AppendInWindow(*index, window, &s_picked);
    // In sibling order, as a walk of the child list queues them.
    std::sort(s_picked.begin(), s_picked.end(),
              [](const FrameChildIndex::Entry &a, const FrameChildIndex::Entry &b) { return a.order < b.order; });
    // The old and new windows usually overlap, so a child may have been picked twice; after the
    // sort its two entries are neighbours and the second is skipped. The start value is one that
    // sibling numbering does not reach.
    u32 last = ~0u;
    for (const FrameChildIndex::Entry &e : s_picked) {
        if (e.order == last)
            continue;
        last = e.order;
        e.child->rect.parentEpoch = epoch;
        e.child->rect.queueLink.InsertBefore(queue);
    }
}

// Where the frame's rect now lies relative to its parent's children's origin; a child that lands
// elsewhere or stops moving with its parent rebuilds the parent's index.
void NoteRelativeRect(Frame *frame, const Rect2f &r, bool steady) {
    Frame *parent = frame->Parent();
    if (!parent)
        return;
    // Positions are taken relative to the parent's origin including its offset, so a child that
    // merely follows a move or scroll of its parent compares equal and the index survives.
    const Coord2f o = ChildOrigin(parent);
    const Rect2f rel = {r.x0 - o.x, r.y0 - o.y, r.x1 - o.x, r.y1 - o.y};
    FrameRectMember &rect = frame->rect;
    auto same = [](float a, float b) { return fabsf(a - b) < kRelSame; };
    // The comparison is with the stored rect, which is left alone when the difference is small.
    // Slow drift therefore adds up against the old value until it passes kRelSame and marks the
    // index dirty.
    if (steady == rect.steady && same(rel.x0, rect.rel.x0) && same(rel.y0, rect.rel.y0) && same(rel.x1, rect.rel.x1) &&
        same(rel.y1, rect.rel.y1))
        return;
    rect.steady = steady;
    rect.rel = rel;
    if (parent->rect.index)
        parent->rect.index->dirty = true;
}

void InvalidateParentByStyle(Frame *frame) {
    if (!(frame->styles & (FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE)))
        return;
    Frame *parent = frame->Parent();
    if (!parent || (parent->state & FRAME_STATE_DESTROYING))
        return;
    if (frame->styles & FRAME_STYLE_PARENT_LAYOUT)
        FrameInvalidateLayout(parent->id);
    if (!FrameIdLive(parent->id))
        return;
    if (frame->styles & FRAME_STYLE_PARENT_SIZE) {
        // With this state set, ApplyRect sends the parent FRAME_MSG_SIZE even if its client size
        // turns out the same.
        FrameStateChange(parent, FRAME_STATE_SIZE_INVALID, 0, 0);
        FrameRectQueue(parent);
    }
}

// Resolved per axis: an explicit value wins and zero means unset. An explicit {0, 40} with a form
// answer of {120, 30} gives {120, 40}. The form is asked only if at least one axis is unset.
void DefSize(Frame *frame, Coord2u *out) {
    Coord2u form = {0, 0};
    if (!(frame->rect.defSize[0] && frame->rect.defSize[1]))
        FrameFormDefSize(frame, &form);
    *out = {frame->rect.defSize[0] ? u32(frame->rect.defSize[0]) : form.x,
            frame->rect.defSize[1] ? u32(frame->rect.defSize[1]) : form.y};
}

void GetInsets(Frame *frame, FrameInsets *out) {
    *out = {};
    FrameDispatch(frame, FRAME_MSG_GET_INSETS, nullptr, out);
}

// Step 1 of a queued frame: the screen rect its placement, form, measure and default size give.
// False when the frame died while it was asked.
bool ComputeRect(Frame *frame, Rect2f *out, bool *steady) {
    Frame *parent = frame->Parent();
    *steady = false;
    if (!parent) {
        *out = ScreenRect();
        return true;
    }
    // Takes the parent's client rect as it stands, without the child offset, the placement or the
    // default size. Since it ignores the offset it does not move with its siblings on a scroll, so
    // steady stays false.
    if (frame->styles & FRAME_STYLE_FILL_PARENT) {
        *out = parent->rect.clientRect;
        return true;
    }
    const FrameRectMember &rect = frame->rect;
    const Coord2f parentSize = Extent(parent->rect.clientRect);
    Coord2u parentSizeU = {0, 0};
    const bool formAnchored = rect.placement.anchorFlags & FRAME_ANCHOR_FORM;
    const Rect2f r = PlacementRect(rect.placement, parentSize);
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // A rect from the placement alone moves with the parent; one measured or from a form may not.
    *steady = w != 0 && h != 0 && !formAnchored &&
              !(frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED));
    if (w == 0 || h == 0 || formAnchored)
        FrameRectFormParentSize(frame, &parentSizeU);
    Coord2f formSize;
    // Sources are tried in order, placement, form, measure, and each fills just the axes still at
    // zero. A placement of 200 x 0 with a form size of 80 x 24 ends up 200 x 24.
    if ((w == 0 || h == 0) && FrameFormControlSize(frame, &parentSizeU, &formSize)) {
        if (w == 0)
            w = formSize.x;
        if (h == 0)
            h = formSize.y;
    }
    if (w == 0 || h == 0) {
        // An axis that is already settled is passed as the limit for the measure, so that the
        // other can depend on it, as with text wrapped to a fixed width. An unsettled axis is
        // limited by the screen.
        const Coord2f max = {w != 0 ? w : FrameCtx().screen.x, h != 0 ? h : FrameCtx().screen.y};
        Coord2f measured;
        // The id is kept because measuring may run code that destroys the frame; after the call
        // the frame pointer may be used only once the id proves live.
        const FrameId id = frame->id;
        FrameMeasure(&measured, id, &max);
        if (!FrameIdLive(id))
            return false;
        if (w == 0)
            w = measured.x;
        if (h == 0)
            h = measured.y;
    }
    Coord2u def;
    DefSize(frame, &def);
    // The default size acts as a minimum, also over an explicit placement: a width of 50 with a
    // default of 80 becomes 80. It comes after the zero tests, so a default size does not stop a
    // frame from being measured.
    w = std::max(w, float(def.x));
    h = std::max(h, float(def.y));

    float x = r.x0, y = r.y0;
    if (formAnchored) {
        x = y = 0;
        const Rect2f &pc = parent->rect.clientRect;
        const Coord2f size = {w, h};
        // The form code counts y from the top, while rects here count it from the bottom, so the
        // parent's top edge is passed as its distance from the top of the screen.
        const Coord2f parentPos = {MathRound(RoundRange(pc.x0)), MathRound(RoundRange(FrameCtx().screen.y - pc.y1))};
        Coord2f pos;
        // Turns the top-down answer back: in a parent 200 high, pos.y = 10 and h = 24 give y =
        // 166. If the form has no position the frame stays at the parent's lower-left corner.
        if (FrameFormControlPos(frame, &parentSizeU, &size, &parentPos, &pos)) {
            x = pos.x;
            y = parentSize.y - pos.y - h;
        }
    } else if ((rect.placement.anchorFlags & FRAME_ANCHOR_TOP) && r.y1 == r.y0) {
        // A top-anchored frame whose height was measured grows downward. In a parent 200 high with
        // both distances 10, the empty span sits at 190; a height of 24 moves y to 166, which
        // keeps the top edge at 190.
        y = r.y0 - h;
    }
    float x0, y0;
    // Both styles together centre the frame on the screen and discard its placed position: 300
    // wide on a screen of 800 gives 250..550. With one of them alone the frame is still placed
    // from its parent.
    if ((frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL)) == (FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL)) {
        x0 = FrameCtx().screen.x / 2 - w / 2;
        y0 = FrameCtx().screen.y / 2 - h / 2;
    } else {
        x0 = parent->rect.clientRect.x0 + float(parent->rect.offset[0]) + x;
        y0 = parent->rect.clientRect.y0 + float(parent->rect.offset[1]) + y;
    }
    *out = {x0, y0, x0 + w, y0 + h};
    out->x0 = std::min(out->x0, out->x1);
    out->y0 = std::min(out->y0, out->y1);
    return true;
}

void KeepOnScreen(Rect2f *r) {
    const Coord2f screen = FrameCtx().screen;
    // Returns the move that brings one axis back on screen, with the low edge looked at first.
    // -20..80 moves by 20 and keeps its size.
    auto shift = [](float lo, float hi, float extent) {
        if (lo < 0)
            return -lo;
        if (hi - extent > 0)
            return -(hi - extent);
        return 0.0f;
    };
    const float dx = shift(r->x0, r->x1, screen.x), dy = shift(r->y0, r->y1, screen.y);
    // The clamps matter for a rect larger than the screen, which no shift can fit: -50..850 on a
    // screen of 800 moves to 0..900 and is then cut to 0..800.
    r->x0 = std::max(r->x0 + dx, 0.0f);
    r->x1 = std::min(r->x1 + dx, screen.x);
    r->y0 = std::max(r->y0 + dy, 0.0f);
    r->y1 = std::min(r->y1 + dy, screen.y);
}

// Step 2: stores the rect, the client and clip rects, and tells the frame, its content and its
// children what changed. False when the frame died on the way.
bool ApplyRect(Frame *frame, Rect2f r, bool steady) {
    ASSERT(MathRectIsValid(r) && "MathRectIsValid(rect)");
    const FrameId id = frame->id;
    FrameRectMember &rect = frame->rect;
    Frame *parent = frame->Parent();
    // Records the rect before KeepOnScreen shifts it, so the index sees the position the placement
    // gave.
    NoteRelativeRect(frame, r, steady);
    if (frame->styles & FRAME_STYLE_TOPLEVEL)
        KeepOnScreen(&r);

    // A rect within kSame of the stored one is not stored, so the comparison stays with the last
    // rect the frame was told about and small steps cannot creep by unnoticed.
    const bool rectSame = RectNear(r, rect.frameRect);
    bool sizeSame = true;
    if (!rectSame) {
        sizeSame = SizeNear(r, rect.frameRect);
        rect.frameRect = r;
        ++FrameCtx().rectChanges;
    }

    Rect2f parentClip;
    FrameRectParentClip(frame, &parentClip);
    // A frame of no width inside the clip still counts as inside: it may not have measured yet.
    const bool outside = std::min(r.x1, parentClip.x1) < std::max(r.x0, parentClip.x0) ||
                         std::min(r.y1, parentClip.y1) < std::max(r.y0, parentClip.y0);
    // The last argument flips the state, hence the test that it differs first; calling this
    // unconditionally would toggle it on each pass.
    if (outside != bool(frame->state & FRAME_STATE_CLIPPED))
        FrameStateChange(frame, 0, 0, FRAME_STATE_CLIPPED);

    FrameInsets insets;
    GetInsets(frame, &insets);
    if (!FrameIdLive(id))
        return false;
    Rect2f client = {r.x0 + insets.left, r.y0 + insets.bottom, r.x1 - insets.right, r.y1 - insets.top};
    // Insets wider than the frame collapse the client area onto its high edge instead of inverting
    // it: 0..10 with insets of 8 and 6 gives 8..4 and then 4..4.
    if (client.x1 < client.x0)
        client.x0 = client.x1;
    if (client.y1 < client.y0)
        client.y0 = client.y1;
    const bool clientSame = RectNear(client, rect.clientRect);
    bool clientSizeChanged = false;
    if (!clientSame) {
        clientSizeChanged = !SizeNear(client, rect.clientRect);
        rect.clientRect = client;
    }

    Rect2f clip;
    // The order of the cases decides. Clipping children or having an offset comes before the
    // toplevel and unclipped styles, so such a frame still intersects its client area with the
    // parent's clip: client 50..300 and clip 0..200 give 50..200. Toplevel and unclipped frames
    // otherwise start afresh from the screen, and the rest inherit the parent's clip.
    if (!parent) {
        clip = ScreenRect();
    } else if ((frame->styles & FRAME_STYLE_CLIP_CHILDREN) || (frame->state & FRAME_STATE_OFFSET)) {
        const Rect2f &pc = parent->rect.clipRect;
        clip = {std::max(client.x0, pc.x0), std::max(client.y0, pc.y0), std::min(client.x1, pc.x1),
                std::min(client.y1, pc.y1)};
    } else if (frame->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED)) {
        clip = ScreenRect();
    } else {
        clip = parent->rect.clipRect;
    }
    // Areas that do not meet give an inverted span, such as 300..200, which becomes the empty
    // 200..200. FrameRectParentClip relies on stored clips not being inverted.
    clip.x0 = std::min(clip.x0, clip.x1);
    clip.y0 = std::min(clip.y0, clip.y1);
    const bool clipSame = RectNear(clip, rect.clipRect);
    if (!clipSame) {
        rect.clipRect = clip;
        ++FrameCtx().rectChanges;
    }

    // Sent even when the rect did not change; sizeSame is then still true and the content is told
    // of a move.
    FrameContentLayoutChange(frame, sizeSame ? CONTENT_CHANGE_FRAME_MOVE : CONTENT_CHANGE_FRAME_SIZE);
    if (!FrameIdLive(id))
        return false;
    if (!clientSame || !clipSame) {
        // A client move after a frame move would only place the layers where they already are.
        if (clientSizeChanged || !sizeSame) {
            FrameContentLayoutChange(frame, clientSizeChanged ? CONTENT_CHANGE_CLIENT_SIZE : CONTENT_CHANGE_CLIENT_MOVE);
            if (!FrameIdLive(id))
                return false;
        }
        // The client and clip rects must be stored by now, because QueueChildren derives the new
        // window from them.
        QueueChildren(frame);
    }

    if (clientSizeChanged || (frame->state & FRAME_STATE_SIZE_INVALID)) {
        // Cleared before the message goes out, so a handler that invalidates the size again is not
        // undone and gets another step.
        FrameStateChange(frame, 0, FRAME_STATE_SIZE_INVALID, 0);
        const Rect2f &c = rect.clientRect, &f = rect.frameRect;
        // The second member is the frame rect seen from the client corner: a frame of 0..100 with
        // a client area of 10..90 is passed as -10..90.
        FrameMsgSize size = {Extent(c), {f.x0 - c.x0, f.y0 - c.y0, f.x1 - c.x0, f.y1 - c.y0}};
        FrameDispatch(frame, FRAME_MSG_SIZE, &size, nullptr);
        if (!FrameIdLive(id))
            return false;
    }
    // A first layout sends the move even if the rect equals the initial one, so that a frame
    // learns its position at least once. The parent is read anew because handlers have run since
    // the top of the function.
    if ((!rectSame || !(frame->state & FRAME_STATE_LAID_OUT)) && frame->Parent()) {
        const Rect2f &pc = frame->Parent()->rect.clientRect, &f = rect.frameRect;
        FrameMsgMove move = {{f.x0 - pc.x0, f.y0 - pc.y0}, Extent(f), Extent(pc)};
        FrameDispatch(frame, FRAME_MSG_MOVE, &move, nullptr);
        if (!FrameIdLive(id))
            return false;
    }
    return true;
}

// One queued frame's step of the pass: its rect, then its anchored children. False when the
// frame died on the way.
bool LayOut(Frame *frame) {
    // Caught up before any handler runs; otherwise a handler asking for this frame's rect would
    // find it stale and start the same step again from inside.
    if (const Frame *parent = frame->Parent())
        frame->rect.parentEpoch = parent->rect.childEpoch;
    Rect2f r;
    bool steady;
    if (!ComputeRect(frame, &r, &steady) || !ApplyRect(frame, r, steady) || !FrameLayoutArrange(frame))
        return false;
    // Set only after the whole step succeeded. FrameLayoutUpdate skips children of a frame without
    // it, so they do not compute rects from a parent that has none yet.
    if (!(frame->state & FRAME_STATE_LAID_OUT))
        FrameStateChange(frame, FRAME_STATE_LAID_OUT, 0, 0);
    return true;
}

// The frame, laid out first when stale; null when it died on the way.
Frame *ResolveFresh(FrameId frameId) {
    return FrameRectFresh(Resolve(frameId));
}

Frame *ResolveFreshOrRoot(FrameId frameId) {
    return frameId ? ResolveFresh(frameId) : ResolveOrRoot(0);
}

void RelayoutTree(Frame *frame) {
    FrameStateChange(frame, 0, FRAME_STATE_LAID_OUT, 0);
    // Zeroed rects make the comparisons in ApplyRect come out as changed for any frame with a real
    // extent or position, so sizes, moves and child queueing are sent again.
    frame->rect.clientRect = frame->rect.clipRect = frame->rect.frameRect = {};
    ++FrameCtx().rectChanges;
    // Queued before the recursion: a child taken from the queue ahead of its parent would be
    // skipped, since the parent has just lost FRAME_STATE_LAID_OUT.
    FrameRectQueue(frame);
    for (FrameId c = FrameGetRelative(frame->id, FRAME_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(frame->id, FRAME_REL_NEXT_SIBLING, c))
        RelayoutTree(FrameIdGetObject(c));
}

}  // namespace

// ---- the record and its hooks ----------------------------------------------------------------------

void FrameRectConstruct(Frame *frame) {
    FrameHookTrace("rect");
    // The queue links the rect member, not the frame; FrameLayoutUpdate gets back to the frame
    // through this pointer, so it has to be set before the frame is queued.
    frame->rect.owner = frame;
    FrameRectQueue(frame);
}

void FrameRectInvalidateParent(Frame *frame) {
    InvalidateParentByStyle(frame);
}

void FrameRectQueue(Frame *frame) {
    // Outside freshening, queueing does not make the frame stale: a query before the next pass
    // still returns the rect of the previous layout. Only while s_freshening is set does the frame
    // also get an outdated epoch, so that a query lays it out right away.
    frame->rect.queueLink.InsertBefore(&frame->ctx->layoutQueue);
    if (s_freshening)
        if (const Frame *parent = frame->Parent())
            frame->rect.parentEpoch = parent->rect.childEpoch - 1;
}

// Callers must go on with the returned pointer and not the one they passed in, since the layout
// steps may destroy the frame; the result is then null.
Frame *FrameRectFresh(Frame *frame) {
    if (!Stale(frame))
        return frame;
    // The chain up to the root; laid out from the highest stale frame down. A frame below it
    // needs its step when its parent's move queued it or left it stale. A tree on its way out
    // answers as it stands.
    std::vector<FrameId> chain;
    // Ids are collected instead of pointers because a step may destroy frames further down the
    // chain. chain[0] is the frame itself, the last entry is a child of the root, and the root is
    // left out as it cannot be stale.
    for (const Frame *f = frame; f->Parent(); f = f->Parent()) {
        if (f->state & FRAME_STATE_DESTROYING)
            return frame;
        chain.push_back(f->id);
    }
    // Searches from the root's end for the highest frame that is stale itself. With four entries
    // and index 2 stale, top ends at 2 and the loop below handles 2, 1 and 0. Stale() was true, so
    // there is one to find.
    size_t top = chain.size();
    while (top-- > 0 && !DirectlyStale(FrameIdFind(chain[top]))) {
    }
    for (size_t i = top + 1; i-- > 0;) {
        Frame *f = FrameIdFind(chain[i]);
        if (!f)
            return nullptr;
        if (i != top && !DirectlyStale(f) && !f->rect.queueLink.IsLinked())
            continue;
        // This call does the step the pass would have done, so the pending entry is dropped;
        // handlers may still queue the frame again during LayOut.
        f->rect.queueLink.Unlink();
        // A counter and not a flag, because a handler run by LayOut can ask for another stale
        // frame and nest this function.
        ++s_freshening;
        LayOut(f);
        --s_freshening;
    }
    return FrameIdFind(chain[0]);
}

// False means the index cannot answer and the caller has to go through the children itself; out is
// then untouched. The index is neither built nor refreshed here.
bool FrameRectChildrenInView(Frame *frame, std::vector<Frame *> *out) {
    const FrameRectMember &rect = frame->rect;
    if (frame->relation.childCount < kIndexedChildren || !rect.windowValid || !rect.index || rect.index->dirty ||
        !(frame->state & FRAME_STATE_LAID_OUT) || Stale(frame))
        return false;
    static thread_local std::vector<FrameChildIndex::Entry> s_found;
    s_found.assign(rect.index->others.begin(), rect.index->others.end());
    AppendInWindow(*rect.index, rect.childWindow, &s_found);
    // When more than half the children are found, sorting them gains little over a full walk: of
    // 40 children, 20 are still returned and 21 are not.
    if (s_found.size() * 2 > frame->relation.childCount)
        return false;
    std::sort(s_found.begin(), s_found.end(),
              [](const FrameChildIndex::Entry &a, const FrameChildIndex::Entry &b) { return a.depth < b.depth; });
    out->clear();
    for (const FrameChildIndex::Entry &e : s_found)
        out->push_back(e.child);
    return true;
}

// Ids are gathered first because freshening runs handlers that can change the tree. Parents come
// before their children in the list, frames destroyed meanwhile are skipped, and frames added
// meanwhile are not visited.
void FrameRectFreshTree(FrameId frameId) {
    std::vector<FrameId> ids;
    std::vector<Frame *> stack = {Resolve(frameId)};
    while (!stack.empty()) {
        Frame *f = stack.back();
        stack.pop_back();
        ids.push_back(f->id);
        for (Frame *c = FrameTreeGetRelative(f, FRAME_REL_FIRST_SIBLING, nullptr, nullptr); c;
             c = FrameTreeGetRelative(f, FRAME_REL_NEXT_SIBLING, c, nullptr))
            stack.push_back(c);
    }
    for (FrameId id : ids)
        if (Frame *f = FrameIdFind(id))
            FrameRectFresh(f);
}

// ---- placement ----------------------------------------------------------------------------------------

void FrameSetRect(FrameId frameId, const Coord2f *pos, const Coord2f *size) {
    FrameSetRectAnchored(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameSetRectAnchored(FrameId frameId, const Coord2f *pos, const Coord2f *size, u32 anchorFlags) {
    Frame *frame = Resolve(frameId);
    ASSERT(pos && size);
    // The root's rect is the screen whatever its placement says, so there is nothing to set.
    if (!frame->Parent())
        return;
    const Coord2f parentSize = ParentClientSize(frame);
    FramePlacement &p = frame->rect.placement;
    p.anchorFlags = anchorFlags;
    // The distances are worked out against the parent's present client size; later resizes then
    // act through the anchors. In a parent 200 wide, pos 140 and size 50 anchored right store 60
    // and 10, and when the parent grows to 300 the frame lies at 240..290.
    AxisAnchored(anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, pos->x, size->x, parentSize.x, &p.left, &p.right);
    AxisAnchored(anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, pos->y, size->y, parentSize.y, &p.bottom, &p.top);
    FrameRectQueue(frame);
}

void FrameSetPosition(FrameId frameId, const Coord2f *pos) {
    Frame *frame = Resolve(frameId);
    ASSERT(pos);
    FramePlacement &p = frame->rect.placement;
    // The size comes from the placement and not from the laid-out rect, so an axis left at zero
    // for measuring stays at zero. The former anchors are replaced by left and bottom.
    const Coord2f size = Extent(PlacementRect(p, ParentClientSize(frame)));
    p = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos->x, pos->y, pos->x + size.x, pos->y + size.y};
    FrameRectQueue(frame);
}

void FrameSetWidth(FrameId frameId, float width) {
    Frame *frame = Resolve(frameId);
    FramePlacement &p = frame->rect.placement;
    AxisExtent(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, width, &p.left, &p.right);
    FrameRectQueue(frame);
}

void FrameSetHeight(FrameId frameId, float height) {
    Frame *frame = Resolve(frameId);
    FramePlacement &p = frame->rect.placement;
    AxisExtent(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, height, &p.bottom, &p.top);
    FrameRectQueue(frame);
}

void FrameSetSize(FrameId frameId, const Coord2f *dims) {
    ASSERT(dims);
    FrameSetWidth(frameId, dims->x);
    FrameSetHeight(frameId, dims->y);
}

void FrameSetPlacement(FrameId frameId, const FramePlacement *placement) {
    Frame *frame = Resolve(frameId);
    ASSERT(placement && "position");
    frame->rect.placement = *placement;
    FrameRectQueue(frame);
}

void FrameGetPlacement(FrameId frameId, FramePlacement *out) {
    Frame *frame = Resolve(frameId);
    ASSERT(out && "position");
    *out = frame->rect.placement;
}

void FrameSetOffset(FrameId frameId, const Coord2f *offset) {
    Frame *frame = Resolve(frameId);
    ASSERT(offset);
    const i32 x = MathRoundToInt(RoundRange(offset->x)), y = MathRoundToInt(RoundRange(offset->y));
    FrameRectMember &rect = frame->rect;
    // The first offset, even one of zero, sets FRAME_STATE_OFFSET, which makes ApplyRect clip the
    // children to the client area; the frame therefore needs a step of its own. Later offsets move
    // only the children.
    const bool first = !(frame->state & FRAME_STATE_OFFSET);
    if (!first && rect.offset[0] == x && rect.offset[1] == y)
        return;
    rect.offset[0] = x;
    rect.offset[1] = y;
    if (first) {
        FrameStateChange(frame, FRAME_STATE_OFFSET, 0, 0);
        FrameRectQueue(frame);
    }
    // The client size has not changed, so a long list can take the indexed path here and queue
    // just the children near the old and new windows.
    QueueChildren(frame);
}

void FrameGetOffset(FrameId frameId, Coord2f *out) {
    Frame *frame = Resolve(frameId);
    ASSERT(out);
    *out = {float(frame->rect.offset[0]), float(frame->rect.offset[1])};
}

void FrameSetDefSize(FrameId frameId, const Coord2u *dims) {
    Frame *frame = Resolve(frameId);
    ASSERT(dims);
    const i16 w = ToI16(dims->x), h = ToI16(dims->y);
    i16 *def = frame->rect.defSize;
    // An unchanged size queues nothing, and zero on an axis hands it back to the form's default.
    // The comparison uses the capped values, so two sizes above 32767 count as the same.
    if (def[0] == w && def[1] == h)
        return;
    def[0] = w;
    def[1] = h;
    FrameRectQueue(frame);
}

void FrameGetDefSize(FrameId frameId, Coord2u *out) {
    Frame *frame = Resolve(frameId);
    ASSERT(out);
    DefSize(frame, out);
}

void FrameSetMaxTrackSize(FrameId frameId, const Coord2u *dims) {
    Frame *frame = Resolve(frameId);
    ASSERT(dims);
    const i16 w = ToI16(dims->x), h = ToI16(dims->y);
    i16 *max = frame->rect.maxTrackSize;
    if (max[0] == w && max[1] == h)
        return;
    max[0] = w;
    max[1] = h;
    FrameRectQueue(frame);
}

void FrameSetMaxSize(FrameId frameId, const Coord2u *dims) {
    FrameSetMaxTrackSize(frameId, dims);
}

void FrameGetMaxTrackSize(FrameId frameId, Coord2u *out) {
    Frame *frame = Resolve(frameId);
    ASSERT(out);
    *out = {u32(frame->rect.maxTrackSize[0]), u32(frame->rect.maxTrackSize[1])};
}

// ---- rects ----------------------------------------------------------------------------------------------

void FrameGetRect(FrameId frameId, Coord2f *outPos, Coord2f *outSize, Coord2f *outViewSize, u32 *outAnchorFlags) {
    const Frame *frame = ResolveFreshOrRoot(frameId);
    // The frame may have died while it was being laid out; the outputs are zeroed so that the
    // caller does not read leftovers.
    if (!frame) {
        for (Coord2f *out : {outPos, outSize, outViewSize})
            if (out)
                *out = {0, 0};
        if (outAnchorFlags)
            *outAnchorFlags = 0;
        return;
    }
    const Rect2f &f = frame->rect.frameRect;
    const Frame *parent = frame->Parent();
    // Measured from the parent's client corner as the frame appears, so the parent's child offset
    // is included and the result can differ from the position that was set.
    if (outPos)
        *outPos = parent ? Coord2f{f.x0 - parent->rect.clientRect.x0, f.y0 - parent->rect.clientRect.y0} : Coord2f{0, 0};
    if (outSize)
        *outSize = Extent(f);
    if (outViewSize)
        *outViewSize = ParentClientSize(frame);
    if (outAnchorFlags)
        *outAnchorFlags = frame->rect.placement.anchorFlags;
}

void FrameGetScreenRect(FrameId frameId, Rect2f *out) {
    ASSERT(out);
    const Frame *frame = ResolveFresh(frameId);
    *out = frame ? frame->rect.frameRect : Rect2f{};
}

void FrameGetClientRect(FrameId frameId, Rect2f *out) {
    ASSERT(out);
    const Frame *frame = ResolveFresh(frameId);
    *out = frame ? frame->rect.clientRect : Rect2f{};
}

void FrameGetClipRect(FrameId frameId, Rect2f *out) {
    ASSERT(out);
    const Frame *frame = ResolveFresh(frameId);
    *out = frame ? frame->rect.clipRect : Rect2f{};
}

void FrameGetInsets(FrameId frameId, FrameInsets *out) {
    ASSERT(out);
    GetInsets(Resolve(frameId), out);
}

void FrameRectFormParentSize(const Frame *frame, Coord2u *out) {
    // Uses the client rect as stored, without freshening the parent. The clamp below it keeps
    // negative or huge sizes out of the unsigned rounding.
    const Coord2f size = ParentClientSize(frame);
    *out = {MathRoundToUnsigned(std::clamp(size.x, 0.0f, kRoundLimit)),
            MathRoundToUnsigned(std::clamp(size.y, 0.0f, kRoundLimit))};
}

void FrameRectParentClip(const Frame *frame, Rect2f *out) {
    const Frame *parent = frame->Parent();
    if (!parent || (frame->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))) {
        *out = ScreenRect();
        return;
    }
    // Siblings ask one after the other for the same clip: keep the last answer.
    struct Snapped {
        // Starts inverted, which no clip stored by ApplyRect is, so the first lookup misses and
        // fills the entry.
        Rect2f clip = {1, 1, 0, 0};
        float pixelSize = 0;
        Rect2f out;
    };
    static thread_local Snapped s_last;
    const Rect2f &clip = parent->rect.clipRect;
    const float pixelSize = FrameCtx().pixelSize;
    // The pixel size is part of the key because the same clip snaps differently on another grid.
    // The clip is compared bit by bit; a needless miss costs just one more snap.
    if (memcmp(&clip, &s_last.clip, sizeof(clip)) != 0 || pixelSize != s_last.pixelSize) {
        FrameSnapOutward(&s_last.out, &clip);
        s_last.clip = clip;
        s_last.pixelSize = pixelSize;
    }
    *out = s_last.out;
}

// ---- the pass -------------------------------------------------------------------------------------------

void FrameLayoutUpdate() {
    FrameHookTrace("layout update");
    FrameLink &queue = FrameCtx().layoutQueue;
    while (queue.IsLinked()) {
        FrameLink *head = queue.next;
        // Taken off the queue before its step, so that a handler can put the same frame back at
        // the tail. The loop runs until the queue is empty and so also covers what the steps add;
        // a handler that requeues its frame unconditionally would keep it running.
        head->Unlink();
        Frame *frame = FrameLinkOwner<FrameRectMember, &FrameRectMember::queueLink>(head)->owner;
        const Frame *parent = frame->Parent();
        // Without a laid-out parent there is no client area to place the frame in. It is dropped
        // from the queue here, and the parent's step queues its children when its client or clip
        // rect changes.
        if (parent && !(parent->state & FRAME_STATE_LAID_OUT))
            continue;
        LayOut(frame);
    }
}

void FrameRelayoutAll() {
    FrameHookTrace("relayout all");
    if (FrameCtx().root)
        RelayoutTree(FrameCtx().root);
}

void FrameInvalidateLayout(FrameId frameId) {
    Frame *frame = Resolve(frameId);
    Frame *parent = frame->Parent();
    if (parent) {
        // Frames whose parent's layout depends on them pass the request upward first, so the
        // notifications run from the topmost such ancestor down to this frame.
        if (frame->styles & FRAME_STYLE_PARENT_LAYOUT) {
            FrameInvalidateLayout(parent->id);
            if (!FrameIdLive(frameId))
                return;
        }
        if ((frame->styles & FRAME_STYLE_PARENT_SIZE) && FrameIdLive(parent->id)) {
            FrameStateChange(parent, FRAME_STATE_SIZE_INVALID, 0, 0);
            FrameRectQueue(parent);
        }
    }
    FrameNotifyObject(frame, FRAME_NOTIFY_RESIZE, nullptr, nullptr);
    if (!FrameIdLive(frameId))
        return;
    const Coord2f size = Extent(PlacementRect(frame->rect.placement, ParentClientSize(frame)));
    Coord2f form = {0, 0};
    if (size.x == 0 || size.y == 0) {
        Coord2u parentSize;
        FrameRectFormParentSize(frame, &parentSize);
        if (!FrameFormControlSize(frame, &parentSize, &form))
            form = {0, 0};
    }
    // Only a frame with an axis that neither placement nor form settles depends on its content.
    // 120 x 0 with a form height of 24 is not queued; without a form height it is.
    if ((size.x == 0 && form.x == 0) || (size.y == 0 && form.y == 0))
        FrameRectQueue(frame);
}

void FrameInvalidateSize(FrameId frameId) {
    Frame *frame = Resolve(frameId);
    // Asks for a size message although the size may stay the same; ApplyRect clears the state when
    // it sends it.
    FrameStateChange(frame, FRAME_STATE_SIZE_INVALID, 0, 0);
    FrameRectQueue(frame);
}

// ---- points, snapping and hit tests ----------------------------------------------------------------

void FrameMapPoint(Coord2f *out, FrameId srcFrameId, const Coord2f *point, FrameId dstFrameId) {
    ASSERT(out && point);
    // Zero stands for the root on either side, so passing zero twice also trips this.
    ASSERT(srcFrameId != dstFrameId && "srcFrameId != dstFrameId");
    const Frame *srcFrame = ResolveFreshOrRoot(srcFrameId);
    const Frame *dstFrame = srcFrame ? ResolveFreshOrRoot(dstFrameId) : nullptr;
    // The destination's step may have ended the source.
    if (!dstFrame || (srcFrameId && !FrameIdLive(srcFrameId))) {
        *out = *point;
        return;
    }
    // Goes through screen coordinates: with client corners at (100, 50) and (30, 20), the point
    // (5, 5) becomes (75, 35). If either frame is gone, the point is handed back unchanged.
    const Rect2f &src = srcFrame->rect.clientRect, &dst = dstFrame->rect.clientRect;
    *out = {point->x + src.x0 - dst.x0, point->y + src.y0 - dst.y0};
}

void FrameNormalToPoint(Coord2f *out, FrameId frameId, const Coord2f *norm) {
    ASSERT(out && norm);
    // Maps -1..1 onto the client area, with 0 at the centre: 0.5 on a width of 200 gives 150. The
    // stored rect is used without freshening it.
    const Coord2f size = Extent(Resolve(frameId)->rect.clientRect);
    *out = {(norm->x + 1) / 2 * size.x, (norm->y + 1) / 2 * size.y};
}

void FramePointToNormal(Coord2f *out, FrameId frameId, const Coord2f *point) {
    ASSERT(out && point);
    const Coord2f size = Extent(Resolve(frameId)->rect.clientRect);
    // An empty client area has no scale: its points map to the centre.
    *out = {size.x > 0 ? point->x / size.x * 2 - 1 : 0, size.y > 0 ? point->y / size.y * 2 - 1 : 0};
}

void FrameSnapPoint(Coord2f *dst, const Coord2f *src) {
    ASSERT(dst && src);
    const float p = FrameCtx().pixelSize;
    *dst = {MathRound(RoundRange(src->x / p)) * p, MathRound(RoundRange(src->y / p)) * p};
}

float FrameSnapCeil(float value) {
    return SnapCeilBy(value, FrameCtx().pixelSize);
}

// Rounding the four edges the same way keeps rects that share an edge joined. FrameSnapOutward
// would make them overlap, so it is meant for clips, which must not lose a partly covered pixel.
void FrameSnapRect(Rect2f *dst, const Rect2f *src) {
    ASSERT(dst && src);
    *dst = {FrameSnapCeil(src->x0), FrameSnapCeil(src->y0), FrameSnapCeil(src->x1), FrameSnapCeil(src->y1)};
}

void FrameSnapOutward(Rect2f *dst, const Rect2f *src) {
    const float p = FrameCtx().pixelSize;
    *dst = {SnapFloor(src->x0, p), SnapFloor(src->y0, p), SnapCeilBy(src->x1, p), SnapCeilBy(src->y1, p)};
}

int FrameRectHitTest(Frame *frame, const Coord2f *point) {
    frame = FrameRectFresh(frame);
    if (!frame)
        return 0;
    Rect2f clip;
    FrameRectParentClip(frame, &clip);
    // The low edges belong to the rect and the high edges do not, so a point on the border between
    // two neighbours hits one of them.
    auto inside = [point](const Rect2f &r) {
        return point->x >= r.x0 && point->x < r.x1 && point->y >= r.y0 && point->y < r.y1;
    };
    if (!inside(clip))
        return 0;
    const FrameId id = frame->id;
    const Rect2f &f = frame->rect.frameRect;
    // The rect gives just the starting answer. The frame is asked even when the point lies outside
    // its rect, so within the parent's clip a handler can claim more than its rect, or less.
    int hit = inside(f) ? 1 : 0;
    FrameMsgHitTest test = {{point->x - f.x0, point->y - f.y0}, Extent(f), &hit};
    FrameDispatch(frame, FRAME_MSG_HIT_TEST, &test, &hit);
    if (!FrameIdLive(id))
        return 0;
    // Only a plain 1 is refined by the client test; any other value the first handler stored is
    // returned as it is. The point is now relative to the client corner.
    if (hit == 1) {
        const Rect2f &c = frame->rect.clientRect;
        test = {{point->x - c.x0, point->y - c.y0}, Extent(c), &hit};
        FrameDispatch(frame, FRAME_MSG_HIT_TEST_CLIENT, &test, &hit);
        if (!FrameIdLive(id))
            return 0;
    }
    return hit;
}

int FrameHitTest(FrameId frameId, const Coord2f *point) {
    ASSERT(point);
    return FrameRectHitTest(Resolve(frameId), point);
}
