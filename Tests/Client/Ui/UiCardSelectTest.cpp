// The card carousel on the recording device: arc positions, the scroll limit and edge scrolling,
// selection passing, clicks, keys, the fade-in's sounds and the draw list, with fixed frame times.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Ui/UiCardSelect.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/Client/Ui/UiSoundLine.h"
#include "Tests/FrameTestHost.h"
#include "Tests/StringFileMaker.h"
#include "Tests/TestSupport.h"

namespace ui_card_select_test {

// Exercises the carousel from outside: messages, forwarded clicks and keys and a moved pointer go
// in, and the checks read back state, card flags, sounds and notifications. A react hook on the
// parent frame copies notifications into m_notes, so a test can compare what was announced with
// what the carousel now holds. The geometry tests call the path functions directly and need no
// frame. In the others Create comes first, and Run must pass enough frames before positions, fades
// or scrolling are read. The constant is the eye's z, from which Aim measures a card's depth.
constexpr float kEyeZ = -1.3032253f;

struct Note {
    u32 code;
    u32 first;   // activate or under-mouse word; the index for code 8
    u32 second;  // the index for codes 6 and 7
};

// The parent frame fills the screen and the carousel is its child, so notifications arrive at
// m_parent. Create must run before Send, State or Card, which act on m_carousel.
class UiCardSelectTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        SndResetForTest();
        // Empties the log, so later counts cover just this test's sounds.
        SndTakeLog();
        u32 pixels[16];
        for (u32 i = 0; i < 16; ++i)
            pixels[i] = 0xFF000000u | (i * 0x111111u);
        const Coord2u dims = {4, 4};
        void *levels[1] = {pixels};
        HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
        const unsigned op = 0;
        const u32 flags = 0x180;
        m_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x100, 0);
        HandleClose(texture);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY)
                Record(static_cast<const FrameMsgNotify *>(data));
            return 0;
        };
        m_parent = Make(0, FRAME_STYLE_FILL_PARENT);
    }
    void TearDown() override {
        // Goes before the count, since destroying the parent takes the carousel and its cards with
        // it; the material is closed after them.
        FrameDestroy(m_parent);
        EXPECT_EQ(UiCardSelectLiveCardsForTest(), 0u);
        HandleClose(m_material);
        SndResetForTest();
        FrameTestHost::TearDown();
    }
    void Record(const FrameMsgNotify *n) {
        // A click on a disabled card carries the index in the data pointer itself, so it must not
        // be read as a notice.
        if (n->notifyId == UI_CARD_SELECT_NOTIFY_DISABLED_CLICK) {
            m_notes.push_back({n->notifyId, u32(uintptr_t(n->notifyData)), 0});
        } else if (n->notifyId == UI_CARD_SELECT_NOTIFY_LIT || n->notifyId == UI_CARD_SELECT_NOTIFY_SELECTED) {
            auto *notice = static_cast<UiCardSelectNotice *>(n->notifyData);
            m_notes.push_back({n->notifyId, notice->activate, notice->index});
            // Answers inside the notification: the carousel reads activate back after the call,
            // and a set word keeps the highlight where it was.
            if (n->notifyId == UI_CARD_SELECT_NOTIFY_SELECTED && m_keepHighlight)
                notice->activate = 1;
        }
    }
    std::vector<Note> Notes(u32 code) {
        std::vector<Note> out;
        for (const Note &note : m_notes)
            if (note.code == code)
                out.push_back(note);
        return out;
    }

    // Adds cards that all share one material. visible sets the spacing on the arc, 1 / (visible -
    // 1) between neighbours, so the default of 4 puts them a third apart.
    FrameId Create(u32 cards, u32 visible = 4) {
        m_params = {0.6f, 0.6f, -0.2f, 0, 1.0f, visible};
        m_carousel = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 2, UiCardSelectProc, &m_params, nullptr);
        for (u32 i = 0; i < cards; ++i) {
            UiCardSelectCard card = {1, m_material, {0, 0, 1, 1}};
            Send(UI_CARD_SELECT_MSG_ADD, &card);
        }
        return m_carousel;
    }
    int Send(u32 msgId, void *data = nullptr) {
        // Starts at 0, so a message that leaves the result alone reads as 0.
        int result = 0;
        FrameSendMsg(m_carousel, msgId, data, &result);
        return result;
    }
    int SendIndex(u32 msgId, u32 index) { return Send(msgId, &index); }
    UiCardSelectState State() {
        UiCardSelectState state = {};
        EXPECT_TRUE(UiCardSelectGetStateForTest(m_carousel, &state));
        return state;
    }
    UiCardSelectCardState Card(u32 index) {
        UiCardSelectCardState card = {};
        EXPECT_TRUE(UiCardSelectGetCardForTest(m_carousel, index, &card));
        return card;
    }
    void Run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i)
            Tick(16);
    }
    // The carousel's -1..1 point over a card's centre as it stands after the fade.
    Coord2f Aim(u32 index) {
        const UiCardSelectState s = State();
        const UiCardSelectCardState c = Card(index);
        Rect2f client;
        FrameGetClientRect(m_carousel, &client);
        const float aspect = (client.x1 - client.x0) / (client.y1 - client.y0);
        // Undoes the projection: at a given depth the view's half width is depth * tan(fieldOfView
        // / 2) and its half height is that over the aspect. With an aspect of 4 / 3 the half
        // height is three quarters of the half width.
        const float tanX = tanf(s.fieldOfView / 2), depth = c.position.z - kEyeZ;
        return {c.position.x / (depth * tanX), c.position.y / (depth * tanX / aspect)};
    }
    // Hands the button message straight to the carousel with the point in it, so the host's
    // pointer stays where it is. The card needs a position first, hence some frames must have run.
    void ClickCard(u32 index, u32 doubleClick = 0) {
        const Coord2f at = Aim(index);
        FrameMsgMouse mouse = {0, doubleClick, at.x, at.y, 1, 1, 0};
        FrameForwardMsg(m_carousel, FRAME_MSG_MOUSE_BUTTON, &mouse, nullptr);
    }
    // The mouse over the carousel at a -1..1 x, halfway up.
    void MouseAt(float x) {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        // Maps -1..1 to the screen: -0.95 falls at 2.5% of the width, 0.95 at 97.5%.
        MoveTo((x + 1) / 2 * screen.x, screen.y / 2);
    }

    HGrMaterial m_material = nullptr;
    FrameId m_parent = 0, m_carousel = 0;
    UiCardSelectParams m_params = {};
    std::vector<Note> m_notes;
    bool m_keepHighlight = false;
};

