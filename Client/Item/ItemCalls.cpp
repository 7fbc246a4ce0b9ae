// The item and inventory queries and the item texts. Every query reads the records as they are
// now; an item the server has not described (or no longer describes) answers the query's "none".
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemText.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

constexpr u32 TEXT_LINE_BREAK = 2;
constexpr u32 TEXT_CUSTOMIZED_FOR = 2503;
constexpr u32 TEXT_DESC_EXTRA = 77462;
// Flags asking for exactly what the item client stores: the name (0x3), the description (0xE5),
// both (0xFD).
constexpr u32 STORED_NAME_FLAGS = 0x3;
constexpr u32 STORED_DESCRIPTION_FLAGS = 0xE5;
// Bit 0x2 is missing here on purpose of use: ItemCliGetText reads it apart from this mask to
// choose which of the two stored names it returns.
constexpr u32 STORED_TEXT_FLAGS = 0xFD;
// This bit lies inside STORED_DESCRIPTION_FLAGS while 0x10 does not, so a description request can
// take the stored text and still leave out text 77462.
constexpr u32 BUILD_FLAG_CUSTOMIZER = 0x4;
constexpr u32 BUILD_FLAG_DESC_EXTRA = 0x10;
constexpr u32 BUILD_FLAG_QUANTITY_NAME = 0x2;
constexpr u32 ITEM_MOD_UPGRADE_ALT = 1;
constexpr u32 ITEM_ATTRIBUTE_NONE = CHAR_ATTRIBS;

// A null item gives the caller's own "none" value, so the result of a failed lookup can be passed
// in unchecked. FindValue works the same way.
u32 FindArg(const CItem *item, u32 id, u32 none) {
    return item ? ItemCodeFindArg(item->m_code.data(), item->CodeCount(), id, none) : none;
}
u32 FindValue(const CItem *item, u32 id, u32 none) {
    return item ? ItemCodeFindValue(item->m_code.data(), item->CodeCount(), id, none) : none;
}

// A PvP item record: in use, name text, item type, item flags, code word count, code words.
constexpr u32 PVP_CODE_FIRST = 5;
// The count word comes from the record itself, so it is cut to the words that fit after the five
// header words; a larger count would read past the array.
u32 PvpCodeCount(const u32 *values) {
    return std::min(values[PVP_CODE_FIRST - 1], (u32)(std::size(ItemPvpConst{}.values) - PVP_CODE_FIRST));
}

// May be null, so the inventory queries below test it before use and answer with zero or nothing.
const CInventory *Player() {
    return ItemCliGetContext()->playerInventory;
}

// The builder's outputs for the calls; their texts last until the next call.
thread_local TArray<char16_t> s_out[3];

// An output that was not built has a count of 0 and its pointer is not used; callers get an empty
// string and need no null check.
const char16_t *Text(const TArray<char16_t> &out) {
    return out.Count() ? out.Ptr() : u"";
}

// Builds texts now into the calls' outputs: the name with the quantity under
// BUILD_FLAG_QUANTITY_NAME, else the one-unit name, and the description when asked for. Returns
// the description when asked for, else the name.
const char16_t *BuildTexts(const char16_t *baseName, u32 quantity, u32 type, u32 scaling, u32 flags, u32 itemFlags,
                           u32 unitValue, u32 priceTag, u32 codeCount, const u32 *code, const char16_t **name,
                           const char16_t **description) {
    // Fixes which of the two name outputs is built and, further down, which is read back; the two
    // choices must stay the same.
    const bool withQuantity = flags & BUILD_FLAG_QUANTITY_NAME;
    // Emptying all three outputs keeps an earlier call's text from showing up as the result of one
    // that did not ask for it. It also ends the life of texts returned earlier on this thread, so
    // a caller must copy what it wants to keep, and baseName must not point into these outputs.
    for (TArray<char16_t> &out : s_out)
        out.SetCount(0);
    // A null output tells the builder to skip that text. At most one of the two names is passed,
    // and neither when the caller gave no name pointer.
    ItemNameBuild(baseName, quantity, type, scaling, flags, itemFlags, unitValue, priceTag, codeCount, code,
                  name && withQuantity ? &s_out[0] : nullptr, name && !withQuantity ? &s_out[1] : nullptr,
                  description ? &s_out[2] : nullptr);
    const char16_t *nameText = Text(s_out[withQuantity ? 0 : 1]);
    if (name)
        *name = nameText;
    if (description)
        *description = Text(s_out[2]);
    return description ? *description : nameText;
}

