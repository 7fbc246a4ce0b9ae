// The effect floater against the Python track model; the skill icons' timer and blink; the effect
// bar's sort groups, insertion, layout and measure; the icons a buff, a morale and a mission make;
// upkeep icons and their clicks; the completable maps' modes over every mission.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmEffect.h"
#include "Client/Ui/Game/GmEffectFloater.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/Support/TestJson.h"

namespace GmEffectTestNs {

// This id also serves as an offset: the own agent's class is CHAR_CLASS_PLAYER_BASE plus PLAYER,
// so both uses must keep the same number.
constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 OTHER = 2;

// Lives at namespace scope because AgentWorldSetUp gets its address; a local would be gone once
// SetUp returned.
const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

// Packs an integer into the pointer-sized parameter of a frame message. Going through uintptr_t
// widens it first, which a 64-bit build needs for the cast.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// Parses the number's source text straight to float, so the expected values are rounded once
// rather than first to double and then to float.
float F(const TestJson &j) {
    return std::strtof(j.text.c_str(), nullptr);
}

// The first skill of the type after `after`, 0 when none.
u32 SkillOfType(u32 type, u32 after = 0) {
    // The search starts one past `after`, so passing a result back in gives the next match, and
    // the default 0 leaves out skill 0, which frees 0 to mean none. The mission skill is skipped
    // because the bar shows it under CTL_EFFECT_MISSION and not under a skill code.
    for (u32 skill = after + 1; skill < SKILLS; ++skill)
        if (skill != GM_EFFECT_MISSION_SKILL && ConstSkillGet(skill)->type == type)
            return skill;
    return 0;
}

// ---- floater -----------------------------------------------------------------------------------------

class GmEffectFloaterTest : public CtlTestHost {
protected:
    // The material comes before the model, since the quad is built with it. The host is set up
    // before either and torn down after both are closed.
    void SetUp() override {
        CtlTestHost::SetUp();
        const u32 colour = 0xFFFFFFFF;
        m_material = GrBuildSolidColorMaterial(&colour);
        static const float uv[4] = {0, 0, 1, 1}, origin[2] = {0, 0}, unit[2] = {1, 1};
        m_model = GmCtlSkImageBuildQuad(uv, m_material, origin, unit);
    }
    void TearDown() override {
        // Closed in the reverse order of building: the model that uses the material goes first,
        // then the material.
        HandleClose(m_model);
        HandleClose(m_material);
        CtlTestHost::TearDown();
    }
    // Fills in the model and places the floater in a 40 by 40 frame. That 40 is the factor behind
    // the relative numbers in the drawing test, so changing the size here changes those
    // expectations.
    FrameId Make(GmEffectFloaterCreate *create, u32 styles = GM_EFFECT_FLOATER_STYLE_RELATIVE) {
        create->model = m_model;
        return Place(FrameCreate(m_parent, styles, 9, GmEffectFloaterProc, create, nullptr), 100, 100, 40, 40);
    }
    // Counts the notifications the parent got since the last call, then empties the whole message
    // log. Each call therefore returns a difference, and a caller that wants a total has to add
    // them up.
    u32 Notified() {
        u32 n = 0;
        for (const FrameTestMsg &m : FrameTestLog())
            n += m.frame == m_parent && m.msgId == FRAME_MSG_NOTIFY;
        FrameTestLog().clear();
        return n;
    }
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
};

TEST_F(GmEffectFloaterTest, TracksFollowTheModel) {
    const TestJson cases = TestJsonReader::ReadFile("GmEffect/Tracks.json");
    // A case is replayed on a fresh floater: its keys build the tracks, its steps drive the clock,
    // and the state is compared after each step that has an expectation.
    for (const TestJson &c : cases["cases"].items) {
        SCOPED_TRACE(c["name"].text);
        std::vector<GmEffectKey> opacity, size;
        std::vector<GmEffectKey2> position;
        for (const TestJson &k : c["opacity"].items)
            opacity.push_back({F(k[0]), u32(k[1].number), F(k[2])});
        for (const TestJson &k : c["size"].items)
            size.push_back({F(k[0]), u32(k[1].number), F(k[2])});
        for (const TestJson &k : c["position"].items)
            position.push_back({F(k[0]), u32(k[1].number), F(k[2]), F(k[3])});
        // The model is null here because Make fills it in. The key arrays are passed as pointers
        // into the vectors, which stay alive until the frame is destroyed at the end of the
        // iteration.
        GmEffectFloaterCreate create = {nullptr, {0, 0, 1, 1}, {1, 1}, opacity.data(), u32(opacity.size()),
                                        position.data(), u32(position.size()), size.data(), u32(size.size())};
        const FrameId f = Make(&create);
        const GmEffectFloaterState *s = GmEffectFloaterGetState(f);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->duration, F(c["expect"]["duration"]), 1e-6);
        // Throws away what creation logged, so the count below covers the ticks alone.
        Notified();
        u32 notified = 0;
        for (size_t i = 0; i < c["steps"].items.size(); ++i) {
            // Steps are in seconds and the clock in milliseconds. Rounding keeps a product that
            // falls just under a whole number from losing a millisecond.
            Tick(u32(std::lround(F(c["steps"][i]) * 1000)));
            notified += Notified();
            const TestJson &after = c["expect"]["after"][i];
            // A null expectation skips the value checks only; the tick has run and its
            // notifications are already counted.
            if (after.IsNull())
                continue;
            EXPECT_NEAR(s->elapsed, F(after["elapsed"]), 2e-6) << i;
            EXPECT_NEAR(s->opacity, F(after["opacity"]), 2e-5) << i;
            EXPECT_NEAR(s->size, F(after["size"]), 2e-5) << i;
            EXPECT_NEAR(s->position[0], F(after["x"]), 2e-5) << i;
            EXPECT_NEAR(s->position[1], F(after["y"]), 2e-5) << i;
        }
        // Compared as a total over all steps, so a floater that notifies again after its end fails
        // here even if its values are right.
        EXPECT_EQ(notified, u32(c["expect"]["notified"].number));
        FrameDestroy(f);
    }
}

