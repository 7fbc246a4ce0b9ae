// The scroll view: a page in a holder that the scroll bars' positions offset, an optional header,
// and the bars made while the page outgrows the room.
#include <math.h>

#include <algorithm>

#include "Engine/Controls/CtlScroll.h"

namespace {

// Keeps a page inside a holder frame and scrolls it by offsetting the holder, with an optional
// header and with scroll bars made or destroyed as the page's measured size demands. A size change
// runs Layout, which measures, places every part, hands the bars their ranges and ends by moving
// the page. The bars hold the scroll positions: notifications and position messages change a bar
// first, and MovePage then reads it back. Rectangles are anchored at the bottom left with y
// growing upwards, while vertical positions count from the page's top. The exported functions only
// wrap messages, and those the view does not know go on to the page.
enum : u32 { kHolder = 0, kHeader = 1, kHBar = 2, kVBar = 3 };
constexpr float kBarGap = 4;
// The page may exceed the room by this much before a bar is made, so float rounding alone raises
// none: in a room of 300, a page of 300.05 gets no bar and one of 300.2 does.
constexpr float kFitTolerance = 0.1f;
constexpr u32 kChildStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;

// State of one view, allocated in Create, kept in the frame's param slot and deleted on
// FRAME_MSG_DESTROY. Code that calls out must check that the frame is still valid before it uses
// this again.
struct CtlView {
    // Distance of one arrow or wheel step, and the overlap kept when scrolling by a page.
    i32 lineStep = 32;
    FrameId frame = 0;
    // Hides the bars without removing them: hidden bars still take their room and keep their
    // positions, but the wheel is switched off.
    u32 barsVisible = 1;
};

// Works only between Create and the destroy message, because the slot is empty outside that span.
CtlView *View(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<CtlView *>(*hdr->param);
}

FrameId Holder(FrameId view) {
    return FrameGetChild(view, kHolder);
}
// Gives 0 while the holder or the page is missing, which callers take as nothing to lay out,
// measure or forward to.
FrameId Page(FrameId view) {
    const FrameId holder = Holder(view);
    return holder ? FrameGetChild(holder, 0) : 0;
}

bool HScrolls(FrameId view) {
    return FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
}
bool VScrolls(FrameId view) {
    return FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
}

// An absent bar reads as all zeros, so callers need not ask first whether the page scrolls on that
// axis.
CtlScrollState BarState(FrameId bar) {
    CtlScrollState state = {};
    if (!bar)
        return state;
    CtlScrollRange range = {};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &state.size);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &state.pos);
    CtlScrollGetRange(bar, &range);
    state.min = range.min;
    state.max = range.max;
    return state;
}

i32 BarPos(FrameId bar) {
    i32 pos = 0;
    if (bar)
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return pos;
}

// The page follows the bars.
void MovePage(FrameId view) {
    const FrameId holder = Holder(view);
    if (!holder)
        return;
    // Scrolling right moves the page left, hence the minus; scrolling down moves it up, which is
    // positive here. A missing bar counts as position 0, so an axis that lost its bar returns to
    // its start.
    const Coord2f offset = {-float(BarPos(FrameGetChild(view, kHBar))), float(BarPos(FrameGetChild(view, kVBar)))};
    FrameSetOffset(holder, &offset);
}

