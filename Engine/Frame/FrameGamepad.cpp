// Gamepad navigation: gamepad mode, the gamepad focus moved by direction and marked by the
// highlight frame, button presses turned into navigation actions, frame messages or mapped key
// presses, and raw pad input offered to the frames that ask for it.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FrameInputPriv.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// Pad events enter through the handlers at the end. Button and raw input events switch to gamepad
// mode, and a press then goes to the first taker: navigation, the frames that asked for buttons,
// or a mapped key. Navigation runs between Start and Stop, and SetFocusObject moves its focus,
// telling the old and new frames, placing the highlight and broadcasting the change. All of this
// shares one FrameGamepadState. Frame handlers run in the middle of these steps and may destroy
// frames or end navigation, so ids are taken before a dispatch and checked after it.
constexpr u32 kConsumed = 0xFFFFFFFFu;
// One key table per modifier state: 0 with no modifier held, 1 for FRAME_GAMEPAD_MODIFIER_1, 2 for
// FRAME_GAMEPAD_MODIFIER_2.
constexpr unsigned kTables = 3;
// The largest signed 32-bit value, because FrameSetLayer takes the layer as an int; no other layer
// can be above the highlight's.
constexpr u32 kHighlightLayer = 0x7FFFFFFF;
constexpr u32 kHighlightTexFlags = 48;

// By button: 1 enter, 2 back, 13 down, 14 left, 15 up, 16 right.
constexpr u32 kActionMapping[FRAME_GAMEPAD_BUTTON_COUNT] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3, 5, 4};
struct Direction {
    float x, y;
};
// Indexed by action minus FRAME_GAMEPAD_ACTION_LEFT, so the order must follow the action numbers:
// left, right, up, down. Up is +1 because y grows upwards in frame rectangles.
constexpr Direction kDirections[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};  // actions 3 to 6

FrameGamepadHighlightMaker s_maker;

}  // namespace

struct FrameGamepadState {
    bool mode = false;
    // True from Start until EndNavigation. It is separate from mode: gamepad mode can be on with
    // no navigation running.
    bool active = false;
    Frame *focus = nullptr;
    // The frame navigation was started in. Directional moves stop at it, and the walk of the back
    // action ends there.
    Frame *scope = nullptr;
    FrameLink list;                    // FrameGamepadMember::link, front last
    FrameId highlight = 0;
    // Added to the focus frame's anchor to get the highlight's position.
    Coord2f offset = {0, 0};
    u32 keys[kTables][FRAME_GAMEPAD_BUTTON_COUNT] = {};
    // A press records here what it did, so that the release can undo exactly that, even if the
    // modifiers, the mapping or navigation changed in between.
    u32 buttons[FRAME_GAMEPAD_BUTTON_COUNT] = {};  // per button: 0, kConsumed, or the key pressed
};

namespace {

FrameGamepadState &Pad() {
    return FrameModuleState(&FrameContext::gamepad);
}

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

// Steps back from the link embedded in a frame to the frame itself. The list head in
// FrameGamepadState is not inside a frame and must not be passed here.
Frame *ListOwner(FrameLink *link) {
    const auto offset = reinterpret_cast<uintptr_t>(&static_cast<Frame *>(nullptr)->gamepad.link);
    return reinterpret_cast<Frame *>(reinterpret_cast<char *>(link) - offset);
}

bool CanFocus(const Frame *frame) {
    return frame->gamepad.flags & FRAME_GAMEPAD_ENABLE_FOCUS;
}

Frame *FirstChild(const Frame *frame) {
    return FrameTreeGetRelative(frame, FRAME_REL_FIRST_SIBLING, nullptr, nullptr);
}
Frame *NextChild(const Frame *parent, const Frame *child) {
    return FrameTreeGetRelative(parent, FRAME_REL_NEXT_SIBLING, child, nullptr);
}

// The point that stands for the frame in directional moves and carries the highlight. If either of
// a and b is zero or more, both count as offsets from the x0, y0 corner: a = 10, b = -1 gives x0 +
// 10, y0 - 1. Only when both are negative is the centre used.
Coord2f Anchor(const Frame *frame) {
    const Rect2f &r = frame->rect.frameRect;
    if (frame->gamepad.a >= 0 || frame->gamepad.b >= 0)
        return {r.x0 + frame->gamepad.a, r.y0 + frame->gamepad.b};
    return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f};
}

