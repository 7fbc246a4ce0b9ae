// The skins of views, scroll bars, sliders, labels, drop lists, lists, panels and tab pages.
#include "Client/Ui/Controls/UiCtlSkin.h"

#include "Client/Ui/Controls/UiCtlSkinPriv.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Gr/GrModel.h"

using namespace UiSkin;

namespace {

// Draws the engine's controls with the game's art by answering frame messages ahead of the control
// beneath. A procedure switches on the message id: returning 0 ends the request there, while a
// break hands it on, mostly through FrameDefProc. Skins also name one another: views and lists use
// UiCtlScrollProc for their bars, and a drop list opens UiCtlDropListPopupProc, which is based on
// UiCtlListProc. The two image lists are the only state kept here, shared by the scroll bars from
// class init to uninit; the rest is read from the frame as messages arrive.
HFrameImageList s_scrollVert, s_scrollHorz;

const FrameMsgPaintBackground *PaintBg(void *msgData) {
    return static_cast<const FrameMsgPaintBackground *>(msgData);
}

// Zero is set before sending, so a question that no class answers reads as 0: idle arrows in a
// scroll bar, not selected in a text row.
u32 AskU32(FrameId id, u32 msgId) {
    u32 value = 0;
    FrameSendMsg(id, msgId, nullptr, &value);
    return value;
}

void SetTextFlags(FrameId id, u32 flags) {
    // The flags travel in the data pointer itself, so the receiver must read the pointer's value
    // and not follow it.
    FrameSendMsg(id, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(flags)), nullptr);
}

// The panel's background art: the bits are tested in the order 0x08, 0x02, 0x04, 0x10.
u32 PanelArt(u32 flags) {
    // The first match wins, so 0x0A gives 156340 and 0x06 gives 134696. The overlay and faded bits
    // are not looked at: 0x20 alone ends at 134698.
    if (flags & UI_CTL_PANEL_FLAG_THIN)
        return 156340;
    if (flags & UI_CTL_PANEL_FLAG_ART_B)
        return 134696;
    if (flags & UI_CTL_PANEL_FLAG_ART_C)
        return 134697;
    if (flags & UI_CTL_PANEL_FLAG_ART_D)
        return 191395;
    return 134698;
}

// An autocomplete list opened above its edit box: its frame's vertical centre lies above the
// parent's.
bool OpensAbove(FrameId id) {
    Rect2f own, parent;
    FrameGetScreenRect(id, &own);
    FrameGetScreenRect(FrameGetParent(id), &parent);
    // The sum of two edges is twice the centre, so no halving is needed. Edges 100 and 200 against
    // 60 and 80 compare 300 with 140 and give true; level centres give false.
    return own.y0 + own.y1 > parent.y0 + parent.y1;
}

}  // namespace

