// Item code lookups, the item type table and the upgrade component rule.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCode.h"

namespace ItemCodeTestNs {

// Kind in bits 30 and 31, id in bits 20 to 29, value in bits 0 to 17. Nothing is masked, so a
// value above 0x3ffff would spill into the two flag bits at 18 and 19.
constexpr u32 Word(u32 id, u32 value, u32 kind = 0) {
    return kind << 30 | id << 20 | value;
}
// The argument is the part of the value above its low byte: ArgWord(587, 3, 0x11) has argument 3
// and value 0x311.
constexpr u32 ArgWord(u32 id, u32 arg, u32 low = 0) {
    return Word(id, arg << 8 | low);
}

TEST(ItemCodeTest, LookupsTakeTheFirstWordOfTheIdAndStopAtTheTerminator) {
    // The order matters: 603 appears twice to show which word wins, and 592 stands behind the
    // terminator where no lookup may reach it.
    const std::vector<u32> code = {ArgWord(587, 3, 0x11), ArgWord(603, 12), ArgWord(603, 22, 5),
                                   Word(647, 0x3ffff, 1), ITEM_CODE_TERMINATOR, ArgWord(592, 7)};
    // In the rows that find nothing, argument and value both equal the default, which is returned
    // as it is and not shifted.
    struct Case {
        u32 id, def, arg, value;
    } cases[] = {
        {587, 14, 3, 0x311},       // argument and value read from the same word
        {603, 46, 12, 12 << 8},    // the first of two words answers
        {647, 33, 0x3ff, 0x3ffff}, // the kind bits are not part of the value
        {592, 41, 41, 41},         // after the terminator: not found
        {606, 10, 10, 10},         // absent
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.id);
        // The argument is the value shifted right by 8, so 0x3ffff of word 647 answers 0x3ff.
        EXPECT_EQ(ItemCodeFindArg(code.data(), (u32)code.size(), k.id, k.def), k.arg);
        EXPECT_EQ(ItemCodeFindValue(code.data(), (u32)code.size(), k.id, k.def), k.value);
    }
    // The count bounds a code without its terminator; an empty code answers the default.
    EXPECT_EQ(ItemCodeFindArg(code.data(), 1, 603, 46), 46u);
    // With a count of 0 the pointer is not read, so it may be null.
    EXPECT_EQ(ItemCodeFindValue(nullptr, 0, 587, 9), 9u);
}

TEST(ItemCodeTest, WordFieldsAndSignedForms) {
    // Every field is filled and differs from its neighbours, so a mask or shift that is off by a
    // bit changes at least one answer.
    u32 word = 3u << 30 | 1u << 19 | 1u << 18 | 633u << 20 | 0x2ff << 8 | 0x7f;
    EXPECT_EQ(ItemCodeWordKind(word), 3u);
    EXPECT_TRUE(ItemCodeWordIsGroupEnd(word));
    EXPECT_TRUE(ItemCodeWordIsHidden(word));
    EXPECT_EQ(ItemCodeWordId(word), 633u);
    EXPECT_EQ(ItemCodeWordLow(word), 0x7fu);
    EXPECT_EQ(ItemCodeWordArg(word), 0x2ffu);
    // The argument has ten bits, so 0x2ff, which is 767, becomes 767 - 1024 = -257. With the top
    // bit clear, 0x1ff stays 511.
    EXPECT_EQ(ItemCodeWordArgSigned(word), -257);  // bit 17 is the sign
    EXPECT_EQ(ItemCodeWordArgSigned(ArgWord(1, 0x1ff)), 511);
    // The value is signed over 18 bits, so all ones are -1, and 0x1ffff is the largest positive
    // value.
    EXPECT_EQ(ItemCodeWordValueSigned(Word(1, 0x3ffff)), -1);
    EXPECT_EQ(ItemCodeWordValueSigned(Word(1, 0x1ffff)), 0x1ffff);
}

