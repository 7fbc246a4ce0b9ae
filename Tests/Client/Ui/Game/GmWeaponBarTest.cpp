// The weapon bar: its grid, cycling over the enabled sets, the one pending switch until the
// server's notice (or a switch the server made by itself), the bundle drop on the active set, the
// call-out, weapon drops, the slots' items, tooltips, keys, zoom and hit test; and the item
// tooltips it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemCode.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmTipItem.h"
#include "Client/Ui/Game/GmViewNotify.h"
#include "Client/Ui/Game/GmWeaponBar.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmWeaponBarTestNs {

constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 INVENTORY = OWN;
constexpr u32 SWORD = 11, SHIELD = 12, HELM = 13, BUNDLE = 14, UNKNOWN = 999;
constexpr u32 kSwitchSet = 0x31, kDropBundle = 0x2d, kCallOutWeapons = 0x24;
constexpr u32 kKeyCallOut = 70;

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// The first item type worn in a slot of the mask.
u32 TypeFor(u32 mask) {
    for (u32 type = 1; type < 256; ++type)
        if (ItemTypeGetEquipMask(type) & mask)
            return type;
    return 0;
}

void MakeItem(ItemId id, u32 type) {
    ItemGeneral general = {};
    general.item = id;
    general.fileId = 0x1000 + id;
    general.type = u8(type);
    general.value = 10;
    BOOL existed = FALSE;
    ItemClient::CItem *item = ItemCliSetGeneral(general, &existed);
    ASSERT_TRUE(item);
    ASSERT_TRUE(ItemCliSetDetails(item, 0, 1, u"\x108\x101\x1", nullptr, 0));
}

// The listener's UI_MSG_ITEM_USE records.
std::vector<GmUiMsgItemUse> g_uses;

class GmWeaponBarTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        ItemCliRegisterProcs();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        ASSERT_TRUE(ItemCliInventoryCreate(INVENTORY, FALSE));
        m_weaponType = TypeFor(3);
        m_armourType = TypeFor(0x1FC);
        ASSERT_TRUE(m_weaponType && m_armourType);
        MakeItem(SWORD, m_weaponType);
        MakeItem(SHIELD, m_weaponType);
        MakeItem(HELM, m_armourType);
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_ITEM_USE);
        g_uses.clear();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_ITEM_USE)
                g_uses.push_back(*static_cast<const GmUiMsgItemUse *>(data));
            return 0;
        };
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        if (m_bar)
            FrameDestroy(m_bar);
        FrameDestroy(m_listener);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        ItemCliReset();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    void MakeBar(float w = 200, float h = 60) {
        m_bar = Place(FrameCreate(m_parent, 0, 113, GmWeaponBarProc, nullptr, u"WeaponBar"), 100, 100, w, h);
        Tick(16);
    }
    FrameId Slot(u32 set) const { return FrameGetChild(m_bar, WEAPON_BAR_CHILD_SLOT_FIRST + set); }
    GmWeaponBarState Bar() const {
        GmWeaponBarState state = {};
        EXPECT_TRUE(GmWeaponBarGetState(m_bar, &state));
        return state;
    }
    GmWeaponSlotState SlotState(u32 set) const {
        GmWeaponSlotState state = {};
        EXPECT_TRUE(GmWeaponSlotGetState(Slot(set), &state)) << set;
        return state;
    }
    // The switch messages sent since the last call, as their sets.
    static std::vector<std::vector<u32>> Sent() { return GmViewSupport::TakeSentWords(); }
    void Select(u32 set) { FrameSendMsg(m_bar, WEAPON_BAR_MSG_SELECT_SET, Value(set), nullptr); }
    void Cycle(bool forward) { FrameSendMsg(m_bar, WEAPON_BAR_MSG_CYCLE_SET, Value(forward), nullptr); }
    static void ServerChoosesSet(u32 set) { ASSERT_EQ(ItemBagChooseSet(INVENTORY, set), nullptr); }
    static int DragOver(FrameId slot, u32 item) {
        int answer = 0;
        FrameMsgDrag msg = {};
        msg.code = GM_VIEW_DRAG_ITEM;
        msg.data = &item;
        msg.accept.target = &answer;
        FrameForwardMsg(slot, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        return answer;
    }
    static void Drop(FrameId slot, u32 item) {
        int answer = 6;
        FrameMsgDrag msg = {};
        msg.code = GM_VIEW_DRAG_ITEM;
        msg.data = &item;
        msg.accept.target = &answer;
        FrameForwardMsg(slot, FRAME_MSG_DROP, &msg, nullptr);
    }
    static void SetKeys(std::initializer_list<std::pair<u32, u32>> keys) {
        u32 table[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            table[i] = i;
        for (const auto &[key, action] : keys)
            table[key] = action;
        FrameKeySetRemapTable(FRAME_KEYS, table);
    }

    FrameId m_bar = 0, m_listener = 0;
    u32 m_weaponType = 0, m_armourType = 0;
};

// ---- grid ------------------------------------------------------------------------------------------------

TEST_F(GmWeaponBarTest, GridClosedForm) {
    struct Row {
        float w, h;
        u32 cols, rows;
        float cell;
        float extent[2];
    };
    const Row rows[] = {
        {200, 60, 4, 1, 60, {195, 60}},                 // ratio 3.33 nearest 4: one row
        {100, 100, 2, 2, 100 / 1.75f, {100, 100}},      // ratio 1
        {60, 200, 1, 4, 60, {60, 195}},                 // ratio 0.3
        {62.5f, 100, 1, 4, 100 / 3.25f, {100 / 3.25f, 100}},  // ratio 0.625, as far from 0.25 as from 1
        {300, 0, 4, 1, 0, {0, 0}},
    };
    for (const Row &row : rows) {
        const GmWeaponBarGrid grid = GmWeaponBarCalcGrid({row.w, row.h});
        EXPECT_EQ(grid.cols, row.cols) << row.w << " x " << row.h;
        EXPECT_EQ(grid.rows, row.rows) << row.w << " x " << row.h;
        EXPECT_FLOAT_EQ(grid.cell, row.cell) << row.w << " x " << row.h;
        const Coord2f extent = GmWeaponBarGridExtent(grid);
        EXPECT_FLOAT_EQ(extent.x, row.extent[0]) << row.w << " x " << row.h;
        EXPECT_FLOAT_EQ(extent.y, row.extent[1]) << row.w << " x " << row.h;
    }
    // The slots of a 200 x 60 bar overlap by a quarter cell.
    MakeBar();
    for (u32 set = 0; set < 4; ++set) {
        Coord2f pos, size;
        FrameGetRect(Slot(set), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, 45.0f * float(set)) << set;
        EXPECT_EQ(pos.y, 0) << set;
        EXPECT_EQ(size.x, 60) << set;
    }
    Coord2f measured;
    const Coord2f offered = {200, 60};
    FrameMeasure(&measured, m_bar, &offered);
    EXPECT_EQ(measured.x, 195);
    EXPECT_EQ(measured.y, 60);
}

// ---- switching -----------------------------------------------------------------------------------------

TEST_F(GmWeaponBarTest, CyclingVisitsTheEnabledSetsOnly) {
    PrefSetFlag(WEAPON_BAR_PREF_FLAG_SET_1 + 1, FALSE);
    PrefSetFlag(WEAPON_BAR_PREF_FLAG_SET_1 + 3, FALSE);
    MakeBar();
    EXPECT_TRUE(Slot(0) && Slot(2));
    EXPECT_FALSE(Slot(1) || Slot(3));
    Cycle(true);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 2}}));
    EXPECT_EQ(Bar().pendingSet, 2);
    ServerChoosesSet(2);
    EXPECT_EQ(Bar().currentSet, 2u);
    EXPECT_EQ(Bar().pendingSet, -1);
    Cycle(true);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 0}}));
    ServerChoosesSet(0);
    Cycle(false);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 2}}));
    ServerChoosesSet(2);
    // A set switched off goes; switched on again, it comes back showing the active set.
    PrefSetFlag(WEAPON_BAR_PREF_FLAG_SET_1 + 2, FALSE);
    EXPECT_FALSE(Slot(2) && !FrameIsDestroying(Slot(2)));
    PrefSetFlag(WEAPON_BAR_PREF_FLAG_SET_1 + 2, TRUE);
    ASSERT_TRUE(Slot(2));
    EXPECT_TRUE(SlotState(2).active);
    // A disabled set is never selected.
    Select(1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmWeaponBarTest, OneSwitchIsPendingUntilTheServersNotice) {
    MakeBar();
    EXPECT_EQ(Bar().currentSet, 0u);
    EXPECT_TRUE(SlotState(0).active);
    // A click on slot 2 switches: the slots show it at once.
    Click(100 + 45 + 30, 100 + 30);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 1}}));
    EXPECT_TRUE(SlotState(1).active);
    EXPECT_FALSE(SlotState(0).active);
    // Clicks and keys while it is pending send nothing.
    Select(2);
    Select(0);
    Cycle(true);
    EXPECT_TRUE(Sent().empty());
    ServerChoosesSet(1);
    EXPECT_EQ(Bar().currentSet, 1u);
    Select(3);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 3}}));
    // The weapon state notice ends the wait and shows the current set again.
    const WorldItemWeaponState state = {0, 1};
    WorldUiPost(UI_MSG_ITEM_WEAPON_STATE, &state);
    EXPECT_EQ(Bar().pendingSet, -1);
    EXPECT_TRUE(SlotState(1).active);
    EXPECT_FALSE(SlotState(3).active);
    // A switch the server makes by itself (nothing pending) is the bar's current set too, so that
    // a click on that set asks for nothing the item client would never announce.
    ServerChoosesSet(2);
    EXPECT_EQ(Bar().currentSet, 2u);
    EXPECT_TRUE(SlotState(2).active);
    Select(2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Bar().pendingSet, -1);
}

