// The store's shared page controls.
#include "Client/Ui/Store/StoreControls.h"

#include <math.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/TextCoded.h"

// Provides the pieces several store pages share: price texts, panel and hover art, the cart icon,
// the big button, a flying image, a field status mark, and helpers for layout and materials. The
// simple controls are frame procedures that handle a few messages and pass the rest to
// FrameDefProc; the button and the flying image keep state in handler objects. Art is named by
// file id and turned into a path where it is used. The image lists belong to the class, made at
// class init and released at uninit, while paint handlers pick cells from them. Animations advance
// on render-done messages, registered when they start and unregistered when they end.
const u32 STORE_ART_BUTTONS[STORE_BUTTON_KINDS] = {200541, 200542, 200543, 200544, 200547};

namespace {

// Holds the path made from a file id. The buffer is inside the object, so keep the object alive
// for as long as path is in use.
struct ArtPath {
    char16_t path[3];
    explicit ArtPath(u32 fileId) { FileMakeArchivePath(fileId, path); }
};

// Art calls take texture operation 7 unless a control says otherwise.
constexpr u32 kTexOp = 7;

// One side length serves both dimensions, so this fits square art only.
void AddArtThirds(FrameId id, const Rect2f &rect, u32 artFile, u32 side, u32 texOp, u32 texFlags, u32 layer) {
    const ArtPath art(artFile);
    const Coord2u dims = {side, side};
    FrameAddArtFrameThirds(id, &rect, art.path, &dims, texOp, texFlags, layer, nullptr);
}

// An image list of square cells cut from square art.
HFrameImageList MakeImageList(u32 artFile, u32 artSide, u32 cellSide) {
    const ArtPath art(artFile);
    const Coord2u cell = {cellSide, cellSide}, dims = {artSide, artSide};
    // Whole cells in a square sheet: 128 with cells of 64 gives 2 x 2 = 4 images, and so does 64
    // with cells of 32.
    const u32 count = (artSide / cellSide) * (artSide / cellSide);
    return FrameImageListCreate(17, kTexOp, 0, &cell, &dims, art.path, count);
}

// The create message's data begins with the creator's parameter pointer. What it means differs by
// control: the button takes its label text, the cart icon a flag, the field status a text id.
void *CreateParam(void *msgData) {
    return *static_cast<void **>(msgData);
}

// Layers are numbered from 0 and map to bits, so layer 5 is tested with mask 32.
bool PaintsLayer(const void *msgData, u32 layer) {
    return static_cast<const FrameMsgPaint *>(msgData)->dirtyLayers & (1u << layer);
}

}  // namespace

// ---- sound and prices -------------------------------------------------------------------------------------

void StorePlayClick() {
    const ArtPath sound(STORE_SOUND_CLICK);
    UiPlaySound(sound.path, FALSE);
}

const char16_t *StoreFormatPrice(u32 currency, float amount) {
    // Our formatter prints floats in the "C" locale: the point never depends on the user's settings.
    char16_t number[128];
    // Two decimals, so 12.5 becomes "12.50". Currency 2 then has its point replaced, giving
    // "12,50", and a text pattern of its own.
    StrPrintf(number, 128, u"%.2f", double(amount));
    u32 text = STORE_TEXT_PRICE;
    if (currency == 2) {
        for (char16_t *c = number; *c; ++c)
            if (*c == u'.')
                *c = u',';
        text = STORE_TEXT_PRICE_COMMA;
    } else if (currency == 3) {
        text = STORE_TEXT_PRICE_CURRENCY3;
    }
    return TextEncode(text, TEXT_PARAM_LITERAL_1, number, 0);
}