// ---- searches ---------------------------------------------------------------------------------------

struct Nearest {
    Frame *frame = nullptr;
    float distance = 0;
};

// Looks for the focusable frame whose x0, y0 corner is closest to the screen's top left. The
// search goes through frames that cannot take the focus but not below one that can, so the inside
// of a focusable frame is reached only by entering it. Visibility is not tested.
void FindNearest(const Frame *parent, float screenHeight, Nearest *best) {
    for (Frame *child = FirstChild(parent); child; child = NextChild(parent, child)) {
        if (!CanFocus(child)) {
            FindNearest(child, screenHeight, best);
            continue;
        }
        // With y growing upwards the top edge is at screenHeight. On a screen 1080 high, a corner
        // at 30, 1040 gives 30 and 40, a squared distance of 2500; squares are enough for
        // comparing.
        const float x = child->rect.frameRect.x0, dy = screenHeight - child->rect.frameRect.y0;
        const float distance = x * x + dy * dy;
        // The strict comparison keeps the first frame found when two are equally far.
        if (!best->frame || distance < best->distance)
            *best = {child, distance};
    }
}

Frame *FindNearest(const Frame *parent) {
    // Out-of-view frames count too: by the rects the last pass would have given them.
    const FrameId id = parent->id;
    // The refresh may destroy the parent, which is why its id was read first and is checked before
    // the pointer is used again.
    FrameRectFreshTree(id);
    if (!FrameIdLive(id))
        return nullptr;
    Coord2f screen;
    FrameGetScreenSize(&screen);
    Nearest best;
    FindNearest(parent, screen.y, &best);
    return best.frame;
}

struct DirSearch {
    Coord2f point;
    Direction dir;
    float width, height;
    const Frame *exclude;
    Frame *best = nullptr;
    // Starts at -1 so that a search without any candidate ends below zero, which
    // FrameGamepadFindDir reads as nothing found.
    float score = -1;
};

// Scores each visible focusable frame below the container by how well it lines up with the
// direction and how near it is, and keeps the best in s. Hidden children are skipped with
// everything below them, and focusable ones are candidates but are not searched inside.
void SearchDir(const Frame *container, DirSearch *s) {
    for (Frame *child = FirstChild(container); child; child = NextChild(container, child)) {
        // The container is visible: a child is when its own state says so.
        if (child == s->exclude || (child->state & FRAME_STATE_VISIBILITY_MASK))
            continue;
        if (!CanFocus(child)) {
            SearchDir(child, s);
            continue;
        }
        const Coord2f anchor = Anchor(child);
        const Coord2f v = {anchor.x - s->point.x, anchor.y - s->point.y};
        float scale = v.x * v.x + v.y * v.y;
        // Replaces the squared length with its approximate reciprocal root, so v times scale is a
        // unit vector and d is the cosine of the angle to the direction.
        MathFastRecipSqrt(&scale);
        const float d = v.x * scale * s->dir.x + v.y * scale * s->dir.y;
        // Written as a negation so that a NaN is rejected too, along with frames at right angles
        // to the direction or behind it.
        if (!(d > 0))
            continue;
        // On a 1000 by 1000 screen, moving right, a frame 100 straight to the right scores 1 + 0.9
        // + 1 = 2.9, while one 100 right and 100 up scores about 0.71 + 0.9 + 0.9 = 2.51 and
        // loses.
        const float score = d + (1 - fabsf(v.x) / s->width) + (1 - fabsf(v.y) / s->height);
        if (score > s->score) {
            s->score = score;
            s->best = child;
        }
    }
}

Frame *FindDir(const Frame *from, Direction dir) {
    return FrameGamepadFindDir(from, Pad().scope, dir.x, dir.y);
}

// ---- focus, highlight and navigation ------------------------------------------------------------------

void SendMouseOver(Frame *frame, bool on) {
    FrameDispatch(frame, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void *>(uintptr_t(on)), nullptr);
}