TEST_F(GmWeaponBarTest, TheActiveSetDropsACarriedBundleWithoutASwitch) {
    MakeBar();
    Select(0);
    EXPECT_TRUE(Sent().empty());
    u32 def = 0;
    void *object = nullptr;
    ASSERT_TRUE(AgentGetDef(OWN, &def, &object));
    CChar *own = static_cast<CChar *>(object);
    own->m_equip[0] = BUNDLE;
    own->m_heldItemType = 6;
    Select(0);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kDropBundle}}));
    EXPECT_EQ(Bar().pendingSet, -1);
    // With the call-out key held, the selected set's weapons are called out.
    ASSERT_EQ(ItemBagSetWeapons(INVENTORY, 0, SWORD, SHIELD), nullptr);
    own->m_heldItemType = 46;
    SetKeys({{kKeyCallOut, 148}});
    KeyDown(kKeyCallOut);
    Select(0);
    Select(3);
    KeyUp(kKeyCallOut);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kCallOutWeapons, OWN, SWORD, SHIELD}, {kSwitchSet, 3}}));
}

// ---- items, drops, tooltips ------------------------------------------------------------------------

// (No frame is drawn with item icons: the tests have no archive to read them from.)
TEST_F(GmWeaponBarTest, SlotsShowTheirSetsItemsAndTooltips) {
    MakeBar();
    ASSERT_EQ(ItemBagSetWeapons(INVENTORY, 0, SWORD, SHIELD), nullptr);
    EXPECT_EQ(SlotState(0).items[0], SWORD);
    EXPECT_EQ(SlotState(0).items[1], SHIELD);
    EXPECT_TRUE(FrameHasTip(Slot(0)));
    EXPECT_FALSE(FrameHasTip(Slot(1)));
    ASSERT_EQ(ItemBagSetWeapons(INVENTORY, 1, SWORD, 0), nullptr);
    EXPECT_EQ(SlotState(1).items[0], SWORD);
    EXPECT_TRUE(FrameHasTip(Slot(1)));
    ASSERT_EQ(ItemBagSetWeapons(INVENTORY, 0, 0, 0), nullptr);
    EXPECT_EQ(SlotState(0).items[0], 0u);
    EXPECT_FALSE(FrameHasTip(Slot(0)));
}

TEST_F(GmWeaponBarTest, WeaponDropsEquipIntoTheActiveSet) {
    MakeBar();
    // Weapons are taken, armour and items the item client does not know are not.
    EXPECT_EQ(DragOver(Slot(0), SWORD), 6);
    EXPECT_EQ(DragOver(Slot(2), SWORD), 6);
    EXPECT_EQ(DragOver(Slot(0), HELM), 0);
    EXPECT_EQ(DragOver(Slot(0), UNKNOWN), 0);
    Drop(Slot(0), UNKNOWN);
    Drop(Slot(0), HELM);
    EXPECT_TRUE(g_uses.empty());
    // On the active set: used at once.
    Drop(Slot(0), SWORD);
    ASSERT_EQ(g_uses.size(), 1u);
    EXPECT_EQ(g_uses[0].sourceItemId, SWORD);
    EXPECT_EQ(g_uses[0].targetAgentId, OWN);
    EXPECT_TRUE(Sent().empty());
    // On another set: the switch first, then the use.
    Drop(Slot(2), SHIELD);
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{kSwitchSet, 2}}));
    ASSERT_EQ(g_uses.size(), 2u);
    EXPECT_EQ(g_uses[1].sourceItemId, SHIELD);
    // While that switch is pending, a drop on a third set neither switches nor equips.
    Drop(Slot(3), SWORD);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(g_uses.size(), 2u);
}

