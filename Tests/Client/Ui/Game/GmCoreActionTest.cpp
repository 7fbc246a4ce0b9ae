// Core actions on a target and the game view's selection interaction, on the agent engine with the
// character client's characters and the agent views: the default world action and the menu list by
// kind, allegiance, weapon, map and player flag; the requests each action sends; call-outs and menu
// texts; the action menu control; clicks, forced go-to and the quest hint after five attacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Game/GmCoreAction.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmCoreActionTestNs {

constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 INVENTORY = 40, WEAPON = 41;
constexpr u32 ITEM_FLAG_ATTACKS = 0x2000000;
constexpr u32 KIND_NONE = 0;   // a character class outside both ranges (for kind tests, a view of kind 0)

// ---- what the neighbours answer and record -----------------------------------------------------------
std::map<u32, u32> g_allegiance;
u32 Allegiance(u32 agent) {
    const auto it = g_allegiance.find(agent);
    return it == g_allegiance.end() ? 1 : it->second;
}
AvCharCliProcs MakeAvProcs() {
    AvCharCliProcs procs = GmViewSupport::AgentCharProcs();
    procs.agentGetAllegiance = Allegiance;
    return procs;
}
const AvCharCliProcs s_avProcs = MakeAvProcs();

// The player's weapon: none, one that does not attack, one that does.
enum Weapon { NO_WEAPON, PLAIN_WEAPON, ATTACKS };
Weapon g_weapon;
u32 InventoryId() {
    return INVENTORY;
}
u32 Equipped(u32 inventory, u32 slot, BOOL *displayed) {
    if (displayed)
        *displayed = FALSE;
    return inventory == INVENTORY && slot == 0 && g_weapon != NO_WEAPON ? WEAPON : 0;
}
const ItemCliData *ItemData(u32 item) {
    static ItemCliData data;
    data = {};
    data.flags = g_weapon == ATTACKS ? ITEM_FLAG_ATTACKS | 0x4 : 0x4;
    return item == WEAPON ? &data : nullptr;
}

std::vector<std::vector<u32>> TakeSent() {
    return GmViewSupport::TakeSentWords();
}

std::vector<AgentPoint> g_walks;
void Walk(const AgentPoint *point) {
    g_walks.push_back(*point);
}

struct Broadcast {
    u32 msgId;
    std::vector<u32> words;   // the hint {id, text id or 0, value1, ms, value2}; the trade target
    bool operator==(const Broadcast &) const = default;
};
std::vector<Broadcast> g_broadcasts;

// No game view here: the host's preferences (the model build reads one), world procedures and
// mission reset serve the agent world.
class GmCoreActionTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldProcs procs = *WorldGetProcs();
        procs.itemGetPlayerInventoryId = InventoryId;
        procs.itemGetEquipped = Equipped;
        procs.itemGetData = ItemData;
        WorldSetProcs(&procs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        GmCoreActionSetWalkForTest(Walk);
        g_allegiance.clear();
        g_weapon = ATTACKS;
        GmViewSupport::g_sentWords.clear();
        g_walks.clear();
        g_broadcasts.clear();
        SetMap(MISSION_MAP_GAME, PlainMission());
        CharCliGetContext()->ownPlayerId = PLAYER;
        Create(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_HINT);
        FrameRegisterMsg(m_listener, UI_MSG_CORE_ACTION);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_HINT) {
                const auto *hint = static_cast<const UiMsgHint *>(data);
                const u32 text = hint->data == std::u16string(TextEncodeId(2243)) ? 2243 : 0;
                g_broadcasts.push_back({UI_MSG_HINT, {hint->hintId, text, hint->value1, hint->milliseconds, hint->value2}});
            } else if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_CORE_ACTION) {
                g_broadcasts.push_back({UI_MSG_CORE_ACTION, {*static_cast<const u32 *>(data)}});
            }
            return 0;
        };
        TakeSent();
        while (GmViewGetQuestClickAccumulator() > 0)
            GmViewQuestClickDecay(100);
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        ReleaseKey148();
        GmCoreActionSetWalkForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    static u32 PlainMission() {
        return FindMission([](const MissionClientData &m) { return m.mapType != 7 && m.mapType != 11; });
    }
    static u32 QuestMission(u32 type, bool teamColors) {
        return FindMission([=](const MissionClientData &m) {
            return m.mapType == type && ((m.flags & 0x40000) != 0) == teamColors;
        });
    }
    static void SetMap(u32 map, u32 mission, bool observer = false) {
        const MissionCliGameInfo info = {map, PLAYER, observer};
        MissionCliSetGameInfoForTest(&info);
        MissionCliGetContext()->mission = mission;
    }

    // An agent of the definition (1 a character of the character client, 8 a test view of the
    // class's kind) near the own character.
    static void Create(u32 id, u32 classId, u32 def) { GmViewSupport::AgentCreate(id, classId, def); }
    // A character: a monster, or another player's character (player id 7) with player.
    static void Character(u32 id, u32 allegiance, bool player = false) {
        g_allegiance[id] = allegiance;
        Create(id, player ? CHAR_CLASS_PLAYER_BASE + 7 : CHAR_CLASS_MONSTER_BASE + 1, 1);
    }
    static void Kill(u32 id) {
        AvSetCharStatus(id, 0x10);
        AvUpdate(0.016f);   // the view shows the status once its queue runs
        ASSERT_TRUE(AvGetFlags(id) & 0x10);
        if (id == OWN)
            CharCliGetContext()->playerControlledChar->m_status |= 0x10;
    }
    // The mark AvHasPlayerFlag answers.
    static void MarkPlayer(u32 id) {
        AvCharFind(id)->ViewFlags() |= AV_CHAR_OWN_PLAYER;
        ASSERT_TRUE(AvHasPlayerFlag(id));
    }

    // Key action 148 on key 20.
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

    FrameId m_listener = 0;
};

