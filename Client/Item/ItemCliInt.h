// The item client's records, shared by the files of Client/Item. Items and bags live in pools;
// the tables hold pointers that stay put while the record lives.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCode.h"
#include "Client/World/World.h"

struct CInventory;
struct ItemTimer;  // assignment timers (ItemTimers.cpp)

namespace ItemClient {

struct CBag;

struct CItem {
    ItemId m_id = 0;
    u32 m_agentId = 0;          // the world agent showing the item, 0 when none
    CBag *m_bag = nullptr;      // the bag this bag item is, while in use as one
    CBag *m_container = nullptr;  // the bag the item lies in
    std::vector<u32> m_code;    // modifier words, the terminator included; empty before details
    std::u16string m_customizer;
    ItemData m_data = {};
    std::u16string m_description;  // coded texts; empty when none
    std::u16string m_nameCoded;
    std::u16string m_name;
    std::u16string m_nameSingle;
    u8 m_flagsInternal = 0;     // ITEM_FLAG_INTERNAL_*
    u32 m_priceTag = 0;
    u16 m_formula = ITEM_FORMULA_NONE;
    u8 m_formulaArg = 0;
    u16 m_quantity = 0;
    u8 m_equipSets = 0;         // bit n: in equipment set n
    u8 m_profession = ITEM_PROFESSION_NONE;
    u8 m_slot = 0;              // slot in m_container
    // What Client/World's table hands out, refreshed from m_data when asked.
    ItemCliData m_world = {};

    BOOL IsAssigned() const { return (m_flagsInternal & ITEM_FLAG_INTERNAL_ASSIGNED) != 0; }
    BOOL IsDetailHigh() const { return (m_flagsInternal & ITEM_FLAG_INTERNAL_DETAIL) != 0; }
    BOOL IsInInventory() const { return (m_flagsInternal & ITEM_FLAG_INTERNAL_INVENTORY) != 0; }
    u32 GetType() const { return m_data.m_type; }
    CBag *GetBag() const { return m_bag; }
    CInventory *GetInventory() const;
    // The code words without the terminator.
    u32 CodeCount() const { return m_code.empty() ? 0 : (u32)m_code.size() - 1; }
};

struct CBag {
    u32 m_type = ITEM_BAG_TYPE_NEW;
    u32 m_slot = ITEM_BAG_SLOTS;
    u32 m_bagId = 0;
    CItem *m_item = nullptr;          // the bag item this bag is; null for equipment and storage
    u32 m_itemCount = 0;              // non-null entries of m_items
    CInventory *m_inventory = nullptr;  // null while detached
    std::vector<CItem *> m_items;     // one entry per slot
    u32 m_index = 0;                  // entry in the bag table

    CInventory *GetInventory() const { return m_inventory; }
    CItem *GetItem(u32 slot) const { return slot < m_items.size() ? m_items[slot] : nullptr; }
};

// Files an item waits for, and whether their arrival is announced.
struct CFileTable {
    struct FileDef {
        u32 fileId = 0;
        u32 done = 0;  // 0 until the downloads in flight have completed
    };
    std::unordered_map<u32, FileDef> files;
    TArray<u32> manifest;          // reused for composite manifests
    std::vector<ItemId> pending;   // items waiting for the files notice
    BOOL registered = FALSE;       // completion callback registered with the download layer
    BOOL notify = FALSE;
};

}  // namespace ItemClient

inline CInventory *ItemClient::CItem::GetInventory() const {
    if (m_container)
        return m_container->m_inventory;
    return m_bag ? m_bag->m_inventory : nullptr;
}

struct ItemEquipPair {
    ItemClient::CItem *main = nullptr;
    ItemClient::CItem *offhand = nullptr;
};

// The equipment spec: a 200-byte record with its state.
struct ItemEquipSpec {
    u8 record[200] = {};
    u32 state = 0;
};

struct CInventory {
    u32 m_id = 0;  // the owner's agent id
    ItemClient::CBag *m_bag[ITEM_BAG_SLOTS] = {};
    ItemClient::CBag *m_bagEquip = nullptr;
    ItemClient::CItem *m_carried = nullptr;
    u32 m_storagePages = 0;
    ItemEquipPair m_equipSet[ITEM_PLAYER_EQUIP_SETS];
    u32 m_equipSetCurr = 0;
    std::unique_ptr<ItemEquipSpec> m_equipSpec;
    u8 m_notPlayer = 0;  // bit 0: not the player's own; equipment sets are not kept
    u32 m_gold = 0;
    u32 m_goldStorage = 0;
};

struct ItemTextCell {
    std::u16string text[4];
};

struct ItemMarketEntry {
    u32 a, b, c, time;
};
struct ItemMarketList {
    std::vector<ItemMarketEntry> entries;
    u32 value = 0;
};

