// The slider.
#include "Engine/Controls/CtlSlider.h"

#include <math.h>

#include <algorithm>

namespace {

constexpr u32 kTimer = 0;
// The wait between the first step of a track press and the next one. Later waits come from Step.
constexpr float kFirstStep = 0.25f;
constexpr u32 kTrackLayer = 4;
constexpr u32 kThumbLayer = 5;
constexpr u32 kTrackColor = 0xFFC8C8C8;
constexpr u32 kThumbColor = 0xFF808080;
// A bit in Slider::state, set while the thumb is held.
constexpr u32 kDragging = 1;
constexpr CtlSliderMetrics kDefaultMetrics = {4, 16, 8};

enum : u32 { kKeyDown = 28, kKeyLeft = 29, kKeyRight = 30, kKeyUp = 31 };

// One slider's state, owned by its frame. The position is kept as a fraction from 0 to 1 and the
// whole value is derived from it by rounding, so small mouse movements add up without the value
// changing.
struct Slider {
    u32 state = 0;
    // The distance from the thumb's centre to the point where it was pressed, used only during a
    // drag.
    float grab = 0;
    FrameId frame = 0;
    CtlSliderRange range = {0, 0};
    float position = 0;
    // The fraction a press on the track is heading for. Moving the mouse with the button held
    // changes it.
    float target = 0;
    float thumbWidth = 0, thumbHeight = 0;
    // How far the thumb can travel, which is the client size less the thumb, not the length of the
    // track as drawn.
    float trackX = 0, trackY = 0;
    float width = 0, height = 0;

    bool Vertical() const { return FrameTestStyles(frame, CTL_SLIDER_STYLE_VERT); }
    // An empty range (max <= min) has no steps: every fraction would divide by max - min.
    bool Empty() const { return range.max <= range.min; }
    // Taken in double because max - min can exceed i32.
    double Span() const { return double(range.max) - double(range.min); }
    i32 ValueAt(float fraction) const {
        if (Empty())
            return range.min;
        // For 10..20 a fraction of 0.26 gives 10 + round(2.6) = 13.
        return i32(i64(range.min) + llround(double(fraction) * Span()));
    }
    i32 Value() const { return ValueAt(position); }
    // The fraction that one whole value takes up. It must not be asked of an empty range, whose
    // span is no valid divisor.
    float Step() const { return float(1.0 / Span()); }
    // Where the thumb rests: on the whole value, at the start for an empty range.
    float ThumbOffset() const {
        if (Empty())
            return 0;
        const float track = Vertical() ? trackY : trackX;
        // Built from the rounded value, so the thumb moves in whole steps. With 0..4 on a travel
        // of 100, a fraction of 0.3 is value 1 and the thumb rests at 25.
        return float((double(Value()) - range.min) * track / Span());
    }
    Rect2f ThumbRect() const {
        const float offset = ThumbOffset();
        if (Vertical()) {
            const float cx = width / 2;
            return {cx - thumbWidth / 2, offset, cx + thumbWidth / 2, offset + thumbHeight};
        }
        const float cy = height / 2;
        return {offset, cy - thumbHeight / 2, offset + thumbWidth, cy + thumbHeight / 2};
    }
    float Axis(const FrameMsgMouse *mouse) const { return Vertical() ? mouse->y : mouse->x; }
    float ThumbCentre() const {
        const Rect2f r = ThumbRect();
        return Vertical() ? (r.y0 + r.y1) / 2 : (r.x0 + r.x1) / 2;
    }
    float FractionAt(float c) const {
        const float track = Vertical() ? trackY : trackX;
        // Without any travel, as when the thumb is as long as the slider, there is nothing to
        // divide by and the start is the only place.
        if (!(track > 0))
            return 0;
        const float half = (Vertical() ? thumbHeight : thumbWidth) / 2;
        // The inverse of the thumb's placement: c is where its centre should be, so half its
        // length comes off first. With a thumb of 16 and a travel of 100, c = 58 gives 0.5.
        // Coordinates past either end are held there.
        return std::clamp((c - half) / track, 0.0f, 1.0f);
    }
};

// Valid only between FRAME_MSG_CREATE, which fills the slot, and FRAME_MSG_DESTROY, which clears
// it.
Slider *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<Slider *>(*hdr->param);
}

