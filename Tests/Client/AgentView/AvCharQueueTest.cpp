// The character views' queues through the api the character client calls: what each operation
// queues and links, the global sequence with its deferred calls, the stall check, the flush, and
// the character data kept with and without a view.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharQueueTestNs {

using namespace IAgentView;

// A character view with its queues and nothing else; it notes the trigger kinds it is told of.
class QueueView : public AvAgent {
public:
    // Allocates the queue and binds it to this view and agent id; the destructor deletes it. A
    // test that deletes the queue itself must therefore null m_charQueue, or it would be deleted
    // twice.
    QueueView(u32 agentId) : AvAgent(0, AV_KIND_CHAR) {
        m_agentId = agentId;
        m_charQueue = new AvCharQueue(this, agentId);
    }
    ~QueueView() override { delete m_charQueue; }
    void FlushActions() override {
        // The pointer is null once a test has deleted the queue, and a flush after that must do
        // nothing.
        if (m_charQueue)
            AvCharFlush(m_charQueue);
    }
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
    // Records the kind first and then runs the hook, so m_events keeps the firing order even when
    // the hook adds further triggers to the queue.
    void OnEvent(const void *trigger) override {
        const CTrigger *t = (const CTrigger *)trigger;
        m_events.push_back(t->GetType());
        if (m_onEvent)
            m_onEvent(t);
    }
    std::vector<u32> m_events;
    // Optional hook called from within the firing of a trigger; the flush test uses it to add
    // triggers while the queue is still being walked.
    std::function<void(const CTrigger *)> m_onEvent;
};

struct Post {
    u32 id;
    std::vector<u32> words;
    // Lets whole vectors of posts be compared with EXPECT_EQ, so a missing, extra or reordered
    // message fails the check.
    bool operator==(const Post &) const = default;
};
std::vector<Post> g_posts;
// Keeps four message ids and drops the rest, so tests can compare the complete list. Status and
// profession messages are read as three words, level and combo messages as two.
void Tap(unsigned id, const void *payload, void *) {
    const u32 *w = (const u32 *)payload;
    if (id == UI_MSG_AGENT_STATUS_CHANGED || id == UI_MSG_AGENT_VIEW_PROFESSIONS)
        g_posts.push_back({id, {w[0], w[1], w[2]}});
    else if (id == UI_MSG_AGENT_LEVEL || id == UI_MSG_AGENT_COMBO_STATE)
        g_posts.push_back({id, {w[0], w[1]}});
}

// Effects and actions carry floats in u32 parameters as raw bit patterns, so an expected value has
// to be converted the same way: 0.75f becomes 0x3F400000. The comparison is exact, without
// tolerance.
u32 Bits(float value) {
    return std::bit_cast<u32>(value);
}

// Lists the codes from head to tail, which is queueing order, so a comparison checks both content
// and order.
std::vector<u32> Codes(const TList<ActionChar> &list) {
    std::vector<u32> out;
    for (ActionChar *a = list.Head(); a; a = list.Next(a))
        out.push_back(a->code);
    return out;
}

std::vector<u32> Codes(const TList<EffectChar> &list) {
    std::vector<u32> out;
    for (EffectChar *e = list.Head(); e; e = list.Next(e))
        out.push_back(e->code);
    return out;
}

class AvCharQueueTest : public PropContextTest {
protected:
    // The map must exist before its rectangle can be read and handed to the agents. The tap goes
    // in before AvInitialize, and the call log and posts are emptied last so that a test sees just
    // what it caused itself.
    void SetUp() override {
        PropContextTest::SetUp();
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        AvInitialize();
        AvRecordTakeLog();
        g_posts.clear();
    }
    // The views shut down first, while the map, the agent procs and the tap they were set up with
    // are still in place. The game info is reset here because tests that set it don't undo it.
    void TearDown() override {
        AvShutdown();
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        MissionCliSetGameInfoForTest(nullptr);
        AvRecordTakeLog();
        MapDestroy();
        PropContextTest::TearDown();
    }
    // Hands the view to the manager: tests drop it with ManagerRemoveView or leave it to the
    // teardown, and do not delete it themselves. The cast relies on the manager returning the view
    // it was given.
    QueueView *Add(u32 id) { return (QueueView *)ManagerAddView(new QueueView(id)); }
    static AvCharQueue *Q(u32 id) { return AvCharQueueFind(id); }
    // The action the effect waits for, as {code, agent}; {99, 0} for none.
    static std::pair<u32, u32> SourceOf(const EffectChar *effect) {
        // None is written as 99 because 0 is a real action code, that of the attack impact.
        return effect->source ? std::pair{effect->source->code, effect->source->agentId} : std::pair{99u, 0u};
    }
};

// ---- queueing and linking -----------------------------------------------------------------------