TEST_F(GmEffectFloaterTest, DrawsAroundThePositionScaledToTheFrame) {
    // A model of extent {2, 4}-{6, 8}: its centre lands on the position, its extent on the size.
    const GmEffectKey opacity[] = {{0, 0, 0.5f}};
    const GmEffectKey2 position[] = {{0, 0, 0.5f, 0.25f}};
    const GmEffectKey size[] = {{0, 0, 2}};
    GmEffectFloaterCreate create = {nullptr, {2, 4, 6, 8}, {1, 0.5f}, opacity, 1, position, 1, size, 1};
    // Both floaters share one create block and differ only in style, so any difference in their
    // results comes from the relative flag.
    const FrameId relative = Make(&create);
    const FrameId plain = Make(&create, 0);
    Tick(16);
    const GmEffectFloaterState *r = GmEffectFloaterGetState(relative), *p = GmEffectFloaterGetState(plain);
    // Relative: size {2 x 40, 1 x 40} over an extent of 4: factors 20 and 10; position (20, 10).
    EXPECT_FLOAT_EQ(r->drawFactor[0], 20);
    EXPECT_FLOAT_EQ(r->drawFactor[1], 10);
    // The offset is the position less the model's scaled centre. The extent's centre is (4, 6), so
    // x is 20 - 80 = -60 and y is 10 - 60 = -50.
    EXPECT_FLOAT_EQ(r->drawOffset[0], 20 - 4 * 20);
    EXPECT_FLOAT_EQ(r->drawOffset[1], 10 - 6 * 10);
    EXPECT_EQ(r->drawAlpha, 128u);
    // Without the relative style the frame's 40 units play no part: the factors are 2 x 1 / 4 =
    // 0.5 and 2 x 0.5 / 4 = 0.25, and the position stays at 0.5.
    EXPECT_FLOAT_EQ(p->drawFactor[0], 0.5f);
    EXPECT_FLOAT_EQ(p->drawFactor[1], 0.25f);
    EXPECT_FLOAT_EQ(p->drawOffset[0], 0.5f - 4 * 0.5f);
    // One-key tracks end at once: each notifies on its first tick, once.
    EXPECT_TRUE(r->done && p->done);
}

