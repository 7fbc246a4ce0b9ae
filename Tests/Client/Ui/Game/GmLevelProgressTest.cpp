// The experience bar: the range against the level's bounds (1 of 1 outside them), the level-up
// button driven by the flag preference (a level gain sets it, spending the last attribute point or
// a click clears it), the button's place beside a bar docked at the bottom or the top, the
// measure, and a click on the bar with and without the call-out key.
#include <gtest/gtest.h>

#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmLevelProgress.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmLevelProgressTestNs {

constexpr u32 PLAYER = 5, OWN = 1;

TEST(GmLevelProgressRangeTest, ExperienceOutsideTheLevelShowsAFullBar) {
    const struct {
        u32 xp, start, end, value, range;
    } cases[] = {
        {2500, 2000, 4600, 500, 2600}, {2000, 2000, 4600, 0, 2600}, {4600, 2000, 4600, 2600, 2600},
        {1999, 2000, 4600, 1, 1},      {4601, 2000, 4600, 1, 1},    {7, 7, 7, 1, 1},
    };
    for (const auto &c : cases) {
        u32 value = 0, range = 0;
        GmLevelProgressRange(c.xp, c.start, c.end, &value, &range);
        EXPECT_EQ(value, c.value) << c.xp;
        EXPECT_EQ(range, c.range) << c.xp;
    }
}

class GmLevelProgressTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&m_procs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(MISSION_MAP_GAME, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        m_host = Place(Make(m_parent), 0, 0, 1000, 700);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_host && hdr->msgId == FRAME_MSG_NOTIFY)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        FrameDestroy(m_host);
        AvSetManualTargetForTest(0);
        ReleaseKey148();
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }
    static void SetStat(u32 stat, u32 value) {
        CharCliGetContext()->stat[stat].announced = value;
        u32 index = stat;
        FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, &index, nullptr);
    }
    FrameId MakeBar(float x, float y, float w, float h) {
        m_bar = Place(FrameCreate(m_host, 0, GM_LEVEL_PROGRESS_CHILD_LEVEL, GmLevelProgressProc, nullptr, nullptr), x, y, w, h);
        Tick(16);
        Tick(16);
        return m_bar;
    }
    FrameId Bar() const { return FrameGetChild(m_bar, GM_LEVEL_PROGRESS_CHILD_BAR); }
    FrameId Button() const { return FrameGetChild(m_bar, GM_LEVEL_PROGRESS_CHILD_BUTTON); }
    u32 Current() const { return CtlProgressGetCurrent(Bar()); }
    u32 Max() const {
        u32 max = 0;
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return max;
    }
    static void HoldKey148() {
        u32 remap[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            remap[i] = i;
        remap[20] = 148;
        FrameKeySetRemapTable(FRAME_KEYS, remap);
        EventKeyPayload down = {20, 0, 0};
        EventTrackInput(EVENT_KEY_DOWN, &down);
    }
    static void ReleaseKey148() {
        EventKeyPayload up = {20, 0, 0};
        EventTrackInput(EVENT_KEY_UP, &up);
    }
    void ClickBar() {
        Rect2f rect = {};
        FrameGetScreenRect(Bar(), &rect);
        Click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    }

    static constexpr u32 GM_LEVEL_PROGRESS_CHILD_LEVEL = 79;
    AvCharCliProcs m_procs = GmViewSupport::AgentCharProcs();
    FrameId m_host = 0, m_bar = 0;
    std::vector<u32> m_notes;
};

// Experience within a level moves the bar and leaves the button alone; outside the level's bounds
// the bar is full.
TEST_F(GmLevelProgressTest, TheBarFollowsTheExperience) {
    u32 start = 0, end = 0;
    CharCliExperienceGetSkillBounds(2500, &start, &end);
    ASSERT_LT(start, end);
    CharCliGetContext()->stat[0].announced = 2500;
    MakeBar(0, 0, 400, 20);
    EXPECT_EQ(Current(), 2500 - start);
    EXPECT_EQ(Max(), end - start);
    SetStat(0, start + 1);
    EXPECT_EQ(Current(), 1u);
    EXPECT_FALSE(Button());
    EXPECT_FALSE(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE));
}

