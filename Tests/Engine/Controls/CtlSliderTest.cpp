// The slider and the progress bar on the UI test host: notifications as a parent sees them, the
// scene dump for what is drawn.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlSliderTestNs {

namespace {

// What the parent was told by the control: {notifyId, notifyData as a value}.
std::vector<std::pair<u32, i64>> g_notes;

// Answers FRAME_MSG_GET_BASE itself with 0 and lets every other message run on to FrameDefProc,
// including the notifications it has just recorded.
int ParentProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        // Ids below FRAME_NOTIFY_EX are left out, so the tests can compare g_notes exactly. The
        // cast through intptr_t keeps the sign, which the slider over -2..2 needs for its negative
        // values.
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (n->notifyId >= FRAME_NOTIFY_EX)
            g_notes.push_back({n->notifyId, i64(intptr_t(n->notifyData))});
    }
    return FrameDefProc(hdr, data, result);
}

// Gives each test a fresh owner frame that runs ParentProc, so whatever a control created under
// m_owner notifies ends up in g_notes.
class CtlSliderTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        // g_notes is a global and outlives the fixture object. Without this, notes of an earlier
        // test would show up in the next one.
        g_notes.clear();
        m_owner = Place(FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr), 0, 0, 1000, 700);
    }
    // At (100, 100): horizontal 208 x 16 (a track of 200 for the 8-wide thumb), vertical 16 x 216.
    FrameId MakeSlider(i32 min, i32 max, u32 styles = 0) {
        CtlSliderRange range = {min, max};
        const FrameId s = FrameCreate(m_owner, styles | FRAME_STYLE_FOCUSABLE, 1, CtlSliderProc, &range, nullptr);
        // The long side is 200 plus the thumb's length along it: 208 = 200 + 8 horizontally, 216 =
        // 200 + 16 vertically. Over a range of 10, one value is then 20 units of travel in either
        // direction.
        const bool vertical = styles & CTL_SLIDER_STYLE_VERT;
        Place(s, 100, 100, vertical ? 16 : 208, vertical ? 216 : 16);
        Tick(16);
        return s;
    }
    // The screen x of a fraction of a horizontal slider's track.
    static float AtFraction(float f) { return 100 + 4 + 200 * f; }

    FrameId m_owner = 0;
};

using Notes = std::vector<std::pair<u32, i64>>;

TEST_F(CtlSliderTest, ADragReleasedBetweenValuesReportsTheRoundedOneAndTheThumbRestsOnIt) {
    const FrameId s = MakeSlider(0, 10);
    // Setting the value from code notifies nobody; only user input does. The empty g_notes below
    // pins that, and later tests rely on it when they set a starting value.
    CtlSliderSetValue(s, 3);
    EXPECT_EQ(CtlSliderGetValue(s), 3);
    EXPECT_TRUE(g_notes.empty());
    // The thumb of value 3 covers x 160..168; grabbed at its centre and let go at 37 %.
    Drag(164, 108, AtFraction(0.37f), 108);
    // The release point is x = 104 + 74 = 178, which is 3.7 on this range and rounds to 4. A
    // single CHANGE is expected for the whole drag, sent before RELEASE, and both carry the
    // rounded value.
    EXPECT_EQ(g_notes, (Notes{{CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_CHANGE, 4}, {CTL_SLIDER_NOTIFY_RELEASE, 4}}));
    EXPECT_EQ(CtlSliderGetValue(s), 4);
    Tick(16);
    // The track is 4 high in the middle of the 16 high slider. The thumb's left edge is 100 + 4 *
    // 200 / 10 = 180, so it rests on the value and not at the release point.
    EXPECT_EQ(FrameTestDumpLines(s), (std::vector<std::string>{"4 quad 100.00 106.00 308.00 110.00 255 color=0xffc8c8c8",
                                                   "5 quad 180.00 100.00 188.00 116.00 255 color=0xff808080"}));
    // Snapped to 4 on release: one key step is exactly 5.
    FrameSetFocus(s);
    KeyDown(30);
    EXPECT_EQ(CtlSliderGetValue(s), 5);
}