TEST_F(AvCharQueueTest, EffectsWaitForTheNewestActionOfTheLastLinkableKind) {
    struct Case {
        const char *name;
        std::function<void()> before;
        std::pair<u32, u32> source;
    };
    // Impact has code 0 and finish code 1, so the first case ends linked to the finish. An attack
    // or a cast clears the link; a stop or an emote leaves it. Agent 8 has no view, so its impact
    // does not replace the link to agent 3's skill impact. In the completed and sidelined cases
    // the kind is remembered, but no such action is left in the queue, which gives {99, 0}.
    const Case cases[] = {
        {"attack, impact, finish", [] { AvCharAttack(3, 4, 0), AvCharAttackImpact(3), AvCharAttackFinish(3); }, {1, 3}},
        {"impact then an attack resets", [] { AvCharAttackImpact(3), AvCharAttack(3, 4, 0); }, {99, 0}},
        {"a stop keeps the link", [] { AvCharAttackImpact(3), AvCharAttackStop(3); }, {0, 3}},
        {"a cast resets, a release sets", [] { AvCharSkillCast(3, 4, 9), AvCharSkillRelease(3); }, {22, 3}},
        {"projectile wait", [] { AvCharWaitProjectile(3, 21, 0); }, {12, 3}},
        {"no view: the link stays", [] { AvCharSkillImpact(3), AvCharAttackImpact(8); }, {17, 3}},
        {"a completed action is gone", [] { AvCharAttackImpact(3), AvCharCompleteAction(Q(3), Q(3)->actionQueue.Tail()); }, {99, 0}},
        {"a sidelined action is not searched",
         [] { AvCharAttackImpact(3), AvCharSidelineAction(Q(3), Q(3)->actionQueue.Tail(), FALSE); }, {99, 0}},
        {"the newest of the kind",
         [] { AvCharAttackImpact(3), AvCharEmote(3, 1, 2, 3), AvCharAttackImpact(3), AvCharAttackStop(3); }, {0, 3}},
    };
    for (const Case &c : cases) {
        Add(3);
        Add(4);
        c.before();
        // The effect is queued on the target, agent 4, while the action it waits for sits in agent
        // 3's queue, so the link crosses views.
        AvShowCharDamage(4, 3, -0.1f, 10, 0);
        ASSERT_EQ(Codes(Q(4)->effectQueue), std::vector<u32>{AV_EFFECT_DAMAGE}) << c.name;
        EffectChar *damage = Q(4)->effectQueue.Head();
        EXPECT_EQ(SourceOf(damage), c.source) << c.name;
        // The newest: the tail of its kind.
        if (damage->source && std::string(c.name) == "the newest of the kind") {
            // The queue holds impact, emote, impact, stop, so the one before the tail is the
            // second impact. The pair {0, 3} would fit both impacts; the pointer tells them apart.
            EXPECT_EQ(damage->source, Q(3)->actionQueue.Prev(Q(3)->actionQueue.Tail())) << c.name;
        }
        ManagerRemoveView(ManagerFindAgent(3));
        ManagerRemoveView(ManagerFindAgent(4));
        // The link is shared between views and is not tied to an agent id, so removing the views
        // is not enough to give the next case a clean start.
        AvCharClearLastLinkable();
    }
}

// All cases queue onto the same view without completing anything, so the tail is the action just
// queued and the totals can be checked at the end.
TEST_F(AvCharQueueTest, ActionsCarryTheirParametersAndThePendingFlag) {
    Add(3);
    const AgentPoint target = {100.5f, -20, 2, nullptr};
    struct Case {
        std::function<void()> call;
        u32 code;
        std::vector<u32> params;
    };
    // The pending flag lands in p[3] of the next attack or cast and is used up by it: the first
    // attack carries 1, the second 0. The emote stores its last two arguments swapped, 2 and 0x11
    // becoming 0x11 and 2. A flight time of 75 is cut to 59.9, while 0.75 passes unchanged. The
    // target's two coordinates are stored as float bits, its third member as a plain integer.
    const Case cases[] = {
        {[] { AvCharSetPendingFlag(3), AvCharAttack(3, 7, 40); }, AV_ACTION_ATTACK, {7, 0, 40, 1}},
        {[] { AvCharAttack(3, 7, 41); }, AV_ACTION_ATTACK, {7, 0, 41, 0}},
        {[] { AvCharSetPendingFlag(3), AvCharSkillCast(3, 8, 312); }, AV_ACTION_SKILL_CAST, {8, 0, 312, 1}},
        {[] { AvCharEmote(3, 0xABC, 2, 0x11); }, AV_ACTION_EMOTE, {0xABC, 0x11, 2}},
        {[] { AvCharEmoteProfession(3, 5, 6); }, AV_ACTION_EMOTE_PROFESSION, {5, 6}},
        {[] { AvCharPlaySequenceEffect(3, 0xA1, 7); }, AV_ACTION_SEQUENCE_EFFECT, {0xA1, 7}},
        {[] { AvCharPlaySequenceEffectIndexed(3, 0xA2, 40); }, AV_ACTION_SEQUENCE_EFFECT_INDEXED, {0xA2, 40}},
        {[] { AvCharEquip(3, 1, 900); }, AV_ACTION_EQUIP, {1, 900}},
        {[] { AvUnequipChar(3, 0); }, AV_ACTION_UNEQUIP, {0}},
        {[&] { AvCharQueueProjectile(3, &target, 0.75f, 143, 21); }, AV_ACTION_PROJECTILE_LAUNCH,
         {21, Bits(0.75f), 143, Bits(100.5f), Bits(-20), 2}},
        {[&] { AvCharQueueProjectile(3, &target, 75, 143, 22); }, AV_ACTION_PROJECTILE_LAUNCH,
         {22, Bits(59.9f), 143, Bits(100.5f), Bits(-20), 2}},
        {[] { AvCharWaitProjectile(3, 21, 5); }, AV_ACTION_PROJECTILE_WAIT, {21, 5}},
        {[] { AvCharInteract(3, 11); }, AV_ACTION_INTERACT, {11}},
        {[] { AvCharSkillActivate(3, 6, 313); }, AV_ACTION_SKILL_ACTIVATE, {6, 313}},
        {[] { AvCharSetSkillActivationTime(3, 1.75f); }, AV_ACTION_SKILL_ACTIVATION_TIME, {Bits(1.75f)}},
    };
    for (const Case &c : cases) {
        c.call();
        ActionChar *action = Q(3)->actionQueue.Tail();
        // Stops the test here, since the checks below read through the pointer.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->code, c.code);
        EXPECT_EQ(action->agentId, 3u);
        // Checks all six parameters, and those a case doesn't list must be 0, so a leftover value
        // in an unused one is caught.
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(action->p[i], i < c.params.size() ? c.params[i] : 0u) << "code " << c.code << " p" << i;
        EXPECT_EQ(AvCharGetPendingAttackFlag(), 0u);
    }
    // Each went to the view's queue and the global sequence.
    EXPECT_EQ(Q(3)->actionQueue.Head()->code, (u32)AV_ACTION_ATTACK);
    // Each call queued exactly one action and none has been completed, so the sequence is as long
    // as the case table.
    EXPECT_EQ(AvCharSequenceCount(), (u32)std::size(cases));
}

