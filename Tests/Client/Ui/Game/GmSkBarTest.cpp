// The skill bar: the grid's closed form and the edges, placement against the Python model's cases,
// a slot showing the character client's state (keys, recharge, flash), clicks and key use sending
// the same skill message, the target rules, drag and drop answers and results, a slot whose cache
// missed a change, darkening and tooltips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/Game/GmTextureCache.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/World/World.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/Support/TestJson.h"

namespace GmSkBarTestNs {

// Runs the skill bar against a small world with a player agent, OWN, and a monster agent, OTHER.
// LoadBar fills the character client's slots, MakeBar builds the bar frame over them, and Image
// reads what a slot's image control currently holds, while Bar reads the slots behind it. Changes
// arrive as posted notices, input or drag messages, and words bound for the server land in a sink
// that TakeSentWords empties. The map type set by SetMap decides whether a slot can be used or
// edited, so tests switch it between steps.
constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 OTHER = 2;
constexpr u32 kCodedSkillRemoved = 72196;

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

// Frame messages carry a pointer; small numbers travel as the pointer's own value and are not an
// address to read.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The first skill after `after` with a usable type whose target type is the one given.
u32 SkillWithTarget(u32 targetType, u32 after = 0) {
    // Starting at after + 1 lets a test pass its first skill to get a second, different one. The
    // result is 0 when no skill fits.
    for (u32 skill = after + 1; skill < SKILLS; ++skill) {
        const SkillConst *c = ConstSkillGet(skill);
        if (c->smallValues[1] == targetType && c->type != 0 && c->type != 17 && c->type != 14)
            return skill;
    }
    return 0;
}

class GmSkBarTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        // From here on outgoing words are recorded, so a test can count and compare messages.
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        SetMap(MISSION_MAP_OUTPOST);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        GmViewSupport::AgentCreate(OTHER, CHAR_CLASS_MONSTER_BASE + 1, 1);
        // Using a skill requires the agent to be the controlled one, so OWN is made both the
        // controlled agent and the player record's agent.
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // Drops whatever the setup itself sent, so each test counts only its own messages.
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        // The bar goes first, while the agent it shows still exists.
        if (m_bar)
            FrameDestroy(m_bar);
        // The manual target, the sink and the game info live outside the fixture, so they are
        // reset here to keep them from leaking into the next test.
        AvSetManualTargetForTest(0);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    // The argument is a map type, such as outpost or game. Game info and the map-and-observer
    // state are set together so that both report the same type.
    static void SetMap(u32 map) {
        const MissionCliGameInfo info = {map, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(map, false);
    }
    // Takes at most eight pairs of skill and copy, from slot 0 on; slots not named are loaded
    // empty as {0, 0}.
    static void LoadBar(std::initializer_list<std::pair<u32, u32>> slots) {
        u32 skills[8] = {}, copies[8] = {};
        unsigned i = 0;
        for (const auto &[skill, copy] : slots)
            skills[i] = skill, copies[i] = copy, ++i;
        SkillBarLoad(OWN, 8, skills, copies, TRUE);
    }
    // Reads the character client rather than the frames, so a test can tell a real change of the
    // bar from a change in the display.
    static std::vector<std::pair<u32, u32>> Bar() {
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < 8; ++i) {
            u32 skill = 0, copy = 0;
            CharCliSkillGetHotKey(OWN, i, &skill, &copy);
            out.emplace_back(skill, copy);
        }
        return out;
    }
    // Load the slots first if the bar should show them on creation. The default 400 x 50 gives
    // eight cells of 50 in one row, which puts (25, 25) at the centre of slot 0. The tick lets the
    // new frames settle before a test reads them.
    void MakeBar(u32 styles, float width = 400, float height = 50) {
        m_bar = Place(FrameCreate(m_parent, styles, 101, GmSkBarProc, nullptr, u"SkillBar"), 0, 0, width, height);
        FrameSendMsg(m_bar, SKILL_BAR_MSG_SET_AGENT, Value(OWN), nullptr);
        Tick(16);
    }
    FrameId Slot(u32 i) const { return FrameGetChild(m_bar, i); }
    // Child 2 of a slot is its image control. If it is missing, the test fails but goes on with an
    // empty state; that state is static because a reference to it is returned.
    const GmCtlSkImageState &Image(u32 i) const {
        const GmCtlSkImageState *state = GmCtlSkImageGetState(FrameGetChild(Slot(i), 2));
        EXPECT_TRUE(state);
        static const GmCtlSkImageState none = {};
        return state ? *state : none;
    }
    // The slot writes its verdict through accept.target: 3 means it would take the skill, 0 that
    // it refuses. -1 remains if the slot never answered.
    static int DragOver(FrameId slot, GmSkillDrag drag) {
        int answer = -1;
        FrameMsgDrag msg = {};
        msg.code = MOUSE_OP_DRAG_SKILL;
        msg.data = &drag;
        msg.accept.target = &answer;
        FrameForwardMsg(slot, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        return answer;
    }
    static void Drop(FrameId slot, GmSkillDrag drag) {
        // Starts at 3, the verdict an accepting slot gives during the drag over.
        int answer = 3;
        FrameMsgDrag msg = {};
        msg.code = MOUSE_OP_DRAG_SKILL;
        msg.data = &drag;
        msg.accept.target = &answer;
        FrameForwardMsg(slot, FRAME_MSG_DROP, &msg, nullptr);
    }
    static void DragEnd(FrameId slot, int result) {
        FrameMsgDrag msg = {};
        msg.code = MOUSE_OP_DRAG_SKILL;
        // At the end of a drag, accept carries the result itself instead of a pointer to it.
        msg.accept.value = result;
        FrameForwardMsg(slot, FRAME_MSG_DRAG_END, &msg, nullptr);
    }
    // Replaces the whole table: keys not listed go back to action 0, so a second call also unbinds
    // the keys of the first.
    static void SetKeys(std::initializer_list<std::pair<u32, u32>> keys) {
        u32 table[FRAME_KEYS] = {};
        for (const auto &[key, action] : keys)
            table[key] = action;
        FrameKeySetRemapTable(FRAME_KEYS, table);
    }

    FrameId m_bar = 0;
};

// ---- grid and edges ------------------------------------------------------------------------------

TEST_F(GmSkBarTest, GridClosedForm) {
    struct Row {
        float w, h;
        BOOL single;
        u32 cols, rows;
        float cell;
    };
    const Row rows[] = {
        {400, 50, FALSE, 8, 1, 50},   // ratio 8
        {100, 50, FALSE, 4, 2, 25},   // ratio 2
        {50, 100, FALSE, 2, 4, 25},   // ratio 0.5
        {20, 200, FALSE, 1, 8, 20},   // ratio 0.1: the cell is the width
        {125, 100, FALSE, 2, 4, 25},  // ratio 1.25, as far from 0.5 as from 2: the fewer columns
        {300, 0, FALSE, 8, 1, 0},
        {400, 100, TRUE, 8, 1, 50},   // one row whatever the ratio
        {400, 30, TRUE, 8, 1, 30},
    };
    // The expected cell is the smaller of width / cols and height / rows. For 20 x 200 with 1 x 8
    // that is min(20, 25) = 20, for a single row of 400 x 30 it is min(50, 30) = 30, and a height
    // of 0 gives 0.
    for (const Row &row : rows) {
        const GmSkBarGrid grid = GmSkBarCalcGrid({row.w, row.h}, row.single);
        EXPECT_EQ(grid.cols, row.cols) << row.w << " x " << row.h;
        EXPECT_EQ(grid.rows, row.rows) << row.w << " x " << row.h;
        EXPECT_EQ(grid.cell, row.cell) << row.w << " x " << row.h;
    }
    // Centred exactly on the parent's middle: the lower or the left edge.
    const Coord2f parent = {1000, 700};
    // The bar's centre decides. 325 + 25 = 350 is exactly half of 700 and gives edge 0, while one
    // unit higher gives 3. For the tall bar 475 + 25 = 500 gives edge 1, and one unit to the right
    // gives 2.
    EXPECT_EQ(GmSkBarCalcEdge({300, 325}, {400, 50}, parent), 0u);
    EXPECT_EQ(GmSkBarCalcEdge({300, 326}, {400, 50}, parent), 3u);
    EXPECT_EQ(GmSkBarCalcEdge({475, 150}, {50, 400}, parent), 1u);
    EXPECT_EQ(GmSkBarCalcEdge({476, 150}, {50, 400}, parent), 2u);
}

TEST_F(GmSkBarTest, SlotsFillTheGridFromTheTopRow) {
    MakeBar(0, 100, 50);
    // 100 x 50 makes 4 columns by 2 rows of 25. The y axis points up, so slots 0 to 3, the top
    // row, sit at y = 25.
    const Coord2f want[8] = {{0, 25}, {25, 25}, {50, 25}, {75, 25}, {0, 0}, {25, 0}, {50, 0}, {75, 0}};
    for (u32 i = 0; i < 8; ++i) {
        Coord2f pos, size;
        FrameGetRect(Slot(i), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, want[i].x) << i;
        EXPECT_EQ(pos.y, want[i].y) << i;
        EXPECT_EQ(size.x, 25) << i;
    }
    float dims[2] = {};
    FrameSendMsg(m_bar, SKILL_BAR_MSG_GET_ICON_DIMS, dims, nullptr);
    EXPECT_EQ(dims[0], 25);
    Coord2f measured;
    // The measured size follows the size offered, not the 100 x 50 the bar has now.
    const Coord2f offered = {400, 50};
    FrameMeasure(&measured, m_bar, &offered);
    EXPECT_EQ(measured.x, 400);
    EXPECT_EQ(measured.y, 50);
}

// ---- placement -----------------------------------------------------------------------------------

TEST_F(GmSkBarTest, PlacementFollowsTheModel) {
    const TestJson cases = TestJsonReader::ReadFile("GmSkBar/Placement.json");
    // MISSIONS doubles as the not-found mark, and the loop stops at the first map that has the
    // all-skills rule without being a sealed deck map.
    u32 allSkillsMission = MISSIONS;
    for (u32 mission = 1; mission < MISSIONS && allSkillsMission == MISSIONS; ++mission)
        if (ConstIsAllSkillsMap(mission) && !ConstIsSealedDeckMap(mission))
            allSkillsMission = mission;
    ASSERT_NE(allSkillsMission, MISSIONS);
    for (const TestJson &c : cases.items) {
        SCOPED_TRACE(c["name"].text);
        u32 skills[8], copies[8];
        for (u32 i = 0; i < 8; ++i)
            skills[i] = u32(c["bar"][i][0].number), copies[i] = u32(c["bar"][i][1].number);
        SkillBarLoad(OWN, 8, skills, copies, TRUE);
        // The inventory outlives a single case, so the copies granted here are taken back at the
        // end of the pass.
        for (const TestJson &owned : c["owned"].items)
            SkillInventorySetCopies(u32(owned[0].number), u32(owned[1].number));
        // A case without the flag, or with it false, runs outside any mission, so the all-skills
        // rule can't hide a missing copy.
        MissionCliGetContext()->mission = c["allSkillsMap"].kind == TestJson::BOOL && c["allSkillsMap"].number ? allSkillsMission : MISSION_NONE;
        // Only the posts made by this placement may count as announcements.
        GmViewSupport::g_posts.clear();
        GmSkBarPlaceSkill(OWN, u32(c["hotKey"].number), u32(c["source"].number));
        std::vector<std::pair<u32, u32>> want;
        for (const TestJson &slot : c["after"].items)
            want.emplace_back(u32(slot[0].number), u32(slot[1].number));
        EXPECT_EQ(Bar(), want);
        // Checked before the loop, which would pass unnoticed if nothing had been posted.
        ASSERT_EQ(GmViewSupport::g_posts.size(), c["announced"].items.size());
        for (const GmViewSupport::Post &post : GmViewSupport::g_posts) {
            EXPECT_EQ(post.channel, 10u);
            EXPECT_TRUE(GmViewSupport::IsText(post.coded, kCodedSkillRemoved));
        }
        for (const TestJson &owned : c["owned"].items)
            SkillInventoryRemove(u32(owned[0].number));
    }
}

// ---- what a slot shows ---------------------------------------------------------------------------

TEST_F(GmSkBarTest, SlotsShowKeysRechargeAndFlash) {
    const u32 a = SkillWithTarget(0), b = SkillWithTarget(0, a);
    // Actions 164, 165 and 166 belong to slots 0, 1 and 2, so key 49 is expected on the first slot
    // and key 50 on the second.
    SetKeys({{49, 164}, {50, 165}});
    SetMap(MISSION_MAP_GAME);
    LoadBar({{a, 0}, {b, 0}});
    // Started before the bar exists, so the bar has to pick up a running recharge when it is
    // created.
    SkillBarStartRecharge(OWN, b, 0, 100);
    MakeBar(0xC000);
    EXPECT_EQ(Image(0).skillId, a);
    EXPECT_TRUE(Image(0).usable);
    EXPECT_EQ(Image(0).key, 49u);
    EXPECT_EQ(Image(1).key, 50u);
    // No key on action 166: the third label is empty.
    EXPECT_EQ(Image(2).key, GM_SKILL_KEY_NONE);
    SetKeys({{51, 166}});
    EXPECT_EQ(Image(2).key, 51u);
    EXPECT_EQ(Image(0).key, GM_SKILL_KEY_NONE);
    // A recharge longer than the skill's own takes the remaining time as its total.
    EXPECT_NEAR(Image(1).recharge[0], 100, 0.5f);
    // A skill whose own recharge is 0x7FFFFFFF counts as 0 here, so the expected total stays at
    // 100.
    EXPECT_NEAR(Image(1).recharge[1], std::max(100.0f, float(ConstSkillGet(b)->recharge == 0x7FFFFFFF ? 0 : ConstSkillGet(b)->recharge)), 0.01f);

    // The recharge notice starts the sweep; the frames move it on.
    const u32 event[5] = {OWN, a, 0, Bits(3), Bits(10)};
    // The event words are agent, skill, copy, remaining and total time: 3 left of 10 means 7 have
    // elapsed. The one-second tick below then brings it to 8.
    WorldUiPost(UI_MSG_SKILLBAR_EVENT, event);
    ASSERT_TRUE(Image(0).clock);
    EXPECT_EQ(Image(0).clock->GetElapsed(), 7.0f);
    Tick(1000);
    EXPECT_NEAR(Image(0).clock->GetElapsed(), 8.0f, 0.01f);
    // Another copy, or infinite times: nothing, and an indefinite sweep.
    const u32 otherCopy[5] = {OWN, a, 1, Bits(1), Bits(2)};
    WorldUiPost(UI_MSG_SKILLBAR_EVENT, otherCopy);
    EXPECT_NEAR(Image(0).clock->GetElapsed(), 8.0f, 0.01f);
    // With both times infinite, total minus remaining would not be a number, so the elapsed time
    // has to be a plain 0 and the slot is marked indefinite.
    const float inf = std::numeric_limits<float>::infinity();
    const u32 forever[5] = {OWN, a, 0, Bits(inf), Bits(inf)};
    WorldUiPost(UI_MSG_SKILLBAR_EVENT, forever);
    EXPECT_TRUE(Image(0).rechargeIndefinite);
    ASSERT_TRUE(Image(0).clock);
    EXPECT_EQ(Image(0).clock->GetElapsed(), 0.0f);
    // Zero remaining and zero total end the recharge, and the clock is removed.
    const u32 done[5] = {OWN, a, 0, Bits(0), Bits(0)};
    WorldUiPost(UI_MSG_SKILLBAR_EVENT, done);
    EXPECT_FALSE(Image(0).clock);

    // A new skill in a game map flashes the slot; the pending and active notices reach it.
    EXPECT_EQ(Image(1).flashes, 0u);
    // Slot 1 changes from b to a second copy of a. Both slots now hold the same skill, so only the
    // copy number can tell which one the notice below is for.
    LoadBar({{a, 0}, {a, 1}});
    EXPECT_EQ(Image(1).skillId, a);
    EXPECT_EQ(Image(1).flashes, 1u);
    const u32 pending[4] = {OWN, a, 1, 1};
    WorldUiPost(UI_MSG_SKILLBAR_SLOT_STATE, pending);
    EXPECT_TRUE(Image(1).pending);
    EXPECT_FALSE(Image(0).pending);
}

TEST_F(GmSkBarTest, ASlotThatMissedAChangeReadsItAgain) {
    const u32 a = SkillWithTarget(0), b = SkillWithTarget(0, a);
    LoadBar({{a, 0}});
    MakeBar(0xE000);
    EXPECT_EQ(Image(0).skillId, a);
    // The character client's slot changes under the bar without its notice.
    SkillBarGet(OWN)->hotKey[0].skillId = b;
    const u32 notice[1] = {OWN};
    // The adrenaline notice says nothing about a changed skill; the slot still has to compare its
    // cached skill with the character client's and reload it.
    WorldUiPost(UI_MSG_SKILLBAR_ADRENALINE, notice);
    EXPECT_EQ(Image(0).skillId, b);
}

// ---- use -------------------------------------------------------------------------------------------

TEST_F(GmSkBarTest, AClickAndTheKeyUseSendTheSameMessage) {
    const u32 a = SkillWithTarget(0);
    SetMap(MISSION_MAP_GAME);
    LoadBar({{a, 0}});
    MakeBar(0xC000);
    Click(25, 25);
    // Taking the words empties the sink, so the comparison below sees only what the key use sent.
    const auto clicked = GmViewSupport::TakeSentWords();
    ASSERT_EQ(clicked.size(), 1u);
    // The return value is 0 here and for the empty slot below, so only the sent words show whether
    // a skill was used.
    EXPECT_EQ(GmSkillUseHotKey(OWN, 0), 0u);
    EXPECT_EQ(GmViewSupport::TakeSentWords(), clicked);
    // An empty slot uses nothing.
    EXPECT_EQ(GmSkillUseHotKey(OWN, 3), 0u);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    // In an outpost a click starts a drag instead.
    SetMap(MISSION_MAP_OUTPOST);
    // Pressed without a release, since the drag begins while the button is still down.
    Press(25, 25);
    EXPECT_TRUE(FrameIsDragging());
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    // Ends the drag so it isn't still running when the bar is destroyed.
    FrameCancelDrag();
}

TEST_F(GmSkBarTest, TargetRules) {
    // The target is the last word but the flag of the skill message.
    auto target = [](u32 skill) {
        LoadBar({{skill, 0}});
        GmSkillUseHotKey(OWN, 0);
        const auto sent = GmViewSupport::TakeSentWords();
        // 0xFFFFFFFF marks anything but exactly one message, which keeps a failed send apart from
        // the valid target 0.
        return sent.size() == 1 && sent[0].size() >= 2 ? sent[0][sent[0].size() - 2] : 0xFFFFFFFFu;
    };
    SetMap(MISSION_MAP_GAME);
    const u32 none = SkillWithTarget(0), any = SkillWithTarget(1), other = SkillWithTarget(2);
    // SkillWithTarget returns 0 when the skill table has no match, and the checks below would then
    // test an empty slot.
    ASSERT_TRUE(none && any && other);
    AvSetManualTargetForTest(OTHER);
    EXPECT_EQ(target(none), 0u);      // type 0: no target at all
    EXPECT_EQ(target(any), OTHER);    // a valid manual target
    AvSetManualTargetForTest(0);
    EXPECT_EQ(target(any), OWN);      // none chosen: the character itself
    EXPECT_EQ(target(other), 0u);     // not itself, nothing else: the character client decides
    // OTHER is not the controlled agent, so the call ends the process. The death test runs it in a
    // child process, and the fixture here is left as it was.
    EXPECT_EXIT(GmSkillUseHotKey(OTHER, 0), testing::ExitedWithCode(1), "CharCliAgentGetControlled\\(\\) == agentId");
}

// ---- drag and drop -----------------------------------------------------------------------------------

TEST_F(GmSkBarTest, DropsSwapPlaceOrEmptySlots) {
    const u32 a = SkillWithTarget(0), b = SkillWithTarget(0, a);
    LoadBar({{a, 0}, {b, 0}});
    MakeBar(0xE000);
    // Slot to slot on the same bar; a list's skill only in outposts; never onto the same skill.
    EXPECT_EQ(DragOver(Slot(3), {a, OWN, 0}), 3);
    EXPECT_TRUE(Image(3).dropTarget);
    // Slot 1 already holds b, so dropping it there would change nothing.
    EXPECT_EQ(DragOver(Slot(1), {b, OWN, 0}), 0);
    EXPECT_EQ(DragOver(Slot(3), {a, OTHER, 0}), 0);
    // Slots run from 0 to 7; a source of 8 marks a skill that comes from a list rather than from
    // the bar.
    EXPECT_EQ(DragOver(Slot(3), {a, OWN, 8}), 3);
    SetMap(MISSION_MAP_GAME);
    EXPECT_EQ(DragOver(Slot(3), {a, OWN, 8}), 0);
    EXPECT_EQ(DragOver(Slot(3), {a, OWN, 0}), 3);
    SetMap(MISSION_MAP_OUTPOST);

    Drop(Slot(3), {a, OWN, 0});
    // A drop swaps the two slots: slot 3 was empty, so slot 0 receives {0, 0}.
    EXPECT_EQ(Bar()[0], (std::pair<u32, u32>{0, 0}));
    EXPECT_EQ(Bar()[3], (std::pair<u32, u32>{a, 0}));
    // The earlier drag over had set this highlight, and the drop has to clear it.
    EXPECT_FALSE(Image(3).dropTarget);
    EXPECT_EQ(Image(3).skillId, a);
    // A source slot that no longer holds the skill swaps nothing.
    Drop(Slot(5), {a, OWN, 0});
    // Slot 0 lost the skill in the swap above, so the drag's record of its source is out of date.
    EXPECT_EQ(Bar()[5], (std::pair<u32, u32>{0, 0}));
    // Released where nobody took it: the slot empties, in outposts only.
    DragEnd(Slot(1), 5);
    EXPECT_EQ(Bar()[1], (std::pair<u32, u32>{0, 0}));
    SetMap(MISSION_MAP_GAME);
    DragEnd(Slot(3), 5);
    EXPECT_EQ(Bar()[3], (std::pair<u32, u32>{a, 0}));
    SetMap(MISSION_MAP_OUTPOST);
    // 3 is the result of a drag that a target took, so the source slot keeps its skill even in an
    // outpost.
    DragEnd(Slot(3), 3);
    EXPECT_EQ(Bar()[3], (std::pair<u32, u32>{a, 0}));
}

// ---- darkening and tips ----------------------------------------------------------------------------

TEST_F(GmSkBarTest, DeckBuilderDarkensButtonSlotsAndTipsFollowTheFlag) {
    const u32 a = SkillWithTarget(0);
    LoadBar({{a, 0}});
    MakeBar(0xE000);
    // Only a slot with a skill has a tip; slot 1 was loaded empty.
    EXPECT_TRUE(FrameHasTip(Slot(0)));
    EXPECT_FALSE(FrameHasTip(Slot(1)));
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_SELECT, Value(OWN), nullptr);
    EXPECT_TRUE(Image(0).darkened);
    EXPECT_TRUE(FrameGetChild(Slot(0), 0));
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_SELECT, Value(0), nullptr);
    EXPECT_FALSE(Image(0).darkened);
    // The darkening child may linger while it is being destroyed, and that counts as gone.
    EXPECT_FALSE(FrameGetChild(Slot(0), 0) && !FrameIsDestroying(FrameGetChild(Slot(0), 0)));
    PrefSetFlag(52, 1);
    EXPECT_FALSE(FrameHasTip(Slot(0)));
    // m_bar holds one bar, so the first is destroyed before MakeBar replaces it.
    FrameDestroy(m_bar);
    // The deck builder's bar keeps its tips and never darkens.
    MakeBar(0x11100);
    // Flag 52 is still set, and it removed the tip from the previous bar; this style must ignore
    // it.
    EXPECT_TRUE(FrameHasTip(Slot(0)));
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_SELECT, Value(OWN), nullptr);
    EXPECT_FALSE(Image(0).darkened);
    EXPECT_EQ(Image(0).key, GM_SKILL_KEY_NONE);
}

