// The item actions every item window shares: equipment masks, the mapping between an inventory and
// the agent that carries it (the controlled character or one of the player's active heroes), and the
// requests that move, split, use and unequip items, with their interface sounds. Nothing is kept:
// every call reads the character and item clients when it is made.
//
// Checks on the caller's own arguments are fatal. What the server may have changed between a drag and
// its drop (the item gone, its owner no longer the player or an active hero, the target agent or the
// target bag gone) is refused: nothing is sent, FALSE is returned and a line is logged.
#pragma once

#include "Base/Os/OsTypes.h"

// One bit per equip slot: bits 0 and 1 the weapon slots, 0x1FC the worn ones.
constexpr u32 EQUIP_MASK_ALL = 0x1FF;
constexpr u32 EQUIP_MASK_WEAPONS = 0x3;
constexpr u32 EQUIP_MASK_ARMOR = 0x1FC;

// Interface sounds (archive file ids): an item used on an agent, an equipped item put into a bag.
constexpr u32 GM_ITEM_SOUND_USE = 91608;
constexpr u32 GM_ITEM_SOUND_UNEQUIP = 91625;

// TRUE when the mask holds a worn slot / a weapon slot; bits outside EQUIP_MASK_ALL are fatal.
BOOL GmItemEquipMaskHasArmor(u32 equipMask);
BOOL GmItemEquipMaskHasWeapon(u32 equipMask);

// The controlled character for the player's inventory, else the first active hero carrying it; 0 when
// none does. inventoryId must be non-zero.
u32 GmItemInventoryGetAgentId(u32 inventoryId);
// The player's inventory for the controlled character, else the inventory of the agent's active hero
// record; 0 when the agent is neither. agentId must be non-zero.
u32 GmItemAgentGetInventoryId(u32 agentId);

// Uses the item on the controlled character or on an active hero, with the use sound. Both ids must be
// non-zero; FALSE (nothing sent) when the item or the agent is no longer there.
BOOL GmItemUseOnAgent(u32 sourceItemId, u32 targetAgentId);

// What GmItemMove moves where: quantity at least 1, targetBag a bag slot below ITEM_BAG_SLOTS, slot
// passed through as it stands.
struct GmItemMoveRequest {
    u32 sourceItemId;
    u32 quantity;
    u32 targetBag;
    u32 slot;
};
// Moves a bag item (an empty bag in use as such), a whole stack, part of it, or an equipped item (which
// moves whole) into the bag slot. FALSE when nothing was sent: a bag in use still holding items (quietly),
// or state the server changed (logged).
BOOL GmItemMove(const GmItemMoveRequest *request);

// Takes the agent's equipped item off into the bag slot (the player's own bags), with the move sound.
// equipSlot below ITEM_EQUIP_SLOTS and targetBag below ITEM_BAG_SLOTS are the caller's; FALSE when the
// agent is neither the controlled character nor an active hero, or the target bag is gone.
BOOL GmItemUnequip(u32 sourceAgentId, u32 equipSlot, u32 targetBag, u32 slot);
