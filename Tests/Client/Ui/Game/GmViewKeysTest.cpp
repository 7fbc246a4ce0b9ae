// The game view's key actions: the table against a transcription of the written one, the nameplate
// keys held and released around a change of their preferences, party selection by slot and by
// cycling (a dead own character included), hero skills with and without actions suppressed, the
// target-or-close key, keys bound only to disabled start-menu items, the open world map, the PvP
// template keys, the compass commands, the game masters' keys and the skill event lines.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmViewKeys.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Model/MdlAnim.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace GmViewKeysTestNs {

constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 HERO = 3, HERO_AGENT = 77;
constexpr u32 GM = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;
constexpr u32 DIALOG_CODE_FIRST = 18, DIALOG_TRADE = 53;   // the view's floating dialogs

// ---- the transcription: one action a line ----------------------------------------------------------
struct Row {
    std::string name;
    std::vector<u32> codes;
    int dialog = -1;
};

std::vector<Row> ReadTranscription() {
    std::ifstream in(TestDataPath("GmView/KeyActions.json"));
    const std::regex line(R"re(\{"name": "([a-z_0-9]+)", "codes": \[(.*)\](, "dialog": (\d+))?\})re");
    std::vector<Row> rows;
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        Row row{m[1], {}, m[4].matched ? std::stoi(m[4]) : -1};
        // Numbers alone or [first, last] ranges.
        const std::string list = m[2];
        const std::regex item(R"(\[(\d+), (\d+)\]|(\d+))");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it) {
            if ((*it)[3].matched) {
                row.codes.push_back(u32(std::stoul((*it)[3])));
                continue;
            }
            for (u32 code = u32(std::stoul((*it)[1])); code <= u32(std::stoul((*it)[2])); ++code)
                row.codes.push_back(code);
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- what the view sends out -----------------------------------------------------------------------------
struct Sent {
    u32 msgId;
    std::vector<u32> words;
    bool operator==(const Sent &) const = default;
};
void PrintTo(const Sent &sent, std::ostream *os) {
    *os << "{0x" << std::hex << sent.msgId << std::dec;
    for (u32 word : sent.words)
        *os << ", " << word;
    *os << "}";
}
std::vector<Sent> g_broadcasts;
u32 g_templateShown;   // the answer to UI_MSG_TEMPLATE_DIALOG_SHOWN

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

class GmViewKeysTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        SetMap(MISSION_MAP_GAME);
        CharCliGetContext()->ownPlayerId = PLAYER;
        Create(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER);
        AvSetControlledAgent(OWN);
        g_broadcasts.clear();
        GmViewSupport::g_sentWords.clear();
        g_templateShown = 0;
        m_listener = Make();
        for (u32 msgId : std::initializer_list<u32>{UI_MSG_GAME_SELECT, UI_MSG_GAME_SELECT_PLAYER, UI_MSG_TEMPLATE_DIALOG_SHOWN,
                          UI_MSG_TEMPLATE_DIALOG_TOGGLE, UI_MSG_TEMPLATE_ACTION, UI_MSG_OPEN_TEMPLATE_MANAGER,
                          UI_MSG_TEMPLATE_EQUIP, UI_MSG_HERO_COMMAND_C, UI_MSG_CHAT_LOG_ADD})
            FrameRegisterMsg(m_listener, msgId);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) { return React(hdr, data, result); };
        ASSERT_TRUE(CreateView());
        UiSeamTakeCalls();
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        GmViewKeysSetStartMenuForTest(nullptr, nullptr);
        DestroyView();
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    int React(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == m_listener && data) {
            const u32 *w = static_cast<const u32 *>(data);
            switch (hdr->msgId) {
            case UI_MSG_TEMPLATE_DIALOG_SHOWN:
                *static_cast<int *>(result) = int(g_templateShown == w[0]);
                [[fallthrough]];
            case UI_MSG_TEMPLATE_DIALOG_TOGGLE:
            case UI_MSG_OPEN_TEMPLATE_MANAGER:
            case UI_MSG_HERO_COMMAND_C: g_broadcasts.push_back({hdr->msgId, {w[0]}}); break;
            case UI_MSG_CHAT_LOG_ADD: {
                const auto *line = static_cast<const CharChatLine *>(data);
                m_chatLines.emplace_back(line->channel, line->text);
                break;
            }
            default: g_broadcasts.push_back({hdr->msgId, {w[0], w[1]}}); break;
            }
        }
        // A recording child in place of a HUD element keeps what it was sent.
        if (hdr->frameId == m_recorder && hdr->msgId >= FRAME_MSG_EX)
            m_recorded.push_back({hdr->msgId, {u32(reinterpret_cast<uintptr_t>(data))}});
        return 0;
    }

    // The map, the mission and the own player id.
    static void SetMap(u32 map, bool observer = false) {
        const MissionCliGameInfo info = {map, PLAYER, observer};
        MissionCliSetGameInfoForTest(&info);
        SetMapAndObserver(map, observer);
    }
    // A character agent near the own one.
    static void Create(u32 id, u32 classId = CHAR_CLASS_MONSTER_BASE + 1) { GmViewSupport::AgentCreate(id, classId, 1); }
    static void KillOwn() {
        AvSetCharStatus(OWN, 0x10);
        AvUpdate(0.016f);
        ASSERT_TRUE(AvGetFlags(OWN) & 0x10);
    }
    int Press(u32 key, u32 modifiers = 0, u32 repeat = 0) {
        FrameMsgKey event = {key, repeat, modifiers};
        return FrameForwardMsg(m_view, FRAME_MSG_KEY_DOWN, &event, nullptr);
    }
    void Release(u32 key, u32 modifiers = 0) {
        FrameMsgKey event = {key, 0, modifiers};
        FrameForwardMsg(m_view, FRAME_MSG_KEY_UP, &event, nullptr);
    }
    std::vector<Sent> TakeBroadcasts() {
        std::vector<Sent> out;
        out.swap(g_broadcasts);
        return out;
    }
    static std::vector<std::vector<u32>> TakeGame() { return GmViewSupport::TakeSentWords(); }
    // A recording frame in place of the view's child of the code.
    void Record(u32 code) {
        if (const FrameId child = FrameGetChild(m_view, code))
            FrameDestroy(child);
        m_recorder = Make(m_view, 0, code);
        m_recorded.clear();
    }
    std::vector<Sent> TakeRecorded() {
        std::vector<Sent> out;
        out.swap(m_recorded);
        return out;
    }
    // The opener was asked to open or close a floating dialog: the placeholder's record, or the
    // real dialog's presence.
    bool DialogOpen(unsigned index) const {
        const FrameId dialog = FrameGetChild(m_view, DIALOG_CODE_FIRST + index);
        return dialog && !FrameIsDestroying(dialog);
    }
    // The own party: the own player (agent OWN), then henchmen of the agents in order.
    static void Party(std::initializer_list<u32> henchmen) {
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        ASSERT_EQ(PartyCliOnBuildStart(1), nullptr);
        ASSERT_EQ(PartyCliOnPlayerAdd(1, PLAYER, PARTY_PLAYER_FLAG_0), nullptr);
        for (u32 agent : henchmen)
            PartyCliOnHenchmanAdd(1, agent, u"Henchman", 0, 0);
        ASSERT_EQ(PartyCliOnBuildEnd(1), nullptr);
        PartyCliOnOwnParty(1, PLAYER);
        ASSERT_EQ(PartyCliGetMemberCount(0), 1 + henchmen.size());
    }

    FrameId m_listener = 0, m_recorder = 0;
    std::vector<Sent> m_recorded;
    std::vector<std::pair<u32, std::u16string>> m_chatLines;
};

