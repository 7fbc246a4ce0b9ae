// The agent doll on the character doll: item drops (armour on a hero refused, a weapon taken,
// unknown items refused with a line, the drop's use broadcast), gold from storage, the neutral
// silhouette without an agent, the visibility mask and its redraw of the controlled agent's doll
// only, dressing from the inventory and its notices, the name tooltip; the
// doll's model on its model view: a handed model, and figures built from an appearance (the own
// character's composite, another player's, the neutral silhouette).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharStore.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Tests/Client/Composite/CompPlayerFixture.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Engine/Model/MdlInst.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace GmDollTestNs {

using GmViewSupport::Has;

// HERO and HERO_AGENT are different numbers for the same hero: 4 keys its hero data, 104 is its
// agent in the world. BEAST is an agent without a hero record, so it has no inventory to take
// items.
constexpr u32 PLAYER = 5, OWN = 1, HERO = 4, HERO_AGENT = 104, BEAST = 30;
constexpr u32 OWN_INVENTORY = 50, HERO_INVENTORY = 51;
// STRANGER is left out of both kKnown and kMasks, so Validate rejects it and Mask gives 0 for it.
constexpr u32 SWORD = 10, HELM = 11, SHIELD = 12, STRANGER = 99;

// Kept at file scope because SetUp hands over its address; a local in SetUp would be gone before
// the test body runs.
const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

const std::set<u32> kKnown = {SWORD, HELM, SHIELD};
// One bit per item, so a rule on the mask can tell them apart: the hero doll takes bits 0x1 and
// 0x2 but refuses 0x4.
const std::map<u32, u32> kMasks = {{SWORD, 0x1}, {HELM, 0x4}, {SHIELD, 0x2}};
// Equipment by inventory and slot: {item, displayed}.
std::map<std::pair<u32, u32>, std::pair<u32, BOOL>> g_equipped;
u32 g_carried, g_stored;

BOOL Validate(u32 item) {
    return kKnown.count(item) ? TRUE : FALSE;
}
u32 PlayerInventory() {
    return OWN_INVENTORY;
}
// A slot missing from g_equipped answers item 0 and not displayed, so a test fills in just the
// slots it is about. The displayed flag is written in both cases, so the caller does not read an
// unset value.
u32 Equipped(u32 inventory, u32 slot, BOOL *displayed) {
    const auto it = g_equipped.find({inventory, slot});
    *displayed = it == g_equipped.end() ? FALSE : it->second.second;
    return it == g_equipped.end() ? 0 : it->second.first;
}
BOOL Equippable(u32 item) {
    return kMasks.count(item) ? TRUE : FALSE;
}
u32 Mask(u32 item) {
    const auto it = kMasks.find(item);
    return it == kMasks.end() ? 0 : it->second;
}
u32 Carried() {
    return g_carried;
}
u32 Stored() {
    return g_stored;
}

// Messages carry a void pointer, and for agent ids the number itself travels in it. Going through
// uintptr_t widens the 32-bit id to pointer size first; the result must not be dereferenced.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

