// The character action menu: its button, its list and the list's entries.
#include "Client/Ui/Game/GmCharAction.h"

#include <string>

#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// A button opens a top-level list of actions that concern one named character, and reports the
// chosen one to its owner as a notification carrying the action number. A press toggles the list.
// The choice then comes either from dragging with the button held and releasing over an entry, or
// from a separate click on an entry, and both routes end in Choose. The button's state lives in a
// heap record held in the frame's param, while the list is looked up by child id each time, so its
// existence is the sole record of whether the menu is open.
constexpr u32 kButtonStyles = CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ACT_ON_PRESS | CTL_BTN_STYLE_NO_INDICATOR;
constexpr u32 kListStyles = u32(CTL_FRAMELIST_STYLE_FIT_WIDTH) | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_EPHEMERAL;
constexpr u32 kEntryTextStyles = 0x20280;
constexpr u32 kEntryTextFlags = 16;
constexpr u32 kColorNormal = 0xFFF0F0F0, kColorLit = 0xFFFFEAB8;
constexpr u32 kHighlightLayer = 5;
constexpr float kDragStartSquared = 16;
// Indexed by action number, so the order must match the action values; action 5, for instance,
// takes text 445.
constexpr u32 kActionText[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};

void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

struct CharAction {
    // The action whose entry the drag last lit, or GM_CHAR_ACTION_NONE; it lets a move unlight the
    // old entry before lighting the new one.
    u32 hovered;
    FrameId frameId;
    // Bit n offers action n; fixed at creation.
    u32 actionMask;
    // Where the first button went down, in the same coordinates as the mouse messages, so OnDrag
    // can subtract directly.
    Coord2f press;
    // Set once the drag has passed its threshold; only then does a release choose an entry.
    bool tracking;
    std::u16string name;
};

// Lives on OpenList's stack, so an entry may read it only while being created and must not keep
// the pointer.
struct EntryCreate {
    u32 action;
    const char16_t *name;
};

CharAction *Self(const FrameMsgHdr *hdr) {
    auto *self = static_cast<CharAction *>(*hdr->param);
    ASSERT(self && "charAction");
    return self;
}

FrameId List(FrameId id) {
    return FrameGetChild(id, GM_CHAR_ACTION_CHILD_LIST);
}