const char16_t *StorePriceText(const StorePrice *price) {
    // Read as signed so that the range check also catches a negative value. The check has to come
    // first, because the currency indexes the price array further down.
    i32 currency = price->currency;
    if (currency < 0 || currency >= i32(STORE_CURRENCIES)) {
        // The currency comes from the shop's answer: one we do not know shows the two-currency form.
        LogMsg(LOG_TYPE_ERROR, "StorePriceText: unknown currency %d", int(currency));
        currency = 0;
    }
    // Currency 0 stands for no single choice: the prices in currencies 2 and 3 are shown joined,
    // and the regular price plays no part.
    if (currency == 0) {
        const char16_t *joined = TextConcatId(StoreFormatPrice(2, price->price[2]), STORE_TEXT_PRICE_JOIN);
        return TextConcatCoded(joined, StoreFormatPrice(3, price->price[3]));
    }
    const char16_t *current = StoreFormatPrice(u32(currency), price->price[currency]);
    // Written as a negated comparison so that zero, a negative value and NaN all end in the plain
    // price. With regular 19.99 and current 9.99, both go into the reduced-price text.
    if (!(price->regular > 0))
        return current;
    return TextEncode(STORE_TEXT_PRICE_REDUCED, TEXT_PARAM_CODED_1, StoreFormatPrice(u32(currency), price->regular),
                      TEXT_PARAM_CODED_2, current, 0);
}

// ---- price text, edit field, panel art, hover frame ---------------------------------------------------

int StorePriceTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    // The control is a multi-line text underneath. The creator passes a StorePrice, which is
    // swapped here for its finished text before the base control sees the parameter; a null price
    // creates an empty control.
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        const auto *price = static_cast<const StorePrice *>(base->createParam);
        *base->baseProc = CtlTextMlProc;
        *base->baseCreateParam = price ? const_cast<char16_t *>(StorePriceText(price)) : nullptr;
        return 0;
    }
    // The price is read without a null check, so the sender must supply a record. The text is
    // built anew and replaces the old one.
    case STORE_PRICE_TEXT_MSG_SET:
        FrameSendMsg(hdr->frameId, CTL_TEXTML_MSG_SET_CODED_TEXT,
                     const_cast<char16_t *>(StorePriceText(static_cast<const StorePrice *>(msgData))), nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Answers one query of the edit control and passes the rest on. The result points at a string
// literal, so the caller has nothing to free.
int StoreEditFieldProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == CTL_EDIT_MSG_GET_REFUSED_CHARS) {
        // Markup brackets would reach the shop and the texts the store shows, however they come.
        *static_cast<const char16_t **>(result) = u"<>";
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Claims all the room on offer, for pages that fill their parent instead of fitting their content.
void StorePageMeasureRoom(void *msgData) {
    auto *measure = static_cast<FrameMsgMeasure *>(msgData);
    *measure->size = measure->available;
}

// Meant to be added to a frame that already has a procedure: it contributes the background and the
// insets, and the content stays with the frame.
int StorePanelArtProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Draws only when layers 0 and 1 are both dirty; a mask of 1 or 2 alone skips it.
        if ((paint->dirtyLayers & 3) == 3) {
            const Rect2f &f = paint->frame;
            // The art reaches past the frame by a different amount on each side. A frame from 0,0
            // to 200,100 gets art from -13,-26 to 211,116.
            const Rect2f rect = {f.x0 - 13, f.y0 - 26, f.x1 + 11, f.y1 + 16};
            const u32 art = (hdr->classFlags & STORE_PANEL_ART_HEADER) ? STORE_ART_PANEL_HEADER : STORE_ART_PANEL;
            AddArtThirds(hdr->frameId, rect, art, 128, kTexOp, 0, 1);
        }
        break;
    }
    // Keeps the content 5 units away from the frame's edges; this returns without asking the base.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {5, 5, 5, 5};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int StoreHoverFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
        // Whether the mouse is over the frame is asked at paint time, so no state has to be kept
        // between messages.
        if (PaintsLayer(msgData, 5) && FrameIsMouseOver(hdr->frameId)) {
            const Rect2f &f = static_cast<const FrameMsgPaint *>(msgData)->frame;
            const Rect2f rect = {f.x0 - 4, f.y0 - 4, f.x1 + 4, f.y1 + 4};
            AddArtThirds(hdr->frameId, rect, STORE_ART_HOVER, 32, 14, 26, 5);
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        // Makes the frame paint again when the hover state changes, which adds or drops the border
        // above.
        FrameInvalidateContent(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- cart icon ----------------------------------------------------------------------------------------------

int StoreCartIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
        if (PaintsLayer(msgData, 0)) {
            const ArtPath art(STORE_ART_CART_ICON);
            const Coord2u dims = {128, 128};
            const Coord2f uvPos = {0, 0}, uvSize = {128, 128};
            const Rect2f &rect = static_cast<const FrameMsgPaint *>(msgData)->frame;
            FrameAddArt(id, &rect, art.path, &dims, &uvPos, &uvSize, kTexOp, 0, 0, nullptr);
        }
        break;
    case FRAME_MSG_CREATE: {
        // The parameter is tested for null only; its value is not used. Nonnull selects the text
        // for a cart, null the one for an empty cart.
        const u32 text = CreateParam(msgData) ? STORE_TEXT_CART : STORE_TEXT_CART_EMPTY;
        // Made with code 0, the code the size message uses to find it again.
        const FrameId label = FrameCreate(id, CTL_TEXT_STYLE_ALIGN_HCENTER | CTL_TEXT_STYLE_ALIGN_VCENTER, 0, CtlTextProc,
                                          const_cast<char16_t *>(TextEncodeId(text)), nullptr);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(FRAME_TEXT_OUTLINE)),
                     nullptr);
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // Leaves 5 units free on all sides, so at the icon's own 128 x 128 the label fills 118 x
        // 118.
        Rect2f margins = {5, 5, size->clientSize.x - 5, size->clientSize.y - 5};
        FrameMarginsParams params = {};
        FrameMarginsPlace(FrameGetChild(id, 0), FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(msgData)->size = {128, 128};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- big button -------------------------------------------------------------------------------------------

unsigned StoreButtonGetKind(u32 styles) {
    // The first match wins, in the order 0, 4, 2, 1, 3: a button with both the kind 1 and kind 2
    // styles is kind 2. Without a kind style it is kind 0. The result indexes STORE_ART_BUTTONS
    // and the image lists, so it has to stay below STORE_BUTTON_KINDS.
    if (styles & STORE_BUTTON_STYLE_KIND0)
        return 0;
    if (styles & STORE_BUTTON_STYLE_KIND4)
        return 4;
    if (styles & STORE_BUTTON_STYLE_KIND2)
        return 2;
    if (styles & STORE_BUTTON_STYLE_KIND1)
        return 1;
    if (styles & STORE_BUTTON_STYLE_KIND3)
        return 3;
    return 0;
}

namespace {

// One list per kind, shared by all buttons. Filled at class init, before a button paints, and
// released at class uninit.
HFrameImageList s_buttonImages[STORE_BUTTON_KINDS];

// Must match the cell size given to MakeImageList in ClassMsg, since OnPaint sizes the narrow
// kinds' images with it.
constexpr float kButtonCell = 64;
constexpr u32 kButtonDisabledTint = 0x8F8F8F8Fu;
constexpr u32 kButtonTextStyle = 7;
// Cell positions within a kind's art; the four of them use up the 2 x 2 sheet.
enum : u32 {
    kButtonImageNormal = 0,
    kButtonImageOver = 1,
    kButtonImageSelected = 2,
    kButtonImageGlow = 3,
};

// Wide kinds stretch their image over the whole frame, show a selected image, and use the button
// text style. The other kinds keep the image at a fixed height.
bool IsWideKind(unsigned kind) {
    return kind == 0 || kind == 4;
}

// A label, child 0, over an image taken from the class's lists. Selection and glow are
// independent: a click or the select message turns selection on, and the select message with null
// data turns it off, while glow follows its own message.
class CStoreButton : public UiCtlHandler {
public:
    // A button can go away in mid-glow, so the model reference is given up here as well.
    ~CStoreButton() override { ReleaseGlow(); }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override {
        const FrameId label = FrameCreate(m_frameId, FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT, 0,
                                          CtlTextProc, CreateParam(data), nullptr);
        if (IsWideKind(Kind()))
            FrameSetTextStyle(label, kButtonTextStyle);
        // Has to follow the label's creation, because it looks the label up as child 0.
        UpdateTextColour();
    }
    void OnPaint(void *data) override;
    void OnEnable(void *) override { UpdateTextColour(); }
    // Hovering shows in two places: the label's colour is set directly, the image changes through
    // a repaint.
    void OnMouseOver(void *) override {
        UpdateTextColour();
        FrameInvalidateContent(m_frameId);
    }
    void OnMouseTrack(void *data) override {
        // The release of the left button over the button.
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        if (mouse->button == 0 && mouse->inside)
            Click();
    }
    void OnRenderDone(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    // Worked out from the frame's styles at each use, so there is no stored copy to keep in step.
    unsigned Kind() const { return StoreButtonGetKind(FrameTestStyles(m_frameId, 0xFFFFFFFFu)); }
    void UpdateTextColour();
    void Click();
    void SetGlow(bool on);
    // Clearing the handle after closing it lets paint, glow-off and the destructor all call this
    // without closing twice.
    void ReleaseGlow() {
        HandleCloseSafe(m_glowModel);
        m_glowModel = nullptr;
    }

    // Owned by this object. It exists from the first paint of a glow until the next release, so it
    // can be null while m_glow is true.
    HGrModel m_glowModel = nullptr;
    MathSpring m_glowSpring = {0.5f, 0, 0, 0};
    bool m_glow = false;
    bool m_selected = false;
};

void CStoreButton::UpdateTextColour() {
    u32 colour = 0xFFDCDCDCu;
    // Disabled takes precedence over hover: a greyed button stays grey under the mouse.
    if (!FrameIsEnabled(m_frameId))
        colour = 0xFF808080u;
    else if (FrameIsMouseOver(m_frameId))
        colour = 0xFFFFFFFFu;
    if (const FrameId label = FrameGetChild(m_frameId, 0))
        CtlTextSetColor(label, &colour);
}

// Serves both a mouse release and the click message. The selected look stays on afterwards until
// the parent clears it with the select message.
void CStoreButton::Click() {
    const FrameId id = m_frameId;
    m_selected = true;
    FrameInvalidateContent(id);
    StorePlayClick();
    // The parent may destroy the button (and this object) on the notification.
    FrameNotify(id, STORE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
}

void CStoreButton::SetGlow(bool on) {
    // Repeating the current state must do nothing, or the render-done message would be registered
    // a second time and the pulse would jump back to its start.
    if (on == m_glow)
        return;
    m_glow = on;
    if (on) {
        // A new glow rises from dark, whatever the spring held when the last one ended.
        m_glowSpring.current = 0;
        m_glowSpring.target = 1;
        m_glowSpring.velocity = 0;
        FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
    } else {
        FrameUnregisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        ReleaseGlow();
    }
    // The next paint adds the glow image or leaves it out; the model itself is not made here.
    FrameInvalidateContent(m_frameId);
}

// Layer 0 carries the button's image and layer 1 the glow, both in the same rectangle, so a glow
// repaint need not touch the image.
void CStoreButton::OnPaint(void *data) {
    const auto *paint = static_cast<const FrameMsgPaint *>(data);
    const unsigned kind = Kind();
    HFrameImageList list = s_buttonImages[kind];
    Rect2f rect = paint->frame;
    // For a frame from y 0 to 100, kind 1 gets 36 to 100, kind 2 gets 0 to 64 and kind 3 gets 18
    // to 82. The width is left alone.
    if (!IsWideKind(kind)) {
        // The image keeps its height against the kind's edge: 1 the top, 2 the bottom, 3 the middle.
        if (kind == 1) {
            rect.y0 = rect.y1 - kButtonCell;
        } else if (kind == 2) {
            rect.y1 = rect.y0 + kButtonCell;
        } else {
            const float middle = (rect.y0 + rect.y1) / 2;
            rect.y0 = middle - kButtonCell / 2;
            rect.y1 = middle + kButtonCell / 2;
        }
    }
    if (paint->dirtyLayers & 1) {
        // A disabled button ignores selection and hover: it is the normal image with a tint.
        if (!FrameIsEnabled(m_frameId)) {
            HGrModel model = nullptr;
            FrameAddImage(m_frameId, &rect, list, kButtonImageNormal, 0, &model);
            if (model) {
                GrModelSetColor(model, &kButtonDisabledTint);
                // The handle was requested just to set the tint, and this gives that reference up.
                HandleClose(model);
            }
        } else {
            u32 image = kButtonImageNormal;
            // Selection outranks hover, but only for wide kinds; a narrow button that is selected
            // still shows its normal or hover image.
            if (m_selected && IsWideKind(kind))
                image = kButtonImageSelected;
            else if (FrameIsMouseOver(m_frameId))
                image = kButtonImageOver;
            FrameAddImage(m_frameId, &rect, list, image, 0, nullptr);
        }
    }
    if (paint->dirtyLayers & 2) {
        // The model of the previous paint must go before a new one is taken, since the member
        // holds a single reference. With the glow off, this is all that happens.
        ReleaseGlow();
        if (m_glow) {
            FrameAddImage(m_frameId, &rect, list, kButtonImageGlow, 1, &m_glowModel);
            if (m_glowModel)
                GrModelSetAlpha(m_glowModel, unsigned(m_glowSpring.current * 255));
        }
    }
}

// Moves the pulse on by the step that comes with the message and writes it straight to the model,
// so no repaint is needed per frame.
void CStoreButton::OnRenderDone(void *data) {
    if (!m_glow)
        return;
    MathDampedSpring(&m_glowSpring, *static_cast<const float *>(data));
    // A pulse: up towards 1, down towards 0 once past 0.9, up again below 0.1.
    if (m_glowSpring.target == 1 && m_glowSpring.current > 0.9f)
        m_glowSpring.target = 0;
    else if (m_glowSpring.target == 0 && m_glowSpring.current < 0.1f)
        m_glowSpring.target = 1;
    // Until the glow has been painted there is no model to fade. The clamp holds alpha to 0 to 255
    // when the spring is outside 0 to 1; a value of 0.5 gives 127.
    if (m_glowModel)
        GrModelSetAlpha(m_glowModel, unsigned(std::clamp(m_glowSpring.current, 0.0f, 1.0f) * 255));
}

void CStoreButton::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    // The strip for the image is on the left for wide kinds and on the right for the others, and
    // the label goes beside it.
    const u32 edge = IsWideKind(Kind()) ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT;
    // Reserves a square as wide as the button is high: 200 x 40 leaves 160 for the label.
    FrameMarginsReserve(size->clientSize.y, edge, &margins);
    if (const FrameId label = FrameGetChild(m_frameId, 0)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(label, edge | FRAME_MARGINS_CENTER, &margins, &params);
    }
}

void CStoreButton::OnMeasure(void *data) {
    // The text and, beside it, the square strip as high as the text.
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const FrameId label = FrameGetChild(m_frameId, 0);
    if (!label)
        return;
    // The counterpart of OnSize: a 90 x 20 text asks for 110 x 20, which leaves exactly 90 once
    // the 20-wide strip is reserved.
    Coord2f text;
    FrameMeasure(&text, label, &measure->available);
    *measure->size = {text.x + text.y, text.y};
}

// Class init and uninit concern the shared lists and still return false, so they remain unhandled
// for the caller. The button messages return true with answer 0.
bool CStoreButton::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    (void)result;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        for (unsigned kind = 0; kind < STORE_BUTTON_KINDS; ++kind) {
            // Init has to find the slots empty, otherwise the lists already there would be
            // overwritten and lost.
            ASSERT(!s_buttonImages[kind] && "!s_buttonImages[kind]");
            s_buttonImages[kind] = MakeImageList(STORE_ART_BUTTONS[kind], 128, 64);
        }
        break;
    case FRAME_MSG_CLASS_UNINIT:
        for (HFrameImageList &list : s_buttonImages) {
            HandleCloseSafe(list);
            list = nullptr;
        }
        break;
    case STORE_BUTTON_MSG_CLICK:
        // The click may end with the button destroyed by its parent. Afterwards only the caller's
        // answer is written, not the object.
        UiCtlInstancePtr<CStoreButton>(hdr)->Click();
        *answer = 0;
        return true;
    case STORE_BUTTON_MSG_GLOW:
        UiCtlInstancePtr<CStoreButton>(hdr)->SetGlow(msgData != nullptr);
        *answer = 0;
        return true;
    case STORE_BUTTON_MSG_SELECT: {
        CStoreButton *button = UiCtlInstancePtr<CStoreButton>(hdr);
        // The data is a flag: any nonnull pointer selects, null deselects. Unlike a click, this
        // makes no sound and sends no notification.
        button->m_selected = msgData != nullptr;
        FrameInvalidateContent(hdr->frameId);
        *answer = 0;
        return true;
    }
    default:
        break;
    }
    return false;
}

}  // namespace

int StoreButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreButton>::Proc(hdr, msgData, result);
}

