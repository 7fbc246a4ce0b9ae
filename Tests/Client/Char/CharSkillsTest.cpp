// Skill bars, skill inventory, attributes, professions, pets, groups and the observed-party
// ranking, driven through the character module's dispatch as the server's records reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharSkillsTestNs {

constexpr u32 PLAYER = 7;
constexpr AgentId ME = 1;
const float INF = std::numeric_limits<float>::infinity();

// Records and payloads are passed as u32 words, so a float field travels as its bit pattern. The
// memcpy copies the four bytes unchanged, without the aliasing trouble of a pointer cast.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}
float Float(u32 v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ---- what the client posts and sends ------------------------------------------------------------
struct Posted {
    // The words are a copy taken while the message is being posted, so a test can read them after
    // the dispatch has returned.
    u32 id;
    std::vector<u32> words;
};
std::vector<Posted> g_posted;
std::vector<std::vector<u32>> g_sent;

// How many u32 words Tap may copy from a payload. The number must not exceed what the message
// really carries, or Tap reads past its end. An id that is not listed gives 0 and is recorded
// without words, so a test that looks at the words of a further message needs an entry here first.
unsigned PayloadWords(u32 id) {
    switch (id) {
        case UI_MSG_SKILLBAR_ADRENALINE: case UI_MSG_SKILLBAR_CHANGED: case UI_MSG_PET_REMOVED:
        case UI_MSG_PET_RENAMED: case UI_MSG_AGENT_PARTY_CHANGED: case UI_MSG_SKILL_COPY_MOVED:
            return 1;
        case UI_MSG_SKILLBAR_PULSE: case UI_MSG_ATTRIB_POINTS: case UI_MSG_ATTRIB_REMOVED:
        case UI_MSG_ATTRIB_STATE_VALUE: case UI_MSG_PET_ADDED: case UI_MSG_PET_AI_MODE: case UI_MSG_PET_STATE:
        case UI_MSG_AGENT_SECONDARY_BITS: case UI_MSG_SKILL_INVENTORY_COUNT:
            return 2;
        case UI_MSG_SKILLBAR_SLOT_FLAG: case UI_MSG_AGENT_PROFESSIONS: case UI_MSG_SKILL_INVENTORY_REMOVED:
            return 3;
        case UI_MSG_SKILLBAR_SLOT_STATE: case UI_MSG_SKILLBAR_RECHARGE:
            return 4;
        case UI_MSG_SKILLBAR_EVENT:
            return 5;
    }
    return 0;
}

// Two payloads hold pointers and are flattened into values here: a changed attribute becomes
// agent, attribute, base, value, refund and next cost, and the observed parties become their team
// tokens in posted order. Other payloads are copied as plain words, and a null payload leaves the
// words empty.
void Tap(unsigned id, const void *payload, void *) {
    Posted p = {id, {}};
    if (id == UI_MSG_ATTRIB_CHANGED) {
        const CharAttribChangedMsg *m = (const CharAttribChangedMsg *)payload;
        p.words = {m->agent, m->entry->attrib, m->entry->baseValue, m->entry->value, m->entry->refund,
                   m->entry->nextCost};
    } else if (id == UI_MSG_OBSERVED_PARTIES) {
        const CharObservedPartiesMsg *m = (const CharObservedPartiesMsg *)payload;
        p.words.assign(m->teamTokens, m->teamTokens + m->count);
    } else if (payload) {
        const u32 *w = (const u32 *)payload;
        p.words.assign(w, w + PayloadWords(id));
    }
    g_posted.push_back(p);
}

// Rounds the size up to whole words. The vector starts zeroed, so a record of 10 bytes gives three
// words with the last two bytes 0.
void Sink(const void *record, unsigned bytes, void *) {
    std::vector<u32> words((bytes + 3) / 4);
    std::memcpy(words.data(), record, bytes);
    g_sent.push_back(words);
}

// Returns copies in posting order and leaves g_posted as it is, so taking the same id twice gives
// the same messages. A test that wants to count from some point on has to clear g_posted itself.
std::vector<Posted> Take(u32 id) {
    std::vector<Posted> out;
    for (const Posted &p : g_posted)
        if (p.id == id)
            out.push_back(p);
    return out;
}

// Word 0 of a sent record is its message id, so comparing this list checks both which messages
// went out and their order.
std::vector<u32> SentIds() {
    std::vector<u32> ids;
    for (const std::vector<u32> &s : g_sent)
        ids.push_back(s[0]);
    return ids;
}

// ---- records -------------------------------------------------------------------------------------
// A record of a receive format: the id, then the given words from slot 1 on, the rest zero.
std::vector<u32> Rec(u32 id, std::initializer_list<u32> fields) {
    // The record's length comes from the receive format itself, so it is as long as the dispatch
    // expects even when few fields are given. The fields must fit behind word 0, as the copy does
    // not check. Arrays inside a record have fixed places, which callers fill by index afterwards.
    const MsgRecvEntry *entry = CharMsgFindRecv(id);
    EXPECT_NE(entry, nullptr);
    std::vector<u32> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_SMALL) / 4);
    record[0] = id;
    std::copy(fields.begin(), fields.end(), record.begin() + 1);
    return record;
}

// The skill bar load: agent, skills and copies, replace.
std::vector<u32> Load(AgentId agent, std::vector<u32> skills, std::vector<u32> copies, u32 replace) {
    // Word 2 counts the skills in words 3 to 10, word 11 counts the copies in words 12 to 19, and
    // word 20 is the replace flag. Both arrays have room for eight entries; a ninth skill would
    // overwrite the copy count.
    std::vector<u32> r = Rec(0xd9, {agent});
    r[2] = (u32)skills.size();
    std::copy(skills.begin(), skills.end(), r.begin() + 3);
    r[11] = (u32)copies.size();
    std::copy(copies.begin(), copies.end(), r.begin() + 12);
    r[20] = replace;
    return r;
}

// A skill with the given adrenaline requirement (0: any without one) and none of the other skill.
u32 SkillWithAdrenaline(bool with, u32 other = 0) {
    // Gives the lowest matching id. The search starts at 1 because 0 stands for an empty slot,
    // which also lets 0 report that nothing matched.
    for (u32 s = 1; s < SKILLS; ++s)
        if (s != other && (ConstSkillGet(s)->value250 != 0) == with)
            return s;
    return 0;
}

// What the replaced time source returns. It lives outside the fixture because the source is a
// lambda without captures.
u32 s_source;

