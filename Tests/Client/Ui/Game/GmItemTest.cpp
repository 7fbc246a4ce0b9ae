// The shared item actions on the real item and character clients, their game messages caught at
// the world's send sink: moves of stacks, parts of stacks, bags and equipped items of the player and
// of a hero, uses on agents, the inventory mapping, the sounds, and state the server changed between
// drag and drop refused without a message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Ui/Game/GmItem.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Engine/Sound/Snd.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/Client/Ui/UiSoundLine.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace GmItemTestNs {

// The ids are kept apart by value so that a sent line shows which one was used: "79 104 2 3 255"
// can only carry the hero's agent 104, not hero 4 or inventory 200.
constexpr u32 PLAYER_INV = 100, HERO_INV = 200;
constexpr u32 PLAYER = 5, OWN = 1, HERO = 4, HERO_AGENT = 104, STRANGER = 30;
// Bags: the two equipment bags, basic bags in bag slots 0 and 1, bags in use in slots 2 and 3.
constexpr u32 EQUIP_BAG = 1, HERO_EQUIP_BAG = 2, BAG_A = 3, BAG_B = 4, BAG_EMPTY_ID = 5, BAG_FULL_ID = 6;
// Item ids. SetUp creates items 10 to 15 and leaves 99 out, so GONE stands for an item the client
// does not know.
constexpr u32 STACK = 10, EMPTY_BAG = 11, FULL_BAG = 12, INSIDE = 13, SWORD = 14, HELM = 15, GONE = 99;

// One line per record caught by Sink. Sent() empties it.
std::vector<std::string> g_sent;
// The clock in milliseconds that SetUp installs as the time source. It is not reset between tests,
// so time only moves forward across them.
u32 g_ms = 1000;

// Writes a record as decimal 32-bit words separated by blanks, message id first, so the id 0x4e
// appears as "78" in the expected lines.
void Sink(const void *record, unsigned bytes, void *) {
    const u32 *w = static_cast<const u32 *>(record);
    std::string line;
    for (unsigned i = 0; i < bytes / 4; ++i)
        line += (i ? " " : "") + std::to_string(w[i]);
    g_sent.push_back(line);
}

// A server record of the registered receive format with scalar fields in order from 1.
void Dispatch(u32 id, const std::vector<u32> &fields) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
    // A failed ASSERT leaves only this helper, not the calling SetUp, which goes on with the next
    // record.
    ASSERT_NE(entry, nullptr) << std::hex << id;
    // The buffer takes its size from the receive format and starts as zeros, so a field the caller
    // does not pass reads as 0.
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    // The message id fills the first four bytes, which is why the caller's values are placed from
    // field 1 on: fields[0] is field 1.
    std::memcpy(bytes.data(), &id, 4);
    for (unsigned field = 1; field <= fields.size(); ++field) {
        WorldMsgFieldPlace place;
        ASSERT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, 0, &place));
        // Each value is copied as four bytes to the offset the format gives, so callers need not
        // know the record's layout.
        std::memcpy(&bytes[place.offset], &fields[field - 1], 4);
    }
    g_ms += 20000;   // past the drop line's quiet time
    EXPECT_EQ(entry->dispatch(bytes.data(), nullptr), 1);
}

class GmItemTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // Copied before the item client registers its procs, so TearDown can put back the ones
        // that stood before the test.
        m_procs = *WorldGetProcs();
        ItemCliRegisterProcs();
        // Unregistering first drops a registration left from before, so the handlers are
        // registered afresh for each test.
        VcGameUnregister();
        VcGameRegister();
        g_sent.clear();
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest([] { return g_ms; });
        SndResetForTest();
        MissionCliGetContext()->playerId = PLAYER;
        // Ties agent OWN to the player id set just above; the mapping from PLAYER_INV to the own
        // character rests on both.
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        const u32 none[5] = {};
        HeroDataAdd(HERO, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
        // Links hero 4 to agent 104 and inventory 200, the link that HeroRemoveAgent cuts in later
        // tests.
        HeroActivate(HERO, HERO_AGENT, HERO_INV, 0);

        // The records build on each other: an inventory comes before its bags, and bags and items
        // exist before an item is placed by bag id and slot. The sword lands in equip slot 0 and
        // the helm in the hero's slot 2, numbers that return in the unequip messages.
        Dispatch(0x143, {PLAYER_INV, 0});
        Dispatch(0x13e, {PLAYER_INV, ITEM_BAG_TYPE_EQUIP, 0, EQUIP_BAG, 9, 0});
        Dispatch(0x13e, {PLAYER_INV, ITEM_BAG_TYPE_BASIC, 0, BAG_A, 4, 0});
        Dispatch(0x13e, {PLAYER_INV, ITEM_BAG_TYPE_BASIC, 1, BAG_B, 4, 0});
        Dispatch(0x143, {HERO_INV, 1});
        Dispatch(0x13e, {HERO_INV, ITEM_BAG_TYPE_EQUIP, 0, HERO_EQUIP_BAG, 9, 0});
        Item(STACK, 2, 10);
        Item(EMPTY_BAG, ITEM_TYPE_BAG, 1);
        Item(FULL_BAG, ITEM_TYPE_BAG, 1);
        Item(INSIDE, 2, 1);
        Item(SWORD, 2, 1);
        Item(HELM, 2, 1);
        Dispatch(0x13d, {PLAYER_INV, STACK, BAG_A, 0});
        Dispatch(0x145, {PLAYER_INV, 2, BAG_EMPTY_ID, 2, EMPTY_BAG});
        Dispatch(0x145, {PLAYER_INV, 3, BAG_FULL_ID, 2, FULL_BAG});
        Dispatch(0x13d, {PLAYER_INV, INSIDE, BAG_FULL_ID, 0});
        Dispatch(0x13d, {PLAYER_INV, SWORD, EQUIP_BAG, 0});
        Dispatch(0x13d, {HERO_INV, HELM, HERO_EQUIP_BAG, 2});
        // Drops whatever the setup itself sent or played, so a test's first check sees only its
        // own actions.
        Sent();
        SndTakeLog();
    }
    void TearDown() override {
        SndResetForTest();
        MissionCliGetContext()->playerId = 0;
        ExeTimeSetSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        VcGameUnregister();
        WorldSetProcs(&m_procs);
        PropContextTest::TearDown();
    }

    // The record creates the item, and the details then give it its quantity. The stack's 10 set
    // here is what makes a move of 3 a split and a move of 10 a whole move.
    static void Item(u32 id, u32 type, u32 quantity) {
        Dispatch(0x15d, {id, 0x1000 + id, type, 0, 0, 0, 0, 0, 10});
        ASSERT_TRUE(ItemCliSetDetails(ItemCliFind(id), 0, quantity, u"\x108\x101\x1", nullptr, 0));
    }
    // Swapping hands over the lines and leaves the log empty, so each check covers only what was
    // sent since the previous call.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        out.swap(g_sent);
        return out;
    }
    // The bag argument is a bag slot, not a bag id: slot 0 holds bag 3 and slot 1 holds bag 4, and
    // the sent messages carry the id.
    static BOOL Move(u32 item, u32 quantity, u32 bag, u32 slot) {
        const GmItemMoveRequest request = {item, quantity, bag, slot};
        return GmItemMove(&request);
    }
    // Takes the whole sound log, including entries for other files, so a second count after the
    // same action finds nothing.
    static unsigned Sounds(u32 fileId) { return UiTestCountSounds(SndTakeLog(), fileId); }

    WorldProcs m_procs = {};
};

TEST(GmItemMasks, ArmourAndWeaponSlots) {
    const struct {
        u32 mask;
        BOOL armour, weapon;
    } cases[] = {{0x0, FALSE, FALSE}, {0x1, FALSE, TRUE}, {0x2, FALSE, TRUE}, {0x3, FALSE, TRUE},
                 {0x4, TRUE, FALSE}, {0x100, TRUE, FALSE}, {0x1FF, TRUE, TRUE}, {0x101, TRUE, TRUE}};
    // Bits 0 and 1 count as weapon and the higher bits up to 0x100 as armour, so 0x101 is both and
    // 0 is neither.
    for (const auto &c : cases) {
        EXPECT_EQ(GmItemEquipMaskHasArmor(c.mask), c.armour) << std::hex << c.mask;
        EXPECT_EQ(GmItemEquipMaskHasWeapon(c.mask), c.weapon) << std::hex << c.mask;
    }
    // EXPECT_EXIT runs the call in a child process, so the assertion's exit does not end the test
    // run. 0x200 is the first bit above 0x1FF; 0x80000001 also has a valid weapon bit, which must
    // not hide the bad one.
    EXPECT_EXIT(GmItemEquipMaskHasArmor(0x200), testing::ExitedWithCode(1), "EQUIP_MASK_ALL");
    EXPECT_EXIT(GmItemEquipMaskHasWeapon(0x80000001), testing::ExitedWithCode(1), "EQUIP_MASK_ALL");
}

