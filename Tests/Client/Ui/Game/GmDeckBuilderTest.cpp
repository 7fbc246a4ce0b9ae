// The skill deck builder on the character client's state: what the list offers each kind of agent
// (hero unlocks, owned copies, PvP counterparts, the sealed deck, chapter five's bar), the list
// selection remembered per agent, the profession list and its enabled rule, a bar skill dragged
// onto the window leaving the bar, the view toggle and the preview texts, and the server's bad
// professions and skill ids costing one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Account/AcctCliInt.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Client/Ui/Game/GmDeckBuilder.h"
#include "Client/Ui/Game/GmPosseRoster.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace gm_deck_builder_test {

constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 HERO = 3, HERO_AGENT = 40;
constexpr u32 HERO2 = 4, HERO2_AGENT = 41;
constexpr u32 PRIMARY = 1, SECONDARY = 2;
constexpr u32 kMsgSecondaryProfession = 0x40;

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// The first skill after `after` the predicate accepts; the generated tables hold one of each kind.
u32 FindSkill(const std::function<bool(const SkillConst &)> &accept, u32 after = 0) {
    for (u32 skill = after + 1; skill < SKILLS; ++skill)
        if (accept(*ConstSkillGet(skill)))
            return skill;
    ADD_FAILURE() << "no such skill";
    return 0;
}

bool Plain(const SkillConst &s) {
    return s.title == CHAR_TITLES && !(s.flags & (SKILLFLAG_MAP_LIMITED_A | SKILLFLAG_MAP_LIMITED_B)) &&
           s.relatedSkill == SKILLS;
}

class GmDeckBuilderTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        SetMap(MISSION_MAP_OUTPOST);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // The server names the own character in plain text; the window's title and the list's
        // caption hold it.
        CharCliGetContext()->ownCharName = StrDup(u"Walker");
        ProfessionSet(OWN, PRIMARY, SECONDARY);
        PrefSetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST, 1);
        new GmContext;
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        ClearState();
        GmContextDestroy();
        FREE(CharCliGetContext()->ownCharName);
        CharCliGetContext()->ownCharName = nullptr;
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }
    void ClearState() {
        for (u32 agent : {HERO_AGENT, HERO2_AGENT})
            HeroRemoveAgent(agent);
        for (u32 agent : {OWN, HERO_AGENT, HERO2_AGENT}) {
            SkillBarRemove(agent);
            ProfessionRemove(agent);
        }
        ProfessionSet(OWN, PRIMARY, SECONDARY);
        SkillInventorySetUnlocked(0, nullptr);
        AccountCliGetContext()->skillUnlocks.Clear();
        MissionCliGetContext()->mission = MISSION_NONE;
        SetMap(MISSION_MAP_OUTPOST);
    }

    static void SetMap(u32 map) {
        const MissionCliGameInfo info = {map, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(map, false);
    }
    static void SetMission(u32 mission) { MissionCliGetContext()->mission = mission; }
    // An own hero active on its agent; value5 picks its profession entries' suffix.
    static void MakeHero(u32 hero, u32 agent, u32 value5 = 0) {
        const u32 none[5] = {};
        if (!CharCliHeroDataGet(hero))
            HeroDataAdd(hero, 10, 0, 0, 0, 0, value5, 0, 0, none, none, u"Hero");
        HeroActivate(hero, agent, 0, 0);
        if (!AvValidate(agent))
            GmViewSupport::AgentCreate(agent, CHAR_CLASS_MONSTER_BASE + 1, 1);
    }
    // The character owns the skills, each with its copies.
    static void Own(std::initializer_list<std::pair<u32, u32>> skills) {
        std::vector<u32> words(SKILLS / 32 + 1);
        for (const auto &[skill, copies] : skills)
            words[skill / 32] |= 1u << (skill % 32);
        SkillInventorySetUnlocked(unsigned(words.size()), words.data());
        for (const auto &[skill, copies] : skills)
            if (copies > 1)
                SkillInventorySetCopies(skill, copies);
    }
    static void Unlock(std::initializer_list<u32> skills) {
        for (u32 skill : skills)
            AccountCliGetContext()->skillUnlocks.Set(skill);
    }
    static void LoadBar(u32 agent, std::initializer_list<u32> slots) {
        u32 skills[8] = {}, copies[8] = {};
        unsigned i = 0;
        for (u32 skill : slots)
            skills[i++] = skill;
        SkillBarLoad(agent, 8, skills, copies, TRUE);
    }
    static std::vector<u32> ListFor(u32 agent, GmCtlSkListSealed sealed = {}) {
        TArray<u32> skills;
        GmDeckBuilderListSkills(agent, sealed, &skills);
        return std::vector<u32>(skills.Ptr(), skills.Ptr() + skills.Count());
    }

    // ---- the window ---------------------------------------------------------------------------------
    FrameId Open(u32 agent = 0) {
        m_window = Place(FrameCreate(m_parent, FRAME_STYLE_TOPLEVEL, 28, GmDeckBuilderProc, agent ? &agent : nullptr,
                                     u"DeckBuilder"),
                         100, 20, 700, 660);
        Tick(16);
        return m_window;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_window, code); }
    FrameId Panel() const { return Child(GM_DECK_BUILDER_CHILD_SKILL_PANEL); }
    FrameId PanelChild(u32 code) const { return FrameGetChild(Panel(), code); }
    FrameId List() const { return PanelChild(GM_DECK_BUILDER_PANEL_CHILD_LIST); }
    FrameId Professions() const { return Child(GM_DECK_BUILDER_CHILD_PROFESSIONS); }
    FrameId PreviewPage() const { return CtlViewGetPageFrame(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_PREVIEW)); }
    // The list's entries in order.
    std::vector<u32> Listed() const {
        std::vector<u32> out;
        const FrameId page = CtlViewGetPageFrame(FrameGetChild(List(), GM_CTL_SKILL_LIST_CHILD_ENTRIES));
        for (FrameId item = FrameGetRelative(page, FRAME_REL_FIRST_SIBLING, 0); item;
             item = FrameGetRelative(page, FRAME_REL_NEXT_SIBLING, item))
            if (!FrameIsDestroying(item))
                out.push_back(FrameGetChildId(item) & 0xFFFF);
        return out;
    }
    u32 Selected() const {
        GmCtlSkListEntry entry = {};
        FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry);
        return entry.skillId;
    }
    void SelectInList(u32 skill) const { FrameSendMsg(List(), GM_CTL_SKILL_LIST_MSG_SELECT, Value(skill), nullptr); }
    void SelectAgent(u32 agent) const {
        FrameSendMsg(Child(GM_DECK_BUILDER_CHILD_ROSTER), POSSE_ROSTER_MSG_SELECT, Value(agent), nullptr);
    }
    static Coord2f Centre(FrameId frame) {
        Rect2f r;
        FrameGetScreenRect(frame, &r);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    static std::vector<std::string> Lines(CTestLog &log) {
        std::vector<std::string> out;
        for (const std::string &line : log.Take())
            if (line.find("GmDeckBuilder") != std::string::npos)
                out.push_back(line);
        return out;
    }

    FrameId m_window = 0;
};