using Sent = std::vector<std::vector<u32>>;

// ---- default world action and action list ----------------------------------------------------------

TEST_F(GmCoreActionTest, DefaultActionAndListFollowKindAllegianceWeaponMapAndPlayerFlag) {
    enum What { MONSTER, PLAYER_CHAR, DEAD_MONSTER, GADGET, ITEM, NO_VIEW };
    struct Case {
        const char *name;
        What what;
        u32 allegiance;
        Weapon weapon;
        u32 map;
        bool playerFlag;
        u32 defaultAction;
        std::vector<u32> list;
    } cases[] = {
        {"enemy, weapon attacks", MONSTER, 3, ATTACKS, MISSION_MAP_GAME, false, 0, {24, 25, 3}},
        {"enemy, weapon does not attack", MONSTER, 3, PLAIN_WEAPON, MISSION_MAP_GAME, false, 1, {25, 3}},
        {"enemy, no weapon", MONSTER, 3, NO_WEAPON, MISSION_MAP_GAME, false, 1, {25, 3}},
        {"allegiance 2, weapon", MONSTER, 2, ATTACKS, MISSION_MAP_GAME, false, 0, {24, 25, 3}},
        {"enemy player: no trade", PLAYER_CHAR, 3, ATTACKS, MISSION_MAP_GAME, false, 0, {24, 25, 3}},
        {"allied player, explorable", PLAYER_CHAR, 1, ATTACKS, MISSION_MAP_GAME, true, 1, {25, 28, 3}},
        {"allied player, outpost, flag", PLAYER_CHAR, 1, ATTACKS, MISSION_MAP_OUTPOST, true, 2, {26, 25, 28, 3}},
        {"allied player, outpost", PLAYER_CHAR, 1, ATTACKS, MISSION_MAP_OUTPOST, false, 1, {25, 28, 3}},
        {"allegiance 4, outpost, flag", MONSTER, 4, ATTACKS, MISSION_MAP_OUTPOST, true, 2, {26, 25, 3}},
        {"allegiance 5, explorable, flag", MONSTER, 5, ATTACKS, MISSION_MAP_GAME, true, 1, {25, 3}},
        {"neutral", MONSTER, 6, ATTACKS, MISSION_MAP_GAME, false, 2, {26, 25, 3}},
        {"neutral player", PLAYER_CHAR, 6, ATTACKS, MISSION_MAP_GAME, false, 2, {26, 25, 28, 3}},
        {"character data without a view", NO_VIEW, 0, ATTACKS, MISSION_MAP_GAME, false, 6, {25, 3}},
        {"dead enemy", DEAD_MONSTER, 3, ATTACKS, MISSION_MAP_GAME, false, 1, {25, 3}},
        {"gadget", GADGET, 0, ATTACKS, MISSION_MAP_GAME, false, 5, {29, 25, 3}},
        {"item", ITEM, 0, ATTACKS, MISSION_MAP_OUTPOST, false, 3, {27, 25, 3}},
    };
    u32 id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetMap(c.map, PlainMission());
        g_weapon = c.weapon;
        switch (c.what) {
        case GADGET:
            Create(id, AV_KIND_GADGET, AV_TEST_VIEW_DEF);
            break;
        case ITEM:
            Create(id, AV_KIND_ITEM, AV_TEST_VIEW_DEF);
            break;
        case NO_VIEW:
            AvCharLevelUp(id, 3);   // valid once the character client knows its level
            ASSERT_TRUE(AvValidate(id));
            break;
        default:
            Character(id, c.allegiance, c.what == PLAYER_CHAR);
            if (c.what == DEAD_MONSTER)
                Kill(id);
            if (c.playerFlag)
                MarkPlayer(id);
            break;
        }
        EXPECT_EQ(GmCoreDefaultWorldAction(id), c.defaultAction);
        TArray<u32> list;
        list.Add(99);   // replaced, not appended to
        GmCoreActionList(id, &list);
        EXPECT_EQ(std::vector<u32>(list.Ptr(), list.Ptr() + list.Count()), c.list);
        list.Free();
        ++id;
    }
}