TEST_F(GmItemTest, InventoriesMapToTheOwnCharacterAndActiveHeroes) {
    EXPECT_EQ(GmItemInventoryGetAgentId(PLAYER_INV), OWN);
    EXPECT_EQ(GmItemInventoryGetAgentId(HERO_INV), HERO_AGENT);
    EXPECT_EQ(GmItemInventoryGetAgentId(300), 0u);
    EXPECT_EQ(GmItemAgentGetInventoryId(OWN), PLAYER_INV);
    EXPECT_EQ(GmItemAgentGetInventoryId(HERO_AGENT), HERO_INV);
    EXPECT_EQ(GmItemAgentGetInventoryId(STRANGER), 0u);
    // A hero that left the party carries no inventory of ours any more.
    HeroRemoveAgent(HERO_AGENT);
    // The lookup has to fail in both directions once the hero's agent is gone.
    EXPECT_EQ(GmItemInventoryGetAgentId(HERO_INV), 0u);
    EXPECT_EQ(GmItemAgentGetInventoryId(HERO_AGENT), 0u);
    EXPECT_EXIT(GmItemInventoryGetAgentId(0), testing::ExitedWithCode(1), "inventoryId");
    EXPECT_EXIT(GmItemAgentGetInventoryId(0), testing::ExitedWithCode(1), "agentId");
}

TEST_F(GmItemTest, MovesPickTheItemClientsRequest) {
    // {item, bag id, slot}, {item, quantity, bag id, slot} and {bag item, bag id, slot + 1}.
    const struct {
        const char *what;
        u32 item, quantity, bag, slot;
        std::string sent;
    } cases[] = {
        {"3 of 10: the split", STACK, 3, 1, 1, "116 10 3 4 1"},
        {"all 10: the move", STACK, 10, 1, 2, "113 10 4 2"},
        {"an empty bag in use: the bag move", EMPTY_BAG, 1, 0, 3, "124 11 3 4"},
    };
    for (const auto &c : cases) {
        // The sink only records, so the stack still counts 10 after the split case and the next
        // case is a whole move. In "116 10 3 4 1", item 10 gives 3 pieces to bag slot 1, sent as
        // bag id 4, at slot 1.
        EXPECT_TRUE(Move(c.item, c.quantity, c.bag, c.slot)) << c.what;
        EXPECT_EQ(Sent(), std::vector<std::string>{c.sent}) << c.what;
    }
    // A bag in use holding items stays, quietly.
    CTestLog log;
    // The bag still holds INSIDE. Unlike the refusals that follow a changed state, this one must
    // leave no log line.
    EXPECT_FALSE(Move(FULL_BAG, 1, 0, 0));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(Sounds(GM_ITEM_SOUND_UNEQUIP), 0u);
}

TEST_F(GmItemTest, EquippedItemsComeOffForTheirOwner) {
    // 0x4e {equip slot, bag id, slot} for the own character, 0x4f {agent, ...} for a hero.
    EXPECT_TRUE(Move(SWORD, 1, 1, 3));
    // 78 is 0x4e: equip slot 0, then bag slot 1 as id 4, then slot 3.
    EXPECT_EQ(Sent(), std::vector<std::string>{"78 0 4 3"});
    EXPECT_EQ(Sounds(GM_ITEM_SOUND_UNEQUIP), 1u);
    // The target slot 255 is passed on unchanged, and bag slot 0 becomes id 3.
    EXPECT_TRUE(Move(HELM, 1, 0, 255));
    EXPECT_EQ(Sent(), std::vector<std::string>{"79 104 2 3 255"});
    EXPECT_EQ(Sounds(GM_ITEM_SOUND_UNEQUIP), 1u);
    // The unequip request on its own.
    EXPECT_TRUE(GmItemUnequip(HERO_AGENT, 5, 1, 0));
    // The setup put nothing in the hero's equip slot 5, so the request goes out on the slot number
    // alone.
    EXPECT_EQ(Sent(), std::vector<std::string>{"79 104 5 4 0"});
    EXPECT_EQ(Sounds(GM_ITEM_SOUND_UNEQUIP), 1u);
    // An equipped item moves whole.
    EXPECT_EXIT(Move(SWORD, 2, 1, 3), testing::ExitedWithCode(1), "quantity == sourceQuantityTotal");
}

