// Item tables: PvP items and unlocks, attributes, books, dye colours, descriptions, elements,
// formulas and starter items.
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"

#include "Client/Const/ConstItemData.inc"

// Looks up item records, values and text ids by index. The getters assert against named counts
// instead of table sizes, so a table must hold at least as many entries as its count says.
CONST_GET_RECORD_COUNT(ConstItemPvpGet, ItemPvpConst, index, ITEM_PVP_ITEM_COUNT, s_itemPvp)

CONST_GET_RECORD_COUNT(ConstItemPvpGetUnlock, ItemPvpUnlockConst, index, ITEM_PVP_UNLOCK_COUNT, s_itemPvpUnlock)

CONST_GET_VALUE_COUNT(ConstItemGetAttributeText, u32, attribute, ITEM_ATTRIBUTES, s_itemAttributeText)

CONST_GET_RECORD_COUNT(ConstItemGetBook, ItemBookConst, book, ITEM_BOOKS, s_itemBook)

CONST_GET_VALUE_COUNT(ConstItemGetColorValue, u32, color, ITEM_COLORS, s_itemColorValue)

CONST_GET_VALUE_COUNT(ConstItemGetDescriptionText, u32, description, ITEM_DESCRIPTIONS, s_itemDescriptionText)

CONST_GET_RECORD_COUNT(ConstItemGetElement, ItemElementConst, element, ITEM_ELEMENTS, s_itemElement)

CONST_GET_RECORD_COUNT(ConstItemGetFormula, ItemFormulaConst, formula, ITEM_FORMULAS, s_itemFormula)

u32 ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type, u32 *outParallel) {
    // Chapters count from 1 here, so 0 is rejected before the subtraction below can wrap.
    ASSERT(chapter);
    ASSERT(chapter <= MISSION_CHAPTER_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    // The second table is read with the same three indexes, so both must keep the same layout.
    // Callers that don't need its value pass null.
    if (outParallel)
        *outParallel = s_itemStarter2[chapter - 1][profession][type];
    return s_itemStarter[chapter - 1][profession][type];
}
