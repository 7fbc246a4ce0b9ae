/*
 * Owns the records behind the item client: items and bags placed in pools, inventories held by a
 * map, and tables that find them by id or index. An item is made or refreshed by
 * ItemCliSetGeneral, and counts as detailed only after ItemCliSetDetails has stored its code and
 * built its texts. Items, bags and inventories point at each other with raw pointers, so the
 * freeing helpers clear those links before memory goes back. The public functions find their state
 * through ItemCliGetContext, while the helpers take the context as a parameter because the slot
 * callbacks and the reset already hold one.
 */
#include "Client/Item/ItemCli.h"

#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Outside a context (start-up, tools) the client is empty.
ItemCliContext s_noContext;

void ResetContext(ItemCliContext *c);

void *CreateSlot() {
    ItemAgentRegisterDef();
    ItemCliContext *c = new ItemCliContext;
    c->timerTable.reserve(8);
    c->inventoryTable.reserve(8);
    c->fileTable.files.reserve(8);
    ResetContext(c);
    return c;
}

// The reset has to come before the delete: the item and bag tables hold raw pointers to objects
// built in pool memory, so deleting the context alone would not run their destructors. A null
// state is accepted.
void DestroySlot(void *state) {
    if (!state)
        return;
    ItemCliContext *c = (ItemCliContext *)state;
    ResetContext(c);
    delete c;
}

// Takes every item out of the bag without telling anyone: each loses its in-inventory flag,
// container and slot.
void BagEmpty(CBag *bag) {
    for (CItem *&item : bag->m_items) {
        if (!item)
            continue;
        // ItemCliSetGeneral trusts this flag when it decides whether to keep container and slot.
        // If it stayed set, a later refresh would treat the item as still lying in a bag. The item
        // itself lives on in the item table.
        item->m_flagsInternal &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        item->m_container = nullptr;
        item->m_slot = 0;
        item = nullptr;
    }
    bag->m_itemCount = 0;
}

// The table entry is nulled, not erased, so the indexes of other bags stay valid and ResetContext
// can call this while walking the table. The index is put on the free list before the destructor
// runs, as it is read from the bag.
void BagRelease(ItemCliContext *c, CBag *bag) {
    BagEmpty(bag);
    if (bag->m_item && bag->m_item->m_bag == bag)
        bag->m_item->m_bag = nullptr;
    c->m_bagArray[bag->m_index] = nullptr;
    c->bagFree.push_back(bag->m_index);
    bag->~CBag();
    c->bagPool.Free(bag);
}

void InventoryDestroy(ItemCliContext *c, CInventory *inventory) {
    for (CBag *&bag : inventory->m_bag) {
        if (!bag)
            continue;
        // The items leave their sets with their bag.
        for (CItem *item : bag->m_items)
            if (item)
                item->m_equipSets = 0;
        bag->m_inventory = nullptr;
        bag->m_slot = ITEM_BAG_SLOTS;
        BagRelease(c, bag);
        // The loop variable is a reference, so this clears the inventory's own entry for the bag
        // just freed.
        bag = nullptr;
    }
    // The equipment bag stays in the bag table, detached.
    if (inventory->m_bagEquip)
        inventory->m_bagEquip->m_inventory = nullptr;
    if (c->playerInventory == inventory)
        c->playerInventory = nullptr;
    // The map's unique_ptr owns the inventory, so this destroys it; the caller's pointer is dead
    // afterwards.
    c->inventoryTable.erase(inventory->m_id);
}

