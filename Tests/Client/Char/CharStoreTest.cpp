// The buff, hero and morale stores: random sequences against a model of the stores' rules (order,
// error lines, UI messages), and the cases around the heroes' pool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/World/World.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharStoreTestNs {

// Clock reading in milliseconds that Now returns. SetUp starts it at 1000 and only the tests move
// it, so the start times the stores record can be compared exactly.
u32 g_now;
u32 Now() {
    return g_now;
}

// Every UI message as one line of its id and payload words.
std::vector<std::string> g_posts;
// Writes the payload out as text during the call, because the entry pointers lead into the store
// and a later step may remove what they point at. The field order in each line must match the
// posts that Model builds.
void Tap(unsigned id, const void *payload, void *) {
    char line[128];
    const u32 *w = (const u32 *)payload;
    switch (id) {
        case UI_MSG_BUFF_SOURCE_ADD: {
            const BuffAddPost *p = (const BuffAddPost *)payload;
            const BuffSource *s = (const BuffSource *)p->entry;
            snprintf(line, sizeof(line), "source add %u: %u %u %u %u", p->agent, s->skill, s->value, s->buffId, s->extra);
            break;
        }
        case UI_MSG_BUFF_TARGET_ADD: {
            const BuffAddPost *p = (const BuffAddPost *)payload;
            const BuffTarget *t = (const BuffTarget *)p->entry;
            snprintf(line, sizeof(line), "target add %u: %u %u %u %u %g %u", p->agent, t->skill, t->value, t->buffId,
                     t->sourceAgent, (double)t->duration, t->startMs);
            break;
        }
        case UI_MSG_BUFF_SOURCE_REMOVE:
            snprintf(line, sizeof(line), "source remove %u %u", w[0], w[1]);
            break;
        case UI_MSG_BUFF_TARGET_REMOVE:
            snprintf(line, sizeof(line), "target remove %u", w[0]);
            break;
        case UI_MSG_BUFF_TARGET_EXTEND: {
            const BuffExtendPost *p = (const BuffExtendPost *)payload;
            snprintf(line, sizeof(line), "target extend %u %u %g", p->buffId, p->value, (double)p->seconds);
            break;
        }
        // Messages without a case of their own show their first two words, or zeros when there is
        // no payload. The hero and morale tests compare against this form.
        default:
            snprintf(line, sizeof(line), "0x%x %u %u", id, payload ? w[0] : 0, payload ? w[1] : 0);
    }
    g_posts.push_back(line);
}

// Declared apart from its definition because GCC does not take the attribute on a definition. It
// lets the compiler check the arguments against the format.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    return line;
}

// The buff store as its rules state it: per agent, sources and targets by buff id.
struct Model {
    // A source of 0 marks a buff that may be extended; Extend refuses one with any other source.
    struct Target {
        u32 skill, value, source;
        float duration;
        u32 start;
    };
    struct State {
        std::map<u32, std::pair<u32, std::array<u32, 3>>> sources;   // buffId -> {skill, {value, extra, -}}
        std::map<u32, Target> targets;
    };
    // An agent's state appears with its first add and stays when its last buff is removed. Only
    // BuffStateRemove drops it, and that decides which error a later remove gives: "No BuffState
    // exists" or "BuffId is not on agent".
    std::map<u32, State> states;
    std::vector<std::string> posts, errors;

