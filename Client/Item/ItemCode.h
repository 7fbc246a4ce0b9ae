// Item codes (lists of modifier words ending with ITEM_CODE_TERMINATOR), the constant item type
// table and the rule that decides whether an upgrade component fits an item.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u32 ITEM_CODE_TERMINATOR = 0xc0000000;
// The longest code a message carries, the terminator not counted.
constexpr u32 ITEM_CODE_WORDS = 64;

// Modifier word: bits 0-7 low byte, 8-17 argument (bit 17 the sign where signed), 0-17 value,
// 18 hidden, 19 group end, 20-29 modifier id, 30-31 kind.
constexpr u32 ItemCodeWordLow(u32 word) { return word & 0xff; }
constexpr u32 ItemCodeWordArg(u32 word) { return (word >> 8) & 0x3ff; }
constexpr u32 ItemCodeWordValue(u32 word) { return word & 0x3ffff; }
constexpr u32 ItemCodeWordId(u32 word) { return (word >> 20) & 0x3ff; }
constexpr u32 ItemCodeWordKind(u32 word) { return word >> 30; }
constexpr BOOL ItemCodeWordIsHidden(u32 word) { return (word >> 18) & 1; }
constexpr BOOL ItemCodeWordIsGroupEnd(u32 word) { return (word >> 19) & 1; }
// Signed forms: the 10-bit argument and the 18-bit value in two's complement.
constexpr int ItemCodeWordArgSigned(u32 word) { return (int)(ItemCodeWordArg(word) ^ 0x200) - 0x200; }
constexpr int ItemCodeWordValueSigned(u32 word) { return (int)(ItemCodeWordValue(word) ^ 0x20000) - 0x20000; }

// Modifier ids the queries read.
enum : u32 {
    ITEM_MOD_DAMAGE_TYPE = 587,  // argument, 14 none
    ITEM_MOD_COMPONENTS  = 590,  // value
    ITEM_MOD_ELEMENT     = 592,  // argument, ITEM_ELEMENTS none
    ITEM_MOD_598         = 598,  // value
    ITEM_MOD_APPLIES_TO  = 603,  // argument: item type or class a component fits, 46 none
    ITEM_MOD_606         = 606,  // argument, 10 by default
    ITEM_MOD_614         = 614,  // value
    ITEM_MOD_PVP_ITEM    = 630,  // value
    ITEM_MOD_ATTRIB      = 633,  // low byte the rank, argument the attribute
    ITEM_MOD_TEXT_ROW    = 647,  // value: text row (33 none), the book of a book item
    ITEM_MOD_648         = 648,  // value
};

// The first word with the modifier id answers; the terminator (or count words) ends the search.
u32 ItemCodeFindArg(const u32 *code, u32 count, u32 id, u32 defaultValue);
u32 ItemCodeFindValue(const u32 *code, u32 count, u32 id, u32 defaultValue);
// The first word with the modifier id, null when none.
const u32 *ItemCodeFind(const u32 *code, u32 count, u32 id);

// Item types 0 to 45.
constexpr u32 ITEM_TYPES = 46;
constexpr u32 ITEM_TYPE_BAG = 3;
constexpr u32 ITEM_TYPE_COMPONENT = 8;
constexpr u32 ITEM_TYPE_BOOK = 43;

struct ItemTypeInfo {
    u32 equipSlot;  // ITEM_EQUIP_SLOTS (9) when none
    u32 nameText;
    u32 flags;
    u32 classBits;  // read by the component rule
};
// Null for a type of ITEM_TYPES or more.
const ItemTypeInfo *ItemTypeGetInfo(u32 type);
// 9 for a type of ITEM_TYPES or more.
u32 ItemTypeGetEquipSlot(u32 type);
// 1 shifted by the equip slot; 0 for no slot or an unknown type.
u32 ItemTypeGetEquipMask(u32 type);

// The fit of an upgrade component: what is read of each item (its type, profession, flags and code).
struct ItemComponentView {
    u32 type;
    u32 profession;
    u32 flags;
    const u32 *code;
    u32 codeCount;
};
BOOL ItemComponentCanApply(const ItemComponentView &component, const ItemComponentView &base);
