// The item client's calls for the rest of the client: queries that read the records, the texts
// of items, and commands that send one item message each. The calls Client/World's table
// carries (ItemCliGetDisplayName, ItemCliGetEquipped ...) are declared in Client/World/World.h.
//
// Queries answer their "none" value for an unknown item or one whose details have not arrived
// (a window may ask while the server replaces the item). Commands naming an unknown item return
// FALSE and send nothing; argument ranges of the caller's own are asserted.
// Coded texts returned live in the coded-text scratch storage, the item record or the item
// client's scratch, until the next such call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Item/ItemCli.h"

constexpr u32 ITEM_DYE_MIX_MAX = 4;
constexpr u32 ITEM_STORAGE_PAGES = 18;
// Texts of the item text builder and the defaults of the code queries.
constexpr u32 ITEM_DAMAGE_TYPE_NONE = 14;
constexpr u32 ITEM_TARGET_TYPE_NONE = 46;
constexpr u32 ITEM_CODE_ARG_DEFAULT = 10;
constexpr u32 ITEM_TEXT_ROW_NONE = 33;

// ---- item queries
u32 ItemCliGetFormula(ItemId item);
u32 ItemCliGetFormulaArg(ItemId item);
u32 ItemCliGetProfession(ItemId item);
u32 ItemCliGetEquipSets(ItemId item);
BOOL ItemCliHasCustomizer(ItemId item);
BOOL ItemCliCanCustomize(ItemId item);
u32 ItemCliGetBagSlot(ItemId item);
void ItemCliGetBagInfo(ItemId item, u32 *bagSlot, u32 *itemCount);
u32 ItemCliGetEquipSlot(ItemId item);
BOOL ItemCliIsEquippable(ItemId item);
u32 ItemCliGetEquipSlotMask(ItemId item);
u32 ItemCliGetTargetType(ItemId item);
u32 ItemCliGetDamageType(ItemId item);
u32 ItemCliGetElementType(ItemId item);
u32 ItemCliGetComponents(ItemId item, u32 *first);
u32 ItemCliGetCodeArg(ItemId item);
u32 ItemCliGetCodeValue598(ItemId item);
u32 ItemCliGetCodeValue614(ItemId item);
u32 ItemCliGetCodeValue648(ItemId item);
u32 ItemCliGetTextRowIndex(ItemId item);
// The four strings of the item's cell in that column of its text row; FALSE (all null) when the
// row or column is past what the server sent.
BOOL ItemCliGetTextRow(ItemId item, u32 column, const char16_t *cell[4]);
BOOL ItemCliGetItemDef(ItemId item, u32 *def);
BOOL ItemCliGetLootDef(ItemId item, u32 *def);
u32 ItemCliPvpItemGetIndex(ItemId item);
BOOL ItemCliCanApplyComponent(ItemId baseItem, ItemId componentItem);

// ---- item texts
// Stored texts for flags holding all of 0xE5 with scaling 0, else built now; then the customizer
// line (flags 0x4) and text 77462 (flags 0x10 on items with ITEM_FLAG_DESC_EXTRA).
const char16_t *ItemCliGetDescription(ItemId item, u32 flags, u32 scaling);
// The description when description is asked for, else the name; both outputs are set.
const char16_t *ItemCliGetText(ItemId item, u32 flags, u32 quantity, u32 scaling, const char16_t **name,
                               const char16_t **description);
const char16_t *ItemCliGetTextSimple(ItemId item, u32 flags, u32 quantity, const char16_t **name,
                                     const char16_t **description);
const char16_t *ItemCliGetElementName(u32 element);
const char16_t *ItemCliPvpItemGetText(u32 pvpItemIndex, u32 flags, const char16_t **name,
                                      const char16_t **description);
BOOL ItemCliPvpItemGetUpgrade(u32 pvpItemIndex, u32 *attribute, u32 *value);

