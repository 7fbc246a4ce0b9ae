// The skill progress icon (its bar's time, its layout by shape and screen half, durations from the
// server clamped), the skill monitor (warm-ups shown for the selected target, lists fading on a
// target change, entries expiring, counters wrapping, a click calling the skill out, bad notices
// dropped) and the warm-up bar (only the own character's warm-ups of 1.5 s or more).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkMonitor.h"
#include "Client/World/World.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmSkMonitorTestNs {

// Each test builds the real monitor, warm-up bar or progress icon over a small agent world, posts
// the messages the game would post, lets test time pass and reads the result back. Results are
// read through child frame codes, queries to the progress icon, opacities and the words that reach
// the send sink. The manual target decides which agent's list is visible, so tests set it before
// they build the monitor or change it through Select. SetUp must have made the agents and picked
// the two skills before any of this works.
constexpr u32 PLAYER = 5;
// OWN and OTHER get agents in SetUp. THIRD never does: it serves only as the id of a target for
// which no list exists.
constexpr u32 OWN = 1, OTHER = 2, THIRD = 3;
constexpr u32 kKeyCallOut = 70;   // a physical key bound to key action 148 for the tests
// First word of the message a call-out sends; the agent and the skill follow it.
constexpr u32 kCallOutSkill = 0x23;

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

// Carries a number in a message's pointer parameter. Going through uintptr_t widens the 32-bit
// value to pointer size before the cast.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// Finds the first named skill above the given one, so skill 0 is never returned and 0 can mean
// that none was found. Passing an earlier result gives a second, different skill.
u32 SomeSkill(u32 after = 0) {
    for (u32 skill = after + 1; skill < SKILLS; ++skill)
        if (ConstSkillGet(skill)->nameText)
            return skill;
    return 0;
}