// The item must not be null. Name and description may each be null when not wanted; the results go
// through these pointers, as the return value of BuildTexts is dropped.
void Build(const CItem *item, u32 quantity, u32 flags, u32 scaling, const char16_t **name,
           const char16_t **description) {
    BuildTexts(item->m_nameCoded.c_str(), quantity, item->m_data.m_type, scaling, flags, item->m_data.m_flags,
               item->m_data.m_value, item->m_priceTag, item->CodeCount(), item->m_code.data(), name, description);
}

// PvP items and unlocks: one unit of the constant record, its item flags without bit 0.
const char16_t *BuildConst(u32 nameText, u32 type, u32 flags, u32 itemFlags, u32 codeCount, const u32 *code,
                           const char16_t **name, const char16_t **description) {
    // The encoded name is copied into a local string so that it stays put while the builder
    // encodes texts of its own.
    const std::u16string baseName = TextEncodeId(nameText);
    return BuildTexts(baseName.c_str(), 1, type, 0, flags, itemFlags & ~1u, 0, 0, codeCount, code, name,
                      description);
}

// The customizer line and text 77462 the description gets on request.
const char16_t *DescriptionAdditions(const CItem *item, u32 flags, const char16_t *description) {
    // Taken before any addition is made: an empty description gets the customizer line alone,
    // without a line break in front of it.
    const bool empty = !description || !*description;
    if ((flags & BUILD_FLAG_CUSTOMIZER) && !item->m_customizer.empty()) {
        const char16_t *who = item->m_customizer.c_str();
        description = empty ? TextEncode(TEXT_CUSTOMIZED_FOR, TEXT_PARAM_LITERAL_1, who, 0)
                            : TextConcat(TextConcatId(description, TEXT_LINE_BREAK), TEXT_CUSTOMIZED_FOR,
                                         TEXT_PARAM_LITERAL_1, who, 0);
    }
    // Needs both the caller's flag and the item's own flag. Emptiness is tested afresh because the
    // customizer step may have filled the text: with flags 0x14, an empty description and a
    // customizer, the result is the customizer line, a line break, then text 77462.
    if ((flags & BUILD_FLAG_DESC_EXTRA) && (item->m_data.m_flags & ITEM_FLAG_DESC_EXTRA)) {
        description = !description || !*description
                          ? TextEncodeId(TEXT_DESC_EXTRA)
                          : TextConcatId(TextConcatId(description, TEXT_LINE_BREAK), TEXT_DESC_EXTRA);
    }
    return description ? description : u"";
}

// The view borrows the item's code words instead of copying them, so use it before the item's code
// can change or the item is freed.
ItemComponentView ComponentView(const CItem *item) {
    return {item->m_data.m_type, item->m_profession, item->m_data.m_flags, item->m_code.data(), item->CodeCount()};
}

// The slot must be in range, as it indexes the bag array directly. Null means either no player
// inventory or no bag in that slot, and callers treat both alike.
const CBag *PlayerBagAt(int bagSlot) {
    ASSERT(bagSlot >= 0);
    ASSERT(bagSlot < (int)ITEM_BAG_SLOTS);
    const CInventory *player = Player();
    return player ? player->m_bag[bagSlot] : nullptr;
}

}  // namespace

const CItem *ItemCliFindDetailed(ItemId item) {
    const CItem *found = ItemCliFind(item);
    if (found && found->IsDetailHigh())
        return found;
    // Logged for an unknown id as well as for an item still without details. Queries that may well
    // be asked too early use ItemCliFind and test IsDetailHigh themselves, which keeps the log
    // quiet.
    LogMsg(LOG_TYPE_ERROR, "Item %u has no details", item);
    return nullptr;
}

