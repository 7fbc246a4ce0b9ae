// The button skins and the message box's.
#include "Client/Ui/Controls/UiCtlSkin.h"

#include <algorithm>

#include "Client/Ui/Controls/UiCtlSkinPriv.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"

using namespace UiSkin;

namespace {

// Gives buttons and message boxes the game's look, with face, indicator, label colour and insets
// worked out from the frame's current state at each request. UiCtlBtnProc does the full job over
// CtlBtnProc; the expand and flat buttons are based on it and answer only what they change, so its
// label drawing and measuring serve them too. In a background paint, flags 0 asks for the face and
// flags 1 for the indicator. The image lists are shared by the buttons of their class from class
// init to uninit.
HFrameImageList s_btnCheckImageList;
HFrameImageList s_imageList;  // the expand button's

// A checked toggle counts as on just like a button held down, so both get the pressed art and
// insets.
bool IsOn(FrameId id) {
    return CtlBtnGetCheck(id) || CtlBtnIsPushed(id);
}

// The face art by art set and state.
u32 FaceArt(FrameId id, u32 classFlags) {
    const bool enabled = FrameIsEnabled(id);
    // The compact set ignores the default and Enter styles. Disabled comes before on in each set,
    // so a disabled, checked compact button shows 134707.
    if (classFlags & UI_CTL_BTN_FLAG_COMPACT)
        return !enabled ? 134707 : IsOn(id) ? 134708 : 134709;
    if (FrameTestStyles(id, CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_ENTER_SPACE))
        return !enabled ? 134703 : IsOn(id) ? 195338 : 134702;
    return !enabled ? 134703 : IsOn(id) ? 134704 : 134705;
}

u32 IndicatorImage(FrameId id) {
    const bool checked = CtlBtnGetCheck(id);
    // Disabled is tested before pushed. Its pair runs the other way round from the rest: checked
    // is 4 and unchecked 5, while pushed gives 3 and 1, idle 2 and 0.
    if (!FrameIsEnabled(id))
        return checked ? 4 : 5;
    if (CtlBtnIsPushed(id))
        return checked ? 3 : 1;
    return checked ? 2 : 0;
}

FrameInsets BtnInsets(FrameId id, u32 classFlags) {
    const bool compact = classFlags & UI_CTL_BTN_FLAG_COMPACT;
    FrameInsets insets = compact ? FrameInsets{6, 5, 8, 6} : FrameInsets{10, 11, 10, 9};
    // What one side loses the opposite side gains, so the button keeps its size when pressed: the
    // four insets add up to 40 for the default set and 25 for the compact one either way.
    if (IsOn(id)) {
        // The label moves one unit down (and right for the default set).
        insets.bottom -= 1;
        insets.top += 1;
        if (!compact) {
            insets.left += 1;
            insets.right -= 1;
        }
    }
    return insets;
}

void DrawLabel(FrameId id, const FrameMsgText *label, u32 colour) {
    FrameAddText(id, label->text, int(label->a), &label->rect, label->b, FRAME_TEXT_STYLE_DEFAULT, label->c | 0x40,
                 colour, static_cast<FrameTextParams *>(label->data), label->models, 6);
}

int Indicator(void *result, float side, float gap) {
    *static_cast<CtlBtnIndicator *>(result) = {side, side, gap};
    return 0;
}

}  // namespace

int UiCtlBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_btnCheckImageList && "!s_btnCheckImageList");
        s_btnCheckImageList = MakeList(18, 21, 134699, 128, 32, 6);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_btnCheckImageList);
        s_btnCheckImageList = nullptr;
        break;
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlBtnProc);
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (paint->flags == 0) {
            // Without the style there is no face, but 0 is still returned so that the lower
            // classes do not paint one.
            if (!FrameTestStyles(id, CTL_BTN_STYLE_NO_INDICATOR))
                return 0;
            Nine(id, paint->rect, FaceArt(id, hdr->classFlags), 32, 32, paint->layer, paint->outModel);
            if (FrameIsMouseOver(id))
                Glow(id, paint->rect, paint->layer);
            return 0;
        }
        if (paint->flags == 1) {
            FrameAddImage(id, &paint->rect, s_btnCheckImageList, IndicatorImage(id), paint->layer,
                          static_cast<HGrModel *>(paint->outModel));
            return 0;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        if (FrameTestStyles(id, CTL_BTN_STYLE_NO_INDICATOR))
            return Answer(result, BtnInsets(id, hdr->classFlags));
        break;
    case FRAME_MSG_MEASURE: {
        // The lower classes measure first, as their size is what gets raised: with the 120 flag 84
        // becomes 120 and 130 stays. If both flags are set, 100 wins.
        const int answer = FrameDefProc(hdr, msgData, result);
        Coord2f *size = static_cast<FrameMsgMeasure *>(msgData)->size;
        if (hdr->classFlags & UI_CTL_BTN_FLAG_MIN_WIDTH_100)
            size->x = std::max(size->x, 100.0f);
        else if (hdr->classFlags & UI_CTL_BTN_FLAG_MIN_WIDTH_120)
            size->x = std::max(size->x, 120.0f);
        return answer;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const auto *label = static_cast<const FrameMsgText *>(msgData);
        DrawLabel(id, label, !FrameIsEnabled(id) || (label->d & 1) ? kGrey : kWhite);
        return 0;
    }
    case CTL_BTN_MSG_GET_INDICATOR:
        return Indicator(result, 18, 4);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlBtnExpandProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_imageList && "!s_imageList");
        s_imageList = MakeList(26, 16, 193142, 32, 32, 4);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_imageList && "s_imageList");
        HandleClose(s_imageList);
        s_imageList = nullptr;
        break;
    case FRAME_MSG_GET_BASE: {
        // The styles are added through the pointer, which keeps those already asked for.
        auto *get = static_cast<FrameMsgGetBase *>(msgData);
        *get->styles |= CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ACT_ON_PRESS;
        return Base(msgData, UiCtlBtnProc);
    }
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (paint->flags == 0) {
            // Checked counts 2 and hovered 1, so both together give image 3. Other paint flags
            // draw nothing, and returning 0 keeps out the base skin's face, glow and indicator.
            const u32 image = (CtlBtnGetCheck(id) ? 2 : 0) + (FrameIsMouseOver(id) ? 1 : 0);
            FrameAddImage(id, &paint->rect, s_imageList, image, paint->layer, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {0, 0, 0, 0});
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlFlatBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, UiCtlBtnProc);
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (paint->flags == 0) {
            // Pushed wins over hovered, and an idle button draws nothing. Returning 0 in all three
            // cases keeps UiCtlBtnProc's face and glow away.
            if (CtlBtnIsPushed(id))
                Nine(id, paint->rect, 134698, 32, 32, 0, paint->outModel);
            else if (FrameIsMouseOver(id))
                Nine(id, paint->rect, 134696, 32, 32, 0, paint->outModel);
            return 0;
        }
        if (paint->flags == 1) {
            if (CtlBtnGetCheck(id))
                Quad(id, paint->rect, 157942, 64, 64, 4, nullptr, kTexOp, 0, {32, 0}, {32, 32});
            return 0;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS: {
        FrameInsets insets = {10, 10, 10, 10};
        // The pushed insets also total 40, so the content shifts without the button changing size.
        if (CtlBtnIsPushed(id))
            insets = {12, 8, 8, 12};
        return Answer(result, insets);
    }
    case CTL_BTN_MSG_GET_INDICATOR:
        return Indicator(result, 32, 8);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The dialog itself stays with DlgMsgProc; this hands it the two skins when it asks for its
// classes.
int UiCtlMsgBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, DlgMsgProc);
    case DLG_MSG_MSG_GET_CLASSES:
        *static_cast<DlgMsgClasses *>(result) = {UiCtlBtnProc, UiCtlViewProc};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