// Adds the entries in action order and uses the action as the item code, which is what hit testing
// and click handling later hand back. A mask of 5 gives entries 0 and 2.
void OpenList(CharAction *self) {
    const FrameId list = FrameCreate(self->frameId, kListStyles, GM_CHAR_ACTION_CHILD_LIST, CtlFrameListProc, nullptr,
                                     nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    for (u32 action = 0; action < CHAR_ACTIONS; ++action)
        if (self->actionMask & (1u << action)) {
            EntryCreate create = {action, self->name.c_str()};
            CtlFrameListAddItem(list, 0, action, GmCharActionEntryProc, &create);
        }
    self->hovered = GM_CHAR_ACTION_NONE;
    // The new list has no rectangle yet; Place gives it one when the button handles its size
    // message.
    FrameInvalidateLayout(self->frameId);
}

void CloseList(FrameId id) {
    if (const FrameId list = List(id))
        FrameDestroy(list);
}

// The flag travels as a pointer: null unlights, non-null lights. NONE is accepted so that callers
// can pass the old and new hover without testing them.
void Light(FrameId list, u32 action, bool lit) {
    if (action == GM_CHAR_ACTION_NONE)
        return;
    if (const FrameId entry = CtlFrameListGetItemFrameId(list, action))
        FrameSendMsg(entry, GM_CHAR_ACTION_MSG_HIGHLIGHT, Value(lit), nullptr);
}

// Mouse positions arrive relative to the button, but the list is a separate top-level frame, so
// both are compared in screen coordinates.
Coord2f ToScreen(FrameId id, const FrameMsgMouse &mouse) {
    const Coord2f point = {mouse.x, mouse.y};
    Coord2f screen = {0, 0};
    FrameMapPoint(&screen, id, &point, 0);
    return screen;
}

// The first button held: past 4 units from the press, the entry under the pointer is lit.
void OnDrag(CharAction *self, const FrameMsgMouse &mouse) {
    const FrameId list = List(self->frameId);
    if (!list)
        return;
    if (!self->tracking) {
        const float dx = mouse.x - self->press.x, dy = mouse.y - self->press.y;
        // A move of (3, 2) gives 13 and is still a click; (4, 0) gives 16 and starts the drag.
        // Once started, the test is skipped, so moving back to the press point does not cancel it.
        if (dx * dx + dy * dy < kDragStartSquared)
            return;
    }
    const u32 hovered = GmCharActionHitTest(list, ToScreen(self->frameId, mouse));
    if (hovered != self->hovered) {
        Light(list, self->hovered, false);
        Light(list, hovered, true);
        self->hovered = hovered;
    }
    self->tracking = true;
}

// The owner is told first and may destroy the button in response, hence the validity check before
// the list is closed.
void Choose(FrameId id, u32 action) {
    FrameNotify(id, GM_CHAR_ACTION_NOTIFY_CHOSEN, Value(action), nullptr);
    if (FrameIsValid(id))
        CloseList(id);
}

void OnRelease(CharAction *self, const FrameMsgMouse &mouse) {
    // A plain click ends here and leaves the list open, so an entry can be clicked afterwards.
    if (!self->tracking)
        return;
    self->tracking = false;
    const FrameId list = List(self->frameId);
    if (!list)
        return;
    const u32 action = GmCharActionHitTest(list, ToScreen(self->frameId, mouse));
    // Releasing a drag outside the entries chooses nothing and also leaves the list open. Choose
    // may destroy the button and with it self, so nothing may touch self after this call.
    if (action != GM_CHAR_ACTION_NONE)
        Choose(self->frameId, action);
}

// Works from the frame id alone and never reads the CharAction, so a list notice that arrives
// after the record was deleted does no harm.
void OnNotify(FrameId id, const FrameMsgNotify *notify) {
    if (notify->controlId != GM_CHAR_ACTION_CHILD_LIST)
        return;
    if (notify->notifyId == FRAME_NOTIFY_DESTROYED) {
        // Unchecks the button however the list came to be destroyed, unless the button itself is
        // going away.
        if (!FrameIsDestroying(id))
            FrameSendMsg(id, CTL_BTN_MSG_SET_CHECK, nullptr, nullptr);
        return;
    }
    if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        const auto *item = static_cast<const FrameMsgNotify *>(notify->notifyData);
        // The entry's child id serves as the action number, matching the code OpenList added it
        // under.
        if (item && item->notifyId == GM_CHAR_ACTION_ENTRY_NOTIFY_CLICK)
            Choose(id, FrameGetChildId(item->frameId));
    }
}

void Place(FrameId id, const FrameMsgSize *size) {
    const FrameId list = List(id);
    if (!list)
        return;
    Coord2f measured = {0, 0};
    FrameMeasureUnbounded(&measured, list);
    // Its lower edge on the button's upper edge (the frame rect is relative to the client's corner).
    const Coord2f pos = {size->frame.x0, size->frame.y1};
    FrameSetRectAnchored(list, &pos, &measured, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// ---- entry -------------------------------------------------------------------------------------------
// An entry keeps whether it is lit as its user value.

void EntryLight(FrameId entry, bool lit) {
    // Stored before the invalidation because the paint handler reads this value to decide how to
    // draw the highlight.
    FrameSetUserValue(entry, lit);
    const u32 color = lit ? kColorLit : kColorNormal;
    if (const FrameId text = FrameGetChild(entry, 0))
        CtlTextSetColor(text, &color);
    FrameInvalidateContentLayers(entry, 1u << kHighlightLayer);
}

void EntryCreateChildren(const FrameMsgHdr *hdr, void *msgData) {
    const auto *create = static_cast<const EntryCreate *>(*static_cast<void **>(msgData));
    ASSERT(create && "msg.createParam");
    ASSERT(create->action < CHAR_ACTIONS && "createParam.action < CHAR_ACTIONS");
    FrameSetUserValue(hdr->frameId, 0);
    const std::u16string label = TextEncode(kActionText[create->action], TEXT_PARAM_LITERAL_1, create->name, 0);
    const FrameId text =
        FrameCreate(hdr->frameId, kEntryTextStyles, 0, CtlTextProc, const_cast<char16_t *>(label.c_str()), nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_TEXT_FLAGS, Value(kEntryTextFlags), nullptr);
    CtlTextSetColor(text, &kColorNormal);
    // The entry takes the mouse itself.
    FrameSetMouseFlags(text, 0, ~0u);
}

}  // namespace

// Walks the items from first to last and returns the code of the first one containing the point;
// an empty list gives NONE. The right and bottom comparisons are half-open, so with entries
// spanning 0 to 20 and 20 to 40, a point at 20 belongs only to the second.
u32 GmCharActionHitTest(FrameId list, const Coord2f &screenPoint) {
    FrameId item = 0;
    u32 code = 0;
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
        Rect2f r;
        CtlFrameListGetItemRect(list, code, &r);
        if (screenPoint.x >= r.x0 && screenPoint.x < r.x1 && screenPoint.y >= r.y0 && screenPoint.y < r.y1)
            return code;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
    }
    return GM_CHAR_ACTION_NONE;
}