TEST(UiCardSelectGeometry, ArcPositionsAndScrollLimits) {
    // The expected values fit t = 0.5 + (index - (count - 1) / 2) / (visible - 1) + scroll, with 0
    // and 1 the ends of the arc. Card 2 of 6 in 4 with scroll 0.25 gives 0.5 - 0.5 / 3 + 0.25 = 7
    // / 12.
    struct Case {
        u32 index, count, visible;
        float scroll, t;
    } const positions[] = {
        {0, 2, 4, 0, 1.0f / 3}, {1, 2, 4, 0, 2.0f / 3},  {0, 6, 4, 0, -1.0f / 3}, {5, 6, 4, 0, 4.0f / 3},
        {1, 6, 4, 0, 0},        {4, 6, 4, 0, 1},         {0, 1, 5, 0, 0.5f},      {2, 6, 4, 0.25f, 7.0f / 12},
        {0, 3, 2, 0, -0.5f},    {2, 3, 2, 0, 1.5f},
    };
    for (const Case &c : positions)
        EXPECT_NEAR(UiCardSelectArcPos(c.index, c.count, c.visible, c.scroll), c.t, 1e-6f)
            << c.index << " of " << c.count << " in " << c.visible;
    // The limits fit ((count - visible) / 2 + 1.5) / (visible - 1): 6 in 4 gives 2.5 / 3 and 3 in
    // 4 gives 1 / 3. The rows with fewer than visible - 1 cards, 2 in 4 and 4 in 8, do not scroll.
    struct Limit {
        u32 count, visible;
        float limit;  // negative: no scrolling
    } const limits[] = {{2, 4, -1}, {3, 4, 1.0f / 3}, {6, 4, 2.5f / 3}, {10, 10, 1.5f / 9}, {4, 8, -1}, {1, 2, 1}};
    for (const Limit &l : limits)
        EXPECT_NEAR(UiCardSelectScrollLimit(l.count, l.visible), l.limit, 1e-6f) << l.count << " in " << l.visible;
}