struct ItemCliContext {
    std::unordered_map<ItemId, ItemTimer *> timerTable;
    // bagTable
    std::vector<ItemClient::CBag *> m_bagArray;  // null entries are free, listed in bagFree
    CSpareAlloc bagPool;
    std::vector<u32> bagFree;
    // textRows: server-sent rows of cells
    std::vector<std::vector<ItemTextCell>> textRows;
    ItemClient::CFileTable fileTable;
    // itemTable: entry id holds the item whose m_id is id, or null
    std::vector<ItemClient::CItem *> m_itemArray;
    CSpareAlloc itemPool;
    // inventoryTable
    std::unordered_map<u32, std::unique_ptr<CInventory>> inventoryTable;
    CInventory *playerInventory = nullptr;
    // marketLists
    std::vector<ItemMarketEntry> marketStaging;
    std::unique_ptr<ItemMarketList> marketLists[ITEM_MARKET_LISTS];
    // Agents of definition 4 and the item each shows, while the agent layer keeps them.
    std::unordered_map<u32, ItemId> agents;
};

// The context of the current event context; a context of its own outside one (tools, start-up).
ItemCliContext *ItemCliGetContext();

// ---- records -------------------------------------------------------------------------------------
// Null for 0, an id past the table or a free entry; never asserts.
ItemClient::CItem *ItemCliFind(ItemId item);
// The item when its details have arrived; null, with a line, otherwise.
const ItemClient::CItem *ItemCliFindDetailed(ItemId item);
// The general data of a create or refresh message, wire values as sent.
struct ItemGeneral {
    ItemId item;
    u32 fileId;        // bit 31: fetch the file
    u8 type;
    u8 material;
    u16 dye;
    u16 formulaPlus1;  // 0: none
    u8 formulaArg;
    u32 flags;
    u32 value;
};
// Creates the item or refreshes a known one (its details go); existed tells which. Null, with a
// log line, for item 0 or an id of ITEM_ID_LIMIT or more.
ItemClient::CItem *ItemCliSetGeneral(const ItemGeneral &general, BOOL *existed);
// Stores the details and rebuilds the texts. Refused (FALSE, with a log line) when the code
// already ends with the terminator or has more than ITEM_CODE_WORDS words.
BOOL ItemCliSetDetails(ItemClient::CItem *item, u32 def, u32 quantity, const char16_t *codedName,
                       const u32 *code, u32 count);
// Rebuilds the name, one-unit name and description from the item's fields.
void ItemCliRebuildTexts(ItemClient::CItem *item);
// After a change of the item's texts: its world agent's view, UI_MSG_ITEM_NAME_CHANGED and the
// composite models wearing it.
void ItemCliNotifyChanged(ItemClient::CItem *item);
// Unassigns and frees the item. A bag or container still pointing at it forgets it quietly;
// callers that need the UI told take it out first.
void ItemCliFreeItem(ItemClient::CItem *item);

// ---- bags and inventories ------------------------------------------------------------------------
// A fresh bag (type ITEM_BAG_TYPE_NEW, no slot, detached, no slots) in the bag table.
ItemClient::CBag *ItemCliBagAlloc(u32 bagId);
// The first bag with the server's id, null when none.
ItemClient::CBag *ItemCliBagFind(u32 bagId);
// Clears the in-inventory flag, container and slot of each item in the bag, empties it and
// returns it to the pool. The caller detaches it from its inventory first.
void ItemCliBagFree(ItemClient::CBag *bag);
// Null when none.
CInventory *ItemCliInventoryFind(u32 id);
// A new empty inventory; the one without notPlayer becomes the player's. Null when the id is
// taken.
CInventory *ItemCliInventoryCreate(u32 id, BOOL notPlayer);
// Frees the inventory's bags (not the equipment bag, which stays in the bag table detached) and
// the inventory itself.
void ItemCliInventoryDestroy(CInventory *inventory);

// Whether an equipped item shows: not outside an inventory; the main hand while nothing is
// carried; the off hand while nothing is carried and the main hand holds no item with
// ITEM_FLAG_EQUIP_VISIBLE; every other slot.
BOOL ItemCliIsEquipVisible(const CInventory *inventory, u32 equipSlot, const ItemClient::CItem *item);

// Fills the item entries of Client/World's table; the other entries stay.
void ItemCliRegisterProcs();
// Client/World's ItemCliGetDisplayName and ItemCliGetName: null for an item without a name.
const char16_t *ItemCliDisplayNameGet(ItemId item, u32 flags, u32 quantity);
// Client/World's ItemCliPvpUnlockGetText.
void ItemCliPvpUnlockTextGet(u32 unlockIndex, u32 flags, u32 codeCount, const u32 *code, const char16_t **name,
                             const char16_t **description);

// ---- services of the timers, files, market lists and text builder -------------------------------
// Ends the item's assignment, if any: its timer goes and its world agent's view is told.
void ItemCliUnassign(ItemClient::CItem *item);
void ItemCliFetchFiles(ItemId item, u32 count, const u32 *fileIds);
void ItemCliFileTableReset(ItemClient::CFileTable *table);
// Client/World's ItemCliEnableFileNotify reaches this.
void ItemCliFileNotifyEnable();
// Frees every list (posting each that existed) and the staging list.
void ItemMarketClear(ItemCliContext *c);
// Fills name (with the quantity), one-unit name and description of the item (each may be null:
// not wanted); an output left empty means none.
void ItemCliBuildTexts(const ItemClient::CItem *item, u32 quantity, std::u16string *name,
                       std::u16string *nameSingle, std::u16string *description);