// A key is {time, ease, value}, and its ease governs the stretch that leads up to it. The key at 1
// has ease 0, so the value holds at 0 through 0.99 and jumps to 10 at 1. The key at 2 has ease 1,
// so 1.5 lies halfway between 10 and 20. Past the last key the last value stays.
TEST(GmEffectTrack, EaseZeroHoldsThenJumps) {
    const GmEffectKey keys[] = {{0, 1, 0}, {1, 0, 10}, {2, 1, 20}};
    EXPECT_EQ(GmEffectTrackEval(keys, 3, 0.99f), 0);
    EXPECT_EQ(GmEffectTrackEval(keys, 3, 1.0f), 10);
    EXPECT_EQ(GmEffectTrackEval(keys, 3, 1.5f), 15);
    EXPECT_EQ(GmEffectTrackEval(keys, 3, 9.0f), 20);
}

// ---- timer -------------------------------------------------------------------------------------------

TEST(GmEffectTimerTest, BlinkStartsAndQuickens) {
    struct {
        float seconds, blinkStart;
    } const starts[] = {{10, 8}, {30, 26}, {1, 0}, {15, 12}};
    // The blink takes the last 2, 4, 1 and 3 seconds of these timers: a fifth of the time for 10
    // and 15, less than a fifth for 30, and the whole of a one-second timer.
    for (const auto &c : starts) {
        GmEffectTimer t = {};
        ASSERT_TRUE(GmEffectTimerSet(&t, c.seconds));
        EXPECT_FLOAT_EQ(t.blinkStart, c.blinkStart) << c.seconds;
    }
    // A 10-second timer on 16 ms frames: steady until 8 s, then toggles at ever shorter gaps.
    GmEffectTimer t = {};
    // 700 frames of 16 ms make 11.2 s, enough to run a 10-second timer out. The loop normally ends
    // when the timer stops; the frame limit keeps a timer that never stops from hanging it.
    GmEffectTimerSet(&t, 10);
    std::vector<float> toggles;
    float last = t.opacity, time = 0;
    for (int frame = 0; frame < 700 && t.running; ++frame) {
        GmEffectTimerTick(&t, 0.016f);
        time += 0.016f;
        // The change on the frame that ends the timer is left out, because it is the final opacity
        // being set and not a blink.
        if (t.opacity != last && t.running)
            toggles.push_back(time);
        last = t.opacity;
    }
    ASSERT_GT(toggles.size(), 8u);
    EXPECT_NEAR(toggles[0], 8.0f, 0.02f);
    EXPECT_NEAR(toggles[1] - toggles[0], 0.25f, 0.02f);   // 0.125 x 2 s left
    // Toggles are seen only on frame boundaries, so a gap may exceed the one before it by 0.02 s,
    // a little more than one 16 ms frame.
    for (size_t i = 2; i < toggles.size(); ++i)
        EXPECT_LE(toggles[i] - toggles[i - 1], toggles[i - 1] - (i >= 2 ? toggles[i - 2] : 0) + 0.02f) << i;
    EXPECT_FALSE(t.running);
    EXPECT_FLOAT_EQ(t.opacity, 0.25f);
    // Only a longer remaining time replaces the current one.
    GmEffectTimer u = {};
    // After 3 of 10 seconds 7 remain. Setting 7 is no gain, so it is refused and the elapsed time
    // stands; 7.5 is longer and is taken. From then on duration is 7.5 while total still holds the
    // 10, so the two fields must not be used for one another.
    GmEffectTimerSet(&u, 10);
    GmEffectTimerTick(&u, 3);
    EXPECT_FALSE(GmEffectTimerSet(&u, 7));
    EXPECT_FLOAT_EQ(u.elapsed, 3);
    EXPECT_TRUE(GmEffectTimerSet(&u, 7.5f));
    EXPECT_FLOAT_EQ(u.total, 10);
    EXPECT_FLOAT_EQ(u.duration, 7.5f);
}

// ---- bar -----------------------------------------------------------------------------------------

