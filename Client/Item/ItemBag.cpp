// What the item messages do to inventories, bags, equipment sets, gold and the carried item, and
// the UI messages each change posts. The user interface keeps its windows in step through these
// messages alone, so their order is part of each operation. A change the records cannot take is
// refused whole before anything moves.
#include "Client/Item/ItemBag.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Client/Item/ItemMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// RepostHand reports a carried item as shown in the main hand only when it has this type; carrying
// any other type posts nothing for the carried item itself.
constexpr u32 ITEM_TYPE_CARRIED_SHOWN = 6;
// The two values index the equipment bag's first two slots and also the pair stored in a set. They
// must stay 0 and 1, because the other hand is computed as 1 - slot.
constexpr u32 EQUIP_SLOT_MAIN = 0;
constexpr u32 EQUIP_SLOT_OFF = 1;

template <class T>
void Post(u32 id, const T &payload) {
    // The payload goes by address and is usually a temporary that ends with the calling statement,
    // so the pointer holds only for the length of this call.
    WorldUiPost(id, &payload);
}

bool IsBasic(const CBag *bag) {
    return bag->m_type == ITEM_BAG_TYPE_BASIC;
}
// This tests a range of type values, so a type numbered between BASIC and EXTRA counts as a slot
// bag too, and PutIn and TakeOutOf then post slot notices for it.
bool IsSlotBag(const CBag *bag) {
    return bag->m_type >= ITEM_BAG_TYPE_BASIC && bag->m_type <= ITEM_BAG_TYPE_EXTRA;
}
void ClearInventoryFlag(CItem *item) {
    item->m_flagsInternal &= (u8)~ITEM_FLAG_INTERNAL_INVENTORY;
}
// Returns a reference to the stored pointer, so RewriteSet can assign through it. The set index is
// not checked here; it must be below ITEM_PLAYER_EQUIP_SETS.
CItem *&SetEntry(CInventory *inv, u32 set, u32 pos) {
    return pos == 0 ? inv->m_equipSet[set].main : inv->m_equipSet[set].offhand;
}

// ---- equipment sets
void RepostHand(const CInventory *inv, u32 equipSlot) {
    // Tells the user interface about a hand again, with visibility worked out afresh. PutIn and
    // TakeOutOf call it for the opposite hand after one hand changed, and ItemBagSetCarried calls
    // it for both. An empty hand or a missing equipment bag skips the first message.
    const CBag *equip = inv->m_bagEquip;
    if (CItem *item = equip ? equip->GetItem(equipSlot) : nullptr)
        Post(UI_MSG_ITEM_EQUIP_SHOW,
             WorldItemEquipShow{inv->m_id, item->m_id, equipSlot, (u32)ItemCliIsEquipVisible(inv, equipSlot, item)});
    // Posted after the equipped item's message, so that for the main hand the carried item is the
    // last one reported, and reported as visible.
    if (equipSlot == EQUIP_SLOT_MAIN && inv->m_carried && inv->m_carried->GetType() == ITEM_TYPE_CARRIED_SHOWN)
        Post(UI_MSG_ITEM_EQUIP_SHOW, WorldItemEquipShow{inv->m_id, inv->m_carried->m_id, EQUIP_SLOT_MAIN, 1});
}

// Makes a set hold the given pair, where null empties a position. Positions that already hold the
// right item are skipped, and inventories with bit 0 of m_notPlayer set keep no sets at all.
void RewriteSet(CInventory *inv, u32 set, CItem *mainItem, CItem *offItem) {
    if (inv->m_notPlayer & 1)
        return;
    CItem *pair[2] = {mainItem, offItem};
    for (u32 pos = 0; pos < 2; ++pos) {
        CItem *&stored = SetEntry(inv, set, pos);
        if (pair[pos] == stored)
            continue;
        if (CItem *old = stored) {
            // The mask has one bit per set: an item in sets 0 and 2 has 5, and leaving set 2
            // clears bit value 4 and gives 1. The message carries the mask after the change.
            old->m_equipSets &= (u8)~(1u << set);
            Post(UI_MSG_ITEM_EQUIP_SET_SLOT, WorldItemEquipSetSlot{inv->m_id, old->m_id, old->m_equipSets});
        }
        if (CItem *item = pair[pos]) {
            item->m_equipSets |= (u8)(1u << set);
            Post(UI_MSG_ITEM_EQUIP_SET_SLOT, WorldItemEquipSetSlot{inv->m_id, item->m_id, item->m_equipSets});
        }
        stored = pair[pos];
    }
    // Sent once both positions are stored, and sent even if neither of them changed.
    Post(UI_MSG_ITEM_EQUIP_SET_ITEMS, WorldItemEquipSet{inv->m_id, set});
}