// ---- the table ---------------------------------------------------------------------------------------------

TEST(GmViewKeysTable, EveryCodeHasTheTranscribedAction) {
    const std::vector<Row> rows = ReadTranscription();
    ASSERT_EQ(rows.size(), size_t(GM_KEY_ACTIONS + 1));
    unsigned count = 0;
    const u8 *table = GmViewKeysGetTable(&count);
    ASSERT_EQ(count, 179u);
    std::map<u32, std::string> want;
    for (const Row &row : rows)
        for (u32 code : row.codes)
            EXPECT_TRUE(want.emplace(code, row.name).second) << code << " listed twice";
    EXPECT_EQ(want.size(), 179u);
    std::set<u8> actions;
    for (u32 code = GM_KEY_ACTION_FIRST; code < GM_KEY_ACTION_TERM; ++code) {
        const u8 action = table[code - GM_KEY_ACTION_FIRST];
        EXPECT_EQ(GmViewKeysGetActionName(action), want[code]) << code;
        if (action)
            actions.insert(action);
    }
    EXPECT_EQ(actions.size(), size_t(GM_KEY_ACTIONS));
}

// Each dialog key toggles its floating dialog: opens it when closed, closes it when open.
TEST_F(GmViewKeysTest, DialogKeysToggleTheirDialogs) {
    // No start-menu item stands in the way (the score chart's is disabled here).
    GmViewKeysSetStartMenuForTest([](u32, u32 *) -> u32 { return START_MENU_ITEMS; }, [](u32) -> BOOL { return TRUE; });
    for (const Row &row : ReadTranscription()) {
        if (row.dialog < 0)
            continue;
        SCOPED_TRACE(row.name);
        Press(row.codes[0]);
        EXPECT_TRUE(DialogOpen(row.dialog));
        Press(row.codes[0]);
        EXPECT_FALSE(DialogOpen(row.dialog));
    }
}