// The message carries the new focus first and the old one second. An old frame that died on the
// way is sent as 0, so receivers get no dead id.
void BroadcastOverChanged(FrameId now, FrameId old) {
    FrameId ids[2] = {now, old && FrameIdLive(old) ? old : 0};
    FrameBroadcastInternal(FRAME_MSG_MOUSE_OVER_CHANGED, ids, nullptr);
}

// The highlight is an ordinary frame that can be destroyed from elsewhere, so it is kept as an id
// and looked up at each use; null means there is nothing to place or show.
Frame *Highlight() {
    const FrameId id = Pad().highlight;
    return id && FrameIdLive(id) ? FrameIdGetObject(id) : nullptr;
}

void PlaceHighlight(const Frame *focus) {
    if (Frame *highlight = Highlight()) {
        const Coord2f anchor = Anchor(focus);
        const Coord2f pos = {anchor.x + Pad().offset.x, anchor.y + Pad().offset.y};
        FrameSetPosition(highlight->id, &pos);
    }
}

void ShowHighlight(bool show) {
    if (Frame *highlight = Highlight())
        FrameShow(highlight->id, show);
}

// Navigation's end once the focus is gone and has heard so.
void EndNavigation(FrameId oldId) {
    FrameGamepadState &pad = Pad();
    FrameTipSetCandidate(nullptr);
    BroadcastOverChanged(0, oldId);
    pad.active = false;
    pad.scope = nullptr;
    ShowHighlight(false);
}

// Moves the focus in a fixed order: the old frame hears it is no longer over, the new one hears it
// is, then come the highlight, the tip candidate and the broadcast. pad.active must already be
// true, since a false value after the first message is taken to mean that the old frame's handler
// ended navigation.
void SetFocusObject(Frame *next) {
    FrameGamepadState &pad = Pad();
    Frame *old = pad.focus;
    // Both ids are read before any message goes out, because either frame may be gone afterwards
    // and its pointer no longer usable.
    const FrameId oldId = old ? old->id : 0, nextId = next ? next->id : 0;
    if (old) {
        SendMouseOver(old, false);
        // Its handler may have ended navigation (by destroying the frame, say).
        if (!pad.active)
            return;
    }
    if (next && !FrameIdLive(nextId)) {
        // The old focus's handler destroyed the target: with no focus left, navigation ends.
        pad.focus = nullptr;
        EndNavigation(oldId);
        return;
    }
    pad.focus = next;
    if (next) {
        SendMouseOver(next, true);
        // The new frame's handler destroyed it, so the pointer must not reach the highlight or the
        // tip.
        if (!FrameIdLive(nextId))
            return;
        PlaceHighlight(next);
    }
    FrameTipSetCandidate(pad.focus);
    BroadcastOverChanged(pad.focus ? pad.focus->id : 0, oldId);
}

// Ends navigation, and does nothing when none is running, so callers need not check first.
void Stop() {
    FrameGamepadState &pad = Pad();
    if (!pad.active)
        return;
    Frame *old = pad.focus;
    const FrameId oldId = old ? old->id : 0;
    // Cleared before the message, so a handler that asks for the focus finds none, and destroying
    // the frame there does not run the focus branch of FrameGamepadLeave.
    pad.focus = nullptr;
    if (old)
        SendMouseOver(old, false);
    EndNavigation(oldId);
}

// Navigation within the frame: it or its nearest focusable descendant takes the focus; false
// (navigation ended) when there is none.
bool Start(Frame *scope) {
    FrameGamepadState &pad = Pad();
    // Set before the search because Stop returns at once when inactive. If nothing focusable is
    // found, Stop then still clears a focus left from an earlier navigation.
    pad.active = true;
    pad.scope = scope;
    Frame *focus = CanFocus(scope) ? scope : FindNearest(scope);
    if (!focus) {
        Stop();
        return false;
    }
    SetFocusObject(focus);
    // Handlers called by the focus change may have ended navigation or destroyed the target, and
    // the highlight must not appear then.
    if (!pad.active || !pad.focus)
        return false;
    ShowHighlight(true);
    return true;
}