// Copies what the two hands now hold into the current set, so that set follows the equipment bag
// while the others stay as they were. A bag with fewer than two slots has no pair to copy.
void RefreshActiveSet(CInventory *inv, const CBag *equip) {
    if ((inv->m_notPlayer & 1) || equip->m_items.size() < 2)
        return;
    RewriteSet(inv, inv->m_equipSetCurr, equip->m_items[0], equip->m_items[1]);
}

// Takes the item out of each set its mask names. The position comes from the item's type, not from
// a search of the sets, and a type that belongs to neither hand leaves the sets alone.
void LeaveSets(CInventory *inv, CItem *item) {
    if (inv->m_notPlayer & 1)
        return;
    const u32 pos = ItemTypeGetEquipSlot(item->GetType());
    if (pos > EQUIP_SLOT_OFF)
        return;
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(item->m_equipSets & ITEM_EQUIP_SET_MASK & (1u << set)))
            continue;
        // The other hand's item stays in the set. For a main-hand item, pos is 0, so the off-hand
        // entry is kept and the set is rewritten as {null, keep}.
        CItem *keep = SetEntry(inv, set, 1 - pos);
        RewriteSet(inv, set, pos == 0 ? nullptr : keep, pos == 0 ? keep : nullptr);
    }
}

// ---- slots
bool LiesInSlot(const CItem *item) {
    // An item lies in a slot when it names a container, carries the inventory flag and the slot
    // points back at it. After ItemsLeave the flag is gone while container and slot remain; such a
    // stale place does not count.
    const CBag *bag = item->m_container;
    return bag && item->IsInInventory() && bag->GetItem(item->m_slot) == item;
}

// The caller has already checked the bag and slot and has taken the item out of any slot it lay
// in. The entry is overwritten without a look, so it must be empty.
void PutIn(CInventory *inv, CItem *item, CBag *bag, u32 slot) {
    // The item may still occupy a slot of a detached bag. That slot has to be given up before the
    // inventory flag is set below, because ItemBagDropStaleSlot leaves flagged items alone.
    ItemBagDropStaleSlot(item);
    bag->m_items[slot] = item;
    ++bag->m_itemCount;
    item->m_flagsInternal |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_container = bag;
    item->m_slot = (u8)slot;
    const bool hand = bag->m_type == ITEM_BAG_TYPE_EQUIP && slot <= EQUIP_SLOT_OFF;
    if (bag->m_type == ITEM_BAG_TYPE_EQUIP) {
        Post(UI_MSG_ITEM_EQUIP_SHOW,
             WorldItemEquipShow{inv->m_id, item->m_id, slot, (u32)ItemCliIsEquipVisible(inv, slot, item)});
        // Changing one hand can change how the other is shown: slot 0 reposts slot 1, and slot 1
        // reposts slot 0.
        if (hand)
            RepostHand(inv, 1 - slot);
    } else if (IsSlotBag(bag)) {
        Post(UI_MSG_ITEM_ADDED, WorldItemSlotNotice{inv->m_id, item->m_id, bag->m_slot, slot});
    }
    // The set is refreshed last, so its messages follow those about the hands.
    if (hand)
        RefreshActiveSet(inv, bag);
}

// The item lies in its container's slot.
void TakeOutOf(CInventory *inv, CItem *item) {
    // Bag and slot are read first, since the item's own links are cleared before the messages that
    // need them are posted.
    CBag *bag = item->m_container;
    const u32 slot = item->m_slot;
    bag->m_items[slot] = nullptr;
    --bag->m_itemCount;
    ClearInventoryFlag(item);
    item->m_container = nullptr;
    item->m_slot = 0;
    const bool hand = bag->m_type == ITEM_BAG_TYPE_EQUIP && slot <= EQUIP_SLOT_OFF;
    if (bag->m_type == ITEM_BAG_TYPE_EQUIP) {
        Post(UI_MSG_ITEM_UNEQUIPPED, WorldItemUnequipped{inv->m_id, item->m_id, slot});
        if (hand)
            RepostHand(inv, 1 - slot);
    }
    // An equipment slot posts both messages: first the item as unequipped, then its slot as
    // cleared.
    if (IsSlotBag(bag) || bag->m_type == ITEM_BAG_TYPE_EQUIP)
        Post(UI_MSG_ITEM_SLOT_CLEARED, WorldItemSlotNotice{inv->m_id, item->m_id, bag->m_slot, slot});
    // This updates the current set alone. Callers that want the item out of the other sets as well
    // call LeaveSets themselves.
    if (hand)
        RefreshActiveSet(inv, bag);
}

