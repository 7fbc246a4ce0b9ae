// The markup text control: the coded text and its decoded form in one array, the four passes
// (draw, arrange, measure, collect) over the markup, and the anchors made of text buttons.
#include <algorithm>
#include <cfloat>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMlPriv.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Layer the plain text is drawn on. The paint handler tests its bit, 1 << 6 = 64, in dirtyLayers.
constexpr u32 kTextLayer = 6;
constexpr u32 kNotDecoded = 0xFFFFFFFFu;
// The child ids tell the notify handler how to read a child's user value: an anchor image stores
// the anchor id itself, an anchor button stores a pointer to its AnchorParam. Plain images store
// nothing.
constexpr u32 kImageChild = 0;
constexpr u32 kAnchorImageChild = 1;
constexpr u32 kAnchorButtonChild = 2;

// One anchor found by the Collect pass. text is a terminated copy made with new[] and owned by the
// record until ClearAnchors.
struct AnchorRecord {
    u32 anchorId;
    char16_t *text;
};

// State of one control, from the create message to the destroy message. The three lists hold raw
// pointers and handles, so each needs its release function before the state is deleted.
struct TextMlState {
    // Coded text with its terminator, then the decoded text with its own. With 5 coded units the
    // decoded form starts at index 6, which is then the value of decodedStart.
    TArray<char16_t> text;
    u32 decodedStart = kNotDecoded;
    // Nonzero lets the owner edit each decoded text before it is stored.
    u32 decodeHook = 0;
    FrameId frameId = 0;
    CtlTextMlStyle base;
    TArray<AnchorRecord> anchors;
    // Records the anchor buttons point to through their user values; they must outlive those
    // buttons.
    TArray<CtlTextMl::AnchorParam *> anchorParams;
    TArray<HGrMaterial> images;
};

// One pool for the anchor records of all markup controls, built on first use.
CSpareAlloc &AnchorPool() {
    static CSpareAlloc pool;
    return pool;
}

// The single bullet shared by all markup controls; a null material means there is none.
CtlTextMlBullet &Bullet() {
    static CtlTextMlBullet bullet = {};
    return bullet;
}

// The frame's param slot is filled by the create message and nulled by the destroy message, so the
// state can be fetched only between the two.
TextMlState *State(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<TextMlState *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

bool IsDecoded(const TextMlState *obj) {
    return obj->text.Count() && obj->decodedStart != kNotDecoded;
}
// Call only when IsDecoded holds, since the start index is otherwise the kNotDecoded mark. The
// pointer goes stale as soon as the text array changes.
const char16_t *Decoded(const TextMlState *obj) {
    return obj->text.Ptr() + obj->decodedStart;
}

// The terminator is counted, so an empty string gives a count of 1, not 0.
void Assign(TArray<char16_t> *out, const char16_t *s) {
    out->SetCount(0);
    out->AddN(s, StrLen(s) + 1);
}

void InvalidateAll(FrameId frameId) {
    FrameInvalidateSize(frameId);
    FrameInvalidateLayout(frameId);
    FrameInvalidateContent(frameId);
}

// Destroy the anchor buttons before this, as Arrange does: their user values point into these
// records.
void ReleaseAnchorParams(TextMlState *obj) {
    for (CtlTextMl::AnchorParam *p : obj->anchorParams)
        AnchorPool().Free(p);
    obj->anchorParams.SetCount(0);
}

void ClearAnchors(TextMlState *obj) {
    for (AnchorRecord &a : obj->anchors)
        delete[] a.text;
    obj->anchors.SetCount(0);
}

void ReleaseImages(TextMlState *obj) {
    for (HGrMaterial m : obj->images)
        HandleClose(m);
    obj->images.SetCount(0);
}

// Cuts the array back to the coded half and asks for a new decode. The cut needs the old start, so
// it comes before the reset; the reset comes before the request, because TextDecoded drops an
// answer while a decoded form is still marked present.
void RequestDecode(FrameId frameId, TextMlState *obj, u32 value) {
    if (obj->decodedStart != kNotDecoded)
        obj->text.SetCountFewer(obj->decodedStart);
    obj->decodedStart = kNotDecoded;
    FrameDecodeText(frameId, obj->text.Ptr(), value);
}

// ---- the passes -----------------------------------------------------------------------------------------

enum class Pass { Draw, Arrange, Measure, Collect };

// What one pass hands to its callbacks; it travels through Markup as the untyped param.
struct PassContext {
    FrameId frameId;
    TextMlState *obj;
    Pass pass;
    bool hideAnchors;
    u32 alignFlags;
};

// Reports a run as handled without giving it room: x0 = 1 above x1 = 0 is an inverted, empty
// rectangle. The callers leave charCount as it came in, so the whole run counts as taken.
void TakeAll(Rect2f *bounds) {
    *bounds = {1, 1, 0, 0};
}

// Draws or only measures one run. charCount goes in as the units on offer and comes back as the
// units placed, while bounds and offset are updated through the params. lines may be null when the
// single lines are not wanted.
void LayText(const PassContext *ctx, const CtlTextMlStyle *style, const Rect2f *rect, Coord2f *offset,
             Rect2f *bounds, u32 *charCount, const char16_t *text, TArray<FrameTextLine> *lines, bool draw) {
    u32 chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CURSOR |
                                  (lines ? FRAME_TEXT_PARAM_LINES : 0u),
                              bounds, &chars, lines, offset};
    if (draw) {
        FrameAddText(ctx->frameId, text, int(*charCount), rect, ctx->alignFlags, style->textStyle, style->textFlags,
                     style->textColor, &params, nullptr, kTextLayer);
    } else {
        // Anchor text is measured with the anchor flags because its button is given those same
        // flags; other flags could make the room reserved differ from what the button shows.
        Coord2f size;
        FrameMeasureText(&size, ctx->frameId, text, int(*charCount), rect, ctx->alignFlags, style->textStyle,
                         style->inAnchor ? style->anchorTextFlags : style->textFlags, &params);
    }
    *charCount = chars;
}