TEST(GmEffectLayout, MeasureClosedForms) {
    struct {
        float w, h;
        u32 icons;
        float out[2];
    } const cases[] = {
        {300, 52, 10, {260, 52}},    // one line: five cells, the rest runs on past the edge
        {120, 110, 5, {104, 156}},   // two per line, three lines
        {52, 300, 10, {52, 260}},    // vertical: a column of five
        {300, 52, 0, {0, 52}},
        {0.5f, 0.5f, 2, {1, 1}},     // never below one unit a cell
    };
    // The cell is 52. A width of 300 holds floor(300 / 52) = 5 cells, giving 260, and a bar one
    // cell high stays one line even with ten icons. At 120 by 110 two cells fit in a line, so five
    // icons need three lines: 104 by 156, which may exceed the bar's own height.
    for (const auto &c : cases) {
        float out[2];
        GmEffectBarMeasure(c.w, c.h, 52, c.icons, out);
        EXPECT_FLOAT_EQ(out[0], c.out[0]) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(out[1], c.out[1]) << c.w << "x" << c.h;
    }
}

// Placements 0 to 3 keep the 2 or 4 bit and swap 1 with 8 between flags and anchor. Placements 4
// to 7 have the same flags in the same order, but keep the 1 or 8 bit and swap 2 with 4 instead.
TEST(GmEffectLayout, TipPlacementByCorner) {
    // {placement, flags, anchor}
    const u32 cases[][3] = {{0, 4 | 1, 4 | 8}, {1, 2 | 1, 2 | 8}, {2, 4 | 8, 4 | 1}, {3, 2 | 8, 2 | 1},
                            {4, 4 | 1, 2 | 1}, {5, 2 | 1, 4 | 1}, {6, 4 | 8, 2 | 8}, {7, 2 | 8, 4 | 8}};
    for (const auto &c : cases) {
        u32 flags, anchor;
        GmEffectTipPlacementFromMode(c[0], &flags, &anchor);
        EXPECT_EQ(flags, c[1]) << c[0];
        EXPECT_EQ(anchor, c[2]) << c[0];
    }
}