class GmDollTest : public GmViewSupport::GmViewHost {
protected:
    // The world's proc table is copied, three entries are replaced and the copy is set, so the
    // other entries keep what they held. The agents must exist before AvSetControlledAgent and
    // HeroActivate name them.
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldProcs procs = *WorldGetProcs();
        procs.itemValidate = Validate;
        procs.itemGetPlayerInventoryId = PlayerInventory;
        procs.itemGetEquipped = Equipped;
        WorldSetProcs(&procs);
        const GmAgentDollCalls calls = {Equippable, Mask, Carried, Stored};
        GmAgentDollSetCallsForTest(&calls);
        g_equipped.clear();
        g_carried = 0, g_stored = 0;
        MissionCliGetContext()->playerId = PLAYER;
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        SetMapAndObserver(MISSION_MAP_GAME, false);
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        // The hero's agent and the beast are created with the same class and level argument. What
        // sets them apart is HeroActivate below, which ties agent 104 to HERO_INVENTORY, so a
        // different answer from their dolls comes from the hero record.
        GmViewSupport::AgentCreate(HERO_AGENT, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(BEAST, CHAR_CLASS_MONSTER_BASE + 1, 1);
        AvSetControlledAgent(OWN);
        const u32 none[5] = {};
        // Added only when absent, as TearDown takes the hero's agent away but does not itself
        // remove the hero data, which an earlier test may have left.
        if (!CharCliHeroDataGet(HERO))
            HeroDataAdd(HERO, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
        HeroActivate(HERO, HERO_AGENT, HERO_INVENTORY, 0);
        // A frame of its own that registers for the item-use broadcast, so that the tests can see
        // what a drop sends out.
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_ITEM_USE);
        // The hook is called for other frames and messages too, so it filters on the listener and
        // the id; otherwise one broadcast could be counted several times. The payload is copied,
        // since the pointer is the sender's.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_ITEM_USE)
                m_uses.push_back(*static_cast<const GmUiMsgItemUse *>(data));
            return 0;
        };
    }
    // The hook goes first because it captures this fixture. Frames are destroyed while the agent
    // world and the test calls still stand, and FrameIsValid skips dolls that a test has already
    // destroyed.
    void TearDown() override {
        FrameTestReact() = nullptr;
        for (FrameId frame : m_frames)
            if (FrameIsValid(frame))
                FrameDestroy(frame);
        HeroRemoveAgent(HERO_AGENT);
        CharCliGetContext()->visibilityFlags = 0;
        GmAgentDollSetCallsForTest(nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliGetContext()->playerId = 0;
        GmViewHost::TearDown();
    }

    // The styles are fixed at creation, while the agent comes by message after the doll is placed.
    // Agent 0 sends no message at all, which leaves a doll that was never told an agent; that
    // differs from sending it agent 0 later. Whatever the doll reads when it gets its agent must
    // be set up before this call.
    FrameId MakeDoll(u32 agent, u32 styles = 0) {
        const FrameId doll = Place(FrameCreate(m_parent, styles, 7, GmAgentDollProc, nullptr, nullptr), 0, 0, 50, 75);
        m_frames.push_back(doll);
        if (agent)
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, Value(agent), nullptr);
        return doll;
    }
    // Returns a copy of the state of the inner doll, the child of the agent doll, so it must be
    // called again after each message. If the query fails the test is marked failed and a zeroed
    // state is returned.
    static GmDollState Inner(FrameId doll) {
        GmDollState state = {};
        EXPECT_TRUE(GmDollGetState(FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL), &state));
        return state;
    }
    // The doll answers by writing through accept.target. The answer starts at 0, so 0 stands for
    // refused as well as for not answered; the tests expect 6 for an accepted item and 5 for gold.
    // The data points at this call's own argument and is valid only until it returns.
    static int DragOver(FrameId doll, u32 code, u32 word) {
        int answer = 0;
        FrameMsgDrag drag = {};
        drag.code = code;
        drag.data = &word;
        drag.accept.target = &answer;
        FrameForwardMsg(doll, FRAME_MSG_DRAG_OVER, &drag, nullptr);
        return answer;
    }
    // Here accept.target carries the earlier answer in. The test chooses it freely, so it can
    // claim 6 for an item that DragOver would refuse and so reach the doll's own check at the
    // drop.
    static void Drop(FrameId doll, u32 word, int accepted) {
        FrameMsgDrag drag = {};
        drag.code = AGENT_DOLL_DRAG_ITEM;
        drag.data = &word;
        drag.accept.target = &accepted;
        FrameForwardMsg(doll, FRAME_MSG_DROP, &drag, nullptr);
    }

    FrameId m_listener = 0;
    std::vector<FrameId> m_frames;
    std::vector<GmUiMsgItemUse> m_uses;
};

