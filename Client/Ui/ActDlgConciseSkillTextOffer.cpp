// The concise skill text offer: five children laid out in a column, two buttons that store the
// choice, and the account screens' "BtnCreate" and "BottomBar" classes.
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Array.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_CHOOSE_CONCISE = 81865,
    TEXT_KEEP_FULL = 81866,
    TEXT_EXPLAIN = 81867,
    TEXT_CONCISE_EXAMPLE = 81868,
    TEXT_FULL_EXAMPLE = 81869,
    TEXT_CREATE = 447,
};
constexpr u32 kDialogStyles = 0x30;
constexpr u32 kButtonStyles = 0x20300;
constexpr u32 kTextStyles = 0x300;
constexpr u32 kBtnCreateStyles = 0x4000 | 0x20000;
// Placement of the texts (full width) and of the buttons (centred), each consuming its height.
constexpr u32 kPlaceText = 0x130;
constexpr u32 kPlaceButton = 0x112;
// Just the edge bits of the text placement, so that the gaps in Layout are taken from the same
// edge as the texts.
constexpr u32 kReserveEdge = kPlaceText & FRAME_MARGINS_EDGE_FLAGS;

// The dialog's own object, allocated by the create message and deleted by the destroy message.
struct Offer {
    FrameId frameId;
};

// Valid only between those two messages; the assert catches a use outside them.
Offer *Ptr(const FrameMsgHdr *hdr) {
    Offer *ptr = static_cast<Offer *>(*hdr->param);
    ASSERT(ptr);
    return ptr;
}

// The example's texts: the skill's name and one of its descriptions (copied out of the scratch
// buffers before the text that holds them is made).
const char16_t *Example(u32 textId, BOOL concise) {
    const SkillConst *skill = ConstSkillGet(ACT_OFFER_SKILL);
    const std::u16string name = TextEncodeId(skill->nameText);
    // The table entry may be null; the example then shows UI_TEXT_NONE in place of the
    // description.
    const auto describe = UiScreenTableGet()->gmApiGetSkillDescription;
    const char16_t *description = describe ? describe(ACT_OFFER_SKILL, concise) : nullptr;
    const std::u16string copy = description ? description : TextEncodeId(UI_TEXT_NONE);
    // The returned text is not owned by the caller, so CreateChildren hands it straight to
    // FrameCreate before anything else is encoded.
    return TextEncode(textId, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, copy.c_str(), 0);
}

// Makes all five children at once. Their ids 0 to 4 also serve as indexes into the sizes array in
// Measure.
void CreateChildren(FrameId frame) {
    FrameCreate(frame, kButtonStyles, ACT_OFFER_CHILD_CONCISE, CtlTextBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CHOOSE_CONCISE)), nullptr);
    FrameCreate(frame, kButtonStyles, ACT_OFFER_CHILD_FULL, CtlTextBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_KEEP_FULL)), nullptr);
    FrameCreate(frame, kTextStyles, ACT_OFFER_CHILD_EXPLAIN, CtlTextMlProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_EXPLAIN)), nullptr);
    FrameCreate(frame, kTextStyles, ACT_OFFER_CHILD_CONCISE_TEXT, CtlTextMlProc,
                const_cast<char16_t *>(Example(TEXT_CONCISE_EXAMPLE, TRUE)), nullptr);
    FrameCreate(frame, kTextStyles, ACT_OFFER_CHILD_FULL_TEXT, CtlTextMlProc,
                const_cast<char16_t *>(Example(TEXT_FULL_EXAMPLE, FALSE)), nullptr);
}

void Choose(FrameId frame, BOOL concise) {
    // Both flags are stored before the notification, so whoever receives it already reads the new
    // choice.
    PrefSetFlag(ACT_PREF_FLAG_CONCISE_SKILL_TEXT, concise);
    PrefSetFlag(ACT_PREF_FLAG_CONCISE_OFFER_PENDING, FALSE);
    FrameNotify(frame, concise ? ACT_OFFER_NOTIFY_CONCISE : ACT_OFFER_NOTIFY_FULL, nullptr, nullptr);
    // The receiver of the notification may have destroyed the dialog itself, so the frame is
    // destroyed here only if it still exists. Either way the Offer object may be gone once Choose
    // returns.
    if (FrameIsValid(frame))
        FrameDestroy(frame);
}