class GmEffectBarTest : public GmViewSupport::GmViewHost {
protected:
    // Builds a world with two agents, the player's own and a monster, and routes outgoing messages
    // to a sink. The agents have to exist before one is made the controlled agent and entered in
    // the player's record.
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(MISSION_MAP_GAME, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        GmViewSupport::AgentCreate(OTHER, CHAR_CLASS_MONSTER_BASE + 1, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // Drops whatever the setup itself sent, so a test that reads the sent words sees its own
        // messages alone.
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        // The bar goes first, while the agents and mission info it shows still exist. A test that
        // destroys its bar itself must set m_bar to 0, or it would be destroyed twice.
        if (m_bar)
            FrameDestroy(m_bar);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }
    // The agent is set after placing, and one tick follows. Buffs and morale already in the world
    // at that moment get their icons too, so a test may add them before or after this call.
    void MakeBar(u32 styles, float x, float y, float w, float h, u32 agent = OWN) {
        m_bar = Place(FrameCreate(m_parent, styles, 75, GmEffectBarProc, nullptr, u"Effects"), x, y, w, h);
        FrameSendMsg(m_bar, EFFECT_BAR_MSG_SET_AGENT, Value(agent), nullptr);
        Tick(16);
    }
    // Icons are children whose id is their effect code, so a result of 0 means that the bar has no
    // such icon.
    FrameId Icon(u32 code) const { return FrameGetChild(m_bar, code); }
    // The icons' codes in sibling order.
    std::vector<u32> Order() const {
        std::vector<u32> out;
        for (FrameId c = FrameGetRelative(m_bar, FRAME_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(m_bar, FRAME_REL_NEXT_SIBLING, c))
            out.push_back(FrameGetChildId(c));
        return out;
    }
    Coord2f Pos(u32 code) const {
        // Starts at -1 because 0 is a valid expected position.
        Coord2f pos = {-1, -1};
        FrameGetRect(Icon(code), &pos, nullptr, nullptr, nullptr);
        return pos;
    }
    // Returns the label's coded text, not a resolved string, which is why number labels are
    // compared with the result of TextEncode.
    static std::u16string Text(FrameId label) {
        TArray<char16_t> text;
        CtlTextGetCodedText(label, &text);
        return std::u16string(text.Ptr());
    }
    // Ids count up from 100, away from the 40 and 41 that the upkeep test picks by hand.
    u32 m_nextBuff = 100;
    // A positive time makes a timed buff, which has no second agent; otherwise the buff names
    // OTHER. The returned id is what removing or extending the buff needs.
    u32 Buff(u32 skill, u32 key = 0, float seconds = 0, u32 agent = OWN) {
        const u32 id = m_nextBuff++;
        if (seconds > 0)
            BuffTargetAddTimed(agent, skill, key, id, seconds);
        else
            BuffTargetAdd(agent, OTHER, skill, key, id);
        return id;
    }
    FrameId m_bar = 0;
};

TEST_F(GmEffectBarTest, IconsSortByGroupAndLandAfterTheirGroup) {
    const u32 enchant = SkillOfType(8), hex = SkillOfType(4), other = SkillOfType(1);
    const u32 enchant2 = SkillOfType(8, enchant);
    ASSERT_TRUE(enchant && hex && other && enchant2);
    MakeBar(0, 0, 0, 600, 52);
    // Added in nearly the reverse of the expected order, so the result cannot come from plain
    // appending. The second enchantment comes last of all and still has to land behind the first
    // and before the hex.
    Buff(other);
    Buff(hex);
    Buff(enchant);
    MoraleSet(OWN, 90);
    Buff(enchant2);
    const u32 S = CTL_EFFECT_SKILL_FIRST;
    EXPECT_EQ(Order(), (std::vector<u32>{CTL_EFFECT_MORALE, S + enchant, S + enchant2, S + hex, S + other}));
    // A re-sort moves an icon behind the last of its group and plays its appearance again; the
    // last of its group stays where it is, quietly.
    for (int i = 0; i < 10; ++i)
        Tick(100);
    // A second has passed by now and the appearances from creation are over, so a child 1 seen
    // below can only come from the re-sort.
    const FrameId last = Icon(S + enchant2), first = Icon(S + enchant);
    FrameNotify(last, EFFECT_ICON_NOTIFY_SORT, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(last, 1));
    FrameNotify(first, EFFECT_ICON_NOTIFY_SORT, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(first, 1));
    EXPECT_EQ(Order(), (std::vector<u32>{CTL_EFFECT_MORALE, S + enchant2, S + enchant, S + hex, S + other}));
    // The group follows from the code alone, so it can be asked for an icon that is not on the
    // bar.
    EXPECT_EQ(GmEffectSortGroup(S + other), 13u);
    EXPECT_EQ(GmEffectSortGroup(CTL_EFFECT_UPKEEP_FIRST + 5), 3u);
}

TEST_F(GmEffectBarTest, OneIconASkillMissionIconAndRank) {
    const u32 skill = SkillOfType(8);
    MakeBar(0, 0, 0, 600, 52);
    // Two buffs of one skill share an icon, and the buff with the highest key sets the rank: key
    // 105 gives 5.
    const u32 first = Buff(skill, 105);
    Buff(skill, 8);
    Buff(GM_EFFECT_MISSION_SKILL);
    EXPECT_TRUE(Icon(CTL_EFFECT_MISSION));
    EXPECT_FALSE(Icon(CTL_EFFECT_SKILL_FIRST + GM_EFFECT_MISSION_SKILL));
    const GmEffectIconInfo *info = GmEffectIconGetInfo(Icon(CTL_EFFECT_SKILL_FIRST + skill));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->buffs, 2u);
    EXPECT_EQ(info->rank, 5u);   // keys 8, 105: the last, less 100
    BuffTargetRemove(OWN, first);
    // Only key 8 is left, and a key below 100 gives rank 0. The icon itself survives because one
    // buff remains, so `info` can still be read.
    EXPECT_EQ(info->rank, 0u);
    EXPECT_EQ(Order().size(), 2u);
}

TEST_F(GmEffectBarTest, TimedBuffRunsItsTimerAndAnExtensionWithLessOnlyRekeys) {
    const u32 skill = SkillOfType(4);
    MakeBar(0x1000, 0, 0, 600, 52);
    const u32 id = Buff(skill, 100, 10);
    const FrameId icon = Icon(CTL_EFFECT_SKILL_FIRST + skill);
    const GmEffectIconInfo *info = GmEffectIconGetInfo(icon);
    ASSERT_TRUE(info);
    EXPECT_FLOAT_EQ(info->timer.duration, 10);
    EXPECT_FLOAT_EQ(info->timer.blinkStart, 8);
    EXPECT_TRUE(FrameGetChild(icon, 1));   // the appearance
    // Two seconds pass: the appearance ends and the timer has 8 s left.
    for (int i = 0; i < 40; ++i)
        Tick(50);
    EXPECT_FALSE(FrameGetChild(icon, 1));
    // 3 s is less than the 8 s left, so the timer keeps its duration of 10, yet the new key still
    // counts and raises the rank from 0 to 7.
    BuffTargetExtendTimed(OWN, 107, id, 3);
    EXPECT_FLOAT_EQ(info->timer.duration, 10);
    EXPECT_EQ(info->rank, 7u);
    // Ten more seconds bring the total to 12, past the end of the timer. The icon then stays,
    // dimmed to a quarter; it goes only when the buff is removed.
    for (int i = 0; i < 200; ++i)
        Tick(50);
    EXPECT_FALSE(info->timer.running);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(icon, 0)), 0.25f);
    BuffTargetRemove(OWN, id);
    EXPECT_FALSE(Icon(CTL_EFFECT_SKILL_FIRST + skill));
}