void Place(FrameId frame, float x, float y, float w, float h) {
    const Coord2f pos = {x, y}, size = {w, h};
    FrameSetRectAnchored(frame, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// The value rides in the message's data pointer. Some callers pass the address of a local range,
// which lives only until the send returns.
void Send(FrameId frame, u32 msgId, uintptr_t value) {
    FrameSendMsg(frame, msgId, reinterpret_cast<void *>(value), nullptr);
}

// The page's notifications pass up from the holder.
int HolderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The view repeats this for the holder's notifications, so a page's notification reaches
        // the view's parent in two hops.
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            FrameNotify(hdr->frameId, notify->notifyId, notify->notifyData, notify->notifyParam);
        // Whoever received the notification may have destroyed the frame, and then the default
        // handling must not run.
        if (!FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Replaces whatever holds the code. The old child goes first, since lookups are by code and two
// children would share it. The child data must not be null.
FrameId CreateChild(FrameId parent, u32 code, const CtlViewChild *child) {
    ASSERT(child && "data");
    if (const FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    return FrameCreate(parent, child->styles | kChildStyles, code, child->proc, child->createParam, nullptr);
}

// Makes, keeps or removes a bar; the bar when wanted.
FrameId UpdateBar(CtlView *view, u32 code, bool wanted, FrameProc skin) {
    FrameId bar = FrameGetChild(view->frame, code);
    if (!wanted) {
        if (bar)
            FrameDestroy(bar);
        return 0;
    }
    if (!bar) {
        const u32 styles = FRAME_STYLE_PARENT_SIZE | (code == kHBar ? u32(CTL_SCROLL_STYLE_HORZ) : 0u);
        bar = FrameCreate(view->frame, styles, code, CtlScrollProc, nullptr, nullptr);
        // The skin is added only when a bar is made, so a bar that survives a layout keeps the
        // class it began with.
        if (bar && FrameIsValid(bar) && skin)
            FrameAddClass(bar, skin, 0);
    }
    if (bar && FrameIsValid(bar))
        FrameShow(bar, view->barsVisible != 0);
    // Making, skinning or showing the bar may have ended it; 0 lets Layout carry on as if there
    // were none.
    return bar && FrameIsValid(bar) ? bar : 0;
}

// An axis that scrolls is passed as 0, meaning no limit, so the page reports its natural length
// there. With only a vertical bar and a room of 400 by 300 the limit is {400, 0}: the width is
// bound, the height is free.
void MeasurePage(FrameId page, FrameId view, const Rect2f &room, Coord2f *out) {
    const Coord2f limit = {HScrolls(view) ? 0 : room.x1 - room.x0, VScrolls(view) ? 0 : room.y1 - room.y0};
    FrameMeasure(out, page, &limit);
}

// Room is cut away in a fixed order: vertical bar, horizontal bar, header. Each step sees what the
// earlier ones left, and the holder gets the rest. Without a page nothing is placed.
void Layout(CtlView *view, const Coord2f &client) {
    const FrameId id = view->frame;
    const FrameId page = Page(id);
    if (!page)
        return;
    const float w = client.x, h = client.y;
    Rect2f room = {0, 0, w, h};
    const FrameId header = FrameGetChild(id, kHeader);
    // A hidden header takes no room and is not placed.
    const bool headerShown = header && FrameIsShown(header);
    Coord2f headerSize = {0, 0};
    if (headerShown) {
        const Coord2f limit = {w, 0};
        FrameMeasure(&headerSize, header, &limit);
        room.y1 -= headerSize.y;
    }
    Coord2f pageSize;
    MeasurePage(page, id, room, &pageSize);
    // The room starts over from the full client area so that bars are cut before the header. If no
    // bar is made it ends equal to this copy: a client of 400 by 300 with a header of 40 gives 400
    // by 260 both times, and the second measure is skipped.
    const Rect2f measuredRoom = room;
    room = {0, 0, w, h};

    // The old size and bar states must be read here, because the steps below may destroy the bars
    // and resize the page.
    Coord2f before;
    FrameGetRect(page, nullptr, &before, nullptr, nullptr);
    CtlViewPageResized resized = {};
    resized.pageBefore = before;
    resized.hBefore = BarState(FrameGetChild(id, kHBar));
    resized.vBefore = BarState(FrameGetChild(id, kVBar));

    // Asked through a message to the view's own frame so that a class on top can name a skin;
    // unanswered, it stays null and the bars are left plain.
    FrameProc skin = nullptr;
    FrameSendMsg(id, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &skin);
    // If the message ended the view, its state was deleted with it, so nothing below may run.
    if (!FrameIsValid(id))
        return;
    const bool always = FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ALWAYS);

    const bool wantV = VScrolls(id) && (always || pageSize.y > room.y1 - room.y0 + kFitTolerance);
    const FrameId vbar = UpdateBar(view, kVBar, wantV, skin);
    if (vbar) {
        Coord2f size;
        const Coord2f limit = {0, h};
        FrameMeasure(&size, vbar, &limit);
        // The bar and its gap come off the side it sits on. A bar 16 wide on the right of a client
        // 400 wide leaves x from 0 to 380.
        if (FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT)) {
            Place(vbar, room.x0, 0, size.x, h);
            room.x0 += size.x + kBarGap;
        } else {
            Place(vbar, room.x1 - size.x, 0, size.x, h);
            room.x1 -= size.x + kBarGap;
        }
    }
    // Decided after the vertical bar, whose width counts: a page 390 wide fits in 400 but not in
    // the 380 left beside that bar.
    const bool wantH = HScrolls(id) && (always || pageSize.x > room.x1 - room.x0 + kFitTolerance);
    const FrameId hbar = UpdateBar(view, kHBar, wantH, skin);
    if (hbar) {
        Coord2f size;
        const float width = room.x1 - room.x0;
        const Coord2f limit = {width, 0};
        FrameMeasure(&size, hbar, &limit);
        // With y growing upwards, the top bar hangs from y1 and the bottom bar stands on y0. Both
        // span only the width the vertical bar left.
        if (FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP)) {
            Place(hbar, room.x0, room.y1 - size.y, width, size.y);
            room.y1 -= size.y + kBarGap;
        } else {
            Place(hbar, room.x0, room.y0, width, size.y);
            room.y0 += size.y + kBarGap;
        }
    }
    // Placed after the bars, so the header sits beside the vertical bar and below a horizontal bar
    // on top.
    if (headerShown) {
        Place(header, room.x0, room.y1 - headerSize.y, room.x1 - room.x0, headerSize.y);
        room.y1 -= headerSize.y;
    }
    // A bar took room the first measure had: measure again in what is left.
    if (room.x0 != measuredRoom.x0 || room.x1 != measuredRoom.x1 || room.y0 != measuredRoom.y0 ||
        room.y1 != measuredRoom.y1)
        MeasurePage(page, id, room, &pageSize);
    const float roomW = room.x1 - room.x0, roomH = room.y1 - room.y0;
    // The range covers the whole page and the size is the visible part. Rounding the page up keeps
    // its last fraction in range: 1000.3 gives a maximum of 1001. The room is clamped at 0 because
    // a negative length would turn into a huge unsigned size.
    if (vbar) {
        const CtlScrollRange range = {0, i32(ceilf(pageSize.y))};
        Send(vbar, CTL_SCROLL_MSG_SET_RANGE, uintptr_t(&range));
        Send(vbar, CTL_SCROLL_MSG_SET_SIZE, u32(lroundf(std::max(roomH, 0.0f))));
    }
    if (hbar) {
        const CtlScrollRange range = {0, i32(ceilf(pageSize.x))};
        Send(hbar, CTL_SCROLL_MSG_SET_RANGE, uintptr_t(&range));
        Send(hbar, CTL_SCROLL_MSG_SET_SIZE, u32(lroundf(std::max(roomW, 0.0f))));
    }
    const FrameId holder = Holder(id);
    Place(holder, room.x0, room.y0, roomW, roomH);
    const float x = FrameTestStyles(id, CTL_VIEW_STYLE_ALIGN_RIGHT) && pageSize.x < roomW ? roomW - pageSize.x : 0;
    // A page taller than the room starts below the holder's floor so that its top edge shows at
    // position 0: 1000 in a room of 300 gives y = -700, and a scroll position of 700 lifts its
    // bottom edge to 0. A shorter page hangs from the top unless aligned to the bottom.
    const float y = FrameTestStyles(id, CTL_VIEW_STYLE_ALIGN_BOTTOM) && pageSize.y < roomH ? 0 : roomH - pageSize.y;
    Place(page, x, y, pageSize.x, pageSize.y);
    // Must follow the new ranges and sizes, since the offset is read back from the bars as they
    // now stand.
    MovePage(id);
    // The view takes the wheel only while there is a visible bar to scroll.
    const bool shown = view->barsVisible && (vbar || hbar);
    FrameSetMouseFlags(id, shown ? u32(FRAME_MOUSE_WHEEL) : 0u, shown ? 0u : u32(FRAME_MOUSE_WHEEL));
    // Sent last, because a listener may destroy the view; nothing after it touches the state. Bars
    // that are gone report zeros.
    if (pageSize.x != before.x || pageSize.y != before.y) {
        resized.pageAfter = pageSize;
        resized.hAfter = BarState(hbar);
        resized.vAfter = BarState(vbar);
        FrameNotify(id, CTL_VIEW_NOTIFY_PAGE_RESIZED, &resized, nullptr);
    }
}

// A bar's notification: steps and pages scroll smoothly, a position is taken at once.
void BarNotify(CtlView *view, FrameId bar, u32 notifyId, void *notifyData) {
    u32 size = 0;
    switch (notifyId) {
    // Steps only ask the bar to scroll. The page itself moves when the bar reports its position
    // below.
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: Send(bar, CTL_SCROLL_MSG_SCROLL_BY, uintptr_t(view->lineStep)); break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: Send(bar, CTL_SCROLL_MSG_SCROLL_BY, uintptr_t(-view->lineStep)); break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
    case CTL_SCROLL_NOTIFY_PAGE_BACK: {
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
        // One line step stays in sight from page to page: a size of 300 with a step of 32 scrolls
        // by 268. The 64-bit type keeps the difference signed, as the size is unsigned.
        const i64 amount = i64(size) - view->lineStep;
        const i64 signedAmount = notifyId == CTL_SCROLL_NOTIFY_PAGE_FORWARD ? amount : -amount;
        Send(bar, CTL_SCROLL_MSG_SCROLL_BY, uintptr_t(intptr_t(signedAmount)));
        break;
    }
    // The data pointer holds the position itself. It is stored in the bar before the page moves,
    // because MovePage reads the bar.
    case CTL_SCROLL_NOTIFY_POS:
        Send(bar, CTL_SCROLL_MSG_SET_POS, uintptr_t(notifyData));
        MovePage(view->frame);
        break;
    default:
        break;
    }
}

// Ignored while the axis has no bar, so a position set before the page outgrows the room is not
// remembered.
void SetPos(CtlView *view, u32 code, i32 pos) {
    const FrameId bar = FrameGetChild(view->frame, code);
    if (!bar || BarPos(bar) == pos)
        return;
    Send(bar, CTL_SCROLL_MSG_SET_POS, uintptr_t(intptr_t(pos)));
    MovePage(view->frame);
}

// Brings a part of the page into sight on each axis that has a bar. The rectangle must be ordered;
// its edges are rounded outwards so that no fraction of it is left out.
void SetScrollRect(CtlView *view, const Rect2f *rect) {
    ASSERT(rect && rect->x0 <= rect->x1 && rect->y0 <= rect->y1 && "MathRectIsValid(data)");
    if (const FrameId hbar = FrameGetChild(view->frame, kHBar)) {
        const CtlScrollRange range = {i32(floorf(rect->x0)), i32(ceilf(rect->x1))};
        Send(hbar, CTL_SCROLL_MSG_SHOW_RANGE, uintptr_t(&range));
    }
    if (const FrameId vbar = FrameGetChild(view->frame, kVBar)) {
        CtlScrollRange bounds;
        CtlScrollGetRange(vbar, &bounds);
        // The rectangle's y counts from the page's bottom and the bar from its top, so the ends
        // swap: with a maximum of 1000, y from 100 to 150 becomes 850 to 900.
        const CtlScrollRange range = {i32(i64(bounds.max) - i64(ceilf(rect->y1))),
                                      i32(i64(bounds.max) - i64(floorf(rect->y0)))};
        Send(vbar, CTL_SCROLL_MSG_SHOW_RANGE, uintptr_t(&range));
    }
}

// The view's own messages; true when handled.
bool ViewMessage(CtlView *view, u32 msgId, void *msgData, void *result) {
    const FrameId id = view->frame;
    switch (msgId) {
    case CTL_VIEW_MSG_SHOW_HEADER: {
        const FrameId header = FrameGetChild(id, kHeader);
        ASSERT(header && "headerId");
        FrameShow(header, msgData != nullptr);
        // Showing or hiding the header changes the room left for the page, so the layout has to
        // run again.
        FrameInvalidateSize(id);
        return true;
    }
    case CTL_VIEW_MSG_SET_VPOS: SetPos(view, kVBar, i32(intptr_t(msgData))); return true;
    case CTL_VIEW_MSG_SET_HPOS: SetPos(view, kHBar, i32(intptr_t(msgData))); return true;
    case CTL_VIEW_MSG_SET_PAGE:
        CreateChild(Holder(id), 0, static_cast<const CtlViewChild *>(msgData));
        FrameInvalidateSize(id);
        return true;
    case CTL_VIEW_MSG_SET_HEADER:
        CreateChild(id, kHeader, static_cast<const CtlViewChild *>(msgData));
        FrameInvalidateSize(id);
        return true;
    // Needs no new layout: the step is read afresh on each scroll.
    case CTL_VIEW_MSG_SET_LINE_STEP: view->lineStep = i32(intptr_t(msgData)); return true;
    case CTL_VIEW_MSG_SET_SCROLL_RECT: SetScrollRect(view, static_cast<const Rect2f *>(msgData)); return true;
    case CTL_VIEW_MSG_SHOW_SCROLL_BARS:
        // Reaches the bars only in the next layout, when UpdateBar shows or hides them.
        view->barsVisible = msgData != nullptr;
        FrameInvalidateSize(id);
        return true;
    case CTL_VIEW_MSG_GET_VSCROLL:
    case CTL_VIEW_MSG_GET_HSCROLL:
        ASSERT(result && "scrollData");
        *static_cast<CtlScrollState *>(result) =
            BarState(FrameGetChild(id, msgId == CTL_VIEW_MSG_GET_VSCROLL ? kVBar : kHBar));
        return true;
    case CTL_VIEW_MSG_GET_PAGE:
        ASSERT(result && "pageId");
        *static_cast<FrameId *>(result) = Page(id);
        return true;
    case CTL_VIEW_MSG_GET_HEADER:
        ASSERT(result && "headerId");
        *static_cast<FrameId *>(result) = FrameGetChild(id, kHeader);
        return true;
    // Tells CtlViewProc to hand the message on to the page.
    default:
        return false;
    }
}

void Create(const FrameMsgHdr *hdr, void *msgData) {
    const FrameId id = hdr->frameId;
    // Layout places one bar per axis and tests for left and top alone, so opposite edges must not
    // be asked for together.
    ASSERT(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)) &&
           "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(m_frame, "
           "CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
    ASSERT(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP)) &&
           "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(m_frame, "
           "CTL_VIEW_STYLE_SCROLL_ON_TOP))");
    // A filled slot would mean a second create, and overwriting it would leak the first state.
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *view = new CtlView;
    view->frame = id;
    *hdr->param = view;
    // The state is already in the slot, so messages that reach the view while its children are
    // being made can find it.
    const FrameId holder = FrameCreate(id, 0, kHolder, HolderProc, nullptr, nullptr);
    if (!FrameIsValid(holder))
        return;
    FrameSetMouseFlags(holder, 0, 0xFFFFFFFFu);
    // The create parameter arrives as a pointer to the caller's pointer.
    const auto *page = msgData ? *static_cast<CtlViewChild *const *>(msgData) : nullptr;
    // A view may start without a page; CTL_VIEW_MSG_SET_PAGE can supply one later.
    if (page)
        CreateChild(holder, 0, page);
}

}  // namespace

