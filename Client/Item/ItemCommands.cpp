// The player's item commands: each checks what the client knows and sends one item message. An
// item, bag or inventory the server has taken away meanwhile refuses the command with a line and
// sends nothing; argument ranges are the caller's own and asserted.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

enum : u32 {
    MSG_BOOK_USE = 100,
    MSG_BOOK_PLACE = 101,
    MSG_MOVE_TO_STORAGE = 102,
    MSG_DESTROY = 104,
    MSG_DYE_MIX = 105,
    MSG_BAG_EQUIP = 106,
    MSG_DROP_ON_ITEM = 107,
    MSG_USE_TOME = 108,
    MSG_USE = 111,
    MSG_MOVE = 113,
    MSG_AUX_ACCEPT_ALL = 114,
    MSG_BAG_SLOT_DROP = 115,
    MSG_MOVE_QUANTITY = 116,
    MSG_APPLY_TO_ITEM = 118,
    MSG_SALVAGE_ACCEPT = 119,
    MSG_REFRESH = 120,
    MSG_SALVAGE_END = 121,
    MSG_SALVAGE_CHOOSE = 122,
    MSG_MOVE_GOLD = 123,
    MSG_BAG_UNEQUIP = 124,
    MSG_ACTIVATE = 125,
    MSG_UPGRADE_SELECT = 126,
    MSG_UPGRADE_TARGET = 127,
    MSG_UPGRADE_CONFIRM = 128,
    MSG_UPGRADE_FINISH = 129,
    MSG_SET_EQUIP_COLOR = 131,
    MSG_PVP_ITEM_CREATE = 133,
};

// The item, or null after a line naming the command.
CItem *Known(ItemId id, const char *command) {
    CItem *item = ItemCliFind(id);
    if (!item)
        LogMsg(LOG_TYPE_ERROR, "%s: item %u unknown, nothing sent", command, id);
    return item;
}

CInventory *Player(const char *command) {
    CInventory *player = ItemCliGetContext()->playerInventory;
    if (!player)
        LogMsg(LOG_TYPE_ERROR, "%s: no inventory yet, nothing sent", command);
    return player;
}

// A bag item of the player's that is (inUse) or is not in use as a bag.
CItem *BagItem(ItemId id, bool inUse, const char *command) {
    CItem *item = Known(id, command);
    if (!item)
        return nullptr;
    // GetBag is non-null for a bag item in use, and the comparison with inUse lets one test serve
    // both callers: equipping passes false and refuses a bag already in use, unequipping passes
    // true and refuses a loose one.
    if (item->GetType() != ITEM_TYPE_BAG || (item->GetBag() != nullptr) != inUse) {
        LogMsg(LOG_TYPE_ERROR, "%s: item %u is no bag %s, nothing sent", command, id, inUse ? "in use" : "to use");
        return nullptr;
    }
    return item;
}

// The target bag of a move: -1 picks the first basic bag with a free slot. Null when there is
// no such bag or the item would stay where it lies.
const CBag *MoveTarget(const CInventory *player, const CItem *item, int bagSlot, u32 slot) {
    const CBag *bag = nullptr;
    if (bagSlot == -1) {
        // The loop ends at the first hit through its !bag condition. A bag whose item count equals
        // its number of slots is full and passed over, as is a slot without a bag.
        for (u32 s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST && !bag; ++s)
            if (player->m_bag[s] && player->m_bag[s]->m_itemCount < player->m_bag[s]->m_items.size())
                bag = player->m_bag[s];
    } else {
        // Since -1 was handled above, any other negative slot is the caller's error, not a state
        // the server can cause.
        ASSERT(bagSlot >= 0);
        ASSERT(bagSlot < (int)ITEM_BAG_SLOTS);
        bag = player->m_bag[bagSlot];
    }
    // A move to the item's present bag and slot would change nothing, so it ends like a missing
    // bag: no message and FALSE. The slot is compared in the -1 case too.
    if (!bag || (item->m_container == bag && item->m_slot == slot))
        return nullptr;
    return bag;
}

