/*
 * Carries out item use, unequip and move requests for the controlled character and for heroes, and
 * maps between inventories and agents. GmItemMove sorts an item by where it is: loose items and
 * bags go to the item client, while a worn item is traced through its owning inventory to an agent
 * and handed to GmItemUnequip. The requests then differ by whether that agent is the controlled
 * character or a hero. Checks come before the sound and the request, so a refused use or unequip
 * makes no sound and returns FALSE.
 */
#include "Client/Ui/Game/GmItem.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharStore.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"

namespace {

// The character client's controlled character: the mapping and the requests agree on it.
u32 Controlled() {
    return CharCliAgentGetControlled();
}

void PlaySound(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    // UiPlaySound can return null, and only a real handle is detached.
    if (HSound sound = UiPlaySound(path, FALSE))
        SndDetach(sound);
}

}  // namespace

BOOL GmItemEquipMaskHasArmor(u32 equipMask) {
    ASSERT(equipMask == (equipMask & EQUIP_MASK_ALL) && "equipMask == (equipMask & EQUIP_MASK_ALL)");
    return (equipMask & EQUIP_MASK_ARMOR) ? TRUE : FALSE;
}

BOOL GmItemEquipMaskHasWeapon(u32 equipMask) {
    ASSERT(equipMask == (equipMask & EQUIP_MASK_ALL) && "equipMask == (equipMask & EQUIP_MASK_ALL)");
    return (equipMask & EQUIP_MASK_WEAPONS) ? TRUE : FALSE;
}

// The player's inventory is tested first, then each hero's. 0 means that nobody listed owns it,
// which GmItemMove treats as a refusal.
u32 GmItemInventoryGetAgentId(u32 inventoryId) {
    ASSERT(inventoryId && "inventoryId");
    if (inventoryId == ItemCliGetPlayerInventoryId())
        return Controlled();
    unsigned cursor = 0;
    while (const CharCliHero *hero = CharCliHeroEnum(&cursor))
        if (hero->inventoryId == inventoryId)
            return hero->agent;
    return 0;
}

// The reverse mapping; an agent that is neither the controlled character nor a known hero gives 0.
u32 GmItemAgentGetInventoryId(u32 agentId) {
    ASSERT(agentId && "agentId");
    if (agentId == Controlled())
        return ItemCliGetPlayerInventoryId();
    const CharCliHero *hero = CharCliHeroGetByAgent(agentId);
    return hero ? hero->inventoryId : 0;
}

BOOL GmItemUseOnAgent(u32 sourceItemId, u32 targetAgentId) {
    ASSERT(sourceItemId && "sourceItemId");
    ASSERT(targetAgentId && "targetAgentId");
    if (!ItemCliValidate(sourceItemId)) {
        LogMsg(LOG_TYPE_ERROR, "Item use refused: item %u is gone", sourceItemId);
        return FALSE;
    }
    if (targetAgentId == Controlled()) {
        PlaySound(GM_ITEM_SOUND_USE);
        CharCliUseItem(sourceItemId);
        return TRUE;
    }
    if (!CharCliHeroGetByAgent(targetAgentId)) {
        LogMsg(LOG_TYPE_ERROR, "Item use refused: agent %u is neither the own character nor an active hero",
               targetAgentId);
        return FALSE;
    }
    PlaySound(GM_ITEM_SOUND_USE);
    // The agent comes first here, the reverse of this function's own parameter order; both are
    // u32, so a swap would compile.
    CharCliUseItemOnAgent(targetAgentId, sourceItemId);
    return TRUE;
}

BOOL GmItemUnequip(u32 sourceAgentId, u32 equipSlot, u32 targetBag, u32 slot) {
    ASSERT(sourceAgentId && "sourceAgentId");
    ASSERT(equipSlot < ITEM_EQUIP_SLOTS && "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERT(targetBag < ITEM_BAG_SLOTS && "targetBag < ITEM_BAG_SLOTS");
    const bool own = sourceAgentId == Controlled();
    if (!own && !CharCliHeroGetByAgent(sourceAgentId)) {
        LogMsg(LOG_TYPE_ERROR, "Unequip refused: agent %u is neither the own character nor an active hero",
               sourceAgentId);
        return FALSE;
    }
    // Turns the bag slot index into the bag's id, which the move requests take; 0 means the slot
    // is empty.
    const u32 bagId = ItemCliBagGetId(int(targetBag));
    if (!bagId) {
        LogMsg(LOG_TYPE_ERROR, "Unequip refused: no bag in bag slot %u", targetBag);
        return FALSE;
    }
    PlaySound(GM_ITEM_SOUND_UNEQUIP);
    if (own)
        CharCliItemMove(equipSlot, bagId, slot);
    else
        CharCliItemMoveForAgent(sourceAgentId, equipSlot, bagId, slot);
    return TRUE;
}

BOOL GmItemMove(const GmItemMoveRequest *request) {
    ASSERT(request && "request");
    const GmItemMoveRequest &r = *request;
    ASSERT(r.sourceItemId && "sourceItemId");
    ASSERT(r.quantity && "quantity");
    ASSERT(r.targetBag < ITEM_BAG_SLOTS && "targetBag < ITEM_BAG_SLOTS");
    if (!ItemCliValidate(r.sourceItemId)) {
        LogMsg(LOG_TYPE_ERROR, "Item move refused: item %u is gone", r.sourceItemId);
        return FALSE;
    }
    u32 bagSlot, bagItems;
    ItemCliGetBagInfo(r.sourceItemId, &bagSlot, &bagItems);
    // ITEM_BAG_SLOTS is one past the last slot and stands for an item that is not a bag in use.
    const bool bagInUse = bagSlot != ITEM_BAG_SLOTS;
    // A bag in use must be empty before it can move; this refusal is not logged.
    if (bagInUse && bagItems)
        return FALSE;
    const u32 equipSlot = ItemCliGetEquipSlot(r.sourceItemId);
    const u32 sourceQuantityTotal = ItemCliGetQuantity(r.sourceItemId);
    // ITEM_EQUIP_SLOTS likewise means the item is not worn.
    if (equipSlot == ITEM_EQUIP_SLOTS) {
        if (bagInUse)
            return ItemCliBagUnequip(r.sourceItemId, int(r.targetBag), r.slot);
        // Of a stack of 250, asking for 250 moves the item itself, while asking for 100 takes the
        // quantity call below.
        if (r.quantity == sourceQuantityTotal)
            return ItemCliMove(r.sourceItemId, int(r.targetBag), r.slot);
        return ItemCliMoveQuantity(r.sourceItemId, r.quantity, int(r.targetBag), r.slot);
    }
    // A worn item moves whole, since GmItemUnequip takes no quantity.
    ASSERT(r.quantity == sourceQuantityTotal && "quantity == sourceQuantityTotal");
    const u32 inventory = ItemCliGetOwner(r.sourceItemId);
    // An owner of 0 is caught here because GmItemInventoryGetAgentId asserts on it; both failures
    // end in the same refusal.
    const u32 sourceAgentId = inventory ? GmItemInventoryGetAgentId(inventory) : 0;
    if (!sourceAgentId) {
        LogMsg(LOG_TYPE_ERROR, "Item move refused: equipped item %u belongs to no own character or active hero",
               r.sourceItemId);
        return FALSE;
    }
    return GmItemUnequip(sourceAgentId, equipSlot, r.targetBag, r.slot);
}