// The type table as written down for the game data: type, equip slot, name text, flags and class
// bits in hexadecimal; a type not listed is {9, 100298, 0, 0}.
const char TYPE_ROWS[] = R"(
0 2 37284 2 0
1 0 100298 0 400
2 0 37285 2000000 1e9
4 5 37287 2 182
5 0 37288 2200000 1e9
6 0 100298 800 400
7 2 37289 2 182
8 9 37290 1000000 0
9 9 37291 1080000 0
10 9 37292 1080000 0
11 9 37293 80000 0
12 1 37294 0 351
13 6 37295 2 182
15 0 37297 2200000 1e9
16 4 37308 2 182
17 9 37309 0 0
18 9 37310 1080000 0
19 3 37311 2 182
20 9 37312 80000 0
21 9 37313 0 0
22 0 37314 2000000 365
24 1 37316 0 351
25 2 100298 0 400
26 0 37317 2200000 1e5
27 0 37318 2000000 1e9
28 0 37319 0 400
29 9 37320 1000000 0
30 9 37322 80000 0
31 9 37379 1080000 0
32 0 37380 2200000 1e9
33 9 100298 1000000 0
34 9 37381 1000000 0
35 0 37382 2200000 1e9
36 0 37383 2000000 1e9
37 9 37395 0 400
38 9 37384 0 400
39 9 37403 0 400
40 9 37397 0 400
41 9 56061 0 400
42 0 57908 0 400
43 9 69414 1000000 0
44 7 89031 2 2
45 8 89032 2 2
)";

TEST(ItemCodeTest, TheTypeTableHoldsTheWrittenRowsAndTheEmptyEntryElsewhere) {
    // Each type starts with the entry for unlisted types, so the gaps at 3, 14 and 23 are checked
    // like the written rows.
    std::vector<ItemTypeInfo> expected(ITEM_TYPES, ItemTypeInfo{9, 100298, 0, 0});
    std::istringstream rows(TYPE_ROWS);
    u32 type, slot, text, listed = 0;
    std::string flags, classes;
    // Flags and classes are read as strings because they are hexadecimal without a prefix. Read as
    // a decimal number, 1e9 would stop at the e and give 1.
    while (rows >> type >> slot >> text >> flags >> classes) {
        // This has to come before the write, or a mistyped row would write past the vector.
        ASSERT_LT(type, ITEM_TYPES);
        expected[type] = {slot, text, (u32)std::stoul(flags, nullptr, 16), (u32)std::stoul(classes, nullptr, 16)};
        ++listed;
    }
    // A malformed row simply ends the reading loop, so only this count shows that all rows were
    // used.
    ASSERT_EQ(listed, 43u);
    for (u32 t = 0; t < ITEM_TYPES; ++t) {
        SCOPED_TRACE(t);
        const ItemTypeInfo *info = ItemTypeGetInfo(t);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->equipSlot, expected[t].equipSlot);
        EXPECT_EQ(info->nameText, expected[t].nameText);
        EXPECT_EQ(info->flags, expected[t].flags);
        EXPECT_EQ(info->classBits, expected[t].classBits);
        EXPECT_EQ(ItemTypeGetEquipSlot(t), expected[t].equipSlot);
        // Slot 5 gives mask 0x20. Slot 9 means the type is not worn and gives no bit at all.
        EXPECT_EQ(ItemTypeGetEquipMask(t), expected[t].equipSlot < 9 ? 1u << expected[t].equipSlot : 0u);
    }
    EXPECT_EQ(ItemTypeGetInfo(ITEM_TYPE_BAG)->equipSlot, ITEM_EQUIP_SLOTS);
    // The first type past the table and two larger ones. The slot and mask lookups must cope with
    // the missing entry themselves and answer 9 and 0.
    for (u32 t : {46u, 255u, 0xffffffffu}) {
        EXPECT_EQ(ItemTypeGetInfo(t), nullptr);
        EXPECT_EQ(ItemTypeGetEquipSlot(t), 9u);
        EXPECT_EQ(ItemTypeGetEquipMask(t), 0u);
    }
}

// ---- the component rule --------------------------------------------------------------------------
constexpr u32 FLAG_A = 0x4000000, FLAG_B = 0x10000, FLAG_C = 0x100000;

// One side of the rule in a form that owns its code, as ItemComponentView holds just a pointer and
// a count.
struct Side {
    u32 type, profession, flags;
    std::vector<u32> code;
};

// The views point into the vectors of both sides, so they are valid only while those live. The
// component comes first, and swapping the two changes the question.
BOOL Fits(const Side &component, const Side &base) {
    ItemComponentView c = {component.type, component.profession, component.flags, component.code.data(),
                           (u32)component.code.size()};
    ItemComponentView b = {base.type, base.profession, base.flags, base.code.data(), (u32)base.code.size()};
    return ItemComponentCanApply(c, b);
}