TEST_F(GmCoreActionTest, TheOwnCharacterADeadOneAnInvalidTargetAndObserversListLittle) {
    Character(10, 3);
    const auto List = [](u32 target) {
        TArray<u32> list;
        GmCoreActionList(target, &list);
        std::vector<u32> out(list.Ptr(), list.Ptr() + list.Count());
        list.Free();
        return out;
    };
    EXPECT_EQ(List(OWN), (std::vector<u32>{3}));
    EXPECT_EQ(List(999), (std::vector<u32>{}));
    SetMap(MISSION_MAP_GAME, PlainMission(), true);
    EXPECT_EQ(List(10), (std::vector<u32>{}));
    SetMap(MISSION_MAP_GAME, PlainMission());
    Kill(OWN);
    EXPECT_EQ(List(10), (std::vector<u32>{3}));
}

// ---- the requests ------------------------------------------------------------------------------------------

TEST_F(GmCoreActionTest, EachWorldActionSendsItsRequestWithTheCallOutOfKey148) {
    Character(10, 3);
    Character(11, 1, true);
    Create(12, AV_KIND_GADGET, AV_TEST_VIEW_DEF);
    Character(13, 3);
    Kill(13);
    struct Case {
        u32 action, agent;
        Sent plain, calledOut;   // sent from a single click; sent from elsewhere with key 148 held
        size_t walks;
    } cases[] = {
        {0, 10, {{37, 10, 0}}, {{37, 10, 1}}, 0},
        {1, 11, {{50, 11}}, {{50, 11}, {34, 3, 11}}, 0},
        {1, 12, {}, {{34, 3, 12}}, 1},
        {1, 13, {}, {{34, 3, 13}}, 1},
        {2, 11, {{56, 11, 0}}, {{56, 11, 1}}, 0},
        {3, 12, {{62, 12, 0}}, {{62, 12, 1}}, 0},
        {5, 12, {{80, 12, 0}}, {{80, 12, 1}}, 0},
        {4, 11, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action * 100 + c.agent);
        HoldKey148();
        GmCoreActionRun(c.action, c.agent, TRUE);   // a single click never calls out
        EXPECT_EQ(TakeSent(), c.plain);
        GmCoreActionRun(c.action, c.agent, FALSE);
        EXPECT_EQ(TakeSent(), c.calledOut);
        ReleaseKey148();
        GmCoreActionRun(c.action, c.agent, FALSE);
        EXPECT_EQ(TakeSent(), c.plain);
        ASSERT_EQ(g_walks.size(), 3 * c.walks);
        if (c.walks) {
            AgentPoint at;
            AgentGetPoint(&at, c.agent);
            EXPECT_EQ(g_walks[0].x, at.x);
            EXPECT_EQ(g_walks[0].y, at.y);
        }
        g_walks.clear();
    }
    // Trading is the game view's: the target is broadcast.
    EXPECT_EQ(g_broadcasts, (std::vector<Broadcast>(3, {UI_MSG_CORE_ACTION, {11}})));
    // Attacks go out only in explorable maps.
    SetMap(MISSION_MAP_OUTPOST, PlainMission());
    GmCoreActionRun(0, 10, TRUE);
    EXPECT_EQ(TakeSent(), Sent{});
}

