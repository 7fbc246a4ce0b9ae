// The mission progress display over the mission client's entries (set in its context as the
// server's messages leave them): map 467's spring against the exact critically damped motion, the
// bar through it and elsewhere with its rate; rows by ADD, UPDATE and REMOVE with their fades; the
// 2048-step scale; captions and stacking by the container's aspect; entries the client does not
// hold or that lack a content text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmMissionProgress.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Support/GmViewHost.h"

namespace GmMissionProgressTestNs {

constexpr float kFrame = 1.0f / 60;

std::vector<std::string> g_log;
void CaptureLog(unsigned, const char16_t *text) {
    g_log.push_back(GmViewSupport::Utf8(text));
}

// What the fill bar was told last, by a class added on top of it.
struct FillSeen {
    int arrows = 0;
    u32 fill = 0, border = 0;
};
FillSeen g_fill;
int RecordFillProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case UI_CTL_FILL_MSG_SET_ARROWS: g_fill.arrows = int(intptr_t(data)); break;
    case UI_CTL_FILL_MSG_SET_FILL_COLOR: g_fill.fill = *static_cast<const u32 *>(data); break;
    case UI_CTL_FILL_MSG_SET_BORDER_COLOR: g_fill.border = *static_cast<const u32 *>(data); break;
    default: break;
    }
    return FrameDefProc(hdr, data, result);
}

// The exact motion of the spring x'' = -w^2 x - 2 w x' from x(0) = d, x'(0) = v.
double Exact(double d, double v, double omega, double t) {
    return (d + (v + omega * d) * t) * std::exp(-omega * t);
}

class GmMissionProgressTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // Past the throttle's memory of the lines earlier tests logged.
        static u32 s_testCount;
        TimeAdvanceContextClock(1000000 + 20000 * ++s_testCount);
        g_log.clear();
        g_fill = {};
        LogAddHandler(CaptureLog);
    }
    void TearDown() override {
        LogRemoveHandler(CaptureLog);
        ClearEntries();
        GmViewHost::TearDown();
    }

    static void ClearEntries() {
        MissionCliContext *c = MissionCliGetContext();
        for (MissionProgressBar &bar : c->progressBars)
            bar = MissionProgressBar{};
        c->progressOrder.clear();
    }

    // An entry as the mission client holds it after the server's add.
    static void SetEntry(u32 id, const char16_t *text1, float value, float rate = 0, const char16_t *text2 = u"",
                         i32 kind = 0, u32 fill = 0xFF00FF00, u32 border = 0xFF0000FF) {
        MissionCliContext *c = MissionCliGetContext();
        MissionProgressBar &bar = c->progressBars[id];
        bar = MissionProgressBar{TRUE, kind, fill, border, text1, text2, rate, value};
        c->progressOrder.push_back(id);
    }
    static void Post(u32 msg, u32 id) {
        WorldUiPost(msg, &id);
    }
    FrameId MakeContainer(float w, float h, float x = 0, float y = 0) {
        m_container = FrameCreate(m_parent, 0, 84, GmMissionProgressProc, nullptr, u"MissionProgress");
        Place(m_container, x, y, w, h);
        return m_container;
    }
    FrameId Row(u32 id) const { return FrameGetChild(m_container, id); }
    FrameId Bar(u32 id) const { return FrameGetChild(Row(id), GM_MISSION_PROGRESS_ROW_BAR); }
    FrameId Control(u32 id) const { return FrameGetChild(Bar(id), GM_MISSION_PROGRESS_BAR_CONTROL); }
    u32 Current(u32 id) const { return CtlProgressGetCurrent(Control(id)); }
    static void UpdateTick(FrameId bar, float dt) {
        FrameMsgUpdateTick tick = {dt, dt};
        FrameForwardMsg(bar, FRAME_MSG_UPDATE_TICK, &tick, nullptr);
    }
    // Loop steps of the fixed clock, ms each.
    void Run(unsigned steps, u32 ms = 16) {
        for (unsigned i = 0; i < steps; ++i)
            Tick(ms);
    }

    FrameId m_container = 0;
};