// One table: what the list offers for the agent, each kind of skill in or out.
TEST_F(GmDeckBuilderTest, ListFill) {
    auto ofProfession = [](u32 profession) {
        return [profession](const SkillConst &s) { return s.profession == profession && Plain(s); };
    };
    const u32 pvpMission =
        FindMission([](const MissionClientData &m) { return (m.flags & 0x40000) || m.mapType == 4; });
    const u32 chapterFive = FindMission([](const MissionClientData &m) { return m.campaign == 5; });
    // A skill whose PvP variant it names, and a variant, which names the skill it stands for.
    const u32 base =
        FindSkill([](const SkillConst &s) { return s.relatedSkill < SKILLS && !(s.flags & SKILLFLAG_COUNTERPART); });
    const u32 variant =
        FindSkill([](const SkillConst &s) { return s.relatedSkill < SKILLS && (s.flags & SKILLFLAG_COUNTERPART); });
    const u32 plain = FindSkill(Plain);
    const u32 seed = 7;
    TArray<u32> deck;
    ConstSealedDeckBuild(&deck, seed, 20, 11, FALSE);
    // The deck ends with the no-profession pair, skill 0 (listed as nothing) among them.
    std::vector<u32> whole;
    for (unsigned i = 0; i < deck.Count(); ++i)
        if (deck[i])
            whole.push_back(deck[i]);
    // Without every profession: none of the others', and no elite of the secondary.
    std::vector<u32> own;
    bool eliteOfSecondary = false, otherProfession = false;
    for (u32 skill : whole) {
        const SkillConst &s = *ConstSkillGet(skill);
        const bool elite = (s.flags & SKILLFLAG_ELITE) != 0;
        eliteOfSecondary |= s.profession == SECONDARY && elite;
        otherProfession |= s.profession > SECONDARY;
        if (skill && (!s.profession || s.profession == PRIMARY || (s.profession == SECONDARY && !elite)))
            own.push_back(skill);
    }
    ASSERT_TRUE(eliteOfSecondary && otherProfession);
    TArray<u32> huge;
    ConstSealedDeckBuild(&huge, seed, 1000, 11, FALSE);
    ASSERT_GT(huge.Count(), 1000u);

    struct Row {
        const char *name;
        std::function<std::vector<u32>()> arrange;   // sets the state up, answers the list expected
        u32 agent;
        GmCtlSkListSealed sealed;
    };
    const std::vector<Row> rows = {
        {"a hero lists its professions' and no profession's unlocks, no title or map-limited skill",
         [&] {
             MakeHero(HERO, HERO_AGENT);
             ProfessionSet(HERO_AGENT, PRIMARY, SECONDARY);
             const u32 a = FindSkill(ofProfession(PRIMARY)), b = FindSkill(ofProfession(SECONDARY)),
                       c = FindSkill(ofProfession(0)), d = FindSkill(ofProfession(3));
             // Each left out for one reason alone.
             auto fits = [](const SkillConst &s) { return s.profession <= SECONDARY && s.relatedSkill == SKILLS; };
             const u32 title = FindSkill([&](const SkillConst &s) {
                 return fits(s) && s.title != CHAR_TITLES && !(s.flags & (0x80000 | 0x2000000));
             });
             const u32 limited = FindSkill([&](const SkillConst &s) {
                 return fits(s) && s.title == CHAR_TITLES && (s.flags & (0x80000 | 0x2000000)) == 0x80000;
             });
             const u32 marked = FindSkill([&](const SkillConst &s) {
                 return fits(s) && s.title == CHAR_TITLES && (s.flags & (0x80000 | 0x2000000)) == 0x2000000;
             });
             Unlock({a, b, c, d, title, limited, marked});
             std::vector<u32> expected = {a, b, c};
             std::sort(expected.begin(), expected.end());
             return expected;
         },
         HERO_AGENT, {}},
        {"two owned copies are listed twice",
         [&] {
             const u32 x = FindSkill(Plain), y = FindSkill(Plain, x);
             Own({{x, 1}, {y, 2}});
             return std::vector<u32>{x, y, y};
         },
         OWN, {}},
        {"a PvP map lists a skill's counterpart, a variant as itself",
         [&] {
             SetMission(pvpMission);
             Own({{base, 1}, {variant, 1}, {plain, 1}});
             std::vector<std::pair<u32, u32>> bySource = {{base, ConstSkillGet(base)->relatedSkill}, {variant, variant},
                                                          {plain, plain}};
             std::sort(bySource.begin(), bySource.end());
             std::vector<u32> expected;
             for (const auto &[source, listed] : bySource)
                 expected.push_back(listed);
             return expected;
         },
         OWN, {}},
        {"elsewhere every skill is itself",
         [&] {
             Own({{base, 1}, {plain, 1}});
             return std::vector<u32>{std::min(base, plain), std::max(base, plain)};
         },
         OWN, {}},
        {"the sealed deck without every profession", [&] { return own; }, OWN, {seed, 20, {1, 1, 1, 1, 1}, 0}},
        {"the sealed deck with every profession", [&] { return whole; }, OWN, {seed, 20, {1, 1, 1, 1, 1}, 1}},
        {"every profession only up to 1,000 skills",
         [&] {
             std::vector<u32> expected;
             for (unsigned i = 0; i < huge.Count(); ++i) {
                 const SkillConst &s = *ConstSkillGet(huge[i]);
                 if (huge[i] && (!s.profession || s.profession == PRIMARY ||
                                 (s.profession == SECONDARY && !(s.flags & SKILLFLAG_ELITE))))
                     expected.push_back(huge[i]);
             }
             return expected;
         },
         OWN, {seed, 1000, {1, 1, 1, 1, 1}, 1}},
        {"chapter five lists the bar's own skills, last slot first",
         [&] {
             SetMission(chapterFive);
             const u32 x = FindSkill(Plain), y = FindSkill(Plain, x);
             Own({{x, 1}, {y, 1}, {plain, 1}});
             LoadBar(OWN, {x, 0, y});
             return std::vector<u32>{y, x};
         },
         OWN, {}},
        {"agent 0 lists nothing", [&] { Own({{plain, 1}}); return std::vector<u32>{}; }, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<u32> expected = row.arrange();
        EXPECT_EQ(ListFor(row.agent, row.sealed), expected);
        ClearState();
    }
}

// The list's selection follows each agent: a word of the in-game UI context that outlives the
// window; a refill of the list keeps the player's choice.
TEST_F(GmDeckBuilderTest, RemembersTheSelectionPerAgent) {
    const u32 x = FindSkill(Plain), y = FindSkill(Plain, x), z = FindSkill(Plain, y);
    Own({{x, 1}, {y, 1}, {z, 1}});
    MakeHero(HERO2, HERO2_AGENT);
    MakeHero(HERO, HERO_AGENT);
    ProfessionSet(HERO_AGENT, PRIMARY, SECONDARY);
    const u32 a = FindSkill([](const SkillConst &s) { return s.profession == PRIMARY && Plain(s); });
    const u32 b = FindSkill([](const SkillConst &s) { return s.profession == PRIMARY && Plain(s); }, a);
    Unlock({a, b});
    // Heroes take the words after the controlled character's in the character client's order.
    const unsigned heroWord = GmDeckBuilderSelectionWord(HERO_AGENT);
    EXPECT_EQ(GmDeckBuilderSelectionWord(OWN), 0u);
    EXPECT_EQ(heroWord, HERO < HERO2 ? 1u : 2u);
    EXPECT_EQ(GmDeckBuilderSelectionWord(99), GM_DECK_SELECTIONS);

    Open(OWN);
    EXPECT_EQ(Listed(), (std::vector<u32>{x, y, z}));
    SelectInList(y);
    EXPECT_EQ(GmContextGet()->deckSelection[0], y);
    FrameBroadcastMsg(UI_MSG_SKILLS_UNLOCKED, nullptr, nullptr);
    EXPECT_EQ(Selected(), y);

    SelectAgent(HERO_AGENT);
    EXPECT_EQ(Listed(), (std::vector<u32>{a, b}));
    SelectInList(b);
    EXPECT_EQ(GmContextGet()->deckSelection[heroWord], b);
    SelectAgent(OWN);
    EXPECT_EQ(Selected(), y);

    // The list's last choice is kept when the window goes, and met again when it opens.
    SelectInList(z);
    FrameDestroy(m_window);
    EXPECT_EQ(GmContextGet()->deckSelection[0], z);
    Open(HERO_AGENT);
    EXPECT_EQ(Selected(), b);
    SelectAgent(OWN);
    EXPECT_EQ(Selected(), z);
}

// Entries by profession, the selected secondary, the list enabled only in outposts with a choice;
// a choice asks the server for that secondary profession.
TEST_F(GmDeckBuilderTest, ProfessionList) {
    struct Row {
        const char *name;
        u32 map;
        bool hero;
        u32 secondary;
        u32 mask;
        std::vector<u32> values;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"an outpost with a choice", MISSION_MAP_OUTPOST, false, SECONDARY, 1u << 3 | 1u << 5, {2, 3, 5}, true},
        {"a game map", MISSION_MAP_GAME, false, SECONDARY, 1u << 3 | 1u << 5, {2, 3, 5}, false},
        {"only the current secondary", MISSION_MAP_OUTPOST, false, SECONDARY, 1u << SECONDARY | 1u << PRIMARY, {2},
         false},
        {"no secondary yet", MISSION_MAP_OUTPOST, false, 0, 1u << 4, {0, 4}, true},
        {"a hero may take any", MISSION_MAP_OUTPOST, true, SECONDARY, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetMap(row.map);
        const u32 agent = row.hero ? HERO_AGENT : OWN;
        if (row.hero)
            MakeHero(HERO, HERO_AGENT, 1);
        ProfessionSet(agent, PRIMARY, row.secondary);
        OnProfessionSecondaryBits(agent, row.mask);
        Open(agent);
        const FrameId list = Professions();
        std::vector<u32> values;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            values.push_back(CtlDropListGetItemValue(list, i));
        EXPECT_EQ(values, row.values);
        ASSERT_NE(CtlDropListGetSelection(list), CTL_DROPLIST_INDEX_NULL);
        EXPECT_EQ(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)), row.secondary);
        EXPECT_EQ(FrameIsEnabled(list), row.enabled);
        FrameDestroy(m_window);
        ClearState();
    }
    // The player's choice goes to the server; the server's answer refills the list.
    OnProfessionSecondaryBits(OWN, 1u << 3 | 1u << 5);
    Open(OWN);
    GmViewSupport::TakeSentWords();
    FrameNotify(Professions(), CTL_DROPLIST_NOTIFY_SELECT, Value(2), nullptr);
    const auto sent = GmViewSupport::TakeSentWords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<u32>{kMsgSecondaryProfession, OWN, 5}));
    ProfessionSet(OWN, PRIMARY, 5);
    EXPECT_EQ(CtlDropListGetItemValue(Professions(), CtlDropListGetSelection(Professions())), 5u);
}