// Cases that break go on to the default procedure, provided the frame has survived them.
int CtlViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete View(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        Layout(View(hdr), static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        // The view asks for its page's size, cut to what is available; 0 on an axis means no
        // limit. Without a page the size is left as it came.
        if (const FrameId page = Page(id)) {
            Coord2f size;
            FrameMeasure(&size, page, &measure->available);
            if (measure->available.x > 0)
                size.x = std::min(size.x, measure->available.x);
            if (measure->available.y > 0)
                size.y = std::min(size.y, measure->available.y);
            *measure->size = size;
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        const i32 step = View(hdr)->lineStep;
        // Only the sign of the wheel value counts: a positive one scrolls back by one line step,
        // 32 by default, and any other scrolls forward.
        const i32 amount = i32(mouse->button) > 0 ? -step : step;
        // The vertical bar takes the wheel when there is one; a view that scrolls sideways only
        // uses its horizontal bar.
        FrameId bar = FrameGetChild(id, kVBar);
        if (!bar)
            bar = FrameGetChild(id, kHBar);
        if (bar)
            Send(bar, CTL_SCROLL_MSG_SCROLL_BY, uintptr_t(intptr_t(amount)));
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Sent on under the view's own frame, so the parent sees the view as the sender and not
        // the inner holder.
        if (notify->controlId == kHolder && notify->notifyId >= FRAME_NOTIFY_EX)
            FrameNotify(id, notify->notifyId, notify->notifyData, notify->notifyParam);
        else if (notify->controlId == kHBar || notify->controlId == kVBar)
            BarNotify(View(hdr), notify->frameId, notify->notifyId, notify->notifyData);
        break;
    }
    default:
        if (hdr->msgId >= FRAME_MSG_EX && !ViewMessage(View(hdr), hdr->msgId, msgData, result)) {
            // Control messages the view does not know belong to the page.
            if (const FrameId page = Page(id))
                FrameSendMsg(page, hdr->msgId, msgData, result);
        }
        break;
    }
    // Notifications and forwarded messages run foreign code that may destroy the view, and the
    // default procedure must not see a dead frame.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

// The flag travels as a null or non-null pointer. The view must already have a header, which the
// handler asserts.
void CtlViewShowHeader(FrameId frameId, bool show) {
    Send(frameId, CTL_VIEW_MSG_SHOW_HEADER, show);
}
// Widening through intptr_t keeps the sign, so a negative position comes back unchanged when the
// handler narrows it.
void CtlViewSetVScrollPos(FrameId frameId, i32 pos) {
    Send(frameId, CTL_VIEW_MSG_SET_VPOS, uintptr_t(intptr_t(pos)));
}
// Destroys the page in place, if any, and makes a new one. The description lives on this stack and
// is read during the send only.
void CtlViewSetPage(FrameId frameId, u32 styles, FrameProc proc, void *createParam) {
    CtlViewChild child = {styles, proc, createParam};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_PAGE, &child, nullptr);
}
void CtlViewSetLineStep(FrameId frameId, i32 step) {
    Send(frameId, CTL_VIEW_MSG_SET_LINE_STEP, uintptr_t(intptr_t(step)));
}
void CtlViewSetHScrollPos(FrameId frameId, i32 pos) {
    Send(frameId, CTL_VIEW_MSG_SET_HPOS, uintptr_t(intptr_t(pos)));
}
void CtlViewSetHeader(FrameId frameId, u32 styles, FrameProc proc, void *createParam) {
    CtlViewChild child = {styles, proc, createParam};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HEADER, &child, nullptr);
}
// The cast only fits the message's untyped pointer; the handler reads the rectangle and does not
// change it.
void CtlViewSetScrollRect(FrameId frameId, const Rect2f *rect) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_SCROLL_RECT, const_cast<Rect2f *>(rect), nullptr);
}
void CtlViewShowScrollBars(FrameId frameId, bool visible) {
    Send(frameId, CTL_VIEW_MSG_SHOW_SCROLL_BARS, visible);
}
// Gives all zeros when the view has no vertical bar at the moment.
void CtlViewGetVScroll(FrameId frameId, CtlScrollState *out) {
    ASSERT(out && "scrollData");
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_VSCROLL, nullptr, out);
}
// Starts at 0 so that the result is defined even if nobody answers the message.
FrameId CtlViewGetPageFrame(FrameId frameId) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_PAGE, nullptr, &page);
    return page;
}
void CtlViewGetHScroll(FrameId frameId, CtlScrollState *out) {
    ASSERT(out && "scrollData");
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HSCROLL, nullptr, out);
}
FrameId CtlViewGetHeaderFrame(FrameId frameId) {
    FrameId header = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HEADER, nullptr, &header);
    return header;
}