// ---- held keys ---------------------------------------------------------------------------------------------

// A held nameplate key inverts (or, 304, shows) the nameplates; its release returns them to the
// preference as it stands then, not to what they were before the press.
TEST_F(GmViewKeysTest, NameplateKeysReleaseToThePreference) {
    const struct {
        u32 key;
        bool otherBefore, targetsBefore;   // the preferences at the press
        bool otherAfter, targetsAfter;     // ... and at the release
        u32 held, released;                // the flags 0x4000 | 0x8000
    } rows[] = {
        {137, true, true, true, true, 0x8000, 0xC000},
        {137, true, true, false, true, 0x8000, 0x8000},
        {137, false, false, true, false, 0x4000, 0x4000},
        {148, true, true, true, false, 0x4000, 0x4000},
        {148, false, false, false, true, 0x8000, 0x8000},
        {304, false, false, false, false, 0xC000, 0},
        {304, false, false, true, false, 0xC000, 0x4000},
        {304, true, true, false, true, 0xC000, 0x8000},
    };
    const u32 mask = GM_VIEW_FLAG_NAMEPLATES_OTHER | GM_VIEW_FLAG_NAMEPLATES_TARGETS;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.key) + " " + std::to_string(row.otherAfter) + std::to_string(row.targetsAfter));
        PrefSetFlag(89, row.otherBefore);
        PrefSetFlag(90, row.targetsBefore);
        GmViewSetFlag(mask, false);
        GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_OTHER, row.otherBefore);
        GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_TARGETS, row.targetsBefore);
        Press(row.key);
        EXPECT_EQ(GmViewGetFlags() & mask, row.held);
        PrefSetFlag(89, row.otherAfter);
        PrefSetFlag(90, row.targetsAfter);
        Release(row.key);
        EXPECT_EQ(GmViewGetFlags() & mask, row.released);
    }
}

// ---- party selection -------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, PartySlotKeysSelectWithoutInteraction) {
    GmContext context;   // the view syncs the hero commanders when the party is joined
    Party({3, 2});
    Press(150);   // the own player's slot
    Press(152);   // the second henchman
    Press(198);   // slot 8: nobody
    EXPECT_EQ(TakeBroadcasts(), (std::vector<Sent>{{UI_MSG_GAME_SELECT_PLAYER, {4, PLAYER}}, {UI_MSG_GAME_SELECT, {4, 2}}}));
}

// Cycling starts after the target while the own character lives and skips slots whose agent has no
// view; with the own character dead it starts after the own slot and takes the first slot it visits.
TEST_F(GmViewKeysTest, PartyCyclingSkipsMissingAgentsUnlessTheOwnCharacterIsDead) {
    GmContext context;
    Create(2);
    Create(4);
    Party({3, 2, 4});   // slots: own player, 3 (no view), 2, 4
    const struct {
        u32 target;
        bool dead;
        u32 key, modifiers;
        Sent want;
    } rows[] = {
        {0, false, 202, 0, {UI_MSG_GAME_SELECT_PLAYER, {4, PLAYER}}},
        {OWN, false, 202, 0, {UI_MSG_GAME_SELECT, {4, 2}}},
        {2, false, 203, 0, {UI_MSG_GAME_SELECT_PLAYER, {4, PLAYER}}},
        {2, false, 202, FRAME_MOD_SHIFT, {UI_MSG_GAME_SELECT_PLAYER, {4, PLAYER}}},
        {4, false, 202, 0, {UI_MSG_GAME_SELECT_PLAYER, {4, PLAYER}}},
        {0, true, 202, 0, {UI_MSG_GAME_SELECT, {4, 3}}},
        {4, true, 203, 0, {UI_MSG_GAME_SELECT, {4, 4}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.target) + " dead " + std::to_string(row.dead) + " key " + std::to_string(row.key));
        if (row.dead)
            KillOwn();
        AvSetManualTargetForTest(row.target);
        Press(row.key, row.modifiers);
        EXPECT_EQ(TakeBroadcasts(), (std::vector<Sent>{row.want}));
    }
    AvSetManualTargetForTest(0);
}