TEST_F(GmDollTest, ArmourOnAHeroIsRefusedWeaponsAndTheOwnCharacterTakeItems) {
    const FrameId hero = MakeDoll(HERO_AGENT), own = MakeDoll(OWN), beast = MakeDoll(BEAST);
    const struct {
        FrameId doll;
        u32 item;
        int answer;
    } rows[] = {
        {hero, SWORD, 6}, {hero, SHIELD, 6}, {hero, HELM, 0},   // the off hand is no armour
        {own, HELM, 6},   {own, SWORD, 6},
        {beast, SWORD, 0},                                       // no inventory
    };
    // The beast refuses the same sword that the hero takes, so the item alone does not decide; the
    // doll's agent must have an inventory.
    for (const auto &row : rows)
        EXPECT_EQ(DragOver(row.doll, AGENT_DOLL_DRAG_ITEM, row.item), row.answer) << row.item;
    // An item the item client does not hold is refused before any query, with a line.
    CTestLog log;
    // The log capture is opened before this drag, so the line it takes comes from here and not
    // from the rows above.
    EXPECT_EQ(DragOver(own, AGENT_DOLL_DRAG_ITEM, STRANGER), 0);
    EXPECT_TRUE(Has(log.Take(), "dragged item 99 is not known"));

    // Of these four drops only the first may broadcast a use. The list is checked once after the
    // last of them, so a wrongly accepted drop shows up as a second entry.
    Drop(hero, SWORD, 6);
    Drop(hero, HELM, 6);       // the doll checks again: armour on a hero stays refused
    Drop(own, STRANGER, 6);
    Drop(own, HELM, 0);        // not accepted over the doll
    ASSERT_EQ(m_uses.size(), 1u);
    EXPECT_EQ(m_uses[0].sourceItemId, SWORD);
    EXPECT_EQ(m_uses[0].targetAgentId, HERO_AGENT);
}

// The rows fit a limit of min(stored, 100000 - carried), and 0 once 100000 is reached. With 99000
// carried and 5000 stored, 1000 may be taken. The row with 120000 matters because the amounts are
// unsigned: a bare subtraction would wrap to a huge number instead of giving 0.
TEST_F(GmDollTest, GoldFromStorageOnlyOnTheOwnDollWithinTheCarryLimit) {
    const FrameId own = MakeDoll(OWN), hero = MakeDoll(HERO_AGENT);
    const struct {
        u32 carried, stored, limit;
    } rows[] = {{0, 5000, 5000}, {99000, 5000, 1000}, {100000, 5000, 0}, {120000, 5000, 0}, {10, 0, 0}};
    for (const auto &row : rows) {
        g_carried = row.carried, g_stored = row.stored;
        EXPECT_EQ(GmGoldGetWithdrawLimit(), row.limit);
        // Gold is accepted only when something can be withdrawn. The hero's doll refuses it even
        // in the rows where the limit is above 0, since the gold goes to the own character.
        EXPECT_EQ(DragOver(own, AGENT_DOLL_DRAG_GOLD, 1), row.limit ? 5 : 0);
        EXPECT_EQ(DragOver(hero, AGENT_DOLL_DRAG_GOLD, 1), 0);
    }
}

