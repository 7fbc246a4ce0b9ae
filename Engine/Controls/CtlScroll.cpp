// The scroll bar: one class per orientation over shared logic.
#include <math.h>

#include <algorithm>
#include <cstdlib>

#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlScrollMath.h"

// ---- arithmetic ---------------------------------------------------------------------------------------

i32 CtlScrollClamp(i64 pos, u32 size, i32 min, i32 max) {
    // The range is inclusive, hence the + 1: 0..99 holds 100 positions. The sum is done in i64
    // because max - min can exceed i32.
    const i64 count = i64(max) - i64(min) + 1;
    if (i64(size) >= count)
        return min;
    // The last position at which a whole page still fits. With 0..99 and a page of 10 this is 90,
    // so a request for 95 becomes 90.
    const i64 hi = i64(max) - i64(size) + 1;
    return i32(std::clamp<i64>(pos, min, hi));
}

// The thumb's share of the track equals the page's share of the positions. On a track of 200 with
// 25 of 100 positions visible, the thumb is 50 long and the other 150 units spread over 75
// possible moves, so ppu is 2. A page that covers everything fills the track and gets ppu 0, which
// callers must not divide by.
CtlScrollThumb CtlScrollThumbMetrics(float inc, float dec, u32 size, i32 min, i32 max) {
    const float track = fabsf(dec - inc);
    const i64 count = i64(max) - i64(min) + 1;
    if (i64(size) >= count)
        return {track, 0};
    float thumb = float(double(track) * double(size) / double(count));
    // A long range would shrink the thumb until it could not be grabbed, so it is held at 32, or
    // at half the track when that is shorter. The track left over is divided afterwards, so the
    // last position still ends exactly at the arrow.
    if (thumb < 32)
        thumb = std::min(track / 2, 32.0f);
    return {thumb, float(double(track - thumb) / double(count - i64(size)))};
}

float CtlScrollProgress(float t) {
    // The factor 4 is the inverse of kSmoothSeconds, and the two must change together. Progress is
    // 0 at t = 0, 0.75 at 0.125 and 1 at 0.25. Beyond that the parabola falls again, so t has to
    // be capped by the caller.
    const float u = 1 - 4 * t;
    return 1 - u * u;
}

i32 CtlScrollTickDelta(i32 amount, float t0, float t1) {
    const double a = amount;
    // Rounding the running totals and not each step keeps fractions from being lost. An amount of
    // 10 ticked at 0.125 and 0.25 gives round(7.5) - 0 = 8, then 10 - 8 = 2.
    return i32(llround(a * CtlScrollProgress(t1)) - llround(a * CtlScrollProgress(t0)));
}

bool CtlScrollShowRange(i32 lo, i32 hi, i32 pos, u32 size, i64 *out) {
    const bool before = lo < pos;
    const bool after = i64(hi) > i64(pos) + i64(size);
    // Either nothing sticks out of the page or the range sticks out at both ends. In both cases no
    // move would show more, and *out stays unwritten.
    if (before == after)
        return false;
    // A range that fits moves by the shortest way, and one that is too long is aligned at the end
    // nearest the current page. With pos 20 and size 10, 12..18 gives 12 and 25..50 gives 25,
    // while 5..28 is too long and gives 18.
    const bool fits = i64(hi) - i64(lo) <= i64(size);
    *out = before == fits ? i64(lo) : i64(hi) - i64(size);
    return true;
}