// ---- heroes ------------------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, HeroSkillKeysUseCancelOrToggleTheCommandersHeroSkill) {
    GmContext context;
    context.heroCommanderSlot[0] = HERO;
    context.heroCommanders.Add({{0, 0, HERO}});
    context.heroCommanderSlot[3] = HEROES;   // a slot without a hero
    context.heroCommanders.Add({{1, 3, HEROES}});
    const u32 none[5] = {};
    HeroDataAdd(HERO, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    HeroActivate(HERO, HERO_AGENT, 0, 0);
    const u32 skills[2] = {11, 0}, copies[2] = {1, 0};
    SkillBarLoad(HERO_AGENT, 2, skills, copies, TRUE);
    AvSetManualTargetForTest(9);
    TakeGame();
    Press(229);   // slot 0, hot key 0: used on the target
    EXPECT_EQ(TakeGame(), (std::vector<std::vector<u32>>{{0x1b, HERO_AGENT, 11, 1, 9}}));
    SkillBarSetActive(HERO_AGENT, 11, 1);
    Press(229);   // in use: cancelled
    EXPECT_EQ(TakeGame(), (std::vector<std::vector<u32>>{{0x1c, HERO_AGENT, 11, 1}}));
    Press(208);   // actions suppressed: the hero's AI switches the skill
    Press(229);
    Release(208);
    EXPECT_EQ(TakeGame(), (std::vector<std::vector<u32>>{{0x18, HERO_AGENT, 0}}));
    Press(230);   // an empty hot key, a slot without a hero, a free slot
    Press(262);
    Press(270);
    EXPECT_TRUE(TakeGame().empty());
    SetMap(MISSION_MAP_OUTPOST);   // outposts use no hero skills
    Press(229);
    EXPECT_TRUE(TakeGame().empty());
    // The commander key toggles the slot's hero's commander.
    Press(220);
    Press(294);
    EXPECT_EQ(TakeBroadcasts(), (std::vector<Sent>{{UI_MSG_HERO_COMMAND_C, {HERO}}}));
    EXPECT_EXIT(GmViewHeroSkillUse(7, 0), testing::ExitedWithCode(1), "slot < DLG_AGENT_COMMANDERS");
    AvSetManualTargetForTest(0);
    HeroDeactivate(HERO_AGENT);
}

// ---- targets and dialogs -----------------------------------------------------------------------------------

// 302 clears a manual target; without one it closes the dialogs (the trade stays) and the chat's line.
TEST_F(GmViewKeysTest, ClearTargetOrCloseTheDialogs) {
    Record(GM_VIEW_CHILD_CHAT);
    const FrameId attributes = Make(m_view, 0, DIALOG_CODE_FIRST + 8);
    const FrameId trade = Make(m_view, 0, DIALOG_CODE_FIRST + DIALOG_TRADE);
    Create(2);
    AvSelectAgent(2);
    Press(302);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    EXPECT_TRUE(TakeRecorded().empty());
    EXPECT_TRUE(FrameIsValid(attributes));
    Press(302);
    EXPECT_EQ(TakeRecorded(), (std::vector<Sent>{{70, {0}}}));
    EXPECT_FALSE(DialogOpen(8));
    EXPECT_TRUE(FrameIsValid(trade));
}

// A key whose start-menu items are all disabled does nothing, though it has an action here; one
// enabled item lets it through.
TEST_F(GmViewKeysTest, AKeyOfDisabledStartMenuItemsDoesNothing) {
    static bool s_enabled;
    GmViewKeysSetStartMenuForTest(
        [](u32 key, u32 *cursor) -> u32 {
            if (key != 138 || *cursor > 0)
                return START_MENU_ITEMS;
            *cursor = 1;
            return 1;
        },
        [](u32) -> BOOL { return s_enabled; });
    for (bool enabled : {false, true}) {
        s_enabled = enabled;
        Press(138);
        EXPECT_EQ(DialogOpen(8), enabled);
    }
    Press(139);   // no item: its action runs
    EXPECT_TRUE(DialogOpen(17));
}

