/*
 * Searches lists of modifier words and answers questions about item types from a constant table
 * indexed by type. The argument and value readers share one word search and fall back on the
 * caller's default when it finds nothing. The component test joins both halves: it gates on the
 * base type's class bits and the base item's flags, then walks the component's code for a word
 * naming the base type or one of its classes. No state is kept, so the calls need no order.
 */
#include "Client/Item/ItemCode.h"

#include <iterator>

#include "Client/Item/ItemCli.h"

const u32 *ItemCodeFind(const u32 *code, u32 count, u32 id) {
    // The count is tested before the word is read, so a null code is fine with count 0, and a list
    // without a terminator still ends.
    for (u32 i = 0; i < count && code[i] != ITEM_CODE_TERMINATOR; ++i)
        if (ItemCodeWordId(code[i]) == id)
            return &code[i];
    return nullptr;
}

u32 ItemCodeFindArg(const u32 *code, u32 count, u32 id, u32 defaultValue) {
    const u32 *word = ItemCodeFind(code, count, id);
    return word ? ItemCodeWordArg(*word) : defaultValue;
}

u32 ItemCodeFindValue(const u32 *code, u32 count, u32 id, u32 defaultValue) {
    const u32 *word = ItemCodeFind(code, count, id);
    return word ? ItemCodeWordValue(*word) : defaultValue;
}

// ---- item types ----------------------------------------------------------------------------------
namespace {

// Without class bits no component fits such a type, since each flag case of ItemComponentCanApply
// needs its own accepting bit.
constexpr ItemTypeInfo EMPTY = {9, 100298, 0, 0};

// The row's position is the type, so rows must stay in order. Class bits 0x1e9 are bits 0, 3, 5,
// 6, 7 and 8: classes 40, 38 and 37, and all three component flags accepted.
constexpr ItemTypeInfo s_types[ITEM_TYPES] = {
    /*  0 */ {2, 37284, 0x2, 0x0},
    /*  1 */ {0, 100298, 0x0, 0x400},
    /*  2 */ {0, 37285, 0x2000000, 0x1e9},
    /*  3 */ EMPTY,
    /*  4 */ {5, 37287, 0x2, 0x182},
    /*  5 */ {0, 37288, 0x2200000, 0x1e9},
    /*  6 */ {0, 100298, 0x800, 0x400},
    /*  7 */ {2, 37289, 0x2, 0x182},
    /*  8 */ {9, 37290, 0x1000000, 0x0},
    /*  9 */ {9, 37291, 0x1080000, 0x0},
    /* 10 */ {9, 37292, 0x1080000, 0x0},
    /* 11 */ {9, 37293, 0x80000, 0x0},
    /* 12 */ {1, 37294, 0x0, 0x351},
    /* 13 */ {6, 37295, 0x2, 0x182},
    /* 14 */ EMPTY,
    /* 15 */ {0, 37297, 0x2200000, 0x1e9},
    /* 16 */ {4, 37308, 0x2, 0x182},
    /* 17 */ {9, 37309, 0x0, 0x0},
    /* 18 */ {9, 37310, 0x1080000, 0x0},
    /* 19 */ {3, 37311, 0x2, 0x182},
    /* 20 */ {9, 37312, 0x80000, 0x0},
    /* 21 */ {9, 37313, 0x0, 0x0},
    /* 22 */ {0, 37314, 0x2000000, 0x365},
    /* 23 */ EMPTY,
    /* 24 */ {1, 37316, 0x0, 0x351},
    /* 25 */ {2, 100298, 0x0, 0x400},
    /* 26 */ {0, 37317, 0x2200000, 0x1e5},
    /* 27 */ {0, 37318, 0x2000000, 0x1e9},
    /* 28 */ {0, 37319, 0x0, 0x400},
    /* 29 */ {9, 37320, 0x1000000, 0x0},
    /* 30 */ {9, 37322, 0x80000, 0x0},
    /* 31 */ {9, 37379, 0x1080000, 0x0},
    /* 32 */ {0, 37380, 0x2200000, 0x1e9},
    /* 33 */ {9, 100298, 0x1000000, 0x0},
    /* 34 */ {9, 37381, 0x1000000, 0x0},
    /* 35 */ {0, 37382, 0x2200000, 0x1e9},
    /* 36 */ {0, 37383, 0x2000000, 0x1e9},
    /* 37 */ {9, 37395, 0x0, 0x400},
    /* 38 */ {9, 37384, 0x0, 0x400},
    /* 39 */ {9, 37403, 0x0, 0x400},
    /* 40 */ {9, 37397, 0x0, 0x400},
    /* 41 */ {9, 56061, 0x0, 0x400},
    /* 42 */ {0, 57908, 0x0, 0x400},
    /* 43 */ {9, 69414, 0x1000000, 0x0},
    /* 44 */ {7, 89031, 0x2, 0x2},
    /* 45 */ {8, 89032, 0x2, 0x2},
};

// The classes named by class bits 0-5, in bit order.
constexpr u32 s_classOfBit[] = {40, 0, 41, 38, 39, 37};

// Bits 6 to 8 each admit components with one flag, and bit 9 adds a condition to the third. Class
// bits 0x351 lack bit 7, so types 12 and 24 refuse every component with flag 0x10000.
constexpr u32 CLASS_ACCEPTS_4000000 = 1u << 6;
constexpr u32 CLASS_ACCEPTS_10000   = 1u << 7;
constexpr u32 CLASS_ACCEPTS_100000  = 1u << 8;
constexpr u32 CLASS_STRICT_100000   = 1u << 9;

constexpr u32 COMPONENT_FLAG_A = 0x4000000;  // fits bases with flag 0x8000000
constexpr u32 COMPONENT_FLAG_B = 0x10000;
constexpr u32 COMPONENT_FLAG_C = 0x100000;

// Class c matches a type when c is the type or one of its class bits names c.
BOOL TypeInClass(u32 type, u32 c) {
    if (c == type)
        return TRUE;
    const ItemTypeInfo *info = ItemTypeGetInfo(type);
    if (!info)
        return FALSE;
    // Only the six class bits are walked; the accepting bits above them name no class. Type 22
    // with 0x365 has bits 0, 2 and 5 and so belongs to classes 40, 41 and 37.
    for (u32 bit = 0; bit < std::size(s_classOfBit); ++bit)
        if ((info->classBits >> bit & 1) && s_classOfBit[bit] == c)
            return TRUE;
    return FALSE;
}

}  // namespace