TEST_F(GmCoreActionTest, CallOutsMenuTextsAndMenuCodes) {
    Character(10, 3);
    Character(11, 3);
    Kill(11);
    Create(12, AV_KIND_ITEM, AV_TEST_VIEW_DEF);
    GmCoreActionTarget alive = {0, 10, {}, 0, 0}, dead = {0, 11, {}, 0, 0};
    GmCoreActionExecute(&alive, 3);
    GmCoreActionExecute(&dead, 3);
    GmCoreActionExecute(&alive, 24);
    EXPECT_EQ(TakeSent(), (Sent{{34, 10, 10}, {34, 0, 11}, {37, 10, 0}}));
    struct Case {
        u32 code, agent, text;
    } cases[] = {{3, 10, 38888},  {24, 10, 38887}, {25, 10, 38890}, {25, 11, 38891}, {25, 12, 38891},
                 {26, 10, 38892}, {27, 12, 38893}, {28, 10, 38894}, {29, 12, 38895}, {31, 0, 38889}};
    for (const Case &c : cases)
        EXPECT_EQ(GmCoreActionGetTextId(c.code, c.agent), c.text) << c.code << " " << c.agent;
}

// A target that goes while its menu is open makes the choice void instead of ending the program.
TEST_F(GmCoreActionTest, AChoiceForAnAgentThatWentDoesNothing) {
    Character(10, 3);
    const GmCoreActionTarget target = {0, 10, {}, 0, 0};
    AgentMsgAgent remove = {AGENT_SMSG_REMOVE, 10};
    AgentRecvRemove(&remove, nullptr);
    AgentUpdate(0);
    ASSERT_FALSE(AvValidate(10));
    GmCoreActionExecute(&target, 24);
    EXPECT_EQ(TakeSent(), Sent{});
}

// ---- the action menu control -----------------------------------------------------------------------------

class GmCoreActionMenuTest : public GmCoreActionTest {
protected:
    void SetUp() override {
        GmCoreActionTest::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        m_control = Place(FrameCreate(m_parent, 0, 5, GmCoreActionProc, nullptr, nullptr), 100, 100, 24, 24);
        Tick(16);
    }
    void TearDown() override {
        FrameShutdown();   // lets go of the art before its archive
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        GmCoreActionTest::TearDown();
    }
    FrameId List() const { return FrameGetChild(FrameGetChild(m_control, GM_CORE_ACTION_CHILD_MENU), CTL_LIST_ENTRIES); }
    // The open list's entries: their codes, a disabled one negated.
    std::vector<int> Entries() const {
        std::vector<int> out;
        const FrameId list = List();
        for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0); f; f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
            out.push_back(FrameIsEnabled(f) ? int(FrameGetUserValue(f)) : -int(FrameGetUserValue(f)));
        return out;
    }
    FrameId Entry(unsigned index) const {
        const FrameId list = List();
        FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0);
        for (unsigned i = 0; i < index && f; ++i)
            f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f);
        return f;
    }
    void ClickFrame(FrameId f) {
        Rect2f r;
        FrameGetScreenRect(f, &r);
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    FrameId m_control = 0;
};

TEST_F(GmCoreActionMenuTest, TheMenuListsTheTargetsActionsAndRunsTheChosenOne) {
    Character(10, 6);
    FrameSendMsg(m_control, GM_CORE_ACTION_MSG_SET_AGENT, reinterpret_cast<void *>(uintptr_t(10)), nullptr);
    Click(112, 112);
    Tick(16);
    ASSERT_TRUE(List());
    EXPECT_EQ(Entries(), (std::vector<int>{26, 25, 3}));
    // Another target while it is open fills it again: by name there is no agent, only the placeholder.
    FrameSendMsg(m_control, GM_CORE_ACTION_MSG_SET_NAME, const_cast<char16_t *>(u"Someone"), nullptr);
    Tick(16);
    EXPECT_EQ(Entries(), (std::vector<int>{-31}));
    // A name too long for the record is refused: the target stays.
    {
        CTestLog log;
        FrameSendMsg(m_control, GM_CORE_ACTION_MSG_SET_NAME, const_cast<char16_t *>(u"A name of twenty ch"), nullptr);
        FrameSendMsg(m_control, GM_CORE_ACTION_MSG_SET_AGENT, reinterpret_cast<void *>(uintptr_t(10)), nullptr);
        FrameSendMsg(m_control, GM_CORE_ACTION_MSG_SET_NAME, const_cast<char16_t *>(u"A name of twenty chr"), nullptr);
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("target name of 20 characters refused") != std::string::npos; }),
                  1);
    }
    Tick(16);
    EXPECT_EQ(Entries(), (std::vector<int>{26, 25, 3}));
    ClickFrame(Entry(0));
    Tick(16);
    EXPECT_FALSE(List());
    EXPECT_EQ(TakeSent(), (Sent{{56, 10, 0}}));
}