TEST_F(GmViewKeysTest, WhileTheWorldMapIsOpenOnlyItsKeyWorks) {
    GmViewWorldMapShow(m_view, TRUE);
    for (unsigned i = 0; i < 30; ++i)
        Tick(16);
    ASSERT_TRUE(GmViewIsWorldMapOpen());
    Record(GM_VIEW_CHILD_CHAT);
    for (u32 key : {138u, 133u, 161u, 302u})
        Press(key);
    EXPECT_TRUE(TakeRecorded().empty());
    EXPECT_FALSE(DialogOpen(8));
    Press(140);
    EXPECT_EQ(GmViewGetWorldMapState(), u32(GM_WORLD_MAP_CLOSING));
}

// 209 and 212 (equipment templates) only for PvP characters; a shown template dialog is closed.
TEST_F(GmViewKeysTest, TemplateKeysAskTheirDialogs) {
    // The view's own handlers open the template dialogs the keys ask for: each round starts with none.
    auto closeTemplates = [this] {
        for (unsigned type = 0; type <= 6; ++type)
            GmViewDialogOpen(m_view, GmViewTemplateDialog(type), FALSE, nullptr);
    };
    for (bool pvp : {false, true}) {
        SCOPED_TRACE(pvp);
        closeTemplates();
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->data.words[4] = pvp ? 0x800 : 0;
        for (u32 key = 209; key <= 213; ++key)
            Press(key);
        std::vector<Sent> want;
        if (pvp)
            want.insert(want.end(), {{UI_MSG_TEMPLATE_DIALOG_SHOWN, {2}}, {UI_MSG_TEMPLATE_ACTION, {1, OWN}}});
        want.insert(want.end(), {{UI_MSG_TEMPLATE_DIALOG_SHOWN, {3}}, {UI_MSG_TEMPLATE_ACTION, {0, OWN}},
                                 {UI_MSG_TEMPLATE_DIALOG_SHOWN, {4}}, {UI_MSG_OPEN_TEMPLATE_MANAGER, {2}}});
        if (pvp)
            want.insert(want.end(), {{UI_MSG_TEMPLATE_DIALOG_SHOWN, {5}}, {UI_MSG_TEMPLATE_EQUIP, {1, OWN}}});
        want.insert(want.end(), {{UI_MSG_TEMPLATE_DIALOG_SHOWN, {6}}, {UI_MSG_TEMPLATE_EQUIP, {0, OWN}}});
        EXPECT_EQ(TakeBroadcasts(), want);
    }
    closeTemplates();
    GmViewDialogOpen(m_view, GmViewTemplateDialog(4), TRUE, nullptr);
    g_templateShown = 4;
    Press(211);
    EXPECT_EQ(TakeBroadcasts(), (std::vector<Sent>{{UI_MSG_TEMPLATE_DIALOG_SHOWN, {4}}, {UI_MSG_TEMPLATE_DIALOG_TOGGLE, {4}}}));
}

// ---- compass ---------------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, CompassCommandsPickFlagsOrCancel) {
    Record(GM_VIEW_CHILD_COMPASS);
    const struct {
        u32 code;
        Sent want;
    } rows[] = {{214, {74, {0}}}, {215, {74, {1}}}, {217, {74, {3}}}, {258, {74, {4}}},
                {261, {74, {7}}}, {219, {75, {0}}}, {175, {74, {8}}}};
    for (const auto &row : rows) {
        GmViewCompassCommand(m_view, row.code);
        EXPECT_EQ(TakeRecorded(), (std::vector<Sent>{row.want})) << row.code;
    }
    // The keys go the same way; the cancel key also stops the character.
    Press(216);
    Press(175);
    EXPECT_EQ(TakeRecorded(), (std::vector<Sent>{{74, {2}}, {74, {8}}}));
    EXPECT_EXIT(GmViewCompassCommand(m_view, 220), testing::ExitedWithCode(1), "code == 214");
}