class CharSkillsTest : public PropContextTest {
protected:
    // The base fixture goes first, since the player record written below lives in the module's
    // context. Agent 1 becomes the character of player 7, the same player number that SetMap puts
    // in the game info, which makes ME the client's own agent in these tests.
    void SetUp() override {
        PropContextTest::SetUp();
        g_posted.clear();
        g_sent.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        SetMap(MISSION_MAP_GAME);
        CharCliPlayerGet(Ctx(), PLAYER)->agent = ME;
        s_source = 5000;
        ExeTimeSetSourceForTest([] { return s_source; });
        ExeTimeResetOffsetForTest();
        // The distance between TimeGetMs and its raw source, measured once the offset has been
        // reset. Now subtracts it again: were it 300, Now(100) would set the source to 100 - 300,
        // which wraps to 0xFFFFFF38, and TimeGetMs would answer 100.
        m_offset = TimeGetMs() - s_source;
        SkillPreloadSetProcForTest(Preload);
        m_preloads = 0;
    }
    // The hooks are process-wide, so one left in place would reach into the next test. They are
    // taken out before the base fixture tears down.
    void TearDown() override {
        SkillPreloadSetProcForTest(nullptr);
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        WorldUiTapSet(nullptr, nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        MissionCliSetGameInfoForTest(nullptr);
        AvSetManualTargetForTest(0);
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
    // Stands in for the real preload and counts the requests, so no effect file is needed on disk.
    static BOOL Preload(const char16_t *) {
        ++m_preloads;
        return TRUE;
    }
    CharCliContext *Ctx() { return CharCliGetContext(); }
    void SetMap(u32 map) {
        MissionCliGameInfo info = {map, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
    }
    // TimeGetMs answers now from here on.
    void Now(u32 now) { s_source = now - m_offset; }
    // Throws away earlier log lines first, so the result holds just what this record caused. A
    // record that is dropped with a log line still has to return 1, which is why the tests of
    // refused records can go through here too.
    std::vector<std::string> Dispatch(const std::vector<u32> &record) {
        m_log.Take();
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1);
        return m_log.Take();
    }
    static bool Has(const std::vector<std::string> &lines, const std::string &text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }
    // The agent must have a skill bar; without one this dereferences null. Tests that create a bar
    // conditionally check SkillBarGet first.
    const HotKey &Slot(AgentId agent, u32 i) { return SkillBarGet(agent)->hotKey[i]; }

    u32 m_offset = 0;
    // Static because Preload is a plain function without a fixture pointer. SetUp sets it back to
    // 0 for each test.
    static inline unsigned m_preloads;
    CTestLog m_log;
};

// ---- skill bars ----------------------------------------------------------------------------------
TEST_F(CharSkillsTest, LoadCreatesOnlyWithReplaceAndCarriesKeptCopies) {
    const u32 a = SkillWithAdrenaline(true), b = SkillWithAdrenaline(true, a);
    ASSERT_TRUE(a && b);
    // Without the replace flag a load for an agent that has no bar is ignored: no bar appears and
    // nothing is posted.
    Dispatch(Load(ME, {a}, {0}, 0));
    EXPECT_EQ(SkillBarGet(ME), nullptr);
    EXPECT_TRUE(g_posted.empty());

    // A skill past the table is an empty slot.
    Dispatch(Load(ME, {a, b, SKILLS}, {0, 0, 3}, 1));
    ASSERT_NE(SkillBarGet(ME), nullptr);
    EXPECT_EQ(Slot(ME, 2).skillId, 0u);
    EXPECT_EQ(Slot(ME, 2).copy, 0u);
    EXPECT_EQ(Take(UI_MSG_SKILLBAR_CHANGED).size(), 1u);
    // The order matters: skill a gets 40 adrenaline and then starts a recharge, which spends it.
    // The later check of 0 in slot 3 therefore shows the spent state being carried over, while the
    // recharge end proves that the slot was not simply made anew.
    Dispatch(Rec(0xd0, {ME, a, 0, 40}));
    Dispatch(Rec(0xe4, {ME, a, 0, 10}));
    Dispatch(Rec(0xd0, {ME, b, 0, 30}));
    // Sets the flag of slot 1. Skill b copy 0 stays in that slot through the next load, yet
    // slotFlags is expected to be 0: a load clears the flags even where the skill is kept.
    Dispatch(Rec(0x63, {ME, 1, 1}));
    // a copy 0 moves to slot 3 and keeps its state; b copy 1 is new.
    Dispatch(Load(ME, {b, b, 0, a}, {1, 0, 0, 0}, 0));
    EXPECT_EQ(Slot(ME, 3).skillId, a);
    EXPECT_EQ(Slot(ME, 3).adrenaline, 0u);  // the recharge start spent it
    EXPECT_NE(Slot(ME, 3).rechargeEndMs, 0u);
    EXPECT_EQ(Slot(ME, 0).adrenaline, 0u);
    EXPECT_EQ(Slot(ME, 1).adrenaline, 30u);
    EXPECT_EQ(SkillBarGet(ME)->slotFlags, 0u);
    // In a game map every slot's skill effects are preloaded (placeholder effects may have files).
    unsigned files = 0;
    // Counts the effects that name a file, leaving out the EFFECTS filler, ids without a record
    // and records without a file. The check is a lower bound, because further preload calls are
    // allowed, for example from the earlier load in this test.
    for (u32 s : {a, b})
        for (u32 e : ConstSkillGet(s)->effects)
            files += e != EFFECTS && ConstEffectGet(e) && ConstEffectGet(e)->file;
    EXPECT_GE(m_preloads, files);
}

TEST_F(CharSkillsTest, BarEditsFollowTheMapAndSendTheirMessages) {
    Dispatch(Load(ME, {}, {}, 1));
    const u32 skills[3] = {5, 7, 5};
    SkillBarSetAll(ME, 3, skills);
    EXPECT_TRUE(g_sent.empty());  // a game map refuses
    // This client flag lifts the refusal, so the same call now goes through although the map is
    // still a game map.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    SkillBarSetAll(ME, 3, skills);
    ASSERT_EQ(SentIds(), std::vector<u32>{0x5c});
    // The copy number counts the earlier slots with the same skill: the second 5 becomes copy 1.
    // The five rows not written out are zero and stand for slots emptied by the call.
    const u32 expect[8][2] = {{5, 0}, {7, 0}, {5, 1}};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(Slot(ME, i).skillId, expect[i][0]) << i;
        EXPECT_EQ(Slot(ME, i).copy, expect[i][1]) << i;
    }
    Ctx()->clientFlags = 0;
    SetMap(MISSION_MAP_OUTPOST);
    g_sent.clear();
    g_posted.clear();
    SkillBarSetHotKey(ME, 4, 9, 0);
    Dispatch(Rec(0x63, {ME, 4, 1}));
    SkillBarSwap(ME, 6, 7);  // both empty: nothing sent, still redrawn
    // Slot 0 holds skill 5 and slot 4 skill 9, so this sends 0x5d with both skills and their
    // copies. The next swap meets an empty slot 6 and sends 0x5e with one skill, its copy and the
    // slot it goes to.
    SkillBarSwap(ME, 0, 4);
    SkillBarSwap(ME, 0, 6);
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x5b, 0x5d, 0x5e}));
    EXPECT_EQ(g_sent[1], (std::vector<u32>{0x5d, ME, 5, 0, 9, 0}));
    EXPECT_EQ(g_sent[2], (std::vector<u32>{0x5e, ME, 9, 0, 6}));
    // One for setting the hot key and one for each of the three swaps, the swap of two empty slots
    // included.
    EXPECT_EQ(Take(UI_MSG_SKILLBAR_CHANGED).size(), 4u);
    EXPECT_EQ(SkillBarGetSlotFlag(ME, 4), 0u);  // the flag followed its slot to 0, then 6
    EXPECT_EQ(SkillBarGetSlotFlag(ME, 6), 1u);
    EXPECT_EQ(Slot(ME, 6).skillId, 9u);
}

