// The placement handle.
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Shared/UiShared.h"

namespace {

// Lays a handle over a sibling frame and turns dragging, resizing and four keys into a new
// placement for that sibling, stored in a window preference. Reposition copies the target's rect
// to the handle, and OnMove copies the handle's rect back to the target. The waiting flag holds
// OnMove off until the target has a size to copy. The target is kept as a child code and looked up
// at each use, so it may be missing at any time.
constexpr u32 kTargetNoCentre = 0x800;   // a target style: anchored to edges only
constexpr float kHandle = 8;

// One per handle frame, held in the frame's parameter word from create to destroy.
struct Placer {
    // Changes together with the update tick registration: Wait sets both and Reposition clears
    // both.
    u32 m_waitingForClientPosition;
    u32 targetCode;
    // The element from the latest non-client state message, 0 at the start. OnMove derives from it
    // which edges stay fixed.
    u32 pressedElement;
    FrameId frameId;
    u32 windowPref;
    // The preference as it was when the handle was created, kept so that it can be put back.
    PrefWindow saved;
};

Placer *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<Placer *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

FrameId Target(const Placer *obj) {
    return FrameGetChild(FrameGetParent(obj->frameId), obj->targetCode);
}

void Wait(Placer *obj) {
    obj->m_waitingForClientPosition = 1;
    FrameRegisterMsg(obj->frameId, FRAME_MSG_UPDATE_TICK);
}

void Reposition(Placer *obj) {
    const FrameId target = Target(obj);
    Coord2f pos = {}, size = {}, view = {};
    if (target)
        FrameGetRect(target, &pos, &size, &view, nullptr);
    // One positive dimension is enough: 0 by 20 counts as laid out, while 0 by 0 waits for the
    // next tick and tries again.
    if (!target || !(size.x > 0 || size.y > 0)) {
        Wait(obj);
        return;
    }
    const float p[2] = {pos.x, pos.y}, s[2] = {size.x, size.y}, v[2] = {view.x, view.y};
    FrameSetRectAnchored(obj->frameId, &pos, &size, UiRectCalcAnchor(p, s, v, FrameTestStyles(target, kTargetNoCentre)));
    // Cleared after the rect is set: as long as the flag stands, OnMove returns early and does not
    // write the handle's rect back to the target.
    obj->m_waitingForClientPosition = 0;
    FrameUnregisterMsg(obj->frameId, FRAME_MSG_UPDATE_TICK);
}

void StorePlacement(const Placer *obj) {
    // What is stored comes from the target, not from the handle, because the target may have taken
    // another size. Without a target the preference stays as it is.
    const FrameId target = Target(obj);
    if (!target)
        return;
    FramePlacement placement;
    FrameGetPlacement(target, &placement);
    PrefWindow window;
    PrefWindowFromPlacement(obj->windowPref, &placement, &window);
    PrefSetWindow(obj->windowPref, &window);
}

// The eight handle squares in element order, in a w x h rect from its lower-left corner.
void HandleRects(float w, float h, Rect2f out[8]) {
    // The order must match the element codes, since the hit test adds the index to
    // UI_CTL_PLACE_TOPLEFT: four corners, then top, right, bottom, left. In a 100 by 50 rect the
    // first square runs from (-4, 46) to (4, 54).
    const Coord2f centres[8] = {{0, h}, {w, h}, {w, 0}, {0, 0}, {w / 2, h}, {w, h / 2}, {w / 2, 0}, {0, h / 2}};
    for (unsigned i = 0; i < 8; ++i)
        out[i] = {centres[i].x - kHandle / 2, centres[i].y - kHandle / 2, centres[i].x + kHandle / 2,
                  centres[i].y + kHandle / 2};
}

void Outline(FrameId id, const Rect2f &rect, u32 color, u32 pattern) {
    const FrameRectOutline outline = {id, rect, color, pattern, 0, nullptr};
    FrameAddRectOutline(&outline);
}

void Paint(const Placer *obj, const FrameMsgPaint *paint) {
    const FrameId id = obj->frameId, target = Target(obj);
    if (!target)
        return;
    if (paint->dirtyLayers & 0x1) {
        const bool focused = FrameHasFocus(id);
        // Focus wins over a tracked element, which wins over the plain grey.
        const u32 color = focused ? 0xFFFFFF00 : paint->trackElement ? 0xFFFFFFFF : 0xFFC8C8C8;
        Rect2f screen;
        FrameGetScreenRect(target, &screen);
        const Coord2f a = {screen.x0, screen.y0}, b = {screen.x1, screen.y1};
        Coord2f ma, mb;
        // The target's rect is in screen coordinates and has to be mapped into the handle's own
        // before it can be drawn here.
        FrameMapPoint(&ma, 0, &a, id);
        FrameMapPoint(&mb, 0, &b, id);
        Outline(id, {ma.x, ma.y, mb.x, mb.y}, color, 0xFFFFFFFF);
        const Rect2f &f = paint->frame;
        const float dw = (mb.x - ma.x) - (f.x1 - f.x0), dh = (mb.y - ma.y) - (f.y1 - f.y0);
        // The handle's own rect is drawn with a broken pattern when its size differs from the
        // target's by more than 8 units in total. Differences of 6 and 6 give 72 and show it; 8
        // and 0 give 64 and do not.
        if (dw * dw + dh * dh > 64)
            Outline(id, f, color, 0x0F0F0F0F);
        if (focused) {
            Rect2f handles[8];
            HandleRects(f.x1 - f.x0, f.y1 - f.y0, handles);
            for (Rect2f r : handles)
                Outline(id, {r.x0 + f.x0, r.y0 + f.y0, r.x1 + f.x0, r.y1 + f.y0}, color, 0xFFFFFFFF);
        }
    }
    if (paint->dirtyLayers & 0x8) {
        const Rect2f &f = paint->frame;
        const Rect2f shifted = {f.x0 + 1, f.y0 + 1, f.x1 + 1, f.y1 + 1};
        FrameAddText(id, FrameGetTitle(target), -1, &shifted, 0, FRAME_TEXT_STYLE_DEFAULT, 64, 0xFFFFFF00, nullptr,
                     nullptr, 3);
    }
}

void OnMove(Placer *obj, const FrameMsgMove *move) {
    if (obj->m_waitingForClientPosition)
        return;
    const FrameId target = Target(obj);
    if (!target)
        return;
    Coord2f measured;
    // The target is asked what it makes of the dragged size. An axis it measures as zero or less
    // takes the handle's size instead.
    FrameMeasure(&measured, target, &move->size);
    const float tw = measured.x > 0 ? measured.x : move->size.x;
    const float th = measured.y > 0 ? measured.y : move->size.y;
    const u32 e = obj->pressedElement;
    const bool left = e == UI_CTL_PLACE_TOPLEFT || e == UI_CTL_PLACE_BOTTOMLEFT || e == UI_CTL_PLACE_LEFT;
    const bool top = e == UI_CTL_PLACE_TOPLEFT || e == UI_CTL_PLACE_TOPRIGHT || e == UI_CTL_PLACE_TOP;
    // The edge opposite the dragged one stays put. With x 10, width 100 and a measured width of
    // 80, a left drag gives x 30 and other drags keep 10. Vertically, a top drag keeps the lower
    // edge, and everything else, a plain move included, keeps the upper one.
    const Coord2f pos = {left ? move->pos.x + move->size.x - tw : move->pos.x,
                         top ? move->pos.y : move->pos.y + move->size.y - th};
    const Coord2f size = {tw, th};
    const float p[2] = {pos.x, pos.y}, s[2] = {tw, th}, v[2] = {move->parentSize.x, move->parentSize.y};
    FrameSetRectAnchored(target, &pos, &size, UiRectCalcAnchor(p, s, v, FrameTestStyles(target, kTargetNoCentre)));
    FrameInvalidateContentLayers(obj->frameId, 0x1);
}

// Shifts one axis of a placement: each distance follows its anchor (lower edge, upper edge, or
// the centre when neither).
void ShiftAxis(u32 flags, u32 lo, u32 hi, float d, float *a, float *b) {
    // Examples for d = 1, as a and b: lower anchor 10, 110 becomes 11, 111; upper 110, 10 becomes
    // 109, 9; both 10, 20 becomes 11, 19; neither 50, 50 becomes 49, 51. The size stays the same
    // in all four.
    const bool hasLo = flags & lo, hasHi = flags & hi;
    *a += hasLo ? d : -d;
    *b += hasLo && !hasHi ? d : (hasHi ? -d : d);
}

// Moves the frame by (dx, dy) from its placement (not its last laid-out rect, which a second key
// before the next layout would find stale).
void Nudge(FrameId frame, float dx, float dy) {
    FramePlacement p;
    FrameGetPlacement(frame, &p);
    ShiftAxis(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, dx, &p.left, &p.right);
    ShiftAxis(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, dy, &p.bottom, &p.top);
    FrameSetPlacement(frame, &p);
}

}  // namespace