// ---- game masters ----------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, GameMasterKeysNeedCtrlAndShiftAndLogWhatTheyDo) {
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    // Only Ctrl and Shift together; code 82 and others are nobody's.
    EXPECT_FALSE(GmViewGmKey(m_view, 76, FRAME_MOD_CTRL));
    EXPECT_FALSE(GmViewGmKey(m_view, 82, GM));
    EXPECT_TRUE(GmViewGmKey(m_view, 69, GM));
    // Skill event lines on and off.
    Press(76, GM);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES);
    Press(76, GM);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES);
    // The quick toggle holds while the key is down; a repeat does not toggle again.
    const BOOL concise = PrefGetFlag(50);
    CTestLog log;
    Press(68, GM);
    Press(68, GM, 1);
    EXPECT_EQ(PrefGetFlag(50), !concise);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_CONCISE_TOGGLE);
    Release(68, GM);
    EXPECT_EQ(PrefGetFlag(50), concise);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_CONCISE_TOGGLE);
    // No prop under the mouse.
    Press(42, GM);
    std::vector<std::string> lines = log.Take();
    const std::vector<std::string> want = {"Engaging quick-toggle of concise skill descriptions.",
                                           "Disengaging quick-toggle of concise skill descriptions.",
                                           "No prop intersection found"};
    size_t at = 0;
    for (const std::string &line : lines)
        if (at < want.size() && line.find(want[at]) != std::string::npos)
            ++at;
    EXPECT_EQ(at, want.size());
    // The developer dialogs come and go.
    for (u32 key : {36u, 37u}) {
        Press(key, GM);
        EXPECT_TRUE(FrameGetChild(m_view, key - 20)) << key;
        Press(key, GM);
        EXPECT_FALSE(FrameGetChild(m_view, key - 20)) << key;
    }
    // Without the game master's flag nothing of it happens.
    MissionCliGetContext()->playerFlags &= ~PLAYER_FLAG_GAME_MASTER;
    Press(76, GM);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES);
}

// The debug keys reach the map, the models and the agents; a plain player's press of the same keys
// reaches the view as an ordinary code and changes none of it.
TEST_F(GmViewKeysTest, DebugKeysSwitchTheEngineOnlyForGameMasters) {
    MapContext *map = MapGetCurrent();
    ASSERT_TRUE(map && map->terrain && map->props);
    const struct {
        u32 key;
        bool toggles;   // a second press restores the state
        std::function<u32()> read;
    } probes[] = {
        {33, true, [] { return u32(MapVisGetVisData()); }},
        {34, true, [] { return u32(IModelMaxLod()) << 1 | u32(IModelHighDetail()); }},
        {39, false, [map] { return map->props->visMode; }},
        {75, true, [map] { return map->terrain->debugFlag; }},
        {79, true, [map] { return u32(map->pathTextureShown); }},
        {86, true, [] { return MapGetPref(MAP_PREF_DEBUG); }},
    };
    const auto controlled = [] { return AgentGetContext()->track.states[OWN].clientControlled; };
    for (bool master : {true, false}) {
        SCOPED_TRACE(master ? "game master" : "player");
        MissionCliGetContext()->playerFlags = master ? u32(PLAYER_FLAG_GAME_MASTER) : 0u;
        for (const auto &probe : probes) {
            const u32 before = probe.read();
            Press(probe.key, GM);
            EXPECT_EQ(probe.read() != before, master) << probe.key;
            Press(probe.key, GM);
            if (probe.toggles || !master) {
                EXPECT_EQ(probe.read(), before) << probe.key;
            }
        }
        for (u32 key : {26u, 27u, 35u, 35u, 40u, 80u, 80u})
            Press(key, GM);
        // 83: every agent follows the server's copy again, the own one walked by the client too.
        AgentMoveTo(OWN, {500, 500, 0, nullptr}, 1, 0, 0);
        ASSERT_NE(controlled(), 0u);
        Press(83, GM);
        EXPECT_EQ(controlled() == 0, master);
        AgentResyncAll();
    }
    // Without a map the map's keys are taken and do nothing.
    MissionCliGetContext()->playerFlags = PLAYER_FLAG_GAME_MASTER;
    MapDestroy();
    for (u32 key : {26u, 27u, 33u, 39u, 42u, 75u, 79u, 80u, 86u})
        EXPECT_TRUE(GmViewGmKey(m_view, key, GM)) << key;
    MapCreate(u"(null)", 0, nullptr, nullptr);
}