void FreeItem(ItemCliContext *c, CItem *item) {
    if (item->IsAssigned())
        ItemCliUnassign(item);
    // Nothing may keep pointing at the freed record.
    if (CBag *bag = item->m_container; bag && bag->GetItem(item->m_slot) == item) {
        // Reached only when the container still holds this very item at its slot, so a stale slot
        // number cannot evict another item or upset the count.
        bag->m_items[item->m_slot] = nullptr;
        --bag->m_itemCount;
    }
    if (item->m_bag && item->m_bag->m_item == item)
        item->m_bag->m_item = nullptr;
    ASSERT(c->m_itemArray[item->m_id] == item);
    c->m_itemArray[item->m_id] = nullptr;
    // The item was built with placement new in pool memory, so its strings and code vector are
    // released by this explicit call before the block is returned.
    item->~CItem();
    c->itemPool.Free(item);
}

// Order matters: inventories go first and detach their equipment bags, which step 2 then finds in
// the bag table; bags go before items, so no bag is left pointing at a freed item. The first loop
// takes begin() afresh each time because InventoryDestroy erases the entry.
void ResetContext(ItemCliContext *c) {
    // 1. inventories, with their bags
    while (!c->inventoryTable.empty())
        InventoryDestroy(c, c->inventoryTable.begin()->second.get());
    // 2. every bag left
    for (CBag *bag : c->m_bagArray)
        if (bag)
            BagRelease(c, bag);
    std::vector<CBag *>().swap(c->m_bagArray);
    // Must be emptied together with the bag table: a leftover index would make ItemCliBagAlloc
    // write past the end of the new, empty table. Swapping with a temporary also gives up the
    // capacity, which clear() would keep.
    std::vector<u32>().swap(c->bagFree);
    // 3. every item
    for (CItem *item : c->m_itemArray)
        if (item)
            FreeItem(c, item);
    std::vector<CItem *>().swap(c->m_itemArray);
    // 4. files
    ItemCliFileTableReset(&c->fileTable);
    // 5. market lists
    ItemMarketClear(c);
}

}  // namespace

ItemCliContext *ItemCliGetContext() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_ITEM))
            return (ItemCliContext *)slot;
    return &s_noContext;
}

void ItemCliReset() {
    ResetContext(ItemCliGetContext());
}

BOOL ItemCliIsInventoryReady() {
    return ItemCliGetContext()->playerInventory != nullptr;
}

CItem *ItemCliFind(ItemId item) {
    const std::vector<CItem *> &table = ItemCliGetContext()->m_itemArray;
    // Id 0 needs no test of its own: ItemCliSetGeneral refuses it, so entry 0 stays null.
    return item < table.size() ? table[item] : nullptr;
}

const ItemData *ItemCliGetItemData(ItemId item) {
    if (CItem *found = ItemCliFind(item))
        return &found->m_data;
    LogMsg(LOG_TYPE_ERROR, "Item %u unknown: no data", item);
    return nullptr;
}

// ---- items ---------------------------------------------------------------------------------------