void Notify(const Slider *s, u32 notifyId, i32 value) {
    FrameNotify(s->frame, notifyId, reinterpret_cast<void *>(intptr_t(value)), nullptr);
}

CtlSliderMetrics Metrics(FrameId frameId) {
    // Zeroed first because the slider's own handler fills in only the fields that are still zero.
    CtlSliderMetrics m = {};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_METRICS, nullptr, &m);
    return m;
}

// Stores the actual size and the thumb's travel. ThumbRect and FractionAt read these, so it has to
// run before they are used.
void Measure(Slider *s, float width, float height) {
    const CtlSliderMetrics m = Metrics(s->frame);
    s->width = width;
    s->height = height;
    s->thumbWidth = m.thumbWidth;
    s->thumbHeight = m.thumbHeight;
    s->trackX = width - m.thumbWidth;
    s->trackY = height - m.thumbHeight;
}

void RedrawThumb(const Slider *s) {
    FrameInvalidateContentLayers(s->frame, 1u << kThumbLayer);
}

// The position moves to the fraction; the thumb follows the whole value, and with notify a
// changed value is reported.
void SetPosition(Slider *s, float fraction, bool notify) {
    if (s->Empty())
        return;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == s->position)
        return;
    // The old value must be read before the position is replaced. The new fraction is kept even
    // when both round to the same value; with 0..4, going from 0.30 to 0.34 stays at 1, so nothing
    // is redrawn or reported.
    const i32 before = s->Value();
    s->position = fraction;
    const i32 after = s->Value();
    if (after != before) {
        RedrawThumb(s);
        // Comes last because the parent may destroy the slider when told. Callers that go on
        // afterwards check the frame first.
        if (notify)
            Notify(s, CTL_SLIDER_NOTIFY_CHANGE, after);
    }
}

// One step towards the target; false when it would not come closer.
bool StepTowardsTarget(Slider *s) {
    if (s->Empty())
        return false;
    const float step = s->Step();
    const float candidate = s->target > s->position ? s->position + step : s->position - step;
    // Requiring a strictly shorter distance stops the thumb from swinging around the target. With
    // steps of 0.1 and a target of 0.34 it stops at 0.3, because 0.4 would be farther away.
    if (!(fabsf(candidate - s->target) < fabsf(s->position - s->target)))
        return false;
    SetPosition(s, candidate, true);
    return true;
}

void Press(Slider *s, const FrameMsgMouse *mouse) {
    const FrameId id = s->frame;
    // The press is announced before any change of value. The parent may destroy the slider here,
    // hence the check that follows.
    Notify(s, CTL_SLIDER_NOTIFY_PRESS, 0);
    if (!FrameIsValid(id))
        return;
    const Rect2f thumb = s->ThumbRect();
    if (mouse->x >= thumb.x0 && mouse->x < thumb.x1 && mouse->y >= thumb.y0 && mouse->y < thumb.y1) {
        const float c = s->Axis(mouse);
        // Remembering the offset keeps the thumb from jumping to centre itself under the mouse.
        // The position set below is then the one where the thumb already rests.
        s->grab = c - s->ThumbCentre();
        s->state |= kDragging;
        SetPosition(s, s->FractionAt(c - s->grab), true);
        return;
    }
    s->target = s->FractionAt(s->Axis(mouse));
    // Outside the thumb, the first step is taken at once. The timer starts only if that step came
    // closer to the target.
    if (StepTowardsTarget(s) && FrameIsValid(id))
        FrameSetTimer(id, kTimer, kFirstStep);
}

