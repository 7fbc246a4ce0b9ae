// Cinematic effects on the fixed clock: the bar height over a table of views and the bars' place,
// a start and an end (fresh and resumed), the server's stray second start and end without start,
// subtitles replacing one another with their own durations, the skip count, the skip request
// only while a script runs, the colour fades, and the privileged bar key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmCinematic.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_cinematic_test {

// Drives one effects frame by posting UI messages and stepping the clock, then judges the result
// by which child frames exist, their rects, their opacity and whether they are shown or enabled.
// Records the client sends are caught by a sink and reduced to their ids in m_sent. Messages
// posted with Post reach the frame alone; only ServerStart also puts the cinematic client into a
// running script, and the skip request depends on that difference.
class GmCinematicTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // The sink keeps a raw pointer to this fixture, so TearDown has to clear it before the
        // fixture goes away.
        WorldSendSinkSet(Sink, this);
    }
    void TearDown() override {
        // A test may stop before Create, which leaves m_fx at 0. The client state, the sink and
        // the player flags live outside the fixture, so they are put back here or they would carry
        // over into the next test.
        if (m_fx)
            FrameDestroy(m_fx);
        CinematicCliReset();
        WorldSendSinkSet(nullptr, nullptr);
        MissionCliGetContext()->playerFlags = 0;
        GmViewHost::TearDown();
    }
    static void Sink(const void *record, unsigned bytes, void *param) {
        auto *t = static_cast<GmCinematicTest *>(param);
        u32 id = 0;
        // Copies at most the first four bytes, so a record shorter than an id is not read past its
        // end and the remaining bytes of id stay zero.
        memcpy(&id, record, bytes < 4 ? bytes : 4);
        t->m_sent.push_back(id);
    }

    FrameId Create(u32 styles = FRAME_STYLE_FILL_PARENT) {
        m_fx = FrameCreate(m_parent, styles, 1, GmCinematicEffectsProc, nullptr, nullptr);
        Tick(16);
        return m_fx;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_fx, code); }
    static void Post(u32 msg, const void *data = nullptr) { WorldUiPost(msg, data); }
    // The payload is the address of the parameter, valid only until Post returns. Nonzero means
    // the cinematic is resumed, zero that it starts fresh.
    static void Start(u32 resumed) { Post(UI_MSG_CINEMATIC_START, &resumed); }
    // Frames of 16 ms, as the scripted runs step.
    void Run(float seconds) {
        // Rounds to the nearest whole frame, so the time that passes differs a little from the
        // time asked for: 0.5 s gives 31.25, hence 31 frames or 496 ms, and 0.3 s gives 19 frames
        // or 304 ms.
        for (int steps = int(seconds * 1000 / 16 + 0.5f); steps > 0; --steps)
            Tick(16);
    }
    // The bar key as registered: Ctrl and Shift held.
    void PressBarKey() {
        KeyDown(GM_CINEMATIC_KEY_BARS, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
        KeyUp(GM_CINEMATIC_KEY_BARS, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    }
    static Rect2f Rect(FrameId id) {
        Coord2f pos, size;
        FrameGetRect(id, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Returns the text still in coded form, so it is compared with TextEncodeId's result and not
    // with readable words.
    static std::u16string SubtitleText(FrameId subtitle) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(subtitle, &text);
        return text.Ptr();
    }
    // The game message 0x100 {resumed}: the cinematic client starts a script.
    static void ServerStart() {
        // Looks up the handler in the client's own receive table and calls it directly, with no
        // connection involved. If no entry matched, nothing would start, which the caller notices
        // through CinematicCliIsPlaying.
        unsigned count = 0;
        const MsgRecvEntry *table = CinematicMsgGetRecvTable(&count);
        for (unsigned i = 0; i < count; ++i)
            if (table[i].cmds[0] == 0x100) {
                const u32 msg[2] = {0x100, 0};
                table[i].dispatch(msg, nullptr);
            }
    }

    FrameId m_fx = 0;
    std::vector<u32> m_sent;
};

// The formula, not the examples written beside it: 28.1 left over is below the H / 8 floor.
TEST_F(GmCinematicTest, TheBarHeightFollowsTheFormulaOverATableOfViews) {
    struct Case {
        float width, height, bar;
    };
    // The expected values fit half of H - W / 1.85, with that remainder held between H / 8 and H /
    // 2. For 1024 x 1024 it is 1024 - 553.51 = 470.49, so 235.24 a bar. 1280 x 720 leaves 28.1 and
    // is raised to 90, so 45; 2560 x 720 leaves less than nothing and gets 45 too. 720 x 1280
    // leaves 890.8 and is cut to 640, so 320.
    for (const Case &c : {Case{1280, 720, 45}, Case{1024, 1024, 235.24324f}, Case{2560, 720, 45},
                          Case{800, 600, 83.783784f}, Case{720, 1280, 320}})
        EXPECT_NEAR(GmCinematicBarHeight(c.width, c.height), c.bar, 0.001f) << c.width << " x " << c.height;
}

TEST_F(GmCinematicTest, AStartShowsBarsSkipAndATitleOnBlackAndTheEndFadesBackIn) {
    Create();
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP));
    Start(0);
    Tick(16);
    const FrameId skip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), count = Child(GM_CINEMATIC_CHILD_SKIP_COUNT);
    ASSERT_TRUE(skip && count);
    EXPECT_FALSE(FrameIsShown(count));
    ASSERT_TRUE(Child(GM_CINEMATIC_CHILD_LABEL));
    const FrameId colour = Child(GM_CINEMATIC_CHILD_COLOUR);
    ASSERT_TRUE(colour);
    EXPECT_EQ(FrameGetOpacity(colour), 1.0f);

    // The bands at both edges, each the formula's height for the screen; skip in the y = 0 band.
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // The height comes from the screen's size, while the bars' places are checked against the
    // effects frame's own size. The tolerance of 0.51 leaves room for edges rounded to whole
    // units.
    const float e = GmCinematicBarHeight(screen.x, screen.y);
    Coord2f pos, size;
    FrameGetRect(m_fx, &pos, &size, nullptr, nullptr);
    const Rect2f bottom = Rect(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM)), top = Rect(Child(GM_CINEMATIC_CHILD_BAR_TOP));
    EXPECT_NEAR(bottom.y0, 0, 0.01f);
    EXPECT_NEAR(bottom.y1, e, 0.51f);
    EXPECT_NEAR(top.y0, size.y - e, 0.51f);
    EXPECT_NEAR(top.y1, size.y, 0.01f);
    EXPECT_NEAR(bottom.x1 - bottom.x0, size.x, 0.01f);
    const Rect2f button = Rect(skip);
    EXPECT_NEAR(button.x1, size.x, 0.51f);
    EXPECT_NEAR(button.y0, 0, 0.51f);
    BOOL active = FALSE, skippable = FALSE;
    GmCinematicGetState(m_fx, &active, &skippable);
    EXPECT_TRUE(active && skippable);

    Post(UI_MSG_CINEMATIC_END);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP) || Child(GM_CINEMATIC_CHILD_SKIP_COUNT));
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM) || Child(GM_CINEMATIC_CHILD_BAR_TOP));
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_LABEL));
    // The black frame must be the same one as before the end: it is kept and faded out, not
    // replaced.
    ASSERT_EQ(Child(GM_CINEMATIC_CHILD_COLOUR), colour);
    // With the tick above, 320 ms have passed since the end and the fade must be under way; the
    // next run brings it to 720 ms, by which time the frame must be gone.
    Run(0.3f);
    EXPECT_GT(FrameGetOpacity(colour), 0.0f);
    EXPECT_LT(FrameGetOpacity(colour), 1.0f);
    Run(0.4f);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
    GmCinematicGetState(m_fx, &active, &skippable);
    EXPECT_FALSE(active || skippable);
}