// The background message alone must give a doll without an agent its figure; no agent message is
// sent to it, as MakeDoll skips agent 0. The tint of -1 marks the silhouette, against 0 for the
// real character below.
TEST_F(GmDollTest, NoAgentWithTheBackgroundStyleShowsTheNeutralSilhouette) {
    const FrameId doll = MakeDoll(0, AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    const u32 background[2] = {0xFF000000, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_BACKGROUND, const_cast<u32 *>(background), nullptr);
    GmDollState state = Inner(doll);
    EXPECT_EQ(state.styles & 0x1000, 0x1000u);
    EXPECT_EQ(state.background[0], 0xFF000000u);
    EXPECT_EQ(state.appearance, CharCliAppearanceMake(3, 1));
    EXPECT_EQ(state.tint, -1);
    // With an agent the background comes alone.
    const FrameId own = MakeDoll(OWN, AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    // Setting the agent has already given the doll an appearance, so the count is taken here and
    // must stay equal after the background message; a fixed expected number would depend on how
    // often dressing sets it.
    const unsigned appearances = Inner(own).appearances;
    FrameSendMsg(own, AGENT_DOLL_MSG_BACKGROUND, const_cast<u32 *>(background), nullptr);
    EXPECT_EQ(Inner(own).appearances, appearances);
    EXPECT_EQ(Inner(own).tint, 0);
}

// In the rows a set flag clears a mask bit, and the map decides which flags count. In an outpost
// 0x2 | 0x80 clears bits 0x1 and 0x8 from 0xF and leaves 0x6, while flag 0x1 does nothing there.
// On a game map 0x1 | 0x10 clears 0x1 and 0x4 and leaves 0xA. With 0xFF nothing is left, unless
// the mission's flags override this and give 0xC.
TEST_F(GmDollTest, VisibilityMaskByMapAndAChangeRedrawsOnlyTheControlledDoll) {
    const struct {
        u32 map;
        u32 flags;
        bool hoodMission;   // a mission whose flags hide the head pieces
        u32 mask;
    } rows[] = {
        {MISSION_MAP_OUTPOST, 0, false, 0xF},     {MISSION_MAP_OUTPOST, 0x2 | 0x80, false, 0x6},
        {MISSION_MAP_OUTPOST, 0x1, false, 0xF},   {MISSION_MAP_GAME, 0x1 | 0x10, false, 0xA},
        {MISSION_MAP_GAME, 0xFF, false, 0},       {MISSION_MAP_GAME, 0xFF, true, 0xC},
    };
    // The plain mission has bit 0x40000 clear. The hood mission needs that bit set and 0x40000000
    // clear, so the mask 0x40040000 tests both at once.
    const u32 plain = FindMission([](const MissionClientData &m) { return !(m.flags & 0x40000); });
    const u32 hood = FindMission([](const MissionClientData &m) { return (m.flags & 0x40040000) == 0x40000; });
    // An index of MISSIONS or more names no mission, so the test stops here instead of running the
    // rows with it.
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(hood, MISSIONS);
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "map " << row.map << " flags " << row.flags);
        // Map, mission and flags are all set before the dolls are made, because the doll's first
        // mask is worked out when it gets its agent.
        SetMapAndObserver(row.map, false);
        MissionCliGetContext()->mission = row.hoodMission ? hood : plain;
        CharCliGetContext()->visibilityFlags = row.flags;
        const FrameId own = MakeDoll(OWN), hero = MakeDoll(HERO_AGENT);
        EXPECT_EQ(Inner(own).visibility[1], row.mask);
        EXPECT_EQ(Inner(own).visibility[0], 0xFFFFFFFFu);
        EXPECT_EQ(Inner(hero).visibility[1], 0u);
        // Both counters are read just before the broadcast, which reaches both dolls. The own doll
        // must set its visibility exactly once more and the hero's not at all, so the dolls
        // themselves have to tell whether the change concerns them.
        const unsigned ownBefore = Inner(own).visibilities, heroBefore = Inner(hero).visibilities;
        u32 change[2] = {0x1, 0};
        FrameBroadcastMsg(UI_MSG_EQUIP_VISIBILITY_FLAGS, change, nullptr);
        EXPECT_EQ(Inner(own).visibilities, ownBefore + 1);
        EXPECT_EQ(Inner(hero).visibilities, heroBefore);
        // The dolls go after each row so that the next row's broadcast does not reach old ones.
        // Their ids stay in m_frames, where TearDown skips them as no longer valid.
        FrameDestroy(own);
        FrameDestroy(hero);
    }
    // A cape override shows the cape over the hood: bit 1 off, bits 4 and 8 on.
    SetMapAndObserver(MISSION_MAP_OUTPOST, false);
    // In the rows above 0x80 took bit 0x8 away in an outpost; here the cape brings it back
    // although the flag is still set, giving 0xE.
    CharCliGetContext()->visibilityFlags = 0x2 | 0x20 | 0x80;
    const FrameId own = MakeDoll(OWN);
    GuildCape cape = {{1, 2, 3, 4, 5, 6, 7}};
    FrameSendMsg(own, AGENT_DOLL_MSG_CAPE, &cape, nullptr);
    EXPECT_TRUE(Inner(own).cape);
    EXPECT_EQ(Inner(own).capeWords[6], 7u);
    EXPECT_EQ(Inner(own).visibility[1], 0xEu);
}