// Leaves the view's work to CtlViewProc and only chooses the scroll bar class. UiCtlPopupViewProc
// calls this directly for whatever it does not answer.
int UiCtlViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlViewProc);
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        *static_cast<FrameProc *>(result) = UiCtlScrollProc;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlScrollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Loaded for the class and not for each bar, as the handles are shared; uninit closes both
        // and clears them so that no stale handle is left. Images 0 to 3 are used.
        s_scrollVert = MakeList(18, 16, 134723, 64, 16, 4);
        s_scrollHorz = MakeList(18, 16, 134724, 64, 16, 4);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_scrollVert);
        HandleCloseSafe(s_scrollHorz);
        s_scrollVert = s_scrollHorz = nullptr;
        break;
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlScrollProc);
    case CTL_SCROLL_MSG_GET_METRICS:
        *static_cast<CtlScrollMetrics *>(result) = {16, 16};
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        const bool horz = FrameTestStyles(id, CTL_SCROLL_STYLE_HORZ);
        HGrModel *out = static_cast<HGrModel *>(paint->outModel);
        switch (paint->value) {
        case CTL_SCROLL_INC_ARROW:
            // Adding 2 to the idle image gives the active one: the increment arrow goes from 1 to
            // 3 when the bar reports element 1, the decrement arrow below from 0 to 2 for element
            // 2.
            FrameAddImage(id, &paint->rect, horz ? s_scrollHorz : s_scrollVert,
                          AskU32(id, CTL_SCROLL_MSG_GET_ELEMENT) == 1 ? 3 : 1, paint->layer, out);
            return 0;
        case CTL_SCROLL_DEC_ARROW:
            FrameAddImage(id, &paint->rect, horz ? s_scrollHorz : s_scrollVert,
                          AskU32(id, CTL_SCROLL_MSG_GET_ELEMENT) == 2 ? 2 : 0, paint->layer, out);
            return 0;
        case CTL_SCROLL_TRACK:
            Quad(id, paint->rect, horz ? 134726 : 134725, 16, 16, paint->layer, out);
            return 0;
        case CTL_SCROLL_THUMB_PAINT:
            Nine(id, paint->rect, horz ? 134728 : 134727, 16, 16, paint->layer, out);
            return 0;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlSliderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlSliderProc);
    case CTL_SLIDER_MSG_GET_METRICS:
        *static_cast<CtlSliderMetrics *>(result) = {16, 32, 32};
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        const bool enabled = FrameIsEnabled(id);
        if (paint->value == CTL_SLIDER_TRACK) {
            Nine(id, paint->rect, enabled ? 134729 : 205451, 32, 16, paint->layer, paint->outModel);
            return 0;
        }
        if (paint->value == CTL_SLIDER_THUMB) {
            Quad(id, paint->rect, enabled ? 134730 : 205452, 32, 32, paint->layer, paint->outModel);
            return 0;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        // Track and thumb both pick their art by the enabled state, so a change must repaint them;
        // the break then still lets the lower classes handle the message.
        FrameInvalidateContent(id);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlBannerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlTextProc);
    case FRAME_MSG_CREATE: {
        // The lower classes handle the creation first, so that colour, flags and style are set on
        // a control that exists. Their answer is returned directly, since a break would send the
        // create message down a second time.
        const int answer = FrameDefProc(hdr, msgData, result);
        const u32 white = kWhite;
        CtlTextSetColor(id, &white);
        SetTextFlags(id, 16);
        FrameSetTextStyle(id, 8);
        return answer;
    }
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {12, 8, 12, 8});
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Bit n of dirtyLayers stands for content layer n: 4 is 1 << 2, matching the layer 2
        // passed to Nine. Change the two together. The break leaves the text to the lower classes.
        if (paint->dirtyLayers & 4)
            Nine(id, paint->frame, 164469, 512, 32, 2);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlDropListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlDropListProc);
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {14, 9, 36, 11});
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContent(id);
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        if (paint->flags)
            break;
        // Open is tested first, so an open list shows 134715 whether it is enabled or not.
        const u32 art = CtlDropListIsOpen(id) ? 134715 : FrameIsEnabled(id) ? 134713 : 300838;
        Nine(id, paint->rect, art, 128, 32, 0);
        if (FrameIsMouseOver(id)) {
            const Rect2f r = paint->rect;
            // The glow is pulled in by 3 on each side: a box from 0 to 100 by 0 to 30 glows from 3
            // to 97 by 3 to 27.
            Glow(id, {r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, paint->layer);
        }
        return 0;
    }
    case CTL_DROPLIST_MSG_GET_LIST_PARAMS:
        *static_cast<CtlDropListParams *>(result) = {UiCtlDropListPopupProc, 4, -4, 5, -5};
        return 0;
    case CTL_DROPLIST_MSG_DRAW_TEXT: {
        const auto *record = static_cast<const FrameTextRecord *>(msgData);
        Text(id, *record, 4, 0x10, FrameIsEnabled(id) ? kWhite : kGrey, record->params);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Replaces only the background and insets; row highlight, text colours and metrics come from
// UiCtlListProc below. The highlight arrives there as a background paint with flags 1, which is
// why non-zero flags must be passed on.
int UiCtlDropListPopupProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, UiCtlListProc);
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        if (paint->flags)
            break;
        Nine(hdr->frameId, paint->rect, 134714, 32, 32, paint->layer, paint->outModel);
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {4, 4, 4, 2});
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlListProc);
    case CTL_LIST_MSG_GET_METRICS:
        *static_cast<CtlListMetrics *>(result) = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        if (paint->flags != 1)
            break;
        const Rect2f r = paint->rect;
        // Widens the row unevenly, by 3 on the left, 5 on the right and 1 above and below: x from
        // 10 to 90 becomes 7 to 95. The highlight is then drawn as selected, not hovered.
        const Rect2f grown = {r.x0 - 3, r.y0 - 1, r.x1 + 5, r.y1 + 1};
        UiArtDrawHighlight(id, &grown, 4, true, false, nullptr);
        return 0;
    }
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED: {
        const auto *record = static_cast<const FrameTextRecord *>(msgData);
        const u32 colour = hdr->msgId == CTL_LIST_MSG_DRAW_TEXT            ? kLight
                         : hdr->msgId == CTL_LIST_MSG_DRAW_TEXT_DISABLED ? kGrey
                                                                          : kGold;
        Text(id, *record, 0, 0x10, colour, record->params);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlTextSelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlTextSelectableProc);
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {1, 0, 1, 2});
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
    case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
        const auto *text = static_cast<const FrameMsgText *>(msgData);
        // Disabled is tested first, so a disabled row is grey even when selected, and the
        // selection is then not asked for.
        const u32 colour = !FrameIsEnabled(id) ? kGrey : AskU32(id, CTL_TEXTSEL_MSG_IS_SELECTED) ? kGold : kLight;
        const u32 flags = hdr->msgId == CTL_TEXTSEL_MSG_DRAW_TEXT ? 16 : 17;
        FrameAddText(id, text->text, int(text->a), &text->rect, text->b | 4, FRAME_TEXT_STYLE_DEFAULT,
                     text->c | flags, colour, nullptr, text->models, 6);
        return 0;
    }
    case CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 0x20) {
            const bool selected = AskU32(id, CTL_TEXTSEL_MSG_IS_SELECTED);
            // A row that cannot be selected never shows as hovered. Zero is returned below even
            // when layer 5 (bit 0x20) is not dirty, so the lower classes never get to draw a
            // highlight of their own.
            const bool hovered = AskU32(id, CTL_TEXTSEL_MSG_IS_SELECTABLE) && FrameIsMouseOver(id);
            UiArtDrawHighlight(id, &paint->frame, 5, selected, hovered, nullptr);
        }
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlTextProc);
    case FRAME_MSG_CREATE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        FrameSetTextStyle(id, 8);
        return answer;
    }
    case FRAME_MSG_GET_INSETS: {
        FrameInsets insets = {0, 0, 0, 0};
        // With this style a text height of 14 gives 7 above and 7 below; without it the insets are
        // zero. The request still goes on to the lower classes with these values in place.
        if (FrameTestStyles(id, 0x20000)) {
            const float half = FrameGetTextHeight(id) / 2;
            insets.bottom = insets.top = half;
        }
        *static_cast<FrameInsets *>(result) = insets;
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Works as UiCtlTextProc does, but with text style 3 and no say over the insets.
int UiCtlTextStyle3Proc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlTextProc);
    case FRAME_MSG_CREATE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        FrameSetTextStyle(hdr->frameId, 3);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