TEST_F(CtlSliderTest, AHeldClickStepsOneValueAtATimeToThePointAndStops) {
    MakeSlider(0, 10);
    // At value 0 the thumb covers x 100..108 and the press lands at 210, beside it, so this is a
    // stepping click and not a drag. The point stands for 5.3, and stepping ends at 5.
    Press(AtFraction(0.53f), 108);
    // Steps are due at 0, 0.25, 0.35, 0.45 and 0.55 s, so the remaining time shows that a held
    // button adds no sixth step.
    for (int i = 0; i < 40; ++i)   // two seconds of frames
        Tick(50);
    Release(AtFraction(0.53f), 108);
    EXPECT_EQ(g_notes, (Notes{{CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_CHANGE, 1}, {CTL_SLIDER_NOTIFY_CHANGE, 2},
                              {CTL_SLIDER_NOTIFY_CHANGE, 3}, {CTL_SLIDER_NOTIFY_CHANGE, 4}, {CTL_SLIDER_NOTIFY_CHANGE, 5},
                              {CTL_SLIDER_NOTIFY_RELEASE, 5}}));
}

// The first step at once, the next after a quarter second, then one every 1 / (max - min) s.
TEST_F(CtlSliderTest, StepsFollowTheQuarterSecondThenTheRangeRate) {
    // With a range of 4 the repeat interval is 1 / 4 s, the same as the first delay. Each pair of
    // ticks, 200 then 60 ms, therefore stops just short of a step and then goes just past it.
    const FrameId s = MakeSlider(0, 4);
    Press(AtFraction(1), 108);
    EXPECT_EQ(CtlSliderGetValue(s), 1);
    Tick(200);
    EXPECT_EQ(CtlSliderGetValue(s), 1);
    Tick(60);
    EXPECT_EQ(CtlSliderGetValue(s), 2);
    Tick(200);
    EXPECT_EQ(CtlSliderGetValue(s), 2);
    Tick(60);
    EXPECT_EQ(CtlSliderGetValue(s), 3);
    Release(AtFraction(1), 108);
    // The pointer was held at the end of the track, value 4, so it is the release that keeps the
    // value at 3 here.
    Tick(500);
    EXPECT_EQ(CtlSliderGetValue(s), 3);
}

// Keys 28 and 30 step up, 29 and 31 step down. A key pressed at an end leaves the value alone and
// sends no CHANGE.
TEST_F(CtlSliderTest, ArrowKeysStepWithNotificationAndStopAtTheEnds) {
    const FrameId s = MakeSlider(-2, 2);
    CtlSliderSetValue(s, 1);
    FrameSetFocus(s);
    const struct {
        u32 key;
        i32 value;
    } keys[] = {{30, 2}, {28, 2}, {29, 1}, {31, 0}, {31, -1}, {29, -2}, {31, -2}, {28, -1}};
    Notes want;
    // Matches the value set above, so that the first key counts as a change only if it moves the
    // slider away from 1. The eight keys yield six notes, as two of them press against an end.
    i32 last = 1;
    for (const auto &k : keys) {
        Type(k.key);
        EXPECT_EQ(CtlSliderGetValue(s), k.value) << k.key;
        if (k.value != last)
            want.push_back({CTL_SLIDER_NOTIFY_CHANGE, k.value});
        last = k.value;
    }
    EXPECT_EQ(g_notes, want);
}