class GmSkMonitorTest : public GmViewSupport::GmViewHost {
protected:
    // The base host comes first because the agent world and the frames are built on it.
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        // The own character is described in several places that have to agree: the own player id
        // here, the controlled agent, and the player entry's agent below. The warm-up bar's tests
        // depend on OWN being recognised as that character.
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        GmViewSupport::AgentCreate(OTHER, CHAR_CLASS_MONSTER_BASE + 1, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // Drops whatever the setup itself sent, so a test that counts messages starts from none.
        GmViewSupport::TakeSentWords();
        m_skill = SomeSkill();
        m_skill2 = SomeSkill(m_skill);
        ASSERT_TRUE(m_skill && m_skill2);
    }
    void TearDown() override {
        // The frames go before the world they display, and a zero id means the test never made
        // that frame.
        for (FrameId f : {m_monitor, m_warmup})
            if (f)
                FrameDestroy(f);
        // The target, the sink and the mission info outlive the fixture, so each is put back for
        // the next test.
        AvSetManualTargetForTest(0);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    // The tick after placing runs a first layout before the test posts anything.
    void MakeMonitor() {
        m_monitor = Place(FrameCreate(m_parent, 0, 102, GmSkMonitorProc, nullptr, nullptr), 500, 400, 60, 60);
        Tick(16);
    }
    void MakeWarmup() {
        m_warmup = Place(FrameCreate(m_parent, 0, 104, GmSkWarmupProc, nullptr, nullptr), 300, 100, 300, 24);
        Tick(16);
    }
    // A list's child code is its agent id plus a fixed offset, so the lookup gives 0 while that
    // agent has no list.
    FrameId List(u32 agent) const { return FrameGetChild(m_monitor, agent + GM_SK_MONITOR_CHILD_FIRST); }
    static void Used(u32 agent, u32 skill) {
        const u32 msg[2] = {agent, skill};
        WorldUiPost(UI_MSG_SKILL_USED, msg);
    }
    // The same time fills both float fields of the message.
    static void Warmup(u32 agent, u32 skill, float seconds) {
        const AvUiSkillWarmup msg = {agent, skill, seconds, seconds};
        WorldUiPost(UI_MSG_SKILL_WARMUP, &msg);
    }
    // Serves executed and interrupted notices alike, since both carry an agent and a skill; msgId
    // tells them apart.
    static void Ended(u32 msgId, u32 agent, u32 skill) {
        const AvUiAgentValue msg = {agent, skill};
        WorldUiPost(msgId, &msg);
    }
    // Stores the new target before broadcasting it, so a handler finds the same target in the view
    // and in the message.
    static void Select(u32 manual) {
        AvUiSelectTargets msg = {manual, 1, 0, 0, manual, 1};
        AvSetManualTargetForTest(manual);
        FrameBroadcastMsg(UI_MSG_SELECT_TARGETS, &msg, nullptr);
    }
    // Counts direct children only and leaves out those being destroyed, which can still be linked
    // into the tree for a while.
    static u32 Children(FrameId frame) {
        u32 n = 0;
        for (FrameId c = FrameGetRelative(frame, FRAME_REL_FIRST_DEPTH, 0); c;
             c = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, c))
            n += FrameIsDestroying(c) ? 0 : 1;
        return n;
    }
    // The bar's maximum is its running time in milliseconds: 2.5 s reads as 2500. An entry that is
    // full from the start reads as 1.
    static u32 BarMax(FrameId progress) {
        u32 max = 0;
        FrameSendMsg(FrameGetChild(progress, GM_CTL_SKILL_PROGRESS_CHILD_BAR), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return max;
    }
    static u32 Skill(FrameId progress) {
        u32 skill = 0;
        FrameSendMsg(progress, GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        return skill;
    }
    // Splits a long wait into ticks of at most 50 ms, so timers and fades advance in small steps:
    // 120 ms becomes 50, 50 and 20.
    void Run(u32 ms) {
        for (; ms >= 50; ms -= 50)
            Tick(50);
        if (ms)
            Tick(ms);
    }

    FrameId m_monitor = 0, m_warmup = 0;
    u32 m_skill = 0, m_skill2 = 0;
};

// ---- the skill progress icon -------------------------------------------------------------------------

TEST_F(GmSkMonitorTest, ProgressIconRunsItsBarAndNotifiesTheEnd) {
    // The icon gets a parent of its own, whose id the hook below uses to pick out the icon's
    // notifications.
    const FrameId parent = Place(Make(m_parent), 100, 100, 400, 300);
    const FrameId p = Place(FrameCreate(parent, 0, 9, GmCtlSkProgressProc, nullptr, nullptr), 0, 0, 200, 40);
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, Value(m_skill), nullptr);
    EXPECT_EQ(Skill(p), m_skill);
    const FrameId icon = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_ICON);
    ASSERT_TRUE(icon);
    EXPECT_EQ(GmCtlSkImageGetState(icon)->skillId, m_skill);
    EXPECT_TRUE(FrameHasTip(icon));
    float seconds = 2.5f;
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION, &seconds, nullptr);
    EXPECT_EQ(BarMax(p), 2500u);
    Tick(16);
    // Wide (ratio 5): the icon square at the left, the bar in the rest, centred vertically.
    Coord2f pos, size;
    FrameGetRect(icon, &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
    EXPECT_EQ(size.x, 40);
    FrameGetRect(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 40);
    EXPECT_EQ(size.x, 160);
    EXPECT_FLOAT_EQ(pos.y, 20 - size.y / 2);
    std::vector<u32> noted;
    // The hook holds references to locals of this test, so it has to be cleared before they go out
    // of scope.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == parent && hdr->msgId == FRAME_MSG_NOTIFY)
            noted.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
        return 0;
    };
    // Hands over the recorded ids and empties the record, so each check sees only what came since
    // the last one.
    auto notes = [&] {
        std::vector<u32> out;
        out.swap(noted);
        return out;
    };
    // With the 16 ms tick above this makes 2416 ms, still short of 2500. The next 200 ms pass the
    // end, which must be notified exactly once.
    Run(2400);
    EXPECT_TRUE(notes().empty());
    Run(200);
    EXPECT_EQ(notes(), std::vector<u32>{GM_CTL_SKILL_PROGRESS_NOTIFY_DONE});
    FrameTestReact() = nullptr;

    // Durations from the server: not a number or negative run nothing, a huge one is capped.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, -3.0f, std::numeric_limits<float>::infinity(), 1e30f}) {
        FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION, &bad, nullptr);
        // NaN compares false with 0, so it falls in with the negative value and expects 0.
        // Infinity and 1e30 expect the cap; converting them to an integer unclamped would be
        // undefined behaviour.
        EXPECT_EQ(BarMax(p), bad > 0 ? u32(GM_CTL_SKILL_PROGRESS_MAX_SECONDS * 1000) : 0u) << bad;
    }
    // The end and the interruption glow; the bar-only form has no icon and no glows.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_END, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END));
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_INTERRUPT, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN));
    EXPECT_TRUE(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN_SLOW));
    const FrameId bare = FrameCreate(parent, GM_CTL_SKILL_PROGRESS_STYLE_BAR_ONLY, 10, GmCtlSkProgressProc, nullptr, nullptr);
    FrameSendMsg(bare, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, Value(m_skill), nullptr);
    FrameSendMsg(bare, GM_CTL_SKILL_PROGRESS_MSG_END_FULL, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(bare, GM_CTL_SKILL_PROGRESS_CHILD_ICON));
    EXPECT_FALSE(FrameGetChild(bare, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END));
    // No duration was ever set here, so the full end alone gives the bar its maximum of 1.
    EXPECT_EQ(BarMax(bare), 1u);
    EXPECT_EQ(Skill(bare), m_skill);
    FrameDestroy(parent);
}