// A null quantity means the whole item moves. The pointer picks the name used in log lines, the
// extra check and the message, so that both public move commands share one path.
BOOL Move(ItemId id, const u32 *quantity, int bagSlot, u32 slot) {
    const char *command = quantity ? "ItemCliMoveQuantity" : "ItemCliMove";
    const CInventory *player = Player(command);
    CItem *item = player ? Known(id, command) : nullptr;
    // More than the stack holds is refused here without a log line; a quantity equal to the stack
    // passes.
    if (!item || (quantity && *quantity > item->m_quantity))
        return FALSE;
    const CBag *bag = MoveTarget(player, item, bagSlot, slot);
    if (!bag)
        return FALSE;
    // The two messages differ in layout: the quantity stands between the item and the bag id,
    // which moves the bag id from field 2 to field 3.
    if (quantity)
        ItemMsgSend(MSG_MOVE_QUANTITY, {id, *quantity, bag->m_bagId, slot});
    else
        ItemMsgSend(MSG_MOVE, {id, bag->m_bagId, slot});
    return TRUE;
}

// Sends the item's message when it is known.
BOOL SendForItem(u32 msgId, ItemId id, const char *command, std::initializer_list<u32> fields) {
    if (!Known(id, command))
        return FALSE;
    ItemMsgSend(msgId, fields);
    return TRUE;
}

}  // namespace

BOOL ItemCliBookUse(ItemId item) {
    return SendForItem(MSG_BOOK_USE, item, __func__, {item});
}

BOOL ItemCliBookPlace(ItemId source, ItemId target, u32 page) {
    // The test stops at the first unknown item, so a refused command logs one line even when both
    // are gone.
    if (!Known(source, __func__) || !Known(target, __func__))
        return FALSE;
    ItemMsgSend(MSG_BOOK_PLACE, {source, target, page});
    return TRUE;
}

BOOL ItemCliMoveToStorage(ItemId item, u32 page, int bagSlot, u32 slot) {
    if (!Known(item, __func__))
        return FALSE;
    ASSERT(page < ITEM_STORAGE_PAGES);
    const CInventory *player = Player(__func__);
    if (!player)
        return FALSE;
    // Bag id 0 goes out when no particular bag is named, which -1 and ITEM_BAG_SLOTS both say. A
    // slot in range that holds no bag refuses the command instead, so that it is not mistaken for
    // that choice.
    u32 bagId = 0;
    if (bagSlot != -1 && bagSlot != (int)ITEM_BAG_SLOTS) {
        ASSERT(bagSlot >= 0);
        ASSERT(bagSlot < (int)ITEM_BAG_SLOTS);
        if (!player->m_bag[bagSlot])
            return FALSE;
        bagId = player->m_bag[bagSlot]->m_bagId;
    }
    ItemMsgSend(MSG_MOVE_TO_STORAGE, {item, page, bagId, slot});
    return TRUE;
}

BOOL ItemCliDestroy(ItemId item) {
    return SendForItem(MSG_DESTROY, item, __func__, {item});
}

BOOL ItemCliDyeMix(ItemId target, u32 dyeItemCount, const ItemId *dyeItems) {
    if (!Known(target, __func__))
        return FALSE;
    ASSERT(dyeItemCount > 0);
    ASSERT(dyeItemCount <= ITEM_DYE_MIX_MAX);
    // Every dye item is checked before the writer is made, so one missing item stops the whole mix
    // and no partial list is sent.
    for (u32 i = 0; i < dyeItemCount; ++i)
        if (!Known(dyeItems[i], __func__))
            return FALSE;
    // ItemMsgSend sets one word per field and cannot carry an array, so this message is written by
    // hand.
    WorldMsgWriter w(ItemMsgSendEntry(MSG_DYE_MIX));
    w.Set(1, target);
    w.SetArray(2, dyeItemCount, dyeItems);
    WorldSend(w.Record(), w.Bytes());
    return TRUE;
}

BOOL ItemCliBagEquip(ItemId bagItem, int bagSlot) {
    if (!BagItem(bagItem, false, __func__))
        return FALSE;
    // The slot travels one higher, which turns -1 into 0 and slot 0 into 1.
    ItemMsgSend(MSG_BAG_EQUIP, {bagItem, (u32)(bagSlot + 1)});
    return TRUE;
}