TEST_F(CharSkillsTest, SlotFlagsAndTheActiveSlotPostWhatChanged) {
    Dispatch(Load(ME, {3, 4}, {0, 0}, 1));
    g_posted.clear();
    // The masks are compared bit by bit. 0x5 turns on slots 0 and 2, which is two posts; 0x6 then
    // turns slot 0 off and slot 1 on, while slot 2 stays on and posts nothing. That makes four.
    Dispatch(Rec(0x64, {ME, 0x5}));
    Dispatch(Rec(0x64, {ME, 0x6}));
    std::vector<Posted> flags = Take(UI_MSG_SKILLBAR_SLOT_FLAG);
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags[2].words, (std::vector<u32>{ME, 0, 0}));
    EXPECT_EQ(flags[3].words, (std::vector<u32>{ME, 1, 1}));
    // Repeating the active skill posts nothing. Changing to skill 4 first posts the end of skill 3
    // and then the start of skill 4, and the second 0x68 finds nothing left to end. The last word
    // of a post is 1 for a start and 0 for an end.
    Dispatch(Rec(0x67, {ME, 3, 0}));
    Dispatch(Rec(0x67, {ME, 3, 0}));
    Dispatch(Rec(0x67, {ME, 4, 0}));
    EXPECT_TRUE(SkillBarIsActive(ME, 1));
    Dispatch(Rec(0x68, {ME}));
    Dispatch(Rec(0x68, {ME}));
    std::vector<Posted> use = Take(UI_MSG_SKILLBAR_RECHARGE);
    ASSERT_EQ(use.size(), 4u);
    EXPECT_EQ(use[0].words, (std::vector<u32>{ME, 3, 0, 1}));
    EXPECT_EQ(use[1].words, (std::vector<u32>{ME, 3, 0, 0}));
    EXPECT_EQ(use[2].words, (std::vector<u32>{ME, 4, 0, 1}));
    EXPECT_EQ(use[3].words, (std::vector<u32>{ME, 4, 0, 0}));
}

TEST_F(CharSkillsTest, AdrenalineIsCappedDeferredAndSpent) {
    const u32 a = SkillWithAdrenaline(true), plain = SkillWithAdrenaline(false);
    const u32 need = ConstSkillGet(a)->value250;
    // The numbers below rely on this: 30 has to fit under the requirement, or the cap would change
    // the expected remainder.
    ASSERT_GT(need, 30u);
    Dispatch(Load(ME, {a, a, plain}, {0, 1, 0}, 1));
    Dispatch(Rec(0xe4, {ME, a, 1, 5}));  // recharging: gains nothing
    g_posted.clear();
    AvHoldActionsForTest(TRUE);
    // More than the skill can hold, so slot 0 stops at its requirement. Slot 1 is recharging and
    // slot 2 has no requirement, so both stay at 0.
    Dispatch(Rec(0xce, {ME, need + 100}));
    EXPECT_EQ(Slot(ME, 0).adrenaline, need);
    EXPECT_EQ(Slot(ME, 1).adrenaline, 0u);
    EXPECT_EQ(Slot(ME, 2).adrenaline, 0u);
    ASSERT_EQ(Take(UI_MSG_SKILLBAR_PULSE).size(), 1u);
    EXPECT_EQ(Float(Take(UI_MSG_SKILLBAR_PULSE)[0].words[1]), 25.0f);
    // Shown only once the actions queued before it are done.
    EXPECT_EQ(SkillBarGetAdrenaline(ME, 0), 0u);
    AvHoldActionsForTest(FALSE);
    EXPECT_EQ(SkillBarGetAdrenaline(ME, 0), need);
    EXPECT_EQ(Take(UI_MSG_SKILLBAR_ADRENALINE).size(), 1u);

    // The recharge of copy 1 has to end before it can hold adrenaline again. Then the two copies
    // are set to 30 and 25, and the record for the plain skill takes 25 from both, leaving 5 and
    // 0. With nothing held back the shown values follow at once.
    Dispatch(Rec(0xe5, {ME, a, 1}));
    Dispatch(Rec(0xd0, {ME, a, 0, 30}));
    Dispatch(Rec(0xd0, {ME, a, 1, 25}));
    Dispatch(Rec(0xd1, {ME, plain, 0}));
    EXPECT_EQ(Slot(ME, 0).adrenalineShown, 5u);
    EXPECT_EQ(Slot(ME, 1).adrenalineShown, 0u);

    // A reset empties the queue while an update still waits: it then does nothing.
    AvHoldActionsForTest(TRUE);
    Dispatch(Rec(0xce, {ME, 10}));
    CharCliReset();
    AvHoldActionsForTest(FALSE);
    // Called by hand after the reset, when neither a queued update nor a skill bar is left; it has
    // to return without touching either.
    SkillAdrenalineUpdateCallback();
    EXPECT_EQ(SkillBarGet(ME), nullptr);
}