TEST_F(AvCharQueueTest, ShowingWeaponsEmptiesBothHandsOrRefillsTheHeldOnes) {
    Add(3);
    const AvCharCliProcs *previous = AvGetCharCliProcs();
    // Starts from the procs in place, or a zeroed table if there are none, and replaces a single
    // entry. The previous table is put back at the end so that later tests don't run with this
    // one.
    AvCharCliProcs procs = previous ? *previous : AvCharCliProcs{};
    procs.agentGetEquippedItem = [](u32 agentId, u32 slot) -> u32 { return agentId == 3 && slot == 1 ? 55 : 0; };
    AvSetCharCliProcs(&procs);
    std::vector<std::vector<u32>> seen;
    // Reads the queued actions as {code, slot, item} and then completes them all, so the next
    // check sees only what the next call queues.
    auto take = [&] {
        seen.clear();
        for (ActionChar *a = Q(3)->actionQueue.Head(); a; a = Q(3)->actionQueue.Next(a))
            seen.push_back({a->code, a->p[0], a->p[1]});
        // Takes the head afresh on each pass because completing an action removes it from the
        // queue; the loop ends when the list is empty.
        while (ActionChar *a = Q(3)->actionQueue.Head())
            AvCharCompleteAction(Q(3), a);
        return seen;
    };
    // TRUE queues an unequip for slots 0 and 1 without regard to what they hold: slot 0 is empty
    // here and still gets one. FALSE queues an equip just for slots with an item, so slot 0 is
    // skipped and slot 1 gets item 55.
    AvCharShowWeapons(3, TRUE);
    EXPECT_EQ(take(), (std::vector<std::vector<u32>>{{AV_ACTION_UNEQUIP, 0, 0}, {AV_ACTION_UNEQUIP, 1, 0}}));
    AvCharShowWeapons(3, FALSE);  // only the hand that holds something
    EXPECT_EQ(take(), (std::vector<std::vector<u32>>{{AV_ACTION_EQUIP, 1, 55}}));
    AvSetCharCliProcs(previous);
}

TEST_F(AvCharQueueTest, ACinematicSavesTheShadowOptionAndReequipsTheCharacters) {
    Add(3);
    Add(4);
    const AvCharCliProcs *previous = AvGetCharCliProcs();
    AvCharCliProcs procs = previous ? *previous : AvCharCliProcs{};
    // Agent 3 holds item 70 in slot 0 and 70 - 15 = 55 in slot 1; agent 4 holds nothing, so it
    // must get no equip.
    procs.agentGetEquippedItem = [](u32 agentId, u32 slot) -> u32 { return agentId == 3 ? 70 - 15 * slot : 0; };
    AvSetCharCliProcs(&procs);
    AvSetShadowPref(0, 3);
    AvBeginCinematic();
    // The cinematic lowers the option from 3 to 1 while it runs.
    EXPECT_EQ(AvGetShadowPref(0), 1u);
    AvBeginCinematic();  // nested: the option saved first stays saved
    // One end closes the cinematic although it was begun twice. Had the second begin saved the
    // option again, it would have stored the lowered 1 and the 3 would be lost.
    AvEndCinematic();
    EXPECT_EQ(AvGetShadowPref(0), 3u);
    std::vector<std::vector<u32>> equips;
    for (ActionChar *a = Q(3)->actionQueue.Head(); a; a = Q(3)->actionQueue.Next(a))
        equips.push_back({a->code, a->p[0], a->p[1]});
    // One equip for each hand, though the cinematic was begun twice: a second round would show as
    // four entries.
    EXPECT_EQ(equips, (std::vector<std::vector<u32>>{{AV_ACTION_EQUIP, 0, 70}, {AV_ACTION_EQUIP, 1, 55}}));
    EXPECT_TRUE(Q(4)->actionQueue.Empty());
    // Out of the cinematic already: the option the player set since stays.
    AvSetShadowPref(0, 2);
    // An end without a begin must not write the earlier saved 3 over the new 2.
    AvEndCinematic();
    EXPECT_EQ(AvGetShadowPref(0), 2u);
    AvSetCharCliProcs(previous);
}

TEST_F(AvCharQueueTest, GuildAndPoseKeepTheirDataAndTheGuildRecoloursTheView) {
    Add(3);
    // Drops whatever adding the view recorded, since the log is compared as a whole below.
    AvRecordTakeLog();
    AvCharSetGuild(3, 12);
    AvCharSetGuild(3, 12);  // unchanged: no colours
    AvCharSetGuildForced(3, 12);
    AvCharSetPoseByte(3, 4);
    // Each call records itself, and AvCharApplyColors follows when the colours are redone. Setting
    // guild 12 again does not redo them, but forcing the same 12 does.
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvCharSetGuild(3, 12)", "AvCharApplyColors(3)",
                                                          "AvCharSetGuild(3, 12)", "AvCharSetGuildForced(3, 12)",
                                                          "AvCharApplyColors(3)", "AvCharSetPoseByte(3, 4)"}));
    EXPECT_EQ(Q(3)->data->guild, 12u);
    EXPECT_EQ(Q(3)->data->pose, 4u);
    // The pose goes straight into the visible data too, without waiting for an effect.
    EXPECT_EQ(Q(3)->dataVisible.pose, 4u);

    // Without a view the stored entry keeps guild and pose; the forced guild keeps nothing.
    AvCharSetGuild(8, 5);
    // Must not reach the stored entry: the guild read below is still 5. For agent 9, which has no
    // entry at all, the forced guild doesn't create one either.
    AvCharSetGuildForced(8, 6);
    AvCharSetPoseByte(8, 2);
    ASSERT_NE(AvCharDataFind(8), nullptr);
    EXPECT_EQ(AvCharDataFind(8)->guild, 5u);
    EXPECT_EQ(AvCharDataFind(8)->pose, 2u);
    AvCharSetGuildForced(9, 6);
    EXPECT_EQ(AvCharDataFind(9), nullptr);
}