void Move(Slider *s, const FrameMsgMouse *mouse) {
    // A drag follows every move. Otherwise a held button only shifts the target, and the timer
    // does the stepping.
    if (s->state & kDragging)
        SetPosition(s, s->FractionAt(s->Axis(mouse) - s->grab), true);
    else if (mouse->buttons & 1)
        s->target = s->FractionAt(s->Axis(mouse));
}

void Release(Slider *s) {
    if (s->state & kDragging) {
        // Cleared before the release is notified, so the parent is told once the drag is over.
        s->state &= ~kDragging;
        // Snap to the whole value the thumb already shows.
        if (!s->Empty())
            s->position = float((double(s->Value()) - s->range.min) / s->Span());
    } else {
        // A press on the track may still be stepping, and its timer has to end with the press.
        FrameKillTimer(s->frame, kTimer);
    }
    Notify(s, CTL_SLIDER_NOTIFY_RELEASE, s->Value());
}

void Timer(Slider *s) {
    const FrameId id = s->frame;
    // The wait equals the step's fraction, so the waits of a full sweep add up to 1 whatever the
    // range. With 0..50 each is 0.02.
    if (StepTowardsTarget(s) && FrameIsValid(id))
        FrameSetTimer(id, kTimer, s->Step());
}

void Key(Slider *s, u32 key) {
    // Must come before Step, which divides by the span.
    if (s->Empty())
        return;
    switch (key) {
    // Down and Right raise the value in either orientation. SetPosition clamps the result, so a
    // key at the end of the range changes nothing.
    case kKeyDown: case kKeyRight: SetPosition(s, s->position + s->Step(), true); break;
    case kKeyUp: case kKeyLeft: SetPosition(s, s->position - s->Step(), true); break;
    default: break;
    }
}

void Paint(Slider *s, const FrameMsgPaint *paint) {
    // Measured again so that the thumb is placed by the size being painted.
    Measure(s, paint->clientWidth, paint->clientHeight);
    const CtlSliderMetrics m = Metrics(s->frame);
    const FrameId id = s->frame;
    if (paint->dirtyLayers & (1u << kTrackLayer)) {
        const float t = m.trackThickness;
        // The drawn track runs the full length of the slider and is centred across it, while the
        // thumb's centre stops half a thumb short of each end.
        const Rect2f track = s->Vertical() ? Rect2f{s->width / 2 - t / 2, 0, s->width / 2 + t / 2, s->height}
                                           : Rect2f{0, s->height / 2 - t / 2, s->width, s->height / 2 + t / 2};
        FramePaintBackground(id, 0, CTL_SLIDER_TRACK, &track, kTrackLayer, nullptr);
    }
    if ((paint->dirtyLayers & (1u << kThumbLayer)) && FrameIsValid(id)) {
        const Rect2f thumb = s->ThumbRect();
        FramePaintBackground(id, 0, CTL_SLIDER_THUMB, &thumb, kThumbLayer, nullptr);
    }
}

void MeasureWanted(const Slider *s, FrameMsgMeasure *measure) {
    const CtlSliderMetrics m = Metrics(s->frame);
    // The wanted length is half the thickness for each step of the range: 0..10 at a thickness of
    // 16 asks for 80. An empty range asks for no length.
    const double span = s->Empty() ? 0 : s->Span();
    if (s->Vertical()) {
        const float width = std::max(m.trackThickness, m.thumbWidth);
        *measure->size = {width, float(span * width / 2)};
    } else {
        const float height = std::max(m.trackThickness, m.thumbHeight);
        *measure->size = {float(span * height / 2), height};
    }
}