// Carries out an action the focus frame did not handle. The focus must be set. Enter and the
// directions leave it where it is when they find no target; back ends navigation when no focusable
// ancestor is found up to the scope.
void Navigate(u32 action) {
    FrameGamepadState &pad = Pad();
    Frame *focus = pad.focus;
    switch (action) {
    case FRAME_GAMEPAD_ACTION_ENTER:
        if (Frame *target = FindNearest(focus))
            SetFocusObject(target);
        break;
    case FRAME_GAMEPAD_ACTION_BACK:
        for (Frame *up = focus->Parent();; up = up->Parent()) {
            // Tested before the scope check below, so a scope that can take the focus gets it, and
            // only the next back ends navigation or goes further up.
            if (up && CanFocus(up)) {
                SetFocusObject(up);
                break;
            }
            if (!up || up == pad.scope) {
                Stop();
                break;
            }
        }
        break;
    default: {
        // For example, action 5 gives index 2, which is {0, 1}, up.
        Frame *target = FindDir(focus, kDirections[action - FRAME_GAMEPAD_ACTION_LEFT]);
        if (!target)
            break;
        ASSERT(CanFocus(target) && "target.frame->gamepad.TestFlags(FRAME_GAMEPAD_ENABLE_FOCUS)");
        SetFocusObject(target);
        break;
    }
    }
}

// ---- offering events -----------------------------------------------------------------------------------

// The frames with the flags in the order they are offered an event: the highest layer first, and
// within a layer the frame nearest the list's end first.
std::vector<FrameId> OfferOrder(u32 mask) {
    struct Entry {
        int layer;
        unsigned pos;
        FrameId id;
    };
    std::vector<Entry> entries;
    FrameLink &list = Pad().list;
    unsigned pos = 0;
    for (FrameLink *l = list.next; l != &list; l = l->next, ++pos) {
        const Frame *frame = ListOwner(l);
        // A frame must have every flag of the mask, not just one of them.
        if ((frame->gamepad.flags & mask) == mask)
            entries.push_back({frame->relation.layer, pos, frame->id});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.layer != b.layer ? a.layer > b.layer : a.pos > b.pos;
    });
    std::vector<FrameId> ids;
    ids.reserve(entries.size());
    for (const Entry &e : entries)
        ids.push_back(e.id);
    return ids;
}

// Offers the message to the frames with the flag until one takes it; true when one did.
bool Offer(u32 flag, u32 msgId, void *data) {
    for (FrameId id : OfferOrder(flag)) {
        if (!FrameIdLive(id))
            continue;
        Frame *frame = FrameIdGetObject(id);
        // An earlier handler may have cleared this frame's flag after the order was made.
        if (!(frame->gamepad.flags & flag))
            continue;
        int handled = 0;
        FrameDispatch(frame, msgId, data, &handled);
        if (handled)
            return true;
    }
    return false;
}

void EnterMode() {
    FrameSetGamepadMode(true);
}

// Reads a button event and enters gamepad mode; false (logged) for a short payload or a button past
// the last: any module may post pad events.
bool BeginButton(const EventHdr *hdr, const void *payload, EventPadButtonPayload *out) {
    if (hdr->bytes < sizeof(*out)) {
        LogMsg(LOG_TYPE_ERROR, "Gamepad event %u dropped: %u bytes", hdr->id, hdr->bytes);
        return false;
    }
    memcpy(out, payload, sizeof(*out));
    // Checked before anything else because the button indexes kActionMapping, the key tables and
    // pad.buttons.
    if (out->bit >= FRAME_GAMEPAD_BUTTON_COUNT) {
        LogMsg(LOG_TYPE_ERROR, "Gamepad event %u dropped: button %u", hdr->id, out->bit);
        return false;
    }
    EnterMode();
    return true;
}

// Sends on only the leading pad number of the payload. Connecting or disconnecting does not enter
// gamepad mode.
void BroadcastPad(u32 msgId, const EventHdr *hdr, const void *payload) {
    u32 pad = 0;
    if (hdr->bytes < sizeof(pad)) {
        LogMsg(LOG_TYPE_ERROR, "Gamepad event %u dropped: %u bytes", hdr->id, hdr->bytes);
        return;
    }
    memcpy(&pad, payload, sizeof(pad));
    FrameBroadcastInternal(msgId, &pad, nullptr);
}