TEST_F(AvCharQueueTest, ServerValuesOutsideTheirRangeAreRefusedWithALine) {
    Add(3);
    const AgentPoint nan = {NAN, 0, 0, nullptr};
    const AgentPoint fine = {10, 0, 0, nullptr};
    CTestLog log;
    struct Case {
        std::function<void()> call;
        const char *line;
    };
    // Not every bad value is refused. A flight time of 0 or below is, while the parameter test
    // shows one that is too long being shortened. A knockdown of NaN is refused, but 600 and -1
    // are brought into range below.
    const Case cases[] = {
        {[&] { AvCharQueueProjectile(3, &nan, 1, 1, 1); }, "projectile target"},
        {[&] { AvCharQueueProjectile(3, &fine, 0, 1, 1); }, "flight time 0"},
        {[&] { AvCharQueueProjectile(3, &fine, -INFINITY, 1, 1); }, "flight time"},
        {[] { AvCharSetSkillActivationTime(3, NAN); }, "skill activation time"},
        {[] { AvShowCharDamage(3, 1, NAN, 1, 0); }, "damage"},
        {[] { AvShowCharDamage(0, 1, -0.5f, 1, 0); }, "damage for agent 0 ignored"},
        {[] { AvShowCharStatChange(3, 1, 2, 0.5f, 1, 0); }, "stat 2"},
        {[] { AvCharSetStatRate(3, 1, INFINITY); }, "stat rate"},
        {[] { AvCharAddEnergy(3, 1, 0.5f); }, "energy change on stat 1"},
        {[] { AvCharQueueKnockdown(3, NAN); }, "knockdown"},
        {[] { AvSetCharStatus(0, 0x10); }, "status for agent 0 ignored"},
        {[] { AvCharEquip(9, 0, 1); }, "equip of agent 9 without a character view"},
        {[] { AvUnequipChar(0, 0); }, "unequip of agent 0 without a character view"},
    };
    for (const Case &c : cases) {
        c.call();
        bool found = false;
        // Take empties the log, so each case is matched against its own lines and cannot pass on a
        // line from the case before.
        for (const std::string &line : log.Take())
            found |= line.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.line;
    }
    // A refused call must leave nothing behind: no action, no effect, and no data entry created
    // for agent 0.
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    EXPECT_TRUE(Q(3)->effectQueue.Empty());
    EXPECT_EQ(AvCharDataFind(0), nullptr);
    // Knockdowns keep to a minute.
    AvCharQueueKnockdown(3, 600);
    AvCharQueueKnockdown(3, -1);
    ASSERT_EQ(Codes(Q(3)->effectQueue), (std::vector<u32>{AV_EFFECT_KNOCKDOWN, AV_EFFECT_KNOCKDOWN}));
    // Clamped to 0 through 60 seconds: 600 becomes 60 and -1 becomes 0, and both are still queued.
    EXPECT_EQ(Q(3)->effectQueue.Head()->p[0], Bits(60));
    EXPECT_EQ(Q(3)->effectQueue.Tail()->p[0], Bits(0));
}

// ---- the sequence and deferred calls ------------------------------------------------------------

void Note(void *param) {
    ((std::vector<int> *)param)->push_back((int)((std::vector<int> *)param)->size() + 1);
}

// The sequence is one list across all views, holding actions and deferred calls in the order they
// came. A call runs when it reaches the head, so it waits for the actions of other agents as well.
TEST_F(AvCharQueueTest, DeferredCallsRunOnceEverythingQueuedBeforeThemHasGone) {
    std::vector<int> ran;
    // Nothing queued: at once.
    AvRunAfterActions(Note, &ran);
    EXPECT_EQ(ran.size(), 1u);
    Add(3);
    Add(4);
    AvCharAttack(3, 4, 0);
    AvCharAttack(4, 3, 0);
    AvRunAfterActions(Note, &ran);
    AvCharAttack(3, 4, 0);
    AvRunAfterActions(Note, &ran);
    EXPECT_EQ(ran.size(), 1u);
    // Three attacks and two deferred calls: the calls take places in the sequence and are counted
    // with the actions.
    EXPECT_EQ(AvCharSequenceCount(), 5u);
    // The later view's action first: the head still waits.
    AvCharCompleteAction(Q(4), Q(4)->actionQueue.Head());
    EXPECT_EQ(ran.size(), 1u);
    AvCharCompleteAction(Q(3), Q(3)->actionQueue.Head());
    // With agent 4's attack already gone, completing agent 3's first one brings the first call to
    // the head. The second call still waits behind agent 3's second attack.
    EXPECT_EQ(ran.size(), 2u);
    // A projectile wait leaves the sequence when sidelined: the call behind it runs.
    AvCharSidelineAction(Q(3), Q(3)->actionQueue.Head(), TRUE);
    EXPECT_EQ(ran.size(), 3u);
    // Sidelining with TRUE takes the attack out of the sequence but not out of existence: it now
    // waits in the sideline queue, and the count drops to 0 once the call has run.
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    EXPECT_EQ(Codes(Q(3)->actionSidelineQueue), std::vector<u32>{AV_ACTION_ATTACK});
}

TEST_F(AvCharQueueTest, ACallThatCompletesAnActionItselfRunsOnce) {
    // Static so that the lambda below can use it without a capture, as it is passed as a plain
    // callback. It is cleared on entry because a static keeps its content if the test is repeated
    // in one process.
    static std::vector<int> ran;
    ran.clear();
    Add(3);
    AvCharAttack(3, 4, 0);
    // The first call completes the action queued after it, which brings the second call to the head.
    AvRunAfterActions(
        [](void *) {
            // Recorded before the nested completion, so the order in the list shows which call
            // began first.
            ran.push_back(1);
            AvCharCompleteAction(Q(3), Q(3)->actionQueue.Head());
        },
        nullptr);
    AvCharAttack(3, 4, 0);
    AvRunAfterActions(Note, &ran);
    // The sequence is attack, first call, attack, second call. Completing the first attack runs
    // the first call, which completes the second attack from inside the running loop. The result
    // must be {1, 2}: a first call still at the head during that nested completion would run
    // again.
    AvCharCompleteAction(Q(3), Q(3)->actionQueue.Head());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(AvCharSequenceCount(), 0u);
}