// ---- the skill image control ---------------------------------------------------------------------

TEST_F(GmSkBarTest, SkillImageKeepsItsStatesAndItsIconReference) {
    // Holding a reference of its own keeps the cache alive past the image, so the count can still
    // be read after the image is destroyed. The release at the end balances it.
    GmCtlSkImageCacheAddRef();
    const FrameId image = Place(FrameCreate(m_parent, 0, 1, GmCtlSkImageProc, nullptr, nullptr), 0, 0, 64, 64);
    // A reference into the live control, so later messages show through it. It must not be read
    // once the image is destroyed.
    const GmCtlSkImageState &s = *GmCtlSkImageGetState(image);
    EXPECT_EQ(s.key, GM_SKILL_KEY_NONE);
    const u32 a = SkillWithTarget(0), b = SkillWithTarget(0, a);
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(a), nullptr);
    GmCtlTextureCache *cache = GmCtlSkImageCacheGet();
    EXPECT_EQ(cache->GetReferencesForTest(UiSkillGetIcon(a)), 1);
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(b), nullptr);
    // Setting a new skill gives back the old icon. If both skills share one icon, the new
    // reference keeps its count at 1.
    EXPECT_EQ(cache->GetReferencesForTest(UiSkillGetIcon(a)), UiSkillGetIcon(a) == UiSkillGetIcon(b) ? 1 : 0);
    // The fill shows while the charge is short of the requirement.
    u32 charge[2] = {3, 5};
    FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE, charge, nullptr);
    EXPECT_TRUE(s.hasAdrenaline);
    // 5 of 5 meets the requirement, so the fill must disappear.
    charge[0] = 5;
    FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE, charge, nullptr);
    EXPECT_FALSE(s.hasAdrenaline);
    float duration[2] = {2, 4};
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, duration, nullptr);
    EXPECT_EQ(s.duration[0], 2.0f);
    duration[0] = 0;
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, duration, nullptr);
    EXPECT_EQ(s.duration[0], 0.0f);
    // Relies on the message ids being consecutive from SLOT_FLAG to USABLE. The three skipped ones
    // take data of their own rather than a flag; a message added to this range must accept a plain
    // 1 or be skipped as well.
    for (u32 msg = SKILL_IMAGE_MSG_SLOT_FLAG; msg <= SKILL_IMAGE_MSG_USABLE; ++msg)
        if (msg != SKILL_IMAGE_MSG_DURATION && msg != SKILL_IMAGE_MSG_KEY && msg != SKILL_IMAGE_MSG_RECHARGE)
            FrameSendMsg(image, msg, Value(1), nullptr);
    EXPECT_TRUE(s.slotFlag && s.darkened && s.unavailable && s.selected && s.hover && s.pending && s.active &&
                s.dropTarget && s.usable);
    FrameSendMsg(image, SKILL_IMAGE_MSG_KEY, Value(GM_SKILL_KEY_NONE), nullptr);
    Tick(16);   // everything paints
    GmCtlSkImageIconModel icon = {};
    FrameSendMsg(image, SKILL_IMAGE_MSG_ICON_MODEL, nullptr, &icon);
    EXPECT_EQ(icon.uv[2], 1.0f);
    // The model comes back as a handle that the caller has to close, if there is one.
    if (icon.model)
        HandleClose(icon.model);
    // The following calls break preconditions on purpose: a key out of range and null pointers
    // where data is required. Each must end the process with code 1 and name the failed condition.
    EXPECT_EXIT(FrameSendMsg(image, SKILL_IMAGE_MSG_KEY, Value(118), nullptr), testing::ExitedWithCode(1), "key <= KEYS");
    EXPECT_EXIT(FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE_PULSE, nullptr, nullptr), testing::ExitedWithCode(1),
                "seconds");
    EXPECT_EXIT(FrameSendMsg(image, SKILL_IMAGE_MSG_ICON_MODEL, nullptr, nullptr), testing::ExitedWithCode(1),
                "iconModel");
    const float uv[4] = {0, 0, 1, 1}, pos[2] = {0, 0}, size[2] = {1, 1};
    EXPECT_EXIT(GmCtlSkImageBuildQuad(uv, nullptr, pos, size), testing::ExitedWithCode(1), "material");
    FrameDestroy(image);
    // Destroying the image must give back its last icon reference.
    EXPECT_EQ(cache->GetReferencesForTest(UiSkillGetIcon(b)), 0);
    GmCtlSkImageCacheRelease();
}

TEST_F(GmSkBarTest, KeyGlyphCells) {
    struct Row {
        u32 key, cell;
    };
    // The pairs pin the ends of each run of keys. 49 to 57 and 96 to 104 both map onto cells 0 to
    // 8, 48 and 95 share cell 9, and 32 to 43 span cells 10 to 21. Keys 0 and 116 both land on
    // cell 24.
    for (const Row &row : {Row{49, 0}, Row{57, 8}, Row{48, 9}, Row{95, 9}, Row{96, 0}, Row{104, 8}, Row{32, 10},
                           Row{43, 21}, Row{0, 24}, Row{116, 24}})
        EXPECT_EQ(GmCtlSkImageKeyGlyphCell(row.key), row.cell) << row.key;
}

}  // namespace GmSkBarTestNs