bool IsModifier(u32 button) {
    return button == FRAME_GAMEPAD_MODIFIER_1 || button == FRAME_GAMEPAD_MODIFIER_2;
}

}  // namespace

// ---- the frame record's hooks ------------------------------------------------------------------------

void FrameGamepadStateHook(Frame *frame, u32 state, u32 changed) {
    FrameHookTrace("gamepad state");
    FrameGamepadState *pad = FrameCtx().gamepad;
    if (!pad || !pad->focus || !(changed & FRAME_STATE_LAID_OUT))
        return;
    if (frame != pad->focus && !FrameIsAncestor(pad->focus->id, frame->id))
        return;
    if (!(state & FRAME_STATE_LAID_OUT))
        Stop();
    else
        PlaceHighlight(pad->focus);
}

void FrameGamepadLeave(Frame *frame) {
    FrameGamepadState *pad = FrameCtx().gamepad;
    if (pad->focus == frame) {
        // The frame is past its messages: it hears nothing of losing the focus.
        pad->focus = nullptr;
        Stop();
    }
    // The scope can go while the focus is on another frame; that frame is still told through Stop.
    // If the first branch has already ended navigation, the scope is null and this is skipped.
    if (pad->scope == frame)
        Stop();
    // OfferOrder turns every link in the list into a frame, so a departing frame must not stay
    // linked.
    frame->gamepad.link.Unlink();
}

void FrameGamepadDropHighlight() {
    FrameHookTrace("gamepad highlight");
    if (FrameGamepadState *pad = FrameCtx().gamepad) {
        pad->highlight = 0;
        pad->offset = {0, 0};
    }
}

void FrameGamepadStateFree(FrameGamepadState *state) {
    delete state;
}

// Climbs from the frame to its nearest focusable ancestor, or to the scope, and searches below
// that container only, so a move stays among frames under the same container. Returns null from
// the scope itself, from a frame without a parent, when the container is hidden, or when the climb
// runs out of parents.
Frame *FrameGamepadFindDir(const Frame *from, const Frame *scope, float dx, float dy) {
    if (from == scope || !from->Parent())
        return nullptr;
    const Frame *container = from->Parent();
    while (container && container != scope && !CanFocus(container))
        container = container->Parent();
    if (!container || !FrameIsVisible(container->id))
        return nullptr;
    Coord2f screen;
    FrameGetScreenSize(&screen);
    DirSearch s = {Anchor(from), {dx, dy}, float(MathRoundToUnsigned(screen.x)), float(MathRoundToUnsigned(screen.y)),
                   from};
    SearchDir(container, &s);
    // A very distant frame can be the best and still score below zero: straight ahead at 3.5
    // screen widths it gets 1 - 2.5 + 1 = -0.5 and is not taken.
    return s.score < 0 ? nullptr : s.best;
}

// False leaves the output untouched and means gamepad mode is off. True with an id of 0 means the
// mode is on but nothing has the focus.
bool FrameGamepadModeFocus(FrameId *focus) {
    const FrameGamepadState *pad = FrameCtx().gamepad;
    if (!pad || !pad->mode)
        return false;
    *focus = pad->focus ? pad->focus->id : 0;
    return true;
}

// ---- the api ------------------------------------------------------------------------------------------

void FrameSetGamepadMode(bool on) {
    FrameGamepadState &pad = Pad();
    if (pad.mode == on)
        return;
    pad.mode = on;
    if (on) {
        FrameShowCursor(false);
        FrameMouseSetHoverOff(true);
        FrameTipSetCandidate(nullptr);
    } else {
        FrameShowCursor(true);
        // Navigation ends before mouse hover is allowed again, so the gamepad focus has heard it
        // is no longer over by the time the mouse can hover.
        Stop();
        FrameMouseSetHoverOff(false);
    }
}