TEST(GmMissionProgressSpring, FollowsTheExactCriticallyDampedMotionWithoutOvershoot) {
    // {start offset from the target, start velocity}; from rest the motion never crosses the target.
    const struct {
        float diff, velocity;
        bool fromRest;
    } cases[] = {{1, 0, true}, {-1, 0, true}, {0.35f, 0, true}, {0.5f, 2, false}, {1, -3, false}};
    const double omega = 2 / GM_MISSION_PROGRESS_SMOOTH_TIME;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.diff << " " << c.velocity);
        const float target = 0.25f;
        float shown = target + c.diff, velocity = c.velocity;
        for (unsigned n = 1; n <= 300; ++n) {
            GmMissionProgressSpringStep(GM_MISSION_PROGRESS_SMOOTH_TIME, kFrame, target, &shown, &velocity);
            const double exact = Exact(c.diff, c.velocity, omega, n / 60.0);
            ASSERT_NEAR(shown - target, exact, 1e-5) << "frame " << n;
            if (c.fromRest) {
                ASSERT_GE((shown - target) * c.diff, 0.0f) << "frame " << n;
            }
        }
        EXPECT_NEAR(shown, target, 1e-4);
    }
}

TEST_F(GmMissionProgressTest, InMap467TheBarLagsTheServerValueAndSettles) {
    MissionCliGetContext()->mission = GM_MISSION_PROGRESS_SMOOTH_MAP;
    SetEntry(3, u"\x0101", 0.75f, 0.5f);
    MakeContainer(400, 100);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 3);
    ASSERT_TRUE(Row(3));
    EXPECT_EQ(Current(3), 0u);   // starts empty, no rate
    float shown = 0, velocity = 0;
    u32 last = 0;
    for (unsigned n = 0; n < 240; ++n) {
        UpdateTick(Bar(3), kFrame);
        GmMissionProgressSpringStep(GM_MISSION_PROGRESS_SMOOTH_TIME, kFrame, 0.75f, &shown, &velocity);
        ASSERT_EQ(Current(3), GmMissionProgressScale(shown)) << "frame " << n;
        ASSERT_GE(Current(3), last);
        ASSERT_LE(Current(3), 1536u);
        last = Current(3);
    }
    EXPECT_GE(last, 1535u);
    // A server update moves the target; the bar turns back towards it.
    MissionCliGetContext()->progressBars[3].value = 0.25f;
    Post(UI_MSG_MISSION_PROGRESS_UPDATE, 3);
    for (unsigned n = 0; n < 300; ++n)
        UpdateTick(Bar(3), kFrame);
    EXPECT_NEAR(double(Current(3)), 512.0, 1.0);
}

TEST_F(GmMissionProgressTest, ElsewhereTheBarJumpsToTheValueThenAdvancesByTheRate) {
    MissionCliGetContext()->mission = 1;
    SetEntry(5, u"\x0101", 0.25f, 0.5f, u"", -2, 0xFF112233, 0xFF445566);
    MakeContainer(400, 100);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 5);
    EXPECT_EQ(Current(5), 512u);
    Run(63);   // about a second of the fixed clock
    EXPECT_NEAR(double(Current(5)), 512.0 + 1024.0 * 63 * 16 / 1000, 40.0);
    // The style and colours go to the fill bar with each refresh.
    FrameAddClass(Control(5), RecordFillProc, 0);
    Post(UI_MSG_MISSION_PROGRESS_UPDATE, 5);
    EXPECT_EQ(g_fill.arrows, -2);
    EXPECT_EQ(g_fill.fill, 0xFF112233u);
    EXPECT_EQ(g_fill.border, 0xFF445566u);
    EXPECT_EQ(Current(5), 512u);   // the server's value again
}