TEST_F(CharSkillsTest, RechargeEndsKeepTheirMeaningAcrossTheClocksWrap) {
    Dispatch(Load(ME, {3, 4, 5}, {0, 0, 0}, 1));
    struct Case {
        u32 now;
        u32 seconds;
        u32 end;
    };
    // An end of 0 means no recharge, so a computed end that lands there has to move on to 1. In
    // the third case the start lies 4096 ms before the wrap, and 8000 - 4096 gives 3904.
    const Case cases[] = {
        {0xFFFFFFFFu - 2000, 2, 1},       // lands on 0xFFFFFFFF, then 0: both passed over
        {0xFFFFFFFFu - 999, 1, 1},        // lands on 0
        {0xFFFFF000u, 8, 3904},           // across the wrap
        {100, 0, 0},                      // no recharge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now);
        Now(c.now);
        Dispatch(Rec(0xe4, {ME, 3, 0, c.seconds}));
        EXPECT_EQ(Slot(ME, 0).rechargeEndMs, c.end);
        // The unsigned difference stays right across the wrap: 3904 - 0xFFFFF000 is 8000. Where
        // the end was moved, the remainder grows with it; the first case gives 2002 instead of
        // 2000.
        EXPECT_EQ(SkillBarGetRecharge(ME, 0), c.end ? c.end - c.now : 0u);
    }
    // Past the local end, until the server ends it: 1.
    Now(100);
    Dispatch(Rec(0xe4, {ME, 3, 0, 8}));
    // The recharge ended at 8100 and the clock now says 9100. The answer is 1 rather than 0, so
    // the slot does not count as ready until 0xe5 arrives.
    Now(100 + 9000);
    EXPECT_EQ(SkillBarGetRecharge(ME, 0), 1u);
    Dispatch(Rec(0xe5, {ME, 3, 0}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 0), 0u);

    // Disabled: never; huge server values are clamped instead of wrapping or asserting.
    g_posted.clear();
    Dispatch(Rec(0xe6, {ME, 4, 0}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 1), 0x7FFFFFFFu);
    std::vector<Posted> events = Take(UI_MSG_SKILLBAR_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Float(events[0].words[3]), INF);
    Now(1000);
    // This many seconds times 1000 does not fit in 32 bits. The clamp keeps the remainder at the
    // maximum instead of a small wrapped value.
    Dispatch(Rec(0xe4, {ME, 4, 0, 0xFFFFFFFF}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 1), SKILL_RECHARGE_MAX_MS);
    // The float in the last word decides the length, not the integer before it: 5000.0 seconds
    // give 5000000 ms although the other field says 9000. In the same way 2.5 gives 2500 below,
    // and 0.0 leaves no recharge.
    Dispatch(Rec(0xe7, {ME, 5, 0, 9000, Bits(5000.0f)}));  // 83 minutes
    EXPECT_EQ(SkillBarGetRecharge(ME, 2), 5000000u);
    Dispatch(Rec(0xe7, {ME, 5, 0, 9000, Bits(1e12f)}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 2), SKILL_RECHARGE_MAX_MS);
    Dispatch(Rec(0xe7, {ME, 5, 0, 9, Bits(2.5f)}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 2), 2500u);
    Dispatch(Rec(0xe7, {ME, 5, 0, 9, Bits(0.0f)}));
    EXPECT_EQ(SkillBarGetRecharge(ME, 2), 0u);
}

TEST_F(CharSkillsTest, PendingUsesAreCountedAndReleasedByEitherMessage) {
    constexpr AgentId HERO = 9;
    Dispatch(Load(ME, {3}, {0}, 1));
    Dispatch(Load(HERO, {3}, {0}, 1));
    g_posted.clear();
    // For the client's own agent the record is not counted. Counting it as well would leave a use
    // pending after its one release.
    Dispatch(Rec(0xe3, {ME, 3, 0}));  // the client adds its own
    EXPECT_FALSE(SkillBarIsPending(ME, 0));
    Dispatch(Rec(0xe3, {HERO, 3, 0}));
    // The second pending use of the same skill and copy, after the one from the record. 0xe1 takes
    // away the first and 0xe2 the second, so the slot stays pending in between. Posts come only
    // when the count leaves 0 and when it returns there, hence two states for four steps.
    SkillBarPendingAdd(HERO, 3, 0);
    EXPECT_TRUE(SkillBarIsPending(HERO, 0));
    Dispatch(Rec(0xe1, {HERO, 3, 0}));
    EXPECT_TRUE(SkillBarIsPending(HERO, 0));
    Dispatch(Rec(0xe2, {HERO, 3, 0}));
    EXPECT_FALSE(SkillBarIsPending(HERO, 0));
    std::vector<Posted> states = Take(UI_MSG_SKILLBAR_SLOT_STATE);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].words, (std::vector<u32>{HERO, 3, 0, 1}));
    EXPECT_EQ(states[1].words, (std::vector<u32>{HERO, 3, 0, 0}));
    EXPECT_TRUE(Has(Dispatch(Rec(0xe2, {HERO, 3, 0})), "Pending skill 3 copy 0 not found"));
}