// Starts navigation in the given frame, or in the root for id 0. Returns 0 outside gamepad mode
// and when no focusable frame took the focus.
int FrameSetGamepadFocus(FrameId frameId) {
    FrameGamepadState &pad = Pad();
    if (!pad.mode)
        return 0;
    Frame *frame = frameId ? Resolve(frameId) : FrameCtx().root;
    return Start(frame) ? 1 : 0;
}

void FrameSetGamepadFlags(FrameId frameId, u32 setMask, u32 clearMask) {
    Frame *frame = Resolve(frameId);
    // Clearing is applied last, so a bit in both masks ends up clear: flags 1, set 6, clear 2
    // gives 5. The current focus is not re-examined.
    frame->gamepad.flags = (frame->gamepad.flags | setMask) & ~clearMask;
}

void FrameSetGamepadParams(FrameId frameId, const Coord2f *params) {
    ASSERT(params && "params");
    Frame *frame = Resolve(frameId);
    frame->gamepad.a = params->x;
    frame->gamepad.b = params->y;
}

void FrameGamepadBringToFront(FrameId frameId) {
    Frame *frame = Resolve(frameId);
    // The list is circular, so inserting before its head puts the frame at the end, which
    // OfferOrder offers first within a layer.
    frame->gamepad.link.InsertBefore(&Pad().list);
}

void FrameSetGamepadHighlightMaker(FrameGamepadHighlightMaker maker) {
    s_maker = maker;
}

// Replaces the highlight frame; a null art file just removes it. Without a maker, or when the art
// cannot be loaded, the failure is logged and navigation goes on without a highlight.
void FrameSetGamepadHighlight(const char16_t *artFile, const Coord2u *artDims, const Coord2u *innerDims) {
    FrameGamepadState &pad = Pad();
    if (Frame *old = Highlight())
        FrameDestroy(old->id);
    pad.highlight = 0;
    pad.offset = {0, 0};
    if (!artFile)
        return;
    ASSERT(artDims && innerDims);
    // For art 64 by 64 with inner dimensions 16 by 16 the offset is -16, -48: the highlight is
    // placed 16 to the left of the anchor and 48 below it.
    pad.offset = {-float(innerDims->x), float(innerDims->y) - float(artDims->y)};
    if (!s_maker) {
        LogMsg(LOG_TYPE_ERROR, "Gamepad highlight not made: no image frames");
        return;
    }
    HGrTexture texture = GrTextureCreateFromFile(artFile, kHighlightTexFlags);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, u"Gamepad highlight not made: no art %s", artFile);
        return;
    }
    const unsigned op = 0;
    const u32 flags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    const Coord2f size = {float(artDims->x), float(artDims->y)};
    const FrameId id = s_maker(FrameGetRoot(), FRAME_STYLE_UNCLIPPED, material, &size);
    if (material)
        HandleClose(material);
    if (!id || !FrameIdLive(id))
        return;
    pad.highlight = id;
    FrameSetLayer(id, int(kHighlightLayer));
    FrameSetSize(id, &size);
    // Navigation may already be running when the highlight is replaced, so the new frame takes
    // over the current visibility and place at once.
    FrameShow(id, pad.active);
    if (pad.active && pad.focus)
        PlaceHighlight(pad.focus);
}