BOOL ItemCliDropOnItem(ItemId source, ItemId target) {
    if (!Known(source, __func__) || !Known(target, __func__))
        return FALSE;
    ItemMsgSend(MSG_DROP_ON_ITEM, {source, target});
    return TRUE;
}

BOOL ItemCliUseTome(ItemId item, u32 skill) {
    return SendForItem(MSG_USE_TOME, item, __func__, {item, skill});
}

BOOL ItemCliUse(ItemId item) {
    return SendForItem(MSG_USE, item, __func__, {item});
}

BOOL ItemCliMove(ItemId item, int bagSlot, u32 slot) {
    return Move(item, nullptr, bagSlot, slot);
}

BOOL ItemCliMoveQuantity(ItemId item, u32 quantity, int bagSlot, u32 slot) {
    return Move(item, &quantity, bagSlot, slot);
}

BOOL ItemCliAuxAcceptAll(int bagSlot) {
    // The slot is a parameter, but just the one auxiliary slot is accepted; any other returns
    // FALSE without a line.
    if (bagSlot != (int)ITEM_BAG_SLOT_AUX)
        return FALSE;
    const CInventory *player = Player(__func__);
    if (!player || !player->m_bag[ITEM_BAG_SLOT_AUX])
        return FALSE;
    ItemMsgSend(MSG_AUX_ACCEPT_ALL, {player->m_bag[ITEM_BAG_SLOT_AUX]->m_bagId});
    return TRUE;
}

BOOL ItemCliBagSlotDrop(int bagSlot, int value) {
    // Negative values are refused quietly before the assertion, which therefore guards the upper
    // end alone. The check also keeps the casts to u32 below from turning -1 into 0xffffffff.
    if (bagSlot < 0 || value < 0)
        return FALSE;
    ASSERT(bagSlot < (int)ITEM_BAG_SLOTS);
    const CInventory *player = Player(__func__);
    if (!player || !player->m_bag[bagSlot])
        return FALSE;
    ItemMsgSend(MSG_BAG_SLOT_DROP, {(u32)bagSlot, (u32)value});
    return TRUE;
}

BOOL ItemCliApplyToItem(u32 targetInventoryId, ItemId sourceItemId, ItemId targetItemId) {
    // A zero id is a caller's error and asserted, while an id that was valid but is now unknown is
    // an ordinary refusal below.
    ASSERT(targetInventoryId);
    ASSERT(sourceItemId);
    ASSERT(targetItemId);
    if (!ItemCliInventoryFind(targetInventoryId)) {
        LogMsg(LOG_TYPE_ERROR, "%s: inventory %u unknown, nothing sent", __func__, targetInventoryId);
        return FALSE;
    }
    if (!Known(sourceItemId, __func__) || !Known(targetItemId, __func__))
        return FALSE;
    ItemMsgSend(MSG_APPLY_TO_ITEM, {targetInventoryId, sourceItemId, targetItemId});
    return TRUE;
}

// This message names no item or inventory, so there is nothing to look up and no result to return.
void ItemCliSalvageAccept() {
    ItemMsgSend(MSG_SALVAGE_ACCEPT, {});
}

void ItemCliSendRefresh() {
    ItemMsgSend(MSG_REFRESH, {});
}

void ItemCliSalvageEnd() {
    ItemMsgSend(MSG_SALVAGE_END, {});
}

void ItemCliSalvageChoose(u32 choice) {
    ItemMsgSend(MSG_SALVAGE_CHOOSE, {choice});
}

void ItemCliMoveGold(u32 goldCarried, u32 goldStorage) {
    ItemMsgSend(MSG_MOVE_GOLD, {goldCarried, goldStorage});
}

BOOL ItemCliBagUnequip(ItemId bagItem, int bagSlot, u32 slot) {
    if (!BagItem(bagItem, true, __func__))
        return FALSE;
    const CInventory *player = Player(__func__);
    if (!player)
        return FALSE;
    ASSERT(bagSlot >= 0);
    ASSERT(bagSlot < (int)ITEM_BAG_SLOTS);
    const CBag *bag = player->m_bag[bagSlot];
    // Unlike a move to storage, an empty bag slot does not refuse: 0 takes the place of the bag
    // id. The item slot travels one higher, so slot 0 goes out as 1.
    ItemMsgSend(MSG_BAG_UNEQUIP, {bagItem, bag ? bag->m_bagId : 0, slot + 1});
    return TRUE;
}