// In the class bits, 6, 7 and 8 accept A, B and C, bit 9 makes C strict, and the bits below name
// classes. Type 12 has 0x351, which is bits 0, 4, 6, 8 and 9, so it refuses B.
TEST(ItemCodeTest, ComponentRule) {
    // Type 2 (classes 40, 38, 37; accepts all three kinds), type 4 (class 0; B and C), type 12
    // (class 40, 39; A and C, C strict), type 17 (no classes, accepts nothing).
    auto for_ = [](u32 c) { return std::vector<u32>{ArgWord(ITEM_MOD_APPLIES_TO, c), ITEM_CODE_TERMINATOR}; };
    // Each side lists type, profession, flags and code. A component of profession 11 fits a base
    // of profession 3, one of profession 4 does not. On the base, flag 0x42 blocks B unless 0x400
    // is set as well, which is why 0x442 passes.
    struct Case {
        const char *what;
        Side component, base;
        BOOL fits;
    } cases[] = {
        {"A fits a flagged base of its type", {8, 11, FLAG_A, for_(2)}, {2, 3, 0x8000000, {}}, TRUE},
        {"A needs the base flag", {8, 11, FLAG_A, for_(2)}, {2, 3, 0, {}}, FALSE},
        {"A needs class bit 6", {8, 11, FLAG_A, for_(4)}, {4, 3, 0x8000000, {}}, FALSE},
        {"not a component", {9, 11, FLAG_A, for_(2)}, {2, 3, 0x8000000, {}}, FALSE},
        {"another profession", {8, 4, FLAG_A, for_(2)}, {2, 3, 0x8000000, {}}, FALSE},
        {"the base's profession", {8, 3, FLAG_A, for_(2)}, {2, 3, 0x8000000, {}}, TRUE},
        {"two kind flags", {8, 11, FLAG_A | FLAG_B, for_(2)}, {2, 3, 0x8000000, {}}, FALSE},
        {"three kind flags", {8, 11, FLAG_A | FLAG_B | FLAG_C, for_(2)}, {2, 3, 0x8000000, {}}, FALSE},
        {"no kind flag", {8, 11, 0, for_(2)}, {2, 3, 0x8000000, {}}, FALSE},
        {"B by class 0", {8, 11, FLAG_B, for_(0)}, {4, 3, 0, {}}, TRUE},
        {"B refused by 0x42", {8, 11, FLAG_B, for_(4)}, {4, 3, 0x42, {}}, FALSE},
        {"B allowed with 0x442", {8, 11, FLAG_B, for_(4)}, {4, 3, 0x442, {}}, TRUE},
        {"B refused by 0x4000", {8, 11, FLAG_B, for_(4)}, {4, 3, 0x4000, {}}, FALSE},
        {"B needs class bit 7", {8, 11, FLAG_B, for_(12)}, {12, 3, 0, {}}, FALSE},
        {"C strict without 0x400", {8, 11, FLAG_C, for_(12)}, {12, 3, 0, {}}, FALSE},
        {"C strict with 0x400", {8, 11, FLAG_C, for_(39)}, {12, 3, 0x400, {}}, TRUE},
        {"C refused by 0x8000", {8, 11, FLAG_C, for_(2)}, {2, 3, 0x8000, {}}, FALSE},
        {"C by class 38", {8, 11, FLAG_C, for_(38)}, {2, 3, 0, {}}, TRUE},
        {"C for a class the type lacks", {8, 11, FLAG_C, for_(41)}, {2, 3, 0, {}}, FALSE},
        {"C for a class no bit names", {8, 11, FLAG_C, for_(42)}, {2, 3, 0, {}}, FALSE},
        {"nothing fits a type without classes", {8, 11, FLAG_C, for_(17)}, {17, 3, 0, {}}, FALSE},
        {"no applies-to word", {8, 11, FLAG_C, {ArgWord(587, 2), ITEM_CODE_TERMINATOR}}, {2, 3, 0, {}}, FALSE},
        {"a later applies-to word matches",
         {8, 11, FLAG_C, {ArgWord(603, 4), ArgWord(603, 40), ITEM_CODE_TERMINATOR}}, {2, 3, 0, {}}, TRUE},
        {"applies-to after the terminator", {8, 11, FLAG_C, {ITEM_CODE_TERMINATOR, ArgWord(603, 2)}}, {2, 3, 0, {}},
         FALSE},
        {"a base type past the table", {8, 11, FLAG_C, for_(46)}, {46, 3, 0, {}}, FALSE},
    };
    // The rows do not depend on each other, so a failure names its row and the rest still run.
    for (const Case &k : cases)
        EXPECT_EQ(Fits(k.component, k.base), k.fits) << k.what;
}

}  // namespace ItemCodeTestNs
