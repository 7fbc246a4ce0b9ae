// The item entries of Client/World's table, answered from the item records.
#include "Base/Rtl/Log.h"
#include "Client/Item/ItemCliInt.h"

using ItemClient::CItem;

namespace {

// The 0 returned for an unknown item is also a real item type, so a caller that must tell the two
// apart asks Validate.
u32 GetType(u32 item) {
    const CItem *found = ItemCliFind(item);
    return found ? found->m_data.m_type : 0;
}

BOOL Validate(u32 item) {
    return ItemCliFind(item) != nullptr;
}

// The answer is built in the item's own m_world, so the pointer is good only while the item lives,
// and the next call for the same item overwrites what it points to.
const ItemCliData *GetData(u32 item) {
    CItem *found = ItemCliFind(item);
    if (!found) {
        LogMsg(LOG_TYPE_ERROR, "Item %u unknown: no data", item);
        return nullptr;
    }
    const ItemData &d = found->m_data;
    // The second word packs the type in bits 0-7, the material in 8-15 and the dye from bit 16 up:
    // type 12, material 3 and dye 5 give 0x5030c.
    found->m_world = {d.m_fileId, d.m_type | (u32)d.m_material << 8 | (u32)d.m_dye << 16, d.m_value, d.m_flags};
    return &found->m_world;
}

u32 GetQuantity(u32 item) {
    const CItem *found = ItemCliFind(item);
    return found ? found->m_quantity : 0;
}

u32 GetPlayerInventoryId() {
    const CInventory *inventory = ItemCliGetContext()->playerInventory;
    return inventory ? inventory->m_id : 0;
}

u32 GetEquipped(u32 inventoryId, u32 slot, BOOL *displayed) {
    // Cleared before the first check, so each early return of 0 leaves a defined answer; displayed
    // may be null.
    if (displayed)
        *displayed = FALSE;
    if (slot >= ITEM_EQUIP_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "Equipped item of inventory %u: no equip slot %u", inventoryId, slot);
        return 0;
    }
    // An inventory the server has not sent yet holds nothing.
    const CInventory *inventory = ItemCliInventoryFind(inventoryId);
    if (!inventory)
        return 0;
    const CItem *item = inventory->m_bagEquip ? inventory->m_bagEquip->GetItem(slot) : nullptr;
    if (!item)
        return 0;
    if (displayed)
        *displayed = ItemCliIsEquipVisible(inventory, slot, item);
    return item->m_id;
}

BOOL IsDetailHigh(u32 item) {
    const CItem *found = ItemCliFind(item);
    return found && found->IsDetailHigh();
}

BOOL HasModifier598(u32 item) {
    const CItem *found = ItemCliFindDetailed(item);
    return found && ItemCodeFind(found->m_code.data(), found->CodeCount(), ITEM_MOD_598);
}

u32 GetModifier587(u32 item) {
    const CItem *found = ItemCliFindDetailed(item);
    // An item not found passes null with count 0, which the search does not read, so 14 answers
    // both for it and for an item without the modifier.
    return ItemCodeFindArg(found ? found->m_code.data() : nullptr, found ? found->CodeCount() : 0,
                           ITEM_MOD_DAMAGE_TYPE, 14);
}

}  // namespace

void ItemCliRegisterProcs() {
    // Starts from a copy of the current table, so entries not named below keep their values when
    // the whole is set again.
    WorldProcs procs = *WorldGetProcs();
    procs.itemGetType = GetType;
    procs.itemValidate = Validate;
    procs.itemGetData = GetData;
    procs.itemGetQuantity = GetQuantity;
    procs.itemGetName = ItemCliDisplayNameGet;
    procs.itemGetDisplayName = ItemCliDisplayNameGet;
    procs.itemGetPlayerInventoryId = GetPlayerInventoryId;
    procs.itemGetEquipped = GetEquipped;
    procs.itemPvpUnlockGetText = ItemCliPvpUnlockTextGet;
    procs.itemIsDetailHigh = IsDetailHigh;
    procs.itemHasModifier598 = HasModifier598;
    procs.itemGetModifier587 = GetModifier587;
    procs.itemEnableFileNotify = ItemCliFileNotifyEnable;
    WorldSetProcs(&procs);
}