TEST_F(CtlSliderTest, MeasureWantsHalfTheCrossSizePerValue) {
    const struct {
        u32 styles;
        i32 min, max;
        Coord2f size;
    } cases[] = {
        {0, 0, 10, {80, 16}},                        // height max(4, 16); width 10 * 16 / 2
        {CTL_SLIDER_STYLE_VERT, 0, 10, {8, 40}},     // width max(4, 8); height 10 * 8 / 2
        {0, -5, 5, {80, 16}},
        {0, 3, 3, {0, 16}},
    };
    for (const auto &c : cases) {
        const FrameId s = MakeSlider(c.min, c.max, c.styles);
        // Starts at an impossible size, so a measure that leaves either component unwritten fails
        // the comparison.
        Coord2f size = {-1, -1};
        FrameMsgMeasure measure = {{500, 500}, &size};
        // Sends the message straight to the slider, so the result is its own wish and not the size
        // given by Place. The range counts by its span: -5..5 asks for the same 80 as 0..10, and
        // 3..3 asks for a width of 0.
        FrameForwardMsg(s, FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.styles << " " << c.max;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.styles << " " << c.max;
        FrameDestroy(s);
    }
}

// max <= min: the value stays at min, the thumb at the start; clicks, keys and timers do nothing.
TEST_F(CtlSliderTest, AnEmptyRangeHoldsItsMinimum) {
    // Covers both forms, equal ends and reversed ends. For {7, 3} the value held is 7, the min as
    // given, not the smaller number.
    for (const CtlSliderRange range : {CtlSliderRange{5, 5}, CtlSliderRange{7, 3}}) {
        // SetUp runs once per test, not per round, so the notes of the first range have to be
        // dropped here.
        g_notes.clear();
        const FrameId s = MakeSlider(range.min, range.max);
        CtlSliderSetValue(s, range.min);   // the one value an empty range holds
        EXPECT_EQ(CtlSliderGetValue(s), range.min);
        Press(AtFraction(0.8f), 108);
        // Longer than the quarter second before a repeated step, so a running step timer would
        // have shown itself.
        Tick(300);
        MoveTo(AtFraction(0.2f), 108);
        Release(AtFraction(0.2f), 108);
        Drag(104, 108, AtFraction(0.6f), 108);   // on the thumb
        FrameSetFocus(s);
        KeyDown(30);
        EXPECT_EQ(CtlSliderGetValue(s), range.min);
        // One PRESS and RELEASE pair for the click beside the thumb and one for the drag on it. No
        // CHANGE appears, and the key press adds nothing.
        EXPECT_EQ(g_notes, (Notes{{CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_RELEASE, range.min},
                                  {CTL_SLIDER_NOTIFY_PRESS, 0}, {CTL_SLIDER_NOTIFY_RELEASE, range.min}}));
        Tick(16);
        // The thumb is the last line of the dump, after the track.
        EXPECT_EQ(FrameTestDumpLines(s).back(), "5 quad 100.00 100.00 108.00 116.00 255 color=0xff808080");
        FrameDestroy(s);
    }
}

TEST_F(CtlSliderTest, AVerticalSliderHasItsMinimumAtTheBottomAndADisabledThumbIsPale) {
    const FrameId s = MakeSlider(0, 10, CTL_SLIDER_STYLE_VERT);
    CtlSliderSetValue(s, 5);
    // Disabling changes the thumb's colour from 0xff808080 to 0xffc8c8c8, the colour of the track.
    FrameEnable(s, false);
    Tick(16);
    // Track 4 wide down the middle; the thumb 8 x 16 at 5 * 200 / 10 from the bottom.
    EXPECT_EQ(FrameTestDumpLines(s), (std::vector<std::string>{"4 quad 106.00 100.00 110.00 316.00 255 color=0xffc8c8c8",
                                                   "5 quad 104.00 200.00 112.00 216.00 255 color=0xffc8c8c8"}));
}

// ---- progress bar ---------------------------------------------------------------------------------------

// A skin over the bar: fills element 1 in one colour and keeps the text of each draw request.
std::vector<std::string> g_drawnTexts;

// The fill is answered here and not passed on, so the skin's quad takes the place of the bar's
// own. A draw request is only recorded and still reaches FrameDefProc, which is why the text also
// appears in the scene dump.
int ProgressSkin(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT_BACKGROUND) {
        auto *paint = static_cast<FrameMsgPaintBackground *>(data);
        if (paint->value == CTL_PROGRESS_FILL) {
            FrameAddBackground(hdr->frameId, &paint->rect, 0xFF20A020, paint->layer, nullptr);
            return 0;
        }
    }
    if (hdr->msgId == CTL_PROGRESS_MSG_DRAW) {
        const char16_t *text = static_cast<const CtlProgressDraw *>(data)->text;
        std::string narrow;
        // A null text is recorded as an empty string, so each draw request leaves one entry.
        // Cutting char16_t down to char is enough because the texts used here are ASCII.
        for (; text && *text; ++text)
            narrow += char(*text);
        g_drawnTexts.push_back(narrow);
    }
    return FrameDefProc(hdr, data, result);
}