TEST_F(AvCharQueueTest, TheSequenceStallsAtStrictEdges) {
    Add(3);
    struct Case {
        float queuedAt, now;
        bool stalled;
    };
    // A stall needs a clock above 30 and a head older than 5 seconds, both strictly. Queued at
    // 25.5 and read at 30.5, the head is exactly 5 old and doesn't count; at 30.53125 it is
    // 5.03125 old and does. These times are exact in binary floating point, so the edges are hit
    // without rounding.
    const Case cases[] = {
        {0, 30, false},         // the clock must be past 30 s
        {0, 30.5f, true},
        {25.5f, 30.5f, false},  // exactly 5 s old
        {25.5f, 30.53125f, true},
        {100, 104.75f, false},
    };
    for (const Case &c : cases) {
        // Starts the clock again for each case: the first update brings it to queuedAt, the second
        // adds the difference to reach now.
        AvProjInitialize();
        AvProjUpdate(c.queuedAt);
        AvCharAttack(3, 4, 0);
        AvProjUpdate(c.now - c.queuedAt);
        EXPECT_EQ(AvCharSequenceStalled(), c.stalled) << c.queuedAt << " " << c.now;
        // Empties the sequence, or the next case would find this older action at the head.
        AvCharCompleteAction(Q(3), Q(3)->actionQueue.Head());
    }
    // The clock is far past 30 here, but an empty sequence has nothing that could stall.
    EXPECT_FALSE(AvCharSequenceStalled());
}

TEST_F(AvCharQueueTest, AStallFlushesTheWorldAndEveryCharacterView) {
    Add(3);
    // Puts the clock past the 30 seconds below which no stall is reported. The update by 5.5 then
    // makes it 45.5 and the attack 5.5 old, over the limit of 5.
    AvProjUpdate(40);
    AvCharAttack(3, 4, 0);
    AvCharAttackImpact(3);
    AvShowCharDamage(3, 4, -0.25f, 1, 0);
    CTestLog log;
    AvUpdate(5.5f);
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    EXPECT_TRUE(Q(3)->effectQueue.Empty());
    bool congestion = false;
    for (const std::string &line : log.Take())
        congestion |= line.find("Sequence queue congestion") != std::string::npos;
    // The logged line shows that the queues were emptied by the stall check and not by ordinary
    // processing.
    EXPECT_TRUE(congestion);
}

// ---- flush --------------------------------------------------------------------------------------

TEST_F(AvCharQueueTest, FlushingFiresTheMarkedTriggerKindsAndCancelsTheOthers) {
    QueueView *view = Add(3);
    for (u32 kind = 0; kind < AV_TRIGGER_KINDS; ++kind)
        AvCharAddTrigger(view->m_charQueue, 10, kind, 0, 0);
    AvCharFireTriggers(view->m_charQueue);
    // Kinds missing from this list, such as 0, 9 to 12, 17 and 20, are cancelled: they leave the
    // queue without the view being told.
    EXPECT_EQ(view->m_events, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 18, 19, 21}));
    EXPECT_TRUE(view->m_charQueue->triggerList.Empty());
    // Fired and cancelled triggers alike are destroyed, not just unlinked from the list.
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
    // A cancelled kind's bit goes with it (the footstep's 0x80); the fired kinds' bits are their
    // handler's to clear, which this test view does not.
    EXPECT_EQ(view->m_charQueue->animFlags, 0x340u);

    // The bit stays while another footstep waits: one added by a trigger fired before the cancel.
    view->m_charQueue->animFlags = 0;
    view->m_events.clear();
    // Firing kind 8 adds a kind 10 trigger, the footstep, in the middle of the pass. The pass
    // cancels the kind 10 that was waiting before and leaves the new one.
    view->m_onEvent = [view](const CTrigger *t) {
        if (t->GetType() == 8)
            AvCharAddTrigger(view->m_charQueue, 0, 10, 0, 0);
    };
    AvCharAddTrigger(view->m_charQueue, 1, 8, 0, 0);
    AvCharAddTrigger(view->m_charQueue, 1, 10, 0, 0);
    AvCharFireTriggers(view->m_charQueue);
    ASSERT_NE(AvCharFindPendingTrigger(view->m_charQueue, 10), nullptr);
    // Bit 0x80 belongs to the kind, not to one trigger, so cancelling one may clear it only if no
    // other of that kind is pending.
    EXPECT_EQ(view->m_charQueue->animFlags, 0x80u);
    // The whole flush leaves none, and no bit.
    AvCharFlushAll(view->m_charQueue);
    EXPECT_EQ(view->m_charQueue->animFlags, 0u);

    // A trigger added while firing waits for the next round.
    view->m_events.clear();
    // Kind 6 is one that a flush fires, so if the pass also took triggers added while it runs,
    // m_events would read {8, 6}.
    view->m_onEvent = [view](const CTrigger *t) {
        if (t->GetType() == 8)
            AvCharAddTrigger(view->m_charQueue, 0, 6, 0, 0);
    };
    AvCharAddTrigger(view->m_charQueue, 1, 8, 0, 0);
    AvCharFireTriggers(view->m_charQueue);
    EXPECT_EQ(view->m_events, std::vector<u32>{8});
    ASSERT_NE(AvCharFindPendingTrigger(view->m_charQueue, 6), nullptr);
    EXPECT_EQ(AvCharFindTrigger(view->m_charQueue, 8), nullptr);
}