TEST_F(GmCinematicTest, AResumedCinematicKeepsTheSceneAndItsLabel) {
    Create();
    const UiMsgCinematicTitle title = {TextEncodeId(5), TextEncodeId(6), 9999};
    Start(1);
    // A resumed start makes no title of its own, so the label comes from this message. Unlike the
    // label of a fresh start, it must survive the end.
    Post(UI_MSG_CINEMATIC_TITLE, &title);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
    const FrameId label = Child(GM_CINEMATIC_CHILD_LABEL);
    ASSERT_TRUE(label);
    Post(UI_MSG_CINEMATIC_END);
    Tick(16);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_LABEL), label);
}

// The server's stray messages: nothing changes and nothing stops.
TEST_F(GmCinematicTest, ASecondStartAndAnEndWithoutAStartChangeNothing) {
    Create();
    // Created before the first stray message so that the warning about it is captured.
    CTestLog log;
    Post(UI_MSG_CINEMATIC_END);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP));
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
    Start(1);
    const FrameId skip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    // Asks for a fresh start on purpose while a resumed one is active: had it been acted on, black
    // and a title would appear, and the skip button might be a new frame.
    Start(0);
    Tick(16);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), skip);
    // The second start was not a fresh one: no black, no title.
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_LABEL));
    EXPECT_TRUE(GmViewSupport::Has(log.Take(), "an end without a start"));
    // The first end closes the running cinematic, the second is the stray one.
    Post(UI_MSG_CINEMATIC_END);
    Post(UI_MSG_CINEMATIC_END);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP));
}