// ---- item queries --------------------------------------------------------------------------------
u32 ItemCliGetFormula(ItemId id) {
    const CItem *item = ItemCliFind(id);
    return item ? item->m_formula : ITEM_FORMULA_NONE;
}

u32 ItemCliGetFormulaArg(ItemId id) {
    const CItem *item = ItemCliFind(id);
    // The argument has a meaning only together with a formula, so a leftover value is hidden
    // behind 0 when the formula is none.
    return item && item->m_formula != ITEM_FORMULA_NONE ? item->m_formulaArg : 0;
}

u32 ItemCliGetProfession(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    return item ? item->m_profession : ITEM_PROFESSION_NONE;
}

u32 ItemCliGetEquipSets(ItemId id) {
    const CItem *item = ItemCliFind(id);
    return item ? item->m_equipSets : 0;
}

BOOL ItemCliHasCustomizer(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    return item && !item->m_customizer.empty();
}

BOOL ItemCliCanCustomize(ItemId id) {
    const CItem *item = ItemCliFind(id);
    // A stack of two or more is refused, while a quantity of 0 passes like 1. An item that already
    // has a customizer cannot take another.
    return item && item->m_quantity <= 1 && item->m_customizer.empty() &&
           !(item->m_data.m_flags & ITEM_FLAG_NO_CUSTOMIZE);
}

u32 ItemCliGetBagSlot(ItemId id) {
    const CItem *item = ItemCliFind(id);
    // This is the slot of the bag holding the item, not the item's place inside it.
    // ITEM_BAG_SLOTS, one past the last valid slot, stands for "in no bag", so test for it before
    // passing the result to a bag query, which asserts the range.
    return item && item->m_container ? item->m_container->m_slot : ITEM_BAG_SLOTS;
}

void ItemCliGetBagInfo(ItemId id, u32 *bagSlot, u32 *itemCount) {
    *bagSlot = ITEM_BAG_SLOTS;
    *itemCount = 0;
    const CItem *item = ItemCliFind(id);
    // Here m_bag is the bag this item itself provides, unlike m_container, the bag it lies in. A
    // bag item that is not in use as a bag keeps the defaults set above.
    if (item && item->GetType() == ITEM_TYPE_BAG && item->m_bag) {
        *bagSlot = item->m_bag->m_slot;
        *itemCount = item->m_bag->m_itemCount;
    }
}

u32 ItemCliGetEquipSlot(ItemId id) {
    const CItem *item = ItemCliFind(id);
    // The slot number counts as an equip slot only inside the equip bag; in any other bag the same
    // number is just a position, so the answer is ITEM_EQUIP_SLOTS.
    return item && item->m_container && item->m_container->m_type == ITEM_BAG_TYPE_EQUIP ? item->m_slot
                                                                                         : ITEM_EQUIP_SLOTS;
}

BOOL ItemCliIsEquippable(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    // Type 0 is refused before the type lookup, and ITEM_EQUIP_SLOTS from the lookup means that
    // the type has no place to be worn.
    if (!item || !item->GetType() || ItemTypeGetEquipSlot(item->GetType()) == ITEM_EQUIP_SLOTS)
        return FALSE;
    // An item lying in the aux bag is refused even if its type could be worn.
    return !(item->m_container && item->m_container->m_slot == ITEM_BAG_SLOT_AUX);
}

u32 ItemCliGetEquipSlotMask(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    return item ? ItemTypeGetEquipMask(item->GetType()) : 0;
}

u32 ItemCliGetTargetType(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    // The applies-to code is read for components only; an item of another type answers none even
    // if it carries that code.
    if (!item || item->GetType() != ITEM_TYPE_COMPONENT)
        return ITEM_TARGET_TYPE_NONE;
    return FindArg(item, ITEM_MOD_APPLIES_TO, ITEM_TARGET_TYPE_NONE);
}

u32 ItemCliGetDamageType(ItemId id) {
    return FindArg(ItemCliFindDetailed(id), ITEM_MOD_DAMAGE_TYPE, ITEM_DAMAGE_TYPE_NONE);
}