// ---- skill inventory -----------------------------------------------------------------------------
TEST_F(CharSkillsTest, InventoryCountsCopiesAndMovesThemOntoTheBar) {
    // The first field is the number of mask words that follow, and bit b of word w stands for
    // skill 32 * w + b. 0x10 in word 0 is skill 4, and bit 0 of word 2 is skill 64.
    std::vector<u32> unlocked = Rec(0xda, {3, 0x1 | 0x10, 0, 0x1});  // bit 0 is no skill
    Dispatch(unlocked);
    u32 it = 0, skill, copies;
    std::vector<u32> held;
    while (SkillInventoryEnum(&it, &skill, &copies))
        held.push_back(skill);
    EXPECT_EQ(held, (std::vector<u32>{4, 64}));
    EXPECT_EQ(Take(UI_MSG_SKILLS_UNLOCKED).size(), 1u);

    Dispatch(Rec(0xdb, {4, 3}));
    EXPECT_EQ(SkillInventoryGetCopies(4), 3u);
    Dispatch(Rec(0xdc, {64, 1}));
    EXPECT_EQ(SkillInventoryGetCopies(64), 1u);
    Dispatch(Load(ME, {4, 4, 4}, {0, 1, 2}, 1));
    g_posted.clear();
    // Copy 1 of skill 4 becomes skill 70; copy 2 moves down to 1.
    Dispatch(Rec(0xd5, {70, 4, 1}));
    EXPECT_EQ(SkillInventoryGetCopies(4), 2u);
    EXPECT_EQ(SkillInventoryGetCopies(70), 1u);
    EXPECT_EQ(Slot(ME, 1).skillId, 70u);
    EXPECT_EQ(Slot(ME, 2).copy, 1u);
    std::vector<u32> ids;
    for (const Posted &p : g_posted)
        ids.push_back(p.id);
    // The order is part of the check: the old copy is removed and the new skill counted before the
    // bar is redrawn, and the moved copy is told last. The bar is posted once although two of its
    // slots changed.
    EXPECT_EQ(ids, (std::vector<u32>{UI_MSG_SKILL_INVENTORY_REMOVED, UI_MSG_SKILL_INVENTORY_COUNT,
                                     UI_MSG_SKILLBAR_CHANGED, UI_MSG_SKILL_COPY_MOVED}));
    EXPECT_EQ(g_posted.back().words[0], 70u);

    g_posted.clear();
    // 0xdb states the count instead of adding to it: the two copies left become three. 0xdd then
    // removes them one at a time, so there are three posts, from 2 left down to 0.
    Dispatch(Rec(0xdb, {4, 3}));
    Dispatch(Rec(0xdd, {4}));
    std::vector<Posted> gone = Take(UI_MSG_SKILL_INVENTORY_COUNT);
    ASSERT_EQ(gone.size(), 3u);
    EXPECT_EQ(gone[0].words[1], 2u);
    EXPECT_EQ(gone[2].words[1], 0u);
    EXPECT_EQ(SkillInventoryGetCopies(4), 0u);
}

// Values the components would assert against are dropped with the dispatch's line.
TEST_F(CharSkillsTest, RecordsTheComponentsCannotTakeAreDropped) {
    // Gives the agent an attribute state with 5 points, two copies of skill 4 and a bar, so the
    // records below fail for the named reason and not for a missing object. The checks after the
    // loop show that this state came through unchanged.
    Dispatch(Rec(0x37, {ME, 5, 1}));
    Dispatch(Rec(0xdb, {4, 2}));
    Dispatch(Load(ME, {3}, {0}, 1));
    struct Case {
        std::vector<u32> record;
        const char *why;
    };
    // Many values sit just past their limit: slot 8 of eight, rank 13 above 12, and copy 2 of a
    // skill that has copies 0 and 1. 0x80000000 would pass a signed comparison as a negative
    // number. Sequence 0 is refused because no change is waiting.
    const Case cases[] = {
        {Rec(0x63, {ME, 8, 1}), "hot key out of range"},
        {Rec(0xd8, {ME, 8, 3, 0}), "hot key out of range"},
        {Rec(0xd8, {ME, 1, SKILLS, 0}), "skill out of range"},
        {Rec(0xd0, {ME, 0, 0, 5}), "skill 0"},
        {Rec(0xd1, {ME, 0, 0}), "skill 0"},
        {Rec(0xe4, {ME, SKILLS, 0, 1}), "skill out of range"},
        {Rec(0xe1, {ME, 0xffff, 0}), "skill out of range"},
        {Rec(0xdb, {5, 0}), "copies 0"},
        {Rec(0xdb, {0, 1}), "skill 0"},
        {Rec(0xd5, {4, 4, 0}), "copy moved onto its own skill"},
        {Rec(0xd5, {8, 4, 2}), "copy out of range"},
        {Rec(0xd5, {8, 4, 0x80000000}), "copy out of range"},
        {Rec(0xd5, {4, 9, 0}), "target skill already counted"},
        {Rec(0x37, {ME, 1, 1}), "attribute state exists"},
        {Rec(0x38, {2, 1}), "no attribute state"},
        {Rec(0x3b, {ME, CHAR_ATTRIBS, 1, 1}), "attribute out of range"},
        {Rec(0x3b, {ME, 1, 13, 1}), "rank out of range"},
        {Rec(0x3a, {ME, 3, 1, 1, 13}), "rank out of range"},
        {Rec(0x3a, {2, 3, 1, 1, 1}), "no attribute state"},
        {Rec(0x36, {ME, 0}), "sequence not the oldest"},
        {Rec(0xb6, {ME, 12, 1, 0}), "profession out of range"},
    };
    for (const Case &c : cases) {
        char expect[96];
        snprintf(expect, sizeof(expect), "Game message 0x%x dropped: %s", c.record[0], c.why);
        s_source += 20000;  // past the repeat throttle of the drop line
        EXPECT_TRUE(Has(Dispatch(c.record), expect)) << expect;
    }
    EXPECT_EQ(AttribGetPointsAvail(ME), 5);
    EXPECT_EQ(SkillInventoryGetCopies(4), 2u);
    // CHAR_PROFESSIONS is the answer for an agent without professions, so the refused record left
    // no entry behind.
    EXPECT_EQ(ProfessionGetPrimary(ME), CHAR_PROFESSIONS);
}

// ---- attributes ----------------------------------------------------------------------------------
class CharAttribTest : public CharSkillsTest {
protected:
    // The search takes the first profession that has both kinds of attribute. 0 means not found,
    // both in the loop and in the assertion. The professions are sent after the attribute state
    // exists, and the lists are cleared last so that a test counts its own messages only.
    void SetUp() override {
        CharSkillsTest::SetUp();
        // A profession with a primary-only attribute and another attribute.
        for (u32 p = 1; p < CHAR_PROFESSIONS && !m_primaryOnly; ++p) {
            unsigned cursor = 0;
            u32 plain = 0, only = 0;
            for (u32 a = ConstAttribEnumByProfession(p, &cursor); a < CHAR_ATTRIBS;
                 a = ConstAttribEnumByProfession(p, &cursor))
                (ConstAttribIsPrimary(a) ? only : plain) = a;
            if (plain && only) {
                m_profession = p, m_attrib = plain, m_primaryOnly = only;
            }
        }
        ASSERT_NE(m_primaryOnly, 0u);
        m_other = m_profession == 1 ? 2 : 1;
        Dispatch(Rec(0x37, {ME, 200, 4}));
        Dispatch(Rec(0xb6, {ME, m_profession, m_other, 0}));
        g_sent.clear();
        g_posted.clear();
    }
    // The attribute must be in the agent's list, as the entry is read without a null check.
    u32 Base(u32 attrib) { return AttribGet(ME, attrib)->baseValue; }
    u32 m_profession = 0, m_other = 0, m_attrib = 0, m_primaryOnly = 0;
};

