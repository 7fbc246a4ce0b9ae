// The push button: its label is a coded text decoded behind it in one array, or a literal text.
#include "Engine/Controls/CtlBtn.h"

#include <algorithm>

#include "Engine/Controls/CtlCodedText.h"

namespace {

// Turns input and control messages into changes of one state object kept for the frame. Mouse,
// registered keys, gamepad and the click message meet in one click routine, which updates the
// checked state, clears the rest of a radio group and sends the notifications. A notification
// handler may destroy the frame, so validity is tested before more work is done on it. A label
// arrives decoded by message or directly as a literal; its mnemonic keys are removed before the
// text changes and registered after. Indicator size and label drawing are requested by message, so
// a derived procedure can answer instead.
constexpr u32 kImageLayer = 4;
constexpr u32 kLabelLayer = 6;
constexpr u32 kBlinkTimer = 0;

// Bits of BtnState::state. While kBlinkPhase is set the label is not drawn, so a steady label
// needs that bit clear.
enum : u32 {
    kChecked = 1,
    kBlinkPhase = 2,
    kPushed = 4,
};

enum : u32 {
    kKeyEscape = 9,
    kKeyEnter = 20,
    kKeySpace = 21,
    kKeyPadEnter = 105,
};

struct BtnState {
    u32 state = 0;
    CtlCodedText label;
    // A duplicate owned by the button: it is closed when another list replaces it and when the
    // frame is destroyed.
    HFrameImageList imageList = nullptr;
    u32 imageIndex = 0;
    // Seconds between two flips of the blink phase; 0 means that the label does not blink and no
    // timer is wanted.
    float blinkInterval = 0;
};

// The state exists from FRAME_MSG_CREATE until FRAME_MSG_DESTROY, which resets the slot to null; a
// message that needs it must fall in between.
BtnState *State(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<BtnState *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

bool HasIndicator(FrameId frameId) {
    const u32 styles = FrameTestStyles(frameId, CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_NO_INDICATOR);
    return (styles & (CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_RADIO)) && !(styles & CTL_BTN_STYLE_NO_INDICATOR);
}

const char16_t *Label(const BtnState *obj) {
    return obj->label.Shown();
}

// The key of the character behind the label's first "_" when it is an ASCII digit or letter
// (their codes are the key codes), else 0: any other character is no key of the key space.
u32 Mnemonic(const BtnState *obj) {
    // With "Save _as" the loop stops at the underscore, takes the "a" behind it and returns 65,
    // the code of "A". An underscore at the end reads the terminator, which lies in neither range
    // and gives 0. A label still being decoded gives 0 too.
    const char16_t *label = Label(obj);
    if (!label)
        return 0;
    for (; *label && *label != u'_'; ++label) {
    }
    if (!*label)
        return 0;
    char16_t c = label[1];
    if (c >= u'a' && c <= u'z')
        c = char16_t(c - u'a' + u'A');
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ? u32(c) : 0;
}

// The key is taken twice: plain without priority, and with Alt with priority. RemoveMnemonic has
// to name the same two pairs of key and flags, so change both together.
void RegisterMnemonic(FrameId frameId, const BtnState *obj) {
    if (const u32 key = Mnemonic(obj)) {
        FrameRegisterKey(frameId, key, 0);
        FrameRegisterKey(frameId, key, FRAME_KEY_PRIORITY | FRAME_KEY_ALT);
    }
}

// The key is worked out again from the label shown now. Call this while the old text is still in
// place; afterwards the old key can no longer be found.
void RemoveMnemonic(FrameId frameId, const BtnState *obj) {
    if (const u32 key = Mnemonic(obj)) {
        FrameUnregisterKey(frameId, key, 0);
        FrameUnregisterKey(frameId, key, FRAME_KEY_PRIORITY | FRAME_KEY_ALT);
    }
}

void InvalidateAll(FrameId frameId) {
    FrameInvalidateContent(frameId);
    FrameInvalidateSize(frameId);
}

// Redraws just the label layer but asks for a new layout, since another text can change the size
// the button measures.
void InvalidateLabel(FrameId frameId) {
    FrameInvalidateContentLayers(frameId, 1u << kLabelLayer);
    FrameInvalidateLayout(frameId);
}

// Sets the state without a notification. That keeps a radio group quiet while its other members
// are cleared, and lets a program set a check without hearing about it.
void SetChecked(FrameId frameId, BtnState *obj, bool checked) {
    if (bool(obj->state & kChecked) == checked)
        return;
    obj->state ^= kChecked;
    InvalidateAll(frameId);
}

bool IsButton(FrameId frameId) {
    return FrameHasClass(frameId, CtlBtnProc);
}

void UncheckIfRadio(FrameId frameId) {
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_RADIO))
        CtlBtnSetCheck(frameId, false);
}