TEST(UiCardSelectGeometry, PathPassesThroughItsPoints) {
    const UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1, 6};
    TArray<Coord3f> points;
    UiCardSelectArcPoints(&params, 2, &points);
    ASSERT_EQ(points.Count(), 5u);
    // e = 0.3 + 1, f = 0.2 e: a half ellipse from -e to e, deepest at the middle.
    EXPECT_NEAR(points[0].x, -1.3f, 1e-6f);
    EXPECT_NEAR(points[4].x, 1.3f, 1e-5f);
    EXPECT_NEAR(points[2].z, 0.26f - 0.2f, 1e-6f);
    for (unsigned j = 0; j < 5; ++j) {
        Coord3f position, tangent;
        // Five points make four segments, so j / 4 lands on point j.
        UiCardSelectPathEval(points.Ptr(), 5, float(j) / 4, &position, &tangent);
        EXPECT_NEAR(position.x, points[j].x, 1e-5f) << j;
        EXPECT_NEAR(position.z, points[j].z, 1e-5f) << j;
    }
    // Between the points the tangent is the derivative of the position by the segment parameter.
    Coord3f position, tangent, before, after, unused;
    // 0.4 * 4 = 1.6 puts t inside the second segment, and a step of 0.001 stays within it, so the
    // difference does not straddle a joint.
    const float t = 0.4f, h = 1e-3f;
    UiCardSelectPathEval(points.Ptr(), 5, t, &position, &tangent);
    UiCardSelectPathEval(points.Ptr(), 5, t - h, &before, &unused);
    UiCardSelectPathEval(points.Ptr(), 5, t + h, &after, &unused);
    // The difference is taken by t, which covers four segments as it goes from 0 to 1, hence the
    // division by 4.
    EXPECT_NEAR(tangent.x, (after.x - before.x) / (2 * h) / 4, 1e-3f);
    EXPECT_NEAR(tangent.z, (after.z - before.z) / (2 * h) / 4, 1e-3f);
    EXPECT_GT(tangent.x, 0);

    // Two visible cards: one point, every card on it, and no division by zero.
    const UiCardSelectParams two = {0.6f, 0.6f, -0.2f, 0, 1, 2};
    UiCardSelectArcPoints(&two, 2, &points);
    // The array held five points until now, so a count of one also shows that it is refilled and
    // not added to.
    ASSERT_EQ(points.Count(), 1u);
    EXPECT_FALSE(std::isnan(points[0].x) || std::isnan(points[0].z));
    for (float t : {0.0f, 0.5f, 1.0f}) {
        UiCardSelectPathEval(points.Ptr(), 1, t, &position, &tangent);
        EXPECT_EQ(position.x, points[0].x);
        EXPECT_EQ(tangent.x, 0.0f);
    }
    points.Free();
}

TEST(UiCardSelectGeometry, GlowPixels) {
    u32 pixels[32 * 32];
    UiCardSelectGlowPixels(pixels);
    EXPECT_EQ(pixels[16 * 32 + 16], 0xFFC8C8C8u);  // centre: grey 200
    EXPECT_EQ(pixels[0], 0xFF000000u);             // corner
    // This pixel is 8 of 16 from the centre, and 200 / 4 = 50 = 0x32; the corner, at about 1.41
    // radii, is past the edge and black.
    EXPECT_EQ(pixels[16 * 32 + 8], 0xFF323232u);   // r = 0.5: 200 x 0.25
    EXPECT_EQ(pixels[8 * 32 + 16], 0xFF323232u);
    for (u32 p : pixels)
        EXPECT_EQ(p >> 24, 0xFFu);
}