TEST_F(CharAttribTest, RanksCostByTheTableAndSequencesAreReusedLastInFirstOut) {
    struct Case {
        u32 rank;
        int raiseCost;  // -1: cannot be raised
    };
    // The costs are for the step from that rank to the next: 7 to 8 costs 9, so 100 points become
    // 91. Rank 12 is the top and sends nothing.
    const Case cases[] = {{0, 1}, {7, 9}, {11, 20}, {12, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rank);
        Dispatch(Rec(0x3b, {ME, m_attrib, c.rank, c.rank}));
        Dispatch(Rec(0x38, {ME, 100}));
        g_sent.clear();
        AttribRaise(ME, m_attrib);
        if (c.raiseCost < 0) {
            EXPECT_TRUE(g_sent.empty());
            continue;
        }
        EXPECT_EQ(AttribGetPointsAvail(ME), 100 - c.raiseCost);
        EXPECT_EQ(Base(m_attrib), c.rank + 1);
        ASSERT_EQ(SentIds(), std::vector<u32>{0x0e});
        // Word 2 of the sent record is the sequence of the change. Answering it here leaves no
        // pending change that would shift the points of the next case.
        Dispatch(Rec(0x36, {ME, g_sent[0][2]}));
    }
    // Lowering rank 8 refunds 9; rank 0 does nothing.
    Dispatch(Rec(0x3b, {ME, m_attrib, 8, 8}));
    Dispatch(Rec(0x38, {ME, 0}));
    g_sent.clear();
    AttribLower(ME, m_attrib);
    EXPECT_EQ(AttribGetPointsAvail(ME), 9);
    Dispatch(Rec(0x3b, {ME, m_attrib, 0, 0}));
    AttribLower(ME, m_attrib);
    ASSERT_EQ(SentIds(), (std::vector<u32>{0x0d}));

    // Two raises: sequences 0, 1 (after those above were all taken back); then 1, 0.
    AttribStateRemove(ME);
    Dispatch(Rec(0x37, {ME, 50, 0}));
    Dispatch(Rec(0xb6, {ME, m_profession, m_other, 0}));
    g_sent.clear();
    AttribRaise(ME, m_attrib);
    AttribRaise(ME, m_attrib);
    // Answers have to come oldest first. Giving back 0 and then 1 leaves 1 on top of the free
    // sequences, so the next two raises use 1 and then 0.
    Dispatch(Rec(0x36, {ME, 0}));
    Dispatch(Rec(0x36, {ME, 1}));
    AttribRaise(ME, m_attrib);
    AttribRaise(ME, m_attrib);
    std::vector<u32> seqs;
    for (const std::vector<u32> &s : g_sent)
        seqs.push_back(s[2]);
    EXPECT_EQ(seqs, (std::vector<u32>{0, 1, 1, 0}));
}

TEST_F(CharAttribTest, ServerValuesShowPendingChangesOnTop) {
    Dispatch(Rec(0x3b, {ME, m_attrib, 2, 3}));
    Dispatch(Rec(0x38, {ME, 10}));
    AttribRaise(ME, m_attrib);  // costs 3
    EXPECT_EQ(AttribGetPointsAvail(ME), 7);
    g_posted.clear();
    Dispatch(Rec(0x38, {ME, 10}));
    EXPECT_EQ(AttribGetPointsAvail(ME), 7);
    // The post carries the server's own 10, while AttribGetPointsAvail takes off the 3 for the
    // raise still waiting and gives 7.
    EXPECT_EQ(Take(UI_MSG_ATTRIB_POINTS).back().words, (std::vector<u32>{ME, 10}));
    // The server's 2 and 5 come without the pending raise, which is added to both: base 3 and
    // value 6.
    Dispatch(Rec(0x3b, {ME, m_attrib, 2, 5}));
    EXPECT_EQ(Base(m_attrib), 3u);
    EXPECT_EQ(AttribGet(ME, m_attrib)->value, 6u);
    // The server already counts the raise: the rank stays within the table.
    Dispatch(Rec(0x3b, {ME, m_attrib, 12, 12}));
    EXPECT_EQ(Base(m_attrib), 12u);
    EXPECT_EQ(AttribGet(ME, m_attrib)->nextCost, 0xFFFFFFFFu);
    Dispatch(Rec(0x36, {ME, 0}));
    EXPECT_EQ(Base(m_attrib), 12u);
    // All at once: six values are two attributes (ids, bases, values in thirds).
    Dispatch(Rec(0x3a, {ME, 6, m_attrib, m_primaryOnly, 4, 5, 6, 7}));
    EXPECT_EQ(Base(m_attrib), 4u);
    EXPECT_EQ(AttribGet(ME, m_primaryOnly)->value, 7u);
}

TEST_F(CharAttribTest, TheListFollowsTheProfessions) {
    auto listed = [] {
        std::vector<u32> ids;
        unsigned it = 0;
        while (const AttribEntry *e = AttribEnum(ME, &it))
            ids.push_back(e->attrib);
        return ids;
    };
    std::vector<u32> with = listed();
    EXPECT_TRUE(std::count(with.begin(), with.end(), m_primaryOnly));
    // As secondary the primary-only attribute is not added; one with a rank stays listed.
    Dispatch(Rec(0x3b, {ME, m_attrib, 1, 1}));
    // Swaps the two professions. What was the primary becomes the secondary, so its primary-only
    // attribute leaves the list with a single removal post, and the list has to stay sorted by id.
    Dispatch(Rec(0xb6, {ME, m_other, m_profession, 0}));
    std::vector<u32> after = listed();
    EXPECT_FALSE(std::count(after.begin(), after.end(), m_primaryOnly));
    EXPECT_TRUE(std::count(after.begin(), after.end(), m_attrib));
    EXPECT_EQ(Take(UI_MSG_ATTRIB_REMOVED).size(), 1u);
    EXPECT_EQ(Take(UI_MSG_AGENT_PROFESSIONS).back().words, (std::vector<u32>{ME, m_other, m_profession}));
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
}