// Builds a view with something in each of its lists, including an effect on another view that
// waits for one of its actions, and checks that a single flush resolves them all.
TEST_F(AvCharQueueTest, AFlushShowsEveryEffectAndEmptiesEveryList) {
    QueueView *attacker = Add(3);
    Add(4);
    AvCharAttack(3, 4, 0);
    AvCharAttackImpact(3);
    AvShowCharDamage(4, 3, -0.5f, 30, 0);
    AvCharShowTextNumber(3, 7);
    // The tail is the impact. Sidelined with FALSE, it is out of the action queue but still
    // unfinished, so the flush has to find it in the sideline queue.
    AvCharSidelineAction(attacker->m_charQueue, attacker->m_charQueue->actionQueue.Tail(), FALSE);
    CTrigger *release = AvCharAddTrigger(attacker->m_charQueue, 5, 6, 0, 0);
    // The action is now listed by the trigger while it stays in the sideline queue; the flush has
    // to complete it and empty both.
    release->actions.InsertTail(attacker->m_charQueue->actionSidelineQueue.Head());
    AvCharAddTrigger(attacker->m_charQueue, 5, 10, 0, 0);
    std::vector<int> ran;
    AvRunAfterActions(Note, &ran);
    AvRecordTakeLog();

    attacker->FlushActions();
    EXPECT_TRUE(attacker->m_charQueue->effectQueue.Empty());
    // Of the two triggers just kind 6 reaches the view; kind 10 is among the cancelled ones.
    EXPECT_EQ(attacker->m_events, std::vector<u32>{6});
    EXPECT_TRUE(attacker->m_charQueue->actionQueue.Empty());
    EXPECT_TRUE(attacker->m_charQueue->actionSidelineQueue.Empty());
    EXPECT_TRUE(attacker->m_charQueue->triggerList.Empty());
    // The deferred call was queued behind both of the view's actions, so its running shows that
    // the flush completed them through the sequence.
    EXPECT_EQ(ran.size(), 1u);
    // The target's damage waits for nothing now and is shown with the target's own flush.
    ASSERT_EQ(Codes(Q(4)->effectQueue), std::vector<u32>{AV_EFFECT_DAMAGE});
    // Completing the impact clears the link but does not show the effect: that is left to the view
    // that owns it.
    EXPECT_EQ(Q(4)->effectQueue.Head()->source, nullptr);
    ManagerRemoveView(ManagerFindAgent(4));
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"SelectOnViewRemoved(4, 1)"}));
}

TEST_F(AvCharQueueTest, AViewGoneLetsTheEffectsOfOthersWaitForNothing) {
    Add(3);
    Add(4);
    AvCharAttackImpact(3);
    AvShowCharDamage(4, 3, -0.5f, 30, 0);
    std::vector<int> ran;
    AvRunAfterActions(Note, &ran);
    // Deletes the queue directly, without a flush, so its actions are destroyed rather than
    // completed. The pointer is nulled next because the view stays registered and its destructor
    // deletes the queue as well.
    delete Q(3);
    ManagerFindAgent(3)->m_charQueue = nullptr;
    // A link left in place would point at a destroyed action.
    EXPECT_EQ(Q(4)->effectQueue.Head()->source, nullptr);
    // The destruction runs no deferred call; the next completion does.
    EXPECT_TRUE(ran.empty());
    // Runs what has reached the head of the sequence, here without a completion to trigger it.
    AvCharRunDeferred();
    EXPECT_EQ(ran.size(), 1u);
}

// ---- effects and the character data -------------------------------------------------------------

TEST_F(AvCharQueueTest, ComboStatesReplaceTheOneWaitingAndZeroAppliesAtOnce) {
    Add(3);
    // Gives the effects below an action to wait for, so that the combo states stay queued and can
    // be replaced.
    AvCharAttackImpact(3);
    AvCharSetComboState(3, 2);
    AvCharShowTextNumber(3, 1);
    AvCharSetComboState(3, 1);
    // The waiting state 2 is removed and the new one goes to the tail, behind the text number.
    // Changing it in place would have kept it in front.
    ASSERT_EQ(Codes(Q(3)->effectQueue), (std::vector<u32>{AV_EFFECT_TEXT_NUMBER, AV_EFFECT_COMBO_STATE}));
    EXPECT_EQ(Q(3)->effectQueue.Tail()->p[0], 1u);
    EXPECT_TRUE(g_posts.empty());
    // Sets a state as if it had already been shown, so the check below proves that zero resets the
    // current state as well as removing the waiting effect.
    Q(3)->comboState = 2;
    AvCharSetComboState(3, 0);
    EXPECT_EQ(Codes(Q(3)->effectQueue), std::vector<u32>{AV_EFFECT_TEXT_NUMBER});
    EXPECT_EQ(Q(3)->comboState, 0);
    // Zero is reported at once, though the impact it could have waited for is still queued.
    EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_AGENT_COMBO_STATE, {3, 0}}}));
}

TEST_F(AvCharQueueTest, PointEffectsGoToTheWorldViewAndShowAtOnceUnlessLinked) {
    const AgentPoint point = {5, 6, 0x12345, nullptr};
    AvCharPlayEffectAtPoint(&point, 1, 77, 300, 9);
    // With no action to wait for, the effect is shown within the call and does not stay queued.
    EXPECT_TRUE(AvCharWorldQueue()->effectQueue.Empty());
    Add(3);
    AvCharAttackImpact(3);
    AvCharPlayEffectAtPoint(&point, 1, 77, 40, 9);
    ASSERT_EQ(Codes(AvCharWorldQueue()->effectQueue), std::vector<u32>{AV_EFFECT_GHOST_AT_POINT});
    const EffectChar *effect = AvCharWorldQueue()->effectQueue.Head();
    EXPECT_EQ(SourceOf(effect), (std::pair<u32, u32>{0, 3}));
    // Three values share one word: the low 16 bits of the point's third member, then 40 from bit
    // 16 and 9 from bit 24. 0x12345 is cut to 0x2345, and the word is 0x09282345.
    EXPECT_EQ(effect->p[4], 0x2345u | (40u << 16) | (9u << 24));
    EXPECT_EQ(effect->agentId, 0u);
}