TEST_F(GmMissionProgressTest, ValuesOnThe2048StepScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        u32 steps;
    } cases[] = {{-0.5f, 0}, {0, 0}, {0.5f, 1024}, {1.0f / 3, 683}, {1, 2048}, {1.5f, 2048}, {nan, 0}};
    MakeContainer(400, 100);
    SetEntry(1, u"\x0101", 0);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GmMissionProgressScale(c.value), c.steps);
        // Past the client's own clamp, as a later client might leave it.
        MissionCliGetContext()->progressBars[1].value = c.value;
        Post(UI_MSG_MISSION_PROGRESS_UPDATE, 1);
        EXPECT_EQ(Current(1), c.steps);
    }
}

TEST_F(GmMissionProgressTest, AddUpdateRemoveAndTheFades) {
    MakeContainer(400, 100);
    SetEntry(2, u"\x0101", 0.5f, 0, u"\x0102");
    Post(UI_MSG_MISSION_PROGRESS_ADD, 2);
    const FrameId row = Row(2);
    ASSERT_TRUE(row);
    EXPECT_EQ(FrameGetOpacity(row), 0.0f);
    EXPECT_TRUE(FrameHasTip(row));
    TArray<char16_t> caption;
    CtlTextGetCodedText(FrameGetChild(row, GM_MISSION_PROGRESS_ROW_CAPTION), &caption);
    EXPECT_EQ(std::u16string(caption.Ptr()), u"\x0101");
    Run(8);   // 0.128 s of 0.2
    const float halfway = FrameGetOpacity(row);
    EXPECT_GT(halfway, 0.0f);
    EXPECT_LT(halfway, 1.0f);
    // A second ADD keeps the one row and goes on from where the fade is.
    Post(UI_MSG_MISSION_PROGRESS_ADD, 2);
    EXPECT_EQ(Row(2), row);
    EXPECT_GE(FrameGetOpacity(row), halfway);
    Run(20);
    EXPECT_EQ(FrameGetOpacity(row), 1.0f);

    // UPDATE for another entry leaves the caption; for its own it takes the new text.
    MissionCliGetContext()->progressBars[2].text1 = u"\x0103";
    Post(UI_MSG_MISSION_PROGRESS_UPDATE, 7);
    CtlTextGetCodedText(FrameGetChild(row, GM_MISSION_PROGRESS_ROW_CAPTION), &caption);
    EXPECT_EQ(std::u16string(caption.Ptr()), u"\x0101");
    Post(UI_MSG_MISSION_PROGRESS_UPDATE, 2);
    CtlTextGetCodedText(FrameGetChild(row, GM_MISSION_PROGRESS_ROW_CAPTION), &caption);
    EXPECT_EQ(std::u16string(caption.Ptr()), u"\x0103");

    // REMOVE fades it out over 0.4 s; an ADD on the way brings it back for good.
    Post(UI_MSG_MISSION_PROGRESS_REMOVE, 2);
    Run(10);
    EXPECT_LT(FrameGetOpacity(row), 1.0f);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 2);
    Run(60);
    ASSERT_EQ(Row(2), row);
    EXPECT_TRUE(FrameIsValid(row));
    EXPECT_EQ(FrameGetOpacity(row), 1.0f);

    // REMOVE to the end: the row is gone. REMOVE without a row does nothing.
    Post(UI_MSG_MISSION_PROGRESS_REMOVE, 2);
    Run(30);
    EXPECT_FALSE(Row(2));
    Post(UI_MSG_MISSION_PROGRESS_REMOVE, 2);
    Post(UI_MSG_MISSION_PROGRESS_REMOVE, 9);
    Run(2);
    EXPECT_FALSE(FrameGetRelative(m_container, FRAME_REL_FIRST_SIBLING, 0));
}