// ---- pets, professions, groups -------------------------------------------------------------------
TEST_F(CharSkillsTest, PetsAndProfessionsLogWhatIsMissing) {
    std::vector<u32> add = Rec(0xb1, {ME, 44});
    // The name starts at word 3 in 16-bit units; 8 bytes are three letters and the terminator.
    // Word 21 is the AI mode that the log line repeats.
    std::memcpy(&add[3], u"Rex", 8);
    add[21] = 2;
    Dispatch(add);
    EXPECT_TRUE(Has(Dispatch(add), "PetAdd (agent 1, aiMode 2): Pet already added"));
    Dispatch(Rec(0x61, {ME, 1}));
    Dispatch(Rec(0x62, {ME, 77}));
    std::vector<u32> rename = Rec(0xb3, {ME});
    std::memcpy(&rename[2], u"Max", 8);
    Dispatch(rename);
    CharPet pet;
    ASSERT_TRUE(PetGet(ME, &pet));
    EXPECT_EQ(pet.name, u"Max");
    EXPECT_EQ(pet.aiMode, 1u);
    EXPECT_EQ(pet.state, 77u);
    Dispatch(Rec(0xb2, {ME}));
    EXPECT_TRUE(Has(Dispatch(Rec(0xb2, {ME})), "PetRemove (agent 1): Pet not added"));
    EXPECT_TRUE(Has(Dispatch(rename), "PetRename (agent 1): Pet data not reported"));
    // No professions have been set for the agent yet, so the bits have nowhere to go. The same
    // record succeeds after 0xb6 below.
    EXPECT_TRUE(Has(Dispatch(Rec(0xb5, {ME, 3})), "Agent not found in sort array"));
    Dispatch(Rec(0xb6, {ME, 2, 3, 0}));
    Dispatch(Rec(0xb5, {ME, 3}));
    EXPECT_EQ(ProfessionGetSecondaryBits(ME), 3u);
    EXPECT_TRUE(ProfessionHas(ME, 3));
    std::vector<u32> ids;
    for (const Posted &p : g_posted)
        ids.push_back(p.id);
    // Each kind appears once although several records were sent twice: the refused ones write a
    // log line and post nothing.
    EXPECT_EQ(ids, (std::vector<u32>{UI_MSG_PET_ADDED, UI_MSG_PET_AI_MODE, UI_MSG_PET_STATE, UI_MSG_PET_RENAMED,
                                     UI_MSG_PET_REMOVED, UI_MSG_AGENT_PROFESSIONS, UI_MSG_AGENT_SECONDARY_BITS}));
}

TEST_F(CharSkillsTest, GroupsRemoveByMovingTheLastMember) {
    CharCliPlayer *leader = CharCliPlayerGet(Ctx(), 2);
    for (u32 p : {10, 11, 12, 13})
        GroupMemberAdd(leader, p);
    // The last member takes the freed place, so {10, 11, 12, 13} becomes {10, 13, 12} and the
    // order is not kept. Removing 99, who is no member, changes nothing.
    GroupMemberRemove(leader, 11);
    GroupMemberRemove(leader, 99);
    EXPECT_EQ(std::vector<u32>(leader->members->begin(), leader->members->end()), (std::vector<u32>{10, 13, 12}));
    g_posted.clear();
    GroupSet(leader, 2, 5);
    std::vector<u32> told;
    // One post per member in the list's current order. The leader, player 2, is not in the list
    // and is not told.
    for (const Posted &p : Take(UI_MSG_AGENT_PARTY_CHANGED))
        told.push_back(p.words[0]);
    EXPECT_EQ(told, (std::vector<u32>{10, 13, 12}));
    EXPECT_EQ(leader->groupValue, 5u);
}

// ---- the forwarded calls of other components -----------------------------------------------------
TEST_F(CharSkillsTest, BuffHeroAndMoraleMessagesReachTheirCalls) {
    // The first field ends up as the source's extra value; the agent comes second, followed by
    // skill, value and buff id.
    Dispatch(Rec(0x3e, {5, ME, 3, 4, 6}));
    unsigned index = 0;
    const BuffSource *source = CharCliBuffSourceEnum(ME, &index);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(std::vector<u32>({source->skill, source->value, source->buffId, source->extra}),
              (std::vector<u32>{3, 4, 6, 5}));
    Dispatch(Rec(0x41, {ME, 3, 4, 6, Bits(1.5f)}));
    index = 0;
    EXPECT_EQ(CharCliBuffTargetEnum(ME, &index)->duration, 1.5f);
    EXPECT_TRUE(Has(Dispatch(Rec(0x65, {ME, Bits(10), Bits(20), 2})),
                    "CommandMoveToPoint (agent 1, point 10.000000, 20.000000): Hero not activated"));
    Dispatch(Rec(0x72, {9, 3}));
    ASSERT_NE(CharCliHeroDataGet(9), nullptr);
    EXPECT_EQ(CharCliHeroDataGet(9)->level, 3u);
    Dispatch(Rec(0x9b, {ME, 40}));
    EXPECT_EQ(MoraleGet(ME), 40u);
    // Static so that the lambda, which has to convert to a plain function pointer, can write to
    // it. The procs are unset right after the dispatch because they live on this test's stack.
    static u32 s_state[2];
    WorldProcs procs = {};
    procs.partySetPlayerState = [](u32 player, u32 value) { s_state[0] = player, s_state[1] = value; };
    WorldSetProcs(&procs);
    Dispatch(Rec(0x34, {3, 11}));
    WorldSetProcs(nullptr);
    EXPECT_EQ(s_state[0], 3u);
    EXPECT_EQ(s_state[1], 11u);
    std::vector<u32> hero = Rec(0x73, {10, 3});
    hero[9] = 4;
    // The name field starts at word 20 with two 16-bit characters per word; the letter takes the
    // low half, and the zero high half ends the name.
    hero[20] = u'N';
    Dispatch(hero);
    ASSERT_NE(CharCliHeroDataGet(10), nullptr);
    EXPECT_EQ(CharCliHeroDataGet(10)->custom, 4u);
    EXPECT_EQ(CharCliHeroDataGet(10)->name[0], u'N');
}

// ---- observed-party ranking ----------------------------------------------------------------------
constexpr u32 TEAM_A = 0x41, TEAM_B = 0x42;