TEST_F(GmSkMonitorTest, NarrowProgressIconPutsItsBarTowardsTheMiddle) {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // Coordinates grow upwards, so y = 50 lies in the lower half. The icon fills 20 to 60 of the
    // frame's height and the bar starts at 60, on the frame's upper edge.
    const FrameId p = Place(FrameCreate(m_parent, 0, 9, GmCtlSkProgressProc, nullptr, nullptr), 100, 50, 40, 60);
    Tick(16);
    Tick(16);
    const FrameId bar = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR);
    Coord2f pos, size;
    FrameGetRect(bar, &pos, &size, nullptr, nullptr);
    // In the lower half the bar goes above the 40 x 40 icon; in the upper half beneath it.
    EXPECT_EQ(pos.y, 60);
    EXPECT_EQ(size.x, 40);
    // Only the position changes, not the size, so the bar has to change sides because of the
    // screen half alone.
    Place(p, 100, screen.y - 100, 40, 60);
    Tick(16);
    Tick(16);
    FrameGetRect(bar, &pos, &size, nullptr, nullptr);
    // The icon's lower edge is at 60 - 40 = 20, and the bar hangs below it by its own height.
    EXPECT_FLOAT_EQ(pos.y, 60 - 40 - size.y);
    FrameDestroy(p);
}

// ---- the monitor ---------------------------------------------------------------------------------------

TEST_F(GmSkMonitorTest, AShortWarmupShowsOnlyInTheMonitor) {
    AvSetManualTargetForTest(OWN);
    MakeMonitor();
    MakeWarmup();
    // Just under the 1.5 s limit: the monitor runs it for 1400 ms while the bar stays empty.
    Warmup(OWN, m_skill, 1.4f);
    ASSERT_TRUE(List(OWN));
    const FrameId entry = FrameGetChild(List(OWN), GM_SK_MONITOR_WARMUP_FIRST);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Skill(entry), m_skill);
    EXPECT_EQ(BarMax(entry), 1400u);
    EXPECT_EQ(Children(m_warmup), 0u);
    // 1.5 s and more: the bar shows it too, at the code after the first.
    Warmup(OWN, m_skill2, 1.5f);
    const FrameId bar = FrameGetChild(m_warmup, GM_SK_WARMUP_CODE_FIRST + 1);
    ASSERT_TRUE(bar);
    EXPECT_EQ(Skill(bar), m_skill2);
    // The monitor's second warm-up takes the next code, the first one being there.
    EXPECT_TRUE(FrameGetChild(List(OWN), GM_SK_MONITOR_WARMUP_FIRST + 1));
    // Another agent's warm-up never reaches the bar.
    Warmup(OTHER, m_skill, 3);
    // At 3 s this warm-up is long enough, so only its agent keeps it out. The one child is still
    // the entry for m_skill2.
    EXPECT_EQ(Children(m_warmup), 1u);
    // Executed: the bar's entry ends and fades away in 1 s; the monitor's current warm-up ends.
    Ended(UI_MSG_SKILL_EXECUTED, OWN, m_skill2);
    // The bar's counter moves on before an entry is made and again when it ends: first code, then
    // +1 for the entry, then +2 here.
    EXPECT_EQ(GmSkWarmupGetCode(m_warmup), GM_SK_WARMUP_CODE_FIRST + 2);
    EXPECT_TRUE(FrameGetChild(FrameGetChild(List(OWN), GM_SK_MONITOR_WARMUP_FIRST + 1), GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END));
    EXPECT_EQ(GmSkMonitorListGetState(List(OWN))->nextWarmupCode, GM_SK_MONITOR_WARMUP_FIRST + 2);
    Run(1100);
    EXPECT_EQ(Children(m_warmup), 0u);
    // An interruption ends the bar's entry over 2 s.
    Warmup(OWN, m_skill, 2);
    Ended(UI_MSG_SKILL_INTERRUPTED, OWN, m_skill);
    // After 1.1 s an executed entry would be gone, but an interrupted one is still fading; 2.1 s
    // in total outlasts its 2 s.
    Run(1100);
    EXPECT_EQ(Children(m_warmup), 1u);
    Run(1000);
    EXPECT_EQ(Children(m_warmup), 0u);
}

