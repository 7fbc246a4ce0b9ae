// The agent name label's texts as coded words: characters with their professions and level, a
// party player, a hero, a gadget and an agent of the item kind; the disabled label; profession texts of server
// values beyond the table.
#include <gtest/gtest.h>

#include <string>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmAgentName.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmAgentNameTestNs {

// Ids of the agents that SetUp creates views for. Player and hero numbers are separate from them:
// the tests tie player 7 to agent 14 and hero 1 to agent 11.
constexpr u32 CHAR = 10, HERO_AGENT = 11, GADGET = 12, ITEM_AGENT = 13, PLAYER_AGENT = 14;
constexpr u32 PLAYER = 7, HERO = 1;
// Text ids the label is expected to use: the empty text, the text for one profession, and the text
// for two.
constexpr u32 kEmpty = 1, kOne = 825, kTwo = 826;

// The string is static so the pointer outlives the call, but the next call overwrites it; copy the
// text to keep it. The agent's id is part of the text, so two gadgets never share a name.
const char16_t *GadgetName(u32 agent) {
    static std::u16string name;
    name = TextEncode(4, TEXT_PARAM_NUM_1, agent, 0);
    return name.c_str();
}

std::u16string Abbrev(u32 profession) {
    return TextEncodeId(ConstCharGetProfessionAbbrev(profession));
}
// Builds the expected text for one profession. A negative level leaves the number out: One(2, 20)
// holds the abbreviation of 2 and the number 20, One(2, -1) only the abbreviation.
std::u16string One(u32 primary, int level) {
    if (level < 0)
        return TextEncode(kOne, TEXT_PARAM_CODED_1, Abbrev(primary).c_str(), 0);
    // The string from Abbrev is a temporary that lives to the end of the full expression, so its
    // pointer is good for as long as TextEncode runs.
    return TextEncode(kOne, TEXT_PARAM_CODED_1, Abbrev(primary).c_str(), TEXT_PARAM_NUM_1, u32(level), 0);
}
// The same for two professions, the primary always first, so Two(3, 5, 7) and Two(5, 3, 7) differ.
std::u16string Two(u32 primary, u32 secondary, int level) {
    if (level < 0)
        return TextEncode(kTwo, TEXT_PARAM_CODED_1, Abbrev(primary).c_str(), TEXT_PARAM_CODED_2,
                          Abbrev(secondary).c_str(), 0);
    return TextEncode(kTwo, TEXT_PARAM_CODED_1, Abbrev(primary).c_str(), TEXT_PARAM_CODED_2, Abbrev(secondary).c_str(),
                      TEXT_PARAM_NUM_1, u32(level), 0);
}

class GmAgentNameTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // Held in a member so that the address given to the agent world outlives SetUp.
        m_avProcs = GmViewSupport::AgentCharProcs();
        GmViewSupport::AgentWorldSetUp(&m_avProcs);
        // Static for the same reason. It is installed before the gadget's agent is created.
        static const AvGadgetCliProcs s_gadgets = {nullptr, GadgetName, nullptr};
        AvSetGadgetCliProcs(&s_gadgets);
        GmViewSupport::AgentCreate(CHAR, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(HERO_AGENT, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(PLAYER_AGENT, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(GADGET, AV_KIND_GADGET, AV_TEST_VIEW_DEF);
        GmViewSupport::AgentCreate(ITEM_AGENT, AV_KIND_ITEM, AV_TEST_VIEW_DEF);
        // The starting values of CHAR, on which the tests rely: primary 2, no secondary, level 20.
        Character(CHAR, 2, 0, 20);
    }
    void TearDown() override {
        CharCliContext *c = CharCliGetContext();
        // The player list may be shorter than PLAYER in a test that never asked for that player,
        // so the index is checked before the slot is reset.
        if (PLAYER < c->players.Count())
            c->players[PLAYER] = {};
        c->heroes.Free();
        // The labels go while the agents they show still exist; the agent world is taken down
        // after them.
        FrameDestroyChildren(m_parent);
        AvSetGadgetCliProcs(nullptr);
        GmViewSupport::AgentWorldTearDown();
        GmViewHost::TearDown();
    }

    // A secondary of 0 means none, and the label then uses the text for one profession. The views
    // are stepped once by 16 ms after the values are set.
    static void Character(u32 agent, u8 primary, u8 secondary, u32 level) {
        AvCharSetProfessions(agent, primary, secondary);
        AvCharSetLevel(agent, level);
        AvUpdate(0.016f);
    }
    // Each label has the same child code, so a test with two of them tells them apart by the frame
    // ids returned here.
    FrameId Label(u32 styles = 0) {
        return Place(FrameCreate(m_parent, styles, 0x70, GmAgentNameProc, nullptr, nullptr), 0, 0, 300, 20);
    }
    // A child without coded text gives an empty string, which is different from the coded empty
    // text kEmpty.
    static std::u16string Text(FrameId label, u32 code) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(label, code), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string Name(FrameId label) { return Text(label, GM_AGENT_NAME_CHILD_NAME); }
    static std::u16string Profession(FrameId label) { return Text(label, GM_AGENT_NAME_CHILD_PROFESSION); }
    // The value travels in the message pointer itself and is not pointed to, so the label must not
    // dereference it. The enable message takes its TRUE or FALSE the same way.
    static void Show(FrameId label, u32 msg, u32 id) {
        FrameSendMsg(label, msg, reinterpret_cast<void *>(uintptr_t(id)), nullptr);
    }

    AvCharCliProcs m_avProcs = {};
};

TEST_F(GmAgentNameTest, CharactersShowTheirNameProfessionsAndLevel) {
    const FrameId label = Label();
    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, CHAR);
    EXPECT_EQ(Name(label), std::u16string(CharCliAgentGetName(CHAR)));
    // CHAR has no secondary yet, so this is the text for one profession.
    EXPECT_EQ(Profession(label), One(2, 20));

    Character(CHAR, 3, 5, 7);
    // Nothing is broadcast for the new professions, so the label is given the agent again to read
    // them.
    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, CHAR);
    EXPECT_EQ(Profession(label), Two(3, 5, 7));

    // The level follows its message; without a level by style.
    AvCharSetLevel(CHAR, 8);
    AvUiAgentValue level = {CHAR, 8};
    // The view and the message both say 8, and the label must follow without being given the agent
    // again.
    FrameBroadcastMsg(UI_MSG_AGENT_LEVEL, &level, nullptr);
    EXPECT_EQ(Profession(label), Two(3, 5, 8));
    const FrameId noLevel = Label(GM_AGENT_NAME_STYLE_NO_LEVEL);
    Show(noLevel, GM_AGENT_NAME_MSG_SET_AGENT, CHAR);
    EXPECT_EQ(Profession(noLevel), Two(3, 5, -1));

    // The owner's own name and profession record.
    const GmProfessionRecord record = {4, 0, 15};
    // The record's 4, none and 15 replace what the label read from the agent, which still has 3, 5
    // and 8.
    FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_PROFESSION, const_cast<GmProfessionRecord *>(&record), nullptr);
    EXPECT_EQ(Profession(label), One(4, 15));
    const std::u16string own = TextEncode(4, TEXT_PARAM_NUM_1, 1234u, 0);
    FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_NAME, const_cast<char16_t *>(own.c_str()), nullptr);
    EXPECT_EQ(Name(label), own);
}