// Returns the reason for a refusal, or null if the slot can take the item. A slot held by the
// mover counts as free, because the mover is taken out before it is put in; with a null mover the
// slot must be empty.
const char *CheckTarget(const CBag *bag, u32 slot, const CItem *mover) {
    if (!bag)
        return "unknown bag";
    if (slot >= bag->m_items.size())
        return "slot out of range";
    if (bag->m_items[slot] && bag->m_items[slot] != mover)
        return "slot taken";
    return nullptr;
}

// ---- bags
void AnnounceDetached(const CInventory *inv, const CBag *bag) {
    // The cleared slots are announced before the bag itself, using the bag's own slot number, so
    // this must run while that number still names the place the bag is leaving.
    for (u32 slot = 0; slot < bag->m_items.size(); ++slot)
        if (const CItem *item = bag->m_items[slot])
            Post(UI_MSG_ITEM_SLOT_CLEARED, WorldItemSlotNotice{inv->m_id, item->m_id, bag->m_slot, slot});
    Post(UI_MSG_ITEM_BAG_DETACHED, WorldItemBagSlot{inv->m_id, bag->m_slot});
}

// The bag's items leave the inventory and its sets; they keep their slots until they move.
void ItemsLeave(CInventory *inv, CBag *bag) {
    for (CItem *item : bag->m_items) {
        if (!item)
            continue;
        // Without the flag the item no longer lies in a slot for LiesInSlot, though the bag still
        // points at it. A later PutIn or ItemBagDropStaleSlot frees the entry and corrects the
        // count.
        ClearInventoryFlag(item);
        LeaveSets(inv, item);
    }
}

// A bag item that is no longer a bag is no longer in the inventory either, unless it lies in a slot.
void ReleaseBagItem(CBag *bag) {
    CItem *item = bag->m_item;
    if (!item)
        return;
    // The item's side is cut only if it still names this bag, so a link to another bag survives.
    if (item->m_bag == bag) {
        item->m_bag = nullptr;
        if (!item->m_container)
            ClearInventoryFlag(item);
    }
    bag->m_item = nullptr;
}

// Attachment needs both directions: the bag names the inventory, and the inventory holds the bag
// in the place for its type. The slot is tested before it is used as an index, because
// BagSlotOfType can yield ITEM_BAG_SLOTS.
bool IsAttached(const CBag *bag) {
    const CInventory *inv = bag->m_inventory;
    if (!inv)
        return false;
    if (bag->m_type == ITEM_BAG_TYPE_EQUIP)
        return inv->m_bagEquip == bag;
    return bag->m_slot < ITEM_BAG_SLOTS && inv->m_bag[bag->m_slot] == bag;
}

// Takes an attached bag out of its inventory as the server's removal does.
void Detach(CInventory *inv, CBag *bag) {
    // The bag keeps its slot number and inventory until the end, since clearing the inventory's
    // entry and posting the messages both rely on them. The bag object itself is not freed here.
    ReleaseBagItem(bag);
    ItemsLeave(inv, bag);
    if (bag->m_type == ITEM_BAG_TYPE_EQUIP)
        inv->m_bagEquip = nullptr;
    else
        inv->m_bag[bag->m_slot] = nullptr;
    // Balances the increment ItemBagCreate makes when it attaches a storage bag.
    if (bag->m_type == ITEM_BAG_TYPE_STORAGE)
        --inv->m_storagePages;
    // Other bag types leave without a bag message; for them, only changes to equipment sets are
    // posted.
    if (IsBasic(bag))
        AnnounceDetached(inv, bag);
    bag->m_inventory = nullptr;
}

// AUX and EXTRA bags have fixed places and ignore the given slot. ITEM_BAG_SLOTS, one past the
// last place, means no place in m_bag; equipment bags get it too, as they hang on m_bagEquip
// instead.
u32 BagSlotOfType(u32 type, u32 slot) {
    switch (type) {
    case ITEM_BAG_TYPE_BASIC:
    case ITEM_BAG_TYPE_STORAGE: return slot;
    case ITEM_BAG_TYPE_AUX: return ITEM_BAG_SLOT_AUX;
    case ITEM_BAG_TYPE_EXTRA: return ITEM_BAG_SLOT_EXTRA;
    default: return ITEM_BAG_SLOTS;
    }
}

// The spec record: a count, then entries of seven words.
constexpr unsigned SPEC_ENTRY_WORDS = 7;
// Words are read and written as little-endian bytes, whatever the host's order. Entry i starts at
// word 1 + 7 * i, so entry 1 starts at word 8, which is byte 32.
u32 SpecWord(const ItemEquipSpec &spec, unsigned word) {
    return LoadU32Le(spec.record + 4 * word);
}
void SpecSetWord(ItemEquipSpec &spec, unsigned word, u32 value) {
    StoreU32Le(spec.record + 4 * word, value);
}

}  // namespace