u32 ItemCliGetElementType(ItemId id) {
    return FindArg(ItemCliFindDetailed(id), ITEM_MOD_ELEMENT, ITEM_ELEMENTS);
}

u32 ItemCliGetComponents(ItemId id, u32 *first) {
    ASSERT(first);
    const CItem *item = ItemCliFindDetailed(id);
    *first = FindValue(item, ITEM_MOD_COMPONENTS, 0);
    return FindValue(item, ITEM_MOD_COMPONENTS, ITEM_DAMAGE_TYPE_NONE);
}

u32 ItemCliGetCodeArg(ItemId id) {
    return FindArg(ItemCliFindDetailed(id), ITEM_MOD_606, ITEM_CODE_ARG_DEFAULT);
}

u32 ItemCliGetCodeValue598(ItemId id) {
    return FindValue(ItemCliFindDetailed(id), ITEM_MOD_598, 0);
}

u32 ItemCliGetCodeValue614(ItemId id) {
    return FindValue(ItemCliFindDetailed(id), ITEM_MOD_614, 0);
}

u32 ItemCliGetCodeValue648(ItemId id) {
    return FindValue(ItemCliFindDetailed(id), ITEM_MOD_648, 0);
}

u32 ItemCliGetTextRowIndex(ItemId id) {
    return FindValue(ItemCliFindDetailed(id), ITEM_MOD_TEXT_ROW, ITEM_TEXT_ROW_NONE);
}

BOOL ItemCliGetTextRow(ItemId id, u32 column, const char16_t *cell[4]) {
    // Cleared first, so each failing return leaves four null cells instead of the caller's old
    // pointers. On success the pointers lead into the context's text rows and are good only as
    // long as those rows stay unchanged.
    std::fill(cell, cell + 4, nullptr);
    const CItem *item = ItemCliFindDetailed(id);
    if (!item)
        return FALSE;
    const u32 row = FindValue(item, ITEM_MOD_TEXT_ROW, ITEM_TEXT_ROW_NONE);
    const auto &rows = ItemCliGetContext()->textRows;
    // The row has to be checked before the column, since the column check already reads rows[row].
    if (row >= rows.size() || column >= rows[row].size())
        return FALSE;
    for (u32 i = 0; i < 4; ++i)
        cell[i] = rows[row][column].text[i].c_str();
    return TRUE;
}

namespace {
// One field holds either an item def or a loot def, and ITEM_FLAG_LOOT_DEF tells which. For an
// item with details exactly one of the two public calls below succeeds; the other gives FALSE and
// 0. Missing details are not logged.
BOOL GetDef(ItemId id, u32 *def, bool loot) {
    const CItem *item = ItemCliFind(id);
    if (item && item->IsDetailHigh() && ((item->m_data.m_flags & ITEM_FLAG_LOOT_DEF) != 0) == loot) {
        *def = item->m_data.m_def;
        return TRUE;
    }
    *def = 0;
    return FALSE;
}
}  // namespace

BOOL ItemCliGetItemDef(ItemId id, u32 *def) {
    return GetDef(id, def, false);
}

BOOL ItemCliGetLootDef(ItemId id, u32 *def) {
    return GetDef(id, def, true);
}

u32 ItemCliPvpItemGetIndex(ItemId id) {
    const CItem *item = ItemCliFindDetailed(id);
    if (!item || !(item->m_data.m_flags & ITEM_FLAG_PVP))
        return 0;
    const u32 index = FindValue(item, ITEM_MOD_PVP_ITEM, 0);
    // The range check must come first because the index comes from the item's code and is used to
    // fetch the record. A record whose first word is 0 is not in use and counts as no PvP item.
    if (index >= ITEM_PVP_ITEM_COUNT || !ConstItemPvpGet(index)->values[0])
        return 0;
    return index;
}

