// Commanders: the hero commander slots as a sequence of party changes (seven heroes, one leaving
// and the next taking its slot, titles renumbered, an eighth refused with a line, a hero without
// its record); the hero mode buttons; the target button's enabled state, tooltip and cell as a
// table, its lock and unlock; the pet commander's aggressive toggle returning the saved mode, the
// locked pet showing mode 0, a mode from the server outside the three; the close broadcasts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmAgentName.h"
#include "Client/Ui/Game/GmCommander.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/World/World.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace GmCommanderTestNs {

using GmViewSupport::Has;
using GmViewSupport::IsText;

constexpr u32 PLAYER = 5, OTHER_PLAYER = 6;
constexpr u32 OWN = 1, FOE = 23, FRIEND = 24, PET = 40;
constexpr u32 kHeroAgentBase = 100;   // hero h is agent 100 + h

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

void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

struct Broadcast {
    u32 msg, value;
    bool operator==(const Broadcast &) const = default;
};

class GmCommanderTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        MissionCliGetContext()->playerId = PLAYER;
        SetMapAndObserver(MISSION_MAP_GAME, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        GmViewSupport::AgentCreate(FOE, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(FRIEND, CHAR_CLASS_MONSTER_BASE + 1, 1);
        g_allegiance = {{FOE, 3}, {FRIEND, 1}};
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        m_party.partyId = 3;
        PartyCliGetContext()->client.m_partyClient = &m_party;
        m_listener = Make();
        for (u32 msg : {u32(UI_MSG_HERO_COMMANDER_SLOT), u32(UI_MSG_HERO_COMMAND_B), u32(UI_MSG_HERO_PANEL_181),
                        u32(UI_MSG_HERO_PANEL_183), u32(UI_MSG_PET_COMMANDER_CHANGED), u32(UI_MSG_PET_COMMANDER_REMOVED)})
            FrameRegisterMsg(m_listener, msg);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId >= 0x10000000u && data)
                m_broadcasts.push_back({hdr->msgId, *static_cast<const u32 *>(data)});
            return 0;
        };
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        for (FrameId frame : m_frames)
            if (FrameIsValid(frame))
                FrameDestroy(frame);
        for (u32 hero : m_heroes)
            HeroRemoveAgent(kHeroAgentBase + hero);
        CharPet pet;
        if (CharCliPetGet(PET, &pet))
            PetForget(PET);
        PartyCliGetContext()->client.m_partyClient = nullptr;
        AvSetManualTargetForTest(0);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliGetContext()->playerId = 0;
        GmViewHost::TearDown();
    }

    // An own hero (or another player's) joins the own party; its agent has a view.
    void Join(u32 hero, u32 owner = PLAYER) {
        const u32 none[5] = {};
        if (!CharCliHeroDataGet(hero))
            HeroDataAdd(hero, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
        HeroActivate(hero, kHeroAgentBase + hero, 0, 0);
        if (!AvValidate(kHeroAgentBase + hero))
            GmViewSupport::AgentCreate(kHeroAgentBase + hero, CHAR_CLASS_MONSTER_BASE + 1, 1);
        m_heroes.push_back(hero);
        PartyCliOnHeroAdd(0, kHeroAgentBase + hero, owner, hero, 0);
    }
    void Leave(u32 hero) {
        PartyCliOnHeroRemove(0, kHeroAgentBase + hero, PLAYER);
        GmHeroCommanderRemove(hero);
    }
    // The hero of each slot, 0 for a free one.
    std::vector<u32> Slots() const {
        const GmContext *c = GmContextGet();
        return std::vector<u32>(c->heroCommanderSlot, c->heroCommanderSlot + HERO_COMMANDER_SLOTS);
    }
    u32 Roster(u32 hero) const {
        const GmHeroCommander *commander = GmHeroCommanderFind(hero);
        return commander ? GmHeroCommanderGetRosterIndex(commander) : 99;
    }
    std::vector<Broadcast> Take(u32 msg) {
        std::vector<Broadcast> out, rest;
        for (const Broadcast &b : m_broadcasts)
            (b.msg == msg ? out : rest).push_back(b);
        m_broadcasts = rest;
        return out;
    }
    FrameId Keep(FrameId frame) {
        m_frames.push_back(frame);
        return frame;
    }
    FrameId HeroCommander(u32 hero) {
        const FrameId dialog = Keep(Place(FrameCreate(m_parent, 0, 18, GmAgentCommanderProc, nullptr, nullptr), 0, 0,
                                          300, 300));
        FrameSendMsg(dialog, 70, Value(kHeroAgentBase + hero), nullptr);
        return dialog;
    }
    static std::u16string HeroTitle(u32 hero, u32 number) {
        const std::u16string profession = GmAgentGetProfessionText(kHeroAgentBase + hero, TRUE);
        const std::u16string name = CharCliAgentGetName(kHeroAgentBase + hero);
        return TextEncode(50497, TEXT_PARAM_NUM_1, number, TEXT_PARAM_CODED_1, profession.c_str(), TEXT_PARAM_CODED_2,
                          name.c_str(), 0);
    }
    static GmCommanderButtonView View(FrameId button) {
        GmCommanderButtonView view = {};
        EXPECT_TRUE(GmCommanderButtonGetView(button, &view));
        return view;
    }
    static void Click(FrameId button) {
        FrameMsgMouse mouse = {};
        mouse.inside = 1;
        FrameForwardMsg(button, FRAME_MSG_MOUSE_BUTTON, &mouse, nullptr);
    }
    static void Target(u32 agent) {
        AvSetManualTargetForTest(agent);
        AvUiSelectTargets targets = {};
        targets.current = agent;
        FrameBroadcastMsg(UI_MSG_SELECT_TARGETS, &targets, nullptr);
    }

    GmContext m_context;
    PartyClient::Party m_party;
    FrameId m_listener = 0;
    std::vector<Broadcast> m_broadcasts;
    std::vector<FrameId> m_frames;
    std::vector<u32> m_heroes;
};

