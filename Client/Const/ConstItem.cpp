// Item tables: PvP items and unlocks, attributes, books, dye colours, descriptions, elements,
// formulas and starter items.
#include "Client/Const/Const.h"

#include "Client/Const/ConstItemData.inc"

const ItemPvpConst *ConstItemPvpGet(unsigned index) {
    ASSERT(index < ITEM_PVP_ITEM_COUNT);
    return &s_itemPvp[index];
}

const ItemPvpUnlockConst *ConstItemPvpGetUnlock(unsigned index) {
    ASSERT(index < ITEM_PVP_UNLOCK_COUNT);
    return &s_itemPvpUnlock[index];
}

u32 ConstItemGetAttributeText(unsigned attribute) {
    ASSERT(attribute < ITEM_ATTRIBUTES);
    return s_itemAttributeText[attribute];
}

const ItemBookConst *ConstItemGetBook(unsigned book) {
    ASSERT(book < ITEM_BOOKS);
    return &s_itemBook[book];
}

u32 ConstItemGetColorValue(unsigned color) {
    ASSERT(color < ITEM_COLORS);
    return s_itemColorValue[color];
}

u32 ConstItemGetDescriptionText(unsigned description) {
    ASSERT(description < ITEM_DESCRIPTIONS);
    return s_itemDescriptionText[description];
}

const ItemElementConst *ConstItemGetElement(unsigned element) {
    ASSERT(element < ITEM_ELEMENTS);
    return &s_itemElement[element];
}

const ItemFormulaConst *ConstItemGetFormula(unsigned formula) {
    ASSERT(formula < ITEM_FORMULAS);
    return &s_itemFormula[formula];
}

u32 ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type, u32 *outParallel) {
    ASSERT(chapter);
    ASSERT(chapter <= MISSION_CHAPTER_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    if (outParallel)
        *outParallel = s_itemStarter2[chapter - 1][profession][type];
    return s_itemStarter[chapter - 1][profession][type];
}