BOOL ItemCliCanApplyComponent(ItemId baseId, ItemId componentId) {
    // Both items are looked up before either is tested, so when both lack details both get logged.
    const CItem *base = ItemCliFindDetailed(baseId);
    const CItem *component = ItemCliFindDetailed(componentId);
    if (!base || !component)
        return FALSE;
    return ItemComponentCanApply(ComponentView(component), ComponentView(base));
}

// ---- item texts ----------------------------------------------------------------------------------
// Labels ask every frame, also for items whose details have not come yet: no line.
const char16_t *ItemCliDisplayNameGet(ItemId id, u32 flags, u32 quantity) {
    // Uses the plain lookup because ItemCliFindDetailed would log an error for each label on each
    // frame until the details arrive.
    const CItem *item = ItemCliFind(id);
    if (!item || !item->IsDetailHigh())
        return nullptr;
    const char16_t *text = item->m_name.c_str();
    // The stored name serves only when both bits of 0x3 are set and no quantity is given. Flags
    // 0x3 with quantity 0 return m_name; flags 0x1 build the one-unit name; flags 0x3 with
    // quantity 5 build the name for 5.
    if ((flags & STORED_NAME_FLAGS) != STORED_NAME_FLAGS || quantity)
        Build(item, quantity ? quantity : item->m_quantity, flags, 0, &text, nullptr);
    // An empty name also becomes null, so the caller has a single "no line" case.
    return *text ? text : nullptr;
}

const char16_t *ItemCliGetDescription(ItemId id, u32 flags, u32 scaling) {
    const CItem *item = ItemCliFindDetailed(id);
    if (!item)
        return u"";
    const char16_t *description = item->m_description.c_str();
    // Extra bits do not force a build: 0xF5 still contains all of 0xE5 and uses the stored text,
    // while 0xE1 lacks 0x4 and builds. Any scaling other than 0 builds too, as the stored text is
    // for none.
    if ((flags & STORED_DESCRIPTION_FLAGS) != STORED_DESCRIPTION_FLAGS || scaling)
        Build(item, item->m_quantity, flags, scaling, nullptr, &description);
    return DescriptionAdditions(item, flags, description);
}

const char16_t *ItemCliGetText(ItemId id, u32 flags, u32 quantity, u32 scaling, const char16_t **name,
                               const char16_t **description) {
    const CItem *item = ItemCliFindDetailed(id);
    const char16_t *nameText = u"";
    const char16_t *descriptionText = u"";
    // The stored texts hold for the item's own quantity, so a given quantity means building. With
    // quantity 0, flags 0xFD return m_nameSingle and 0xFF return m_name.
    if (item && (flags & STORED_TEXT_FLAGS) == STORED_TEXT_FLAGS && !quantity) {
        nameText = ((flags & BUILD_FLAG_QUANTITY_NAME) ? item->m_name : item->m_nameSingle).c_str();
        descriptionText = item->m_description.c_str();
    } else if (item) {
        // The name is built even when the caller passed no name pointer, because it is the return
        // value when no description is asked for.
        Build(item, quantity ? quantity : item->m_quantity, flags, scaling, &nameText,
              description ? &descriptionText : nullptr);
    }
    if (name)
        *name = nameText;
    // The return value follows the request: the name without a description pointer, else the
    // description. An item without details gives empty strings, never null.
    if (!description)
        return nameText;
    *description = item ? DescriptionAdditions(item, flags, descriptionText) : u"";
    return *description;
}

const char16_t *ItemCliGetTextSimple(ItemId id, u32 flags, u32 quantity, const char16_t **name,
                                     const char16_t **description) {
    return ItemCliGetText(id, flags, quantity, 0, name, description);
}

const char16_t *ItemCliGetElementName(u32 element) {
    return TextEncodeId(ConstItemGetElement(element)->values[0]);
}

const char16_t *ItemCliPvpItemGetText(u32 pvpItemIndex, u32 flags, const char16_t **name,
                                      const char16_t **description) {
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    const u32 *v = ConstItemPvpGet(pvpItemIndex)->values;
    // Words 1, 2 and 3 of the record are the name text, type and item flags; the code words start
    // at word 5.
    return BuildConst(v[1], v[2], flags, v[3], PvpCodeCount(v), v + PVP_CODE_FIRST, name, description);
}