CItem *ItemCliSetGeneral(const ItemGeneral &g, BOOL *existed) {
    // A refresh reuses the record in place, so pointers to it stay valid, and its agent, bag link
    // and price tag survive. Container, slot and equipment sets survive only while the item is in
    // an inventory.
    if (existed)
        *existed = FALSE;
    if (!g.item || g.item >= ITEM_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "Item id %u refused", g.item);
        return nullptr;
    }
    ItemCliContext *c = ItemCliGetContext();
    CItem *item = ItemCliFind(g.item);
    u32 priceTag = 0;
    if (item) {
        if (existed)
            *existed = TRUE;
        // Has to precede the flag mask below, which would erase the assigned flag this test reads.
        if (item->IsAssigned())
            ItemCliUnassign(item);
        priceTag = item->m_priceTag;
        // Dropping the detail flag makes IsDetailHigh false until ItemCliSetDetails runs again,
        // matching the code and texts cleared here.
        item->m_flagsInternal &= ITEM_FLAG_INTERNAL_INVENTORY;
        std::vector<u32>().swap(item->m_code);
        for (std::u16string *text : {&item->m_customizer, &item->m_description, &item->m_nameCoded,
                                     &item->m_name, &item->m_nameSingle})
            std::u16string().swap(*text);
    } else {
        // Id 100 in a table of 40 entries grows it to 101, the new ones null. The limit checked
        // above caps the table at 1,048,576 entries.
        if (c->m_itemArray.size() <= g.item)
            c->m_itemArray.resize(g.item + 1);
        item = new (c->itemPool.Alloc(sizeof(CItem), "ItemCli")) CItem;
        item->m_id = g.item;
        c->m_itemArray[g.item] = item;
    }
    item->m_data.m_type = g.type;
    item->m_data.m_material = g.material;
    item->m_data.m_dye = g.dye;
    item->m_priceTag = priceTag;
    item->m_data.m_value = g.value;
    item->m_quantity = 1;
    item->m_formula = ITEM_FORMULA_NONE;
    item->m_formulaArg = 0;
    item->m_data.m_fileId = g.fileId & ~ITEM_FILE_FETCH;
    item->m_data.m_flags = g.flags;
    item->m_profession = ITEM_PROFESSION_NONE;
    // The wire value is shifted by one so that 0 can mean none: 1 gives formula 0, 5 gives formula
    // 4.
    if (g.formulaPlus1) {
        item->m_formula = (u16)(g.formulaPlus1 - 1);
        item->m_formulaArg = g.formulaArg;
    }
    if (!item->IsInInventory()) {
        item->m_container = nullptr;
        item->m_slot = 0;
        item->m_equipSets = 0;
    }
    // Tests the wire value because the stored id has already lost the fetch bit: 0x80001234 is
    // kept as 0x1234, and that stripped id is what gets fetched.
    if ((g.fileId & ITEM_FILE_FETCH) && !(g.flags & ITEM_FLAG_COMPOSITE))
        ItemCliFetchFiles(item->m_id, 1, &item->m_data.m_fileId);
    return item;
}

BOOL ItemCliSetDetails(CItem *item, u32 def, u32 quantity, const char16_t *codedName, const u32 *code, u32 count) {
    // Checked before anything is stored, so a refused message leaves the item as it was.
    if (count > ITEM_CODE_WORDS || (count && code[count - 1] == ITEM_CODE_TERMINATOR)) {
        LogMsg(LOG_TYPE_ERROR, "Item %u: details refused, code of %u words", item->m_id, count);
        return FALSE;
    }
    item->m_data.m_def = def;
    item->m_quantity = (u16)quantity;
    item->m_code.assign(code, code + count);
    // CodeCount relies on this extra word: three code words are stored as four and counted as
    // three.
    item->m_code.push_back(ITEM_CODE_TERMINATOR);
    item->m_nameCoded = codedName ? codedName : u"";
    // The text builder reads the item's own fields, so definition, quantity, code and coded name
    // must be in place first.
    ItemCliRebuildTexts(item);
    item->m_flagsInternal |= ITEM_FLAG_INTERNAL_DETAIL;
    if (item->m_data.m_type == ITEM_TYPE_BOOK) {
        u32 book = ItemCodeFindValue(code, count, ITEM_MOD_TEXT_ROW, ITEM_BOOKS);
        if (book < ITEM_BOOKS) {
            const ItemBookConst *record = ConstItemGetBook(book);
            for (u32 fileId : record->values)
                if (fileId)
                    ItemCliFetchFiles(item->m_id, 1, &fileId);
        } else if (book != ITEM_BOOKS) {
            // A value equal to ITEM_BOOKS passes silently, with no fetch; only larger ones are
            // logged. The details are kept either way.
            LogMsg(LOG_TYPE_ERROR, "Item %u: book %u past the table", item->m_id, book);
        }
    }
    return TRUE;
}

void ItemCliRebuildTexts(CItem *item) {
    ItemCliBuildTexts(item, item->m_quantity, &item->m_name, &item->m_nameSingle, &item->m_description);
}