namespace {

// Tied to the factor 4 in CtlScrollProgress, which reaches 1 at exactly this time.
constexpr float kSmoothSeconds = 0.25f;
// The delay between a press and its first repeat. Later repeats use the shorter kRepeat.
constexpr float kFirstRepeat = 0.5f;
constexpr float kRepeat = 0.1f;
constexpr u32 kTimer = 0;
// Layer numbers are bit positions in the paint message's dirtyLayers. The thumb has a layer of its
// own so that moving it leaves the track and arrows alone.
constexpr u32 kTrackLayer = 4;
constexpr u32 kThumbLayer = 5;
constexpr u32 kArrowColor = 0xFF606060;
constexpr u32 kTrackColor = 0xFFC8C8C8;
constexpr u32 kThumbColor = 0xFF808080;

enum : u32 { kKeyPageDown = 26, kKeyPageUp = 27, kKeyDown = 28, kKeyLeft = 29, kKeyRight = 30, kKeyUp = 31 };

// A smooth scroll under way. It holds the total amount and the time used so far, and Tick derives
// each step from those two.
struct SmoothScroll {
    i32 amount;
    float elapsed;
};

// What differs between the orientations; everything else is shared. Coordinates run along the
// bar's axis in its client units.
class CScrollBar {
public:
    // Virtual because the bar is deleted through this base class. A scroll still running is freed
    // with it.
    virtual ~CScrollBar() { delete m_smooth; }
    virtual Rect2f IncArrowRect(float inner) const = 0;
    virtual Rect2f DecArrowRect(float inner) const = 0;
    // The two ends may come in either order, since a vertical bar runs towards smaller
    // coordinates.
    virtual Rect2f BandRect(float a, float b) const = 0;
    // a lies beyond b towards the decrement end.
    virtual bool IsBeyond(float a, float b) const = 0;
    // The inner edges of the arrows. The track lies between them, and the thumb's arithmetic is
    // measured from the decrement one.
    virtual float IncInner() const = 0;
    virtual float DecInner() const = 0;
    // c moved by length towards the increment end.
    virtual float Advance(float c, float length) const = 0;
    virtual float ThumbLeading() const = 0;

    // The hit code of the element being pressed, 0 between presses. While it is
    // CTL_SCROLL_HIT_THUMB, ThumbLeading follows the mouse and not m_pos.
    u32 m_element = 0;
    FrameId m_frame = 0;
    float m_width = 0, m_height = 0;
    // The last mouse coordinate along the axis. Timer repeats test it again, and a drag places the
    // thumb by it.
    float m_track = 0;
    u32 m_size = 0;
    // Changed only by the set messages, never by mouse, key or tick handling, which merely notify
    // the parent.
    i32 m_pos = 0;
    CtlScrollRange m_range = {0, 0};
    u32 m_axis = 0;
    // Owned, and null when no smooth scroll is running.
    SmoothScroll *m_smooth = nullptr;
    // The distance from the thumb's leading edge to the point where it was grabbed. HitTest sets
    // it when it finds the thumb.
    float m_grab = 0;

    bool Reversed() const { return FrameTestStyles(m_frame, CTL_SCROLL_STYLE_REVERSE); }
    float Length() const { return m_axis ? m_height : m_width; }
    float Thickness() const { return m_axis ? m_width : m_height; }
    float ArrowLength() const {
        CtlScrollMetrics metrics = {};
        // Sent to the bar's own frame so that a class above can answer. The struct starts zeroed,
        // so an unanswered field reads as "use the default".
        FrameSendMsg(m_frame, CTL_SCROLL_MSG_GET_METRICS, nullptr, &metrics);
        const float arrow = metrics.arrowLength ? metrics.arrowLength : Thickness();
        // Capped at half the bar so that the arrows cannot overlap: on a bar 20 long, arrows of 12
        // become 10 each.
        return std::min(arrow, Length() / 2);
    }
    CtlScrollThumb Thumb() const {
        return CtlScrollThumbMetrics(IncInner(), DecInner(), m_size, m_range.min, m_range.max);
    }
    // The position the thumb shows (mirrored when reversed).
    double ShownPos() const {
        if (!Reversed())
            return m_pos;
        // Mirrors the position within its allowed span. For 0..99 with a page of 10, position 0
        // shows at 90 and position 90 shows at 0.
        return double(i64(m_range.max) + m_range.min - i64(m_size) - m_pos + 1);
    }
    void Clamp() { m_pos = CtlScrollClamp(m_pos, m_size, m_range.min, m_range.max); }