bool GmCharActionEntryIsLit(FrameId entry) {
    // The order matters: the user value means "lit" only on a valid frame of the entry class.
    return FrameIsValid(entry) && FrameHasClass(entry, GmCharActionEntryProc) && FrameGetUserValue(entry) != 0;
}

int GmCharActionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        if (base->styles)
            *base->styles |= kButtonStyles;
        *base->baseProc = UiCtlBtnProc;
        // The create parameter is ours; the button has no label.
        if (base->baseCreateParam)
            *base->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        const auto *create = static_cast<const GmCharActionCreate *>(*static_cast<void **>(msgData));
        ASSERT(create && "msg.createParam");
        std::u16string name = create->name ? create->name : u"";
        // Limits the length in UTF-16 units; a null name has already become an empty string.
        if (name.size() > GM_CHAR_ACTION_NAME_CHARS)
            name.resize(GM_CHAR_ACTION_NAME_CHARS);
        *hdr->param = new CharAction{GM_CHAR_ACTION_NONE, id, create->actionMask, {0, 0}, false, std::move(name)};
        break;
    }
    case FRAME_MSG_DESTROY:
        // The record is freed before the base button handles the message, so handlers that call
        // Self must not run after this point.
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Other buttons go straight to the base button and leave the list and the drag state
        // alone.
        if (mouse->button != 0)
            break;
        CharAction *self = Self(hdr);
        // The button toggles the list.
        if (List(id))
            CloseList(id);
        else if (self->actionMask & GM_CHAR_ACTION_MASK)
            OpenList(self);
        self->press = {mouse->x, mouse->y};
        self->tracking = false;
        // The base button runs here, between the toggle and the check update, so that the list has
        // the last word on the pressed look. The case then returns its answer instead of breaking,
        // which would run the base a second time.
        const int answer = FrameDefProc(hdr, msgData, result);
        // The button looks pressed exactly while its list is open.
        if (FrameIsValid(id) && !FrameIsDestroying(id))
            FrameSendMsg(id, CTL_BTN_MSG_SET_CHECK, Value(List(id) != 0), nullptr);
        return answer;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->buttons & 1)
            OnDrag(Self(hdr), *mouse);
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0) {
            OnRelease(Self(hdr), *mouse);
            // Choosing notifies the owner, which may have destroyed this frame; the base must not
            // then be called on it.
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(id, static_cast<const FrameMsgNotify *>(msgData));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_SIZE:
        Place(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCharActionEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        EntryCreateChildren(hdr, msgData);
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & (1u << kHighlightLayer))
            UiArtDrawHighlight(id, &paint->client, kHighlightLayer, false, FrameGetUserValue(id) != 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = FrameInsets{1, 2, 1, 0};
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        EntryLight(id, msgData != nullptr);
        break;
    case GM_CHAR_ACTION_MSG_HIGHLIGHT:
        // The drag lights entries through this message, sent by the button, with the same effect
        // as the pointer passing over; it is answered here and not passed on.
        EntryLight(id, msgData != nullptr);
        return 1;
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Only a release still inside the entry counts as a click, so sliding off before letting
        // go cancels it.
        if (mouse->button == 0 && mouse->inside) {
            FrameNotify(id, GM_CHAR_ACTION_ENTRY_NOTIFY_CLICK, nullptr, nullptr);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        // An entry is as large as its text child needs within the space available.
        FrameMeasure(measure->size, FrameGetChild(id, 0), &measure->available);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