// The slots are filled before MakeDoll because the doll reads its inventory when it is given the
// agent. After that g_equipped stays unchanged, so later differences must come from the notices.
TEST_F(GmDollTest, DressesFromTheInventoryAndFollowsItsNotices) {
    g_equipped[{HERO_INVENTORY, 0}] = {SWORD, TRUE};
    g_equipped[{HERO_INVENTORY, 2}] = {HELM, FALSE};   // hidden
    g_equipped[{HERO_INVENTORY, 7}] = {SHIELD, TRUE};
    g_equipped[{HERO_INVENTORY, 8}] = {STRANGER, TRUE};   // unknown to the item client
    const FrameId doll = MakeDoll(HERO_AGENT, AGENT_DOLL_STYLE_NAME_TIP);
    GmDollState state = Inner(doll);
    EXPECT_EQ(state.equipped[0], SWORD);
    EXPECT_EQ(state.equipped[2], 0u);
    EXPECT_EQ(state.equipped[7], SHIELD);
    EXPECT_EQ(state.equipped[8], 0u);
    EXPECT_EQ(state.visibility[2], 1u);
    EXPECT_FALSE(GmAgentDollGetTip(doll).empty());
    EXPECT_EQ(GmAgentDollGetTip(doll), std::u16string(CharCliAgentGetName(HERO_AGENT)));

    // The fields are inventory, item and slot, then a flag. Slot 2 was hidden when the doll was
    // dressed, and the notice alone puts the helm on it.
    WorldItemEquipShow shown = {HERO_INVENTORY, HELM, 2, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SHOW, &shown, nullptr);
    EXPECT_EQ(Inner(doll).equipped[2], HELM);
    // A notice for another inventory reaches this doll as well, being a broadcast, and must leave
    // it as it is.
    WorldItemEquipShow other = {OWN_INVENTORY, SWORD, 3, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SHOW, &other, nullptr);
    EXPECT_EQ(Inner(doll).equipped[3], 0u);
    // The right inventory is not enough: the item is validated for a notice too, so an unknown one
    // leaves its slot empty.
    WorldItemEquipShow stranger = {HERO_INVENTORY, STRANGER, 4, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SHOW, &stranger, nullptr);
    EXPECT_EQ(Inner(doll).equipped[4], 0u);
    // g_equipped still lists the sword as shown in slot 0, so the slot can become empty only if
    // the doll follows the notice and does not read the inventory again.
    WorldItemUnequipped gone = {HERO_INVENTORY, SWORD, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_UNEQUIPPED, &gone, nullptr);
    EXPECT_EQ(Inner(doll).equipped[0], 0u);

    // Agent 0 hides the doll and clears its tip.
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, Value(0), nullptr);
    EXPECT_TRUE(GmAgentDollGetTip(doll).empty());
    EXPECT_EQ(GmAgentDollGetAgent(doll), 0u);
}

// The row with the tint comes first on purpose: the two rows after it then check that a preset
// without the tint sets it back to 0, not merely that it was never set.
TEST_F(GmDollTest, PresetTintsOnlyTheThreeWithItsFlag) {
    const FrameId doll = MakeDoll(OWN);
    const struct {
        u32 a, b;
        int tint;
    } rows[] = {{3, 1, 0xFF70}, {3, 0, 0}, {2, 1, 0}};
    for (const auto &row : rows) {
        u32 preset[2] = {row.a, row.b};
        FrameSendMsg(doll, AGENT_DOLL_MSG_PRESET, preset, nullptr);
        EXPECT_EQ(Inner(doll).preset[0], row.a);
        EXPECT_EQ(Inner(doll).tint, row.tint);
    }
}

// ---- the doll's model --------------------------------------------------------------------------------