// ---- slots ------------------------------------------------------------------------------------------------

TEST_F(GmCommanderTest, CommanderSlotsFollowThePartysOwnHeroes) {
    // Seven own heroes fill every slot in order; another player's hero takes none.
    for (u32 hero = 1; hero <= 7; ++hero)
        Join(hero);
    Join(20, OTHER_PLAYER);
    GmHeroCommanderSync();
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7}));
    for (u32 hero = 1; hero <= 7; ++hero)
        EXPECT_EQ(Roster(hero), hero - 1);
    EXPECT_EQ(GmHeroCommanderFind(20), nullptr);
    EXPECT_EQ(GmHeroCommanderGetHeroId(GmHeroCommanderGetBySlot(4)), 5u);
    EXPECT_EQ(GmHeroCommanderGetBySlot(7), nullptr);
    unsigned cursor = 0, enumerated = 0;
    while (const GmHeroCommander *commander = GmHeroCommanderEnum(&cursor))
        EXPECT_EQ(GmHeroCommanderGetSlotIndex(commander), enumerated++);
    EXPECT_EQ(enumerated, 7u);

    // Hero 3 leaves: its slot is free, the later heroes' numbers drop and they are told.
    const FrameId commander5 = HeroCommander(5);
    EXPECT_EQ(GmCommanderGetTitle(commander5), HeroTitle(5, 5));
    m_broadcasts.clear();
    Leave(3);
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 0, 4, 5, 6, 7}));
    EXPECT_EQ(Roster(4), 2u);
    EXPECT_EQ(Roster(7), 5u);
    EXPECT_EQ(Take(UI_MSG_HERO_COMMANDER_SLOT),
              (std::vector<Broadcast>{{UI_MSG_HERO_COMMANDER_SLOT, 104}, {UI_MSG_HERO_COMMANDER_SLOT, 105},
                                      {UI_MSG_HERO_COMMANDER_SLOT, 106}, {UI_MSG_HERO_COMMANDER_SLOT, 107}}));
    EXPECT_EQ(GmCommanderGetTitle(commander5), HeroTitle(5, 4));
    // A hero that never had a commander leaving changes nothing.
    GmHeroCommanderRemove(30);
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 0, 4, 5, 6, 7}));

    // The next new hero takes the free slot and the last number; an open preference opens it.
    PrefSetWindowVisible(53, TRUE);
    Join(8);
    GmHeroCommanderSync();
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 8, 4, 5, 6, 7}));
    EXPECT_EQ(Roster(8), 6u);
    EXPECT_EQ(Take(UI_MSG_HERO_COMMAND_B), (std::vector<Broadcast>{{UI_MSG_HERO_COMMAND_B, 8}}));

    // An eighth own hero from the server: a line, no commander, the others kept.
    Join(9);
    CTestLog log;
    GmHeroCommanderSync();
    EXPECT_TRUE(Has(log.Take(), "more than 7 own heroes"));
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 8, 4, 5, 6, 7}));
    EXPECT_EQ(GmHeroCommanderFind(9), nullptr);

    // Heroes gone from the party without a removal notice lose their slots at the next sync.
    PartyCliOnHeroRemove(0, kHeroAgentBase + 1, PLAYER);
    PartyCliOnHeroRemove(0, kHeroAgentBase + 9, PLAYER);
    GmHeroCommanderSync();
    EXPECT_EQ(Slots(), (std::vector<u32>{0, 2, 8, 4, 5, 6, 7}));
    EXPECT_EQ(Roster(2), 0u);
}