// A skill dragged from the builder's bar and released over the window leaves the bar in an
// outpost; the window answers only bar skills there.
TEST_F(GmDeckBuilderTest, ABarSkillDroppedOnTheWindowLeavesTheBar) {
    const u32 skill = FindSkill(Plain);
    Own({{skill, 1}});
    LoadBar(OWN, {0, 0, skill});
    Open(OWN);
    auto answer = [this, skill](u32 hotKey) {
        GmSkillDrag op = {skill, OWN, hotKey};
        int accept = 0;
        FrameMsgDrag drag = {};
        drag.code = MOUSE_OP_DRAG_SKILL;
        drag.data = &op;
        drag.accept.target = &accept;
        FrameForwardMsg(m_window, FRAME_MSG_DRAG_OVER, &drag, nullptr);
        return accept;
    };
    EXPECT_EQ(answer(2), 5);
    EXPECT_EQ(answer(CHAR_SKILL_HOTKEYS), 0);   // from a list: not the window's
    SetMap(MISSION_MAP_GAME);
    EXPECT_EQ(answer(2), 0);
    SetMap(MISSION_MAP_OUTPOST);

    // Released over the profession caption: no child there takes a drop, the window does.
    const FrameId slot = FrameGetChild(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_BAR), 2);
    const Coord2f from = Centre(slot), to = Centre(Child(GM_DECK_BUILDER_CHILD_PROFESSION_LABEL));
    GmViewSupport::TakeSentWords();
    Drag(from.x, from.y, to.x, to.y);
    u32 left = 99, copy = 99;
    CharCliSkillGetHotKey(OWN, 2, &left, &copy);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(GmViewSupport::TakeSentWords().size(), 1u);
    EXPECT_FALSE(FrameIsDragging());
}