// The stored data changes with the call, while the view's visible data follows when the effect is
// shown. Without a view there is no effect, so the stored entry changes alone and the interface is
// told directly where a message exists.
TEST_F(AvCharQueueTest, DataOperationsWithAndWithoutAView) {
    MissionCliGameInfo info = {MISSION_MAP_GAME, 1, FALSE};
    MissionCliSetGameInfoForTest(&info);
    Add(3);
    // Agent 3 has a view, 5 does not.
    AvShowCharDamage(3, 4, -0.25f, 30, 0);
    AvShowCharDamage(5, 4, -0.25f, 30, 0);
    AvShowCharDamage(3, 4, -0.5f, 30, 0x2);  // shown without a change
    // Damage that would raise health is logged and moves nothing.
    CTestLog log;
    AvShowCharDamage(5, 4, 0.5f, 30, 0);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AgentView: positive damage 0.5 for agent 5 shown as 0"), 1);
    // Both agents end at 1 - 0.25 = 0.75. Neither the second damage on agent 3, with flag 0x2, nor
    // the positive damage on agent 5 moves the value.
    EXPECT_FLOAT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_HEALTH].current, 0.75f);
    EXPECT_FLOAT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_HEALTH].current, 0.75f);
    ASSERT_EQ(Codes(Q(3)->effectQueue), (std::vector<u32>{AV_EFFECT_DAMAGE, AV_EFFECT_DAMAGE}));
    EXPECT_EQ(Q(3)->effectQueue.Head()->p[2], Bits(-0.25f));
    // The flagged damage still queues an effect, but with an amount of 0; the flags travel in
    // p[4].
    EXPECT_EQ(Q(3)->effectQueue.Tail()->p[2], Bits(0));
    EXPECT_EQ(Q(3)->effectQueue.Tail()->p[4], 0x2u);
    // The visible data waits for the effects.
    EXPECT_EQ(Q(3)->dataVisible.stats[AV_CHAR_STAT_HEALTH].current, 1.0f);

    // A stat change without a view leaves the stored value with flag 1.
    AvShowCharStatChange(5, 4, AV_CHAR_STAT_ENERGY, -0.5f, 1, 0x1);
    EXPECT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_ENERGY].current, 1.0f);
    // The same call and flag do lower the value for an agent that has a view.
    AvShowCharStatChange(3, 4, AV_CHAR_STAT_ENERGY, -0.5f, 1, 0x1);
    EXPECT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_ENERGY].current, 0.5f);

    // Levels: the view's effect, or the stored value and a message.
    g_posts.clear();
    AvCharLevelUp(3, 12);
    AvCharLevelUp(5, 13);
    EXPECT_EQ(AvCharDataFind(3)->level, 12);
    EXPECT_EQ(AvCharDataFind(5)->level, 13);
    EXPECT_EQ(Q(3)->effectQueue.Tail()->code, (u32)AV_EFFECT_LEVEL);
    // Only agent 5 is reported here: agent 3's level is still waiting as an effect.
    EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_AGENT_LEVEL, {5, 13}}}));

    // A maximum: rescaled with a view, stored as it is without; an outpost fills the bar.
    AvCharStatSetMaximum(&AvCharDataGet(3)->stats[AV_CHAR_STAT_HEALTH], 400);
    AvCharSetStatMaximum(3, AV_CHAR_STAT_HEALTH, 480);
    AvCharSetStatMaximum(5, AV_CHAR_STAT_HEALTH, 480);
    // The points gained with the new maximum count as filled: 0.75 of 400 is 300, plus the 80
    // added makes 380 of 480. Agent 5 has no view and keeps its fraction of 0.75.
    EXPECT_FLOAT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_HEALTH].current, 380.0f / 480);
    EXPECT_FLOAT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_HEALTH].current, 0.75f);
    EXPECT_EQ(Q(3)->dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum, 480u);
    info.map = MISSION_MAP_OUTPOST;
    MissionCliSetGameInfoForTest(&info);
    // Run again after the map kind has changed, so that the outpost rule applies to the next
    // maximum.
    AvMapInitialize();
    AvCharSetStatMaximum(3, AV_CHAR_STAT_HEALTH, 500);
    EXPECT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_HEALTH].current, 1.0f);
    // In the outpost the new maximum reaches the stored data, while the visible maximum stays at
    // the 480 set before.
    EXPECT_EQ(Q(3)->dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum, 480u);
}

TEST_F(AvCharQueueTest, StatusChangesZeroTheBarsAndTellTheInterfaceWithoutAView) {
    Add(3);
    struct Case {
        std::function<void()> call;
        std::vector<Post> posts;
    };
    // The words are agent, status and a mask. An update compares old and new status without bit
    // 0x1: 0x12 to 0x13 reports nothing, 0x13 to 0x80000013 reports 0x80000012 with the mask
    // 0x80000000. Agent 3 has a view, so its changes are queued as effects and nothing is posted.
    const Case cases[] = {
        {[] { AvSetCharStatus(5, 0x12); }, {{UI_MSG_AGENT_STATUS_CHANGED, {5, 0x12, 0x80008892}}}},
        {[] { AvCharUpdateStatus(5, 0x13); }, {}},  // bit 0x1 is not reported
        {[] { AvCharUpdateStatus(5, 0x80000013); }, {{UI_MSG_AGENT_STATUS_CHANGED, {5, 0x80000012, 0x80000000}}}},
        {[] { AvSetCharStatus(3, 0x10); }, {}},
        {[] { AvCharUpdateStatus(3, 0); }, {}},
    };
    for (const Case &c : cases) {
        g_posts.clear();
        c.call();
        EXPECT_EQ(g_posts, c.posts);
    }
    EXPECT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_HEALTH].current, 0.0f);
    EXPECT_EQ(AvCharDataFind(5)->stats[AV_CHAR_STAT_ENERGY].currentRate, 0.0f);
    EXPECT_EQ(Codes(Q(3)->effectQueue), (std::vector<u32>{AV_EFFECT_STATUS, AV_EFFECT_STATUS_UPDATE}));
    // The view counts as dead although both status effects are still waiting in the queue.
    EXPECT_EQ(Q(3)->viewFlags & AV_CHAR_VIEW_DEAD, AV_CHAR_VIEW_DEAD);
    EXPECT_TRUE(ManagerFindAgent(3)->m_avFlags & AV_FLAG_ALIGN_TO_GROUND);
    // A newly dead update zeroes the bars; staying dead does not.
    AvCharDataGet(3)->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
    // The status was last set to 0, so 0x10 is a change to dead and empties the bar. The repeat
    // further down finds 0x10 already set and leaves the 0.5 alone.
    AvCharUpdateStatus(3, 0x10);
    EXPECT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_HEALTH].current, 0.0f);
    AvCharDataGet(3)->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
    AvCharUpdateStatus(3, 0x10);
    EXPECT_EQ(AvCharDataFind(3)->stats[AV_CHAR_STAT_HEALTH].current, 0.5f);
}

