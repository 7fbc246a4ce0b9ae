// The item records: creating and refreshing items, pools, the reset and the answers the item
// client gives the lower clients through Client/World.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ItemCliTestNs {

using ItemClient::CBag;
using ItemClient::CItem;

// The id sits from bit 20 and the argument from bit 8. ItemCliGetModifier587 therefore answers 5
// for an item with this word and its default 14 for one without it.
constexpr u32 W587 = 587u << 20 | 5u << 8;  // damage type 5
// The lookup of this word only asks whether id 598 is present, so the low value 1 matters only
// where whole codes are compared.
constexpr u32 W598 = 598u << 20 | 1;

// The helpers create records through the client's own calls but set bag and inventory links by
// hand, so the tests depend on both sides of each link being set together. Messages posted to the
// UI during a test are collected in m_posts.
class ItemCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // The tap goes in after the base set-up, so nothing that set-up posts can reach m_posts.
        // The lambda captures nothing and gets the list through its param pointer.
        WorldUiTapSet(
            [](unsigned id, const void *payload, void *param) {
                auto *posts = (std::vector<std::string> *)param;
                // Only for these two messages is the first u32 of the payload read. Any other
                // message is recorded by its number alone, so its payload may be null or shorter.
                // Message 0x100000f3 with payload 1 becomes "243:1".
                if (id == UI_MSG_ITEM_MARKET || id == UI_MSG_ITEM_NAME_CHANGED)
                    posts->push_back(std::to_string(id - 0x10000000) + ":" + std::to_string(*(const u32 *)payload));
                else
                    posts->push_back(std::to_string(id - 0x10000000));
            },
            &m_posts);
    }
    void TearDown() override {
        // The tap holds a pointer into this fixture, so it has to be gone before the fixture is
        // destroyed. Removing it first also keeps messages of the base tear-down out of the list.
        WorldUiTapSet(nullptr, nullptr);
        PropContextTest::TearDown();
    }

    static CItem *General(ItemId id, u32 type = 0, u32 flags = 0, u32 fileId = 0x1234, u16 formulaPlus1 = 0,
                          BOOL *existed = nullptr) {
        // The initialiser is positional and must follow the field order of ItemGeneral. The fixed
        // values come back as material 7, dye 0x3344, formula byte 9 and value 250.
        ItemGeneral g = {id, fileId, (u8)type, 7, 0x3344, formulaPlus1, 9, flags, 250};
        return ItemCliSetGeneral(g, existed);
    }
    // General data has to come first because it drops the details of an existing record. The code
    // is passed without a terminator, which ItemCliSetDetails adds itself.
    static CItem *Detailed(ItemId id, std::vector<u32> code, u32 type = 0) {
        CItem *item = General(id, type);
        // A fatal ASSERT can't be used here, since it needs a function returning void. On failure
        // the test goes on with an item that has only its general data.
        EXPECT_TRUE(ItemCliSetDetails(item, 77, 3, u"\x108\x101\x1", code.data(), (u32)code.size()));
        return item;
    }
    // Puts the item into a slot of the bag as the inventory operations do.
    static void Place(CBag *bag, u32 slot, CItem *item) {
        // A bag straight from ItemCliBagAlloc has not been through the sizing in Attach, so the
        // list grows on demand: slot 3 makes it at least four entries long.
        if (bag->m_items.size() <= slot)
            bag->m_items.resize(slot + 1);
        // The slot must be empty. An item already there would keep pointing at this bag, and the
        // count would be one too high.
        bag->m_items[slot] = item;
        ++bag->m_itemCount;
        item->m_container = bag;
        item->m_slot = (u8)slot;
        // This flag is what makes the container and slot valid. A refresh clears both on a record
        // that lacks it.
        item->m_flagsInternal |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    // Links the bag and the inventory in both directions. An equipment bag hangs on its own
    // pointer, so the slot argument has no effect for it.
    static CBag *Attach(CInventory *inventory, u32 bagId, u32 type, u32 slot) {
        CBag *bag = ItemCliBagAlloc(bagId);
        bag->m_type = type;
        bag->m_inventory = inventory;
        if (type == ITEM_BAG_TYPE_EQUIP) {
            inventory->m_bagEquip = bag;
        } else {
            bag->m_slot = slot;
            inventory->m_bag[slot] = bag;
        }
        // Sizing the list up front lets a test ask for a slot that holds nothing, such as
        // equipment slot 2, and get an empty entry.
        bag->m_items.resize(type == ITEM_BAG_TYPE_EQUIP ? ITEM_EQUIP_SLOTS : 4);
        return bag;
    }

    // Messages in the order they were posted, so a comparison with a whole list also proves that
    // nothing else was sent.
    std::vector<std::string> m_posts;
};