    // A buff id already among the agent's sources is refused and the first entry stays unchanged.
    // Sources and targets are separate maps, so one id may be in both.
    void SourceAdd(u32 extra, u32 agent, u32 skill, u32 value, u32 buffId) {
        State &s = states[agent];
        if (s.sources.count(buffId)) {
            errors.push_back(Format("BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", agent, skill));
            return;
        }
        s.sources[buffId] = {skill, {value, extra, 0}};
        posts.push_back(Format("source add %u: %u %u %u %u", agent, skill, value, buffId, extra));
    }
    void SourceRemove(u32 agent, u32 buffId) {
        auto it = states.find(agent);
        if (it == states.end()) {
            errors.push_back(Format("BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId));
        } else if (!it->second.sources.erase(buffId)) {
            errors.push_back(Format("BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId));
        } else {
            posts.push_back(Format("source remove %u %u", agent, buffId));
        }
    }
    void TargetAdd(u32 agent, u32 source, u32 skill, u32 value, u32 buffId, float seconds, u32 start) {
        State &s = states[agent];
        if (s.targets.count(buffId)) {
            errors.push_back(Format("BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
                                    agent, skill, buffId));
            return;
        }
        s.targets[buffId] = {skill, value, source, seconds, start};
        posts.push_back(Format("target add %u: %u %u %u %u %g %u", agent, skill, value, buffId, source,
                               (double)seconds, start));
    }
    // The checks run in a fixed order, state, then buff, then source, and the first that fails
    // gives the only error and leaves the buff as it was.
    void Extend(u32 agent, u32 value, u32 buffId, float seconds, u32 now) {
        auto it = states.find(agent);
        if (it == states.end()) {
            errors.push_back(Format("BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent, buffId));
            return;
        }
        auto t = it->second.targets.find(buffId);
        if (t == it->second.targets.end()) {
            errors.push_back(Format("BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent, buffId));
            return;
        }
        // Only timed buffs are extended.
        if (t->second.source) {
            // A marker and not the full text: the random test only looks for this word in the
            // store's line, while other errors must match to the end.
            errors.push_back("maintained");
            return;
        }
        // The new time replaces the old one and is not added to it: a buff of 12.5 seconds started
        // at 1000 and extended by 3 at 1040 becomes 3 seconds from 1040. The value goes into the
        // post only; the stored value stays, which the final comparison relies on.
        t->second.duration = seconds;
        t->second.start = now;
        posts.push_back(Format("target extend %u %u %g", buffId, value, (double)seconds));
    }
    void TargetRemove(u32 agent, u32 buffId) {
        auto it = states.find(agent);
        if (it == states.end()) {
            errors.push_back(Format("BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId));
        } else if (!it->second.targets.erase(buffId)) {
            errors.push_back(Format("BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId));
        } else {
            posts.push_back(Format("target remove %u", buffId));
        }
    }
};

class CharStoreTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        g_posts.clear();
        g_now = 1000;
        ExeTimeSetSourceForTest(Now);
        WorldUiTapSet(Tap, nullptr);
    }
    // Undoes SetUp in reverse order, so neither the tap nor the test clock outlasts the test that
    // installed it.
    void TearDown() override {
        WorldUiTapSet(nullptr, nullptr);
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    // The error lines of the stores since the last call.
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const std::string &line : m_log.Take())
            for (const char *op : {"Buff", "Hero", "CommandMoveToPoint"})
                if (line.find(op) != std::string::npos) {
                    out.push_back(line);
                    // One line may hold two of the words: "CommandMoveToPoint ...: Hero not
                    // activated" matches both "Hero" and "CommandMoveToPoint". Without the break
                    // it would be counted twice.
                    break;
                }
        return out;
    }
    CTestLog m_log;
};

// Compares only the tail, so whatever the log puts before the message does not matter. The size
// test comes first because the subtraction would wrap for a line shorter than the text.
bool EndsWith(const std::string &line, const std::string &text) {
    return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
}

TEST_F(CharStoreTest, BuffsFollowTheirRulesThroughRandomSequences) {
    // The fixed seed repeats the same sequence on every run, so the step number printed by a
    // failure can be reached again.
    std::mt19937 rng(107);
    Model model;
    auto pick = [&rng](u32 n) { return (u32)(rng() % n); };
    // Drops lines logged before the loop, so that step 0 is compared with its own errors only.
    Errors();
    for (int step = 0; step < 3000; ++step) {
        g_now += pick(50);
        // Read once after the clock moves. The clock then stands still for the rest of the step,
        // so store and model use the same start time.
        const u32 now = TimeGetMs();
        // Six agents and twelve buff ids give only 72 pairs, so duplicate adds and removes of
        // absent buffs come up often in 3000 steps.
        u32 agent = 1 + pick(6), buffId = pick(12), skill = pick(100), value = pick(1000);
        float seconds = (float)pick(300) / 10;
        switch (pick(7)) {
            case 0:
                // The extra word always differs from the value, for example 8 gives 13, so
                // swapping the two would show in the post.
                BuffSourceAdd(value ^ 5, agent, skill, value, buffId);
                model.SourceAdd(value ^ 5, agent, skill, value, buffId);
                break;
            case 1:
                BuffSourceRemove(agent, buffId);
                model.SourceRemove(agent, buffId);
                break;
            case 2: {
                // Gives 0, 1 or 2. With 0 the buff counts as extendable although it was added
                // without a time, so case 4 can reach it.
                u32 source = pick(3);
                BuffTargetAdd(agent, source, skill, value, buffId);
                model.TargetAdd(agent, source, skill, value, buffId, 0, 0);
                break;
            }
            case 3:
                BuffTargetAddTimed(agent, skill, value, buffId, seconds);
                model.TargetAdd(agent, 0, skill, value, buffId, seconds, now);
                break;
            case 4:
                BuffTargetExtendTimed(agent, value, buffId, seconds);
                model.Extend(agent, value, buffId, seconds, now);
                break;
            case 5:
                BuffTargetRemove(agent, buffId);
                model.TargetRemove(agent, buffId);
                break;
            default:
                // Reached in about one step of 140, so agents gather buffs between removals. The
                // model adds no error or post here, so the store must stay silent even for an
                // agent without a state.
                if (pick(20) == 0) {
                    BuffStateRemove(agent);
                    model.states.erase(agent);
                }
        }
        std::vector<std::string> errors = Errors();
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(errors.size(), model.errors.size()) << step;
        for (size_t i = 0; i < errors.size(); ++i) {
            if (model.errors[i] == "maintained")
                EXPECT_NE(errors[i].find("maintained"), std::string::npos) << errors[i];
            else
                EXPECT_TRUE(EndsWith(errors[i], model.errors[i])) << errors[i] << " / " << model.errors[i];
        }
        ASSERT_EQ(g_posts, model.posts) << step;
        g_posts.clear();
        model.posts.clear();
        model.errors.clear();
    }
    // Both lists of every agent come out in buff-id order with the model's contents.
    for (u32 agent = 0; agent <= 7; ++agent) {
        auto it = model.states.find(agent);
        unsigned index = 0;
        std::vector<u32> ids;
        while (const BuffSource *s = CharCliBuffSourceEnum(agent, &index)) {
            ids.push_back(s->buffId);
            EXPECT_EQ(s->skill, it->second.sources[s->buffId].first);
        }
        std::vector<u32> expect;
        if (it != model.states.end())
            for (auto &[id, s] : it->second.sources)
                expect.push_back(id);
        EXPECT_EQ(ids, expect) << agent;
        // The enumerators advance this index, so the target list has to start again from 0.
        index = 0;
        ids.clear();
        expect.clear();
        while (const BuffTarget *t = CharCliBuffTargetEnum(agent, &index)) {
            ids.push_back(t->buffId);
            const Model::Target &m = it->second.targets[t->buffId];
            EXPECT_EQ(t->startMs, m.start);
            EXPECT_EQ(t->duration, m.duration);
            EXPECT_EQ(t->value, m.value);
        }
        if (it != model.states.end())
            for (auto &[id, t] : it->second.targets)
                expect.push_back(id);
        EXPECT_EQ(ids, expect) << agent;
    }
    // The context's reset empties the store.
    CharCliReset();
    unsigned index = 0;
    EXPECT_EQ(CharCliBuffTargetEnum(1, &index), nullptr);
}

TEST_F(CharStoreTest, HeroPoolAndActiveHeroesKeepEachOther) {
    const u32 parts[5] = {1, 2, 3, 4, 5}, colours[5] = {6, 7, 8, 9, 10};
    // Hero 7 passes 0 and 1 just before the arrays, hero 2 passes 1 and 0. The checks below expect
    // hero 7 enabled with its custom name, and hero 2 disabled with an empty one.
    HeroDataAdd(7, 3, 1, 2, 3, 4, 5, 0, 1, parts, colours, u"Custom name that is longer than twenty");
    HeroDataAdd(2, 1, 0, 0, 0, 0, 0, 1, 0, parts, colours, u"ignored");
    HeroDataAdd(7, 9, 0, 0, 0, 0, 0, 0, 0, parts, colours, nullptr);
    // Ids the constant tables do not hold are refused.
    HeroDataAdd(0, 1, 0, 0, 0, 0, 0, 0, 0, parts, colours, nullptr);
    // HEROES is the first id past the end; the error checked below shows it as 38.
    HeroDataAdd(HEROES, 1, 0, 0, 0, 0, 0, 0, 0, parts, colours, nullptr);
    std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(EndsWith(errors[0], "HeroDataAdd (hero 7, level 9): Hero already added"));
    EXPECT_NE(errors[1].find("hero 0"), std::string::npos);
    EXPECT_NE(errors[2].find("hero 38"), std::string::npos);
    ASSERT_EQ(CharCliHeroDataGetCount(), 2u);
    unsigned index = 0;
    // Hero 2 comes first although hero 7 was added before it: the pool is listed by hero id.
    EXPECT_EQ(CharCliHeroDataEnum(&index)->hero, 2u);
    const CharCliHeroData *seven = CharCliHeroDataEnum(&index);
    // The name is cut to its first 19 characters and still ends in a terminator, which the string
    // constructor needs.
    EXPECT_EQ(std::u16string(seven->name), u"Custom name that is");
    EXPECT_EQ(std::u16string(CharCliHeroDataGet(2)->name), u"");
    EXPECT_TRUE(CharCliHeroIsDisabled(2));
    EXPECT_FALSE(CharCliHeroIsDisabled(7));

    // An activation of a hero outside the pool is not kept.
    g_posts.clear();
    HeroActivate(9, 40, 1, 0);
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
    EXPECT_EQ(Errors().size(), 1u);
    HeroActivate(7, 40, 11, 2);
    HeroActivate(2, 30, 12, 1);
    // Refused because hero 2 is already active with agent 30. That entry must survive, as the
    // enumeration below shows.
    HeroActivate(2, 40, 12, 1);
    EXPECT_TRUE(EndsWith(Errors().at(0), "HeroActivate (hero 2, agent 40, inventoryId 12, aiMode 1): Hero already activated"));
    // Activation also writes the agent into the hero's pool entry; deactivation sets it back to 0
    // further down.
    EXPECT_EQ(CharCliHeroDataGet(7)->agent, 40u);
    index = 0;
    EXPECT_EQ(CharCliHeroEnum(&index)->agent, 30u);
    EXPECT_EQ(CharCliHeroEnum(&index)->agent, 40u);
    // An infinite x stands for no flag point until CommandMoveToPoint sets one.
    EXPECT_TRUE(std::isinf(CharCliHeroGetByAgent(40)->flagPoint.x));

    // The hero is named by its agent here, yet the level lands in the pool entry of hero 7.
    HeroSetLevel(40, 20);
    EXPECT_EQ(CharCliHeroDataGet(7)->level, 20u);
    const AgentPoint point = {10, 20, 1, nullptr};
    CommandMoveToPoint(40, &point);
    // No active hero has agent 41, so this call must only log an error; the flag of agent 40 comes
    // from the call before.
    CommandMoveToPoint(41, &point);
    EXPECT_TRUE(EndsWith(Errors().at(0), "CommandMoveToPoint (agent 41, point 10.000000, 20.000000): Hero not activated"));
    EXPECT_EQ(CharCliHeroGetByAgent(40)->flagPoint.y, 20);

    g_posts.clear();
    HeroDeactivate(40);
    HeroDeactivate(40);
    // By now agent 40 is no longer active. The second HeroDeactivate logs an error for that, but
    // HeroRemoveAgent says nothing, hence one error and one post in all.
    HeroRemoveAgent(40);
    errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(EndsWith(errors[0], "HeroDeactivate (agent 40): Hero not activated"));
    EXPECT_EQ(CharCliHeroDataGet(7)->agent, 0u);
    EXPECT_EQ(CharCliHeroGetByAgent(40), nullptr);
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0], Format("0x%x 7 40", UI_MSG_HERO_REMOVED));

    // Parts and colours become zero while the custom name stays.
    HeroSetAppearance(7, 0);
    EXPECT_EQ(CharCliHeroDataGet(7)->parts[4], 0u);
    EXPECT_EQ(CharCliHeroDataGet(7)->colours[0], 0u);
    EXPECT_EQ(std::u16string(CharCliHeroDataGet(7)->name), u"Custom name that is");

    HeroDataSetValue(7, 99);
    EXPECT_EQ(CharCliHeroDataGet(7)->values[3], 99u);
    HeroEnable(2);
    EXPECT_FALSE(CharCliHeroIsDisabled(2));
    HeroDisable(3);
    // Takes the newest line, as the log has not been emptied since the deactivation checks.
    EXPECT_TRUE(EndsWith(Errors().back(), "HeroDisable (hero 3): Hero not in hero pool"));
}

// Setting the same value again still posts, so agent 9 appears twice, and posts keep the order of
// the calls. An agent never set reads as 0.
TEST_F(CharStoreTest, EveryMoraleValuePosts) {
    MoraleSet(9, 5);
    MoraleSet(9, 5);
    MoraleSet(3, 1);
    EXPECT_EQ(MoraleGet(9), 5u);
    EXPECT_EQ(MoraleGet(3), 1u);
    EXPECT_EQ(MoraleGet(4), 0u);
    const std::string m = Format("0x%x ", UI_MSG_MORALE);
    EXPECT_EQ(g_posts, (std::vector<std::string>{m + "9 5", m + "9 5", m + "3 1"}));
}

}  // namespace CharStoreTestNs