// Makes one button for each line the anchor text is laid on. An anchor that wraps over two lines
// becomes two buttons with the same id, which ForAnchorButtons later finds together.
void MakeAnchorButtons(const PassContext *ctx, const CtlTextMlStyle *style, const TArray<FrameTextLine> &lines) {
    const FrameId frameId = ctx->frameId;
    const u32 styles = FrameTestStyles(frameId, CTL_TEXTML_STYLE_ANCHOR_ON_PRESS) ? CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS
                                                                                   : 0u;
    for (const FrameTextLine &line : lines) {
        if (!line.charsDrawn)
            continue;
        auto *param = static_cast<CtlTextMl::AnchorParam *>(
            AnchorPool().Alloc(sizeof(CtlTextMl::AnchorParam), "CtlTextMl::AnchorParam"));
        // The id and parameter are copied out of the style, as a click or query may need them long
        // after the pass has ended.
        param->anchorId = style->anchorId;
        StrCopy(param->text, style->anchorParam, CTL_TEXTML_PARAM_TEXT_CHARS);
        ctx->obj->anchorParams.Add(param);
        const FrameId button = FrameCreate(frameId, styles, kAnchorButtonChild, CtlTextBtnProc, nullptr, nullptr);
        FrameSetUserValue(button, reinterpret_cast<uintptr_t>(param));
        if (style->textStyle != 0xFFFFFFFFu)
            FrameSetTextStyle(button, style->textStyle);
        // line.start points into the decoded text and has no terminator at the end of the line, so
        // the count marks where the piece stops.
        CtlTextBtnSetText(button, line.start, line.charsDrawn);
        FrameSendMsg(button, CTL_TEXTBTN_MSG_SET_COLOR, reinterpret_cast<void *>(uintptr_t(style->linkColor)), nullptr);
        FrameSendMsg(button, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, reinterpret_cast<void *>(uintptr_t(style->hoverColor)),
                     nullptr);
        CtlTextBtnSetTextFlags(button, style->anchorTextFlags);
        // Position is the lower left corner, size the difference of the edges: x0 = 10 and x1 = 50
        // give a width of 40.
        const Coord2f pos = {line.x0, line.y0}, size = {line.x1 - line.x0, line.y1 - line.y0};
        FrameSetRectAnchored(button, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

// Called by Markup for a text run; the pass decides whether it is copied, skipped, turned into
// buttons, measured or drawn.
void TextCallback(const CtlTextMlStyle *style, const Rect2f *rect, Coord2f *offset, Rect2f *bounds, u32 *charCount,
                  const char16_t *text, void *param) {
    const auto *ctx = static_cast<const PassContext *>(param);
    // Must stay ahead of the hidden-anchor test: Collect is run just for controls that hide their
    // anchors, and the test below would skip the very runs it is after.
    if (ctx->pass == Pass::Collect) {
        if (style->inAnchor) {
            // The run is not terminated at charCount, so the copy gets one more unit for the
            // terminator. ClearAnchors frees it.
            auto *copy = new char16_t[*charCount + 1];
            std::copy(text, text + *charCount, copy);
            copy[*charCount] = 0;
            ctx->obj->anchors.Add({style->anchorId, copy});
        }
        TakeAll(bounds);
        return;
    }
    if (style->inAnchor && ctx->hideAnchors) {
        TakeAll(bounds);
        return;
    }
    if (ctx->pass == Pass::Arrange && style->inAnchor) {
        TArray<FrameTextLine> lines;
        LayText(ctx, style, rect, offset, bounds, charCount, text, &lines, false);
        MakeAnchorButtons(ctx, style, lines);
        return;
    }
    // Plain text is measured in the Arrange pass too, since its bounds and offset decide where
    // later anchors land. In the Draw pass anchor text only takes up its room, because the buttons
    // show it.
    LayText(ctx, style, rect, offset, bounds, charCount, text, nullptr, ctx->pass == Pass::Draw && !style->inAnchor);
}

// Turns an image of the markup into a child frame. RunPass hands this over for the Arrange pass
// only, so painting and measuring create no children.
void ImageCallback(const CtlTextMlStyle *style, HGrMaterial material, const Coord2f *pos, const Coord2f *size,
                   const Coord2f *artSize, const Coord2f *viewPos, const Coord2f *viewSize, void *param) {
    ASSERT(material && "material");
    const auto *ctx = static_cast<const PassContext *>(param);
    // The view rectangle becomes fractions of the art size, extent first and then position: a 16 x
    // 16 view at (32, 0) in 64 x 64 art gives (0.25, 0.25) and (0.5, 0).
    const CtlImgImage image = {material,
                               {viewSize->x / artSize->x, viewSize->y / artSize->y},
                               {viewPos->x / artSize->x, viewPos->y / artSize->y},
                               *size};
    const bool anchor = style->inAnchor != 0;
    const FrameId child = FrameCreate(ctx->frameId, 0, anchor ? kAnchorImageChild : kImageChild, CtlImgProc,
                                      const_cast<CtlImgImage *>(&image), nullptr);
    // Only an image inside an anchor takes the mouse. Its user value is the id itself, not a
    // pointer as on the buttons.
    if (anchor) {
        FrameSetMouseFlags(child, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        FrameSetUserValue(child, style->anchorId);
    }
    FrameSetRectAnchored(child, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Runs the markup once over the decoded text and returns the bounds it took. The text must be
// decoded. Layout goes through the same code in each pass, which keeps drawn text, measured size
// and button positions in step.
Rect2f RunPass(FrameId frameId, TextMlState *obj, Pass pass, const Rect2f &rect) {
    PassContext ctx = {frameId, obj, pass, FrameTestStyles(frameId, CTL_TEXTML_STYLE_HIDE_ANCHORS) != 0,
                       FrameTestStyles(frameId, CTL_TEXTML_STYLE_SINGLE_LINE) ? u32(FRAME_TEXT_SINGLE_LINE) : 0u};
    Rect2f bounds = {0, 0, 0, 0};
    CtlTextMl::Markup(&obj->base, FrameGetTextHeight(frameId), &rect, &bounds, Decoded(obj), obj->images.Ptr(),
                      obj->images.Count(), pass == Pass::Arrange ? ImageCallback : nullptr, TextCallback, &ctx);
    return bounds;
}

// Rebuilds the children from nothing for the new client size. The children go first, then the
// records their user values point to. Without a decoded text the control stays childless.
void Arrange(FrameId frameId, TextMlState *obj, const FrameMsgSize *msg) {
    FrameDestroyChildren(frameId);
    ReleaseAnchorParams(obj);
    if (!IsDecoded(obj) || !FrameIsValid(frameId))
        return;
    RunPass(frameId, obj, Pass::Arrange, {0, 0, msg->clientSize.x, msg->clientSize.y});
}

// Gathers the anchors' ids and texts and hands them to the owner, which is notified even when
// there are none; the pointer is null then.
void Collect(FrameId frameId, TextMlState *obj) {
    ClearAnchors(obj);
    RunPass(frameId, obj, Pass::Collect, {0, 0, 0, 0});
    TArray<CtlTextMlAnchorEntry> entries;
    for (const AnchorRecord &a : obj->anchors)
        entries.Add({a.anchorId, a.text});
    // The list and its entries live only for the notification. The texts they point to last until
    // the next Collect or the destroy message.
    const CtlTextMlAnchorList list = {entries.Count() ? entries.Ptr() : nullptr, entries.Count()};
    FrameNotify(frameId, CTL_TEXTML_NOTIFY_ANCHORS, const_cast<CtlTextMlAnchorList *>(&list), nullptr);
}

// Appends the decoded form behind the coded one. An answer is dropped when there is no coded text
// or a decoded form is already in place, so a repeated answer is not appended twice.
void TextDecoded(FrameId frameId, TextMlState *obj, const FrameMsgTextDecoded *msg) {
    if (obj->decodedStart != kNotDecoded || !obj->text.Count())
        return;
    obj->decodedStart = obj->text.Count();
    obj->text.AddN(msg->text, StrLen(msg->text) + 1);
    if (obj->decodeHook) {
        // The owner edits a copy, not the stored array, and may change its length freely.
        TArray<char16_t> edit;
        Assign(&edit, Decoded(obj));
        FrameNotify(frameId, CTL_TEXTML_NOTIFY_EDIT_DECODED, nullptr, &edit);
        // The owner may destroy the frame while handling the notification, and obj would be gone
        // with it.
        if (!FrameIsValid(frameId))
            return;
        obj->text.SetCountFewer(obj->decodedStart);
        // StrLen needs a terminator, which the edit may have removed. An emptied edit becomes a
        // lone terminator, so the text counts as decoded but empty.
        if (!edit.Count() || edit[edit.Count() - 1] != 0)
            edit.Add(0);
        obj->text.AddN(edit.Ptr(), StrLen(edit.Ptr()) + 1);
    }
    InvalidateAll(frameId);
    FrameNotify(frameId, CTL_TEXTML_NOTIFY_DECODED, reinterpret_cast<void *>(uintptr_t(msg->value)), nullptr);
    // Validity is tested again before obj is touched, as the notification above may also have
    // destroyed the frame.
    if (FrameIsValid(frameId) && FrameTestStyles(frameId, CTL_TEXTML_STYLE_HIDE_ANCHORS))
        Collect(frameId, obj);
}

// The images belong to the text that refers to them, so they go with it. Assign overwrites the old
// decoded form too, and the control has nothing to draw until the answer arrives.
void SetCodedText(FrameId frameId, TextMlState *obj, const char16_t *coded) {
    ReleaseImages(obj);
    Assign(&obj->text, coded);
    obj->decodedStart = kNotDecoded;
    FrameDecodeText(frameId, obj->text.Ptr(), 0);
}

void SetImages(FrameId frameId, TextMlState *obj, const CtlTextMlSetImagesMsg *msg) {
    ASSERT(msg->codedText && "msg.codedText");
    ASSERT(!(msg->imageCount && !msg->imageFilenames) && "!(msg.imageCount && !msg.imageFilenames)");
    // Has to come before the loop, since it releases the image list. The new materials then stand
    // in the order of the file names, the first name at index 0.
    SetCodedText(frameId, obj, msg->codedText);
    for (u32 i = 0; i < msg->imageCount; ++i) {
        ASSERT(msg->imageFilenames[i] && "filename");
        HGrMaterial material = CtlTextMlMakeMaterial(msg->imageFilenames[i], 48);
        ASSERT(material && "material");
        obj->images.Add(material);
    }
}

// Sets a base colour or flags word; a change lays the text out anew.
void SetBase(FrameId frameId, u32 *field, u32 value) {
    if (*field == value)
        return;
    *field = value;
    // The anchor buttons hold their own copies of colours and flags, so repainting this frame
    // alone would not reach them.
    InvalidateAll(frameId);
}

// The anchor buttons of the id, in child order.
template <class Fn>
void ForAnchorButtons(FrameId frameId, u32 anchorId, Fn fn) {
    // fn returns false to stop the walk. It must not destroy the child it is given, because the
    // next sibling is looked up from that child afterwards.
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_NEXT_SIBLING, child)) {
        // Needed before the cast below: on an anchor image the user value is a bare id and must
        // not be read as a pointer.
        if (FrameGetChildId(child) != kAnchorButtonChild)
            continue;
        const auto *param = reinterpret_cast<const CtlTextMl::AnchorParam *>(FrameGetUserValue(child));
        if (param && param->anchorId == anchorId && !fn(child, param))
            return;
    }
}

}  // namespace

const CtlTextMlBullet &CtlTextMlGetBullet() {
    return Bullet();
}

// Returns null, with an error logged, when the texture can't be created. The caller owns the
// material and closes it with HandleClose; the texture handle is closed here.
HGrMaterial CtlTextMlMakeMaterial(const char16_t *filename, u32 textureFlags) {
    HGrTexture texture = GrTextureCreateFromFile(filename, textureFlags);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, u"CtlTextMl: no texture from '%s'", filename);
        return nullptr;
    }
    const unsigned op = 7;
    const u32 flags = 410;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return material;
}

// Replaces the bullet shared by all controls, or removes it when the file name is null; the other
// pointers are read only when there is a name. Controls already laid out are not invalidated here.
void CtlTextMlSetBullet(const char16_t *bulletFilename, const Coord2f *artSize, const Coord2f *viewPos,
                        const Coord2f *viewSize, const Coord2f *offset) {
    CtlTextMlBullet &bullet = Bullet();
    if (bullet.material)
        HandleClose(bullet.material);
    // Cleared at once, so the closed handle can't be used or closed a second time if the function
    // returns early.
    bullet = {};
    if (!bulletFilename)
        return;
    bullet.material = CtlTextMlMakeMaterial(bulletFilename, 18);
    bullet.artSize = *artSize;
    bullet.viewPos = *viewPos;
    bullet.viewSize = *viewSize;
    bullet.offset = *offset;
}

int CtlTextMlProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new TextMlState;
        *hdr->param = obj;
        obj->frameId = frameId;
        obj->text.SetGrowStep(128);
        obj->anchors.SetGrowStep(32);
        obj->anchorParams.SetGrowStep(64);
        obj->images.SetGrowStep(64);
        CtlTextMlDefaultStyle(&obj->base);
        // msgData points to a slot holding the create parameter, hence the extra dereference. A
        // null text leaves the control empty until one is set.
        if (const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData)))
            SetCodedText(frameId, obj, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        TextMlState *obj = State(hdr);
        // Deleting the state frees the arrays but not what their pointers and handles refer to, so
        // the lists are emptied first.
        ReleaseAnchorParams(obj);
        ClearAnchors(obj);
        ReleaseImages(obj);
        delete obj;
        *hdr->param = nullptr;
        return 0;
    }
    case FRAME_MSG_PAINT: {
        TextMlState *obj = State(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Nothing is drawn while the text awaits decoding or when its layer isn't dirty. Anchors
        // and images are child frames and not drawn here.
        if (IsDecoded(obj) && (paint->dirtyLayers & (1u << kTextLayer)))
            RunPass(frameId, obj, Pass::Draw, paint->client);
        return 0;
    }
    case FRAME_MSG_SIZE:
        Arrange(frameId, State(hdr), static_cast<const FrameMsgSize *>(msgData));
        return 0;
    // The size stays zero until there is a decoded text; TextDecoded then invalidates it.
    case FRAME_MSG_MEASURE: {
        TextMlState *obj = State(hdr);
        auto *msg = static_cast<FrameMsgMeasure *>(msgData);
        *msg->size = {0, 0};
        if (IsDecoded(obj)) {
            // Laid out downward from 0: an unbounded height keeps the positions exact.
            const Rect2f bounds = RunPass(frameId, obj, Pass::Measure, {0, -msg->available.y, msg->available.x, 0});
            // For 200 x 100 available the rectangle is (0, -100, 200, 0). Text filling (0, -30,
            // 120, 0) of it gives a size of 120 x 30.
            ASSERT(bounds.x0 <= bounds.x1 && bounds.y0 <= bounds.y1 && "MathRectIsValid(rect)");
            *msg->size = {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
        }
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContent(frameId);
        FrameInvalidateLayout(frameId);
        return 0;
    case FRAME_MSG_TEXT_DECODED:
        TextDecoded(frameId, State(hdr), static_cast<const FrameMsgTextDecoded *>(msgData));
        return 0;
    case FRAME_MSG_LANGUAGE_CHANGED: {
        TextMlState *obj = State(hdr);
        // The coded half is kept for this: it can be decoded again in the new language. The flag
        // goes along as the request's value and returns in the decoded notification.
        if (obj->text.Count())
            RequestDecode(frameId, obj, static_cast<const FrameMsgLanguageChanged *>(msgData)->flag);
        return 0;
    }
    // Turns a click on any piece of an anchor, button or image, into one notification carrying the
    // anchor id. The user value is read according to the child id; other notifications are
    // ignored.
    case FRAME_MSG_NOTIFY: {
        const auto *n = static_cast<const FrameMsgNotify *>(msgData);
        u32 anchorId;
        if (n->controlId == kAnchorImageChild && n->notifyId == CTL_IMG_NOTIFY_MOUSE_BUTTON)
            anchorId = u32(FrameGetUserValue(n->frameId));
        else if (n->controlId == kAnchorButtonChild && n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            anchorId = reinterpret_cast<const CtlTextMl::AnchorParam *>(FrameGetUserValue(n->frameId))->anchorId;
        else
            return 0;
        FrameNotify(frameId, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void *>(uintptr_t(anchorId)),
                    n->notifyParam);
        return 0;
    }
    // Decodes again so that the owner's edit is applied anew. Without the decode hook there is no
    // edit to repeat, and nothing happens.
    case CTL_TEXTML_MSG_REFRESH: {
        TextMlState *obj = State(hdr);
        if (obj->decodeHook && IsDecoded(obj))
            RequestDecode(frameId, obj, 0);
        return 0;
    }
    case CTL_TEXTML_MSG_GET_ANCHOR_TEXT:
    case CTL_TEXTML_MSG_GET_ANCHOR_PARAM: {
        const auto *query = static_cast<const CtlTextMlAnchorQuery *>(msgData);
        auto *buffer = static_cast<char16_t *>(result);
        ASSERT(query && buffer && "buffer");
        // With no room even for the terminator the buffer is left untouched.
        if (!query->bufferChars)
            return 0;
        // The result is an empty string when no button has the id, as with hidden anchors or
        // before the first arrange.
        buffer[0] = 0;
        u32 used = 0;
        const bool param = hdr->msgId == CTL_TEXTML_MSG_GET_ANCHOR_PARAM;
        ForAnchorButtons(frameId, query->anchorId, [&](FrameId button, const CtlTextMl::AnchorParam *p) {
            // The first button of the id is enough for the parameter.
            if (param) {
                StrCopy(buffer, p->text, query->bufferChars);
                return false;
            }
            // The pieces of a wrapped anchor are joined with nothing between them. With 8 units of
            // buffer, "abc" leaves 5, so "defgh" is cut to "defg"; used is then 7, and 7 + 1 < 8
            // fails, which ends the walk.
            CtlTextBtnGetText(button, buffer + used, query->bufferChars - used);
            used += StrLen(buffer + used);
            return used + 1 < query->bufferChars;
        });
        return 0;
    }
    case CTL_TEXTML_MSG_GET_TEXT: {
        ASSERT(result && "decodedText");
        const TextMlState *obj = State(hdr);
        // An undecoded text gives a lone terminator, a count of 1, so the result can be read as a
        // string at all times.
        Assign(static_cast<TArray<char16_t> *>(result), IsDecoded(obj) ? Decoded(obj) : u"");
        return 0;
    }
    case CTL_TEXTML_MSG_GET_CODED_TEXT: {
        ASSERT(result && "codedText");
        const TextMlState *obj = State(hdr);
        auto *out = static_cast<TArray<char16_t> *>(result);
        // The copy ends at the first terminator and so takes just the coded half. Unlike the
        // decoded query, no text gives a count of 0, without a terminator.
        if (obj->text.Count())
            Assign(out, obj->text.Ptr());
        else
            out->SetCount(0);
        return 0;
    }
    // The colour messages carry a pointer to the value, the flag messages the value itself in the
    // data pointer.
    case CTL_TEXTML_MSG_SET_LINK_COLOR:
        SetBase(frameId, &State(hdr)->base.linkColor, *static_cast<const u32 *>(msgData));
        return 0;
    case CTL_TEXTML_MSG_SET_ANCHOR_TEXT_FLAGS:
        SetBase(frameId, &State(hdr)->base.anchorTextFlags, u32(reinterpret_cast<uintptr_t>(msgData)));
        return 0;
    case CTL_TEXTML_MSG_SET_HOVER_COLOR:
        SetBase(frameId, &State(hdr)->base.hoverColor, *static_cast<const u32 *>(msgData));
        return 0;
    case CTL_TEXTML_MSG_SET_TEXT_COLOR:
        SetBase(frameId, &State(hdr)->base.textColor, *static_cast<const u32 *>(msgData));
        return 0;
    // Only stored. It takes effect at the next decode; send the refresh message to apply it to a
    // text already shown.
    case CTL_TEXTML_MSG_SET_DECODE_PARAM:
        State(hdr)->decodeHook = u32(reinterpret_cast<uintptr_t>(msgData));
        return 0;
    case CTL_TEXTML_MSG_SET_TEXT_FLAGS:
        SetBase(frameId, &State(hdr)->base.textFlags, u32(reinterpret_cast<uintptr_t>(msgData)));
        return 0;
    case CTL_TEXTML_MSG_SET_CODED_TEXT: {
        const auto *coded = static_cast<const char16_t *>(msgData);
        ASSERT(coded && "codedText");
        SetCodedText(frameId, State(hdr), coded);
        return 0;
    }
    case CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES:
        SetImages(frameId, State(hdr), static_cast<const CtlTextMlSetImagesMsg *>(msgData));
        return 0;
    default:
        return 0;
    }
}

// The buffer travels as the message result. Only the text of anchor buttons is collected, so an
// image in an anchor adds nothing.
void CtlTextMlGetAnchorText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars) {
    CtlTextMlAnchorQuery query = {anchorId, bufferChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_TEXT, &query, buffer);
}

// Gives the parameter text of the anchor, copied from the markup when its button was made.
void CtlTextMlGetAnchorParam(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars) {
    CtlTextMlAnchorQuery query = {anchorId, bufferChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_PARAM, &query, buffer);
}

void CtlTextMlGetText(FrameId frameId, TArray<char16_t> *decodedText) {
    ASSERT(decodedText && "decodedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_TEXT, nullptr, decodedText);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t> *codedText) {
    ASSERT(codedText && "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, codedText);
}

void CtlTextMlSetHoverColor(FrameId frameId, const u32 *color) {
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_HOVER_COLOR, const_cast<u32 *>(color), nullptr);
}

void CtlTextMlSetTextColor(FrameId frameId, const u32 *color) {
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<u32 *>(color), nullptr);
}

// Set this before the coded text if the first decode is to be offered for editing.
void CtlTextMlSetDecodeParam(FrameId frameId, u32 value) {
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_DECODE_PARAM, reinterpret_cast<void *>(uintptr_t(value)), nullptr);
}

void CtlTextMlSetTextFlags(FrameId frameId, u32 flags) {
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(flags)), nullptr);
}

// Null is not accepted as a way to clear the text. Images set with the former text are released.
void CtlTextMlSetCodedText(FrameId frameId, const char16_t *codedText) {
    ASSERT(codedText && "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t *>(codedText), nullptr);
}