// Neither ItemCliRebuildTexts nor ItemCliSetDetails calls this, so code that changes the texts has
// to announce it separately.
void ItemCliNotifyChanged(CItem *item) {
    if (item->m_agentId)
        AvItemViewRefresh(item->m_agentId);
    u32 id = item->m_id;
    WorldUiPost(UI_MSG_ITEM_NAME_CHANGED, &id);
    CompositeRefreshItem(id);
}

void ItemCliFreeItem(CItem *item) {
    FreeItem(ItemCliGetContext(), item);
}

// ---- bags and inventories ------------------------------------------------------------------------

CBag *ItemCliBagAlloc(u32 bagId) {
    ItemCliContext *c = ItemCliGetContext();
    CBag *bag = new (c->bagPool.Alloc(sizeof(CBag), "ItemCliBag")) CBag;
    bag->m_bagId = bagId;
    // Reuses the most recently freed index before growing the table. The bag remembers its index
    // so that BagRelease can clear the entry without a search.
    if (!c->bagFree.empty()) {
        bag->m_index = c->bagFree.back();
        c->bagFree.pop_back();
        c->m_bagArray[bag->m_index] = bag;
    } else {
        if (c->m_bagArray.size() == c->m_bagArray.capacity())
            c->m_bagArray.reserve(c->m_bagArray.size() + 64);
        bag->m_index = (u32)c->m_bagArray.size();
        c->m_bagArray.push_back(bag);
    }
    return bag;
}

CBag *ItemCliBagFind(u32 bagId) {
    for (CBag *bag : ItemCliGetContext()->m_bagArray)
        if (bag && bag->m_bagId == bagId)
            return bag;
    return nullptr;
}

// The inventory's own pointer to the bag is not cleared here, so a caller that skipped detaching
// would leave it pointing at freed memory.
void ItemCliBagFree(CBag *bag) {
    BagRelease(ItemCliGetContext(), bag);
}

CInventory *ItemCliInventoryFind(u32 id) {
    ItemCliContext *c = ItemCliGetContext();
    auto it = c->inventoryTable.find(id);
    return it == c->inventoryTable.end() ? nullptr : it->second.get();
}

CInventory *ItemCliInventoryCreate(u32 id, BOOL notPlayer) {
    ItemCliContext *c = ItemCliGetContext();
    auto [it, added] = c->inventoryTable.try_emplace(id);
    // try_emplace leaves an existing entry untouched, so a duplicate id cannot replace a live
    // inventory.
    if (!added) {
        LogMsg(LOG_TYPE_ERROR, "Inventory %u exists already", id);
        return nullptr;
    }
    it->second = std::make_unique<CInventory>();
    CInventory *inventory = it->second.get();
    inventory->m_id = id;
    inventory->m_notPlayer = notPlayer ? 1 : 0;
    if (!notPlayer)
        c->playerInventory = inventory;
    return inventory;
}

void ItemCliInventoryDestroy(CInventory *inventory) {
    InventoryDestroy(ItemCliGetContext(), inventory);
}

BOOL ItemCliIsEquipVisible(const CInventory *inventory, u32 equipSlot, const CItem *item) {
    if (!item || !item->IsInInventory() || !inventory)
        return FALSE;
    if (equipSlot == 0)
        return !inventory->m_carried;
    if (equipSlot == 1) {
        if (inventory->m_carried)
            return FALSE;
        // Slot 0 of the equipment bag is the main hand. Without an equipment bag or a main item
        // the off hand shows; while something is carried, slots 0 and 1 are hidden but slot 2
        // still shows.
        const CItem *main = inventory->m_bagEquip ? inventory->m_bagEquip->GetItem(0) : nullptr;
        return !(main && (main->m_data.m_flags & ITEM_FLAG_EQUIP_VISIBLE));
    }
    return TRUE;
}

// ---- registration --------------------------------------------------------------------------------

void ItemCliRegister() {
    PropRegisterCreate(PROP_SLOT_ITEM, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_ITEM, DestroySlot);
    ItemCliRegisterProcs();
}