// ---- items -------------------------------------------------------------------------------------------
void ItemBagDropStaleSlot(CItem *item) {
    CBag *bag = item->m_container;
    // Items with the inventory flag are left untouched, because their slot is live and leaving it
    // needs the messages of TakeOutOf. A stale slot is given up silently.
    if (!bag || item->IsInInventory())
        return;
    if (bag->GetItem(item->m_slot) == item) {
        bag->m_items[item->m_slot] = nullptr;
        --bag->m_itemCount;
    }
    item->m_container = nullptr;
    item->m_slot = 0;
}

void ItemBagItemUnlink(CItem *item) {
    // An item in an attached bag leaves with the usual messages. In a bag without an inventory
    // there is nobody to name in a message, so the steps below clear its slot silently.
    if (LiesInSlot(item) && item->m_container->m_inventory) {
        CInventory *inv = item->m_container->m_inventory;
        TakeOutOf(inv, item);
        LeaveSets(inv, item);
    }
    if (item->m_bag)
        ReleaseBagItem(item->m_bag);
    // The flag has to go first, or ItemBagDropStaleSlot would take the slot for a live one and
    // keep it.
    ClearInventoryFlag(item);
    ItemBagDropStaleSlot(item);
    // A set takes any item and a hand any item; they forget it without a message.
    for (auto &[id, inv] : ItemCliGetContext()->inventoryTable) {
        if (inv->m_carried == item)
            inv->m_carried = nullptr;
        for (ItemEquipPair &pair : inv->m_equipSet) {
            if (pair.main == item)
                pair.main = nullptr;
            if (pair.offhand == item)
                pair.offhand = nullptr;
        }
    }
}

// ---- inventories -------------------------------------------------------------------------------------
const char *ItemBagInventoryCreate(u32 id, BOOL notPlayer) {
    if (ItemCliInventoryFind(id))
        return "inventory exists";
    ItemCliInventoryCreate(id, notPlayer);
    return nullptr;
}

const char *ItemBagInventoryRemove(u32 id) {
    CInventory *inv = ItemCliInventoryFind(id);
    if (!inv)
        return "unknown inventory";
    // Items serving as bags are let go before the inventory is destroyed, so they no longer count
    // as bags in use.
    for (CBag *bag : inv->m_bag)
        if (bag)
            ReleaseBagItem(bag);
    ItemCliInventoryDestroy(inv);
    return nullptr;
}