BOOL ItemCliActivate(ItemId itemId) {
    ASSERT(itemId);
    return SendForItem(MSG_ACTIVATE, itemId, __func__, {itemId});
}

BOOL ItemCliUpgradeSelect(u32 value, ItemId upgradeItemId) {
    ASSERT(upgradeItemId);
    // Only the upgrade item is looked up; value goes into field 1 as the caller gave it.
    return SendForItem(MSG_UPGRADE_SELECT, upgradeItemId, __func__, {value, upgradeItemId});
}

BOOL ItemCliUpgradeTarget(u32 targetInventory, ItemId targetItemId) {
    ASSERT(targetItemId);
    // The inventory id is sent as given, without the lookup that ItemCliApplyToItem makes; the
    // item must be known.
    return SendForItem(MSG_UPGRADE_TARGET, targetItemId, __func__, {targetInventory, targetItemId});
}

void ItemCliUpgradeConfirm() {
    ItemMsgSend(MSG_UPGRADE_CONFIRM, {});
}

void ItemCliUpgradeFinish() {
    ItemMsgSend(MSG_UPGRADE_FINISH, {});
}

void ItemCliSetEquipColor(u32 equipSlot, u32 color) {
    // Both values come from the caller and not from the server, so they are asserted and there is
    // no refusal to report.
    ASSERT(equipSlot < ITEM_EQUIP_SLOTS);
    ASSERT(color < ITEM_COLORS);
    ItemMsgSend(MSG_SET_EQUIP_COLOR, {equipSlot, color});
}

BOOL ItemCliPvpItemCreate(u32 inventoryId, u32 pvpItemIndex, u32 unlockCount, const u32 *unlockId, u32 value,
                          u32 equipSlot, u32 flag) {
    if (!ItemCliInventoryFind(inventoryId)) {
        LogMsg(LOG_TYPE_ERROR, "%s: inventory %u unknown, nothing sent", __func__, inventoryId);
        return FALSE;
    }
    // Checked before the copy loop because unlocks has room for ITEM_UPGRADE_SLOTS elements and no
    // more.
    if (unlockCount > ITEM_UPGRADE_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "%s: %u unlocks, at most %u fit", __func__, unlockCount, ITEM_UPGRADE_SLOTS);
        return FALSE;
    }
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    // Here ITEM_EQUIP_SLOTS itself is allowed, the value that stands for no slot in the type
    // table.
    ASSERT(equipSlot <= ITEM_EQUIP_SLOTS);
    u16 unlocks[ITEM_UPGRADE_SLOTS];
    for (u32 index = 0; index < unlockCount; ++index) {
        ASSERT(unlockId[index] < ITEM_PVP_UNLOCK_COUNT);
        unlocks[index] = (u16)unlockId[index];
    }
    // The entry is kept because it is needed twice: by the writer and to locate field 4 in the
    // record. Field 4, the unlock array, is the one the writer leaves for the copy below.
    const MsgSendEntry *entry = ItemMsgSendEntry(MSG_PVP_ITEM_CREATE);
    WorldMsgWriter w(entry);
    w.Set(1, inventoryId);
    w.Set(2, pvpItemIndex);
    w.Set(3, unlockCount);
    w.Set(5, value);
    w.Set(6, equipSlot);
    w.Set(7, flag);
    // The writer places elements of four bytes; these travel as two.
    u32 record[WORLD_MSG_MAX_SEND_BYTES / 4];
    std::memcpy(record, w.Record(), w.Bytes());
    WorldMsgFieldPlace place;
    ASSERT(WorldMsgFieldLocate(entry->cmds, entry->count, 4, 0, &place));
    // Two unlocks take 4 bytes where the writer would have placed 8; with no unlocks nothing is
    // copied and the count in field 3 is 0.
    std::memcpy((u8 *)record + place.offset, unlocks, unlockCount * sizeof(u16));
    WorldSend(record, w.Bytes());
    return TRUE;
}