class GmDollModelTest : public GmDollTest {
protected:
    // When an ASSERT fails here gtest skips the test body but still runs TearDown, which therefore
    // has to cope with a half-finished setup.
    void SetUp() override {
        GmDollTest::SetUp();
        m_archive = new mdltest::CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        ASSERT_TRUE(compplayer::StoreInterfaceCharacterModels());
        const std::string data = compplayer::InterfaceCharacterData();
        ASSERT_TRUE(CompositeDataLoadBytes(data.data(), unsigned(data.size()))) << CompositeDataGetError();
    }
    // Dolls are destroyed first, while the composites and models they show still exist, then the
    // composites, their data and the archive. The frame list is cleared so that the base TearDown
    // does not go over the same ids again. The controlled player is reset here too, in case a test
    // stopped before doing so.
    void TearDown() override {
        for (FrameId frame : m_frames)
            if (FrameIsValid(frame))
                FrameDestroy(frame);
        m_frames.clear();
        CompositeSetControlledPlayer(nullptr);
        CompositeShutdown();
        CompositeDataFree();
        delete m_archive;
        GmDollTest::TearDown();
    }
    // An appearance word with the profession field set to the one the fixture's composite data is
    // made for. Tests use it both to create figures and to compare what the doll reports.
    static u32 Appearance() {
        return CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, compplayer::PROF);
    }
    // The draws of a frame step through a turned camera: the model view's (the interface's own
    // look straight on), once the composites' rebuilds gave their figures geometry.
    std::vector<DdiRecordDraw> TurnedDraws() {
        // Runs at most four updates, so a composite that stays pending makes a test fail instead
        // of hanging it.
        for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
            CompositeUpdate();
        // Cleared after the rebuilds and right before the one frame step, so only that frame's
        // draws are counted. They come from the whole screen, not from one doll.
        DdiRecordClearLog();
        Tick(16);
        std::vector<DdiRecordDraw> out;
        for (const DdiRecordDraw &d : DdiRecordGetDraws())
            if (d.view[0] != 1 || d.view[5] != 1 || d.view[10] != 1)
                out.push_back(d);
        return out;
    }
    unsigned ModelDraws() { return unsigned(TurnedDraws().size()); }
    // GmDollGetModel hands out a handle that the caller must close. After the close its value is
    // only compared with null, not used. Both the model and the view frame must be there.
    static bool ShowsModel(FrameId doll) {
        HModel model = GmDollGetModel(doll);
        if (model)
            HandleClose(model);
        return model && FrameGetChild(doll, DOLL_CHILD_VIEW);
    }

    mdltest::CTestDefaultArchive *m_archive = nullptr;
};

TEST_F(GmDollModelTest, AHandedModelIsDrawnOnTheModelViewUntilTheDollIsToldNone) {
    // A bare doll without the agent doll around it, so the model messages go straight to it and no
    // agent or inventory plays a part.
    const FrameId doll = Place(FrameCreate(m_parent, 0, 9, GmDollProc, nullptr, nullptr), 0, 0, 50, 75);
    m_frames.push_back(doll);
    EXPECT_FALSE(FrameGetChild(doll, DOLL_CHILD_VIEW));
    EXPECT_EQ(ModelDraws(), 0u);
    const std::string path = m_dir.File("hero.mdl");
    TestWriteFile(path, compplayer::ModelFile());
    const Coord3f origin = {0, 0, 0};
    HModel hero = ModelCreate(TestU16(path).c_str(), &origin, 0, nullptr);
    FrameSendMsg(doll, DOLL_MSG_HERO_MODEL, hero, nullptr);
    // The sender closes its handle: the doll keeps what it needs.
    HandleClose(hero);
    EXPECT_TRUE(ShowsModel(doll));
    // The view frames a standing figure: the triangle at its feet (the origin) is on screen, in
    // the lower half.
    const std::vector<DdiRecordDraw> draws = TurnedDraws();
    // Without this check an empty list would skip the loop below and pass without testing
    // anything.
    ASSERT_FALSE(draws.empty());
    for (const DdiRecordDraw &d : draws) {
        // Twelve floats are three vertices of x, y, z and w in clip space, hence the step of 4. A
        // w above 0 lies in front of the camera, |x| and |y| up to w are on screen, and a negative
        // y is below the middle.
        EXPECT_EQ(d.clip.size(), 12u);
        for (size_t v = 0; v + 3 < d.clip.size(); v += 4) {
            const float x = d.clip[v], y = d.clip[v + 1], w = d.clip[v + 3];
            EXPECT_GT(w, 0);
            EXPECT_LE(std::fabs(x), w);
            EXPECT_LE(std::fabs(y), w);
            EXPECT_LT(y, 0);
        }
    }
    // Opacity reaches the model.
    float half = 0.5f;
    FrameSendMsg(doll, DOLL_MSG_OPACITY, &half, nullptr);
    HModel shown = GmDollGetModel(doll);
    ASSERT_TRUE(shown);
    // The opacity of 0.5 ends up as 128 in the low byte, as 0.5 * 255 = 127.5 rounds up; the mask
    // leaves the higher bits out of the comparison.
    EXPECT_EQ(IModelFromHandle(shown)->m_opacity & 0xFF, 128u);
    HandleClose(shown);
    // "Use the composite parts" with no appearance yet: nothing to show, and the view goes.
    FrameSendMsg(doll, DOLL_MSG_MODEL, nullptr, nullptr);
    EXPECT_FALSE(ShowsModel(doll));
    EXPECT_EQ(ModelDraws(), 0u);
}