TEST_F(ItemCliTest, ANewItemGrowsTheTableAndTakesItsInitialValues) {
    CItem *item = General(700, 5, 0x40, 0x80000123, 0);
    ASSERT_NE(item, nullptr);
    // The table is indexed by id, so item 700 needs 701 entries, and those below it stay empty.
    EXPECT_EQ(ItemCliGetContext()->m_itemArray.size(), 701u);
    // The probes are id 0, empty entries at the start and just below the item, the first index
    // past the end, and one far beyond it.
    for (ItemId id : {0u, 1u, 699u, 701u, 5000u})
        EXPECT_FALSE(ItemCliValidate(id)) << id;
    EXPECT_TRUE(ItemCliValidate(700));
    const ItemData *data = ItemCliGetItemData(700);
    // The answer points at the record's own data and is no copy, so it shows later changes to the
    // record.
    ASSERT_EQ(data, &item->m_data);
    EXPECT_EQ(data->m_fileId, 0x123u);  // without the fetch bit
    EXPECT_EQ(data->m_type, 5u);
    EXPECT_EQ(data->m_material, 7u);
    EXPECT_EQ(data->m_dye, 0x3344u);
    EXPECT_EQ(data->m_value, 250u);
    EXPECT_EQ(data->m_flags, 0x40u);
    EXPECT_EQ(item->m_quantity, 1u);
    EXPECT_EQ(item->m_formula, ITEM_FORMULA_NONE);  // formula field 0: none
    // General sent the byte 9 here too, but without a formula it is not stored.
    EXPECT_EQ(item->m_formulaArg, 0u);
    EXPECT_EQ(item->m_profession, ITEM_PROFESSION_NONE);
    EXPECT_FALSE(item->IsDetailHigh());
    // A formula field n stores formula n - 1 with its byte.
    item = General(700, 5, 0, 0x123, 12);
    EXPECT_EQ(item->m_formula, 11u);
    EXPECT_EQ(item->m_formulaArg, 9u);
    // Neither creating a record nor refreshing it posts a message.
    EXPECT_TRUE(m_posts.empty());
}

TEST_F(ItemCliTest, IdsZeroAndFromTheLimitAreRefusedWithALine) {
    CTestLog log;
    for (ItemId id : {0u, ITEM_ID_LIMIT, 0xffffffffu}) {
        // Starting from TRUE shows that the refusal itself writes FALSE and does not just leave
        // the variable alone.
        BOOL existed = TRUE;
        EXPECT_EQ(General(id, 0, 0, 0x123, 0, &existed), nullptr) << id;
        EXPECT_FALSE(existed);
    }
    EXPECT_EQ(log.Take().size(), 3u);
    // The id is refused before the table grows. With 0xffffffff a 32-bit size of id + 1 would wrap
    // to 0.
    EXPECT_TRUE(ItemCliGetContext()->m_itemArray.empty());
    // The limit itself is excluded, so the id just below it is the largest one accepted.
    EXPECT_NE(General(ITEM_ID_LIMIT - 1), nullptr);
}