// ---- selection interaction -----------------------------------------------------------------------------------

TEST_F(GmCoreActionTest, ClicksSelectGoToAndForcedGoTo) {
    Character(10, 1, true);
    Character(11, 3);
    Character(12, 2);
    constexpr u32 SINGLE = UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    constexpr u32 DOUBLE = UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK;
    struct Case {
        u32 agent;
        BOOL forceGoTo;
        u32 flags;
        Sent sent;
    } cases[] = {
        {10, FALSE, SINGLE, {}},            // a friend is only selected
        {10, FALSE, DOUBLE, {{50, 10}}},    // a double click goes to it
        {10, FALSE, 0, {{50, 10}}},         // so does the interact key
        {12, FALSE, SINGLE, {}},            // allegiance 2 is only selected by a click
        {11, FALSE, SINGLE, {{37, 11, 0}}}, // an enemy is attacked at once
        {11, TRUE, SINGLE, {{50, 11}}},     // unless go-to is forced
        {10, TRUE, SINGLE, {}},
        {999, FALSE, DOUBLE, {}},
        {OWN, FALSE, DOUBLE, {}},
    };
    for (const Case &c : cases) {
        GmViewGameSelect(c.agent, c.forceGoTo, c.flags);
        EXPECT_EQ(TakeSent(), c.sent) << c.agent << " " << c.forceGoTo << " " << c.flags;
    }
    // Observers never interact.
    SetMap(MISSION_MAP_GAME, PlainMission(), true);
    GmViewGameSelect(11, FALSE, DOUBLE);
    EXPECT_EQ(TakeSent(), Sent{});
}

// Without an action the call-out is all that happens, and only when not from a single click with
// key 148 held.
TEST_F(GmCoreActionTest, WithoutAnActionOnlyTheCallOutRuns) {
    Character(10, 3);
    HoldKey148();
    GmViewGameSelect(OWN, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK);
    GmViewGameSelect(OWN, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
    EXPECT_EQ(TakeSent(), (Sent{{34, 10, OWN}}));
    Kill(OWN);
    GmViewGameSelect(10, FALSE, 0);
    GmViewGameSelect(10, TRUE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
    EXPECT_EQ(TakeSent(), (Sent{{34, 10, 10}}));
}

TEST_F(GmCoreActionTest, TheFifthAttackOnAQuestMissionShowsTheHint) {
    Character(10, 3);
    const std::vector<Broadcast> hint = {{UI_MSG_HINT, {0x10000000, 2243, 0, 15000, 18}}};
    for (u32 type : {7u, 11u}) {
        const u32 mission = QuestMission(type, false);
        ASSERT_LT(mission, MISSIONS) << type;
        SetMap(MISSION_MAP_GAME, mission);
        for (int click = 1; click <= 4; ++click)
            GmViewGameSelect(10, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
        EXPECT_FLOAT_EQ(GmViewGetQuestClickAccumulator(), 4);
        EXPECT_TRUE(g_broadcasts.empty());
        GmViewGameSelect(10, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
        EXPECT_EQ(g_broadcasts, hint) << type;
        EXPECT_EQ(GmViewGetQuestClickAccumulator(), 0);
        EXPECT_EQ(TakeSent().size(), 5u) << "every click attacks";
        g_broadcasts.clear();
    }
    // The count falls with time, not below 0: clicks spread out never reach five.
    for (int click = 1; click <= 8; ++click) {
        GmViewGameSelect(10, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
        GmViewQuestClickDecay(0.75f);
    }
    EXPECT_TRUE(g_broadcasts.empty());
    GmViewQuestClickDecay(10);
    EXPECT_EQ(GmViewGetQuestClickAccumulator(), 0);
    // Other missions, team-colour ones, and actions other than attacks do not count.
    g_weapon = NO_WEAPON;
    GmViewGameSelect(10, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
    g_weapon = ATTACKS;
    for (u32 mission : {PlainMission(), QuestMission(7, true)}) {
        if (mission == MISSIONS)
            continue;
        SetMap(MISSION_MAP_GAME, mission);
        GmViewGameSelect(10, FALSE, UiMsgGameSelect::FLAG_DUE_TO_CLICK);
    }
    EXPECT_EQ(GmViewGetQuestClickAccumulator(), 0);
}

}  // namespace GmCoreActionTestNs