TEST_F(GmDollModelTest, FiguresOfTheOwnCompositeAnotherPlayersAndTheNeutralSilhouetteAreDrawn) {
    // The own character: the appearance of the controlled player's composite.
    const Coord3f origin = {0, 0, 0};
    // The composite must be the controlled player before the doll is made, since the own doll
    // takes its appearance from there when it gets its agent.
    HCompositePlayer own = CompositeCreatePlayer(0, 0, Appearance(), &origin, nullptr, nullptr);
    CompositeSetControlledPlayer(own);
    const FrameId ownDoll = MakeDoll(OWN);
    FrameId inner = FrameGetChild(ownDoll, AGENT_DOLL_CHILD_DOLL);
    EXPECT_EQ(Inner(ownDoll).appearance, Appearance());
    EXPECT_TRUE(Inner(ownDoll).figure);
    EXPECT_TRUE(ShowsModel(inner));
    EXPECT_GT(ModelDraws(), 0u);
    // Each stage destroys its doll before the next one begins. ModelDraws counts the whole frame,
    // so a doll left over would satisfy the next stage's check by itself. The composite's handle
    // is closed only after it is no longer the controlled player.
    FrameDestroy(ownDoll);
    CompositeSetControlledPlayer(nullptr);
    HandleClose(own);

    // Another player drawn as a composite: its own appearance word.
    CharCliAgentInfoGet(CharCliGetContext(), BEAST)->compositeFile = Appearance();
    const FrameId other = MakeDoll(BEAST);
    inner = FrameGetChild(other, AGENT_DOLL_CHILD_DOLL);
    EXPECT_TRUE(Inner(other).figure);
    EXPECT_TRUE(ShowsModel(inner));
    EXPECT_GT(ModelDraws(), 0u);
    // The appearance word is put back to 0 so that the beast is an ordinary agent again for
    // whatever follows.
    CharCliAgentInfoGet(CharCliGetContext(), BEAST)->compositeFile = 0;
    FrameDestroy(other);

    // No agent, with the background: the neutral figure on the model view.
    const FrameId neutral = MakeDoll(0, AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    const u32 background[2] = {0xFF000000, 1};
    FrameSendMsg(neutral, AGENT_DOLL_MSG_BACKGROUND, const_cast<u32 *>(background), nullptr);
    inner = FrameGetChild(neutral, AGENT_DOLL_CHILD_DOLL);
    EXPECT_TRUE(Inner(neutral).figure);
    EXPECT_TRUE(ShowsModel(inner));
    // Shown again for a hero: its view's model replaces the figure.
    FrameSendMsg(neutral, AGENT_DOLL_MSG_SET_AGENT, Value(HERO_AGENT), nullptr);
    // The same doll changes from a figure to an agent's model, so the old figure has to be dropped
    // and not just covered. Either kind of model is accepted, as the test does not fix which of
    // the two messages the agent doll uses.
    EXPECT_FALSE(Inner(neutral).figure);
    EXPECT_TRUE(Inner(neutral).model || Inner(neutral).heroModel);
}

}  // namespace GmDollTestNs