// Builds on the slider fixture for its owner frame and its cleared g_notes.
class CtlProgressTest : public CtlSliderTest {
protected:
    FrameId MakeBar(u32 styles, float w = 200, float h = 20) {
        const FrameId bar = Place(FrameCreate(m_owner, styles, 2, CtlProgressProc, nullptr, nullptr), 100, 100, w, h);
        FrameAddClass(bar, ProgressSkin, 0);
        // SetUp does not clear this global, so MakeBar does, and the entries that follow belong to
        // the bar's life after its creation.
        g_drawnTexts.clear();
        return bar;
    }
    static u32 Get(FrameId bar, u32 msgId) {
        // A filler that no test expects, so a message that leaves the result unwritten cannot pass
        // for a valid answer.
        u32 value = 0xDEAD;
        FrameSendMsg(bar, msgId, nullptr, &value);
        return value;
    }
};

TEST_F(CtlProgressTest, ARateOfTenASecondFillsInTenSecondsNotifiesOnceThenCountsDown) {
    const FrameId bar = MakeBar(0);
    CtlProgressSetRate(bar, 10);
    // 39 ticks are 9.75 s, or 97.5 units at this rate, of which 97 whole ones count. The fortieth
    // tick completes the 100.
    for (int i = 0; i < 39; ++i)
        Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 97u);
    EXPECT_TRUE(g_notes.empty());
    Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 100u);
    // Two more seconds at the end must not repeat the DONE notification.
    for (int i = 0; i < 8; ++i)
        Tick(250);
    EXPECT_EQ(g_notes, (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));

    g_notes.clear();
    CtlProgressSetRate(bar, -10);
    for (int i = 0; i < 39; ++i)
        Tick(250);
    // Again 97 whole units have been moved out of 97.5, this time downwards, which leaves 3.
    EXPECT_EQ(CtlProgressGetCurrent(bar), 3u);
    for (int i = 0; i < 9; ++i)
        Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 0u);
    EXPECT_EQ(g_notes, (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));
}

// A huge rate covers the distance left in one tick without overshooting; a value above max stops
// the advance at once.
TEST_F(CtlProgressTest, AdvanceNeverPassesItsEnds) {
    const FrameId bar = MakeBar(0);
    // Above the signed 32-bit limit of 2147483647 but still within u32, so a signed step anywhere
    // in the advance would show.
    CtlProgressSetMax(bar, 4000000000u);
    CtlProgressSetCurrent(bar, 5);
    CtlProgressSetRate(bar, 1e30f);
    Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 4000000000u);
    CtlProgressSetRate(bar, -1e30f);
    Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 0u);
    // One DONE for reaching the maximum and one for reaching 0.
    EXPECT_EQ(g_notes.size(), 2u);

    g_notes.clear();
    CtlProgressSetMax(bar, 10);
    // A current value above the maximum is kept as set, not cut down to 10. The tick below leaves
    // it at 12 and reports DONE.
    CtlProgressSetCurrent(bar, 12);
    CtlProgressSetRate(bar, 1);
    Tick(250);
    EXPECT_EQ(CtlProgressGetCurrent(bar), 12u);
    EXPECT_EQ(g_notes, (Notes{{CTL_PROGRESS_NOTIFY_DONE, 0}}));
}

TEST_F(CtlProgressTest, AutomaticTextsAndPercentArithmetic) {
    const struct {
        u32 styles;
        u32 curr, max;
        const char *text;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 1, 3, "33%"},
        {CTL_PROGRESS_STYLE_PERCENT, 3, 3, "100%"},
        {CTL_PROGRESS_STYLE_PERCENT, 5, 0, "0%"},                       // no division by zero
        {CTL_PROGRESS_STYLE_PERCENT, 100000000, 200000000, "50%"},      // curr * 100 beyond 32 bits
        {CTL_PROGRESS_STYLE_FRACTION, 1, 3, "1 / 3"},
        {CTL_PROGRESS_STYLE_FRACTION, 0, 0, "0 / 0"},
        {0, 1, 3, ""},
    };
    for (const auto &c : cases) {
        const FrameId bar = MakeBar(c.styles);
        CtlProgressSetMax(bar, c.max);
        CtlProgressSetCurrent(bar, c.curr);
        Tick(16);
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was drawn.
        ASSERT_FALSE(g_drawnTexts.empty());
        EXPECT_EQ(g_drawnTexts.back(), c.text) << c.curr << "/" << c.max;
        FrameDestroy(bar);
    }
    // Percentages round down: 7 * 50 / 100 is 3.5 and gives 3. For the large maximum the product
    // is 200000000000, which needs more than 32 bits.
    const struct {
        u32 max, percent, curr;
    } percents[] = {{7, 50, 3}, {100, 0, 0}, {4000000000u, 50, 2000000000u}, {3, 100, 3}};
    for (const auto &p : percents) {
        const FrameId bar = MakeBar(0);
        CtlProgressSetMax(bar, p.max);
        CtlProgressSetPercent(bar, p.percent);
        EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_CURRENT), p.curr) << p.max << " " << p.percent;
        EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_MAX), p.max);
        FrameDestroy(bar);
    }
}