// ---- fly image ----------------------------------------------------------------------------------------------

namespace {

// The spring nears its target of 1 gradually, so 0.98 counts as arrived instead of waiting for an
// exact 1.
constexpr float kFlyDone = 0.98f;
constexpr float kFlyFadeSeconds = 0.25f;

// Runs by itself once created: it flies from start to end, then fades out and is destroyed by the
// fade, so the creator has no end to handle.
class CStoreFlyImage : public UiCtlHandler {
public:
    void OnCreate(void *data) override {
        const auto *create = static_cast<const StoreFlyImage *>(CreateParam(data));
        ASSERT(create && "createParam");
        // Copied, because the flight goes on after the creator's record may be gone.
        m_fly = *create;
        FileMakeArchivePath(create->artFile, m_path);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFFu);
        FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        // Sets the starting rectangle right away instead of leaving it to the first render-done
        // message.
        Place();
    }
    void OnPaint(void *data) override {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (!(paint->dirtyLayers & 2))
            return;
        const Coord2u dims = {256, 256};
        const Coord2f uvPos = {0, 0}, uvSize = {256, 256};
        FrameAddArt(m_frameId, &paint->frame, m_path, &dims, &uvPos, &uvSize, kTexOp, 18, 1, nullptr);
    }
    void OnRenderDone(void *data) override {
        // Ignores further steps once the fade has begun, so the image stays where it arrived.
        if (m_done)
            return;
        MathDampedSpring(&m_spring, *static_cast<const float *>(data));
        Place();
        // The animation is stopped before the fade starts. The fade sets out from the current
        // opacity, so a partly transparent image does not flash.
        if (m_spring.current > kFlyDone) {
            m_done = true;
            FrameUnregisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
            FrameFade(m_frameId, FrameGetOpacity(m_frameId), 0.0f, kFlyFadeSeconds, FRAME_FADE_DESTROY);
        }
    }