TEST_F(ItemCliTest, RefreshKeepsPriceTagAndPlaceButDropsTheDetails) {
    CInventory *inventory = ItemCliInventoryCreate(41, FALSE);
    CBag *bag = Attach(inventory, 9, ITEM_BAG_TYPE_BASIC, 1);
    CItem *placed = Detailed(5, {W587});
    placed->m_priceTag = 900;
    placed->m_equipSets = 0x5;
    placed->m_customizer = u"Someone";
    placed->m_flagsInternal |= ITEM_FLAG_INTERNAL_ASSIGNED;
    Place(bag, 2, placed);
    // A record that lost its place keeps stale links until the next general data.
    CItem *loose = Detailed(6, {});
    loose->m_container = bag;
    loose->m_slot = 3;
    loose->m_equipSets = 0x2;

    BOOL existed = FALSE;
    // The refresh returns the same record, so pointers held by bags stay valid.
    ASSERT_EQ(General(5, 4, 0, 0x99, 0, &existed), placed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(placed->m_priceTag, 900u);
    // The whole flag word is compared, so every internal flag except the inventory one has to be
    // gone.
    EXPECT_EQ(placed->m_flagsInternal, ITEM_FLAG_INTERNAL_INVENTORY);  // details and assignment go
    EXPECT_EQ(placed->m_container, bag);
    EXPECT_EQ(placed->m_slot, 2u);
    EXPECT_EQ(placed->m_equipSets, 0x5u);
    EXPECT_TRUE(placed->m_code.empty());
    EXPECT_TRUE(placed->m_nameCoded.empty() && placed->m_name.empty() && placed->m_customizer.empty());
    EXPECT_EQ(placed->m_data.m_type, 4u);

    // Without the inventory flag the refresh clears the container, the slot and the equip sets.
    // The item in the bag kept all three.
    ASSERT_EQ(General(6), loose);
    EXPECT_EQ(loose->m_container, nullptr);
    EXPECT_EQ(loose->m_slot, 0u);
    EXPECT_EQ(loose->m_equipSets, 0u);
}

TEST_F(ItemCliTest, DetailsStoreTheCodeWithItsTerminatorAndRefuseBadCodes) {
    CItem *item = Detailed(3, {W587, W598});
    // Two words go in and three are stored, so code that walks m_code can stop at the terminator.
    EXPECT_EQ(item->m_code, (std::vector<u32>{W587, W598, ITEM_CODE_TERMINATOR}));
    EXPECT_EQ(item->m_data.m_def, 77u);
    EXPECT_EQ(item->m_quantity, 3u);
    EXPECT_EQ(item->m_nameCoded, u"\x108\x101\x1");
    EXPECT_FALSE(item->m_name.empty());
    EXPECT_TRUE(item->IsDetailHigh());

    CTestLog log;
    CItem *other = General(4);
    // A terminator inside the passed words is refused, because the client appends its own and the
    // words must not end early.
    std::vector<u32> terminated = {W587, ITEM_CODE_TERMINATOR};
    std::vector<u32> longCode(ITEM_CODE_WORDS + 1, W587);
    EXPECT_FALSE(ItemCliSetDetails(other, 1, 1, u"", terminated.data(), 2));
    EXPECT_FALSE(ItemCliSetDetails(other, 1, 1, u"", longCode.data(), (u32)longCode.size()));
    // A refused call leaves the record as it was, with no details and no part of the code.
    EXPECT_FALSE(other->IsDetailHigh());
    EXPECT_TRUE(other->m_code.empty());
    EXPECT_EQ(log.Take().size(), 2u);
    // The count decides, not the length of the vector. ITEM_CODE_WORDS words are still accepted,
    // so the limit does not include the appended terminator.
    EXPECT_TRUE(ItemCliSetDetails(other, 1, 1, u"", longCode.data(), ITEM_CODE_WORDS));
    // A book naming a book past the table is logged, not looked up.
    std::vector<u32> book = {647u << 20 | 40};
    EXPECT_TRUE(ItemCliSetDetails(General(8, ITEM_TYPE_BOOK), 1, 1, u"", book.data(), 1));
    // The earlier Take emptied the log, so the single line belongs to the book and the longest
    // code was accepted without one.
    EXPECT_EQ(log.Take().size(), 1u);
}

TEST_F(ItemCliTest, FreeingAnItemStillInABagLeavesNoPointerToIt) {
    CInventory *inventory = ItemCliInventoryCreate(41, FALSE);
    CBag *bag = Attach(inventory, 9, ITEM_BAG_TYPE_BASIC, 1);
    CItem *bagItem = General(2, ITEM_TYPE_BAG);
    // The bag and the item that represents it point at each other, so freeing that item has to cut
    // the bag's side too.
    bag->m_item = bagItem;
    bagItem->m_bag = bag;
    Place(bag, 0, General(5));
    ItemCliFreeItem(ItemCliFind(5));
    ItemCliFreeItem(bagItem);
    // The slot is set to null and the list keeps its length, so the other items would keep their
    // slot numbers.
    EXPECT_EQ(bag->m_items[0], nullptr);
    EXPECT_EQ(bag->m_itemCount, 0u);
    // Freeing the bag's item does not free the bag, which can still be read here.
    EXPECT_EQ(bag->m_item, nullptr);
    EXPECT_FALSE(ItemCliValidate(5));
    EXPECT_FALSE(ItemCliValidate(2));
}

TEST_F(ItemCliTest, BagsComeFromThePoolAndFreedIndexesAreReused) {
    CBag *a = ItemCliBagAlloc(10);
    CBag *b = ItemCliBagAlloc(11);
    EXPECT_EQ(a->m_type, ITEM_BAG_TYPE_NEW);
    EXPECT_EQ(a->m_slot, ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliBagFind(11), b);
    EXPECT_EQ(ItemCliBagFind(12), nullptr);
    CItem *item = General(5);
    Place(a, 3, item);
    // Freeing a bag releases its items but does not free them. The record of item 5 stays usable
    // and is merely no longer in an inventory.
    ItemCliBagFree(a);
    EXPECT_FALSE(item->IsInInventory());
    EXPECT_EQ(item->m_container, nullptr);
    EXPECT_EQ(ItemCliBagFind(10), nullptr);
    CBag *c = ItemCliBagAlloc(12);
    // Index 0 belonged to the freed bag. Reusing it keeps the array at two entries, although three
    // bags have been allocated.
    EXPECT_EQ(c->m_index, 0u);
    EXPECT_EQ(ItemCliGetContext()->m_bagArray.size(), 2u);
}

TEST_F(ItemCliTest, InventoriesAreOnePerIdAndThePlayersIsTheOneWithoutTheFlag) {
    EXPECT_FALSE(ItemCliIsInventoryReady());
    EXPECT_NE(ItemCliInventoryCreate(8, TRUE), nullptr);
    // An inventory created with TRUE never counts as the player's, even when it is the first one.
    EXPECT_FALSE(ItemCliIsInventoryReady());
    CInventory *player = ItemCliInventoryCreate(41, FALSE);
    EXPECT_TRUE(ItemCliIsInventoryReady());
    CTestLog log;
    // An id in use is refused whatever flag is passed, and the existing inventory remains the
    // player's.
    EXPECT_EQ(ItemCliInventoryCreate(41, TRUE), nullptr);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(ItemCliInventoryFind(41), player);
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 41u);
    ItemCliInventoryDestroy(player);
    EXPECT_FALSE(ItemCliIsInventoryReady());
    EXPECT_EQ(ItemCliInventoryFind(41), nullptr);
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 0u);
}

