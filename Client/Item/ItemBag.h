// Inventories, bags, equipment sets, gold and the carried item: what the item messages do to them,
// and the UI messages each change posts. Every call takes the message's own values; a value the
// records cannot take (an unknown id, a taken slot, a bag in the wrong place) refuses the whole
// change before anything moves and returns the reason, for the drop line. Null means done.
#pragma once

#include "Client/Item/ItemCliInt.h"

constexpr u32 ITEM_EQUIP_SPEC_ENTRIES = 7;
constexpr u32 ITEM_UPGRADE_SLOTS = 3;

// An item leaves its slot, its sets, its bag and the carried place before it is freed.
void ItemBagItemUnlink(ItemClient::CItem *item);
// An item whose bag was removed still sits in that bag's slot; it leaves it quietly.
void ItemBagDropStaleSlot(ItemClient::CItem *item);

// ---- the operations
const char *ItemBagInventoryCreate(u32 inventory, BOOL notPlayer);
const char *ItemBagInventoryRemove(u32 inventory);
const char *ItemBagCreate(u32 inventory, u32 type, u32 bagSlot, u32 bagId, u32 slotCount, u32 bagItem);
const char *ItemBagUseAsBasic(u32 inventory, u32 bagSlot, u32 bagId, u32 slotCount, u32 item);
const char *ItemBagPutBack(u32 inventory, u32 item, u32 targetBagId, u32 slot);
const char *ItemBagRemove(u32 inventory, u32 bagId);
const char *ItemBagCompact(u32 inventory, u32 bagId);
const char *ItemBagResize(u32 inventory, u32 bagId, u32 slotCount);
// Puts an item that lies in no slot into one (0x13d).
const char *ItemBagPut(u32 inventory, u32 item, u32 bagId, u32 slot);
const char *ItemBagMove(u32 inventory, u32 item, u32 bagId, u32 slot);
const char *ItemBagExchange(u32 inventory, u32 item1, u32 item2);
const char *ItemBagSwapBasic(u32 inventory, u32 slot1, u32 slot2);
// An unknown item id is ignored, as the server asks.
const char *ItemBagTakeOut(u32 inventory, u32 item);
const char *ItemBagSetCarried(u32 inventory, u32 item);
const char *ItemBagGold(u32 inventory, u32 change, BOOL storage);
const char *ItemBagSetWeapons(u32 inventory, u32 set, u32 mainItem, u32 offItem);
const char *ItemBagChooseSet(u32 inventory, u32 set);

struct ItemEquipSpecEntry {
    u32 equipSlot, pvpItem, unlockCount, unlock[ITEM_UPGRADE_SLOTS], value;
};
// The server's answer to a spec request; ignored without an inventory or a request.
void ItemBagEquipSpecSet(u32 inventory, u32 count, const ItemEquipSpecEntry *entries);

// ---- queries
u32 ItemCliGetSlot(u32 item);
BOOL ItemCliIsInInventory(u32 item);
// 0 for an unknown item or one outside every inventory.
u32 ItemCliGetOwner(u32 item);
// The player's bag in a bag slot; 0 when none, for -1 and above the last slot.
u32 ItemCliBagGetId(int bagSlot);
u32 ItemCliBagGetItemCount(int bagSlot);
u32 ItemCliBagGetSlotCount(int bagSlot);
// The stored spec of an inventory: FALSE when there is none; *complete once the answer came.
BOOL ItemBagGetEquipSpec(u32 inventory, u32 *count, ItemEquipSpecEntry *entries, BOOL *complete);
// A spec request: creates the record (state requested) and sends 0x84. FALSE without
// the inventory.
BOOL ItemCliRequestEquipSpec(u32 inventory);
// The items of a set's weapon pair (0 when empty) and the active set; FALSE without the inventory.
BOOL ItemBagGetSet(u32 inventory, u32 set, u32 *mainItem, u32 *offItem, u32 *active);
// An item's set mask and carried item of an inventory, for snapshots.
u32 ItemBagGetSetMask(u32 item);
u32 ItemBagGetCarried(u32 inventory);
BOOL ItemBagGetGold(u32 inventory, u32 *gold, u32 *storage);
// Every record's links agree (bag counts, slots, flags, attachment); the fuzz harness asks.
BOOL ItemBagCheckInvariants();