// The server may drop a hero's record while its commander stands: no broadcast, a line.
TEST_F(GmCommanderTest, AHeroWithoutItsRecordIsNotRenumberedOnScreen) {
    for (u32 hero = 1; hero <= 3; ++hero)
        Join(hero);
    GmHeroCommanderSync();
    HeroRemoveAgent(kHeroAgentBase + 3);
    m_broadcasts.clear();
    CTestLog log;
    Leave(1);
    EXPECT_TRUE(Has(log.Take(), "hero 3 has no active record"));
    EXPECT_EQ(Take(UI_MSG_HERO_COMMANDER_SLOT), (std::vector<Broadcast>{{UI_MSG_HERO_COMMANDER_SLOT, 102}}));
    EXPECT_EQ(Roster(3), 1u);
}

// ---- the hero commander --------------------------------------------------------------------------------

TEST_F(GmCommanderTest, HeroCommanderTellsItsChildrenAndAnswersItsPanelQuery) {
    Join(1);
    GmHeroCommanderSync();
    const FrameId dialog = HeroCommander(1);
    EXPECT_EQ(Take(UI_MSG_HERO_PANEL_183), (std::vector<Broadcast>{{UI_MSG_HERO_PANEL_183, 101}}));
    EXPECT_EQ(GmAgentDollGetAgent(FrameGetChild(dialog, GM_HERO_COMMANDER_CHILD_PORTRAIT)), 101u);
    for (u32 code : {0u, 1u, 2u, u32(GM_HERO_COMMANDER_CHILD_EFFECTS), u32(GM_HERO_COMMANDER_CHILD_SKILLS),
                     u32(GM_HERO_COMMANDER_CHILD_ENERGY), u32(GM_HERO_COMMANDER_CHILD_HEALTH),
                     u32(GM_HERO_COMMANDER_CHILD_TARGET), u32(GM_HERO_COMMANDER_CHILD_UPKEEP)})
        EXPECT_TRUE(FrameGetChild(dialog, code)) << code;
    u32 agent = 101;
    int open = 0;
    FrameBroadcastMsg(UI_MSG_HERO_PANEL_CHANGED, &agent, &open);
    EXPECT_EQ(open, 1);
    agent = 102;
    open = 0;
    FrameBroadcastMsg(UI_MSG_HERO_PANEL_CHANGED, &agent, &open);
    EXPECT_EQ(open, 0);

    // Mode buttons: the hero's current mode is the lit cell; a click sets the mode.
    HeroSetAiMode(101, 2);
    EXPECT_EQ(View(FrameGetChild(dialog, 0)).cell, 0u);
    EXPECT_EQ(View(FrameGetChild(dialog, 2)).cell, 5u);
    EXPECT_TRUE(IsText(View(FrameGetChild(dialog, 1)).tip, 44157));
    GmViewSupport::TakeSentWords();
    Click(FrameGetChild(dialog, 1));
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{0x14, 101, 1}}));

    FrameClose(dialog);
    EXPECT_EQ(Take(UI_MSG_HERO_PANEL_181), (std::vector<Broadcast>{{UI_MSG_HERO_PANEL_181, 101}}));
}