TEST_F(GmEffectBarTest, ServerSkillIdsWithoutARecordMakeNoIcon) {
    MakeBar(0, 0, 0, 600, 52);
    // SKILLS is the first id past the table. The largest id would also wrap around when added to
    // CTL_EFFECT_SKILL_FIRST and give a code that is not a skill's.
    for (u32 skill : {u32(SKILLS), 0x1000000u, 0xFFFFFFFFu})
        Buff(skill);
    EXPECT_TRUE(Order().empty());
}

TEST_F(GmEffectBarTest, MoraleShowsItsCellAndTextAndGoesAt100) {
    MakeBar(0, 0, 0, 600, 52);
    MoraleSet(OWN, 90);
    FrameId icon = Icon(CTL_EFFECT_MORALE);
    ASSERT_TRUE(icon);
    // Morale counts from 100: 90 shows as -10% with cell 1, 115 as +15% with cell 0. The same icon
    // is updated in place, and another agent's morale leaves it alone.
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, 1)), 1u);
    EXPECT_EQ(Text(FrameGetChild(icon, 2)), u"-10%");
    MoraleSet(OWN, 115);
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, 1)), 0u);
    EXPECT_EQ(Text(FrameGetChild(icon, 2)), u"+15%");
    MoraleSet(OTHER, 100);
    EXPECT_TRUE(Icon(CTL_EFFECT_MORALE));
    MoraleSet(OWN, 100);
    EXPECT_FALSE(Icon(CTL_EFFECT_MORALE));
}

TEST_F(GmEffectBarTest, ListValueShowsItsNumberAndGoesAtZero) {
    MakeBar(0, 0, 0, 600, 52);
    // The stored pair and the broadcast pair carry the same agent and value, here and in the
    // second step. Changing one without the other would leave the two sources in disagreement.
    CharCliGetContext()->effectPairs.Add({OWN, 7});
    CharWordPair pair = {OWN, 7};
    FrameBroadcastMsg(UI_MSG_EFFECT_LIST_ADD, &pair, nullptr);
    const FrameId icon = Icon(CTL_EFFECT_LIST_VALUE);
    ASSERT_TRUE(icon);
    EXPECT_EQ(Text(FrameGetChild(icon, 2)), std::u16string(TextEncode(4, TEXT_PARAM_NUM_1, 7u, 0)));
    // The entry stays in the list with value 0 and the same add message is sent again; the zero is
    // what removes the icon.
    CharCliGetContext()->effectPairs[0].value = 0;
    pair.b = 0;
    FrameBroadcastMsg(UI_MSG_EFFECT_LIST_ADD, &pair, nullptr);
    EXPECT_FALSE(Icon(CTL_EFFECT_LIST_VALUE));
}