    // Along the line from start to end, looping once around it.
    void Place() {
        // Position and size both follow the spring's value: 0 is the start, 1 the end.
        const float t = m_spring.current;
        float size[2], pos[2];
        const float startSize[2] = {m_fly.startSize.x, m_fly.startSize.y}, endSize[2] = {m_fly.endSize.x, m_fly.endSize.y};
        const float startPos[2] = {m_fly.startPos.x, m_fly.startPos.y}, endPos[2] = {m_fly.endPos.x, m_fly.endPos.y};
        MathLerp2d(size, startSize, endSize, t);
        MathLerp2d(pos, startPos, endPos, t);
        const float angle = 2 * float(M_PI) * t;
        // An ellipse as large as the start size is laid over the straight line. With a start size
        // of 100 x 60 the offset is 50,0 at t 0, then 0,30 at 0.25, -50,0 at 0.5, and 50,0 again
        // at 1.
        const Coord2f at = {pos[0] + cosf(angle) * m_fly.startSize.x / 2, pos[1] + sinf(angle) * m_fly.startSize.y / 2};
        const Coord2f dims = {size[0], size[1]};
        FrameSetRect(m_frameId, &at, &dims);
    }

    StoreFlyImage m_fly = {};
    char16_t m_path[3] = {};
    MathSpring m_spring = {0.25f, 0, 1, 0};
    bool m_done = false;
};

}  // namespace

int StoreFlyImageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreFlyImage>::Proc(hdr, msgData, result);
}

// ---- field status -----------------------------------------------------------------------------------------

namespace {

// Shared by all status marks; made at class init and released at uninit.
HFrameImageList sm_imageList;

enum : u32 {
    kStatusImage = 0,
    kStatusText = 1,
};

// The gap between mark and text. Size and measure both use it, so that the measured width is the
// width the layout takes up.
float HalfLine(FrameId id) {
    return FrameGetTextHeight(id) / 2;
}

}  // namespace

int StoreFieldStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!sm_imageList && "!sm_imageList");
        sm_imageList = MakeImageList(STORE_ART_FIELD_STATUS, 64, 32);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(sm_imageList && "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        // The create parameter is a text id stored in the pointer itself, not an address.
        const u32 text = u32(reinterpret_cast<uintptr_t>(CreateParam(msgData)));
        // Starts with no mark, so a field is judged neither good nor bad until the set message
        // arrives.
        CtlImageListImage image = {sm_imageList, CTL_IMAGELIST_NONE};
        const u32 styles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
        FrameCreate(id, styles, kStatusImage, CtlImageListProc, &image, nullptr);
        FrameCreate(id, styles, kStatusText, CtlTextProc, const_cast<char16_t *>(TextEncodeId(text)), nullptr);
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        FrameMarginsParams params = {};
        // Placing the image also takes its width out of the margins, so the gap and the text
        // continue to the right of it.
        FrameMarginsPlace(FrameGetChild(id, kStatusImage), FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H,
                          &margins, &params);
        FrameMarginsReserve(HalfLine(id), FRAME_MARGINS_LEFT, &margins);
        params = {};
        FrameMarginsPlace(FrameGetChild(id, kStatusText), FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        Coord2f image, text;
        FrameMeasure(&image, FrameGetChild(id, kStatusImage), &measure->available);
        // The sum runs across and the larger height counts: a 32 x 32 image, a gap of 8 and a 100
        // x 16 text ask for 140 x 32.
        FrameMeasure(&text, FrameGetChild(id, kStatusText), &measure->available);
        *measure->size = {image.x + HalfLine(id) + text.x, std::max(image.y, text.y)};
        return 0;
    }
    case STORE_FIELD_STATUS_MSG_SET: {
        // Nonnull data shows the good mark, null the bad one.
        const u32 index = msgData ? STORE_FIELD_STATUS_IMAGE_OK : STORE_FIELD_STATUS_IMAGE_BAD;
        FrameSendMsg(FrameGetChild(id, kStatusImage), CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<void *>(uintptr_t(index)), nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- materials ------------------------------------------------------------------------------------------

namespace {

// Takes the texture's reference.
HGrMaterial MaterialOf(HGrTexture texture, u32 layerFlags) {
    const unsigned texOp = kTexOp;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    // The reference passed in is used up here, after the material has been created from the
    // texture. Callers must not use or close the texture afterwards.
    HandleClose(texture);
    return material;
}

}  // namespace

// A missing frame measures 0 x 0, so page layouts can add up their children without testing each
// of them.
Coord2f StoreMeasure(FrameId frame) {
    Coord2f size = {0, 0};
    if (frame)
        FrameMeasureUnbounded(&size, frame);
    return size;
}

// Skips a missing frame and raises negative sizes to 0. In a page 100 wide, totals of 120 and a
// gap of 10 leave the cart list -30, which becomes 0.
void StorePlace(FrameId frame, float x, float y, float w, float h) {
    if (!frame)
        return;
    const Coord2f pos = {x, y}, size = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(frame, &pos, &size);
}

HGrMaterial StoreMaterialFromArt(u32 artFile, BOOL dim) {
    const ArtPath art(artFile);
    // A dimmed texture is modifiable (flag 0x40): its own copy takes the adjustment.
    HGrTexture texture = GrTextureCreateFromFile(art.path, dim ? 112 : 48);
    // The flags 112 are the usual 48 plus that 0x40. The adjustment has to come before MaterialOf,
    // which takes over the texture's reference.
    if (dim)
        GrTextureAdjustColor(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    return MaterialOf(texture, 18);
}

// Like StoreMaterialFromArt, but the caller chooses the texture and layer flags, where that one
// uses 48 or 112 and 18. No colour adjustment is made.
HGrMaterial StoreMaterialFromArtFlags(u32 artFile, u32 textureFlags, u32 layerFlags) {
    const ArtPath art(artFile);
    return MaterialOf(GrTextureCreateFromFile(art.path, textureFlags), layerFlags);
}