TEST_F(GmSkMonitorTest, AnExecutedNoticeWithoutAWarmupChangesNothing) {
    AvSetManualTargetForTest(OWN);
    MakeMonitor();
    MakeWarmup();
    Ended(UI_MSG_SKILL_EXECUTED, OWN, m_skill);
    EXPECT_EQ(Children(m_monitor), 0u);
    EXPECT_EQ(Children(m_warmup), 0u);
    EXPECT_EQ(GmSkWarmupGetCode(m_warmup), GM_SK_WARMUP_CODE_FIRST);
    // A list with only a used skill keeps its warm-up counter.
    Used(OWN, m_skill);
    ASSERT_TRUE(List(OWN));
    EXPECT_TRUE(FrameGetChild(List(OWN), GM_SK_MONITOR_FAST_FIRST));
    Ended(UI_MSG_SKILL_EXECUTED, OWN, m_skill);
    // Neither kind of notice may advance the counter when no warm-up is running.
    Ended(UI_MSG_SKILL_INTERRUPTED, OWN, m_skill);
    EXPECT_EQ(GmSkMonitorListGetState(List(OWN))->nextWarmupCode, GM_SK_MONITOR_WARMUP_FIRST);
    EXPECT_EQ(Children(List(OWN)), 1u);
    // The used skill's entry shows full at once and fades out 5 s later.
    EXPECT_EQ(BarMax(FrameGetChild(List(OWN), GM_SK_MONITOR_FAST_FIRST)), 1u);
    // At 4.9 s the entry is still held; by 6.1 s the hold and the fade are both over.
    Run(4900);
    EXPECT_EQ(Children(List(OWN)), 1u);
    Run(1200);
    EXPECT_EQ(Children(List(OWN)), 0u);
}

TEST_F(GmSkMonitorTest, CountersWrapToTheirFirstCode) {
    MakeMonitor();
    MakeWarmup();
    Used(OTHER, m_skill);
    GmSkMonitorListState *state = GmSkMonitorListGetState(List(OTHER));
    ASSERT_TRUE(state);
    // Used skills take codes 0x1000000 to 0x1FFFFFE and warm-ups 0x2000000 to 0x2FFFFFE, so the
    // two kinds never collide within a list. Writing the counters directly reaches the last code
    // of each range without millions of notices.
    state->nextFastCode = 0x1FFFFFE;
    state->nextWarmupCode = 0x2FFFFFE;
    Used(OTHER, m_skill);
    EXPECT_TRUE(FrameGetChild(List(OTHER), 0x1FFFFFE));
    // The monitor uses the stored code first and advances afterwards, so the last code is still
    // given out before the wrap.
    EXPECT_EQ(state->nextFastCode, 0x1000000u);
    Warmup(OTHER, m_skill, 1);
    EXPECT_TRUE(FrameGetChild(List(OTHER), 0x2FFFFFE));
    Ended(UI_MSG_SKILL_EXECUTED, OTHER, m_skill);
    EXPECT_EQ(state->nextWarmupCode, 0x2000000u);
    // The bar advances before it creates, so from its last code the next entry already lands on
    // the first one.
    GmSkWarmupSetCodeForTest(m_warmup, 0x1FFFFFE);
    Warmup(OWN, m_skill, 2);
    EXPECT_TRUE(FrameGetChild(m_warmup, 0x1000000));
    // Every entry expires by its timer, the wrapped ones too.
    Run(8500);
    EXPECT_EQ(Children(List(OTHER)), 0u);
}