TEST_F(ItemCliTest, ResetOfAnEmptyClientPostsNothing) {
    ItemCliReset();
    // The second call shows that a reset may follow another without posting or failing.
    ItemCliReset();
    EXPECT_TRUE(m_posts.empty());
}

TEST_F(ItemCliTest, ResetThroughTheHooksEmptiesEverythingAndPostsEachMarketList) {
    ItemCliContext *c = ItemCliGetContext();
    CInventory *inventory = ItemCliInventoryCreate(41, FALSE);
    inventory->m_equipSpec = std::make_unique<ItemEquipSpec>();
    CBag *basic = Attach(inventory, 9, ITEM_BAG_TYPE_BASIC, 0);
    CBag *equip = Attach(inventory, 10, ITEM_BAG_TYPE_EQUIP, 0);
    // No inventory leads to this bag, so the reset can reach its item only through the bag pool.
    CBag *loose = ItemCliBagAlloc(11);  // detached
    CItem *bagItem = General(2, ITEM_TYPE_BAG);
    bagItem->m_bag = basic;
    basic->m_item = bagItem;
    Place(basic, 1, Detailed(3, {W587}));
    Place(equip, 0, General(4));
    Place(loose, 2, General(5));
    // This item is in no bag and lies far from the others, so clearing the bags alone would leave
    // it behind.
    General(900)->m_flagsInternal |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliInventoryCreate(8, TRUE);
    c->marketLists[1] = std::make_unique<ItemMarketList>();
    c->marketLists[4] = std::make_unique<ItemMarketList>();
    c->marketStaging.push_back({1, 2, 3, 4});
    ItemCliEnableFileNotify();

    // The reset runs through the registered hooks, so the test also fails if the item client is
    // not among them.
    WorldRunResets();
    // One message for each list that existed, in index order with the index as payload. Freeing
    // items, bags and inventories posts nothing.
    EXPECT_EQ(m_posts, (std::vector<std::string>{"243:1", "243:4"}));
    EXPECT_TRUE(c->inventoryTable.empty());
    EXPECT_EQ(c->playerInventory, nullptr);
    EXPECT_TRUE(c->m_bagArray.empty() && c->bagFree.empty());
    EXPECT_TRUE(c->m_itemArray.empty());
    EXPECT_TRUE(c->marketStaging.empty());
    for (const auto &list : c->marketLists)
        EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(c->fileTable.notify);
    for (ItemId id : {2u, 3u, 4u, 5u, 900u})
        EXPECT_FALSE(ItemCliValidate(id));
    // The pools serve the next game.
    CItem *again = General(3);
    EXPECT_FALSE(again->IsInInventory());
    EXPECT_EQ(again->m_container, nullptr);
    EXPECT_EQ(ItemCliBagAlloc(9)->m_index, 0u);
}