TEST_F(UiCardSelectTest, TwoCardsSitAtAThirdAndTwoThirdsAndNeverScroll) {
    Create(2);
    Run(2);
    EXPECT_NEAR(Card(0).arcPos, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(Card(1).arcPos, 2.0f / 3, 1e-6f);
    EXPECT_EQ(SendIndex(UI_CARD_SELECT_MSG_IS_ON_ARC, 0), 1);
    EXPECT_EQ(SendIndex(UI_CARD_SELECT_MSG_IS_ON_ARC, 1), 1);
    MouseAt(-0.95f);
    Run(60);
    EXPECT_EQ(State().scroll, 0.0f);
    EXPECT_EQ(State().scrollTarget, 0.0f);
}

TEST_F(UiCardSelectTest, ScrollingWaitsToSettleAndStopsAtTheLimit) {
    Create(6);
    Run(2);
    // Cards 0 and 5 sit at -1/3 and 4/3. Cards 1 and 4 sit exactly at 0 and 1, so the ends count
    // as on the arc.
    const int onArc[6] = {0, 1, 1, 1, 1, 0};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(SendIndex(UI_CARD_SELECT_MSG_IS_ON_ARC, i), onArc[i]) << i;
    const float limit = 2.5f / 3;

    // Bringing card 5 into view aims past the limit; the aim is held at -L and, while the row
    // moves, the mouse at the left edge adds nothing.
    SendIndex(UI_CARD_SELECT_MSG_SELECT, 5);
    // Selecting by message announces nothing; the notifications come from clicks, keys and a
    // selection passed on by disabling.
    EXPECT_TRUE(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).empty());
    MouseAt(-0.95f);
    Run(1);
    EXPECT_NEAR(State().scrollTarget, -limit, 1e-6f);
    Run(20);
    EXPECT_NEAR(State().scrollTarget, -limit, 1e-6f);
    EXPECT_GT(State().scroll, -limit);
    // Once settled within 0.001, the edge scrolls the row the other way, up to +L.
    Run(400);
    EXPECT_NEAR(State().scroll, limit, 1e-6f);
    // Exact equality: the scroll ends on its target and does not merely approach it.
    EXPECT_EQ(State().scroll, State().scrollTarget);
    // At +L card 0 is at -1/3 + 5/6 = 1/2, the middle of the arc, and card 5 is far off it at
    // 13/6.
    EXPECT_EQ(SendIndex(UI_CARD_SELECT_MSG_IS_ON_ARC, 0), 1);
    EXPECT_EQ(SendIndex(UI_CARD_SELECT_MSG_IS_ON_ARC, 5), 0);
    // The right edge goes back down to -L.
    MouseAt(0.95f);
    Run(400);
    EXPECT_NEAR(State().scroll, -limit, 1e-6f);
}

TEST_F(UiCardSelectTest, DisablingPassesTheSelectionOnEnablingNeverMovesIt) {
    Create(4);
    SendIndex(UI_CARD_SELECT_MSG_SELECT, 1);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 1);
    SndTakeLog();
    // The selected card loses its place to the next enabled one, which brings one notification
    // without activate and one sound.
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 1);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 2);
    ASSERT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 1u);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED)[0].first, 0u);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED)[0].second, 2u);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_SELECT), 1u);
    EXPECT_EQ(Card(2).flags & (UI_CARD_SELECTED | UI_CARD_ENABLED), UI_CARD_SELECTED | UI_CARD_ENABLED);
    EXPECT_EQ(Card(1).flags & (UI_CARD_SELECTED | UI_CARD_ENABLED), 0u);

    // Disabling the selection wraps past the end to the next enabled card.
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 3);
    // Card 3 went first, so that from card 2 the search finds 3 disabled, wraps, and stops at 0.
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 2);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 0);
    // With none enabled the selection stays.
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 0);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 0);
    // Two in all, for 1 to 2 and 2 to 0; disabling card 3, which was not selected, and card 0, the
    // last enabled, sent none.
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 2u);
    for (u32 i : {3u, 1u, 0u})
        SendIndex(UI_CARD_SELECT_MSG_ENABLE, i);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 0);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 2u);

    // An index past the count is refused with a log line and changes nothing.
    for (u32 msg : {UI_CARD_SELECT_MSG_DISABLE, UI_CARD_SELECT_MSG_ENABLE, UI_CARD_SELECT_MSG_SELECT,
                    UI_CARD_SELECT_MSG_IS_ON_ARC})
        EXPECT_EQ(SendIndex(msg, 4), 0) << msg;
    UiCardSelectMaterial material = {9, m_material};
    Send(UI_CARD_SELECT_MSG_SET_MATERIAL, &material);
    UiCardSelectLabel label = {7, 0, 0, u"x"};
    Send(UI_CARD_SELECT_MSG_SET_LABEL, &label);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 0);
    EXPECT_EQ(Card(0).flags & UI_CARD_ENABLED, UI_CARD_ENABLED);
}

