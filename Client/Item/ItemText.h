// The item text builder: an item's coded base name, type, flags and code words described as coded
// texts (a name, a one-unit name and a multi-line description). It produces only coded strings of
// text ids and parameters; the interface decodes them later.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Build flags.
enum : u32 {
    ITEM_TEXT_COLORED       = 0x1,    // colour-code every line and the name
    ITEM_TEXT_QUANTITY_NAME = 0x2,    // (callers) the name with the quantity
    ITEM_TEXT_CUSTOMIZER    = 0x4,    // (callers) the customizer line
    ITEM_TEXT_PRICE_TAG     = 0x8,    // price-tag line and name suffix, when there is a price tag
    ITEM_TEXT_EXTRA         = 0x10,   // (callers) the extra description text
    ITEM_TEXT_USAGE         = 0x20,   // usage line by item type
    ITEM_TEXT_TYPE_LINE     = 0x40,   // type lines of some item types
    ITEM_TEXT_VALUE         = 0x80,   // value line (unit value x quantity)
    ITEM_TEXT_NO_AFFIX      = 0x100,  // affix words are ignored
    ITEM_TEXT_BRACKETS      = 0x200,  // bracket form of requirement conditions
    ITEM_TEXT_ALWAYS_COUNT  = 0x400,  // always show the quantity in the name
    ITEM_TEXT_CLIENT        = 0xFF,   // what the item client builds its stored texts with
};

// The outputs wanted are given (each may be null): the name with the quantity (the unit value for
// a type 20 item), the one-unit name and the description; an output left empty means none.
// Returns the description when that output is given, else the one-unit name when given, else
// the name; null when the chosen output is empty.
// A coded base name that is not valid coded text counts as empty. A code word whose argument lies
// outside the tables it indexes is left out, with one log line per build.
const char16_t *ItemNameBuild(const char16_t *baseName, u32 quantity, u32 type, u32 scaling, u32 flags,
                              u32 itemFlags, u32 unitValue, u32 priceTag, u32 codeCount, const u32 *code,
                              TArray<char16_t> *outName, TArray<char16_t> *outNameSingle,
                              TArray<char16_t> *outDescription);

// Coded text of a gold amount, in the thread's text scratch: thousands and the rest, the joined
// form chosen by flag (1 or 0).
const char16_t *ItemCliGoldToText(u32 amount, u32 flag);