// ---- bags --------------------------------------------------------------------------------------------
const char *ItemBagCreate(u32 invId, u32 type, u32 slotArg, u32 bagId, u32 slotCount, u32 bagItemId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    const u32 slot = BagSlotOfType(type, slotArg);
    CBag *old = ItemCliBagFind(bagId);
    // The bag that already has this id does not block its own place, because it is about to be
    // replaced. These refusals come before the old bag is touched.
    if (type == ITEM_BAG_TYPE_EQUIP && inv->m_bagEquip && inv->m_bagEquip != old)
        return "equipment bag taken";
    if (type != ITEM_BAG_TYPE_EQUIP && slot < ITEM_BAG_SLOTS && inv->m_bag[slot] && inv->m_bag[slot] != old)
        return "bag slot taken";
    if (old) {
        // A bag id made again while attached leaves its inventory as a removal would.
        if (IsAttached(old))
            Detach(old->m_inventory, old);
        // After Detach this finds nothing to do; it matters for an old bag that was not attached
        // but still had its item.
        ReleaseBagItem(old);
        ItemCliBagFree(old);
    }
    CBag *bag = ItemCliBagAlloc(bagId);
    bag->m_type = type;
    bag->m_slot = slot;
    bag->m_items.assign(slotCount, nullptr);
    bag->m_itemCount = 0;
    if (CItem *item = ItemCliFind(bagItemId)) {
        // An item can serve one bag at a time, so its former bag lets it go first. That may clear
        // the inventory flag, which is why the flag is set again afterwards.
        if (item->m_bag)
            ReleaseBagItem(item->m_bag);
        bag->m_item = item;
        item->m_bag = bag;
        item->m_flagsInternal |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    if (type == ITEM_BAG_TYPE_EQUIP) {
        inv->m_bagEquip = bag;
    } else if (slot < ITEM_BAG_SLOTS) {
        inv->m_bag[slot] = bag;
        if (type == ITEM_BAG_TYPE_STORAGE)
            ++inv->m_storagePages;
    } else {
        return nullptr;  // a bag of no known type stays detached
    }
    // Set only once the inventory holds the bag, so that IsAttached is true for it from here on.
    bag->m_inventory = inv;
    if (IsBasic(bag)) {
        // Only basic bags are announced. The last field is 0 when the bag has no item of its own.
        Post(UI_MSG_ITEM_BAG_CHANGED, WorldItemBagChanged{inv->m_id, slot, bag->m_item ? bag->m_item->m_id : 0});
        for (u32 i = 0; i < bag->m_items.size(); ++i)
            if (bag->m_items[i])
                Post(UI_MSG_ITEM_ADDED, WorldItemSlotNotice{inv->m_id, bag->m_items[i]->m_id, slot, i});
    }
    return nullptr;
}

const char *ItemBagUseAsBasic(u32 invId, u32 bagSlot, u32 bagId, u32 slotCount, u32 itemId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CItem *item = ItemCliFind(itemId);
    if (!inv)
        return "unknown inventory";
    if (!item)
        return "unknown item";
    if (bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
        return "bag slot out of range";
    // ItemBagCreate tests the place again, but its refusal would come after the item had left its
    // slot and sets. Testing here keeps a refused request free of changes.
    CBag *old = ItemCliBagFind(bagId);
    if (inv->m_bag[bagSlot] && inv->m_bag[bagSlot] != old)
        return "bag slot taken";
    if (LiesInSlot(item))
        TakeOutOf(inv, item);
    LeaveSets(inv, item);
    return ItemBagCreate(invId, ITEM_BAG_TYPE_BASIC, bagSlot, bagId, slotCount, itemId);
}

const char *ItemBagPutBack(u32 invId, u32 itemId, u32 targetBagId, u32 slot) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CItem *item = ItemCliFind(itemId);
    if (!inv)
        return "unknown inventory";
    if (!item)
        return "unknown item";
    CBag *bag = item->m_bag;
    // The bag must be held by this very inventory at the slot it claims. The slot is range-checked
    // before it indexes m_bag.
    if (!bag || !IsBasic(bag) || bag->m_slot > ITEM_BAG_SLOT_BASIC_LAST || bag->m_inventory != inv ||
        inv->m_bag[bag->m_slot] != bag)
        return "item is no basic bag";
    CBag *target = ItemCliBagFind(targetBagId);
    // The item cannot be stored in the bag it provides, since that bag is leaving the inventory.
    if (target == bag)
        return "bag into itself";
    if (const char *why = CheckTarget(target, slot, nullptr))
        return why;
    inv->m_bag[bag->m_slot] = nullptr;
    // Whatever it still holds leaves the inventory with it.
    ItemsLeave(inv, bag);
    AnnounceDetached(inv, bag);
    bag->m_inventory = nullptr;
    bag->m_item = nullptr;
    item->m_bag = nullptr;
    // Flag and bag link are cleared before the stale slot is dropped, and PutIn then sets the flag
    // anew. The user interface hears of the detached bag before it hears of the item in its new
    // slot.
    ClearInventoryFlag(item);
    ItemBagDropStaleSlot(item);
    PutIn(inv, item, target, slot);
    return nullptr;
}

const char *ItemBagRemove(u32 invId, u32 bagId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CBag *bag = ItemCliBagFind(bagId);
    if (!inv)
        return "unknown inventory";
    if (!bag)
        return "unknown bag";
    if (bag->m_inventory != inv || !IsAttached(bag))
        return "bag not attached";
    Detach(inv, bag);
    return nullptr;
}

const char *ItemBagCompact(u32 invId, u32 bagId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CBag *bag = ItemCliBagFind(bagId);
    if (!inv)
        return "unknown inventory";
    if (!bag)
        return "unknown bag";
    // Closes the gaps and keeps the order: {A, -, B, -, C} becomes {A, B, C, -, -} with slots 0, 1
    // and 2. The item count does not change.
    u32 to = 0;
    for (u32 from = 0; from < bag->m_items.size(); ++from) {
        CItem *item = bag->m_items[from];
        if (!item)
            continue;
        // Emptied before the item is written back, so that an item already in its right place,
        // where from equals to, is not lost.
        bag->m_items[from] = nullptr;
        bag->m_items[to] = item;
        item->m_slot = (u8)to++;
    }
    if (IsBasic(bag))
        Post(UI_MSG_ITEM_BAG_UPDATE, WorldItemBagSlot{inv->m_id, bag->m_slot});
    return nullptr;
}

const char *ItemBagResize(u32 invId, u32 bagId, u32 slotCount) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CBag *bag = ItemCliBagFind(bagId);
    if (!inv)
        return "unknown inventory";
    if (!bag)
        return "unknown bag";
    // The dropped slots are emptied first, so that no item lies outside its bag.
    for (u32 slot = slotCount; slot < bag->m_items.size(); ++slot) {
        // An item in a live slot leaves with messages, a stale one silently. Shrinking from 10
        // slots to 8 empties slots 8 and 9; growing skips the loop and adds empty slots.
        CItem *item = bag->m_items[slot];
        if (item && LiesInSlot(item))
            TakeOutOf(inv, item);
        else if (item)
            ItemBagDropStaleSlot(item);
    }
    bag->m_items.resize(slotCount, nullptr);
    Post(UI_MSG_ITEM_BAG_SIZE, WorldItemBagSize{inv->m_id, bag->m_slot, slotCount});
    return nullptr;
}