TEST_F(UiCardSelectTest, ClicksSelectEnabledCardsAndReportDisabledOnes) {
    Create(2);
    // About 2.4 seconds at 16 ms: the fade must be over, as Aim uses the cards' settled places.
    Run(150);
    SndTakeLog();
    ClickCard(1);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 1);
    ASSERT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 1u);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED)[0].second, 1u);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_SELECT), 1u);
    EXPECT_TRUE(Card(1).flags & UI_CARD_SELECTED);

    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 0);
    ClickCard(0);
    ASSERT_EQ(Notes(UI_CARD_SELECT_NOTIFY_DISABLED_CLICK).size(), 1u);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_DISABLED_CLICK)[0].first, 0u);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 1);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_SELECT), 0u);

    // A double click carries the activate word; the highlight then stays where it was.
    SendIndex(UI_CARD_SELECT_MSG_ENABLE, 0);
    ClickCard(0, 1);
    ASSERT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 2u);
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED)[1].first, 1u);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 0);
    // The selection and the highlight are separate: GET_SELECTION answers 0 while UI_CARD_SELECTED
    // is still on card 1.
    EXPECT_TRUE(Card(1).flags & UI_CARD_SELECTED);
    // So does a parent that sets it.
    m_keepHighlight = true;
    ClickCard(1);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), 1);
    EXPECT_FALSE(Card(0).flags & UI_CARD_SELECTED);
    // Between the cards nothing happens.
    const size_t notes = m_notes.size();
    FrameMsgMouse gap = {0, 0, 0, 0.9f, 1, 1, 0};
    FrameForwardMsg(m_carousel, FRAME_MSG_MOUSE_BUTTON, &gap, nullptr);
    EXPECT_EQ(m_notes.size(), notes);
}

TEST_F(UiCardSelectTest, KeysStepOverDisabledCardsAndWrap) {
    Create(4);
    FrameMsgKey none = {30, 0, 0};
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 1);
    // 30 and 31 step forward, 28 and 29 back. From 0 the step forward passes disabled card 1 to 2,
    // from 3 it wraps to 0, and from 2 the step back reaches 0.
    struct Step {
        u32 key;
        int selection;
    } const steps[] = {{30, 0}, {31, 2}, {30, 3}, {30, 0}, {28, 3}, {29, 2}, {28, 0}};
    for (const Step &step : steps) {
        FrameMsgKey key = {step.key, 0, 0};
        FrameForwardMsg(m_carousel, FRAME_MSG_KEY_DOWN, &key, nullptr);
        EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), step.selection) << step.key;
    }
    EXPECT_EQ(Notes(UI_CARD_SELECT_NOTIFY_SELECTED).size(), 7u);
    // Without cards a key does nothing.
    Send(UI_CARD_SELECT_MSG_CLEAR);
    FrameForwardMsg(m_carousel, FRAME_MSG_KEY_DOWN, &none, nullptr);
    EXPECT_EQ(Send(UI_CARD_SELECT_MSG_GET_SELECTION), -1);
    EXPECT_EQ(UiCardSelectLiveCardsForTest(), 0u);
}

