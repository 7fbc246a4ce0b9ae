// The state bar of character creation and its buttons.
#include "Client/Ui/Game/CharCreate/CrState.h"

#include <algorithm>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs the row of page buttons and keeps it in step with the creation context. CrStateProc makes a
// button for each state; UpdateBar then tells them the current state, lays the row out again and
// sends the camera framing to the preview. A click is reported to the bar, which sets the
// context's state; the buttons themselves change when the state message arrives. Each button keeps
// its own record in its frame parameter, while the marker images are shared and counted. Both
// procedures pass what they do not answer to FrameDefProc.
constexpr u32 kStateBarText[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
constexpr u32 SOUND_CLICK = 175330;
constexpr u32 kButtonTextStyle = 8;
constexpr u32 kLabelTextStyle = 7;
constexpr u32 kLabelStyles = 0x20300;
constexpr u32 kArtLayer = 0;
constexpr float kBox = CR_STATE_BTN_BOX;
constexpr float kCap = CR_STATE_BTN_CAP;

// The create message's data begins with a pointer to the create parameter, hence the double step.
void *CreateParamOf(void *msgData) {
    return *static_cast<void **>(msgData);
}

// ---- state buttons ---------------------------------------------------------------------------------

// The marker cells, shared by the live buttons: made with the first, closed with the last.
HFrameImageList s_markers;
unsigned s_markerUsers;

// The button's own page and the bar's current page. current holds CR_STATE_NONE until the bar
// sends the first CR_STATE_BTN_MSG_SET_CURRENT.
struct StateBtn {
    u32 state;
    u32 current;
};

bool IsCurrent(const StateBtn *btn) {
    return btn->state == btn->current;
}

float LabelWidth(FrameId button) {
    Coord2f size = {0, 0};
    if (const FrameId label = FrameGetChild(button, CR_STATE_BTN_CHILD_LABEL))
        FrameMeasureUnbounded(&size, label);
    return size.x;
}

// The label centred across the button, its top edge the gap below the vertically centred box
// (y grows upwards).
void PlaceLabel(FrameId button, const Coord2f &client) {
    const FrameId label = FrameGetChild(button, CR_STATE_BTN_CHILD_LABEL);
    if (!label)
        return;
    Coord2f size;
    FrameMeasureUnbounded(&size, label);
    const float boxBottom = (client.y - kBox) / 2;
    // In a 32-high button the box bottom is 0, so a label 12 high lands at y = -9 - 12 = -21,
    // under the button's own area. At the measured width of 32 plus the label, x comes to 16, in
    // line with the band's middle.
    const Coord2f pos = {(client.x - size.x) / 2, boxBottom - float(CR_STATE_LABEL_GAP) - size.y};
    FrameSetRect(label, &pos, &size);
}

// The current button: the band over its height, a cap each side of a middle as wide as the label.
void PaintBand(FrameId button, const FrameMsgPaint *paint) {
    // A width of 92 gives a middle of 60 and columns at 0, 16, 76 and 92. The max keeps the middle
    // from turning negative in a button narrower than its two caps.
    const float width = paint->clientWidth, label = std::max(0.0f, width - 2 * kCap);
    const float x[4] = {0, kCap, kCap + label, width};
    // The outer edges are sampled half a texel in, at texel centres; the caps end at 16/64 and
    // 48/64 of the art.
    const float u[4] = {0.5f / 64, kCap / 64, (64 - kCap) / 64, 63.5f / 64};
    UiArtDrawColumns(button, CR_STATE_ART_BAND, x, u, 0, paint->clientHeight, 0.5f / 32, 31.5f / 32, kArtLayer);
}

void PaintMarker(FrameId button, const StateBtn *btn, const FrameMsgPaint *paint) {
    if (!s_markers)
        return;
    const float y0 = (paint->clientHeight - kBox) / 2, x0 = (paint->clientWidth - kBox) / 2;
    const Rect2f box = {x0, y0, x0 + kBox, y0 + kBox};
    FrameAddImage(button, &box, s_markers, CR_STATE_MARKER, kArtLayer, nullptr);
    // With page 3 current, buttons 0 to 2 get the done cell over their marker. The range test
    // leaves it off while current is not a real page.
    if (btn->current < CREATE_STATES && btn->state < btn->current)
        FrameAddImage(button, &box, s_markers, CR_STATE_MARKER_DONE, kArtLayer, nullptr);
}

void SetCurrent(FrameId button, StateBtn *btn, u32 current) {
    // Must be read before current is overwritten. Going from page 1 to 3 resizes buttons 1 and 3,
    // while button 2 keeps its size and just gains the done cell; that is why the art layer is
    // repainted in either case.
    const bool was = IsCurrent(btn);
    btn->current = current;
    if (const FrameId label = FrameGetChild(button, CR_STATE_BTN_CHILD_LABEL))
        FrameShow(label, IsCurrent(btn));
    if (was != IsCurrent(btn))
        FrameInvalidateSize(button);
    FrameInvalidateContentLayers(button, 1u << kArtLayer);
}

}  // namespace

int CrStateBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    auto *btn = static_cast<StateBtn *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // The button below has no label of its own: the state's name is a child.
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = CtlBtnProc;
        *base->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The parameter is a local of the bar's create loop, so its values are copied into the
        // record and the pointer is not kept.
        const auto *param = static_cast<const CrStateBtnParam *>(CreateParamOf(msgData));
        ASSERT(param && "msg.createParam");
        ASSERT(param->state < CREATE_STATES && "createParam.state < CREATE_STATES");
        ASSERT(param->layoutType < CR_STATE_LAYOUT_TYPES && "createParam.layoutType < LAYOUT_TYPES");
        btn = new StateBtn{param->state, CR_STATE_NONE};
        *hdr->param = btn;
        // The old count is tested: the first button makes the image list, and the destroy case
        // closes it when the count is back at 0.
        if (s_markerUsers++ == 0) {
            char16_t path[3];
            FileMakeArchivePath(CR_STATE_ART_MARKERS, path);
            const Coord2u cell = {32, 32}, art = {64, 64};
            s_markers = FrameImageListCreate(0, 7, 18, &cell, &art, path, 4);
        }
        // Encoded once per state and kept in static strings, so the text pointer handed to the
        // label outlives the button. An empty entry means not encoded yet.
        static std::u16string s_labels[CREATE_STATES];
        if (s_labels[btn->state].empty())
            s_labels[btn->state] = TextEncodeId(kStateBarText[btn->state]);
        // Starts hidden; SetCurrent shows it when this button becomes the current one.
        const FrameId label = FrameCreate(frame, kLabelStyles | FRAME_STYLE_HIDDEN, CR_STATE_BTN_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t *>(s_labels[btn->state].c_str()), nullptr);
        FrameSetTextStyle(label, kLabelTextStyle);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (btn) {
            if (--s_markerUsers == 0) {
                HandleCloseSafe(s_markers);
                s_markers = nullptr;
            }
            delete btn;
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {kBox + (IsCurrent(btn) ? LabelWidth(frame) : 0), kBox};
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        // The art fills the button: no border.
        return 0;
    case FRAME_MSG_SIZE:
        PlaceLabel(frame, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_PAINT_BACKGROUND:
        // The art below is the whole background.
        if (!static_cast<const FrameMsgPaintBackground *>(msgData)->flags)
            return 0;
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & (1u << kArtLayer)) {
            if (IsCurrent(btn))
                PaintBand(frame, paint);
            else
                PaintMarker(frame, btn, paint);
        }
        // Answered here whether or not the layer was dirty, so the message does not go on to
        // FrameDefProc.
        return 0;
    }
    case CR_STATE_BTN_MSG_SET_CURRENT:
        SetCurrent(frame, btn, *static_cast<const u32 *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the bar -----------------------------------------------------------------------------------------

namespace {

// The bar's record. The context is borrowed: deleting the record leaves it alone.
struct CrStateBar {
    CrContext *context;
    bool deepShown;  // one of the appearance, body or name pages was shown
};

// The camera framing of the preview for a page: the close-ups for the appearance, body and name
// pages; the earlier pages keep the last close-up once one was shown.
u32 FramingOf(u32 state, bool deepShown) {
    // Visiting pages 0, 4 and 1 in turn gives framings 0, 1 and 3: once a close-up page was shown,
    // the way back does not return to 0.
    switch (state) {
    case 3: return 2;
    case 4: return 1;
    case 5: return 3;
    default: return deepShown ? 3 : 0;
    }
}

// The buttons side by side in state order, the row centred on the bar, each as high as the bar.
void LayoutBar(FrameId bar, const Coord2f &client) {
    // Two passes, because the left edge needs the total width first. Six buttons with one 60-wide
    // label total 252, so on a bar 400 wide the row starts at 74. A row wider than the bar sticks
    // out equally on both sides.
    Coord2f sizes[CREATE_STATES] = {};
    float total = 0;
    for (u32 state = 0; state < CREATE_STATES; ++state)
        if (const FrameId button = FrameGetChild(bar, state)) {
            FrameMeasureUnbounded(&sizes[state], button);
            total += sizes[state].x;
        }
    float x = (client.x - total) / 2;
    for (u32 state = 0; state < CREATE_STATES; ++state)
        if (const FrameId button = FrameGetChild(bar, state)) {
            const Coord2f pos = {x, 0}, size = {sizes[state].x, client.y};
            FrameSetRect(button, &pos, &size);
            x += sizes[state].x;
        }
}

void UpdateBar(FrameId bar, CrStateBar *record) {
    u32 current = record->context->GetState();
    // A state outside the bar's pages leaves buttons, layout and camera as they were.
    if (current >= CREATE_STATES)
        return;
    // Sticks once set, and is updated before FramingOf reads it.
    record->deepShown |= current >= 3;
    for (u32 state = 0; state < CREATE_STATES; ++state)
        if (const FrameId button = FrameGetChild(bar, state))
            FrameSendMsg(button, CR_STATE_BTN_MSG_SET_CURRENT, &current, nullptr);
    Coord2f client;
    FrameGetRect(bar, nullptr, &client, nullptr, nullptr);
    // The bar's own size need not change when another button becomes current, so the row is laid
    // out here without waiting for a size message. It follows the sends above because they change
    // the widths.
    LayoutBar(bar, client);
    u32 framing = FramingOf(current, record->deepShown);
    if (const FrameId preview = record->context->GetPreviewFrame())
        FrameSendMsg(preview, PREGAME_MSG_SET_CAMERA, &framing, nullptr);
}

void PlayClick() {
    UiPlaySoundFile(SOUND_CLICK, FALSE);
}

}  // namespace

int CrStateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    auto *record = static_cast<CrStateBar *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *context = static_cast<CrContext *>(CreateParamOf(msgData));
        ASSERT(context && "msg.createParam");
        record = new CrStateBar{context, false};
        *hdr->param = record;
        for (u32 state = 0; state < CREATE_STATES; ++state) {
            CrStateBtnParam param = {state, state, 1};
            // The child id is the state, which lets the bar find a button by state and read the
            // clicked page from controlId.
            const FrameId button = FrameCreate(frame, 0, state, CrStateBtnProc, &param, nullptr);
            FrameSetTextStyle(button, kButtonTextStyle);
        }
        FrameRegisterMsg(frame, CR_MSG_STATE_CHANGED);
        FrameRegisterMsg(frame, CR_MSG_PROFESSION_CHANGED);
        FrameSetLayer(frame, 1);
        // Brings the new buttons out of CR_STATE_NONE; after this, updates come from the two
        // registered messages.
        UpdateBar(frame, record);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete record;
        *hdr->param = nullptr;
        break;
    case CR_MSG_STATE_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
        UpdateBar(frame, record);
        return 0;
    case FRAME_MSG_SIZE:
        LayoutBar(frame, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const float size[2] = {paint->frame.x1 - paint->frame.x0, paint->frame.y1 - paint->frame.y0};
        UiArtPaintBar(frame, size, 0);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICK || notify->controlId >= CREATE_STATES)
            break;
        record->context->SetState(notify->controlId);
        PlayClick();
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
