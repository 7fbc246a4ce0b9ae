// The progress bar.
#include "Engine/Controls/CtlProgress.h"

#include <math.h>

#include <algorithm>

#include "Engine/Controls/CtlCodedText.h"

namespace {

// The layer numbers are bit positions in the dirty-layer masks, while the parts are ready-made
// masks for CTL_PROGRESS_MSG_INVALIDATE. ControlMessage maps one to the other.
constexpr u32 kFillLayer = 4;
constexpr u32 kTextLayer = 6;
constexpr u32 kPartsFill = 3;
constexpr u32 kPartsText = 4;
constexpr unsigned kAutoTextChars = 64;

// State of one bar, owned by its frame through *hdr->param. Setters only change values and
// invalidate layers; the text and the fill are worked out from the values when the bar paints.
struct Progress {
    FrameId frame = 0;
    u32 curr = 0;
    u32 max = 100;
    float incrementsPerSecond = 0;
    // Seconds not yet turned into whole increments; double so that fixed frame times add up exactly.
    double accumulated = 0;
    CtlCodedText coded;
    // Rebuilt by BuildAutoText on each paint that uses it, so it needs no update when a value
    // changes.
    char16_t autoText[kAutoTextChars] = {};

    bool HasAutoText() const { return FrameTestStyles(frame, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK); }
    const char16_t *Text() const { return HasAutoText() ? autoText : coded.Shown(); }
};

Progress *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<Progress *>(*hdr->param);
}

// Goes through a message rather than a direct call, so a class over the bar can see it. That class
// may destroy the bar, so callers that go on using their state must check the frame first.
void Invalidate(FrameId frameId, u32 parts) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_INVALIDATE, reinterpret_cast<void *>(uintptr_t(parts)), nullptr);
}

// A changed value redraws the fill, and the text when it is made from the values.
void SetValue(Progress *p, u32 *field, u32 value) {
    // Setting the same value again costs no repaint.
    if (*field == value)
        return;
    *field = value;
    Invalidate(p->frame, p->HasAutoText() ? kPartsFill | kPartsText : kPartsFill);
}

// Products in 64 bits: curr * 100 overflows 32 above 42,949,672; max 0 shows 0%.
void BuildAutoText(Progress *p) {
    if (FrameTestStyles(p->frame, CTL_PROGRESS_STYLE_PERCENT)) {
        // Rounds down: 1 of 3 shows 33%, and 100% appears only once curr reaches max.
        const u64 percent = p->max ? u64(p->curr) * 100 / p->max : 0;
        StrPrintf(p->autoText, kAutoTextChars, u"%llu%%", (unsigned long long)percent);
    } else {
        StrPrintf(p->autoText, kAutoTextChars, u"%u / %u", p->curr, p->max);
    }
}