TEST_F(ItemCliTest, TheWorldTableAnswersFromTheRecords) {
    // The three items stand for three states: details with both words, details with an empty code,
    // and general data only.
    CItem *axe = Detailed(7, {W587, W598}, 2);
    axe->m_data.m_flags = 0x200000;
    Detailed(8, {}, 4);
    General(9, 6);
    // Client/World's calls reach the records.
    EXPECT_TRUE(ItemCliValidate(7));
    EXPECT_FALSE(ItemCliValidate(10));
    EXPECT_EQ(ItemCliGetType(7), 2u);
    // 0 is also a real type, so only ItemCliValidate can tell a missing item from one of type 0.
    EXPECT_EQ(ItemCliGetType(10), 0u);
    EXPECT_EQ(ItemCliGetQuantity(7), 3u);
    const ItemCliData *data = ItemCliGetData(7);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->fileId, 0x1234u);
    // Type in the low byte, material in the next and dye in the upper half: 2, 7 and 0x3344 give
    // 0x33440702.
    EXPECT_EQ(data->typeWord, 2u | 7u << 8 | 0x3344u << 16);
    EXPECT_EQ(data->value, 250u);
    EXPECT_EQ(data->flags, 0x200000u);
    // Built with the quantity and colour-coded; the fixture's coded name is not valid coded text,
    // so the name has an empty base.
    EXPECT_EQ(std::u16string(ItemCliGetName(7, 255, 0)),
              std::u16string(TextEncode(2365, TEXT_PARAM_CODED_1, TextEncode(2357, TEXT_PARAM_NUM_1, 3,
                                                                             TEXT_PARAM_CODED_1, u"", 0), 0)));
    EXPECT_EQ(ItemCliGetName(9, 255, 0), nullptr);  // no name yet
    EXPECT_TRUE(ItemCliIsDetailHigh(7));
    EXPECT_FALSE(ItemCliIsDetailHigh(9));
    EXPECT_TRUE(ItemCliHasModifier598(7));
    EXPECT_FALSE(ItemCliHasModifier598(8));
    EXPECT_EQ(ItemCliGetModifier587(7), 5u);
    EXPECT_EQ(ItemCliGetModifier587(8), 14u);
    {
        // Item 10 has no record and item 9 has no details. The lookups still answer their
        // defaults, but each of the three calls logs a line.
        CTestLog log;
        EXPECT_EQ(ItemCliGetData(10), nullptr);
        EXPECT_FALSE(ItemCliHasModifier598(9));
        EXPECT_EQ(ItemCliGetModifier587(9), 14u);
        EXPECT_EQ(log.Take().size(), 3u);
    }

    // Equipped items and whether they show: a main hand with 0x200000 hides the off hand, a
    // carried item hides both hands.
    CInventory *inventory = ItemCliInventoryCreate(41, FALSE);
    CBag *equip = Attach(inventory, 10, ITEM_BAG_TYPE_EQUIP, 0);
    Place(equip, 0, axe);
    Place(equip, 1, ItemCliFind(8));
    Place(equip, 4, ItemCliFind(9));
    // Slot 1 is hidden in both runs because the axe in slot 0 has 0x200000. Slot 2 is empty and
    // answers item 0, not shown.
    struct Case {
        u32 slot, item;
        BOOL shown, shownCarrying;
    } cases[] = {{0, 7, TRUE, FALSE}, {1, 8, FALSE, FALSE}, {4, 9, TRUE, TRUE}, {2, 0, FALSE, FALSE}};
    for (BOOL carrying : {FALSE, TRUE}) {
        inventory->m_carried = carrying ? General(11) : nullptr;
        for (const Case &k : cases) {
            // 7 is neither TRUE nor FALSE, so a call that leaves the output unwritten is noticed.
            BOOL shown = 7;
            // A hidden item is still returned by its id. Only the shown output changes.
            EXPECT_EQ(ItemCliGetEquipped(41, k.slot, &shown), k.item) << k.slot;
            EXPECT_EQ(shown, carrying ? k.shownCarrying : k.shown) << k.slot << " carrying " << carrying;
        }
    }
    inventory->m_carried = nullptr;
    // With the flag gone and nothing carried, the same off-hand item shows again.
    axe->m_data.m_flags = 0;
    BOOL shown = FALSE;
    EXPECT_EQ(ItemCliGetEquipped(41, 1, &shown), 8u);
    EXPECT_TRUE(shown);
    // Another inventory, an unknown one, a slot past the table.
    EXPECT_EQ(ItemCliGetEquipped(42, 0, &shown), 0u);
    // The variable was TRUE after the call before, so FALSE proves that an unknown inventory
    // writes it too.
    EXPECT_FALSE(shown);
    CTestLog log;
    // The output pointer may be null. A slot past the table answers 0 and logs one line.
    EXPECT_EQ(ItemCliGetEquipped(41, ITEM_EQUIP_SLOTS, nullptr), 0u);
    EXPECT_EQ(log.Take().size(), 1u);
}

}  // namespace ItemCliTestNs