TEST_F(GmCinematicTest, ASecondTextReplacesTheFirstForItsOwnDuration) {
    Create();
    Start(1);
    const UiMsgCinematicText first = {TextEncodeId(11), 5000}, second = {TextEncodeId(12), 1000};
    Post(UI_MSG_CINEMATIC_TEXT, &first);
    Run(0.5f);
    Post(UI_MSG_CINEMATIC_TEXT, &second);
    Tick(16);
    FrameId subtitle = Child(GM_CINEMATIC_CHILD_SUBTITLE);
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(SubtitleText(subtitle), std::u16string(TextEncodeId(12)));
    // Child finds just one frame for a code, so the siblings after it are walked to show that no
    // second subtitle is left beside it.
    FrameId other = FrameGetRelative(m_fx, FRAME_REL_NEXT_SIBLING, subtitle);
    for (; other; other = FrameGetRelative(m_fx, FRAME_REL_NEXT_SIBLING, other))
        EXPECT_NE(FrameGetChildId(other), u32(GM_CINEMATIC_CHILD_SUBTITLE));
    // About 816 ms into the second text's 1000 ms it must still show; the next run reaches about
    // 1120 ms and it must be gone. Had the first text's 5000 ms been kept, it would still be
    // there.
    Run(0.8f);
    EXPECT_TRUE(Child(GM_CINEMATIC_CHILD_SUBTITLE));
    Run(0.3f);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_SUBTITLE));
    // The end takes a subtitle with it.
    Post(UI_MSG_CINEMATIC_TEXT, &first);
    // The first text lasts 5000 ms, so its absence one frame later can only come from the end.
    Post(UI_MSG_CINEMATIC_END);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_SUBTITLE));
}

TEST_F(GmCinematicTest, TheSkipCountShowsWhileSomeoneWantsToSkipAndHidesAtZero) {
    Create();
    Start(1);
    const FrameId count = Child(GM_CINEMATIC_CHILD_SKIP_COUNT);
    const UiMsgCinematicEvent two = {2, 5}, none = {0, 5};
    Post(UI_MSG_CINEMATIC_EVENT, &two);
    EXPECT_TRUE(FrameIsShown(count));
    TArray<char16_t> text;
    CtlTextGetCodedText(count, &text);
    EXPECT_TRUE(GmViewSupport::IsText(text.Ptr(), 756));
    // Compares the whole coded string, so the order of the two numbers counts as well: 2 first,
    // then 5.
    EXPECT_EQ(std::u16string(text.Ptr()), TextEncode(756, TEXT_PARAM_NUM_1, 2, TEXT_PARAM_NUM_2, 5, 0));
    Post(UI_MSG_CINEMATIC_EVENT, &none);
    // At zero the frame is hidden, not destroyed, so the same id is still good.
    EXPECT_FALSE(FrameIsShown(count));
}

// Game message 0x62 goes only while the cinematic client holds a script; the button is spent.
TEST_F(GmCinematicTest, TheSkipButtonAsksOnceAndOnlyWhileAScriptRuns) {
    Create();
    Start(1);
    // Start only told the frame, so the client has no script to skip: the click sends nothing, yet
    // still uses up the button.
    FrameSendMsg(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(m_sent.empty());
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP)));
    Post(UI_MSG_CINEMATIC_END);

    // Goes through the client, which now holds a script and has the frame build a new, enabled
    // button.
    ServerStart();
    Tick(16);
    ASSERT_TRUE(CinematicCliIsPlaying());
    const FrameId skip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    ASSERT_TRUE(skip);
    EXPECT_TRUE(FrameIsEnabled(skip));
    FrameSendMsg(skip, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_sent, std::vector<u32>{0x62});
    EXPECT_FALSE(FrameIsEnabled(skip));
    // skippable begins as TRUE so that the FALSE expected below must have been written by the
    // call.
    BOOL active = FALSE, skippable = TRUE;
    GmCinematicGetState(m_fx, &active, &skippable);
    EXPECT_TRUE(active);
    EXPECT_FALSE(skippable);
    // A start that may not be skipped disables the button at once.
    Post(UI_MSG_CINEMATIC_END);
    Start(1);
    Post(UI_MSG_CINEMATIC_START_EX);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP)));
}