// A level gain shows the button; spending the last attribute point hides it; so does a click,
// which also tells the parent.
TEST_F(GmLevelProgressTest, TheButtonFollowsTheFlagPreference) {
    MakeBar(0, 0, 400, 20);
    EXPECT_FALSE(Button());
    SetStat(9, 3);
    EXPECT_TRUE(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE));
    ASSERT_TRUE(Button());
    const u32 spent[2] = {OWN, 2};
    FrameBroadcastMsg(UI_MSG_ATTRIB_POINTS, const_cast<u32 *>(spent), nullptr);
    EXPECT_TRUE(Button());
    const u32 none[2] = {OWN, 0};
    FrameBroadcastMsg(UI_MSG_ATTRIB_POINTS, const_cast<u32 *>(none), nullptr);
    EXPECT_FALSE(Button());

    SetStat(9, 4);
    ASSERT_TRUE(Button());
    m_notes.clear();
    FrameNotify(Button(), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(m_notes, std::vector<u32>{FRAME_NOTIFY_EX});
    EXPECT_FALSE(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE));
    EXPECT_FALSE(Button());

    // Set before the bar exists: the button comes with it.
    FrameDestroy(m_bar);
    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 1);
    MakeBar(0, 0, 400, 20);
    EXPECT_TRUE(Button());
}

// Docked at the bottom the button sits 1 above the bar, at the top 1 below it; at the bar's right
// end in the right half, its left end in the left half, centred on a vertical bar.
TEST_F(GmLevelProgressTest, TheButtonSitsOutsideTheBarAwayFromTheEdge) {
    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 1);
    const struct {
        float x, y, w, h;
        int above;       // 1 above, 0 below
        int alignX;      // 0 left end, 1 right end, 2 centred
    } cases[] = {
        {100, 0, 300, 20, 1, 0},
        {600, 680, 300, 20, 0, 1},
        {100, 300, 20, 200, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        MakeBar(c.x, c.y, c.w, c.h);
        ASSERT_TRUE(Button());
        Coord2f pos = {}, size = {};
        FrameGetRect(Button(), &pos, &size, nullptr, nullptr);
        EXPECT_GT(size.y, 0);
        if (c.above)
            EXPECT_FLOAT_EQ(pos.y, c.h + 1);
        else
            EXPECT_FLOAT_EQ(pos.y, -1 - size.y);
        const float want = c.alignX == 0 ? 0 : c.alignX == 1 ? c.w - size.x : (c.w - size.x) / 2;
        EXPECT_FLOAT_EQ(pos.x, want);
        FrameDestroy(m_bar);
    }
}

TEST_F(GmLevelProgressTest, MeasureKeepsItThin) {
    MakeBar(0, 0, 400, 20);
    const struct {
        float w, h, outW, outH;
    } cases[] = {{400, 100, 400, 32}, {400, 10, 400, 10}, {30, 20, 30, 4}, {20, 300, 20, 300}, {100, 300, 24, 300}};
    for (const auto &c : cases) {
        Coord2f size = {};
        FrameMsgMeasure measure = {{c.w, c.h}, &size};
        FrameDispatch(FrameIdGetObject(m_bar), FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_FLOAT_EQ(size.x, c.outW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(size.y, c.outH) << c.w << "x" << c.h;
    }
}

// A click selects the own character; with key action 148 held it also calls it out.
TEST_F(GmLevelProgressTest, AClickOnTheBarSelectsTheOwnCharacterAndCallsItOutWithTheKey) {
    MakeBar(0, 0, 400, 20);
    ClickBar();
    EXPECT_EQ(AvGetManualTarget(), OWN);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    AvSetManualTargetForTest(0);
    HoldKey148();
    ClickBar();
    EXPECT_EQ(AvGetManualTarget(), OWN);
    const auto sent = GmViewSupport::TakeSentWords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<u32>{34, 2, OWN}));
}

}  // namespace GmLevelProgressTestNs
