// Non-client areas: a frame answers the hit test with an element code (caption, edges, corners,
// close button) and the mouse then moves, sizes or closes it without code of its own. Also each
// frame's coded title and hot-key text with their decoded forms.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Coded text and, once the decode is done, its decoded form.
struct TitleText {
    std::u16string coded;
    std::u16string decoded;
    bool done = false;
    // The request handed to TextDecodeAsync, owned by this record. Non-null while the decode is
    // outstanding; DecodeDone or a cancel deletes it.
    struct DecodeRequest *pending = nullptr;
};

// Indices into TitleEntry::texts.
enum : u32 { kTitle = 0, kHotkey = 1 };

struct TitleEntry {
    FrameId frame;
    TitleText texts[2];     // kTitle, kHotkey
};

// Names the text by frame id and index, not by pointer: the titles vector moves its entries when
// one is inserted or erased, so DecodeDone looks the entry up again.
struct DecodeRequest {
    FrameId frame;
    u32 which;
};

// In UI units, compared squared: a move of (3, 3) gives 18 against 16 and starts a drag, while (4,
// 0) gives exactly 16 and does not.
constexpr float kThreshold = 4;
constexpr u32 kButtonLeft = 1;

}  // namespace

struct FrameNonclientState {
    // Both elements and the press data belong to this frame. The pointer is not owned, and
    // FrameNonclientDropTitle asserts that a frame has lost this focus before its titles go.
    Frame *focus = nullptr;
    // The element pressed and not yet released; 0 when there is none.
    u32 clickElement = 0;
    // While the close button is held this follows the mouse, so it can differ from clickElement.
    u32 trackElement = 0;
    Coord2f press = {0, 0};            // fractions of the screen
    float startLeft = 0, startTop = 0; // distances from the parent client's left and top edges
    // The size at the press; 0 in a dimension that the frame sizes itself.
    float startWidth = 0, startHeight = 0;
    bool dragging = false;
    u32 cursor = 0;                    // the standard cursor last set here
    std::vector<TitleEntry> titles;    // sorted by frame
};