void ItemCliPvpUnlockTextGet(u32 unlockIndex, u32 flags, u32 codeCount, const u32 *code, const char16_t **name,
                             const char16_t **description) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    const u32 *v = ConstItemPvpGetUnlock(unlockIndex)->values;
    // An unlock record supplies only a name text and item flags, so the caller brings the code
    // words, and the type is fixed to component.
    BuildConst(v[0], ITEM_TYPE_COMPONENT, flags, v[1], codeCount, code, name, description);
}

BOOL ItemCliPvpItemGetUpgrade(u32 pvpItemIndex, u32 *attribute, u32 *value) {
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    *attribute = ITEM_ATTRIBUTE_NONE;
    *value = 0;
    const u32 *v = ConstItemPvpGet(pvpItemIndex)->values;
    const u32 count = PvpCodeCount(v);
    for (u32 i = 0; i < count; ++i) {
        const u32 word = v[PVP_CODE_FIRST + i];
        const u32 id = ItemCodeWordId(word);
        // Both kinds of word fill the outputs, but only ITEM_MOD_ATTRIB ends the search with TRUE.
        // An ITEM_MOD_UPGRADE_ALT word is kept while the search goes on, so a later
        // ITEM_MOD_ATTRIB replaces it. If none follows, the call returns FALSE with the last
        // alternative's values still in the outputs.
        if (id != ITEM_MOD_ATTRIB && id != ITEM_MOD_UPGRADE_ALT)
            continue;
        *attribute = ItemCodeWordArg(word);
        *value = ItemCodeWordLow(word);
        if (id == ITEM_MOD_ATTRIB)
            return TRUE;
    }
    return FALSE;
}

// ---- inventory queries ---------------------------------------------------------------------------
u32 ItemCliGetGold() {
    return Player() ? Player()->m_gold : 0;
}

u32 ItemCliGetGoldStorage() {
    return Player() ? Player()->m_goldStorage : 0;
}

u32 ItemCliGetStoragePageCount() {
    return Player() ? Player()->m_storagePages : 0;
}

u32 ItemCliGetEquipSetActive() {
    return Player() ? Player()->m_equipSetCurr : 0;
}

void ItemCliGetEquipSet(u32 set, u32 *mainItem, u32 *offItem) {
    ASSERT(set < ITEM_PLAYER_EQUIP_SETS);
    *mainItem = *offItem = 0;
    const CInventory *player = Player();
    if (!player)
        return;
    const ItemEquipPair &pair = player->m_equipSet[set];
    *mainItem = pair.main ? pair.main->m_id : 0;
    // A main item with ITEM_FLAG_EQUIP_VISIBLE hides the offhand: the set may hold both, yet
    // *offItem stays 0.
    if (pair.offhand && !(pair.main && (pair.main->m_data.m_flags & ITEM_FLAG_EQUIP_VISIBLE)))
        *offItem = pair.offhand->m_id;
}

BOOL ItemCliIsBasicBagSlot(int bagSlot) {
    // The cast turns a negative slot into a huge number, so -1 fails this one comparison without a
    // separate test.
    return (unsigned)bagSlot <= ITEM_BAG_SLOT_BASIC_LAST;
}

u32 ItemCliBagGetItem(int bagSlot) {
    const CBag *bag = PlayerBagAt(bagSlot);
    // This is the id of the item that provides the bag, not of something inside it. 0 covers both
    // no bag and a bag without such an item.
    return bag && bag->m_item ? bag->m_item->m_id : 0;
}

void ItemCliBagGetItems(int bagSlot, TArray<u32> *items) {
    const CBag *bag = PlayerBagAt(bagSlot);
    // Without a bag the caller's array is left as it was, not emptied, so clear it beforehand when
    // it is reused.
    if (!bag)
        return;
    // One entry per slot, with 0 for an empty one, so an index in the array equals the slot in the
    // bag.
    items->SetCount((unsigned)bag->m_items.size());
    for (unsigned slot = 0; slot < bag->m_items.size(); ++slot)
        (*items)[slot] = bag->m_items[slot] ? bag->m_items[slot]->m_id : 0;
}