void ControlMessage(Slider *s, u32 msgId, void *msgData, void *result) {
    switch (msgId) {
    case CTL_SLIDER_MSG_SET_RANGE: {
        const auto *range = static_cast<const CtlSliderRange *>(msgData);
        ASSERT(range && "range");
        // The fraction is kept, so the value scales with the new range: 5 in 0..10 becomes 50 in
        // 0..100, and no change is notified. To end up at a particular value, set the range first
        // and the value after it.
        s->range = *range;
        RedrawThumb(s);
        // The wanted length depends on the span, so the layout has to be worked out again.
        FrameInvalidateLayout(s->frame);
        break;
    }
    case CTL_SLIDER_MSG_SET_VALUE: {
        const i32 value = i32(intptr_t(msgData));
        // Checked against the range already stored, another reason to send the range before the
        // value.
        ASSERT(value >= s->range.min && "value >= m_range.min");
        // An empty range (max <= min) holds only its min.
        ASSERT(value <= std::max(s->range.min, s->range.max) && "value <= m_range.max");
        // Turns the value into its fraction: 13 in 10..20 becomes 0.3. The parent is not notified.
        s->position = s->Empty() ? 0 : float((double(value) - s->range.min) / s->Span());
        RedrawThumb(s);
        break;
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        ASSERT(result && "value");
        *static_cast<i32 *>(result) = s->Value();
        break;
    case CTL_SLIDER_MSG_GET_METRICS: {
        ASSERT(result && "metrics");
        // A skin above may have answered some parts; zeros take the defaults.
        auto *m = static_cast<CtlSliderMetrics *>(result);
        if (!m->trackThickness)
            m->trackThickness = kDefaultMetrics.trackThickness;
        if (!m->thumbHeight)
            m->thumbHeight = kDefaultMetrics.thumbHeight;
        if (!m->thumbWidth)
            m->thumbWidth = kDefaultMetrics.thumbWidth;
        break;
    }
    default:
        break;
    }
}

}  // namespace

int CtlSliderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *s = new Slider;
        s->frame = id;
        // msgData points to the creation parameter, which may be null. The range then stays 0..0,
        // which counts as empty until one is set.
        if (const auto *range = static_cast<const CtlSliderRange *>(*static_cast<void **>(msgData)))
            s->range = *range;
        *hdr->param = s;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(Get(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        auto *paint = static_cast<FrameMsgPaintBackground *>(msgData);
        if (paint->value == CTL_SLIDER_TRACK || paint->value == CTL_SLIDER_THUMB) {
            // A thumb that is disabled, itself or through a parent, takes the track's colour.
            const u32 color = paint->value == CTL_SLIDER_THUMB && FrameIsEnabledInTree(id) ? kThumbColor : kTrackColor;
            FrameAddBackground(id, &paint->rect, color, paint->layer, static_cast<HGrModel *>(paint->outModel));
            return 0;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        // The thumb's colour depends on the enabled state, so it must be redrawn when that
        // changes.
        RedrawThumb(Get(hdr));
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        Measure(Get(hdr), size->clientSize.x, size->clientSize.y);
        break;
    }
    case FRAME_MSG_MEASURE:
        MeasureWanted(Get(hdr), static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0)
            Press(Get(hdr), mouse);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        Move(Get(hdr), static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK:
        if (static_cast<const FrameMsgMouse *>(msgData)->button == 0)
            Release(Get(hdr));
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kTimer)
            Timer(Get(hdr));
        break;
    case FRAME_MSG_KEY_DOWN:
        Key(Get(hdr), static_cast<const FrameMsgKey *>(msgData)->key);
        break;
    default:
        // Here the metrics request is included, because the slider supplies its own defaults for
        // the fields left at zero.
        if (hdr->msgId >= CTL_SLIDER_MSG_SET_RANGE && hdr->msgId <= CTL_SLIDER_MSG_GET_METRICS)
            ControlMessage(Get(hdr), hdr->msgId, msgData, result);
        break;
    }
    // The handlers above notify the parent, which may have destroyed the frame. The base class
    // must not see the message then.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

void CtlSliderSetRange(FrameId frameId, i32 min, i32 max) {
    // A local is enough, since the handler copies the range while the message is being sent.
    CtlSliderRange range = {min, max};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_RANGE, &range, nullptr);
}

void CtlSliderSetValue(FrameId frameId, i32 value) {
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<void *>(intptr_t(value)), nullptr);
}

i32 CtlSliderGetValue(FrameId frameId) {
    // Stays 0 if no class answers the message.
    i32 value = 0;
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
    return value;
}