// The rest of the radio group: back to the button that starts it, then on to the next start.
void UncheckGroup(FrameId frameId) {
    const FrameId parent = FrameGetParent(frameId);
    // A button that starts a group skips this loop. For siblings A (start), B, C, D (start) and a
    // click on C, the walk clears B, then A, and stops because A starts the group. A sibling that
    // is no button ends the group as well.
    for (FrameId f = frameId; !FrameTestStyles(f, CTL_BTN_STYLE_GROUP);) {
        f = FrameGetRelative(parent, FRAME_REL_PREV_SIBLING, f);
        if (!f || !IsButton(f))
            break;
        UncheckIfRadio(f);
    }
    // The walk forward stops before the next group start, since that button belongs to another
    // group: in the example above D keeps its state.
    for (FrameId f = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, frameId); f;
         f = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, f)) {
        if (!IsButton(f) || FrameTestStyles(f, CTL_BTN_STYLE_GROUP))
            break;
        UncheckIfRadio(f);
    }
}

// The state is changed before each notification, so a handler that asks for the check sees the new
// value. After a notification obj may be gone with its frame; from there on just frameId is used,
// and only once it has been found valid.
void Click(FrameId frameId, BtnState *obj) {
    if (!FrameIsEnabled(frameId))
        return;
    // Toggle is tested before radio, so a button with both styles flips on each click and leaves
    // its siblings alone.
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_TOGGLE)) {
        const bool was = obj->state & kChecked;
        obj->state ^= kChecked;
        InvalidateAll(frameId);
        FrameNotify(frameId, was ? CTL_BTN_NOTIFY_UNCHECKED : CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
    } else if (FrameTestStyles(frameId, CTL_BTN_STYLE_RADIO)) {
        // A radio button that is already checked stays checked and sends no
        // CTL_BTN_NOTIFY_CHECKED, yet the group is still cleared and the click notification still
        // goes out.
        if (!(obj->state & kChecked)) {
            obj->state |= kChecked;
            InvalidateAll(frameId);
            FrameNotify(frameId, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        }
        if (!FrameIsValid(frameId))
            return;
        UncheckGroup(frameId);
    }
    if (FrameIsValid(frameId))
        FrameNotify(frameId, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
}

CtlBtnIndicator AskIndicator(FrameId frameId) {
    // The zeros stand when no procedure answers; the indicator and its gap then take no room.
    CtlBtnIndicator ind = {0, 0, 0};
    FrameSendMsg(frameId, CTL_BTN_MSG_GET_INDICATOR, nullptr, &ind);
    return ind;
}

// The answer starts at 0, so a request that is left unanswered reads as false.
int AskState(FrameId frameId, u32 msgId) {
    int value = 0;
    FrameSendMsg(frameId, msgId, nullptr, &value);
    return value;
}

Coord2f ImageSize(const BtnState *obj) {
    Coord2f dims = {0, 0};
    FrameImageListGetImageDims(&dims, obj->imageList);
    return dims;
}

void Paint(FrameId frameId, BtnState *obj, const FrameMsgPaint *paint) {
    const CtlBtnIndicator ind = AskIndicator(frameId);
    const bool indicator = HasIndicator(frameId);
    // An image list takes the place of the indicator: its image size sets the box and the
    // indicator background is not requested. With neither, the box is empty and the label has the
    // whole width.
    Coord2f box = {0, 0};
    if (obj->imageList)
        box = ImageSize(obj);
    else if (indicator)
        box = {ind.width, ind.height};
    // Centres the box vertically: a client height of 30 and a box height of 20 give y0 = 5 and a
    // box from 5 to 25.
    const float y0 = (paint->clientHeight - box.y) * 0.5f;
    const Rect2f left = {0, y0, box.x, y0 + box.y};
    if (paint->dirtyLayers & (1u << kImageLayer)) {
        if (obj->imageList)
            FrameAddImage(frameId, &left, obj->imageList, obj->imageIndex, kImageLayer, nullptr);
        else if (indicator)
            FramePaintBackground(frameId, 1, 0, &left, kImageLayer, nullptr);
    }
    if ((paint->dirtyLayers & (1u << kLabelLayer)) && obj->label.IsShown()) {
        // The label starts behind the box, plus the gap if there is an indicator. A label beside
        // an indicator stays at the left; without one it is centred in the width that remains.
        const Rect2f rect = {left.x1 + (indicator ? ind.gap : 0), 0, paint->clientWidth, paint->clientHeight};
        const u32 align = indicator ? FRAME_TEXT_ALIGN_VCENTER : FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_ALIGN_HCENTER;
        FrameSendTextMsg(frameId, CTL_BTN_MSG_DRAW_LABEL, Label(obj), 0xFFFFFFFFu, &rect, align, FRAME_TEXT_HOTKEY,
                         (obj->state & kBlinkPhase) ? 1 : 0, nullptr, nullptr);
    }
    // The gamepad highlight marks the indicator.
    if (indicator && FrameIsValid(frameId)) {
        const Coord2f params = {box.x * 0.5f, box.y * 0.5f};
        FrameSetGamepadParams(frameId, &params);
    }
}

// The two style bits are read as one field, so both bits together mean 6 heights and not a sum of
// the other factors. No bit set gives factor 1, which makes the button at least as wide as it is
// high.
float WidthFactor(FrameId frameId) {
    switch (FrameTestStyles(frameId, CTL_BTN_STYLE_WIDTH_MASK)) {
    case 0x100000: return 3.0f;
    case 0x200000: return 4.5f;
    case 0x300000: return 6.0f;
    default: return 1.0f;
    }
}

void Measure(FrameId frameId, const BtnState *obj, FrameMsgMeasure *msg) {
    const CtlBtnIndicator ind = AskIndicator(frameId);
    const bool indicator = HasIndicator(frameId);
    const float labelX = indicator ? ind.width + ind.gap : 0;
    Coord2f size;
    // Without a shown label the size comes from the image, or else is a square of one text height,
    // so a button whose text is still being decoded does not collapse to nothing.
    if (!obj->label.IsShown()) {
        if (obj->imageList) {
            size = ImageSize(obj);
        } else {
            const float h = FrameGetTextHeight(frameId);
            size = {h, h};
        }
    } else {
        // The right edge is kept at or beyond labelX, so the rectangle does not turn inside out
        // when less width is available than the indicator needs.
        const Rect2f rect = {labelX, 0, std::max(labelX, msg->available.x), msg->available.y};
        FrameMeasureText(&size, frameId, Label(obj), -1, &rect, indicator ? 0u : u32(FRAME_TEXT_SINGLE_LINE),
                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    }
    // The minimum applies to the label alone, before the indicator is added. A label of 40 by 16
    // with factor 3 becomes 48 wide; an indicator of 14 with a gap of 4 then makes it 66.
    size.x = std::max(size.x, size.y * WidthFactor(frameId));
    if (indicator) {
        size.x += ind.width + ind.gap;
        size.y = std::max(size.y, ind.height);
    }
    *msg->size = size;
}

// Null, zero and negative seconds all stop the blinking. If it is already running, only the
// interval is stored, and the timer message picks it up when it next sets the timer.
void SetBlink(FrameId frameId, BtnState *obj, const float *seconds) {
    const bool on = seconds && *seconds > 0;
    const bool blinking = obj->blinkInterval != 0;
    obj->blinkInterval = on ? *seconds : 0;
    if (on == blinking)
        return;
    if (on) {
        // The phase bit is clear while nothing blinks, so this flip sets it and the label
        // disappears at once instead of after the first interval.
        obj->state ^= kBlinkPhase;
        FrameSetTimer(frameId, kBlinkTimer, obj->blinkInterval);
    } else {
        // Stopping always shows the label again: flipping the phase would hide it for good when
        // the timer had flipped it an odd number of times.
        obj->state &= ~kBlinkPhase;
        FrameKillTimer(frameId, kBlinkTimer);
    }
    FrameInvalidateContentLayers(frameId, 1u << kLabelLayer);
}

// A priority of keys follows from the style: cancel and default buttons take Escape and Enter with
// priority, while Space is registered without it in both styles that use it.
void RegisterStyleKeys(FrameId frameId) {
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_CANCEL))
        FrameRegisterKey(frameId, kKeyEscape, FRAME_KEY_PRIORITY);
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_DEFAULT)) {
        FrameRegisterKey(frameId, kKeyEnter, FRAME_KEY_PRIORITY);
        FrameRegisterKey(frameId, kKeyPadEnter, FRAME_KEY_PRIORITY);
        FrameRegisterKey(frameId, kKeySpace, 0);
    }
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_ENTER_SPACE)) {
        FrameRegisterKey(frameId, kKeyEnter, 0);
        FrameRegisterKey(frameId, kKeyPadEnter, 0);
        FrameRegisterKey(frameId, kKeySpace, 0);
    }
}

}  // namespace

int CtlBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *msg = static_cast<const FrameMsgPaintBackground *>(msgData);
        // Requests with other flags, such as the indicator's flags 1, go on to the default
        // processing.
        if (msg->flags)
            break;
        u32 colour = 0xFF404040u;
        // Checked or pushed takes precedence over the mouse being over the button, so a checked
        // button does not change colour on hover.
        if (AskState(frameId, CTL_BTN_MSG_GET_CHECK) || AskState(frameId, CTL_BTN_MSG_IS_PUSHED))
            colour = 0xFF8080FFu;
        else if (FrameIsMouseOver(frameId))
            colour = 0xFF808080u;
        const float px = FrameGetPixelSize();
        // Leaves a margin of one pixel on each side of the requested rectangle.
        const Rect2f rect = {msg->rect.x0 + px, msg->rect.y0 + px, msg->rect.x1 - px, msg->rect.y1 - px};
        FrameAddBackground(frameId, &rect, colour, msg->layer, static_cast<HGrModel *>(msg->outModel));
        return 0;
    }
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_PAINT:
        Paint(frameId, State(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        // The state is stored in the frame's slot before the label is set, because the decode
        // message looks it up there and may arrive while the decoding is being requested.
        auto *obj = new BtnState;
        *hdr->param = obj;
        if (const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData)))
            obj->label.SetCoded(frameId, coded);
        FrameSetGamepadFlags(frameId, FRAME_GAMEPAD_ACTIONS | FRAME_GAMEPAD_ENABLE_FOCUS, 0);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        RegisterStyleKeys(frameId);
        break;
    }
    case FRAME_MSG_DESTROY: {
        BtnState *obj = State(hdr);
        if (obj->imageList)
            HandleClose(obj->imageList);
        delete obj;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_SHOW:
        FrameInvalidateContent(frameId);
        break;
    case FRAME_MSG_GAMEPAD_ACTION:
        // Setting the result to 1 reports the action as handled. Click may have destroyed the
        // frame by then, but result is the sender's memory and not part of the button.
        if (msgData && static_cast<const FrameMsgGamepadAction *>(msgData)->value == FRAME_GAMEPAD_ACTION_ENTER) {
            Click(frameId, State(hdr));
            if (result)
                *static_cast<int *>(result) = 1;
        }
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {4, 4, 4, 4};
        return 0;
    case FRAME_MSG_KEY_DOWN:
        // The key itself is not examined: whichever key reaches the button clicks it, so the
        // registrations alone decide which keys count.
        Click(frameId, State(hdr));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button != 0)
            break;
        BtnState *obj = State(hdr);
        if (FrameIsEnabled(frameId) && !(obj->state & kPushed)) {
            obj->state |= kPushed;
            InvalidateAll(frameId);
        }
        // With this style the click happens while kPushed is still set; the release then just
        // clears the bit and does not click a second time.
        if (FrameTestStyles(frameId, CTL_BTN_STYLE_ACT_ON_PRESS)) {
            Click(frameId, obj);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (!(mouse->buttons & 1))
            break;
        BtnState *obj = State(hdr);
        // While the left button is held the pushed look follows the mouse: it goes when the mouse
        // leaves the button and returns when it comes back.
        const bool pushed = mouse->inside && FrameIsEnabled(frameId);
        if (pushed != bool(obj->state & kPushed)) {
            obj->state ^= kPushed;
            InvalidateAll(frameId);
        }
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button != 0)
            break;
        BtnState *obj = State(hdr);
        // The pushed bit is cleared before the click, so a handler finds the button released. A
        // release outside the button only clears the bit and clicks nothing.
        if (obj->state & kPushed) {
            obj->state &= ~kPushed;
            InvalidateAll(frameId);
        }
        if (mouse->inside && !FrameTestStyles(frameId, CTL_BTN_STYLE_ACT_ON_PRESS)) {
            Click(frameId, obj);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(frameId, State(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContentLayers(frameId, (1u << kImageLayer) | (1u << kLabelLayer));
        FrameInvalidateLayout(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        BtnState *obj = State(hdr);
        const auto *msg = static_cast<const FrameMsgTextDecoded *>(msgData);
        // Only a pending decode is taken: a late one would replace a literal label.
        if (!obj->label.TakeDecoded(msg))
            break;
        InvalidateLabel(frameId);
        // The mnemonic can be read only now: while the decode was pending there was no shown label
        // to take it from.
        RegisterMnemonic(frameId, obj);
        break;
    }
    case FRAME_MSG_TIMER: {
        if (static_cast<const FrameMsgTimer *>(msgData)->code != kBlinkTimer)
            break;
        BtnState *obj = State(hdr);
        obj->state ^= kBlinkPhase;
        // The timer is set anew at each flip with the stored interval, so an interval changed
        // during the blinking takes effect here.
        FrameSetTimer(frameId, kBlinkTimer, obj->blinkInterval);
        FrameInvalidateContentLayers(frameId, 1u << kLabelLayer);
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED: {
        BtnState *obj = State(hdr);
        if (!obj->label.IsCoded())
            break;
        // This must come before Redecode, which cuts off the decoded text holding the mnemonic.
        // The decode message registers the key of the new text.
        RemoveMnemonic(frameId, obj);
        obj->label.Redecode(frameId, 0);
        break;
    }
    case CTL_BTN_MSG_CLICK: {
        BtnState *obj = State(hdr);
        // A click message is dropped while the mouse holds the button down, so the press in
        // progress does not gain a second click.
        if (!(obj->state & kPushed))
            Click(frameId, obj);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case CTL_BTN_MSG_SET_CHECK:
        // The pointer itself is the flag: null unchecks and any other value checks.
        SetChecked(frameId, State(hdr), msgData != nullptr);
        break;
    case CTL_BTN_MSG_GET_CHECK:
        ASSERT(result && "checked");
        *static_cast<int *>(result) = (State(hdr)->state & kChecked) ? 1 : 0;
        break;
    case CTL_BTN_MSG_IS_PUSHED:
        ASSERT(result && "pushed");
        *static_cast<int *>(result) = (State(hdr)->state & kPushed) ? 1 : 0;
        break;
    case CTL_BTN_MSG_SET_IMAGE_INDEX:
        State(hdr)->imageIndex = u32(reinterpret_cast<uintptr_t>(msgData));
        FrameInvalidateContentLayers(frameId, 1u << kImageLayer);
        break;
    case CTL_BTN_MSG_SET_IMAGE_LIST: {
        BtnState *obj = State(hdr);
        auto list = static_cast<HFrameImageList>(msgData);
        HFrameImageList old = obj->imageList;
        // The new list is duplicated before the old one is closed, so passing the list that the
        // button already holds does not release it in between.
        obj->imageList = list ? HandleDuplicate(list) : nullptr;
        if (old)
            HandleClose(old);
        FrameInvalidateContentLayers(frameId, 1u << kImageLayer);
        FrameInvalidateLayout(frameId);
        break;
    }
    case CTL_BTN_MSG_SET_CODED_TEXT: {
        const auto *coded = static_cast<const char16_t *>(msgData);
        ASSERT(coded && "codedText");
        BtnState *obj = State(hdr);
        // SetCoded overwrites the array, so the old key has to go first. The new key is registered
        // when the decoded text arrives.
        RemoveMnemonic(frameId, obj);
        obj->label.SetCoded(frameId, coded);
        break;
    }
    case CTL_BTN_MSG_SET_BLINK:
        SetBlink(frameId, State(hdr), static_cast<const float *>(msgData));
        break;
    case CTL_BTN_MSG_SET_TEXT: {
        const auto *text = static_cast<const char16_t *>(msgData);
        ASSERT(text && "text");
        BtnState *obj = State(hdr);
        RemoveMnemonic(frameId, obj);
        // The text is copied into the label, so the caller may release its own string once the
        // message has returned.
        obj->label.SetLiteral(text);
        InvalidateLabel(frameId);
        RegisterMnemonic(frameId, obj);
        break;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const auto *msg = static_cast<const FrameMsgText *>(msgData);
        // The field d carries the blink phase; in the hidden half of the blink nothing is added to
        // the layer.
        if (msg->d)
            break;
        u32 colour = 0xFFDCDCDCu;
        if (!FrameIsEnabled(frameId))
            colour = 0xFF808080u;
        else if (FrameIsMouseOver(frameId))
            colour = 0xFFFFFFFFu;
        FrameAddText(frameId, msg->text, int(msg->a), &msg->rect, msg->b, FRAME_TEXT_STYLE_DEFAULT, msg->c, colour,
                     nullptr, nullptr, kLabelLayer);
        break;
    }
    default:
        break;
    }
    // Cases that end in break still pass through the default processing. Where a click may have
    // destroyed the frame, the case returns earlier so that this call is not made for it.
    return FrameDefProc(hdr, msgData, result);
}

void CtlBtnSetCheck(FrameId frameId, bool checked) {
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<void *>(uintptr_t(checked)), nullptr);
}

bool CtlBtnGetCheck(FrameId frameId) {
    int checked = 0;
    FrameSendMsg(frameId, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

bool CtlBtnIsPushed(FrameId frameId) {
    int pushed = 0;
    FrameSendMsg(frameId, CTL_BTN_MSG_IS_PUSHED, nullptr, &pushed);
    return pushed != 0;
}

void CtlBtnSetCodedText(FrameId frameId, const char16_t *codedText) {
    ASSERT(frameId && "frameId");
    ASSERT(codedText && "codedText");
    CtlSendMsg76(frameId, reinterpret_cast<uintptr_t>(codedText));
}

void CtlBtnSetText(FrameId frameId, const char16_t *text) {
    ASSERT(frameId && "frameId");
    ASSERT(text && "text");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_TEXT, const_cast<char16_t *>(text), nullptr);
}