// Walks the player's basic bags in slot order. Start with prevId 0 and pass each returned id back
// in until 0 comes. The place is worked out from where the previous item lies now, so moving it
// between calls moves the point where the search resumes.
ItemId ItemCliFindNextByDef(u32 def, ItemId prevId) {
    const CInventory *player = Player();
    if (!player)
        return 0;
    u32 bagSlot = ITEM_BAG_SLOT_BASIC_FIRST, slot = 0;
    if (prevId) {
        const CItem *prev = ItemCliFind(prevId);
        if (!prev || prev->GetInventory() != player) {
            LogMsg(LOG_TYPE_ERROR, "Item %u: not in the player's inventory", prevId);
            return 0;
        }
        const CBag *bag = prev->m_container;
        // A previous item outside the basic bags gives no place to resume from, so the search ends
        // quietly.
        if (!bag || bag->m_type != ITEM_BAG_TYPE_BASIC || bag->m_slot > ITEM_BAG_SLOT_BASIC_LAST)
            return 0;
        bagSlot = bag->m_slot;
        // Resumes one past the previous item: from bag 1, slot 4 it goes on at bag 1, slot 5. If
        // slot 4 was the last, the inner loop does not run and the next bag starts at slot 0.
        slot = prev->m_slot + 1u;
    }
    // The slot is reset in the loop step, so only the first bag visited starts part way in, and
    // the reset also happens when an empty bag slot is skipped.
    for (; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot, slot = 0) {
        const CBag *bag = player->m_bag[bagSlot];
        if (!bag)
            continue;
        // A bag of a later type ends the whole search; it is not just skipped.
        if (bag->m_type > ITEM_BAG_TYPE_BASIC)
            break;
        for (; slot < bag->m_items.size(); ++slot)
            if (const CItem *item = bag->m_items[slot]; item && item->m_data.m_def == def)
                return item->m_id;
    }
    return 0;
}

void ItemCliListInventoryItems(u32 inventoryId, u32 max, u32 *ids, u32 *count) {
    *count = 0;
    const CInventory *inventory = ItemCliInventoryFind(inventoryId);
    if (!inventory)
        return;
    // Room for the basic bags and, in the last place, the equip bag, so worn items are listed
    // after carried ones. Items in other bags are not listed.
    const CBag *bags[ITEM_BAG_SLOT_BASIC_LAST + 2] = {};
    std::copy_n(inventory->m_bag, ITEM_BAG_SLOT_BASIC_LAST + 1, bags);
    bags[ITEM_BAG_SLOT_BASIC_LAST + 1] = inventory->m_bagEquip;
    for (const CBag *bag : bags) {
        if (!bag)
            continue;
        for (const CItem *item : bag->m_items) {
            // Tested before each write, so max 0 writes nothing and ids never gets more than max
            // entries. A count equal to max can mean that the list was cut short.
            if (*count >= max)
                return;
            if (item)
                ids[(*count)++] = item->m_id;
        }
    }
}

BOOL ItemCliGetEquipData(u32 inventoryId, u8 out[200]) {
    const CInventory *inventory = ItemCliInventoryFind(inventoryId);
    if (inventory && inventory->m_equipSpec && inventory->m_equipSpec->state == 1) {
        std::memcpy(out, inventory->m_equipSpec->record, sizeof(inventory->m_equipSpec->record));
        return TRUE;
    }
    // On failure the caller's buffer is zeroed, so it holds no data from an earlier call. The
    // buffer must have all 200 bytes, as the array size in the parameter is not enforced by the
    // language.
    std::memset(out, 0, 200);
    return FALSE;
}

BOOL ItemCliHasEquipData(u32 inventoryId) {
    const CInventory *inventory = ItemCliInventoryFind(inventoryId);
    // The same condition as in ItemCliGetEquipData, so TRUE means that a call to it now would
    // deliver the record. Keep the two tests alike.
    return inventory && inventory->m_equipSpec && inventory->m_equipSpec->state == 1;
}