TEST_F(GmEffectBarTest, MissionIconShowsCountersAfterItsAppearance) {
    MakeBar(0, 0, 0, 600, 52);
    Buff(GM_EFFECT_MISSION_SKILL);
    const FrameId icon = Icon(CTL_EFFECT_MISSION);
    ASSERT_TRUE(icon);
    CharCliGetContext()->statusPair[0] = 2;
    CharCliGetContext()->statusPair[1] = 3;
    CharWordPair pair = {2, 3};
    FrameBroadcastMsg(UI_MSG_EFFECT_STATUS_PAIR, &pair, nullptr);
    EXPECT_TRUE(FrameGetChild(icon, 0));   // still appearing: counters wait
    EXPECT_FALSE(FrameIsShown(FrameGetChild(icon, 3)));
    // One second ends the appearance, and the counters that arrived meanwhile show without another
    // message. Both the progress and the text take the second number of the pair, 3.
    for (int i = 0; i < 10; ++i)
        Tick(100);
    EXPECT_FALSE(FrameGetChild(icon, 0));
    const FrameId progress = FrameGetChild(icon, 2), text = FrameGetChild(icon, 3);
    EXPECT_TRUE(FrameIsShown(progress));
    EXPECT_EQ(CtlProgressGetCurrent(progress), 3u);
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(Text(text), std::u16string(TextEncode(4, TEXT_PARAM_NUM_1, 3u, 0)));
    // A first value with a zero second plays the appearance again.
    CharCliGetContext()->statusPair[1] = 0;
    pair.b = 0;
    FrameBroadcastMsg(UI_MSG_EFFECT_STATUS_PAIR, &pair, nullptr);
    EXPECT_TRUE(FrameGetChild(icon, 0));
}

TEST_F(GmEffectBarTest, AnotherAgentRebuildsTheSameKeeps) {
    const u32 skill = SkillOfType(8);
    // Both agents get their state before the bar exists, so its icons have to come from what is
    // stored and not from messages.
    Buff(skill, 0, 0, OWN);
    MoraleSet(OTHER, 80);
    MakeBar(0, 0, 0, 600, 52);
    const FrameId icon = Icon(CTL_EFFECT_SKILL_FIRST + skill);
    ASSERT_TRUE(icon);
    FrameSendMsg(m_bar, EFFECT_BAR_MSG_SET_AGENT, Value(OWN), nullptr);
    // The same frame id proves that setting the current agent again did not rebuild the icons,
    // which would also have replayed their appearance.
    EXPECT_EQ(Icon(CTL_EFFECT_SKILL_FIRST + skill), icon);
    FrameSendMsg(m_bar, EFFECT_BAR_MSG_SET_AGENT, Value(OTHER), nullptr);
    EXPECT_EQ(Order(), std::vector<u32>{CTL_EFFECT_MORALE});
}

TEST_F(GmEffectBarTest, LayoutFromTheCornerOfItsPlacement) {
    const u32 type8 = SkillOfType(8);
    std::vector<u32> skills;
    // The ten skills must differ, because buffs of one skill share an icon, and they are all of
    // one type so that a single sort group fills the bar.
    for (u32 s = type8; skills.size() < 10; s = SkillOfType(8, s))
        skills.push_back(s);
    for (u32 s : skills)
        Buff(s);
    // Positions are lower left corners inside the bar with y pointing up. The bar's x and y only
    // choose the corner that the layout starts from.
    struct {
        float x, y, w, h;
        float first[2], second[2], sixth[2];
    } const cases[] = {
        // Lower left: from the left edge rightwards, one line running on past the edge.
        {0, 0, 300, 52, {0, 0}, {52, 0}, {260, 0}},
        // Right half: from the right edge leftwards.
        {700, 0, 300, 52, {248, 0}, {196, 0}, {-12, 0}},
        // Upper half: from the top edge.
        {0, 600, 300, 52, {0, 0}, {52, 0}, {260, 0}},
        // Two lines in the lower half: lines go upwards.
        {0, 0, 120, 110, {0, 0}, {52, 0}, {52, 104}},
        // Two lines in the upper half: from the top down.
        {0, 600, 120, 110, {0, 58}, {52, 58}, {52, -46}},
        // Vertical: a column from the bottom, then the next column.
        {0, 0, 110, 160, {0, 0}, {0, 52}, {52, 104}},
    };
    // The sixth icon tells the cases apart. On one line from the right it sits at 248 - 5 x 52 =
    // -12. With two cells a line it is second on the third line, so y is 104 from the bottom or 58
    // - 104 = -46 from the top. A height of 160 holds three cells, so it is third in the second
    // column.
    for (const auto &c : cases) {
        MakeBar(0, c.x, c.y, c.w, c.h);
        Tick(16);
        const std::vector<u32> order = Order();
        ASSERT_EQ(order.size(), 10u);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w));
        EXPECT_FLOAT_EQ(Pos(order[0]).x, c.first[0]);
        EXPECT_FLOAT_EQ(Pos(order[0]).y, c.first[1]);
        EXPECT_FLOAT_EQ(Pos(order[1]).x, c.second[0]);
        EXPECT_FLOAT_EQ(Pos(order[1]).y, c.second[1]);
        EXPECT_FLOAT_EQ(Pos(order[5]).x, c.sixth[0]);
        EXPECT_FLOAT_EQ(Pos(order[5]).y, c.sixth[1]);
        FrameDestroy(m_bar);
        // Leaves nothing for TearDown to destroy after the last case.
        m_bar = 0;
    }
}