const char *ItemBagPut(u32 invId, u32 itemId, u32 bagId, u32 slot) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CItem *item = ItemCliFind(itemId);
    if (!inv)
        return "unknown inventory";
    if (!item)
        return "unknown item";
    // Only an item without a live slot may be put; one that still has a stale slot passes, and
    // PutIn frees that slot.
    if (LiesInSlot(item))
        return "item already in a slot";
    if (item->m_bag)
        return "item is a bag in use";
    CBag *bag = ItemCliBagFind(bagId);
    if (const char *why = CheckTarget(bag, slot, nullptr))
        return why;
    PutIn(inv, item, bag, slot);
    return nullptr;
}

const char *ItemBagMove(u32 invId, u32 itemId, u32 bagId, u32 slot) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CItem *item = ItemCliFind(itemId);
    if (!inv)
        return "unknown inventory";
    if (!item)
        return "unknown item";
    if (item->m_bag)
        return "item is a bag in use";
    CBag *target = ItemCliBagFind(bagId);
    const bool inSlot = LiesInSlot(item);
    // The mover may be given its own slot again only if it lies there. A stale item gets no such
    // exception, because TakeOutOf is not run for it.
    if (const char *why = CheckTarget(target, slot, inSlot ? item : nullptr))
        return why;
    if (inSlot)
        TakeOutOf(inv, item);
    PutIn(inv, item, target, slot);
    // Storage ends membership in the sets the item's mask still names. Moving to another kind of
    // bag keeps it in the sets that are not current.
    if (target->m_type == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(inv, item);
    return nullptr;
}

const char *ItemBagExchange(u32 invId, u32 id1, u32 id2) {
    CInventory *inv = ItemCliInventoryFind(invId);
    CItem *item1 = ItemCliFind(id1);
    CItem *item2 = ItemCliFind(id2);
    if (!inv)
        return "unknown inventory";
    if (!item1 || !item2)
        return "unknown item";
    if (item1 == item2 || !LiesInSlot(item1) || !LiesInSlot(item2))
        return "item not in a slot";
    // Both places are noted before the items are taken out, as TakeOutOf clears them.
    CBag *bag1 = item1->m_container, *bag2 = item2->m_container;
    const u32 slot1 = item1->m_slot, slot2 = item2->m_slot;
    // The second item goes to the first item's bag, so it is the one to leave its sets if that bag
    // is storage; the next test is the mirror case.
    if (bag1->m_type == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(inv, item2);
    if (bag2->m_type == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(inv, item1);
    // Both slots are emptied before either is filled, because PutIn expects an empty slot.
    TakeOutOf(inv, item1);
    TakeOutOf(inv, item2);
    PutIn(inv, item1, bag2, slot2);
    PutIn(inv, item2, bag1, slot1);
    return nullptr;
}

const char *ItemBagSwapBasic(u32 invId, u32 slot1, u32 slot2) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST)
        return "bag slot out of range";
    if (slot1 == slot2)
        return nullptr;
    // Either slot may be empty.
    std::swap(inv->m_bag[slot1], inv->m_bag[slot2]);
    // The bag's slot number must follow the swap, since IsAttached looks the bag up by it. The
    // items need no change, as their slots are counted within the bag.
    if (inv->m_bag[slot1])
        inv->m_bag[slot1]->m_slot = slot1;
    if (inv->m_bag[slot2])
        inv->m_bag[slot2]->m_slot = slot2;
    Post(UI_MSG_ITEM_SLOTS_SWAPPED, WorldItemSlotsSwapped{inv->m_id, slot1, slot2});
    return nullptr;
}

const char *ItemBagTakeOut(u32 invId, u32 itemId) {
    CItem *item = ItemCliFind(itemId);
    // An unknown item is accepted as already gone, even before the inventory is looked up.
    if (!item)
        return nullptr;
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    if (!LiesInSlot(item))
        return "item not in a slot";
    TakeOutOf(inv, item);
    LeaveSets(inv, item);
    return nullptr;
}

const char *ItemBagSetCarried(u32 invId, u32 itemId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    // An id that names no item clears the carried item. Both hands are then reposted, as what is
    // carried can change what they show.
    inv->m_carried = ItemCliFind(itemId);
    RepostHand(inv, EQUIP_SLOT_MAIN);
    RepostHand(inv, EQUIP_SLOT_OFF);
    return nullptr;
}

