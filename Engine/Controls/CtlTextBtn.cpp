// The text button (a link that notifies clicks), the selectable text (a frame-list item) and the
// comparison of texts with embedded numbers.
#include "Engine/Controls/CtlTextBtn.h"

#include <algorithm>

#include "Engine/Controls/CtlCodedText.h"

namespace {

// The text lies on its own layer, apart from the highlight, so a colour change can repaint one
// without the other.
constexpr u32 kTextLayer = 6;
constexpr u32 kHighlightLayer = 0;

enum : u32 {
    kKeyEnter = 20,
    kKeySpace = 21,
    kKeyPadEnter = 105,
};

// Null for the messages that come before the state exists (class messages, the create chain).
template <class T>
T *Obj(const FrameMsgHdr *hdr) {
    return hdr->param ? static_cast<T *>(*hdr->param) : nullptr;
}

// Small numbers travel inside the pointer arguments of messages and notifications; the receiver
// casts them back and must not dereference them.
void* Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

void InvalidateText(FrameId frameId) {
    FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
    FrameInvalidateLayout(frameId);
}

// An awaited decode: taken, laid out anew and notified with code. False when the frame died.
bool TakeDecode(FrameId frameId, CtlCodedText *text, const FrameMsgTextDecoded *msg, u32 code) {
    // A decode that was not awaited changes nothing and is not an error, so the result is true and
    // the caller goes on to FrameDefProc.
    if (!text->TakeDecoded(msg))
        return true;
    InvalidateText(frameId);
    FrameNotify(frameId, code, Value(msg->value), nullptr);
    // The notified code may destroy the frame, and the state that text belongs to goes with it. On
    // false the caller has to return at once without touching its object.
    return FrameIsValid(frameId);
}

// Layout and text layer are invalidated only if Redecode reports true; otherwise the present text
// stays as it is.
void LanguageChanged(FrameId frameId, CtlCodedText *text, const FrameMsgLanguageChanged *msg) {
    if (text->Redecode(frameId, msg->flag))
        InvalidateText(frameId);
}

// ---- text button -------------------------------------------------------------------------------------

struct TextBtn {
    TextBtn() { models.SetGrowStep(64); }
    ~TextBtn() { CloseModels(); }
    // The button owns these handles. The list is emptied after closing so that neither a later
    // paint nor the destructor closes them again.
    void CloseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.SetCount(0);
    }

    // True between a press and its release, for keys and mouse alike. Dragging the held mouse
    // button out of the frame clears it and dragging back sets it, so it also tells whether a
    // release counts as a click.
    bool pressed = false;
    CtlCodedText text;
    u32 colour = 0xFF64BEEBu;
    u32 hoverColour = 0xFF78D2FFu;
    u32 textFlags = FRAME_TEXT_UNDERLINE;
    TArray<HGrModel> models;
    u32 modelColour = 0xFFFFFFFFu;
};

bool IsActivateKey(u32 key) {
    return key == kKeyEnter || key == kKeySpace || key == kKeyPadEnter;
}

// The early return avoids a repaint for each mouse move of a drag that does not cross the frame's
// edge.
void SetPressed(FrameId frameId, TextBtn *obj, bool pressed) {
    if (obj->pressed == pressed)
        return;
    obj->pressed = pressed;
    FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
}

// The click's parameter goes in the last argument and the data stays null. It is 1 only for a
// double click notified on press; keys, releases and CTL_TEXTBTN_MSG_CLICK give 0.
void NotifyClick(FrameId frameId, uintptr_t param) {
    FrameNotify(frameId, CTL_TEXTBTN_NOTIFY_CLICK, nullptr, Value(param));
}

// The hover colour is looked up at paint time, which is why FRAME_MSG_MOUSE_OVER has only to
// invalidate the text layer.
void PaintTextBtn(FrameId frameId, TextBtn *obj, const FrameMsgPaint *paint) {
    if (!obj->text.IsShown() || !(paint->dirtyLayers & (1u << kTextLayer)))
        return;
    const u32 colour = FrameIsMouseOver(frameId) ? obj->hoverColour : obj->colour;
    const bool keep = FrameTestStyles(frameId, CTL_TEXTBTN_STYLE_KEEP_MODELS);
    // Handles of the previous paint are closed before the list is filled anew. Without the style
    // no list is passed, so the button holds no models and CTL_TEXTBTN_MSG_SET_MODEL_COLOR merely
    // stores the colour.
    if (keep)
        obj->CloseModels();
    FrameAddText(frameId, obj->text.Shown(), -1, &paint->client, FRAME_TEXT_ALIGN_VCENTER, FRAME_TEXT_STYLE_DEFAULT,
                 obj->textFlags, colour, nullptr, keep ? &obj->models : nullptr, kTextLayer);
    if (keep)
        for (HGrModel model : obj->models)
            GrModelSetColor(model, &obj->modelColour);
}

