// The text label: one array holds the coded text and, after it, the decoded text (or a literal
// text alone); the label paints and measures the part from decodedStart.
#include "Engine/Controls/CtlText.h"

#include "Base/Rtl/Str.h"

namespace {

constexpr u32 kTextLayer = 6;
// Cannot clash with a real offset: 0 marks a literal text, and a decoded part starts after at
// least the coded text's terminator, so at 1 or more.
constexpr int kNotDecoded = -1;

// The style mask includes CTL_TEXT_STYLE_SINGLE_LINE, so one query covers alignment and the
// one-line flag. Paint and Measure must both use this result, or the measured size would not match
// what is drawn.
u32 AlignFlags(FrameId frameId) {
    const u32 styles = FrameTestStyles(frameId, CTL_TEXT_STYLE_ALIGN_MASK);
    u32 flags = 0;
    if (styles & CTL_TEXT_STYLE_ALIGN_HCENTER)
        flags |= FRAME_TEXT_ALIGN_HCENTER;
    if (styles & CTL_TEXT_STYLE_ALIGN_RIGHT)
        flags |= FRAME_TEXT_ALIGN_RIGHT;
    if (styles & CTL_TEXT_STYLE_ALIGN_VCENTER)
        flags |= FRAME_TEXT_ALIGN_VCENTER;
    if (styles & CTL_TEXT_STYLE_ALIGN_BOTTOM)
        flags |= FRAME_TEXT_ALIGN_BOTTOM;
    if (styles & CTL_TEXT_STYLE_SINGLE_LINE)
        flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

// The copy ends at the first terminator of text. Given the start of an array with a coded and a
// decoded part, it therefore yields the coded part alone.
void Assign(TArray<char16_t> *out, const char16_t *text) {
    out->SetCount(0);
    out->AddN(text, StrLen(text) + 1);
}

// A label is empty (no characters), pending (coded text only, decodedStart is kNotDecoded) or
// shown (decodedStart is an offset into text). A coded "ab" decoded to "xyz" is stored as a, b, 0,
// x, y, z, 0 with decodedStart 3; a literal text has decodedStart 0.
class CtlTextLabel {
public:
    CtlTextLabel() { text.SetGrowStep(128); }
    // Virtual because FRAME_MSG_DESTROY deletes through this type, while CtlTextModelLabel has
    // handles to close.
    virtual ~CtlTextLabel() = default;
    virtual void Paint(FrameId frameId, const Rect2f &rect) {
        FrameAddText(frameId, Shown(), -1, &rect, AlignFlags(frameId), FRAME_TEXT_STYLE_DEFAULT, textFlags, colour,
                     nullptr, nullptr, kTextLayer);
    }

    bool IsShown() const { return text.Count() && decodedStart != kNotDecoded; }
    // Only valid while IsShown() is true; in the pending state the offset of -1 would point before
    // the array.
    const char16_t *Shown() const { return text.Ptr() + decodedStart; }

    TArray<char16_t> text;
    int decodedStart = kNotDecoded;
    u32 colour = 0;
    u32 textFlags = 0;
};

// Keeps its line models so that their colour can change without a new layout.
class CtlTextModelLabel final : public CtlTextLabel {
public:
    CtlTextModelLabel() { models.SetGrowStep(64); }
    ~CtlTextModelLabel() override { CloseModels(); }
    // The old handles are closed before FrameAddText fills the list again, so it holds the lines
    // of the latest paint only. New models are coloured here because CTL_TEXT_MSG_SET_MODEL_COLOR
    // reaches just the models that exist when it arrives.
    void Paint(FrameId frameId, const Rect2f &rect) override {
        CloseModels();
        FrameAddText(frameId, Shown(), -1, &rect, AlignFlags(frameId), FRAME_TEXT_STYLE_DEFAULT, textFlags, colour,
                     nullptr, &models, kTextLayer);
        for (HGrModel model : models)
            GrModelSetColor(model, &modelColour);
    }
    // The label owns the handles. Emptying the list afterwards keeps the next call, from Paint or
    // the destructor, from closing them a second time.
    void CloseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.SetCount(0);
    }

    TArray<HGrModel> models;
    u32 modelColour = 0xFFFFFFFFu;
};

CtlTextLabel *Label(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<CtlTextLabel *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

// For changes that can alter the text's size; a new colour needs only the layer.
void InvalidateText(FrameId frameId) {
    FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
    FrameInvalidateLayout(frameId);
}

// The label is marked pending before the request, because the FRAME_MSG_TEXT_DECODED handler drops
// a decode in any other state, even one delivered during this call. The array must hold the coded
// part alone, since the handler appends after its whole length.
void RequestDecode(FrameId frameId, CtlTextLabel *obj, u32 value) {
    obj->decodedStart = kNotDecoded;
    FrameDecodeText(frameId, obj->text.Ptr(), value);
}

void SetCoded(FrameId frameId, CtlTextLabel *obj, const char16_t *coded) {
    Assign(&obj->text, coded);
    RequestDecode(frameId, obj, 0);
}

void Measure(FrameId frameId, const CtlTextLabel *obj, FrameMsgMeasure *msg) {
    // A single-line label without shown text keeps one line of height at zero width, so its height
    // is already reserved while a decode is pending.
    if (!obj->IsShown()) {
        *msg->size = {0, FrameTestStyles(frameId, CTL_TEXT_STYLE_SINGLE_LINE) ? FrameGetTextHeight(frameId) : 0};
        return;
    }
    const Rect2f rect = {0, 0, msg->available.x, msg->available.y};
    FrameMeasureText(msg->size, frameId, obj->Shown(), -1, &rect, AlignFlags(frameId), FRAME_TEXT_STYLE_DEFAULT,
                     obj->textFlags, nullptr);
}

}  // namespace

int CtlTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        // The style picks the object's class once, here. CTL_TEXT_MSG_SET_MODEL_COLOR later casts
        // by the same style, so it must stay as it was at creation.
        CtlTextLabel *obj = FrameTestStyles(frameId, CTLTEXT_STYLE_MODEL) ? new CtlTextModelLabel : new CtlTextLabel;
        *hdr->param = obj;
        // The state is stored in *hdr->param before this, so a decode message arriving during
        // SetCoded would find it.
        if (const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData)))
            SetCoded(frameId, obj, coded);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Label(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        CtlTextLabel *obj = Label(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (obj->IsShown() && (paint->dirtyLayers & (1u << kTextLayer)))
            obj->Paint(frameId, paint->client);
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(frameId, Label(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContent(frameId);
        FrameInvalidateLayout(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        CtlTextLabel *obj = Label(hdr);
        const auto *msg = static_cast<const FrameMsgTextDecoded *>(msgData);
        // Only a pending decode is taken: one that arrives after a literal text was set, or after
        // another decode, would replace what is shown.
        if (obj->decodedStart != kNotDecoded || !obj->text.Count())
            break;
        // Read before AddN grows the array; afterwards the count would lie behind the decoded
        // text.
        obj->decodedStart = int(obj->text.Count());
        obj->text.AddN(msg->text, StrLen(msg->text) + 1);
        InvalidateText(frameId);
        FrameNotify(frameId, CTL_TEXT_NOTIFY_DECODED, reinterpret_cast<void *>(uintptr_t(msg->value)), nullptr);
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED: {
        CtlTextLabel *obj = Label(hdr);
        // A literal text (offset 0) has nothing to decode. A decoded text is first cut back to its
        // coded part, from 7 characters to 3 in the "ab" example, while a pending one is simply
        // requested again with the new flag.
        if (obj->decodedStart != 0 && obj->text.Count()) {
            if (obj->decodedStart > 0)
                obj->text.SetCountFewer(unsigned(obj->decodedStart));
            RequestDecode(frameId, obj, static_cast<const FrameMsgLanguageChanged *>(msgData)->flag);
        }
        break;
    }
    case CTL_TEXT_MSG_GET_CODED_TEXT: {
        ASSERT(result && "codedText");
        const CtlTextLabel *obj = Label(hdr);
        Assign(static_cast<TArray<char16_t> *>(result), obj->text.Count() ? obj->text.Ptr() : u"");
        break;
    }
    case CTL_TEXT_MSG_GET_COLOR:
        ASSERT(result && "color");
        *static_cast<u32 *>(result) = Label(hdr)->colour;
        break;
    case CTL_TEXT_MSG_GET_TEXT: {
        ASSERT(result && "decodedText");
        const CtlTextLabel *obj = Label(hdr);
        Assign(static_cast<TArray<char16_t> *>(result), obj->IsShown() ? obj->Shown() : u"");
        break;
    }
    case CTL_TEXT_MSG_SET_MODEL_COLOR: {
        ASSERT(FrameTestStyles(hdr->frameId, CTLTEXT_STYLE_MODEL) && "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
        auto *obj = static_cast<CtlTextModelLabel *>(Label(hdr));
        const u32 colour = *static_cast<const u32 *>(msgData);
        // Existing models are recoloured in place with no repaint, and the stored colour serves
        // the next Paint.
        if (colour != obj->modelColour) {
            obj->modelColour = colour;
            for (HGrModel model : obj->models)
                GrModelSetColor(model, &colour);
        }
        break;
    }
    case CTL_TEXT_MSG_SET_COLOR: {
        CtlTextLabel *obj = Label(hdr);
        const u32 colour = *static_cast<const u32 *>(msgData);
        if (colour != obj->colour) {
            obj->colour = colour;
            FrameInvalidateContentLayers(frameId, 1u << kTextLayer);
        }
        break;
    }
    case CTL_TEXT_MSG_SET_TEXT_FLAGS: {
        CtlTextLabel *obj = Label(hdr);
        const u32 flags = u32(reinterpret_cast<uintptr_t>(msgData));
        if (flags != obj->textFlags) {
            obj->textFlags = flags;
            InvalidateText(frameId);
        }
        break;
    }
    case CTL_TEXT_MSG_SET_CODED_TEXT:
        // Nothing is invalidated yet; that happens when the decoded text is taken.
        SetCoded(frameId, Label(hdr), static_cast<const char16_t *>(msgData));
        break;
    case CTL_TEXT_MSG_SET_TEXT: {
        CtlTextLabel *obj = Label(hdr);
        Assign(&obj->text, static_cast<const char16_t *>(msgData));
        obj->decodedStart = 0;
        InvalidateText(frameId);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void CtlTextGetCodedText(FrameId frameId, TArray<char16_t> *codedText) {
    ASSERT(codedText && "codedText");
    FrameSendMsg(frameId, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, codedText);
}

void CtlTextGetText(FrameId frameId, TArray<char16_t> *decodedText) {
    ASSERT(decodedText && "decodedText");
    // Emptied first, so that a frame which does not answer the message still leaves a terminated
    // string.
    Assign(decodedText, u"");
    FrameSendMsg(frameId, CTL_TEXT_MSG_GET_TEXT, nullptr, decodedText);
}

void CtlTextSetColor(FrameId frameId, const u32 *color) {
    ASSERT(color && "color");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_COLOR, const_cast<u32 *>(color), nullptr);
}

void CtlTextSetCodedText(FrameId frameId, const char16_t *codedText) {
    ASSERT(codedText && "codedText");
    CtlSendMsg76(frameId, reinterpret_cast<uintptr_t>(codedText));
}

void CtlTextSetText(FrameId frameId, const char16_t *text) {
    ASSERT(text && "text");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t *>(text), nullptr);
}