TEST_F(GmWeaponBarTest, KeysZoomAndHitTest) {
    SetKeys({{60, 130}, {61, 130}});
    MakeBar();
    EXPECT_EQ(SlotState(1).key, 60u);
    EXPECT_EQ(SlotState(0).key, FRAME_KEYS);
    SetKeys({{49, 129}});
    EXPECT_EQ(SlotState(0).key, 49u);
    EXPECT_EQ(SlotState(0).glyphCell, 0u);
    EXPECT_EQ(SlotState(1).key, FRAME_KEYS);
    // The active slot grows to full size in 1/8 s, the others shrink back.
    Tick(100);
    Tick(100);
    EXPECT_EQ(SlotState(0).zoom, 1.0f);
    EXPECT_EQ(SlotState(1).zoom, WEAPON_SLOT_ZOOM_INACTIVE);
    Select(1);
    Tick(50);
    EXPECT_NEAR(SlotState(1).zoom, 0.85f, 0.001f);
    EXPECT_NEAR(SlotState(0).zoom, 0.9f, 0.001f);
    Tick(100);
    EXPECT_EQ(SlotState(0).zoom, WEAPON_SLOT_ZOOM_INACTIVE);
    // The zoom moves, scales and fades the slot's one model (52 units a side) in its 60-unit
    // cell: the active slot whole and opaque, the other at 0.75 about the centre and clear. With
    // its key bound the model has the glyph's quad beside the slot's.
    const GmWeaponSlotState active = SlotState(1), inactive = SlotState(0);
    EXPECT_FLOAT_EQ(active.drawScale, 60.0f / 52);
    EXPECT_FLOAT_EQ(active.drawOffset[0], 0);
    EXPECT_EQ(active.drawAlpha, 255u);
    EXPECT_EQ(active.parts, 1u);
    EXPECT_FLOAT_EQ(inactive.drawScale, 0.75f * 60 / 52);
    EXPECT_FLOAT_EQ(inactive.drawOffset[0], 7.5f);
    EXPECT_FLOAT_EQ(inactive.drawOffset[1], 7.5f);
    EXPECT_EQ(inactive.drawAlpha, 0u);
    EXPECT_EQ(inactive.parts, 2u);
    const HGrModel *models = nullptr;
    EXPECT_EQ(FrameGetLayerModels(Slot(0), 1, &models), 1u);
    // Only the zoomed square hits: the active slot all of its cell, slot 0 at 0.75 7.5..52.5.
    int hit = -1;
    FrameMsgHitTest test = {{5, 30}, {60, 60}, &hit};
    FrameForwardMsg(Slot(1), FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
    EXPECT_EQ(hit, 1);
    FrameForwardMsg(Slot(0), FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
    EXPECT_EQ(hit, 0);
    test.point = {30, 30};
    FrameForwardMsg(Slot(0), FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
    EXPECT_EQ(hit, 1);
}

TEST_F(GmWeaponBarTest, ItemTooltipsShowNameAndDescription) {
    const GmTipItemCreate one = {SWORD, GM_TIP_ITEM_TEXT_FLAGS};
    const FrameId tip = FrameCreate(m_parent, 0, 1, GmTipItemProc, const_cast<GmTipItemCreate *>(&one), nullptr);
    ASSERT_TRUE(tip);
    EXPECT_TRUE(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME));
    EXPECT_TRUE(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION));
    EXPECT_FALSE(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME_B));
    // Measured within at most 400 units.
    Coord2f size;
    const Coord2f wide = {600, 500};
    FrameMeasure(&size, tip, &wide);
    EXPECT_LE(size.x, GM_TIP_ITEM_MAX_WIDTH);
    const u32 changed = SWORD;
    FrameBroadcastMsg(UI_MSG_ITEM_NAME_CHANGED, const_cast<u32 *>(&changed), nullptr);
    FrameDestroy(tip);
    // The pair shows both; an item the client no longer knows shows the plain description.
    const GmTipItemPairCreate two = {SWORD, UNKNOWN, GM_TIP_ITEM_TEXT_FLAGS};
    const FrameId pair = FrameCreate(m_parent, 0, 2, GmTipItemPairProc, const_cast<GmTipItemPairCreate *>(&two), nullptr);
    ASSERT_TRUE(pair);
    for (u32 child : {GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_NAME_B,
                      GM_TIP_ITEM_CHILD_DESCRIPTION_B})
        EXPECT_TRUE(FrameGetChild(pair, child)) << child;
    FrameMeasure(&size, pair, &wide);
    Place(pair, 0, 0, size.x, size.y);
    Tick(16);
    FrameDestroy(pair);
    const GmTipItemCreate none = {0, GM_TIP_ITEM_TEXT_FLAGS};
    EXPECT_EXIT(FrameCreate(m_parent, 0, 3, GmTipItemProc, const_cast<GmTipItemCreate *>(&none), nullptr),
                testing::ExitedWithCode(1), "itemId");
}

}  // namespace GmWeaponBarTestNs
