/*
 * Tests scrolling in three layers. The closed forms for clamping, thumb size, easing and showing a
 * range are checked against tables of numbers. The bar is then driven with mouse, keys and
 * messages under a parent that records its notifications and answers with a position. Last comes
 * the view, which puts bars beside a page that doesn't fit and passes messages and notifications
 * between page and parent. The procs write to globals, which the fixtures reset in SetUp because
 * they outlive a test.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlScrollMath.h"
#include "Tests/FrameTestHost.h"

namespace CtlScrollTestNs {

namespace {

// ---- closed forms ----------------------------------------------------------------------------------------

TEST(CtlScrollMath, ClampRunsInSixtyFourBits) {
    // Both ends of the range are positions, so the last allowed one is max - size + 1: 1000 - 300
    // + 1 = 701. When that falls below min, as 100 - 300 + 1 = -199 does, min wins. The sums need
    // 64 bits, because a size of 0xFFFFFFFF or a position of LLONG_MAX / 2 doesn't fit in an i32.
    struct Case {
        i64 pos;
        u32 size;
        i32 min, max, want;
    } cases[] = {
        {5000, 300, 0, 1000, 701},
        {-5, 300, 0, 1000, 0},
        {-5, 10, -100, 100, -5},              // negative positions stay where they are
        {-500, 10, -100, 100, -100},
        {50, 300, 0, 100, 0},                 // the page covers every position
        {LLONG_MAX / 2, 1, INT_MIN, INT_MAX, INT_MAX},
        {LLONG_MIN / 2, 1, INT_MIN, INT_MAX, INT_MIN},
        {0, 0xFFFFFFFFu, INT_MIN, INT_MAX, INT_MIN + 1},  // all but one position visible
        {INT_MIN, 0xFFFFFFFFu, INT_MIN, INT_MAX, INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CtlScrollClamp(c.pos, c.size, c.min, c.max), c.want) << c.pos << " " << c.size;
}

// The track is the distance between inc and dec, whichever is larger. With 276 of track and 300 of
// 1001 positions visible, the thumb is 276 * 300 / 1001 = 82.717 long, and the 193.283 left over
// is shared by the 701 steps the position can take. Where the thumb is held at its minimum length,
// ppu has to come from that length: (276 - 32) / 1000000 for the long range.
TEST(CtlScrollMath, ThumbLengthAndPositionsPerUnit) {
    struct Case {
        float inc, dec;
        u32 size;
        i32 min, max;
        float length, ppu;
    } cases[] = {
        {12, 288, 300, 0, 1000, 276.0f * 300 / 1001, (276.0f - 276.0f * 300 / 1001) / 701},
        {12, 288, 1, 0, 1000000, 32, 244.0f / 1000000},   // a long range keeps 32 units
        {12, 52, 1, 0, 1000000, 20, 20.0f / 1000000},     // a track under 64: half of it
        {288, 12, 1000, 0, 999, 276, 0},                  // the page covers it
        {12, 288, 10, INT_MIN, INT_MAX, 32, 244.0f / (4294967296.0f - 10)},
    };
    for (const Case &c : cases) {
        const CtlScrollThumb thumb = CtlScrollThumbMetrics(c.inc, c.dec, c.size, c.min, c.max);
        EXPECT_NEAR(thumb.length, c.length, 1e-3) << c.size << " " << c.max;
        // The tolerance scales with ppu, which goes down to about 6e-8 here; the 1e-3 used for the
        // length would hide any error in that. The small added term keeps it above zero when ppu
        // is 0.
        EXPECT_NEAR(thumb.ppu, c.ppu, 1e-6 * (c.ppu + 1e-6)) << c.size << " " << c.max;
    }
}

// A scroll lasts 0.25 s and follows 1 - (1 - 4t)^2, so half the time covers three quarters of the
// amount. Each tick moves by the share between two times, and the whole numbers must add up to the
// amount at any of these frame rates.
TEST(CtlScrollMath, SmoothScrollEndsExactlyOnTheAmount) {
    struct Case {
        i32 amount;
        float fps;
    } cases[] = {{100, 60}, {-100, 60}, {7, 144}, {1000, 30}, {-333, 50}, {1, 60}};
    for (const Case &c : cases) {
        float t = 0;
        i64 total = 0, naive = 0;
        std::vector<i32> ticks;
        while (t < 0.25f) {
            const float next = std::min(t + 1 / c.fps, 0.25f);
            ticks.push_back(CtlScrollTickDelta(c.amount, t, next));
            total += ticks.back();
            // u0 and u1 are the fractions of the time left at both ends of the tick; naive rounds
            // each tick's share on its own, for comparison with the total.
            const float u0 = 1 - 4 * t, u1 = 1 - 4 * next;
            naive += llround(double(c.amount) * ((1 - u1 * u1) - (1 - u0 * u0)));
            t = next;
        }
        EXPECT_EQ(total, c.amount) << c.amount << " at " << c.fps;
        // Easing out: no tick moves further than the one before it.
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_LE(std::abs(ticks[i]), std::abs(ticks[i - 1]) + 1) << c.amount << " tick " << i;
        if (c.amount == 100 && c.fps == 60) {
            EXPECT_EQ(naive, 99);   // rounding each share loses a position
        }
    }
    EXPECT_FLOAT_EQ(CtlScrollProgress(0), 0);
    EXPECT_FLOAT_EQ(CtlScrollProgress(0.125f), 0.75f);
    EXPECT_FLOAT_EQ(CtlScrollProgress(0.25f), 1);
}

// The smallest move that shows as much of the range as possible is expected: 250..280 with 100
// visible gives 280 - 100 = 180, and 0..150, too long to show whole, gives 150 - 100 = 50, where
// it fills the window.
TEST(CtlScrollMath, ShowRange) {
    struct Case {
        i32 lo, hi, pos;
        u32 size;
        bool moves;
        i64 want;
    } cases[] = {
        {10, 20, 0, 100, false, 0},      // inside
        {0, 500, 100, 100, false, 0},    // beyond both ends
        {50, 80, 100, 100, true, 50},    // before, fits: its start
        {0, 150, 100, 100, true, 50},    // before, too long: its end that was outside
        {250, 280, 100, 100, true, 180}, // after, fits: its end
        {150, 400, 100, 100, true, 150}, // after, too long: its start
        {INT_MAX - 5, INT_MAX, INT_MIN, 10, true, i64(INT_MAX) - 10},
    };
    for (const Case &c : cases) {
        i64 wanted = -1;
        EXPECT_EQ(CtlScrollShowRange(c.lo, c.hi, c.pos, c.size, &wanted), c.moves) << c.lo << ".." << c.hi;
        if (c.moves) {
            EXPECT_EQ(wanted, c.want) << c.lo << ".." << c.hi;
        }
    }
}

// ---- the bar ------------------------------------------------------------------------------------------------

struct Notice {
    u32 id;
    intptr_t data;
};
std::vector<Notice> g_notices;
// How the bar's parent answers: positions taken at once, and pages moved by this much.
i32 g_pageStep = 0;
// Or the bar destroyed at the first notification.
bool g_destroyBar = false;

// Records each control notification, works out a position and sends it back with SET_POS. Only POS
// and PAGE_FORWARD can change the position; steps and PAGE_BACK get the current one returned, so
// tests of those look at the notices and not at movement.
int BarParentProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX) {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        g_notices.push_back({n->notifyId, intptr_t(n->notifyData)});
        if (g_destroyBar) {
            // Nothing may be sent to the bar after this, so the proc returns before the position
            // is read or set.
            FrameDestroy(n->frameId);
            return 0;
        }
        i32 pos = 0;
        FrameSendMsg(n->frameId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        if (n->notifyId == CTL_SCROLL_NOTIFY_POS)
            pos = i32(intptr_t(n->notifyData));
        else if (n->notifyId == CTL_SCROLL_NOTIFY_PAGE_FORWARD)
            pos += g_pageStep;
        // The position travels inside the pointer; going through intptr_t keeps the sign of a
        // negative one.
        FrameSendMsg(n->frameId, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(pos)), nullptr);
    }
    return FrameDefProc(hdr, data, result);
}

class CtlScrollBarTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        g_notices.clear();
        g_pageStep = 0;
        g_destroyBar = false;
        m_parent = Place(FrameCreate(0, 0, 0, BarParentProc, nullptr, nullptr), 0, 0, 1024, 768);
    }
    // A bar at (100, 100) of the screen, 12 x 300 (vertical) or 300 x 12, range 0..1000, page 300.
    FrameId MakeBar(u32 styles) {
        const bool horz = styles & CTL_SCROLL_STYLE_HORZ;
        const FrameId bar = FrameCreate(m_parent, styles, 0, CtlScrollProc, nullptr, nullptr);
        Place(bar, 100, 100, horz ? 300 : 12, horz ? 12 : 300);
        const CtlScrollRange range = {0, 1000};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange *>(&range), nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(300), nullptr);
        Tick(16);
        return bar;
    }
    static i32 Pos(FrameId bar) {
        i32 pos = 0;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return pos;
    }
    static void SetPos(FrameId bar, i32 pos) {
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(pos)), nullptr);
    }
    static u32 Element(FrameId bar) {
        // 99 makes an unanswered message differ from 0, the value expected after a release.
        u32 element = 99;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element);
        return element;
    }
    // A screen point at the coordinate c along the bar.
    static Coord2f At(u32 styles, float c) {
        // 106 is the middle of the 12-unit bar that starts at 100, so only the coordinate along
        // the bar decides what is hit.
        return styles & CTL_SCROLL_STYLE_HORZ ? Coord2f{100 + c, 106} : Coord2f{106, 100 + c};
    }
    FrameId m_parent = 0;
};

// Arrows 12 long: inc 12 and dec 288 (vertical), dec 12 and inc 288 (horizontal); the thumb is
// 82.717 long and one position is 0.27572 units of track.
constexpr float kThumb = 276.0f * 300 / 1001;
constexpr float kPpu = (276.0f - kThumb) / 701;

TEST_F(CtlScrollBarTest, HitTestBoundariesInBothOrientationsAndReversed) {
    struct Case {
        u32 styles;
        i32 pos;
        float c;
        u32 element;
    };
    // Leading edges: vertical 288 - ppu pos; reversed 288 - ppu (701 - pos); horizontal 12 + ppu pos.
    const float v100 = 288 - kPpu * 100, r100 = 288 - kPpu * 601, h100 = 12 + kPpu * 100;
    // At position 100 the vertical thumb reaches from 260.43 down to 177.71, the reversed one from
    // 122.29 down to 39.57 and the horizontal one from 39.57 up to 122.29. Cases half a unit to
    // either side of such an edge pin it down to less than one unit.
    const u32 V = 0, H = CTL_SCROLL_STYLE_HORZ, R = CTL_SCROLL_STYLE_REVERSE;
    const Case cases[] = {
        {V, 100, 299, CTL_SCROLL_DEC_ARROW},
        {V, 100, 288.5f, CTL_SCROLL_DEC_ARROW},
        {V, 100, 287.5f, CTL_SCROLL_HIT_TRACK_BACK},
        {V, 100, v100 + 0.5f, CTL_SCROLL_HIT_TRACK_BACK},
        {V, 100, v100 - 0.5f, CTL_SCROLL_HIT_THUMB},
        {V, 100, v100 - kThumb + 0.5f, CTL_SCROLL_HIT_THUMB},
        {V, 100, v100 - kThumb - 0.5f, CTL_SCROLL_TRACK},
        {V, 100, 12.5f, CTL_SCROLL_TRACK},
        {V, 100, 11.5f, CTL_SCROLL_INC_ARROW},
        {V | R, 100, r100 + 0.5f, CTL_SCROLL_HIT_TRACK_BACK},
        {V | R, 100, r100 - 0.5f, CTL_SCROLL_HIT_THUMB},
        {V | R, 100, r100 - kThumb - 0.5f, CTL_SCROLL_TRACK},
        {H, 100, 0.5f, CTL_SCROLL_DEC_ARROW},
        {H, 100, 12.5f, CTL_SCROLL_HIT_TRACK_BACK},
        {H, 100, h100 + 0.5f, CTL_SCROLL_HIT_THUMB},
        {H, 100, h100 + kThumb - 0.5f, CTL_SCROLL_HIT_THUMB},
        {H, 100, h100 + kThumb + 0.5f, CTL_SCROLL_TRACK},
        {H, 100, 288.5f, CTL_SCROLL_INC_ARROW},
    };
    for (u32 styles : {V, V | R, H}) {
        const FrameId bar = MakeBar(styles);
        SetPos(bar, 100);
        Tick(16);
        for (const Case &c : cases) {
            if (c.styles != styles)
                continue;
            SCOPED_TRACE(testing::Message() << "styles " << styles << " at " << c.c);
            const Coord2f p = At(styles, c.c);
            MoveTo(p.x, p.y);
            Press(p.x, p.y);
            EXPECT_EQ(Element(bar), c.element);
            Release(p.x, p.y);
            EXPECT_EQ(Element(bar), 0u);
            // The next case needs the thumb back where the table puts it, whatever this press led
            // to.
            SetPos(bar, 100);
        }
        FrameDestroy(bar);
        Tick(16);
    }
}

// Moving by kPpu * 40 is worth 40 positions: the vertical thumb, grabbed at position 100 and
// dragged 11.03 down, asks for 140. Only the distance counts, not where the thumb was grabbed. The
// moves of 1000 overshoot and must stop at the ends, 701 and 0.
TEST_F(CtlScrollBarTest, ThumbDragAsksForThePositionItShows) {
    struct Case {
        u32 styles;
        float grab;     // where the thumb is grabbed at position 100
        float move;     // how far the mouse moves along the axis
        i32 want;
    };
    const float v100 = 288 - kPpu * 100, r100 = 288 - kPpu * 601, h100 = 12 + kPpu * 100;
    const Case cases[] = {
        {0, v100 - 10, -kPpu * 40, 140},                                  // down: larger positions
        {0, v100 - 10, kPpu * 40, 60},
        {0, v100 - 10, -1000, 701},                                       // clamped
        {CTL_SCROLL_STYLE_REVERSE, r100 - 10, -kPpu * 40, 60},            // mirrored
        {CTL_SCROLL_STYLE_HORZ, h100 + 10, kPpu * 40, 140},
        {CTL_SCROLL_STYLE_HORZ, h100 + 10, -1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " move " << c.move);
        const FrameId bar = MakeBar(c.styles);
        SetPos(bar, 100);
        Tick(16);
        g_notices.clear();
        const Coord2f from = At(c.styles, c.grab), to = At(c.styles, c.grab + c.move);
        Drag(from.x, from.y, to.x, to.y);
        ASSERT_FALSE(g_notices.empty());
        EXPECT_EQ(g_notices.back().id, CTL_SCROLL_NOTIFY_POS);
        EXPECT_EQ(g_notices.back().data, c.want);
        EXPECT_EQ(Pos(bar), c.want);
        FrameDestroy(bar);
        Tick(16);
    }
}

// The bar disappears inside its own notification, while it is still handling the mouse. It must
// not touch itself or notify again afterwards, hence the count of 1. The presses at 6 and 150 land
// on the arrow (0 to 12) and on the track beyond the thumb, whose far edge is at 177.71.
TEST_F(CtlScrollBarTest, ParentDestroysTheBarWhenTold) {
    const float v100 = 288 - kPpu * 100;
    struct Case {
        const char *name;
        float press, move;    // along the bar; no move when the press itself notifies
    };
    const Case cases[] = {
        {"thumb drag", v100 - 10, v100 - 10 - kPpu * 40},
        {"arrow press", 6, 0},
        {"track press", 150, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId bar = MakeBar(0);
        SetPos(bar, 100);
        Tick(16);
        g_notices.clear();
        g_destroyBar = true;
        const Coord2f from = At(0, c.press);
        MoveTo(from.x, from.y);
        Press(from.x, from.y);
        // A move of 0 marks the cases where the press itself notifies; otherwise it is the
        // coordinate to go to, not a distance.
        if (c.move) {
            const Coord2f to = At(0, c.move);
            MoveTo(to.x, to.y);
        }
        EXPECT_FALSE(FrameIsValid(bar));
        EXPECT_EQ(g_notices.size(), 1u);
        // The button still has to come up after the frame that was pressed is gone, and the tick
        // must run without it.
        Release(from.x, from.y);
        Tick(16);
        g_destroyBar = false;
    }
}

TEST_F(CtlScrollBarTest, HeldTrackPressRepeatsUntilTheThumbReachesTheMouse) {
    const FrameId bar = MakeBar(FRAME_STYLE_FOCUSABLE);
    g_pageStep = 100;
    // Below the thumb: pages forward at once, after 0.5 s, then every 0.1 s, until the thumb
    // (trailing edge 205 - 0.2757 pos) covers y 100, from position 400 on.
    Press(106, 200);
    EXPECT_EQ(g_notices.size(), 1u);
    std::vector<size_t> counts;
    for (int i = 0; i < 10; ++i) {
        Tick(100);
        counts.push_back(g_notices.size());
    }
    // The press brought position 100, the fifth tick reaches 0.5 s and brings 200, and the next
    // two bring 300 and 400. There the trailing edge, 205.28 - 0.27572 * 400 = 94.99, is past the
    // mouse at 100, so the count stays at 4 though the button is still down.
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 1, 1, 2, 3, 4, 4, 4, 4}));
    for (const Notice &n : g_notices)
        EXPECT_EQ(n.id, CTL_SCROLL_NOTIFY_PAGE_FORWARD);
    EXPECT_EQ(Pos(bar), 400);
    Release(106, 200);
    // Half a second would be enough for five more repeats, so none may come after the release.
    Tick(500);
    EXPECT_EQ(g_notices.size(), 4u);

    // Keys, and the arrows, turn round with the reverse style.
    const FrameId reversed = MakeBar(u32(CTL_SCROLL_STYLE_REVERSE) | FRAME_STYLE_FOCUSABLE);
    struct Key {
        u32 key;
        u32 plain, reverse;
    } keys[] = {
        {26, CTL_SCROLL_NOTIFY_PAGE_FORWARD, CTL_SCROLL_NOTIFY_PAGE_BACK},
        {27, CTL_SCROLL_NOTIFY_PAGE_BACK, CTL_SCROLL_NOTIFY_PAGE_FORWARD},
        {28, CTL_SCROLL_NOTIFY_STEP_FORWARD, CTL_SCROLL_NOTIFY_STEP_BACK},
        {31, CTL_SCROLL_NOTIFY_STEP_BACK, CTL_SCROLL_NOTIFY_STEP_FORWARD},
        {29, CTL_SCROLL_NOTIFY_STEP_BACK, CTL_SCROLL_NOTIFY_STEP_FORWARD},
        {30, CTL_SCROLL_NOTIFY_STEP_FORWARD, CTL_SCROLL_NOTIFY_STEP_BACK},
    };
    for (const Key &k : keys) {
        for (FrameId b : {bar, reversed}) {
            g_notices.clear();
            // Both bars lie at the same place, so the focus decides which one gets the key.
            FrameSetFocus(b);
            Type(k.key);
            ASSERT_EQ(g_notices.size(), 1u);
            EXPECT_EQ(g_notices[0].id, b == bar ? k.plain : k.reverse) << k.key;
        }
    }
    g_notices.clear();
    Click(106, 105);   // the increment arrow at the bottom
    Click(106, 395);   // the decrement arrow at the top
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].id, CTL_SCROLL_NOTIFY_STEP_BACK);   // reversed: the bar in front
    EXPECT_EQ(g_notices[1].id, CTL_SCROLL_NOTIFY_STEP_FORWARD);
}

TEST_F(CtlScrollBarTest, SmoothScrollOverTicksAndRangeMessages) {
    const FrameId bar = MakeBar(0);
    EXPECT_TRUE(CtlScrollCanScroll(bar));
    FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_BY, reinterpret_cast<void *>(100), nullptr);
    // 30 ticks of 16 ms make 480 ms, well past the 250 ms a scroll lasts.
    for (int i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_EQ(Pos(bar), 100);
    // Restarted while running, and a press stops it.
    FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_BY, reinterpret_cast<void *>(intptr_t(-50)), nullptr);
    Tick(16);
    Tick(16);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_BY, reinterpret_cast<void *>(intptr_t(-50)), nullptr);
    for (int i = 0; i < 30; ++i)
        Tick(16);
    // The first -50 got two ticks, about 12 positions on the easing curve, before the second
    // replaced it, so the end is near 100 - 12 - 50 = 38. The strict limits rule out the
    // alternatives: 50 if one of the two had no effect, 0 if both ran in full.
    const i32 afterTwo = Pos(bar);
    EXPECT_LT(afterTwo, 50);
    EXPECT_GT(afterTwo, 0);

    // A range the page covers pins the position to its minimum.
    const CtlScrollRange small = {-20, 100};
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange *>(&small), nullptr);
    EXPECT_EQ(Pos(bar), -20);
    EXPECT_FALSE(CtlScrollCanScroll(bar));
    CtlScrollRange range;
    CtlScrollGetRange(bar, &range);
    EXPECT_EQ(range.min, -20);
    EXPECT_EQ(range.max, 100);
    // A page size of 0 is raised to 1, which makes max itself the last position.
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(0), nullptr);
    u32 size = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    EXPECT_EQ(size, 1u);
    // EXPECT_DEATH sends the message in a child process, so the bar here keeps its range.
    const CtlScrollRange reversed = {5, 4};
    EXPECT_DEATH(FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange *>(&reversed), nullptr),
                 "range.max >= range.min");
}

// ---- the view ------------------------------------------------------------------------------------------------

Coord2f g_pageSize = {150, 1000};
std::vector<u32> g_pageMsgs;       // control messages the page received
std::vector<Coord2f> g_measures;   // the limits the page was measured with
std::vector<Notice> g_viewNotices; // what the view's parent heard
std::function<void(FrameId)> g_pageCreate;

// Used for the page, the inner view's page and the header. It reports g_pageSize whatever room it
// is offered, so a test has to set the size before the measure it is meant for.
int PageProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: return 0;
    case FRAME_MSG_CREATE:
        if (g_pageCreate)
            g_pageCreate(hdr->frameId);
        break;
    case FRAME_MSG_MEASURE: {
        auto *m = static_cast<FrameMsgMeasure *>(data);
        g_measures.push_back(m->available);
        *m->size = g_pageSize;
        return 0;
    }
    case FRAME_MSG_FOCUS:
        g_pageMsgs.push_back(hdr->msgId);
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX)
            g_pageMsgs.push_back(hdr->msgId);
        break;
    }
    return FrameDefProc(hdr, data, result);
}

int ViewParentProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX) {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        // Data is kept as a bare number. If it was a pointer, what it points to may be gone once
        // the notification returns, so the record can't be read through.
        g_viewNotices.push_back({n->notifyId, intptr_t(n->notifyData)});
    }
    return FrameDefProc(hdr, data, result);
}

class CtlViewTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        g_pageSize = {150, 1000};
        g_pageMsgs.clear();
        g_measures.clear();
        g_viewNotices.clear();
        // A hook left over from an earlier test could hold references to that test's locals.
        g_pageCreate = nullptr;
        m_parent = Place(FrameCreate(0, 0, 0, ViewParentProc, nullptr, nullptr), 0, 0, 1024, 768);
    }
    void TearDown() override {
        g_pageCreate = nullptr;
        FrameTestHost::TearDown();
    }
    // A view at (100, 100), 200 x 300, with the page.
    FrameId MakeView(u32 styles, FrameId parent = 0, Coord2f pos = {100, 100}, Coord2f size = {200, 300}) {
        CtlViewChild page = {0, PageProc, nullptr};
        const FrameId view = FrameCreate(parent ? parent : m_parent, styles, 0, CtlViewProc, &page, nullptr);
        Place(view, pos.x, pos.y, size.x, size.y);
        // The tick runs the first layout, in which the view measures the page and makes the bars
        // it needs.
        Tick(16);
        return view;
    }
    static CtlScrollState V(FrameId view) {
        CtlScrollState s;
        CtlViewGetVScroll(view, &s);
        return s;
    }
    static CtlScrollState H(FrameId view) {
        CtlScrollState s;
        CtlViewGetHScroll(view, &s);
        return s;
    }
    // y1 is the top edge, so a page that has been scrolled down has a larger y1.
    static Rect2f Screen(FrameId frame) {
        Rect2f r;
        FrameGetScreenRect(frame, &r);
        return r;
    }
    FrameId m_parent = 0;
};

TEST_F(CtlViewTest, TallPageGetsAVerticalBarThatClamps) {
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const CtlScrollState v = V(view);
    EXPECT_EQ(v.size, 300u);
    EXPECT_EQ(v.min, 0);
    EXPECT_EQ(v.max, 1000);
    EXPECT_EQ(v.pos, 0);
    const CtlScrollState h = H(view);
    EXPECT_EQ(h.size, 0u);   // no horizontal scrolling
    const FrameId page = CtlViewGetPageFrame(view);
    ASSERT_NE(page, 0u);
    // The bar along the right edge, 12 wide, then a 4-unit gap; the page's top at the view's top.
    const Rect2f bar = Screen(FrameGetChild(view, 3));
    EXPECT_EQ(bar.x0, 288);
    EXPECT_EQ(bar.x1, 300);
    EXPECT_EQ(Screen(page).y1, 400);
    EXPECT_EQ(Screen(page).x0, 100);
    EXPECT_TRUE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);

    CtlViewSetVScrollPos(view, 5000);
    EXPECT_EQ(V(view).pos, 701);
    Tick(16);
    // The position reads back at once; the page frame is checked after a tick, when its top stands
    // 701 above the view's.
    EXPECT_EQ(Screen(page).y1, 400 + 701);
    CtlViewSetVScrollPos(view, -5);
    EXPECT_EQ(V(view).pos, 0);

    // The wheel scrolls a line (32) smoothly; towards the user is down the page.
    SendMouse(EVENT_MOUSE_WHEEL, u32(-1), 150, 200);
    for (int i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_EQ(V(view).pos, 32);
}

TEST_F(CtlViewTest, FittingPagesAndScrollAlways) {
    // 0.05 more than the view's 300 still counts as fitting, so such a small excess doesn't bring
    // up a bar.
    g_pageSize = {150, 300.05f};
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    EXPECT_EQ(FrameGetChild(view, 3), 0u);
    EXPECT_EQ(V(view).size, 0u);
    EXPECT_FALSE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);

    g_pageSize = {150, 250};
    const FrameId always = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ALWAYS, 0, {400, 100});
    ASSERT_NE(FrameGetChild(always, 3), 0u);
    EXPECT_EQ(V(always).max, 250);
    EXPECT_EQ(V(always).size, 300u);
    // With 300 visible of 250 there is no second position, so 1 falls back to 0 although the bar
    // is there.
    CtlViewSetVScrollPos(always, 1);
    EXPECT_EQ(V(always).pos, 0);
}

TEST_F(CtlViewTest, AVerticalBarCanMakeTheHorizontalOneNecessary) {
    // 190 fits the view's 200 but not the 184 beside the vertical bar, so the need for the second
    // bar shows only once the first takes its room. The second in turn takes 16 from the height.
    g_pageSize = {190, 1000};
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
    ASSERT_NE(FrameGetChild(view, 3), 0u);
    ASSERT_NE(FrameGetChild(view, 2), 0u);
    // 200 less the bar and its gap leaves 184; 300 less the horizontal bar and gap leaves 284.
    EXPECT_EQ(H(view).size, 184u);
    EXPECT_EQ(H(view).max, 190);
    EXPECT_EQ(V(view).size, 284u);
    // The second measure used the narrowed room, unbounded in both scrolling directions.
    ASSERT_GE(g_measures.size(), 2u);
    // In a scrolling direction the page is offered practically endless room, so it can report its
    // full size.
    EXPECT_GE(g_measures.back().x, 100000);
    EXPECT_GE(g_measures.back().y, 100000);
    const Rect2f hbar = Screen(FrameGetChild(view, 2));
    EXPECT_EQ(hbar.x0, 100);
    EXPECT_EQ(hbar.x1, 284);
    EXPECT_EQ(hbar.y0, 100);
    // A page resize is told with the states before and after.
    g_viewNotices.clear();
    g_pageSize = {190, 2000};
    // The new size is only a global; the view has to be told to measure and lay out again.
    FrameInvalidateSize(view);
    FrameInvalidateLayout(view);
    Tick(16);
    bool told = false;
    for (const Notice &n : g_viewNotices)
        if (n.id == CTL_VIEW_NOTIFY_PAGE_RESIZED) {
            const auto *r = reinterpret_cast<const CtlViewPageResized *>(n.data);
            told = true;
            (void)r;
        }
    EXPECT_TRUE(told);
    EXPECT_EQ(V(view).max, 2000);
}

TEST_F(CtlViewTest, ScrollRectAndPagesTallerThanSixteenBits) {
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    // Visible already: nothing moves.
    const Rect2f visible = {0, 800, 10, 900};
    // The rectangle is in page coordinates, with y 0 at the page's bottom. At position 0 the view
    // shows 700 to 1000, so 800 to 900 needs no move.
    CtlViewSetScrollRect(view, &visible);
    EXPECT_EQ(V(view).pos, 0);
    // Near the page's bottom: scrolled to show it at the room's bottom.
    const Rect2f low = {0, 100, 10, 150};
    // The rectangle's lower edge lies 1000 - 100 = 900 below the page's top; with 300 visible,
    // position 600 puts it at the bottom of the view.
    CtlViewSetScrollRect(view, &low);
    EXPECT_EQ(V(view).pos, 600);
    const Rect2f invalid = {10, 0, 0, 10};
    EXPECT_DEATH(CtlViewSetScrollRect(view, &invalid), "MathRectIsValid");

    g_pageSize = {150, 100000};
    const FrameId tall = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 0, {500, 100});
    // The last position is 100000 - 300 + 1 = 99701, so 90000 isn't clamped; cut to 16 bits it
    // would come back as 24464.
    CtlViewSetVScrollPos(tall, 90000);
    Tick(16);
    EXPECT_EQ(V(tall).pos, 90000);
    EXPECT_EQ(Screen(CtlViewGetPageFrame(tall)).y1, 400 + 90000);
}

TEST_F(CtlViewTest, WheelPassesToTheEnclosingViewWhileThePageFits) {
    // The outer page holds an inner view whose own page fits.
    FrameId inner = 0;
    g_pageCreate = [&inner](FrameId page) {
        g_pageCreate = nullptr;
        CtlViewChild small = {0, PageProc, nullptr};
        inner = FrameCreate(page, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 5, CtlViewProc, &small, nullptr);
        // On the screen the inner view covers y 300 to 400, at the top of the outer page, so the
        // wheel event at y 350 falls inside it.
        Place(inner, 0, 900, 200, 100);
    };
    g_pageSize = {150, 1000};
    const FrameId outer = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    ASSERT_NE(inner, 0u);
    // Both pages answer with the same g_pageSize, so 50 is set just for measuring the inner one
    // again, and 1000 is put back for the outer.
    g_pageSize = {150, 50};
    FrameInvalidateSize(inner);
    Tick(16);
    g_pageSize = {150, 1000};
    EXPECT_EQ(FrameGetChild(inner, 3), 0u);
    EXPECT_FALSE(FrameGetMouseFlags(inner) & FRAME_MOUSE_WHEEL);
    SendMouse(EVENT_MOUSE_WHEEL, u32(-1), 150, 350);
    for (int i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_EQ(V(outer).pos, 32);
}

TEST_F(CtlViewTest, ControlMessagesReachThePageAndItsNotificationsPassUp) {
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const FrameId page = CtlViewGetPageFrame(view);
    FrameSendMsg(view, FRAME_MSG_EX + 5, nullptr, nullptr);
    FrameSendMsg(view, CTL_VIEW_MSG_SET_LINE_STEP, reinterpret_cast<void *>(10), nullptr);
    // The page also hears the view's question for a bar skin while it lays out.
    g_pageMsgs.erase(std::remove(g_pageMsgs.begin(), g_pageMsgs.end(), u32(CTL_VIEW_MSG_GET_SCROLL_CLASS)), g_pageMsgs.end());
    // The line step doesn't show up here: the view handled that message itself and passed on the
    // other.
    EXPECT_EQ(g_pageMsgs, (std::vector<u32>{FRAME_MSG_EX + 5}));
    // So does the focus, which the page's controls act on.
    g_pageMsgs.clear();
    FrameSetFocus(view);
    EXPECT_EQ(g_pageMsgs, (std::vector<u32>{FRAME_MSG_FOCUS}));
    g_viewNotices.clear();
    FrameNotify(page, FRAME_NOTIFY_EX + 3, reinterpret_cast<void *>(77), nullptr);
    ASSERT_EQ(g_viewNotices.size(), 1u);
    EXPECT_EQ(g_viewNotices[0].id, FRAME_NOTIFY_EX + 3u);
    EXPECT_EQ(g_viewNotices[0].data, 77);
    // The bars' notifications stay inside: an arrow click scrolls by the line step.
    Click(294, 105);
    for (int i = 0; i < 30; ++i)
        Tick(16);
    // The click landed in the bar's lower arrow, and the distance is the line step of 10 set above
    // instead of 32.
    EXPECT_EQ(V(view).pos, 10);
    // The list still holds the page's notice from above; any other id would mean that a bar's
    // notification had got out.
    for (const Notice &n : g_viewNotices)
        EXPECT_EQ(n.id, FRAME_NOTIFY_EX + 3u);
    // The header takes the top of the room.
    CtlViewSetHeader(view, 0, PageProc, nullptr);
    const FrameId header = CtlViewGetHeaderFrame(view);
    ASSERT_NE(header, 0u);
    CtlViewShowHeader(view, false);
    EXPECT_FALSE(FrameIsShown(header));
}

TEST_F(CtlViewTest, SceneDumpOfBothBarsInTheDefaultColours) {
    g_pageSize = {400, 1000};
    const FrameId view = MakeView(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
    CtlViewSetVScrollPos(view, 100);
    Tick(16);
    std::vector<std::string> bars;
    const std::string dump = FrameSceneDump();
    // The space after the id keeps, say, 12 from matching the lines of frame 123.
    const std::string v = std::to_string(FrameGetChild(view, 3)) + " ", h = std::to_string(FrameGetChild(view, 2)) + " ";
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start);
        // rfind with position 0 matches only at the start of the line. The id is then cut off, so
        // the golden lines don't depend on frame numbers.
        if (line.rfind(v, 0) == 0 || line.rfind(h, 0) == 0)
            bars.push_back(line.substr(line.find(' ') + 1));
        // npos + 1 would wrap round to 0 and start again, so a last line without a newline has to
        // end the loop here.
        start = end == std::string::npos ? dump.size() : end + 1;
    }
    // Vertical bar 288..300 x 100..400 with 12-unit arrows, range 0..1000 in 284 units of room at
    // position 100; horizontal bar 100..284 x 100..112, range 0..400 in 184 units.
    const std::vector<std::string> golden = {
        "4 quad 288.00 112.00 300.00 388.00 255 color=0xffc8c8c8",
        "4 quad 288.00 388.00 300.00 400.00 255 color=0xff606060",
        "4 quad 288.00 100.00 300.00 112.00 255 color=0xff606060",
        "4 quad 112.00 100.00 272.00 112.00 255 color=0xffc8c8c8",
        "4 quad 100.00 100.00 112.00 112.00 255 color=0xff606060",
        "4 quad 272.00 100.00 284.00 112.00 255 color=0xff606060",
        "5 quad 288.00 283.00 300.00 361.00 255 color=0xff808080",
        "5 quad 112.00 100.00 186.00 112.00 255 color=0xff808080",
    };
    // The lines are compared in dump order, so their order counts too. The vertical thumb is 276 *
    // 284 / 1001 = 78.31 long with its leading edge at 388 - 27.57 = 360.43; it runs from 282.12
    // to 360.43 and appears as 283 to 361. The horizontal one, 160 * 184 / 401 = 73.42 long from
    // 112, ends at 185.42 and appears as 186.
    EXPECT_EQ(bars, golden) << dump;
}

}  // namespace

}  // namespace CtlScrollTestNs