// Copies one whole table, which is why the count must match exactly. Keys already held are not
// affected, because their release uses the key stored in pad.buttons.
void FrameGamepadSetMapping(u32 modifier, const u32 *buttons, unsigned count) {
    ASSERT((modifier == 0 || IsModifier(modifier)) && "IsValidModifier(modifier)");
    ASSERT(count == FRAME_GAMEPAD_BUTTON_COUNT && "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERT(buttons && "buttons");
    const unsigned table = modifier == 0 ? 0 : modifier == FRAME_GAMEPAD_MODIFIER_1 ? 1 : 2;
    memcpy(Pad().keys[table], buttons, sizeof(Pad().keys[table]));
}

// ---- handlers -----------------------------------------------------------------------------------------

void FrameGamepadConnectHandler(const EventHdr *hdr, const void *payload) {
    BroadcastPad(FRAME_MSG_GAMEPAD_CONNECT, hdr, payload);
}

void FrameGamepadDisconnectHandler(const EventHdr *hdr, const void *payload) {
    BroadcastPad(FRAME_MSG_GAMEPAD_DISCONNECT, hdr, payload);
}

void FrameGamepadInputHandler(const EventHdr *hdr, const void *payload) {
    FrameMsgGamepadInput input;
    if (hdr->bytes < sizeof(input)) {
        LogMsg(LOG_TYPE_ERROR, "Gamepad event %u dropped: %u bytes", hdr->id, hdr->bytes);
        return;
    }
    memcpy(&input, payload, sizeof(input));
    EnterMode();
    Offer(FRAME_GAMEPAD_INPUT, FRAME_MSG_GAMEPAD_INPUT, &input);
}

void FrameGamepadButtonDownHandler(const EventHdr *hdr, const void *payload) {
    EventPadButtonPayload evt;
    if (!BeginButton(hdr, payload, &evt))
        return;
    FrameGamepadState &pad = Pad();
    const u32 button = evt.bit;
    if (button == FRAME_GAMEPAD_BUTTON_NAVIGATE || IsModifier(button)) {
        // Any non-zero value marks a modifier as held; the choice of key table below tests just
        // that.
        pad.buttons[button] = kConsumed;
        if (button == FRAME_GAMEPAD_BUTTON_NAVIGATE) {
            if (pad.active)
                Stop();
            else
                Start(FrameCtx().root);
        }
        return;
    }
    // Only buttons with an action are captured while navigating. The others go on to the frames
    // and the key tables as usual.
    if (pad.active && kActionMapping[button]) {
        ASSERT(pad.focus && "s_focus != NULL");
        Frame *focus = pad.focus;
        const FrameId focusId = focus->id;
        int handled = 0;
        if (focus->gamepad.flags & FRAME_GAMEPAD_ACTIONS) {
            FrameMsgGamepadAction action = {evt.pad, kActionMapping[button]};
            FrameDispatch(focus, FRAME_MSG_GAMEPAD_ACTION, &action, &handled);
        }
        // The focus frame's handler may have ended navigation or moved the focus.
        if (!handled && pad.active && pad.focus && pad.focus->id == focusId)
            Navigate(kActionMapping[button]);
        // Marked even if the handler ended navigation, so that the release is dropped instead of
        // reaching frames that never saw the press.
        pad.buttons[button] = kConsumed;
        return;
    }
    FrameMsgGamepadAction other = {evt.pad, button};
    if (Offer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_ACTION_OTHERS, &other)) {
        // No key was pressed, so there is none to release. The release itself is still offered to
        // the frames.
        pad.buttons[button] = 0;
        return;
    }
    // Modifier 2 wins when both are held.
    const unsigned table = pad.buttons[FRAME_GAMEPAD_MODIFIER_2] ? 2 : pad.buttons[FRAME_GAMEPAD_MODIFIER_1] ? 1 : 0;
    const u32 key = pad.keys[table][button];
    // If modifier 1 is let go before the button, the release still lifts the key that was pressed,
    // not the one in table 0.
    pad.buttons[button] = key;
    if (key)
        FrameKeyPress(key, 0, 0);
}

void FrameGamepadButtonUpHandler(const EventHdr *hdr, const void *payload) {
    EventPadButtonPayload evt;
    if (!BeginButton(hdr, payload, &evt))
        return;
    FrameGamepadState &pad = Pad();
    const u32 button = evt.bit;
    if (button == FRAME_GAMEPAD_BUTTON_NAVIGATE)
        return;
    // Clearing a modifier's entry returns later presses to the other tables; clearing a consumed
    // press ends it without telling anyone.
    if (IsModifier(button) || pad.buttons[button] == kConsumed) {
        pad.buttons[button] = 0;
        return;
    }
    FrameMsgGamepadAction other = {evt.pad, button};
    // The result is ignored: a key that went down must come up even if a frame takes the release.
    Offer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_EVENT, &other);
    const u32 key = pad.buttons[button];
    pad.buttons[button] = 0;
    if (key)
        FrameKeyRelease(key, 0, 0);
}