TEST_F(GmCommanderTest, TargetButtonEnabledTooltipAndCellByMapTargetAndLock) {
    Join(1);
    GmHeroCommanderSync();
    const struct {
        u32 map;
        u32 target;
        bool locked;
        bool enabled;
        u32 tip;
        u32 cell;
    } rows[] = {
        {MISSION_MAP_OUTPOST, FOE, false, false, 56288, 2},   // outposts: disabled even on a foe
        {MISSION_MAP_GAME, 0, false, false, 56287, 2},
        {MISSION_MAP_GAME, FRIEND, false, false, 56287, 2},
        {MISSION_MAP_GAME, FOE, false, true, 56285, 0},
        {MISSION_MAP_GAME, FRIEND, true, true, 56286, 1},    // locked: enabled whatever the target
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "map " << row.map << " target " << row.target << " locked " << row.locked);
        SetMapAndObserver(row.map, false);
        const FrameId dialog = HeroCommander(1);
        const FrameId button = FrameGetChild(dialog, GM_HERO_COMMANDER_CHILD_TARGET);
        if (row.locked) {
            Target(FOE);
            Click(button);
        }
        Target(row.target);
        const GmCommanderButtonView view = View(button);
        EXPECT_EQ(view.enabled, row.enabled);
        EXPECT_TRUE(IsText(view.tip, row.tip));
        EXPECT_EQ(view.cell, row.cell);
        if (row.locked) {
            Click(button);   // unlocks for the next row
            EXPECT_EQ(View(button).cell, 2u);
        }
        FrameDestroy(dialog);
    }
}

TEST_F(GmCommanderTest, TargetButtonLocksTheCurrentTargetAndUnlocksWithZero) {
    Join(1);
    GmHeroCommanderSync();
    const FrameId button = FrameGetChild(HeroCommander(1), GM_HERO_COMMANDER_CHILD_TARGET);
    Target(FOE);
    GmViewSupport::TakeSentWords();
    Click(button);
    Click(button);
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{0x15, 101, FOE}, {0x15, 101, 0}}));
}

// A hero that leaves the party, with the party's notice or found gone at the next sync, forgets the
// target it was locked on: back in the party it is not locked.
TEST_F(GmCommanderTest, AHeroThatLeavesForgetsItsLockedTarget) {
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "removal notice" : "gone at the next sync");
        Join(1);
        GmHeroCommanderSync();
        const FrameId dialog = HeroCommander(1);
        FrameId button = FrameGetChild(dialog, GM_HERO_COMMANDER_CHILD_TARGET);
        Target(FOE);
        Click(button);
        Target(FRIEND);
        ASSERT_EQ(View(button).cell, 1u);
        FrameDestroy(dialog);
        if (notice) {
            Leave(1);
        } else {
            PartyCliOnHeroRemove(0, kHeroAgentBase + 1, PLAYER);
            GmHeroCommanderSync();
        }
        ASSERT_EQ(GmHeroCommanderFind(1), nullptr);
        Join(1);
        GmHeroCommanderSync();
        button = FrameGetChild(HeroCommander(1), GM_HERO_COMMANDER_CHILD_TARGET);
        Target(FRIEND);
        EXPECT_EQ(View(button).cell, 2u);
        EXPECT_TRUE(IsText(View(button).tip, 56287));
        Leave(1);
    }
}

// ---- the pet commander ---------------------------------------------------------------------------------