// Dispatches the handle's messages. Cases that break go on to FrameDefProc; those that return have
// given the whole answer.
int UiCtlPlaceProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_TOPLEVEL;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        const auto *create = static_cast<const UiCtlPlaceCreate *>(*static_cast<void **>(msgData));
        ASSERT(create && "msg.createParam");
        auto *obj = new Placer{0, create->targetCode, 0, id, create->windowPref, {}};
        *hdr->param = obj;
        // Read before any editing can change the preference. Reposition comes last in this case
        // because it needs the object and may register the update tick.
        PrefGetWindow(obj->windowPref, &obj->saved);
        FrameRegisterMsg(id, UI_MSG_CUSTOMIZE_PLACEMENT);
        FrameRegisterMsg(id, UI_MSG_NET_CANCEL);
        FrameRegisterMsg(id, UI_MSG_PREF_WINDOW_CHANGED);
        // Its handles stand half outside it, and it moves the window from anywhere.
        FrameSetMouseFlags(id, FRAME_MOUSE_HIT_OUTSIDE, 0);
        Reposition(obj);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<Placer *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_UPDATE_TICK: {
        Placer *obj = Obj(hdr);
        ASSERT(obj->m_waitingForClientPosition && "m_waitingForClientPosition");
        Reposition(obj);
        break;
    }
    case FRAME_MSG_PAINT:
        Paint(Obj(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_HIT_TEST: {
        const auto *test = static_cast<const FrameMsgHitTest *>(msgData);
        Rect2f handles[8];
        HandleRects(test->size.x, test->size.y, handles);
        *test->hit = UI_CTL_PLACE_MOVE;
        // The first match wins, so corners take precedence over edges where the squares overlap in
        // a small frame. A point in none of them means a move.
        for (unsigned i = 0; i < 8; ++i) {
            const Rect2f &r = handles[i];
            if (test->point.x >= r.x0 && test->point.x < r.x1 && test->point.y >= r.y0 && test->point.y < r.y1) {
                *test->hit = int(UI_CTL_PLACE_TOPLEFT + i);
                break;
            }
        }
        return 0;
    }
    case FRAME_MSG_NONCLIENT_STATE: {
        Placer *obj = Obj(hdr);
        const auto *state = static_cast<const FrameMsgNonclientState *>(msgData);
        if (state->clickElement)
            FrameSetFocus(id);
        if ((state->value & 1) && state->clickElement == UI_CTL_PLACE_MOVE) {
            // The current visibility is read first and written back last, so that restoring the
            // older record does not also restore its visibility.
            const BOOL visible = PrefGetWindowVisible(obj->windowPref);
            PrefSetWindow(obj->windowPref, &obj->saved);
            PrefSetWindowVisible(obj->windowPref, visible);
        }
        obj->pressedElement = state->clickElement;
        FrameInvalidateContentLayers(id, 0x1);
        break;
    }
    case FRAME_MSG_MOVE:
        OnMove(Obj(hdr), static_cast<const FrameMsgMove *>(msgData));
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END: {
        Placer *obj = Obj(hdr);
        // Brings the handle onto the rect the target really took, which may differ from the
        // dragged one.
        Reposition(obj);
        StorePlacement(obj);
        break;
    }
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = static_cast<const FrameMsgKey *>(msgData)->key;
        // Keys 29 and 30 move by one pixel along x, down and up in value, and 28 and 31 do the
        // same along y. Other keys go to the default handling.
        if (key < 28 || key > 31)
            break;
        Placer *obj = Obj(hdr);
        const float p = FrameGetPixelSize();
        const float dx = key == 29 ? -p : key == 30 ? p : 0;
        const float dy = key == 28 ? -p : key == 31 ? p : 0;
        if (const FrameId target = Target(obj))
            Nudge(target, dx, dy);
        // The handle moves by the same step as the target, so the two stay aligned without a
        // Reposition.
        Nudge(id, dx, dy);
        StorePlacement(obj);
        break;
    }
    case FRAME_MSG_FOCUS:
        FrameInvalidateContent(id);
        break;
    case UI_MSG_PREF_WINDOW_CHANGED: {
        Placer *obj = Obj(hdr);
        const auto *msg = static_cast<const PrefWindowMsg *>(msgData);
        // The handle is realigned on the next update tick, from whatever rect the target has by
        // then. Changes to other preferences are ignored.
        if (msg && msg->pref == obj->windowPref)
            Wait(obj);
        break;
    }
    case UI_MSG_CUSTOMIZE_PLACEMENT:
        // Destroying the frame also ends the object through FRAME_MSG_DESTROY, so this returns
        // without using the id again.
        FrameDestroy(id);
        return 0;
    case UI_MSG_NET_CANCEL:
        FrameShow(id, msgData != nullptr);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