// Clears the rate before notifying, so the handler can set a new rate, even the same one, and
// start the bar again. The notification comes last because the handler may destroy the bar.
void Stop(Progress *p) {
    p->incrementsPerSecond = 0;
    FrameUnregisterMsg(p->frame, FRAME_MSG_UPDATE_TICK);
    FrameNotify(p->frame, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
}

// Runs on each update tick while a rate is set. Time is collected until it is worth at least one
// whole increment; the rest is carried to the next tick.
void Advance(Progress *p, float seconds) {
    const FrameId id = p->frame;
    const float rate = p->incrementsPerSecond;
    if (rate == 0) {
        // A rate set to 0 is noticed here on the next tick. The ticks end without the done
        // notification.
        FrameUnregisterMsg(p->frame, FRAME_MSG_UPDATE_TICK);
        return;
    }
    if (p->curr > p->max) {
        Stop(p);
        return;
    }
    p->accumulated += seconds;
    const double speed = fabs(double(rate));
    // At 10 a second, a tick of 0.25 s is worth 2.5: the value moves by 2, which uses up 0.2 s,
    // and 0.05 s stays for the next tick.
    const double whole = floor(p->accumulated * speed);
    // Written as a negation so that a NaN also returns here instead of being converted to an
    // integer below.
    if (!(whole >= 1))
        return;
    p->accumulated -= whole / speed;
    // Limited to the distance left while still a double: a huge rate never converts out of range.
    const u32 left = rate > 0 ? p->max - p->curr : p->curr;
    const u32 n = u32(std::min(whole, double(left)));
    // n is at most the distance left, so counting down cannot wrap below 0 and counting up cannot
    // pass max.
    SetValue(p, &p->curr, rate > 0 ? p->curr + n : p->curr - n);
    if (!FrameIsValid(id))   // a class over the bar destroyed it, and p with it
        return;
    // One test serves both directions: a step up leaves 0 behind and a step down leaves max
    // behind, so only the end being approached stops the bar. A bar already at that end moves by 0
    // and stops here as well.
    if (p->curr == 0 || p->curr >= p->max)
        Stop(p);
}

void Paint(Progress *p, const FrameMsgPaint *paint) {
    if (p->HasAutoText())
        BuildAutoText(p);
    const char16_t *text = p->Text();
    if (text && StrLen(text) < 2)
        text = nullptr;
    // Points at the bar's own text, so the draw is valid only while the message is being handled.
    CtlProgressDraw draw = {paint->dirtyLayers, paint->client, p->curr, p->max, text};
    FrameSendMsg(p->frame, CTL_PROGRESS_MSG_DRAW, &draw, nullptr);
}

void Draw(FrameId frameId, const CtlProgressDraw *draw) {
    const Rect2f &r = draw->rect;
    const bool vertical = CtlProgressRectIsVertical(r);
    // Only layers marked dirty by the paint are drawn again.
    if (draw->dirtyLayers & (1u << kFillLayer)) {
        // A max of 0 draws an empty bar instead of dividing by zero. With 25 of 100 on a bar 200
        // wide, f is 0.25 and the fill is 50 wide.
        const float f = draw->max ? float(double(draw->curr) / draw->max) : 0.0f;
        const Rect2f fill = vertical ? Rect2f{r.x0, r.y0, r.x1, r.y0 + f * (r.y1 - r.y0)}
                                     : Rect2f{r.x0, r.y0, r.x0 + f * (r.x1 - r.x0), r.y1};
        FramePaintBackground(frameId, 0, CTL_PROGRESS_FILL, &fill, kFillLayer, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    // Text is left out on a vertical bar and on one lower than 85% of the text height: with text
    // 20 high, the bar must be at least 17 high.
    if ((draw->dirtyLayers & (1u << kTextLayer)) && !vertical && draw->text &&
        r.y1 - r.y0 >= 0.85f * FrameGetTextHeight(frameId)) {
        FrameTextRecord record = {draw->text, -1, r, FRAME_TEXT_ALIGN_HCENTER | FRAME_TEXT_ALIGN_VCENTER |
                                  FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_SHADOW, 0, nullptr, nullptr};
        FrameSendMsg(frameId, CTL_PROGRESS_MSG_DRAW_TEXT, &record, nullptr);
    }
}

// Caller text and automatic text exclude each other, hence the assert. Null removes the text, and
// text equal to the present one is dropped without a new decode.
void SetCodedText(Progress *p, const char16_t *coded) {
    const FrameId id = p->frame;
    ASSERT(!FrameTestStyles(id, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) &&
           "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    if (!coded) {
        if (p->coded.IsEmpty())
            return;
        p->coded.Clear();
        Invalidate(id, kPartsText);
        return;
    }
    if (!p->coded.IsEmpty() && StrCmp(p->coded.text.Ptr(), coded) == 0)
        return;
    // The text layer is invalidated from the FRAME_MSG_TEXT_DECODED case, when TakeDecoded accepts
    // the result.
    p->coded.SetCoded(id, coded);
}

// Values arrive in the data pointer itself, except the rate, which is passed by address because it
// is a float.
void ControlMessage(Progress *p, u32 msgId, void *msgData, void *result) {
    const FrameId id = p->frame;
    switch (msgId) {
    case CTL_PROGRESS_MSG_GET_CURRENT:
        ASSERT(result && "curr");
        *static_cast<u32 *>(result) = p->curr;
        break;
    case CTL_PROGRESS_MSG_GET_MAX:
        ASSERT(result && "max");
        *static_cast<u32 *>(result) = p->max;
        break;
    case CTL_PROGRESS_MSG_SET_CURRENT:
        SetValue(p, &p->curr, u32(uintptr_t(msgData)));
        break;
    case CTL_PROGRESS_MSG_SET_RATE: {
        const auto *rate = static_cast<const float *>(msgData);
        ASSERT(rate && "incrementsPerSecond");
        // Repeating the running rate keeps the fraction of an increment collected so far; a new
        // rate starts from zero.
        if (*rate == p->incrementsPerSecond)
            break;
        p->incrementsPerSecond = *rate;
        p->accumulated = 0;
        FrameRegisterMsg(id, FRAME_MSG_UPDATE_TICK);
        break;
    }
    case CTL_PROGRESS_MSG_SET_MAX:
        SetValue(p, &p->max, u32(uintptr_t(msgData)));
        break;
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        // The 64-bit product cannot overflow. 33 percent of a max of 10 gives 3, rounded down. A
        // percent above 100 takes curr beyond max, so the result is limited to what 32 bits can
        // hold.
        const u64 curr = u64(u32(uintptr_t(msgData))) * p->max / 100;
        SetValue(p, &p->curr, u32(std::min<u64>(curr, 0xFFFFFFFFu)));
        break;
    }
    case CTL_PROGRESS_MSG_SET_CODED_TEXT:
        SetCodedText(p, static_cast<const char16_t *>(msgData));
        break;
    case CTL_PROGRESS_MSG_DRAW_TEXT:
        ASSERT(msgData && "record");
        FrameAddTextRecord(id, static_cast<const FrameTextRecord *>(msgData));
        break;
    case CTL_PROGRESS_MSG_DRAW:
        ASSERT(msgData && "draw");
        Draw(id, static_cast<const CtlProgressDraw *>(msgData));
        break;
    case CTL_PROGRESS_MSG_INVALIDATE: {
        const u32 parts = u32(uintptr_t(msgData));
        u32 layers = 0;
        if (parts & kPartsFill)
            layers |= 1u << kFillLayer;
        if (parts & kPartsText)
            layers |= 1u << kTextLayer;
        FrameInvalidateContentLayers(id, layers);
        break;
    }
    default:
        break;
    }
}

}  // namespace

bool CtlProgressRectIsVertical(const Rect2f &rect) {
    // A square counts as horizontal, so it fills sideways and can show text.
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

int CtlProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *p = new Progress;
        p->frame = id;
        *hdr->param = p;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
        // The coded text must be decoded again when the language changes, which the case below
        // does through Redecode.
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(Get(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, 1.5f * FrameGetTextHeight(id)};
        // Returns at once so that the default handling does not follow. The bar takes all the
        // width offered and one and a half text heights: 30 for text 20 high.
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        // A new text style can change the text height, which both the measured size and the
        // decision to draw text depend on.
        Invalidate(id, kPartsFill | kPartsText);
        FrameInvalidateLayout(id);
        break;
    case FRAME_MSG_TEXT_DECODED:
        if (Get(hdr)->coded.TakeDecoded(static_cast<const FrameMsgTextDecoded *>(msgData)))
            Invalidate(id, kPartsText);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        Get(hdr)->coded.Redecode(id, static_cast<const FrameMsgLanguageChanged *>(msgData)->flag);
        break;
    case FRAME_MSG_UPDATE_TICK:
        Advance(Get(hdr), static_cast<const FrameMsgUpdateTick *>(msgData)->smoothed);
        break;
    default:
        // Get asserts that the state exists, so it is called only for the bar's own message range;
        // other messages go straight to the default handling.
        if (hdr->msgId >= CTL_PROGRESS_MSG_GET_CURRENT && hdr->msgId <= CTL_PROGRESS_MSG_INVALIDATE)
            ControlMessage(Get(hdr), hdr->msgId, msgData, result);
        break;
    }
    // A handler may have led to the bar's destruction, in which case there is no frame left for
    // the default handling.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

void CtlProgressSetRate(FrameId frameId, float incrementsPerSecond) {
    // Passes the address of the parameter, which works because the handler copies the rate before
    // the call returns.
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_RATE, &incrementsPerSecond, nullptr);
}

u32 CtlProgressGetCurrent(FrameId frameId) {
    u32 curr = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &curr);
    return curr;
}

void CtlProgressSetCurrent(FrameId frameId, u32 curr) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_CURRENT, reinterpret_cast<void *>(uintptr_t(curr)), nullptr);
}

void CtlProgressSetMax(FrameId frameId, u32 max) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<void *>(uintptr_t(max)), nullptr);
}

void CtlProgressSetPercent(FrameId frameId, u32 percent) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_PERCENT, reinterpret_cast<void *>(uintptr_t(percent)), nullptr);
}

void CtlProgressSetCodedText(FrameId frameId, const char16_t *codedText) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_CODED_TEXT, const_cast<char16_t *>(codedText), nullptr);
}