const char *ItemBagGold(u32 invId, u32 change, BOOL storage) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    u32 &gold = storage ? inv->m_goldStorage : inv->m_gold;
    // The sum wraps in 32 bits, so a decrease can be passed as a two's complement value: 100 plus
    // 0xFFFFFFF6 gives 90. The message carries the new total, not the change.
    gold += change;
    Post(storage ? UI_MSG_ITEM_GOLD_STORAGE : UI_MSG_ITEM_GOLD, WorldItemGold{inv->m_id, gold});
    return nullptr;
}

const char *ItemBagSetWeapons(u32 invId, u32 set, u32 mainItem, u32 offItem) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        return "set out of range";
    // An id that names no item empties that hand of the set.
    RewriteSet(inv, set, ItemCliFind(mainItem), ItemCliFind(offItem));
    return nullptr;
}

const char *ItemBagChooseSet(u32 invId, u32 set) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return "unknown inventory";
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        return "set out of range";
    if ((inv->m_notPlayer & 1) || set == inv->m_equipSetCurr)
        return nullptr;
    // No item moves here. Later changes to the hands are recorded in the new set, earlier ones
    // stay in the old, so the choice must come before the moves that belong to it.
    inv->m_equipSetCurr = set;
    Post(UI_MSG_ITEM_EQUIP_SET, WorldItemEquipSet{inv->m_id, set});
    return nullptr;
}

void ItemBagEquipSpecSet(u32 invId, u32 count, const ItemEquipSpecEntry *entries) {
    CInventory *inv = ItemCliInventoryFind(invId);
    // The record exists only after ItemCliRequestEquipSpec, so data for an inventory that never
    // asked is dropped.
    if (!inv || !inv->m_equipSpec)
        return;
    ItemEquipSpec &spec = *inv->m_equipSpec;
    count = std::min(count, ITEM_EQUIP_SPEC_ENTRIES);
    SpecSetWord(spec, 0, count);
    for (u32 i = 0; i < count; ++i) {
        const ItemEquipSpecEntry &e = entries[i];
        // Within an entry, word 0 is the slot, 1 the pvpItem value, 2 the unlock count, unlocks
        // start at 3, and word 6 is the value. Entries and unlocks not written here keep their old
        // words, so readers must go by the counts.
        const unsigned base = 1 + i * SPEC_ENTRY_WORDS;
        SpecSetWord(spec, base, e.equipSlot);
        SpecSetWord(spec, base + 1, e.pvpItem);
        SpecSetWord(spec, base + 2, e.unlockCount);
        for (u32 u = 0; u < e.unlockCount && u < ITEM_UPGRADE_SLOTS; ++u)
            SpecSetWord(spec, base + 3 + u, e.unlock[u]);
        SpecSetWord(spec, base + 6, e.value);
    }
    spec.state = 1;
    Post(UI_MSG_ITEM_EQUIP_SPEC, inv->m_id);
}

BOOL ItemCliRequestEquipSpec(u32 invId) {
    CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return FALSE;
    if (!inv->m_equipSpec)
        inv->m_equipSpec = std::make_unique<ItemEquipSpec>();
    // State 0 means the answer is still awaited, though words from an earlier answer remain. The
    // record is made and marked before the request is sent, so that ItemBagEquipSpecSet finds it.
    inv->m_equipSpec->state = 0;
    ItemMsgSendEquipSpecRequest(invId);
    return TRUE;
}

// ---- queries -----------------------------------------------------------------------------------------
u32 ItemCliGetSlot(u32 id) {
    const CItem *item = ItemCliFind(id);
    // 0 also stands for an unknown item, so it does not prove that the item is in the first slot.
    return item ? item->m_slot : 0;
}

BOOL ItemCliIsInInventory(u32 id) {
    const CItem *item = ItemCliFind(id);
    // This reads the flag alone: an item in use as a bag counts as in the inventory without lying
    // in a slot.
    return item && item->IsInInventory();
}

u32 ItemCliGetOwner(u32 id) {
    const CItem *item = ItemCliFind(id);
    const CInventory *inv = item ? item->GetInventory() : nullptr;
    return inv ? inv->m_id : 0;
}

namespace {
const CBag *PlayerBag(int bagSlot) {
    const CInventory *player = ItemCliGetContext()->playerInventory;
    // The sign is tested before the index is used, and no player inventory gives null. The callers
    // turn null into 0, so a missing bag looks like an empty one.
    if (bagSlot < 0 || bagSlot >= (int)ITEM_BAG_SLOTS || !player)
        return nullptr;
    return player->m_bag[bagSlot];
}
}  // namespace

u32 ItemCliBagGetId(int bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    return bag ? bag->m_bagId : 0;
}

u32 ItemCliBagGetItemCount(int bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    return bag ? bag->m_itemCount : 0;
}