    // Tests from the outside in: first the arrows, then the track on either side of the thumb, so
    // what remains is the thumb. Returns 0 outside the bar. A thumb hit also records m_grab, so
    // this is not a pure query.
    int HitTest(float c) {
        if (c < 0 || c > Length())
            return 0;
        if (IsBeyond(c, DecInner()))
            return CTL_SCROLL_DEC_ARROW;
        if (IsBeyond(IncInner(), c))
            return CTL_SCROLL_INC_ARROW;
        const float leading = ThumbLeading();
        const float trailing = Advance(leading, Thumb().length);
        if (IsBeyond(c, leading))
            return CTL_SCROLL_HIT_TRACK_BACK;
        if (IsBeyond(trailing, c))
            return CTL_SCROLL_TRACK;
        m_grab = fabsf(leading - c);
        return CTL_SCROLL_HIT_THUMB;
    }

    // The position a thumb grabbed at coordinate c asks for.
    i32 PosFromThumb(float c) const {
        const float ppu = Thumb().ppu;
        i64 d = 0;
        // ppu is 0 when the page covers the range. Skipping the division leaves 0, and the clamp
        // below then returns min.
        if (ppu != 0) {
            const float along = m_axis ? DecInner() - c : c - DecInner();
            // Taking off m_grab turns the mouse coordinate into the thumb's leading edge. On a
            // horizontal bar with the track starting at 12, a grab of 5 and ppu 2, a mouse at 37
            // gives (25 - 5) / 2 = 10.
            d = llround((along - m_grab) / ppu);
        }
        // The same mirroring as in ShownPos, applied the other way round.
        if (Reversed())
            d = i64(m_range.min) + m_range.max - i64(m_size) + 1 - d;
        return CtlScrollClamp(d, m_size, m_range.min, m_range.max);
    }
};

// Leading edge of the thumb: the decrement end's edge, following the drag while the thumb is held.
template <bool Vertical>
class CScrollBarAxis : public CScrollBar {
public:
    // The shared code has no template parameter, so it reads the orientation from m_axis.
    CScrollBarAxis() { m_axis = Vertical ? 1 : 0; }
    Rect2f IncArrowRect(float inner) const override {
        return Vertical ? Rect2f{0, 0, m_width, inner} : Rect2f{inner, 0, m_width, m_height};
    }
    Rect2f DecArrowRect(float inner) const override {
        return Vertical ? Rect2f{0, inner, m_width, m_height} : Rect2f{0, 0, inner, m_height};
    }
    Rect2f BandRect(float a, float b) const override {
        const float lo = std::min(a, b), hi = std::max(a, b);
        return Vertical ? Rect2f{0, lo, m_width, hi} : Rect2f{lo, 0, hi, m_height};
    }
    // A vertical bar has its increment end at coordinate 0, so there "towards the decrement end"
    // means larger values. On a horizontal bar it means smaller ones.
    bool IsBeyond(float a, float b) const override { return Vertical ? a > b : a < b; }
    float IncInner() const override { return Vertical ? ArrowLength() : m_width - ArrowLength(); }
    float DecInner() const override { return Vertical ? m_height - ArrowLength() : ArrowLength(); }
    float Advance(float c, float length) const override { return Vertical ? c - length : c + length; }
    float ThumbLeading() const override {
        const float dec = DecInner();
        const CtlScrollThumb thumb = Thumb();
        // During a drag the thumb stays under the mouse, even if the parent sets another position
        // or none. The max calls keep the upper bound from falling below the lower one on a track
        // too short for the thumb, which std::clamp does not allow.
        if (m_element == CTL_SCROLL_HIT_THUMB) {
            if (Vertical)
                return std::clamp(m_track + m_grab, IncInner() + thumb.length, std::max(dec, IncInner() + thumb.length));
            return std::clamp(m_track - m_grab, dec, std::max(dec, IncInner() - thumb.length));
        }
        const float shift = float(double(thumb.ppu) * ShownPos());
        return Vertical ? dec - shift : dec + shift;
    }
};

// The slot is filled on FRAME_MSG_CREATE and cleared on FRAME_MSG_DESTROY, so a handler may call
// this only between the two.
CScrollBar *Bar(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<CScrollBar *>(*hdr->param);
}

// The number travels inside the pointer argument, so the receiver must cast it back and not
// dereference it. The parent may destroy the bar while handling it, so callers check the frame
// before touching the bar again.
void NotifyValue(FrameId frameId, u32 notifyId, intptr_t value) {
    FrameNotify(frameId, notifyId, reinterpret_cast<void *>(value), nullptr);
}

// With the reverse style every arrow, key and page notification turns the other way.
u32 Directed(const CScrollBar *bar, u32 notifyId) {
    if (!bar->Reversed())
        return notifyId;
    // Only the four direction codes belong here. CTL_SCROLL_NOTIFY_POS must not pass through,
    // because its position has already been mirrored.
    switch (notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: return CTL_SCROLL_NOTIFY_STEP_BACK;
    case CTL_SCROLL_NOTIFY_STEP_BACK: return CTL_SCROLL_NOTIFY_STEP_FORWARD;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: return CTL_SCROLL_NOTIFY_PAGE_BACK;
    default: return CTL_SCROLL_NOTIFY_PAGE_FORWARD;
    }
}

void RedrawThumb(const CScrollBar *bar) {
    FrameInvalidateContentLayers(bar->m_frame, 1u << kThumbLayer);
}

// The tick message stays registered. The next Tick finds no scroll and unregisters it.
void StopSmooth(CScrollBar *bar) {
    delete bar->m_smooth;
    bar->m_smooth = nullptr;
}

void ElementAction(CScrollBar *bar) {
    // The press acts only while the mouse is still over the element it began on. Paging therefore
    // stops once the thumb arrives under the mouse, and an arrow pauses while the mouse is off it.
    if (bar->HitTest(bar->m_track) != int(bar->m_element))
        return;
    u32 notifyId = 0;
    switch (bar->m_element) {
    case CTL_SCROLL_INC_ARROW: notifyId = CTL_SCROLL_NOTIFY_STEP_FORWARD; break;
    case CTL_SCROLL_DEC_ARROW: notifyId = CTL_SCROLL_NOTIFY_STEP_BACK; break;
    case CTL_SCROLL_TRACK: notifyId = CTL_SCROLL_NOTIFY_PAGE_FORWARD; break;
    case CTL_SCROLL_HIT_TRACK_BACK: notifyId = CTL_SCROLL_NOTIFY_PAGE_BACK; break;
    default: ASSERT(!"No valid case for switch variable 'm_element'");
    }
    NotifyValue(bar->m_frame, Directed(bar, notifyId), 0);
}

float AxisCoord(const CScrollBar *bar, const FrameMsgMouse *mouse) {
    return bar->m_axis ? mouse->y : mouse->x;
}

void MouseButton(CScrollBar *bar, const FrameMsgMouse *mouse) {
    // Accepts only button 0, and only when no other button is held.
    if (mouse->button != 0 || mouse->buttons != 1)
        return;
    // A press takes over from a smooth scroll, which would otherwise keep moving the bar under the
    // mouse.
    StopSmooth(bar);
    bar->m_track = AxisCoord(bar, mouse);
    bar->m_element = u32(bar->HitTest(bar->m_track));
    RedrawThumb(bar);
    // Codes 1 to 4 are the arrows and both parts of the track. They act at once and then repeat,
    // while the thumb waits for mouse moves.
    if (bar->m_element >= CTL_SCROLL_INC_ARROW && bar->m_element <= CTL_SCROLL_HIT_TRACK_BACK) {
        // Copied first because the notification may destroy the bar, after which bar->m_frame can
        // no longer be read.
        const FrameId id = bar->m_frame;
        ElementAction(bar);
        if (FrameIsValid(id))
            FrameSetTimer(id, kTimer, kFirstRepeat);
    }
}

void MouseMove(CScrollBar *bar, const FrameMsgMouse *mouse) {
    if (!(mouse->buttons & 1))
        return;
    const float c = AxisCoord(bar, mouse);
    // For arrows and track only the coordinate is kept. The next timer repeat tests it.
    if (bar->m_element != CTL_SCROLL_HIT_THUMB) {
        bar->m_track = c;
        return;
    }
    // Both positions come from mouse coordinates and not from m_pos, so the parent hears of a drag
    // only when it crosses into another whole position. The old m_track must be read before it is
    // replaced.
    const i32 before = bar->PosFromThumb(bar->m_track);
    const i32 after = bar->PosFromThumb(c);
    bar->m_track = c;
    // The parent may destroy the bar, and the bar with it, when told.
    const FrameId id = bar->m_frame;
    if (before != after)
        NotifyValue(id, CTL_SCROLL_NOTIFY_POS, after);
    if (FrameIsValid(id))
        RedrawThumb(bar);
}

// Down and Right both step forward whatever the orientation. Other keys send no notification.
void Key(CScrollBar *bar, const FrameMsgKey *key) {
    u32 notifyId = 0;
    switch (key->key) {
    case kKeyPageDown: notifyId = CTL_SCROLL_NOTIFY_PAGE_FORWARD; break;
    case kKeyPageUp: notifyId = CTL_SCROLL_NOTIFY_PAGE_BACK; break;
    case kKeyDown: case kKeyRight: notifyId = CTL_SCROLL_NOTIFY_STEP_FORWARD; break;
    case kKeyLeft: case kKeyUp: notifyId = CTL_SCROLL_NOTIFY_STEP_BACK; break;
    default: return;
    }
    NotifyValue(bar->m_frame, Directed(bar, notifyId), 0);
}

void Tick(CScrollBar *bar, const FrameMsgUpdateTick *tick) {
    SmoothScroll *smooth = bar->m_smooth;
    // StopSmooth only drops the scroll, so the registration is cleaned up here on the following
    // tick.
    if (!smooth) {
        FrameUnregisterMsg(bar->m_frame, FRAME_MSG_UPDATE_TICK);
        return;
    }
    const float t0 = smooth->elapsed;
    // Capped so that a late tick ends exactly at full progress. Past that time the easing curve
    // would run backwards.
    const float t1 = std::min(t0 + tick->smoothed, kSmoothSeconds);
    smooth->elapsed = t1;
    const i32 delta = CtlScrollTickDelta(smooth->amount, t0, t1);
    // The scroll is freed before the parent is told, since the handler may destroy the bar or
    // start a new scroll. The step has been computed by then, and smooth must not be used below.
    if (t1 >= kSmoothSeconds)
        StopSmooth(bar);
    // Each step is added to the position the parent last set, so a parent that ignores one
    // notification loses that step.
    const i32 wanted = CtlScrollClamp(i64(bar->m_pos) + delta, bar->m_size, bar->m_range.min, bar->m_range.max);
    NotifyValue(bar->m_frame, CTL_SCROLL_NOTIFY_POS, wanted);
}

void Paint(CScrollBar *bar, const FrameMsgPaint *paint) {
    bar->m_width = paint->clientWidth;
    bar->m_height = paint->clientHeight;
    const FrameId id = bar->m_frame;
    const bool arrowsOnly = FrameTestStyles(id, CTL_SCROLL_STYLE_ARROWS_ONLY);
    // Empty rectangles are skipped, such as the track when the arrows meet in the middle.
    auto draw = [id](u32 element, const Rect2f &rect, u32 layer) {
        if (rect.x1 > rect.x0 && rect.y1 > rect.y0 && FrameIsValid(id))
            FramePaintBackground(id, 0, element, &rect, layer, nullptr);
    };
    const float inc = bar->IncInner(), dec = bar->DecInner();
    if (!arrowsOnly && (paint->dirtyLayers & (1u << kThumbLayer))) {
        const float leading = bar->ThumbLeading();
        draw(CTL_SCROLL_THUMB_PAINT, bar->BandRect(leading, bar->Advance(leading, bar->Thumb().length)), kThumbLayer);
    }
    // The arrows share the track's layer, so a moving thumb does not repaint them.
    if (paint->dirtyLayers & (1u << kTrackLayer)) {
        if (!arrowsOnly)
            draw(CTL_SCROLL_TRACK, bar->BandRect(inc, dec), kTrackLayer);
        draw(CTL_SCROLL_DEC_ARROW, bar->DecArrowRect(dec), kTrackLayer);
        draw(CTL_SCROLL_INC_ARROW, bar->IncArrowRect(inc), kTrackLayer);
    }
}

void Measure(CScrollBar *bar, FrameMsgMeasure *measure) {
    CtlScrollMetrics metrics = {};
    FrameSendMsg(bar->m_frame, CTL_SCROLL_MSG_GET_METRICS, nullptr, &metrics);
    const float thickness = metrics.thickness ? metrics.thickness : 12;
    // Room for two arrows at least. Unless the bar has arrows only, it also takes all the length
    // offered: with 300 available it asks for 300 instead of 24.
    float length = metrics.arrowLength ? 2 * metrics.arrowLength : 24;
    const float offered = bar->m_axis ? measure->available.y : measure->available.x;
    if (!FrameTestStyles(bar->m_frame, CTL_SCROLL_STYLE_ARROWS_ONLY))
        length = std::max(length, offered);
    *measure->size = bar->m_axis ? Coord2f{thickness, length} : Coord2f{length, thickness};
}

u32 DefaultColor(u32 element) {
    switch (element) {
    case CTL_SCROLL_TRACK: return kTrackColor;
    // These are paint codes, where 4 is the thumb. As a hit code, 4 is the track towards the
    // decrement arrow.
    case CTL_SCROLL_THUMB_PAINT: return kThumbColor;
    default: return kArrowColor;
    }
}

// Control messages; true when handled.
bool ControlMessage(CScrollBar *bar, u32 msgId, void *msgData, void *result) {
    switch (msgId) {
    case CTL_SCROLL_MSG_GET_ELEMENT:
        ASSERT(result && "element");
        *static_cast<u32 *>(result) = bar->m_element;
        return true;
    case CTL_SCROLL_MSG_GET_SIZE:
        ASSERT(result && "size");
        *static_cast<u32 *>(result) = bar->m_size;
        return true;
    case CTL_SCROLL_MSG_GET_POS:
        ASSERT(result && "pos");
        *static_cast<i32 *>(result) = bar->m_pos;
        return true;
    case CTL_SCROLL_MSG_GET_RANGE:
        ASSERT(result && "range");
        *static_cast<CtlScrollRange *>(result) = bar->m_range;
        return true;
    case CTL_SCROLL_MSG_SCROLL_BY:
        // A new request replaces a scroll under way: the clock restarts and the distance not yet
        // covered is dropped, not added.
        if (!bar->m_smooth)
            bar->m_smooth = new SmoothScroll;
        *bar->m_smooth = {i32(intptr_t(msgData)), 0};
        FrameRegisterMsg(bar->m_frame, FRAME_MSG_UPDATE_TICK);
        return true;
    case CTL_SCROLL_MSG_SHOW_RANGE: {
        const auto *range = static_cast<const CtlScrollRange *>(msgData);
        ASSERT(range && range->max >= range->min && "range.max >= range.min");
        i64 wanted;
        // Only asks the parent for the position. m_pos stays as it is until the parent sends
        // CTL_SCROLL_MSG_SET_POS.
        if (CtlScrollShowRange(range->min, range->max, bar->m_pos, bar->m_size, &wanted))
            NotifyValue(bar->m_frame, CTL_SCROLL_NOTIFY_POS,
                        CtlScrollClamp(wanted, bar->m_size, bar->m_range.min, bar->m_range.max));
        return true;
    }
    case CTL_SCROLL_MSG_SET_SIZE:
        // A page holds at least one position. The larger page may leave m_pos too far along, so it
        // is clamped again after the store.
        bar->m_size = std::max<u32>(u32(uintptr_t(msgData)), 1);
        bar->Clamp();
        RedrawThumb(bar);
        return true;
    case CTL_SCROLL_MSG_SET_POS:
        // No notification is sent, so a parent can answer CTL_SCROLL_NOTIFY_POS with this message
        // without starting a loop.
        bar->m_pos = CtlScrollClamp(i32(intptr_t(msgData)), bar->m_size, bar->m_range.min, bar->m_range.max);
        RedrawThumb(bar);
        return true;
    case CTL_SCROLL_MSG_SET_RANGE: {
        const auto *range = static_cast<const CtlScrollRange *>(msgData);
        ASSERT(range && range->max >= range->min && "range.max >= range.min");
        // The range must be stored before the clamp, which reads it. The parent is not told if the
        // position moves.
        bar->m_range = *range;
        bar->Clamp();
        RedrawThumb(bar);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int CtlScrollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        // The orientation is fixed here for the bar's lifetime. The casts give both branches of
        // the conditional one common type.
        CScrollBar *bar = FrameTestStyles(hdr->frameId, CTL_SCROLL_STYLE_HORZ)
                              ? static_cast<CScrollBar *>(new CScrollBarAxis<false>)
                              : static_cast<CScrollBar *>(new CScrollBarAxis<true>);
        bar->m_frame = hdr->frameId;
        *hdr->param = bar;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Bar(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(Bar(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        // The elements' default look: a skin class above draws them otherwise.
        auto *paint = static_cast<FrameMsgPaintBackground *>(msgData);
        if (paint->value >= CTL_SCROLL_INC_ARROW && paint->value <= CTL_SCROLL_THUMB_PAINT) {
            FrameAddBackground(hdr->frameId, &paint->rect, DefaultColor(paint->value), paint->layer,
                               static_cast<HGrModel *>(paint->outModel));
            return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(Bar(hdr), static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        Bar(hdr)->m_width = size->clientSize.x;
        Bar(hdr)->m_height = size->clientSize.y;
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON:
        MouseButton(Bar(hdr), static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        MouseMove(Bar(hdr), static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK:
        // The end of a press. Clearing m_element lets the thumb return to the place m_pos gives
        // it, and the repeat timer is stopped.
        if (static_cast<const FrameMsgMouse *>(msgData)->button == 0) {
            Bar(hdr)->m_element = 0;
            RedrawThumb(Bar(hdr));
            FrameKillTimer(hdr->frameId, kTimer);
        }
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kTimer) {
            const FrameId id = hdr->frameId;
            ElementAction(Bar(hdr));
            // Armed again even when ElementAction did nothing, so repeating resumes once the mouse
            // comes back over the pressed element.
            if (FrameIsValid(id))
                FrameSetTimer(id, kTimer, kRepeat);
        }
        break;
    case FRAME_MSG_KEY_DOWN:
        Key(Bar(hdr), static_cast<const FrameMsgKey *>(msgData));
        break;
    case FRAME_MSG_UPDATE_TICK:
        Tick(Bar(hdr), static_cast<const FrameMsgUpdateTick *>(msgData));
        break;
    default:
        // The lower bound is exclusive: CTL_SCROLL_MSG_GET_METRICS equals FRAME_MSG_EX and goes on
        // to the base class, leaving the defaults to the asker.
        if (hdr->msgId > FRAME_MSG_EX && hdr->msgId <= CTL_SCROLL_MSG_SET_RANGE)
            ControlMessage(Bar(hdr), hdr->msgId, msgData, result);
        break;
    }
    // A notification sent above may have destroyed the frame, and then the message must not go on
    // to the base class.
    if (!FrameIsValid(hdr->frameId))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

void CtlScrollGetRange(FrameId frameId, CtlScrollRange *out) {
    ASSERT(out && "range");
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, out);
}

bool CtlScrollCanScroll(FrameId frameId) {
    u32 size = 0;
    CtlScrollRange range = {0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    CtlScrollGetRange(frameId, &range);
    // Computed in i64, since the count of a full i32 range does not fit in 32 bits. For 0..99, a
    // page of 99 can scroll and a page of 100 cannot.
    return i64(size) < i64(range.max) - i64(range.min) + 1;
}