// The toggle switches between the list and the preview and keeps the choice in the character's
// flag; the preview spells out the bar, an empty slot asking to pick a skill.
TEST_F(GmDeckBuilderTest, TheToggleSwitchesListAndPreview) {
    const u32 skill = FindSkill(Plain);
    Own({{skill, 1}});
    LoadBar(OWN, {skill});
    Open(OWN);
    const FrameId toggle = PanelChild(GM_DECK_BUILDER_PANEL_CHILD_TOGGLE);
    EXPECT_TRUE(FrameIsVisible(List()));
    EXPECT_FALSE(FrameIsVisible(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_PREVIEW)));
    const Coord2f at = Centre(toggle);
    Click(at.x, at.y);
    Tick(16);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST), 0u);
    EXPECT_TRUE(CtlBtnGetCheck(toggle));
    EXPECT_FALSE(FrameIsVisible(List()));
    EXPECT_FALSE(FrameIsVisible(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_BAR)));
    EXPECT_TRUE(FrameIsVisible(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_PREVIEW)));
    auto text = [this](u32 slot) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(PreviewPage(), GM_DECK_BUILDER_PAGE_CHILD_TEXT + slot), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    };
    EXPECT_TRUE(GmViewSupport::Contains(text(0), 58889));
    EXPECT_TRUE(GmViewSupport::Contains(text(0), ConstSkillGet(skill)->nameText));
    EXPECT_TRUE(GmViewSupport::Contains(text(1), 58888));
    // The empty slot's link leads back to the list.
    FrameNotify(FrameGetChild(PreviewPage(), GM_DECK_BUILDER_PAGE_CHILD_TEXT + 1), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                Value(1), nullptr);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST), 1u);
    EXPECT_FALSE(CtlBtnGetCheck(toggle));
    EXPECT_TRUE(FrameIsVisible(List()));
}