TEST_F(GmAgentNameTest, PlayersHeroesGadgetsAndItems) {
    Character(PLAYER_AGENT, 1, 2, 3);
    std::u16string playerName = TextEncode(4, TEXT_PARAM_NUM_1, 77u, 0);
    CharCliPlayer *player = CharCliPlayerGet(CharCliGetContext(), PLAYER);
    // The label is given only the player number. This link leads it to agent 14, where the
    // professions 1 and 2 and the level 3 were set.
    player->agent = PLAYER_AGENT;
    player->name = playerName.data();
    const FrameId label = Label();
    Show(label, GM_AGENT_NAME_MSG_SET_PLAYER, PLAYER);
    EXPECT_EQ(Name(label), playerName);
    EXPECT_EQ(Profession(label), Two(1, 2, 3));
    // The name points into this test's own string, so the pointer is cleared before that string
    // goes out of scope.
    player->name = nullptr;

    CharCliHero hero = {};
    hero.hero = HERO;
    hero.agent = HERO_AGENT;
    // The hero entry has to be in the list before the label is given the agent, since it ties
    // agent 11 to hero 1.
    CharCliGetContext()->heroes.Add(hero);
    Character(HERO_AGENT, 6, 0, 20);
    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, HERO_AGENT);
    // A hero's name comes from the constant hero table and not from the agent.
    EXPECT_EQ(Name(label), TextEncodeId(ConstHeroGet(HERO)->nameText));
    EXPECT_EQ(Profession(label), One(6, 20));

    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, GADGET);
    EXPECT_EQ(Name(label), std::u16string(GadgetName(GADGET)));
    // The label showed One(6, 20) for the hero just before, so the empty text proves that a gadget
    // clears the professions.
    EXPECT_EQ(Profession(label), TextEncodeId(kEmpty));
    // With its style every agent counts as a character.
    const FrameId all = Label(GM_AGENT_NAME_STYLE_ALL_CHARS);
    Show(all, GM_AGENT_NAME_MSG_SET_AGENT, GADGET);
    // The same agent as above, now named by the character query and not by the gadget's.
    EXPECT_EQ(Name(all), std::u16string(CharCliAgentGetName(GADGET)));
    EXPECT_NE(Profession(all), TextEncodeId(kEmpty));

    // An item kind without an item view leaves the name as it was.
    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, ITEM_AGENT);
    // The gadget's name was on this label just before, so the empty text is the result of giving
    // it the item agent.
    EXPECT_EQ(Name(label), TextEncodeId(kEmpty));
    EXPECT_EQ(Profession(label), TextEncodeId(kEmpty));
}

TEST_F(GmAgentNameTest, DisabledLabelIgnoresChangesUntilEnabled) {
    const FrameId label = Label();
    Show(label, GM_AGENT_NAME_MSG_SET_AGENT, CHAR);
    // The label stays tied to CHAR while disabled; only its updates stop.
    Show(label, GM_AGENT_NAME_MSG_ENABLE, FALSE);
    AvCharSetLevel(CHAR, 30);
    AvUiAgentValue level = {CHAR, 30};
    FrameBroadcastMsg(UI_MSG_AGENT_LEVEL, &level, nullptr);
    // The view and the broadcast both said 30, yet the text keeps the level from before.
    EXPECT_EQ(Profession(label), One(2, 20));
    Show(label, GM_AGENT_NAME_MSG_ENABLE, TRUE);
    // Enabling alone brings the text up to date: no second broadcast is sent and the agent is not
    // given again.
    EXPECT_EQ(Profession(label), One(2, 30));
}

TEST_F(GmAgentNameTest, ProfessionsBeyondTheTableCountAsNone) {
    // Two valid professions as the plain case. The result is wrapped in a string so that the texts
    // are compared and not the pointers.
    EXPECT_EQ(std::u16string(GmProfessionGetText(2, 3, 9)), Two(2, 3, 9));
    // A primary of 200 is treated as 0, so the text is the one for profession 0 at level 9.
    EXPECT_EQ(std::u16string(GmProfessionGetText(200, 0, 9)), One(0, 9));
    // A secondary of 200 also becomes 0, and that changes the form: the text for one profession is
    // used, here without a level.
    EXPECT_EQ(std::u16string(GmProfessionGetText(2, 200, -1)), One(2, -1));
}

}  // namespace GmAgentNameTestNs