TEST_F(GmCinematicTest, FadesGoToTheColourOverTheirSecondsAndTheDelayFadesBackIn) {
    Create();
    const UiMsgCinematicFade fade = {1.0f, 0xFFFF0000, 7};
    Post(UI_MSG_CINEMATIC_FADE, &fade);
    Tick(16);
    const FrameId colour = Child(GM_CINEMATIC_CHILD_COLOUR);
    ASSERT_TRUE(colour);
    // One 16 ms frame into a fade of one second the opacity is only about 0.016. After the next
    // run it is near 0.51, and after the third, at about 1.12 s, it must have stopped at exactly
    // 1.
    EXPECT_LT(FrameGetOpacity(colour), 0.1f);
    Run(0.5f);
    EXPECT_NEAR(FrameGetOpacity(colour), 0.5f, 0.1f);
    Run(0.6f);
    EXPECT_EQ(FrameGetOpacity(colour), 1.0f);
    const UiMsgCinematicDelay delay = {2.0f};
    Post(UI_MSG_CINEMATIC_DELAY, &delay);
    // 63 frames make 1008 ms, about half of the two seconds, so the opacity is back down near 0.5.
    // The next run passes the two seconds and the frame is removed.
    Run(1.0f);
    EXPECT_NEAR(FrameGetOpacity(colour), 0.5f, 0.1f);
    Run(1.1f);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
    // Seconds that are no number are at once, not an assertion.
    const UiMsgCinematicFade bad = {std::nanf(""), 0xFF000000, 7};
    Post(UI_MSG_CINEMATIC_FADE, &bad);
    // Checked without a tick: the full colour has to be there as soon as the message is handled.
    EXPECT_EQ(FrameGetOpacity(Child(GM_CINEMATIC_CHILD_COLOUR)), 1.0f);
    const UiMsgCinematicDelay badDelay = {-std::numeric_limits<float>::infinity()};
    Post(UI_MSG_CINEMATIC_DELAY, &badDelay);
    Tick(16);
    Tick(16);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_COLOUR));
}

TEST_F(GmCinematicTest, AMapEnteredThroughACinematicStartsBlack) {
    // The extra style bit alone makes the frame begin black; no message is posted.
    Create(FRAME_STYLE_FILL_PARENT | 0x1000);
    ASSERT_TRUE(Child(GM_CINEMATIC_CHILD_COLOUR));
    EXPECT_EQ(FrameGetOpacity(Child(GM_CINEMATIC_CHILD_COLOUR)), 1.0f);
}

TEST_F(GmCinematicTest, ThePrivilegedKeyTogglesTheBarsAndTheServerMessageSetsThem) {
    // Set before Create, so the frame finds the privilege already there when it is made.
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_PRIVILEGED;
    Create();
    PressBarKey();
    // No cinematic was started, so the bars here depend on the key alone.
    EXPECT_TRUE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM) && Child(GM_CINEMATIC_CHILD_BAR_TOP));
    PressBarKey();
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM) || Child(GM_CINEMATIC_CHILD_BAR_TOP));
    const u32 on = 1, off = 0;
    Post(UI_MSG_CINEMATIC_BARS, &on);
    EXPECT_TRUE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM));
    Post(UI_MSG_CINEMATIC_BARS, &off);
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM));

    // Without the privilege the key does nothing, after the flags change too.
    MissionCliGetContext()->playerFlags = 0;
    // Posted after the flags are cleared, so a handler that reads them sees the new value. The
    // bars are off at this point, and a key that still worked would show them.
    Post(UI_MSG_PATH_RESYNC);
    PressBarKey();
    EXPECT_FALSE(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM));
}

}  // namespace gm_cinematic_test