// Key 37's sheet takes its place from the dialog form it applies: its own size, centred.
TEST_F(GmViewKeysTest, TheTextSheetIsPlacedByTheDialogForm) {
    FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    Press(37, GM);
    const FrameId sheet = FrameGetChild(m_view, 17);
    ASSERT_TRUE(sheet);
    Tick(16);
    Coord2f pos, size, viewPos, viewSize;
    FrameGetRect(sheet, &pos, &size, nullptr, nullptr);
    FrameGetRect(m_view, &viewPos, &viewSize, nullptr, nullptr);
    EXPECT_EQ(size.x, 440);
    EXPECT_EQ(size.y, 560);
    EXPECT_NEAR(pos.x + size.x / 2, viewSize.x / 2, 1);
    EXPECT_NEAR(pos.y + size.y / 2, viewSize.y / 2, 1);
}

// The prop cast of key 42 follows the mouse's ray: from the near plane, along the camera's look at
// the screen's centre; no ray before a projection or for a point off every number.
TEST_F(GmViewKeysTest, TheMouseRayLeavesTheEyeAlongTheLook) {
    const Coord3f eye = {100, 200, -300}, target = {1100, 200, -300};
    GmViewSetProjection(m_view, &eye, &target, 1.0f);
    Coord3f origin, direction;
    const float centre[2] = {0, 0}, nowhere[2] = {NAN, 0};
    ASSERT_TRUE(GmViewScreenRay(centre, &origin, &direction));
    EXPECT_NEAR(direction.x, 1, 1e-4);
    EXPECT_NEAR(direction.y, 0, 1e-4);
    EXPECT_NEAR(direction.z, 0, 1e-4);
    EXPECT_GT(origin.x, eye.x);
    EXPECT_LT(origin.x, eye.x + 100);
    EXPECT_NEAR(origin.y, eye.y, 1e-2);
    EXPECT_FALSE(GmViewScreenRay(nowhere, &origin, &direction));
    // Over the empty map the cast finds nothing and says so.
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    GmViewSetFlag(GM_VIEW_FLAG_MOUSE_VALID, true);
    CTestLog log;
    Press(42, GM);
    bool said = false;
    for (const std::string &line : log.Take())
        said |= line.find("No prop intersection found") != std::string::npos;
    EXPECT_TRUE(said);
}

// ---- skill event lines -------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, SkillEventLinesNameTheAgentAndTheSkill) {
    const struct {
        u32 msgId;
        const char16_t *verb;
    } rows[] = {{UI_MSG_SKILL_CANCELED, u" canceled "},
                {UI_MSG_SKILL_EXECUTED, u" executed "},
                {UI_MSG_SKILL_USED, u" used "},
                {UI_MSG_SKILL_INTERRUPTED, u" was interrupted while using "},
                {UI_MSG_SKILL_WARMUP, u" is warming up "}};
    const u32 skill = 11;
    for (const auto &row : rows) {
        const u32 data[4] = {999, skill, 0, 0};   // an agent without a view
        GmViewChatLogSkillEvent(row.msgId, data);
        std::u16string want = TextConcat(TextEncodeId(3), 8, TEXT_PARAM_LITERAL_1, row.verb, 0);
        want = TextConcatId(want.c_str(), ConstSkillGet(skill)->nameText);
        ASSERT_EQ(m_chatLines.size(), 1u);
        EXPECT_EQ(m_chatLines[0].first, 5u);
        EXPECT_EQ(m_chatLines[0].second, want);
        m_chatLines.clear();
    }
    // A skill id beyond the table names no skill and stops nothing.
    const u32 data[2] = {999, SKILLS};
    GmViewChatLogSkillEvent(UI_MSG_SKILL_USED, data);
    ASSERT_EQ(m_chatLines.size(), 1u);
    EXPECT_EQ(m_chatLines[0].second, std::u16string(TextConcat(TextEncodeId(3), 8, TEXT_PARAM_LITERAL_1, u" used ", 0)));
}

// The view hears the skill events only while a game master has their lines on (key 76).
TEST_F(GmViewKeysTest, SkillEventsReachTheChatOnlyWhileSwitchedOn) {
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    u32 data[2] = {999, 11};
    for (bool on : {false, true, false}) {
        if (on != bool(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES))
            Press(76, GM);
        FrameBroadcastMsg(UI_MSG_SKILL_USED, data, nullptr);
        EXPECT_EQ(m_chatLines.size(), on ? 1u : 0u) << on;
        m_chatLines.clear();
    }
}

}  // namespace GmViewKeysTestNs