// In a chapter-five mission only the skill panel shows, listing the bar; an empty list shows its
// note in the list's place.
TEST_F(GmDeckBuilderTest, ChapterFiveShowsOnlyTheSkillPanel) {
    SetMission(FindMission([](const MissionClientData &m) { return m.campaign == 5; }));
    const u32 skill = FindSkill(Plain);
    Own({{skill, 1}});
    LoadBar(OWN, {});
    Open(OWN);
    for (u32 code : {GM_DECK_BUILDER_CHILD_ATTRIB, GM_DECK_BUILDER_CHILD_PROFESSIONS, GM_DECK_BUILDER_CHILD_SEPARATOR,
                     GM_DECK_BUILDER_CHILD_PROFESSION_LABEL, GM_DECK_BUILDER_CHILD_ROSTER,
                     GM_DECK_BUILDER_CHILD_TEMPLATES})
        EXPECT_FALSE(FrameIsShown(Child(code))) << code;
    EXPECT_TRUE(FrameIsVisible(Panel()));
    EXPECT_TRUE(Listed().empty());
    const FrameId note = PanelChild(GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE);
    ASSERT_TRUE(note);
    EXPECT_TRUE(FrameIsVisible(note));
    EXPECT_FALSE(FrameIsVisible(List()));
    // The server's new bar refills the list, and the note goes.
    SkillBarUpdateHotKey(OWN, 4, skill, 0);
    EXPECT_EQ(Listed(), (std::vector<u32>{skill}));
    EXPECT_FALSE(PanelChild(GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE));
    EXPECT_TRUE(FrameIsVisible(List()));
}

// Professions the server sends wrong and skills past the table: one line each, the window lives.
TEST_F(GmDeckBuilderTest, BadProfessionsAndSkillsCostOneLineEach) {
    OnProfessionSecondaryBits(OWN, 1u << 4 | 1u << 6);
    struct Row {
        const char *name;
        u32 primary, secondary;
        const char *line;
    };
    for (const Row &row : {Row{"the same profession twice", 6, 6, "the same profession twice"},
                           Row{"a secondary past the professions", 6, 11, "none of the list's"},
                           Row{"no primary", 11, 4, "no primary profession"}}) {
        SCOPED_TRACE(row.name);
        CTestLog log;
        ProfessionSet(OWN, row.primary, row.secondary);
        Open(OWN);
        ProfessionSet(OWN, row.primary, row.secondary);   // the answer again: no second line
        const std::vector<std::string> lines = Lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
        EXPECT_EQ(CtlDropListGetSelection(Professions()), CTL_DROPLIST_INDEX_NULL);
        EXPECT_FALSE(FrameIsEnabled(Professions()));
        EXPECT_TRUE(FrameIsValid(m_window));
        FrameDestroy(m_window);
    }

    ProfessionSet(OWN, PRIMARY, SECONDARY);
    MakeHero(HERO, HERO_AGENT);
    ProfessionSet(HERO_AGENT, PRIMARY, SECONDARY);
    const u32 a = FindSkill([](const SkillConst &s) { return s.profession == PRIMARY && Plain(s); });
    Unlock({a, SKILLS + 70});
    CTestLog log;
    Open(HERO_AGENT);
    EXPECT_EQ(Listed(), (std::vector<u32>{a}));
    u32 bad = SKILLS + 71;
    FrameBroadcastMsg(UI_MSG_SKILL_UNLOCK_SET, &bad, nullptr);
    FrameBroadcastMsg(UI_MSG_SKILL_UNLOCK_SET, &bad, nullptr);
    EXPECT_EQ(Listed(), (std::vector<u32>{a}));
    EXPECT_EQ(Lines(log).size(), 2u);   // one for the unlock set, one for the single unlock
    EXPECT_TRUE(FrameIsValid(m_window));

    // A count of copies past any bar's use lists a bar's worth.
    const u32 x = FindSkill(Plain);
    Own({{x, 100000}});
    EXPECT_EQ(ListFor(OWN), std::vector<u32>(CHAR_SKILL_HOTKEYS, x));
    EXPECT_EQ(Lines(log).size(), 1u);
}

}  // namespace gm_deck_builder_test