// From one edge: explanation, full example, keep-full button, concise example, concise button.
void Layout(FrameId frame, const Coord2f &clientSize) {
    // The gaps are multiples of the text height, so they grow with the font.
    const float s = FrameGetTextHeight(frame);
    // The space still free: it starts as the whole client area, and each placement and gap takes
    // its part off before the next step. The order of the steps is therefore the order on screen.
    Rect2f margins = {0, 0, clientSize.x, clientSize.y};
    const struct {
        u32 child;
        u32 flags;
        float gapAfter;
    } steps[] = {
        {ACT_OFFER_CHILD_EXPLAIN, kPlaceText, 2 * s},    {ACT_OFFER_CHILD_FULL_TEXT, kPlaceText, s},
        {ACT_OFFER_CHILD_FULL, kPlaceButton, 2 * s},     {ACT_OFFER_CHILD_CONCISE_TEXT, kPlaceText, s},
        {ACT_OFFER_CHILD_CONCISE, kPlaceButton, 0},
    };
    for (const auto &step : steps) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(FrameGetChild(frame, step.child), step.flags, &margins, &params);
        // The last step has no gap, so nothing is reserved after it.
        if (step.gapAfter)
            FrameMarginsReserve(step.gapAfter, kReserveEdge, &margins);
    }
}

// Buttons at their own size; texts wrapped at the wider button, but no narrower than 400.
void Measure(FrameId frame, FrameMsgMeasure *measure) {
    // Indexed by child id, so a sixth child needs a larger array as well as a step in Layout.
    Coord2f sizes[5] = {};
    FrameMeasureUnbounded(&sizes[ACT_OFFER_CHILD_CONCISE], FrameGetChild(frame, ACT_OFFER_CHILD_CONCISE));
    FrameMeasureUnbounded(&sizes[ACT_OFFER_CHILD_FULL], FrameGetChild(frame, ACT_OFFER_CHILD_FULL));
    // The buttons are measured first because they decide the wrap width: buttons 180 and 450 wide
    // give 450, while 180 and 220 give the minimum of 400.
    const float wrap = std::max({sizes[ACT_OFFER_CHILD_CONCISE].x, sizes[ACT_OFFER_CHILD_FULL].x, ACT_OFFER_MIN_TEXT_WIDTH});
    const Coord2f limit = {wrap, measure->available.y};
    for (u32 child : {ACT_OFFER_CHILD_EXPLAIN, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_CHILD_FULL_TEXT})
        FrameMeasure(&sizes[child], FrameGetChild(frame, child), &limit);
    // The six text heights are the gaps of Layout, 2 + 1 + 2 + 1; change the two together or the
    // column no longer fits its frame. A text height of 16 gives 96 before any child is added.
    Coord2f total = {0, 6 * FrameGetTextHeight(frame)};
    for (const Coord2f &size : sizes) {
        // The children stand in one column, so the widest sets the width and the heights add up.
        total.x = std::max(total.x, size.x);
        total.y += size.y;
    }
    *measure->size = total;
}

}  // namespace

int ActDlgConciseSkillTextOffer(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    // The styles are OR-ed in, so those already set are kept.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kDialogStyles;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param);
        *hdr->param = new Offer{frame};
        CreateChildren(frame);
        break;
    case FRAME_MSG_CREATED:
        // The chrome class goes on once the frame is made: adding a class moves the class list
        // that the create message's header points into.
        FrameAddClass(frame, UiCtlDlgProc, 0);
        break;
    case FRAME_MSG_DESTROY:
        delete Ptr(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Only clicks are handled here; other notifications go on to FrameDefProc.
        if (notify->notifyId != CTL_TEXTBTN_NOTIFY_CLICK)
            break;
        if (notify->controlId == ACT_OFFER_CHILD_CONCISE)
            Choose(Ptr(hdr)->frameId, TRUE);
        else if (notify->controlId == ACT_OFFER_CHILD_FULL)
            Choose(Ptr(hdr)->frameId, FALSE);
        // Returns instead of breaking out, because after Choose the frame is normally destroyed
        // and must not be passed to FrameDefProc.
        return 0;
    }
    case FRAME_MSG_SIZE:
        Layout(frame, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(frame, static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActBtnCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        // Static because the pointer handed back as baseCreateParam is used after this call
        // returns. All buttons of this class share the buffer, and it is filled again at each
        // query.
        static TArray<char16_t> s_text;
        TextBufferSetId(&s_text, TEXT_CREATE);
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= kBtnCreateStyles;
        *base->baseProc = CtlTextBtnProc;
        *base->baseCreateParam = s_text.Ptr();
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActBottomBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Taken from the frame rectangle as x1 - x0 and y1 - y0, since the bar painter wants a
        // width and a height rather than corners.
        const float size[2] = {paint->frame.x1 - paint->frame.x0, paint->frame.y1 - paint->frame.y0};
        UiArtPaintBar(hdr->frameId, size, 1);
    }
    // The default handling still runs after the bar has been painted.
    return FrameDefProc(hdr, msgData, result);
}