const ItemTypeInfo *ItemTypeGetInfo(u32 type) {
    return type < ITEM_TYPES ? &s_types[type] : nullptr;
}

u32 ItemTypeGetEquipSlot(u32 type) {
    return type < ITEM_TYPES ? s_types[type].equipSlot : ITEM_EQUIP_SLOTS;
}

u32 ItemTypeGetEquipMask(u32 type) {
    u32 slot = ItemTypeGetEquipSlot(type);
    // Slot 9 would shift to a bit that stands for no slot, hence the test. Type 12 has slot 1 and
    // gives mask 2.
    return slot < ITEM_EQUIP_SLOTS ? 1u << slot : 0;
}

BOOL ItemComponentCanApply(const ItemComponentView &component, const ItemComponentView &base) {
    if (component.type != ITEM_TYPE_COMPONENT)
        return FALSE;
    if (component.profession != ITEM_PROFESSION_NONE && component.profession != base.profession)
        return FALSE;
    const ItemTypeInfo *baseType = ItemTypeGetInfo(base.type);
    // A base of unknown type gets no class bits and is refused by whichever flag case is taken.
    u32 classBits = baseType ? baseType->classBits : 0;
    // A component must carry exactly one of the three flags; the masked value equals a case label
    // only then.
    switch (component.flags & (COMPONENT_FLAG_A | COMPONENT_FLAG_B | COMPONENT_FLAG_C)) {
    case COMPONENT_FLAG_A:
        if (!(base.flags & 0x8000000) || !(classBits & CLASS_ACCEPTS_4000000))
            return FALSE;
        break;
    case COMPONENT_FLAG_B:
        // The first test refuses a base that has both 0x2 and 0x40 but not 0x400: flags 0x42 are
        // refused, 0x442 pass on to the next test.
        if ((base.flags & 0x442) == 0x42 || (base.flags & 0x4000) || !(classBits & CLASS_ACCEPTS_10000))
            return FALSE;
        break;
    case COMPONENT_FLAG_C:
        if (((classBits & CLASS_STRICT_100000) && !(base.flags & 0x400)) || (base.flags & 0x8000) ||
            !(classBits & CLASS_ACCEPTS_100000))
            return FALSE;
        break;
    default:  // none or more than one
        return FALSE;
    }
    // A component may carry several applies-to words and one match is enough. Argument 40 fits a
    // base of type 12 through its class bit 0; the argument 46 matches no type or class.
    for (u32 i = 0; i < component.codeCount && component.code[i] != ITEM_CODE_TERMINATOR; ++i)
        if (ItemCodeWordId(component.code[i]) == ITEM_MOD_APPLIES_TO &&
            TypeInClass(base.type, ItemCodeWordArg(component.code[i])))
            return TRUE;
    return FALSE;
}