TEST_F(GmSkMonitorTest, ATargetChangeFadesTheListsInAndOut) {
    AvSetManualTargetForTest(OWN);
    MakeMonitor();
    Used(OWN, m_skill);
    // A skill used by an agent that is not the target still makes a list, but one with opacity 0,
    // ready to fade in when that agent is selected.
    Used(OTHER, m_skill);
    const FrameId own = List(OWN), other = List(OTHER);
    ASSERT_TRUE(own && other);
    EXPECT_EQ(FrameGetOpacity(other), 0.0f);
    EXPECT_EQ(FrameGetOpacity(own), 1.0f);
    Select(OTHER);
    // After 50 ms the fade must be under way but unfinished; after 350 ms in total both lists have
    // reached their final opacity.
    Tick(50);
    EXPECT_GT(FrameGetOpacity(own), 0.0f);
    EXPECT_LT(FrameGetOpacity(own), 1.0f);
    Run(300);
    EXPECT_EQ(FrameGetOpacity(own), 0.0f);
    EXPECT_EQ(FrameGetOpacity(other), 1.0f);
    // A target without used skills shows nothing; the old list fades.
    Select(THIRD);
    Run(300);
    EXPECT_EQ(FrameGetOpacity(other), 0.0f);
    EXPECT_FALSE(List(THIRD));
    // A destroyed agent's list goes.
    const u32 gone = OTHER;
    FrameBroadcastMsg(UI_MSG_AGENT_DESTROYED, const_cast<u32 *>(&gone), nullptr);
    // Destruction may be deferred, so a list that is still found but already marked as being
    // destroyed passes too.
    EXPECT_FALSE(List(OTHER) && !FrameIsDestroying(List(OTHER)));
}

TEST_F(GmSkMonitorTest, APrimaryClickWithTheCallOutKeyCallsTheSkillOut) {
    u32 table[FRAME_KEYS];
    // Every key maps to itself except the one bound to the call-out action.
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        table[i] = i;
    table[kKeyCallOut] = 148;
    FrameKeySetRemapTable(FRAME_KEYS, table);
    MakeMonitor();
    Used(OTHER, m_skill);
    const FrameId entry = FrameGetChild(List(OTHER), GM_SK_MONITOR_FAST_FIRST);
    ASSERT_TRUE(entry);
    // A zeroed message means button 0, the primary one. Three cases follow: the button without the
    // key, the key with another button, and both together; only the last may send.
    FrameMsgMouse mouse = {};
    FrameNotify(entry, GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE, &mouse, nullptr);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    KeyDown(kKeyCallOut);
    mouse.button = 1;
    FrameNotify(entry, GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE, &mouse, nullptr);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    mouse.button = 0;
    FrameNotify(entry, GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE, &mouse, nullptr);
    KeyUp(kKeyCallOut);
    const auto sent = GmViewSupport::TakeSentWords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<u32>{kCallOutSkill, OTHER, m_skill}));
}

TEST_F(GmSkMonitorTest, BadNoticesFromTheServerAreDroppedWithALine) {
    AvSetManualTargetForTest(OWN);
    MakeMonitor();
    MakeWarmup();
    // The queue has to exist before the bad notices are posted, or their log lines would not be
    // caught.
    LogQueue log = LogQueueCreate(0);
    // Covers both ends of the skill range, 0 and SKILLS itself, then agent ids 0 and 0x1000000,
    // and last a warm-up with a skill beyond the range.
    Used(OWN, 0);
    Used(OWN, SKILLS);
    Used(0, m_skill);
    Used(0x1000000, m_skill);
    Warmup(OWN, SKILLS + 7, 2);
    EXPECT_EQ(Children(m_monitor), 0u);
    EXPECT_EQ(Children(m_warmup), 0u);
    unsigned lines = 0, severity;
    // Adds 1 for each line that names the monitor. The check below asks for at least one such
    // line, not one per dropped notice.
    while (const char16_t *text = LogQueueRead(log, &severity))
        lines += GmViewSupport::Utf8(text).find("GmSkMonitor:") != std::string::npos;
    LogQueueDestroy(log);
    EXPECT_GE(lines, 1u);
    // A warm-up time that is not a number shows an entry that expires like a used skill's.
    Warmup(OWN, m_skill, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(List(OWN));
    EXPECT_EQ(BarMax(FrameGetChild(List(OWN), GM_SK_MONITOR_WARMUP_FIRST)), 1u);
    Run(6200);
    EXPECT_EQ(Children(List(OWN)), 0u);
}

}  // namespace GmSkMonitorTestNs