class GmPetCommanderTest : public GmCommanderTest {
protected:
    FrameId PetCommander(u32 mode) {
        PetAdd(PET, OWN, u"Rex", 0, 0, mode);
        GmViewSupport::AgentCreate(PET, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmPetCommanderCreate create = {PET};
        return Keep(Place(FrameCreate(m_parent, 0, 48, GmPetCommanderProc, &create, nullptr), 0, 0, 300, 200));
    }
    static u32 Lit(FrameId dialog) {
        u32 lit = 0;
        for (u32 mode = 0; mode < CHAR_AI_MODES; ++mode)
            if (View(FrameGetChild(dialog, mode)).cell & 1)
                lit |= 1u << mode;
        return lit;
    }
};

TEST_F(GmPetCommanderTest, AggressiveTwiceOnOneTargetReturnsTheSavedModeWithoutATarget) {
    const FrameId dialog = PetCommander(2);
    EXPECT_EQ(Take(UI_MSG_PET_COMMANDER_REMOVED), (std::vector<Broadcast>{{UI_MSG_PET_COMMANDER_REMOVED, PET}}));
    EXPECT_EQ(Lit(dialog), 1u << 2);
    Target(FOE);
    const FrameId aggressive = FrameGetChild(dialog, 0);
    EXPECT_TRUE(View(aggressive).enabled);
    EXPECT_TRUE(IsText(View(aggressive).tip, 56285));
    GmViewSupport::TakeSentWords();
    Click(aggressive);
    // Locked: mode 0 shows as the pet's mode whatever the server last said.
    EXPECT_EQ(Lit(dialog), 1u << 0);
    Click(aggressive);
    EXPECT_EQ(GmViewSupport::TakeSentWords(),
              (std::vector<std::vector<u32>>{{0x15, PET, FOE}, {0x14, PET, 0}, {0x15, PET, 0}, {0x14, PET, 2}}));
    EXPECT_EQ(Lit(dialog), 1u << 2);
    // Modes 1 and 2 never carry a target.
    Click(FrameGetChild(dialog, 1));
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{0x15, PET, 0}, {0x14, PET, 1}}));
}

TEST_F(GmPetCommanderTest, ALockedPetShowsModeZeroAndKeepsTheModeToReturnTo) {
    const FrameId dialog = PetCommander(1);
    PetSetState(PET, FOE);
    EXPECT_EQ(Lit(dialog), 1u << 0);
    // The server's mode while locked is not the one to return to.
    PetSetAiMode(PET, 0);
    PetSetState(PET, 0);
    EXPECT_EQ(Lit(dialog), 1u << 1);
    u32 agent = 0;
    FrameSendMsg(dialog, 70, nullptr, &agent);
    EXPECT_EQ(agent, PET);
    int shown = 0;
    u32 pet = PET;
    FrameBroadcastMsg(UI_MSG_TEAM_AGENT_QUERY, &pet, &shown);
    EXPECT_EQ(shown, 1);
    FrameClose(dialog);
    EXPECT_EQ(Take(UI_MSG_PET_COMMANDER_CHANGED), (std::vector<Broadcast>{{UI_MSG_PET_COMMANDER_CHANGED, PET}}));
    // The pet's removal closes its commander.
    GmPetCommanderCreate create = {PET};
    const FrameId again = Keep(FrameCreate(m_parent, 0, 49, GmPetCommanderProc, &create, nullptr));
    PetRemove(PET);
    EXPECT_TRUE(!FrameIsValid(again) || FrameIsDestroying(again));
}

// A mode from the server outside the three selects no button, and unlocking to it sends no mode.
TEST_F(GmPetCommanderTest, AServerModeOutsideTheThreeSelectsNoButton) {
    const FrameId dialog = PetCommander(7);
    CTestLog log;
    EXPECT_EQ(Lit(dialog), 0u);
    EXPECT_TRUE(Has(log.Take(), "pet AI mode 7"));
    Target(FOE);
    const FrameId aggressive = FrameGetChild(dialog, 0);
    Click(aggressive);
    GmViewSupport::TakeSentWords();
    Click(aggressive);
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{0x15, PET, 0}}));
}

}  // namespace GmCommanderTestNs