TEST_F(GmMissionProgressTest, EntriesWithoutARecordOrAContentTextMakeNoRow) {
    MakeContainer(400, 100);
    SetEntry(4, u"", 0.5f);   // the client keeps an empty text as none
    Post(UI_MSG_MISSION_PROGRESS_ADD, 4);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 6);   // not held
    Post(UI_MSG_MISSION_PROGRESS_ADD, 40);  // past the client's ids
    SetEntry(8, u"abc", 0.5f);              // not a coded text
    Post(UI_MSG_MISSION_PROGRESS_ADD, 8);
    EXPECT_FALSE(FrameGetRelative(m_container, FRAME_REL_FIRST_SIBLING, 0));
    EXPECT_TRUE(GmViewSupport::Has(g_log, "progress entry 4 has no content text (progressData.codedContentText)"));
    EXPECT_TRUE(GmViewSupport::Has(g_log, "progress entry 8's content text is not a coded text"));
    // A tooltip that is not a coded text is left out; the row stays.
    SetEntry(9, u"\x0101", 0.5f, 0, u"abc");
    Post(UI_MSG_MISSION_PROGRESS_ADD, 9);
    ASSERT_TRUE(Row(9));
    EXPECT_FALSE(FrameHasTip(Row(9)));
    EXPECT_TRUE(GmViewSupport::Has(g_log, "progress entry 6 is not known (success)"));
    // A row whose entry loses its text keeps its caption.
    SetEntry(1, u"\x0101", 0.5f);
    Post(UI_MSG_MISSION_PROGRESS_ADD, 1);
    MissionCliGetContext()->progressBars[1].text1.clear();
    Post(UI_MSG_MISSION_PROGRESS_UPDATE, 1);
    TArray<char16_t> caption;
    CtlTextGetCodedText(FrameGetChild(Row(1), GM_MISSION_PROGRESS_ROW_CAPTION), &caption);
    EXPECT_EQ(std::u16string(caption.Ptr()), u"\x0101");
}

TEST_F(GmMissionProgressTest, CaptionsAndStackingByTheContainersAspect) {
    const struct {
        float w, h, x, y;
        bool wide;
    } cases[] = {
        {400, 100, 0, 0, true},      // lower left: stacked from the bottom edge up, at the left
        {400, 100, 600, 600, true},  // upper right: from the top edge down, at the right
        {100, 400, 0, 0, false},     // lower left: side by side from the left, at the bottom
        {100, 400, 900, 300, false}, // upper right: from the right edge leftwards, at the top
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
        SetEntry(1, u"\x0101", 0.5f);
        SetEntry(2, u"\x0102", 0.5f);
        MakeContainer(c.w, c.h, c.x, c.y);
        Post(UI_MSG_MISSION_PROGRESS_ADD, 1);
        Post(UI_MSG_MISSION_PROGRESS_ADD, 2);
        Run(3);
        Coord2f pos[2], size[2];
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(FrameIsShown(FrameGetChild(Row(i + 1), GM_MISSION_PROGRESS_ROW_CAPTION)), c.wide);
            FrameGetRect(Row(i + 1), &pos[i], &size[i], nullptr, nullptr);
        }
        const bool upperRight = c.x > 0;
        if (c.wide) {
            EXPECT_GT(size[0].x, size[0].y);
            EXPECT_EQ(pos[0].x, upperRight ? c.w - size[0].x : 0);
            EXPECT_EQ(pos[0].y, upperRight ? c.h - size[0].y : 0);
            EXPECT_EQ(pos[1].y, upperRight ? pos[0].y - 3 - size[1].y : size[0].y + 3);
        } else {
            EXPECT_EQ(size[0].x, 16);
            EXPECT_EQ(size[0].y, c.h);
            EXPECT_EQ(pos[0].x, upperRight ? c.w - 16 : 0);
            EXPECT_EQ(pos[1].x, upperRight ? c.w - 16 - 2 - 16 : 16 + 2);
        }
        FrameDestroy(m_container);
        ClearEntries();
    }
}

}  // namespace GmMissionProgressTestNs