u32 ItemCliBagGetSlotCount(int bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    return bag ? (u32)bag->m_items.size() : 0;
}

BOOL ItemBagGetEquipSpec(u32 invId, u32 *count, ItemEquipSpecEntry *entries, BOOL *complete) {
    const CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv || !inv->m_equipSpec)
        return FALSE;
    const ItemEquipSpec &spec = *inv->m_equipSpec;
    *count = SpecWord(spec, 0);
    // Fills ITEM_EQUIP_SPEC_ENTRIES entries whatever the count says, so the caller's array must
    // have room for that many.
    for (u32 i = 0; i < ITEM_EQUIP_SPEC_ENTRIES; ++i) {
        const unsigned base = 1 + i * SPEC_ENTRY_WORDS;
        ItemEquipSpecEntry &e = entries[i];
        e.equipSlot = SpecWord(spec, base);
        e.pvpItem = SpecWord(spec, base + 1);
        e.unlockCount = SpecWord(spec, base + 2);
        for (u32 u = 0; u < ITEM_UPGRADE_SLOTS; ++u)
            e.unlock[u] = SpecWord(spec, base + 3 + u);
        e.value = SpecWord(spec, base + 6);
    }
    *complete = spec.state == 1;
    return TRUE;
}

// The active output is the inventory's current set number, not whether the set asked for is
// active. On FALSE the outputs are left unwritten.
BOOL ItemBagGetSet(u32 invId, u32 set, u32 *mainItem, u32 *offItem, u32 *active) {
    const CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv || set >= ITEM_PLAYER_EQUIP_SETS)
        return FALSE;
    *mainItem = inv->m_equipSet[set].main ? inv->m_equipSet[set].main->m_id : 0;
    *offItem = inv->m_equipSet[set].offhand ? inv->m_equipSet[set].offhand->m_id : 0;
    *active = inv->m_equipSetCurr;
    return TRUE;
}

u32 ItemBagGetSetMask(u32 id) {
    const CItem *item = ItemCliFind(id);
    return item ? item->m_equipSets : 0;
}

u32 ItemBagGetCarried(u32 invId) {
    const CInventory *inv = ItemCliInventoryFind(invId);
    return inv && inv->m_carried ? inv->m_carried->m_id : 0;
}

BOOL ItemBagGetGold(u32 invId, u32 *gold, u32 *storage) {
    const CInventory *inv = ItemCliInventoryFind(invId);
    if (!inv)
        return FALSE;
    *gold = inv->m_gold;
    *storage = inv->m_goldStorage;
    return TRUE;
}

// Checks the links from items, bags and inventories in turn and changes nothing. It holds between
// operations; in the middle of one, links may be half made.
BOOL ItemBagCheckInvariants() {
    const ItemCliContext *c = ItemCliGetContext();
    for (u32 id = 0; id < c->m_itemArray.size(); ++id) {
        const CItem *item = c->m_itemArray[id];
        if (!item)
            continue;
        if (item->m_id != id)
            return FALSE;
        // A flagged item needs a reason to be flagged: it serves as a bag or lies in a slot. A
        // stale item has no flag and passes here, but its slot must still point back at it.
        if (item->IsInInventory() && !item->m_bag && !LiesInSlot(item))
            return FALSE;
        if (item->m_container && item->m_container->GetItem(item->m_slot) != item)
            return FALSE;
        if (item->m_bag && item->m_bag->m_item != item)
            return FALSE;
    }
    for (const CBag *bag : c->m_bagArray) {
        if (!bag)
            continue;
        u32 count = 0;
        for (u32 slot = 0; slot < bag->m_items.size(); ++slot) {
            const CItem *item = bag->m_items[slot];
            if (!item)
                continue;
            ++count;
            if (ItemCliFind(item->m_id) != item || item->m_container != bag || item->m_slot != slot)
                return FALSE;
        }
        // Stale items of a detached bag count as well, as they give up their entry only when
        // ItemBagDropStaleSlot runs.
        if (count != bag->m_itemCount)
            return FALSE;
        if (bag->m_item && bag->m_item->m_bag != bag)
            return FALSE;
        if (bag->m_inventory && !IsAttached(bag))
            return FALSE;
    }
    for (const auto &[id, inv] : c->inventoryTable) {
        for (u32 slot = 0; slot < ITEM_BAG_SLOTS; ++slot) {
            const CBag *bag = inv->m_bag[slot];
            // An equipment bag belongs in m_bagEquip and must not appear among the numbered
            // places.
            if (bag && (bag->m_inventory != inv.get() || bag->m_slot != slot || bag->m_type == ITEM_BAG_TYPE_EQUIP))
                return FALSE;
        }
        if (inv->m_bagEquip && inv->m_bagEquip->m_inventory != inv.get())
            return FALSE;
    }
    return TRUE;
}