TEST_F(CtlProgressTest, ThePercentTextIsDrawnCentredOnAHorizontalBar) {
    const FrameId bar = MakeBar(CTL_PROGRESS_STYLE_PERCENT);
    CtlProgressSetCurrent(bar, 25);
    Tick(16);
    const std::vector<std::string> lines = FrameTestDumpLines(bar);
    ASSERT_EQ(lines.size(), 2u);
    // 25 % of the 200 wide bar is 50, so the fill runs from x 100 to 150 in the skin's colour.
    EXPECT_EQ(lines[0], "4 quad 100.00 100.00 150.00 120.00 255 color=0xff20a020");
    EXPECT_EQ(lines[1].substr(0, 7), "6 text ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 4), " 25%");
}

// Taller than wide: the fill grows from the bottom and no text is drawn.
TEST_F(CtlProgressTest, AVerticalBarFillsFromTheBottom) {
    const FrameId bar = MakeBar(CTL_PROGRESS_STYLE_PERCENT, 20, 200);
    CtlProgressSetCurrent(bar, 25);
    Tick(16);
    // The fill takes 25 % of the height, 50 of 200. It spans y 100..150 because y grows upwards in
    // the dump, so the bar's bottom edge is at 100.
    EXPECT_EQ(FrameTestDumpLines(bar), std::vector<std::string>{"4 quad 100.00 100.00 120.00 150.00 255 color=0xff20a020"});
}

// A class over the bar that destroys it when asked to redraw: the advance stops there.
int DestroyOnRedraw(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == CTL_PROGRESS_MSG_INVALIDATE) {
        FrameDestroy(hdr->frameId);
        // The frame is gone by now, so the message must not go on to FrameDefProc.
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

TEST_F(CtlProgressTest, ABarDestroyedByItsOwnRedrawEndsTheTick) {
    const FrameId bar = MakeBar(0);
    FrameAddClass(bar, DestroyOnRedraw, 0);
    CtlProgressSetRate(bar, 10);
    // At rate 10 this tick is worth 2.5 units, enough to move the bar and make it ask for a
    // redraw. The handler destroys it in the middle of that tick, and no DONE may follow.
    Tick(250);
    EXPECT_FALSE(FrameIsValid(bar));
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(CtlProgressTest, ACodedTextIsShownOnceDecodedAndRefusedWithAnAutomaticText) {
    const FrameId bar = MakeBar(0);
    CtlProgressSetCodedText(bar, m_coded.c_str());
    // Delivers the decoded string to the bar; the next tick then draws it.
    Decoded(bar, 0, u"Loading");
    Tick(16);
    ASSERT_FALSE(g_drawnTexts.empty());
    EXPECT_EQ(g_drawnTexts.back(), "Loading");
    // A null coded text removes the shown one. The bar still sends a draw request, now with
    // nothing to show, and the skin records it as an empty string.
    CtlProgressSetCodedText(bar, nullptr);
    Tick(16);
    EXPECT_EQ(g_drawnTexts.back(), "");
    const FrameId percent = MakeBar(CTL_PROGRESS_STYLE_PERCENT);
    // The refusal ends the process with code 1, so gtest runs the call in a child process and
    // matches the pattern against its error output. The parentheses are escaped because the
    // pattern is a regular expression.
    EXPECT_EXIT(CtlProgressSetCodedText(percent, m_coded.c_str()), testing::ExitedWithCode(1),
                "!FrameTestStyles\\(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK\\)");
}

}  // namespace

}  // namespace CtlSliderTestNs