namespace {

// The panel art both the panel and the skin border classes draw for their class flags.
int PanelSkin(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    const u32 flags = hdr->classFlags;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // The overlay flag replaces the background, so the art and fade flags have no effect
        // beside it. 0x200 is the bit of layer 9, 1 that of layer 0.
        if (flags & UI_CTL_PANEL_FLAG_OVERLAY) {
            if (paint->dirtyLayers & 0x200)
                Nine(id, paint->frame, 144524, 32, 32, 9);
        } else if (paint->dirtyLayers & 1) {
            HGrModel model = nullptr;
            const u32 texOp = (flags & UI_CTL_PANEL_FLAG_THIN) ? 4 : kTexOp;
            Nine(id, paint->frame, PanelArt(flags), 32, 32, 0, (flags & UI_CTL_PANEL_FLAG_FADED) ? &model : nullptr,
                 texOp);
            // The model stays null without the faded flag or if Nine hands none back, and nothing
            // is tinted then. The handle is held by this code and must be closed once the colour
            // is set.
            if (model) {
                const u32 faded = 0x80FFFFFFu;
                GrModelSetColor(model, &faded);
                HandleClose(model);
            }
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // An overlay panel leaves the insets to the lower classes: 0x08 gives {4, 9, 4, 10}, while
        // 0x09 writes nothing.
        if (!(flags & UI_CTL_PANEL_FLAG_OVERLAY))
            *static_cast<FrameInsets *>(result) =
                (flags & UI_CTL_PANEL_FLAG_THIN) ? FrameInsets{4, 9, 4, 10} : FrameInsets{6, 4, 6, 4};
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int UiCtlPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return PanelSkin(hdr, msgData, result);
}

int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return PanelSkin(hdr, msgData, result);
}

int UiCtlPopupViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_BACKGROUND: {
        const FrameMsgPaintBackground *paint = PaintBg(msgData);
        if (paint->flags)
            break;
        Rect2f rect = paint->rect;
        // Swapping the vertical edges of a copy mirrors the art. The insets below use the same
        // test to move the narrow side, so the two must stay in step.
        if (OpensAbove(id))
            std::swap(rect.y0, rect.y1);  // drawn upside down
        Nine(id, rect, 142998, 32, 32, paint->layer, paint->outModel);
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        return Answer(result, OpensAbove(id) ? FrameInsets{4, 2, 4, 4} : FrameInsets{4, 4, 4, 2});
    default:
        break;
    }
    return UiCtlViewProc(hdr, msgData, result);
}

// Swallows the button's background paint and draws the tab's face in FRAME_MSG_PAINT instead. The
// frame must be a button as well, since its check state, which marks the current tab, chooses art
// and insets.
int UiCtlTabBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_BACKGROUND:
        return 0;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1)
            Nine(id, paint->frame, CtlBtnGetCheck(id) ? 134721 : 134722, 32, 32, 0);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // The current tab's label sits two units lower.
        return Answer(result, CtlBtnGetCheck(id) ? FrameInsets{16, 4, 16, 12} : FrameInsets{16, 2, 16, 14});
    case CTL_BTN_MSG_DRAW_LABEL: {
        const auto *label = static_cast<const FrameMsgText *>(msgData);
        FrameAddText(id, label->text, int(label->a), &label->rect, label->b, FRAME_TEXT_STYLE_DEFAULT,
                     label->c | 0x40, FrameIsEnabled(id) ? kWhite : kGrey, static_cast<FrameTextParams *>(label->data),
                     label->models, 6);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlTabPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Layer 0 puts the page's art behind its content; the break then lets the lower classes
        // paint.
        if (paint->dirtyLayers & 1)
            Nine(hdr->frameId, paint->frame, 134720, 32, 32, 0);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {8, 8, 8, 12});
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