class CharObserveTest : public CharSkillsTest {
protected:
    // Runs on top of the base fixture and then replaces its game info with player 0 and the last
    // field TRUE. The world is 20000 units square, which puts the focus used below in its centre.
    void SetUp() override {
        CharSkillsTest::SetUp();
        AgentSetMapProcs(&AgentOpenField::s_procs);
        const float rect[4] = {0, 0, 20000, 20000};
        AgentSetWorldRect(rect);
        AgentMsgTime t = {AGENT_SMSG_TIME_SET, 0xFFFFF000u};  // the wrap comes within the test
        AgentRecvTimeSet(&t, nullptr);
        MissionCliGameInfo info = {MISSION_MAP_GAME, 0, TRUE};
        MissionCliSetGameInfoForTest(&info);
    }
    void TearDown() override {
        AgentSetMapProcs(nullptr);
        CharSkillsTest::TearDown();
    }
    // A player's character of a team at x (focus at 10000, 10000).
    void Member(AgentId id, u32 team, float x, float y = 10000) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = CHAR_CLASS_PLAYER_BASE + 100 + id;
        m.agentDef = 1;
        m.position[0] = x, m.position[1] = y;
        m.direction[0] = 1;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        m.teamToken = team;
        AgentRecvCreate(&m, nullptr);
        CharCliPlayerGet(Ctx(), 100 + id)->agent = id;
    }
    // Moves time in steps of at most 50 ms and updates the agents after each, so 120 ms run as 50,
    // 50 and 20.
    void Advance(u32 ms) {
        while (ms) {
            u32 step = std::min(ms, 50u);
            AgentMsgTime m = {AGENT_SMSG_TIME_ADVANCE, step};
            AgentRecvTimeAdvance(&m, nullptr);
            AgentUpdate((int)step);
            ms -= step;
        }
    }
    // Cuts or grows the table to index + 1 entries and zeroes them, so a second call wipes the
    // markers set before. The coordinates are stored as float bits.
    void Marker(u32 index, float x, float y) {
        Ctx()->markers.SetCount(index + 1);
        Ctx()->markers.Zero(0, index + 1);
        Ctx()->markers[index].id = index;
        Ctx()->markers[index].data[0] = Bits(x);
        Ctx()->markers[index].data[1] = Bits(y);
    }
};

TEST_F(CharObserveTest, TeamsRankByDistanceToTheFocusEveryFiveSeconds) {
    for (AgentId id : {2, 3, 4})
        Member(id, TEAM_B, 13000, 9700 + 100.0f * (float)id);
    for (AgentId id : {5, 6, 7})
        Member(id, TEAM_A, 11000);
    Marker(3, 10000, 10000);
    g_posted.clear();
    ObserveFollowMarker(3);
    std::vector<Posted> ranked = Take(UI_MSG_OBSERVED_PARTIES);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].words, (std::vector<u32>{TEAM_A, TEAM_B}));
    // A reference to the live ranking, so the later checks see the new scores. Its entries keep
    // their places: team B stays at index 1 even when the posted order puts it first.
    const std::vector<CharRanking> &r = Ctx()->skills.observer.ranking;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].score, 3.0f);   // three at 1,000
    EXPECT_EQ(r[1].score, 0.75f);  // three at 3,000

    // The manual target's team gets 100 whatever its distance; again after five seconds.
    AvSetManualTargetForTest(2);
    g_posted.clear();
    // 4950 ms stay just short of the interval and must post nothing; the next 100 ms cross it.
    Advance(4950);
    EXPECT_TRUE(Take(UI_MSG_OBSERVED_PARTIES).empty());
    Advance(100);
    ranked = Take(UI_MSG_OBSERVED_PARTIES);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].words, (std::vector<u32>{TEAM_B, TEAM_A}));
    // Agent 2, the manual target, counts 100 and the two others of its team 0.25 each.
    EXPECT_EQ(r[1].score, 100.5f);

    // A marker outside the table, or 0 with no followed agent, gives no focus and stops it.
    ObserveFollowMarker(4096);
    ObserveFollowMarker(0);
    g_posted.clear();
    Advance(10000);
    EXPECT_TRUE(Take(UI_MSG_OBSERVED_PARTIES).empty());
    EXPECT_FALSE(Ctx()->skills.observer.IsLinked());

    // Following an agent focuses on it and counts it as the followed one; 2,000 units is near.
    ObserveFollowAgent(3);
    // Agent 2 is still the manual target and counts 100, agent 3 is followed and counts 100, and
    // agent 4 stands 100 units away and counts 1. Team A is 2,000 units from the new focus at 0.5
    // for each of its three.
    EXPECT_EQ(r[1].score, 201.0f);
    EXPECT_EQ(r[0].score, 1.5f);
}

// The expected ids are read off Tests/Data/Const/Skills.json (findFlag, findKeys), not off the
// records the query walks.
TEST(CharCliSkillFindTest, FindByKeysWalksTheFindableSkillsOfBothKeys) {
    u32 index = 0, skill = 0;
    std::vector<u32> found;
    // The index is both the place to go on from and the place of the find, so passing it back
    // unchanged continues the walk. When nothing is left the skill is 0 and the index SKILLS.
    while (CharCliSkillFindByKeys(2, 5, &index, &skill)) {
        EXPECT_EQ(index, skill);
        found.push_back(skill);
    }
    // Skill 5 carries the keys with flag 2 and is passed over.
    ASSERT_EQ(found.size(), 24u);
    EXPECT_EQ(std::vector<u32>(found.begin(), found.begin() + 4), (std::vector<u32>{80, 274, 610, 674}));
    EXPECT_EQ(found.back(), 3191u);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(index, SKILLS);

    // From a found skill the walk goes on after it; an index past the table finds nothing, the
    // largest one included (it must not wrap round to the start).
    index = 80;
    ASSERT_TRUE(CharCliSkillFindByKeys(2, 5, &index, &skill));
    EXPECT_EQ(skill, 274u);
    // SKILLS - 1 is the last entry, with nothing after it. Adding 1 to 0xFFFFFFFF would give 0 and
    // start the walk over.
    for (u32 past : {u32(SKILLS - 1), u32(SKILLS), 0xFFFFFFFFu}) {
        index = past;
        EXPECT_FALSE(CharCliSkillFindByKeys(2, 5, &index, &skill)) << past;
    }

    // A key no byte holds is refused with a line.
    CTestLog log;
    index = 0;
    // The low byte of 0x102 is 2, so a key cut down to a byte would find the skills from above.
    // The call refuses it instead and leaves the index at 0.
    EXPECT_FALSE(CharCliSkillFindByKeys(0x102, 5, &index, &skill));
    EXPECT_EQ(index, 0u);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("refused") != std::string::npos; }));
}

}  // namespace CharSkillsTestNs