namespace {

// Makes the state on first use. Functions that have nothing to do without a state read
// FrameCtx().nonclient instead, which may be null.
FrameNonclientState &S() {
    return FrameModuleState(&FrameContext::nonclient);
}

bool IsResize(u32 element) {
    // Relies on the edge and corner codes being contiguous, from FRAME_HIT_TOPLEFT to
    // FRAME_HIT_LEFT.
    return element >= FRAME_HIT_TOPLEFT && element <= FRAME_HIT_LEFT;
}
bool IsLeft(u32 e) {
    return e == FRAME_HIT_TOPLEFT || e == FRAME_HIT_BOTTOMLEFT || e == FRAME_HIT_LEFT;
}
bool IsRight(u32 e) {
    return e == FRAME_HIT_TOPRIGHT || e == FRAME_HIT_BOTTOMRIGHT || e == FRAME_HIT_RIGHT;
}
bool IsTop(u32 e) {
    return e == FRAME_HIT_TOPLEFT || e == FRAME_HIT_TOPRIGHT || e == FRAME_HIT_TOP;
}
bool IsBottom(u32 e) {
    return e == FRAME_HIT_BOTTOMRIGHT || e == FRAME_HIT_BOTTOMLEFT || e == FRAME_HIT_BOTTOM;
}

// 0 is no element: it has no bit.
u32 ElementBit(u32 element) {
    // Codes from 32 up get no bit either, since shifting a 32-bit value that far is undefined.
    return element && element < 32 ? 1u << element : 0;
}

// Opposite corners and opposite edges share a cursor. The caption, the close button and unknown
// codes fall back to cursor 0.
void SetCursorFor(u32 element) {
    u32 cursor = 0;
    switch (element) {
    case FRAME_HIT_TOPLEFT: case FRAME_HIT_BOTTOMRIGHT: cursor = 5; break;
    case FRAME_HIT_TOPRIGHT: case FRAME_HIT_BOTTOMLEFT: cursor = 4; break;
    case FRAME_HIT_LEFT: case FRAME_HIT_RIGHT: cursor = 2; break;
    case FRAME_HIT_TOP: case FRAME_HIT_BOTTOM: cursor = 3; break;
    default: break;
    }
    FrameNonclientState &s = S();
    if (cursor == s.cursor)
        return;
    s.cursor = cursor;
    FrameCursorSetStandard(cursor);
}

// Sets both elements and tells the frame when either changed; false when the frame died.
bool SetElements(Frame *frame, u32 value, u32 click, u32 track) {
    FrameNonclientState &s = S();
    if (click == s.clickElement && track == s.trackElement)
        return true;
    // Collects the bits of both the old and the new element: click going from 0 to 3 gives 8, and
    // track going from 3 to 5 adds 8 | 32, so changed is 40.
    u32 changed = 0;
    if (click != s.clickElement)
        changed |= ElementBit(click) | ElementBit(s.clickElement);
    if (track != s.trackElement)
        changed |= ElementBit(track) | ElementBit(s.trackElement);
    // Stored before the message goes out, so that a handler asking FrameNonclientElements gets the
    // new values.
    s.clickElement = click;
    s.trackElement = track;
    // Copied because a handler may destroy the frame, after which its id can no longer be read
    // from it.
    const FrameId id = frame->id;
    FrameMsgNonclientState msg = {value, changed, click, track};
    FrameDispatch(frame, FRAME_MSG_NONCLIENT_STATE, &msg, nullptr);
    return FrameIdLive(id);
}

// Keeps a drag that leaves the screen at its border: an x of 1.2 counts as 1.0.
Coord2f Clamped(const EventMousePayload &evt) {
    return {std::clamp(evt.x, 0.0f, 1.0f), std::clamp(evt.y, 0.0f, 1.0f)};
}

// The move since the press in UI units, and whether it is past the threshold (once past, always).
bool Moved(const EventMousePayload &evt, Coord2f *d) {
    FrameNonclientState &s = S();
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const Coord2f p = Clamped(evt);
    *d = {(p.x - s.press.x) * screen.x, (p.y - s.press.y) * screen.y};
    // The distance in d is filled in even when the answer is false. With a screen 1024 wide, a
    // move from 0.50 to 0.51 is 10.24 units, which is past the threshold.
    return s.dragging || d->x * d->x + d->y * d->y > kThreshold * kThreshold;
}

// Starts dragging with its state bit and message; false when the frame died.
bool BeginDrag(Frame *frame, u32 stateBit, u32 msgId) {
    FrameNonclientState &s = S();
    // Each later step of the same drag ends here, so the begin message is sent once.
    if (s.dragging)
        return true;
    s.dragging = true;
    const FrameId id = frame->id;
    FrameStateChange(frame, stateBit, 0, 0);
    if (FrameIdLive(id))
        FrameDispatch(frame, msgId, nullptr, nullptr);
    return FrameIdLive(id);
}

// Ends a move or resize with its state bit and message.
void EndDrag(Frame *frame) {
    // Reads clickElement to tell a resize from a move, so callers must run this before they clear
    // the elements.
    FrameNonclientState &s = S();
    const u32 click = s.clickElement;
    const bool dragged = s.dragging;
    // Cleared before the state change and the message, so a nested call from a handler finds no
    // drag to end.
    s.dragging = false;
    if (!dragged || !(IsResize(click) || click == FRAME_HIT_CAPTION))
        return;
    const bool resize = IsResize(click);
    const FrameId id = frame->id;
    FrameStateChange(frame, 0, resize ? FRAME_STATE_SIZING : FRAME_STATE_MOVING, 0);
    if (FrameIdLive(id))
        FrameDispatch(frame, resize ? FRAME_MSG_RESIZE_END : FRAME_MSG_MOVE_END, nullptr, nullptr);
}

// Anchored to the parent's left and top edges at those distances (the position given is the
// lower-left corner's).
void PlaceAt(Frame *frame, float left, float top, const Coord2f &size) {
    Coord2f view;
    FrameGetRect(frame->id, nullptr, nullptr, &view, nullptr);
    // Turns a distance from the top into a lower-left y: with a parent client 768 high, top 100
    // and height 200, y is 468.
    const Coord2f pos = {left, view.y - top - size.y};
    FrameSetRectAnchored(frame->id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
}

void Press(Frame *frame, const EventMousePayload &evt, u32 element) {
    FrameNonclientState &s = S();
    // Compares the whole button mask, so a press while another button is held starts nothing.
    if (evt.buttons != kButtonLeft)
        return;
    s.press = Clamped(evt);
    s.dragging = false;
    if (IsResize(element) || element == FRAME_HIT_CAPTION) {
        Coord2f pos, size, view;
        FrameGetRect(frame->id, &pos, &size, &view, nullptr);
        s.startLeft = pos.x;
        // The inverse of PlaceAt: 768 - 468 - 200 gives back a top distance of 100.
        s.startTop = view.y - pos.y - size.y;
        if (IsResize(element)) {
            FramePlacement p;
            FrameGetPlacement(frame->id, &p);
            s.startWidth = size.x;
            s.startHeight = size.y;
            // A dimension the frame sizes itself stays self-sized.
            if ((element == FRAME_HIT_TOP || element == FRAME_HIT_BOTTOM) && p.left == p.right)
                s.startWidth = 0;
            // Only the dimension that the pressed edge leaves alone can become 0, and ResizeStep
            // passes it on without applying limits. A corner changes both dimensions, so it keeps
            // both start sizes.
            if ((element == FRAME_HIT_LEFT || element == FRAME_HIT_RIGHT) && p.bottom == p.top)
                s.startHeight = 0;
        }
    } else if (element != FRAME_HIT_CLOSE) {
        // Other elements start no press, and the elements stay as they were.
        return;
    }
    SetCursorFor(element);
    SetElements(frame, evt.flags, element, element);
}

void ResizeStep(Frame *frame, const EventMousePayload &evt) {
    FrameNonclientState &s = S();
    const u32 e = s.clickElement;
    Coord2f d;
    if (!Moved(evt, &d))
        return;
    // Worked out from the size at the press and the whole move since, not from the previous step,
    // so a size held at a limit follows the mouse again once it comes back.
    Coord2f size = {s.startWidth, s.startHeight};
    // Moving the left edge left makes d.x negative and the frame wider: 200 wide with d.x = -30
    // gives 230. Upward is positive in d.y, so the top edge adds it and the bottom edge subtracts
    // it.
    if (IsLeft(e))
        size.x = std::max(s.startWidth - d.x, 10.0f);
    else if (IsRight(e))
        size.x = std::max(s.startWidth + d.x, 10.0f);
    if (IsTop(e))
        size.y = std::max(s.startHeight + d.y, 10.0f);
    else if (IsBottom(e))
        size.y = std::max(s.startHeight - d.y, 10.0f);
    Coord2u def, max;
    FrameGetDefSize(frame->id, &def);
    FrameGetMaxTrackSize(frame->id, &max);
    const bool changed[2] = {IsLeft(e) || IsRight(e), IsTop(e) || IsBottom(e)};
    float *dims[2] = {&size.x, &size.y};
    const u32 defs[2] = {def.x, def.y}, maxs[2] = {max.x, max.y};
    // Limits apply only to the dragged dimensions, and 0 means no limit. The maximum comes last
    // and so wins over the default size: width 100 with default 120 and maximum 110 ends at 110.
    for (int i = 0; i < 2; ++i) {
        if (!changed[i])
            continue;
        if (defs[i])
            *dims[i] = std::max(*dims[i], float(defs[i]));
        if (maxs[i])
            *dims[i] = std::min(*dims[i], float(maxs[i]));
    }
    // The opposite edge stays where it was.
    const float left = IsLeft(e) ? s.startLeft - (size.x - s.startWidth) : s.startLeft;
    // Uses the size after the limits. Likewise for left: 50 with a width going from 200 to 230
    // becomes 20, and the right edge stays at 250.
    const float top = IsTop(e) ? s.startTop - (size.y - s.startHeight) : s.startTop;
    // Its handlers may destroy the frame, so nothing may touch the frame after a false result.
    if (!BeginDrag(frame, FRAME_STATE_SIZING, FRAME_MSG_RESIZE_BEGIN))
        return;
    PlaceAt(frame, left, top, size);
    FrameSetSize(frame->id, &size);
}

// The pressed element decides, not the one under the mouse, so a drag goes on when the mouse runs
// ahead of the frame.
void Move(Frame *frame, const EventMousePayload &evt, u32 element) {
    FrameNonclientState &s = S();
    const u32 click = s.clickElement;
    if (IsResize(click)) {
        ResizeStep(frame, evt);
    } else if (click == FRAME_HIT_CLOSE) {
        // The click stays on the close button while the track follows the mouse, so the frame can
        // tell whether a release now would close it.
        SetElements(frame, evt.flags, click, element);
    } else if (click == FRAME_HIT_CAPTION) {
        Coord2f d;
        if (!Moved(evt, &d))
            return;
        if (!BeginDrag(frame, FRAME_STATE_MOVING, FRAME_MSG_MOVE_BEGIN))
            return;
        Coord2f size;
        FrameGetRect(frame->id, nullptr, &size, nullptr, nullptr);
        // The top distance shrinks as the mouse goes up: 100 with d.y = 20 gives 80.
        PlaceAt(frame, s.startLeft + d.x, s.startTop - d.y, size);
        SetElements(frame, evt.flags, click, FRAME_HIT_CAPTION);
    } else {
        // With nothing pressed, a move changes just the cursor; the elements are not touched and
        // no message is sent.
        SetCursorFor(element);
    }
}

void Release(Frame *frame, const EventMousePayload &evt, u32 element) {
    FrameNonclientState &s = S();
    if (evt.button != 0)
        return;
    const FrameId id = frame->id;
    const u32 click = s.clickElement;
    // A press that never passed the threshold skips this. The close button acts only when both the
    // press and the release were on it.
    if (s.dragging) {
        EndDrag(frame);
    } else if (click == FRAME_HIT_CLOSE && element == FRAME_HIT_CLOSE) {
        if (FrameClose(id))
            return;
    }
    // Ending the drag or asking for the close runs handlers that may have destroyed the frame or
    // moved the focus; the elements then are no longer this frame's to set.
    if (!FrameIdLive(id) || S().focus != frame)
        return;
    SetCursorFor(element);
    SetElements(frame, evt.flags, 0, element);
}

// ---- titles -----------------------------------------------------------------------------------------

TitleEntry *FindEntry(FrameId frameId) {
    auto &titles = S().titles;
    auto it = std::lower_bound(titles.begin(), titles.end(), frameId,
                               [](const TitleEntry &e, FrameId id) { return e.frame < id; });
    return it != titles.end() && it->frame == frameId ? &*it : nullptr;
}

void DecodeDone(void *param, const char16_t *text) {
    auto *request = static_cast<DecodeRequest *>(param);
    const FrameId frameId = request->frame;
    TitleEntry *entry = FindEntry(frameId);
    // An entry is never erased with a request outstanding, and a replaced request is cancelled
    // first, so the one arriving here must be the pending one.
    ASSERT(entry && entry->texts[request->which].pending == request);
    TitleText &t = entry->texts[request->which];
    t.pending = nullptr;
    delete request;
    // A null text is stored as an empty string and still counts as done.
    t.decoded = text ? text : u"";
    t.done = true;
    FrameInvalidateContent(frameId);
}

void CancelDecode(TitleText *t) {
    if (!t->pending)
        return;
    // The callback and the parameter must be the pair given to TextDecodeAsync. The cancel comes
    // before the delete, as the decoder holds the request until then.
    TextDecodeCancel(DecodeDone, t->pending);
    delete t->pending;
    t->pending = nullptr;
}

// The entry must already exist. An older request is cancelled first, so that its result cannot
// replace the newer one.
void RequestDecode(FrameId frameId, u32 which) {
    TitleText &t = FindEntry(frameId)->texts[which];
    CancelDecode(&t);
    t.done = false;
    t.decoded.clear();
    auto *request = new DecodeRequest{frameId, which};
    // Set before the decode starts: DecodeDone may run inside the call and asserts that this is
    // the pending request.
    t.pending = request;
    // Copied: the decode may finish inside the call and must not see the string move.
    const std::u16string coded = t.coded;
    TextDecodeAsync(coded.c_str(), DecodeDone, request);
}

void SetText(FrameId frameId, const char16_t *coded, u32 which) {
    ASSERT(frameId && "frameId");
    FrameIdGetObject(frameId);
    auto &titles = S().titles;
    TitleEntry *entry = FindEntry(frameId);
    if (!entry) {
        auto it = std::lower_bound(titles.begin(), titles.end(), frameId,
                                   [](const TitleEntry &e, FrameId id) { return e.frame < id; });
        // Inserting at the lower bound keeps the order that FindEntry needs.
        entry = &*titles.insert(it, TitleEntry{frameId, {}});
    }
    entry->texts[which].coded = coded;
    RequestDecode(frameId, which);
}

// Empty until the decode is done. The pointer is into the entry's own string, so a new decode, or
// any insert or erase in titles, can invalidate it.
const char16_t *GetText(FrameId frameId, u32 which) {
    ASSERT(frameId && "frameId");
    FrameIdGetObject(frameId);
    const TitleEntry *entry = FindEntry(frameId);
    if (!entry || !entry->texts[which].done)
        return u"";
    return entry->texts[which].decoded.c_str();
}

}  // namespace

// ---- the mouse module's calls ------------------------------------------------------------------------

void FrameNonclientSetFocus(Frame *frame) {
    FrameNonclientState &s = S();
    if (s.focus == frame)
        return;
    // Id 0 is never a frame, so a null frame simply leaves the focus empty below.
    const FrameId id = frame ? frame->id : 0;
    if (Frame *old = s.focus) {
        // Dropped first: the old frame's handlers may destroy it or the new one.
        s.focus = nullptr;
        const FrameId oldId = old->id;
        // Goes before the elements are cleared, since it needs clickElement to choose the end
        // message.
        EndDrag(old);
        const EventMousePayload none = {};
        if (FrameIdLive(oldId))
            SetElements(old, none.flags, 0, 0);
        else
            s.clickElement = s.trackElement = 0;
    }
    // The old frame's handlers may have destroyed the new one; the focus then stays null.
    if (id && FrameIdLive(id))
        s.focus = frame;
}

void FrameNonclientMouse(Frame *frame, u32 eventId, const EventMousePayload *evt, int hit) {
    ASSERT(evt);
    FrameNonclientState &s = S();
    // Events for a frame without the focus are dropped, so FrameNonclientSetFocus has to come
    // first.
    if (s.focus != frame)
        return;
    const u32 element = u32(hit);
    switch (eventId) {
    case EVENT_MOUSE_DOWN: Press(frame, *evt, element); break;
    case EVENT_MOUSE_MOVE: Move(frame, *evt, element); break;
    case EVENT_MOUSE_UP: Release(frame, *evt, element); break;
    default: break;
    }
}

void FrameNonclientElements(const Frame *frame, u32 *clickElement, u32 *trackElement) {
    ASSERT(clickElement && "clickElement");
    ASSERT(trackElement && "trackElement");
    // Read directly, so that asking for the elements does not create the state.
    FrameNonclientState *s = FrameCtx().nonclient;
    const bool focus = s && s->focus == frame;
    *clickElement = focus ? s->clickElement : 0;
    *trackElement = focus ? s->trackElement : 0;
}

void FrameNonclientLanguageChanged() {
    FrameNonclientState *s = FrameCtx().nonclient;
    if (!s)
        return;
    // The ids are collected first because a decode may finish inside RequestDecode and run
    // DecodeDone during the walk. Titles still being decoded are left alone, and hot-key texts are
    // not decoded again.
    std::vector<FrameId> decoded;
    for (const TitleEntry &entry : s->titles)
        if (entry.texts[kTitle].done)
            decoded.push_back(entry.frame);
    for (FrameId id : decoded)
        if (FindEntry(id))
            RequestDecode(id, kTitle);
}

// Needs an existing state; FrameNonclientDestroy checks for one before calling.
void FrameNonclientDropTitle(Frame *frame) {
    FrameNonclientState *s = FrameCtx().nonclient;
    ASSERT(frame != s->focus && "this != s_focus");
    auto &titles = s->titles;
    auto it = std::lower_bound(titles.begin(), titles.end(), frame->id,
                               [](const TitleEntry &e, FrameId id) { return e.frame < id; });
    if (it == titles.end() || it->frame != frame->id)
        return;
    // Both requests are cancelled before the erase, which would otherwise lose the pointers to
    // them while the decoder could still call DecodeDone.
    CancelDecode(&it->texts[kTitle]);
    CancelDecode(&it->texts[kHotkey]);
    titles.erase(it);
}

void FrameNonclientStateFree(FrameNonclientState *state) {
    if (!state)
        return;
    for (TitleEntry &entry : state->titles)
        for (TitleText &t : entry.texts)
            if (t.pending) {
                // Without the cancel, a late DecodeDone would get a deleted request and look for
                // its entry in a state that is gone.
                TextDecodeCancel(DecodeDone, t.pending);
                delete t.pending;
            }
    delete state;
}

// ---- the api ------------------------------------------------------------------------------------------

void FrameSetTitle(FrameId frameId, const char16_t *encodedTitle) {
    ASSERT(encodedTitle && "encodedTitle");
    SetText(frameId, encodedTitle, kTitle);
}

void FrameSetHotkeyText(FrameId frameId, const char16_t *encodedHotkey) {
    ASSERT(encodedHotkey && "encodedHotkey");
    SetText(frameId, encodedHotkey, kHotkey);
}

const char16_t *FrameGetTitle(FrameId frameId) {
    return GetText(frameId, kTitle);
}

const char16_t *FrameGetHotkeyText(FrameId frameId) {
    return GetText(frameId, kHotkey);
}