TEST_F(GmItemTest, StateChangedSinceTheDragIsRefusedWithALine) {
    const struct {
        const char *what;
        BOOL (*call)();
    } cases[] = {
        {"a vanished item", [] { return Move(GONE, 1, 0, 0); }},
        {"a use of a vanished item", [] { return GmItemUseOnAgent(GONE, OWN); }},
        {"a use on an agent that is no hero", [] { return GmItemUseOnAgent(STACK, STRANGER); }},
        {"an unequip for an agent that is no hero", [] { return GmItemUnequip(STRANGER, 0, 0, 0); }},
        {"an unequip into a bag slot without a bag", [] { return GmItemUnequip(OWN, 0, 5, 0); }},
        {"a hero's item after the hero left", [] {
             // Must stay the last case, since the hero is gone from here on. The helm still
             // exists, but its inventory no longer leads to an agent.
             HeroRemoveAgent(HERO_AGENT);
             return Move(HELM, 1, 0, 0);
         }},
    };
    for (const auto &c : cases) {
        // A new log for each case, so the line found belongs to that call.
        CTestLog log;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_TRUE(Sent().empty()) << c.what;
        EXPECT_FALSE(log.Take().empty()) << c.what;
    }
    EXPECT_TRUE(SndTakeLog().empty());
}

TEST_F(GmItemTest, UsesGoToTheOwnCharacterOrTheHero) {
    EXPECT_TRUE(GmItemUseOnAgent(STACK, OWN));
    EXPECT_EQ(Sent(), std::vector<std::string>{"47 10"});
    EXPECT_TRUE(GmItemUseOnAgent(STACK, HERO_AGENT));
    EXPECT_EQ(Sent(), std::vector<std::string>{"48 104 10"});
    // Counts both uses at once, because the sound log was not taken between them.
    EXPECT_EQ(Sounds(GM_ITEM_SOUND_USE), 2u);
}

// The game view's bag-slot drops and split answers: what other windows sent is refused, not asserted.
TEST_F(GmItemTest, TheViewsDropsReachTheMoveOrAreRefused) {
    // Here quantity 0 means the whole stack and sends the plain move, while GmItemMove asserts on
    // 0.
    EXPECT_TRUE(GmViewItemMove(STACK, 0, 1, 1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"113 10 4 1"});
    EXPECT_TRUE(GmViewItemMove(STACK, 4, 1, 1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"116 10 4 4 1"});
    // An unknown item, a bag slot one past the end, item id 0, and more pieces than the sword has.
    // GmItemMove would exit on the last three, so the view has to turn them away first.
    for (const auto &[item, quantity, bag] : {std::tuple<u32, u32, u32>{GONE, 0, 1}, {STACK, 0, ITEM_BAG_SLOTS},
                                             {0, 1, 1}, {SWORD, 2, 1}}) {
        CTestLog log;
        EXPECT_FALSE(GmViewItemMove(item, quantity, bag, 0)) << item << " " << quantity << " " << bag;
        EXPECT_FALSE(log.Take().empty());
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmItemTest, TheCallersOwnArgumentsAreAsserted) {
    // Each call has one bad argument among valid ones, so the text matched in the exit message
    // shows which check fired.
    EXPECT_EXIT(Move(0, 1, 0, 0), testing::ExitedWithCode(1), "sourceItemId");
    EXPECT_EXIT(Move(STACK, 0, 0, 0), testing::ExitedWithCode(1), "quantity");
    EXPECT_EXIT(Move(STACK, 1, ITEM_BAG_SLOTS, 0), testing::ExitedWithCode(1), "targetBag < ITEM_BAG_SLOTS");
    EXPECT_EXIT(GmItemUseOnAgent(0, OWN), testing::ExitedWithCode(1), "sourceItemId");
    EXPECT_EXIT(GmItemUseOnAgent(STACK, 0), testing::ExitedWithCode(1), "targetAgentId");
    EXPECT_EXIT(GmItemUnequip(0, 0, 0, 0), testing::ExitedWithCode(1), "sourceAgentId");
    EXPECT_EXIT(GmItemUnequip(OWN, ITEM_EQUIP_SLOTS, 0, 0), testing::ExitedWithCode(1), "equipSlot");
}

}  // namespace GmItemTestNs