// Handles what follows creation. Most cases end in FrameDefProc, but after a notification the
// frame is checked first: if the receiver destroyed it, obj is gone and the handler returns 0 at
// once.
int TextBtnMessage(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    TextBtn *obj = Obj<TextBtn>(hdr);
    if (!obj)
        return FrameDefProc(hdr, msgData, result);
    // Chooses the moment of the click: with the style it is notified on the press, otherwise on
    // the release. The press and release branches test it in opposite ways, so one press and
    // release does not notify twice.
    const bool onPress = FrameTestStyles(frameId, CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        delete obj;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        PaintTextBtn(frameId, obj, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        auto *msg = static_cast<FrameMsgMeasure *>(msgData);
        *msg->size = {0, 0};
        if (obj->text.IsShown()) {
            const Rect2f rect = {0, 0, msg->available.x, msg->available.y};
            // Uses the same alignment and text flags as PaintTextBtn, so that the measured size
            // fits the painted text.
            FrameMeasureText(msg->size, frameId, obj->text.Shown(), -1, &rect, FRAME_TEXT_ALIGN_VCENTER,
                             FRAME_TEXT_STYLE_DEFAULT, obj->textFlags, nullptr);
        }
        break;
    }
    case FRAME_MSG_FOCUS:
        FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        break;
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        FrameNotify(frameId, CTL_TEXTBTN_NOTIFY_HOVER, Value(msgData ? 1 : 0), nullptr);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_KEY_DOWN:
        if (!IsActivateKey(static_cast<const FrameMsgKey *>(msgData)->key))
            break;
        SetPressed(frameId, obj, true);
        if (onPress) {
            NotifyClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_KEY_UP:
        // A key released here without having been pressed here, for instance after the focus moved
        // in between, must not click.
        if (!IsActivateKey(static_cast<const FrameMsgKey *>(msgData)->key) || !obj->pressed)
            break;
        SetPressed(frameId, obj, false);
        if (!onPress) {
            NotifyClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button != 0)
            break;
        SetPressed(frameId, obj, true);
        if (onPress) {
            NotifyClick(frameId, mouse->doubleClick & 1);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // While the left button is held, pressed follows the pointer. Leaving the frame and
        // letting go outside gives no click; leaving, coming back and letting go inside does.
        if (mouse->buttons & 1)
            SetPressed(frameId, obj, mouse->inside != 0);
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // If the pointer was dragged out, pressed is already false and the release ends here.
        if (mouse->button != 0 || !obj->pressed)
            break;
        SetPressed(frameId, obj, false);
        if (!onPress && mouse->inside) {
            NotifyClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        InvalidateText(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED:
        if (!TakeDecode(frameId, &obj->text, static_cast<const FrameMsgTextDecoded *>(msgData), CTL_TEXTBTN_NOTIFY_DECODED))
            return 0;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        LanguageChanged(frameId, &obj->text, static_cast<const FrameMsgLanguageChanged *>(msgData));
        break;
    case CTL_TEXTBTN_MSG_CLICK:
        // Skipped while a key or the mouse holds the button down, since that press brings its own
        // click.
        if (!obj->pressed) {
            NotifyClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case CTL_TEXTBTN_MSG_GET_COLOR:
        ASSERT(result && "color");
        *static_cast<u32 *>(result) = obj->colour;
        break;
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
        ASSERT(result && "hoverColor");
        *static_cast<u32 *>(result) = obj->hoverColour;
        break;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const auto *msg = static_cast<const CtlTextBtnGetTextMsg *>(msgData);
        ASSERT(msg && msg->buffer && "text");
        // With a size of 0 the buffer is left untouched, without even a terminator. A text that is
        // not shown gives an empty string.
        if (msg->chars)
            StrCopy(msg->buffer, obj->text.ShownOrEmpty(), msg->chars);
        break;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH:
        // Counted without the terminator, so a buffer for CTL_TEXTBTN_MSG_GET_TEXT needs one
        // character more.
        ASSERT(result && "textLen");
        *static_cast<u32 *>(result) = StrLen(obj->text.ShownOrEmpty());
        break;
    case CTL_TEXTBTN_MSG_SET_COLOR:
        // The colour itself is the message data, unlike CTL_TEXTBTN_MSG_SET_MODEL_COLOR, which
        // takes a pointer to one. Size does not depend on it, so the layout is kept.
        obj->colour = u32(reinterpret_cast<uintptr_t>(msgData));
        FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        break;
    case CTL_TEXTBTN_MSG_SET_TEXT_FLAGS:
        obj->textFlags = u32(reinterpret_cast<uintptr_t>(msgData));
        // Text flags enter the measuring, so the layout has to be renewed along with the layer.
        InvalidateText(frameId);
        break;
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
        obj->hoverColour = u32(reinterpret_cast<uintptr_t>(msgData));
        FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        break;
    case CTL_TEXTBTN_MSG_SET_MODEL_COLOR:
        ASSERT(msgData && "color");
        obj->modelColour = *static_cast<const u32 *>(msgData);
        for (HGrModel model : obj->models)
            GrModelSetColor(model, &obj->modelColour);
        break;
    case CTL_TEXTBTN_MSG_SET_CODED_TEXT: {
        const auto *msg = static_cast<const CtlTextBtnSetCodedTextMsg *>(msgData);
        ASSERT(msg && msg->codedText && "codedText");
        obj->text.SetCoded(frameId, msg->codedText);
        // Invalidated at once as well as later in TakeDecode, so both the waiting state and the
        // decoded text are laid out.
        InvalidateText(frameId);
        break;
    }
    case CTL_TEXTBTN_MSG_SET_TEXT: {
        const auto *msg = static_cast<const CtlTextBtnSetTextMsg *>(msgData);
        ASSERT(msg && msg->text && "text");
        obj->text.SetLiteral(msg->text, msg->maxChars);
        InvalidateText(frameId);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- selectable text -----------------------------------------------------------------------------------

struct TextSel {
    FrameId frame = 0;
    // Changed only by the select and deselect messages. Mouse, enable and selectable handlers just
    // notify, and the receiver decides whether to send the message back.
    bool m_selected = false;
    bool m_selectable = true;
    CtlCodedText text;
    u32 textFlags = 0;
    // -1 means no number is shown; other values are drawn in a column of numberWidth at the left,
    // and the text starts after it.
    int number = -1;
    float numberWidth = 0;
};

void SelRedraw(FrameId frameId) {
    FrameInvalidateContentLayers(frameId, (1u << kTextLayer) | (1u << kHighlightLayer));
}

void SelNotify(FrameId frameId, u32 code, void *data) {
    FrameNotify(frameId, code, data, nullptr);
}

// Drawing goes through messages to the frame itself, so a procedure that handles them earlier can
// replace the look; the cases in TextSelMessage are the default drawing.
void PaintSel(FrameId frameId, TextSel *obj, const FrameMsgPaint *paint) {
    if (paint->dirtyLayers & (1u << kTextLayer)) {
        float textLeft = 0;
        if (obj->number != -1) {
            // The column never exceeds the frame. With numberWidth 30 and a client width of 100
            // the text gets 30 to 100; with a client width of 20 the number takes 0 to 20 and the
            // text an empty rect.
            textLeft = std::min(obj->numberWidth, paint->clientWidth);
            // Large enough for any 32-bit value: "-2147483648" has 11 characters plus the
            // terminator.
            char16_t digits[16];
            StrPrintf(digits, 16, u"%i", obj->number);
            const Rect2f rect = {0, 0, textLeft, paint->clientHeight};
            FrameSendTextMsg(frameId, CTL_TEXTSEL_MSG_DRAW_NUMBER, digits, 0xFFFFFFFFu, &rect, 0, obj->textFlags, 0,
                             nullptr, nullptr);
        }
        if (obj->text.IsShown()) {
            const Rect2f rect = {textLeft, 0, paint->clientWidth, paint->clientHeight};
            FrameSendTextMsg(frameId, CTL_TEXTSEL_MSG_DRAW_TEXT, obj->text.Shown(), 0xFFFFFFFFu, &rect, 0,
                             obj->textFlags, 0, nullptr, nullptr);
        }
    }
    // Sent whichever layers are dirty, as the highlight handler tests its own layer. The check
    // comes first because handlers of the draw messages may have destroyed the frame.
    if (FrameIsValid(frameId))
        FrameSendMsg(frameId, CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT, const_cast<FrameMsgPaint *>(paint), nullptr);
}

void MeasureSel(FrameId frameId, const TextSel *obj, FrameMsgMeasure *msg) {
    Coord2f size = {0, 0};
    const float lineHeight = FrameGetTextHeight(frameId);
    if (obj->text.IsShown()) {
        const Rect2f rect = {0, 0, msg->available.x, msg->available.y};
        FrameMeasureText(&size, frameId, obj->text.Shown(), -1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, obj->textFlags,
                         nullptr);
    } else if (FrameTestStyles(frameId, CTL_TEXTSEL_STYLE_FLAG_TEXT)) {
        // Keeps an item whose text is empty or still being decoded one line high, within the
        // available height.
        size.y = std::min(lineHeight, msg->available.y);
    }
    // The number adds its column to the width and guarantees at least one line of height, both
    // clamped: a text 80 wide with a column of 30 gives 100 when 100 is available.
    if (obj->number != -1) {
        size.x = std::min(size.x + obj->numberWidth, msg->available.x);
        size.y = std::min(std::max(size.y, lineHeight), msg->available.y);
    }
    *msg->size = size;
}

int TextSelMessage(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    TextSel *obj = Obj<TextSel>(hdr);
    if (!obj)
        return FrameDefProc(hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        delete obj;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        PaintSel(frameId, obj, static_cast<const FrameMsgPaint *>(msgData));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        MeasureSel(frameId, obj, static_cast<FrameMsgMeasure *>(msgData));
        break;
    // Returns without FrameDefProc, so these insets are the final answer.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {1, 0, 1, 2};
        return 0;
    case FRAME_MSG_ENABLE:
        // The default drawing greys the text of a disabled frame, so the text layer has to be
        // repainted.
        FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        // Null data means the item is being disabled. A selected one asks to be deselected, but
        // m_selected stays set until the deselect message comes.
        if (!msgData && obj->m_selected) {
            SelNotify(frameId, CTL_FRAMELIST_ITEM_NOTIFY_DESELECT, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        if (obj->m_selectable)
            SelRedraw(frameId);
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        auto *mouse = static_cast<FrameMsgMouse *>(msgData);
        if (mouse->button != 0 || !obj->m_selectable)
            break;
        // Selection is notified before the click, so the receiver of the click can already find
        // the item selected. A press on a selected item gives the click alone.
        if (!obj->m_selected) {
            SelNotify(frameId, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
        }
        if (!FrameTestStyles(frameId, CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE)) {
            SelNotify(frameId, CTL_TEXTSEL_NOTIFY_CLICK, mouse);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        auto *mouse = static_cast<FrameMsgMouse *>(msgData);
        // Counterpart of the press branch: with this style the click is sent here, and only if the
        // pointer is still inside.
        if (mouse->button == 0 && mouse->inside && FrameTestStyles(frameId, CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE)) {
            SelNotify(frameId, CTL_TEXTSEL_NOTIFY_CLICK, mouse);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        // Once the select message has arrived, m_selected stops further moves from notifying
        // again.
        if (FrameTestStyles(frameId, CTL_TEXTSEL_STYLE_SELECT_ON_HOVER) && obj->m_selectable && !obj->m_selected &&
            static_cast<const FrameMsgMouse *>(msgData)->inside) {
            SelNotify(frameId, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_TEXT_STYLE:
        InvalidateText(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED:
        if (!TakeDecode(frameId, &obj->text, static_cast<const FrameMsgTextDecoded *>(msgData), CTL_TEXTSEL_NOTIFY_DECODED))
            return 0;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        LanguageChanged(frameId, &obj->text, static_cast<const FrameMsgLanguageChanged *>(msgData));
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        // The sender must know the state: deselecting an unselected item, or selecting a selected
        // or unselectable one, fails an assertion.
        ASSERT(obj->m_selected && "m_selected");
        obj->m_selected = false;
        SelRedraw(frameId);
        break;
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        ASSERT(!obj->m_selected && "!m_selected");
        ASSERT(obj->m_selectable && "m_selectable");
        obj->m_selected = true;
        SelRedraw(frameId);
        break;
    case CTL_TEXTSEL_MSG_GET_NUMBER:
        ASSERT(result && "param");
        *static_cast<CtlTextSelNumber *>(result) = {obj->number, obj->numberWidth};
        break;
    case CTL_TEXTSEL_MSG_IS_SELECTABLE:
        ASSERT(result && "selectable");
        *static_cast<u32 *>(result) = obj->m_selectable;
        break;
    case CTL_TEXTSEL_MSG_IS_SELECTED:
        ASSERT(result && "selected");
        *static_cast<u32 *>(result) = obj->m_selected;
        break;
    case CTL_TEXTSEL_MSG_GET_TEXT:
        ASSERT(result && "unencodedText");
        CtlCodedText::Assign(static_cast<TArray<char16_t> *>(result), obj->text.ShownOrEmpty());
        break;
    case CTL_TEXTSEL_MSG_SET_NUMBER: {
        const auto *msg = static_cast<const CtlTextSelNumber *>(msgData);
        ASSERT(msg && "param");
        // Setting the same number and width again costs no new layout.
        if (msg->number != obj->number || msg->width != obj->numberWidth) {
            obj->number = msg->number;
            obj->numberWidth = msg->width;
            InvalidateText(frameId);
        }
        break;
    }
    case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
        const bool selectable = msgData != nullptr;
        if (selectable == obj->m_selectable)
            break;
        obj->m_selectable = selectable;
        SelRedraw(frameId);
        // The flag is already changed when the notification goes out, so a receiver asking
        // CTL_TEXTSEL_MSG_IS_SELECTABLE gets the new value.
        if (!selectable && obj->m_selected) {
            SelNotify(frameId, CTL_FRAMELIST_ITEM_NOTIFY_DESELECT, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case CTL_TEXTSEL_MSG_SET_CODED_TEXT: {
        const auto *coded = static_cast<const char16_t *>(msgData);
        // Null clears the text. The same coded text again leaves the switch before InvalidateText,
        // which saves a second decode request; IsCoded is tested because a literal text with equal
        // characters must still be replaced.
        if (!coded) {
            obj->text.Clear();
        } else if (obj->text.IsCoded() && StrCmp(obj->text.text.Ptr(), coded) == 0) {
            break;
        } else {
            obj->text.SetCoded(frameId, coded);
        }
        InvalidateText(frameId);
        break;
    }
    case CTL_TEXTSEL_MSG_SET_TEXT: {
        const auto *text = static_cast<const char16_t *>(msgData);
        // Works like the coded case: null clears, and an equal literal text changes nothing. A
        // coded text with the same characters does not count as equal.
        if (!text)
            obj->text.Clear();
        else if (!obj->text.IsEmpty() && !obj->text.IsCoded() && StrCmp(obj->text.text.Ptr(), text) == 0)
            break;
        else
            obj->text.SetLiteral(text);
        InvalidateText(frameId);
        break;
    }
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
    case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
        const auto *msg = static_cast<const FrameMsgText *>(msgData);
        const u32 colour = FrameIsEnabled(frameId) ? 0 : 0xFF808080u;
        // The length of 0xFFFFFFFF sent by PaintSel becomes -1 in the cast, the value other
        // FrameAddText calls here pass directly.
        FrameAddText(frameId, msg->text, int(msg->a), &msg->rect, msg->b, FRAME_TEXT_STYLE_DEFAULT, msg->c, colour,
                     nullptr, msg->models, kTextLayer);
        break;
    }
    case CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // An unselectable item gets no highlight, and nothing is added unless the highlight layer
        // is being repainted.
        if (!obj->m_selectable || !(paint->dirtyLayers & (1u << kHighlightLayer)))
            break;
        const bool over = FrameIsMouseOver(frameId);
        // Zero stands for no background and is the result for an item neither selected nor under
        // the mouse. Selection outranks hovering, which only changes the shade of a selected item.
        u32 colour = 0;
        if (obj->m_selected)
            colour = over ? 0xFF969696u : 0xFF808080u;
        else if (over)
            colour = 0xFF404040u;
        if (colour)
            FrameAddBackground(frameId, &paint->client, colour, kHighlightLayer, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int CtlTextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new TextBtn;
        *hdr->param = obj;
        // The create parameter is a coded text or null. The state is stored before this, because a
        // decode message arriving meanwhile would be ignored without it.
        if (const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData)))
            obj->text.SetCoded(frameId, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        FrameSetCursor(frameId, 1);
        return FrameDefProc(hdr, msgData, result);
    }
    default:
        return TextBtnMessage(hdr, msgData, result);
    }
}

int CtlTextSelectableProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new TextSel;
        *hdr->param = obj;
        obj->frame = frameId;
        // Set before any text so that the first measuring and painting already use the shadow
        // flag.
        if (FrameTestStyles(frameId, CTL_TEXTSEL_STYLE_FLAG_TEXT))
            obj->textFlags = FRAME_TEXT_SHADOW;
        if (const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData)))
            obj->text.SetCoded(frameId, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return FrameDefProc(hdr, msgData, result);
    }
    default:
        return TextSelMessage(hdr, msgData, result);
    }
}

void CtlTextBtnGetText(FrameId frameId, char16_t *buffer, u32 chars) {
    ASSERT(buffer && "text");
    // The message lives on the stack; it only has to last for the call, since the handler fills
    // the buffer before FrameSendMsg returns.
    CtlTextBtnGetTextMsg msg = {buffer, chars};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &msg, nullptr);
}

void CtlTextBtnSetTextFlags(FrameId frameId, u32 flags) {
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_TEXT_FLAGS, Value(flags), nullptr);
}

void CtlTextBtnSetCodedText(FrameId frameId, const char16_t *codedText) {
    ASSERT(codedText && "codedText");
    CtlTextBtnSetCodedTextMsg msg = {codedText};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, &msg, nullptr);
}

void CtlTextBtnSetText(FrameId frameId, const char16_t *text, u32 maxChars) {
    ASSERT(text && "text");
    CtlTextBtnSetTextMsg msg = {text, maxChars};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_TEXT, &msg, nullptr);
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t> *unencodedText) {
    ASSERT(unencodedText && "unencodedText");
    // Guarantees a terminated string even if the frame does not answer. CtlTextSelectableSortFunc
    // relies on it, as the comparison asserts that its pointers are not null.
    CtlCodedText::Assign(unencodedText, u"");
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_GET_TEXT, nullptr, unencodedText);
}

void CtlTextSelectableSetNumber(FrameId frameId, int number, float width) {
    CtlTextSelNumber msg = {number, width};
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_SET_NUMBER, &msg, nullptr);
}

bool CtlTextSelectableIsSelectable(FrameId frameId) {
    // The handler writes a full u32, so a bool must not be passed here. The initial 0 makes an
    // unanswered message count as false.
    u32 value = 0;
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_IS_SELECTABLE, nullptr, &value);
    return value != 0;
}

bool CtlTextSelectableIsSelected(FrameId frameId) {
    u32 value = 0;
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_IS_SELECTED, nullptr, &value);
    return value != 0;
}

// Orders by characters, with numbers compared by value. "a2" against "a10" passes the equal "a",
// reads 2 and 10, finds both ends and gives -1, where plain character order would put "a10" first.
// The result is 1, 0 or -1.
int CtlTextSelectableCompare(const char16_t *str1, const char16_t *str2) {
    ASSERT(str1 && "str1");
    ASSERT(str2 && "str2");
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // Compares instead of subtracting, because 2 - 10 would wrap in unsigned arithmetic. Only for
    // unequal numbers; equal ones would give -1.
    auto byNumbers = [](unsigned a, unsigned b) { return b < a ? 1 : -1; };
    unsigned num1 = 0, num2 = 0;
    for (;;) {
        if (isDigit(*str1) && isDigit(*str2)) {
            // A difference between two numbers is held back until the next pair or the end. For
            // "1.2" and "2.1" the 1 and 2 are read, the dots match, and the difference decides
            // here before the second pair is read.
            if (num1 != num2)
                return byNumbers(num1, num2);
            num1 = StrToUnsigned(str1, &str1, 0);
            num2 = StrToUnsigned(str2, &str2, 0);
        }
        // Also covers texts of unequal length: the terminator is the smallest value, so "a" comes
        // before "ab". StrToUnsigned has moved both pointers past their digits by now.
        if (*str1 != *str2)
            return u16(*str1) > u16(*str2) ? 1 : -1;
        if (!*str1)
            return num1 == num2 ? 0 : byNumbers(num1, num2);
        ++str1;
        ++str2;
    }
}

// Tells only whether a belongs after b: 1 if so, and 0 both for equal texts and for a before b.
int CtlTextSelectableSortFunc(FrameId a, FrameId b) {
    TArray<char16_t> textA, textB;
    CtlTextSelectableGetText(a, &textA);
    CtlTextSelectableGetText(b, &textB);
    return CtlTextSelectableCompare(textA.Ptr(), textB.Ptr()) > 0 ? 1 : 0;
}