TEST_F(UiCardSelectTest, FadeInPlaysEachCardsSoundAndTheReplayPlaysThemAgain) {
    Create(3);
    Run(1);
    EXPECT_EQ(State().fadeStage, 1u);
    EXPECT_EQ(Card(0).fade, 0.0f);
    Run(120);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_APPEAR), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(Card(i).flags & UI_CARD_FADED_IN) << i;
        EXPECT_NEAR(Card(i).fade, 1.0f, 0.01f) << i;
    }
    // The last card starts half a second after the first.
    Send(UI_CARD_SELECT_MSG_REPLAY_FADE);
    EXPECT_EQ(Card(2).fade, 0.0f);
    EXPECT_FALSE(Card(0).flags & UI_CARD_FADED_IN);
    // 20 frames are 320 ms, short of the last card's half-second start, so card 2 is still at
    // zero.
    Run(20);
    EXPECT_GT(Card(0).fade, 0.0f);
    EXPECT_EQ(Card(2).fade, 0.0f);
    Run(100);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_APPEAR), 3u);
}

TEST_F(UiCardSelectTest, DrawListHoldsPicturesFramesAndTheSelectionsBorder) {
    Create(6);
    SendIndex(UI_CARD_SELECT_MSG_SELECT, 2);
    Run(150);
    // Four cards on the arc, each a picture and a frame, and the selection's border.
    EXPECT_EQ(State().drawnModels, 4u * 2 + 1);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(bool(Card(i).flags & UI_CARD_DRAWN), i >= 1 && i <= 4) << i;
    // The selection grows to 1.2.
    EXPECT_NEAR(Card(2).grow, 1.2f, 0.01f);
}

TEST_F(UiCardSelectTest, TwoVisibleCardsShareTheArcsOnePoint) {
    Create(1, 2);
    Run(60);
    EXPECT_NEAR(Card(0).arcPos, 0.5f, 1e-6f);
    EXPECT_FALSE(std::isnan(Card(0).position.x));
    EXPECT_TRUE(Card(0).flags & UI_CARD_DRAWN);
}

TEST_F(UiCardSelectTest, LabelsDecodeAndDecodeAgainAfterALanguageChange) {
    CTestDir dir;
    TextSetDownloadProc([](unsigned) {}, 4);
    const std::u16string strings = TestU16(dir.File("en"));
    const char16_t *paths[] = {strings.c_str()};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    TextSetLanguage(LANGUAGE_ENGLISH);
    TestMakeStringFile(dir.File("en.txt"), dir.File("en"), "0\tutf16\tRoleplay\n1\tutf16\tPvP\n");
    Create(2);
    Run(2);
    const std::u16string coded[2] = {TextEncodeId(0), TextEncodeId(1)};
    for (u32 i = 0; i < 2; ++i) {
        // The second member selects the orientation: card 1 gets 1 and is laid out sideways.
        UiCardSelectLabel label = {i, i, 0, coded[i].c_str()};
        Send(UI_CARD_SELECT_MSG_SET_LABEL, &label);
    }
    EXPECT_TRUE(Card(1).flags & UI_CARD_SIDEWAYS);
    EXPECT_FALSE(Card(0).flags & UI_CARD_SIDEWAYS);
    // Decoding finishes at its own pace, so the test waits for both labels before it counts their
    // text models.
    FrameTestDecodeUntil([&] { return Card(0).labelDecoded && Card(1).labelDecoded; });
    Run(2);
    EXPECT_EQ(Card(0).textModels, 1u);
    EXPECT_GE(Card(1).textModels, 1u);
    // Disabling lays the label out again (its colour); nothing else about it changes.
    SendIndex(UI_CARD_SELECT_MSG_DISABLE, 0);
    EXPECT_TRUE(Card(0).labelDecoded);
    FrameMsgLanguageChanged change = {LANGUAGE_ENGLISH, 0};
    FrameForwardMsg(m_carousel, FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    // The decode may come back at once; either way each label is one line again, not two.
    FrameTestDecodeUntil([&] { return Card(0).labelDecoded && Card(1).labelDecoded; });
    Run(2);
    EXPECT_EQ(Card(0).textModels, 1u);
    EXPECT_EQ(Card(1).textModels, 1u);
}

}  // namespace ui_card_select_test