TEST_F(AvCharQueueTest, AgentsWithoutAViewAreValidOnceTheirLevelIsKnown) {
    EXPECT_FALSE(AvValidate(6));
    // With no view, this creates the stored entry and its level, which is what makes the agent
    // valid.
    AvCharLevelUp(6, 3);
    EXPECT_TRUE(AvValidate(6));
}

// ---- data set at once, and what the interface reads ---------------------------------------------

TEST_F(AvCharQueueTest, ImmediateDataGoesToThePendingAndVisibleDataOrTheStoredEntry) {
    Add(3);
    // Agent 3 has a view and agent 5 does not; both must give the same messages and the same
    // readings.
    for (u32 id : {3u, 5u}) {
        g_posts.clear();
        AvCharSetLevel(id, 20);
        AvCharSetProfessions(id, 6, 10);
        AvCharSetStatValue(id, AV_CHAR_STAT_ENERGY, 0.25f);
        AvCharSetExtraByte(id, 200);
        // Just the level and the professions are announced; the stat value and the extra byte
        // change silently.
        EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_AGENT_LEVEL, {id, 20}},
                                              {UI_MSG_AGENT_VIEW_PROFESSIONS, {id, 6, 10}}}))
            << id;
        const CCharData *stored = AvCharDataFind(id);
        EXPECT_EQ(stored->level, 20);
        EXPECT_EQ(stored->professions[1], 10);
        EXPECT_EQ(stored->stats[AV_CHAR_STAT_ENERGY].current, 0.25f);
        EXPECT_EQ(stored->extra, 200);
        // What the interface reads: the view's visible data, else the stored entry.
        EXPECT_EQ(AvGetLevel(id), 20u);
        u32 primary, secondary;
        AvGetProfessions(id, &primary, &secondary);
        EXPECT_EQ(primary, 6u);
        EXPECT_EQ(secondary, 10u);
        AvStatBars bars;
        // The secondary bars read the energy stat, which was set to 0.25 above.
        AvGetStatBarsSecondary(id, &bars);
        EXPECT_EQ(bars.fraction, 0.25f);
        EXPECT_TRUE(AvIsChar(id));
    }
    EXPECT_EQ(Q(3)->dataVisible.stats[AV_CHAR_STAT_ENERGY].current, 0.25f);
    // The name colour: the view's colours follow a change only; without a view the selection looks
    // again each time.
    AvRecordTakeLog();
    AvCharSetNameColorIndex(3, 2);
    AvCharSetNameColorIndex(3, 2);
    AvCharSetNameColorIndex(5, 2);
    EXPECT_EQ(AvRecordTakeLog(),
              (std::vector<std::string>{"AvCharSetNameColorIndex(3, 2)", "AvCharApplyColors(3)",
                                        "AvCharSetNameColorIndex(3, 2)", "AvCharSetNameColorIndex(5, 2)",
                                        "SelectRefreshAgent(5)"}));
    EXPECT_EQ(AvGetNameColorIndex(3), 2u);
    AvCharDataGet(5)->pose = 3;
    AvCharResetPendingData(5);
    // 255 stands for an unknown level, the same answer as for agent 6 below, which has no data at
    // all.
    EXPECT_EQ(AvGetLevel(5), 255u);
    EXPECT_EQ(AvGetNameColorIndex(5), 0u);
    EXPECT_EQ(AvCharDataFind(5)->pose, 3);  // the pose outlives the reset
    EXPECT_FALSE(AvIsChar(6));
    EXPECT_EQ(AvGetLevel(6), 255u);
}

TEST_F(AvCharQueueTest, StatBarsReadClampedAndDeadBarsEmpty) {
    struct Case {
        float current, maxFraction;
        u32 status;
        float fraction, value, rate;
    };
    // Each row gives the current value, cap and status, then the expected readings. With 0.8 under
    // a cap of 0.6 the fraction is cut to 0.6 but the value stays 0.8. A negative value reads as 0
    // in both. A dead agent shows fraction 0 and rate 0, yet a value of 1, whatever is stored.
    const Case cases[] = {
        {0.5f, 1, 0, 0.5f, 0.5f, 0.1f},
        {0.8f, 0.6f, 0, 0.6f, 0.8f, 0.1f},
        {-0.6f, 1, 0, 0, 0, 0.1f},
        {0.5f, 1, AV_CHAR_STATUS_DEAD, 0, 1, 0},
    };
    for (const Case &c : cases) {
        CCharData *data = AvCharDataGet(5);
        // The initializer follows the stat's field order: the second number is the rate of 0.1,
        // then come the cap, the current value and the maximum.
        data->stats[AV_CHAR_STAT_HEALTH] = {0, 0.1f, c.maxFraction, c.current, 480};
        data->status = c.status;
        AvStatBars bars;
        AvGetStatBars(5, &bars);
        EXPECT_FLOAT_EQ(bars.fraction, c.fraction) << c.current;
        EXPECT_FLOAT_EQ(bars.value, c.value) << c.current;
        EXPECT_FLOAT_EQ(bars.rate, c.rate) << c.current;
        EXPECT_EQ(bars.maximum, 480u);
        EXPECT_EQ(bars.status, c.status);
    }
    // No data at all: a full bar of unknown maximum.
    AvStatBars bars;
    AvGetStatBars(6, &bars);
    EXPECT_EQ(bars.fraction, 1.0f);
    EXPECT_EQ(bars.maximum, 0u);
    EXPECT_EQ(AvGetSkillTargetState(0), 0u);
}

}  // namespace AvCharQueueTestNs