TEST_F(GmEffectBarTest, UpkeepIconsClickSelectDoubleClickDrops) {
    const u32 skill = SkillOfType(8);
    BuffSourceAdd(OTHER, OWN, skill, 0, 40);
    MakeBar(0x3000, 0, 0, 600, 52);
    // An upkeep icon's code is built from the buff id and not the skill, so one skill kept up on
    // several targets gets an icon for each.
    const FrameId icon = Icon(CTL_EFFECT_UPKEEP_FIRST + 40);
    ASSERT_TRUE(icon);
    FrameMsgMouse click = {0, 0, 1, 1, 1, 0, 0};
    // Dispatched straight to the icon, so the result does not depend on where the bar lies under
    // the mouse.
    FrameDispatch(FrameIdGetObject(icon), FRAME_MSG_MOUSE_BUTTON, &click, nullptr);
    // A single click selects the agent that the upkeep is on and sends nothing. The double click
    // sends one message, whose second word is the buff id 40.
    EXPECT_EQ(AvGetManualTarget(), OTHER);
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    click.doubleClick = 1;
    FrameDispatch(FrameIdGetObject(icon), FRAME_MSG_MOUSE_BUTTON, &click, nullptr);
    const auto sent = GmViewSupport::TakeSentWords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<u32>{0x28, 40}));
    // Effects do not show on an upkeep bar, nor upkeeps of other agents.
    Buff(skill);
    BuffSourceAdd(OWN, OTHER, skill, 0, 41);
    EXPECT_EQ(Order(), std::vector<u32>{CTL_EFFECT_UPKEEP_FIRST + 40});
    BuffSourceRemove(OWN, 40);
    EXPECT_TRUE(Order().empty());
    // The manual target is set back to none so that the selection does not carry over into later
    // tests.
    AvSetManualTargetForTest(0);
}

// ---- mission -----------------------------------------------------------------------------------------

TEST(GmEffectMission, CompletableMapsHaveAKnownMode) {
    u32 completable = 0;
    for (u32 mission = 0; mission < MISSIONS; ++mission) {
        const MissionClientData *map = ConstMissionGetClientData(mission);
        if (map->mapType != 5 && map->mapType != 6)
            continue;
        ++completable;
        EXPECT_TRUE(GmEffectMissionModeIsValid(map->worldList)) << mission << " mode " << map->worldList;
    }
    // Without this the loop would pass on data that has no completable map at all.
    EXPECT_GT(completable, 0u);
}

TEST_F(GmEffectBarTest, MissionStateByMapKindAndMode) {
    BOOL can, medals, complete;
    for (u32 mission = 0; mission < MISSIONS; ++mission) {
        const MissionClientData *map = ConstMissionGetClientData(mission);
        // Only the current mission changes from one pass to the next, so the three results must
        // follow from that map's type and mode. Mode 0 has no medals, even on a completable map.
        MissionCliGetContext()->mission = mission;
        GmEffectGetMissionState(&can, &medals, &complete);
        const bool completable = map->mapType == 5 || map->mapType == 6;
        ASSERT_EQ(bool(can), completable) << mission;
        ASSERT_EQ(bool(medals), completable && map->worldList != 0) << mission;
        ASSERT_FALSE(complete) << mission;   // no mission bits
        // A map that cannot be completed counts as done, although its complete flag is false; a
        // completable one is not done while no mission bits are set.
        ASSERT_EQ(bool(GmEffectMissionIsDone()), !completable) << mission;
    }
}

}  // namespace GmEffectTestNs