// ---- inventory queries (the player's inventory unless one is named)
u32 ItemCliGetGold();
u32 ItemCliGetGoldStorage();
u32 ItemCliGetStoragePageCount();
u32 ItemCliGetEquipSetActive();
// The set's main and off-hand items; the off hand reads 0 while the main item hides it.
void ItemCliGetEquipSet(u32 set, u32 *mainItem, u32 *offItem);
BOOL ItemCliIsBasicBagSlot(int bagSlot);
u32 ItemCliBagGetItem(int bagSlot);
void ItemCliBagGetItems(int bagSlot, TArray<u32> *items);
// The next item of the definition in the player's basic bags after prevItem (0: from the start).
ItemId ItemCliFindNextByDef(u32 def, ItemId prevItem);
// Item ids of the inventory's basic bags, then of its equipment, at most max of them.
void ItemCliListInventoryItems(u32 inventory, u32 max, u32 *ids, u32 *count);
BOOL ItemCliGetEquipData(u32 inventory, u8 out[200]);
BOOL ItemCliHasEquipData(u32 inventory);

// ---- commands: TRUE when the message was sent
BOOL ItemCliBookUse(ItemId item);
BOOL ItemCliBookPlace(ItemId source, ItemId target, u32 page);
BOOL ItemCliMoveToStorage(ItemId item, u32 page, int bagSlot, u32 slot);
BOOL ItemCliDestroy(ItemId item);
BOOL ItemCliDyeMix(ItemId target, u32 dyeItemCount, const ItemId *dyeItems);
BOOL ItemCliBagEquip(ItemId bagItem, int bagSlot);
BOOL ItemCliDropOnItem(ItemId source, ItemId target);
BOOL ItemCliUseTome(ItemId item, u32 skill);
BOOL ItemCliUse(ItemId item);
// bagSlot -1: the first basic bag with a free slot.
BOOL ItemCliMove(ItemId item, int bagSlot, u32 slot);
BOOL ItemCliMoveQuantity(ItemId item, u32 quantity, int bagSlot, u32 slot);
BOOL ItemCliAuxAcceptAll(int bagSlot);
BOOL ItemCliBagSlotDrop(int bagSlot, int value);
BOOL ItemCliApplyToItem(u32 targetInventory, ItemId source, ItemId target);
void ItemCliSalvageAccept();
void ItemCliSendRefresh();
void ItemCliSalvageEnd();
void ItemCliSalvageChoose(u32 choice);
void ItemCliMoveGold(u32 goldCarried, u32 goldStorage);
BOOL ItemCliBagUnequip(ItemId bagItem, int bagSlot, u32 slot);
BOOL ItemCliActivate(ItemId item);
BOOL ItemCliUpgradeSelect(u32 value, ItemId upgradeItem);
BOOL ItemCliUpgradeTarget(u32 targetInventory, ItemId targetItem);
void ItemCliUpgradeConfirm();
void ItemCliUpgradeFinish();
void ItemCliSetEquipColor(u32 equipSlot, u32 color);
// More than ITEM_UPGRADE_SLOTS unlocks are refused.
BOOL ItemCliPvpItemCreate(u32 inventory, u32 pvpItemIndex, u32 unlockCount, const u32 *unlockIds, u32 value,
                          u32 equipSlot, u32 flag);

// ---- assignment timers, item agents, files and market lists
// The item is reserved for the assignee for that long on the agent clock (0 s or less, or not a
// number: ends at once; at most 2^31 - 1 ms). FALSE for an item unknown or without details.
BOOL ItemCliAssign(ItemId item, u32 assignee, float seconds);
u32 ItemTimerDelayMs(float seconds);
// The assignee of the item's running timer, 0 when none.
u32 ItemTimerGetAssignee(ItemId item);
// Definition 4: agents showing items in the world. Registered when the context is made.
constexpr u32 ITEM_AGENT_DEF = 4;
void ItemAgentRegisterDef();
// Prefetches the item's files (flags URGENT | NO_DEPEND); with the notice on, the item is
// announced once the downloads in flight are done.
void ItemCliFetchCompositeFiles(u32 fileId);
// Market messages: staging entries, then the commit of one list.
void ItemMarketAppend(u32 a, u32 b, u32 c, u32 age);
void ItemMarketCommit(u32 list, u32 value);
// The replaced item's entries leave every list.
void ItemMarketDropItem(ItemId item);
