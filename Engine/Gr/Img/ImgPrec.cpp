/*
 * Builds the channel conversion table at compile time and can check it entry by entry at run time.
 * BuildTable fills the sub-tables from written-out formulas, and ImgPrecCheck compares them with
 * the EQ_UP and EQ_DN macros, so a change to a rule has to be made in both places.
 */
#include "Engine/Gr/Img/ImgPrec.h"

#include <array>

namespace {

// The table is written from each sub-table's own closed form; the check below compares it with
// the general rules, so a slip in either shows.
constexpr std::array<u32, IMG_PREC_ENTRIES> BuildTable() {
    // The loops go by source width, three sub-tables each: 3 * (16 + 32 + 64 + 256) = 1104
    // entries, which fills the table exactly.
    std::array<u32, IMG_PREC_ENTRIES> t{};
    for (u32 a = 0; a < 16; ++a) {
        t[IMG_PREC_UP_4_TO_5 + a] = (a << 1) | (a >> 3);
        t[IMG_PREC_UP_4_TO_6 + a] = (a << 2) | (a >> 2);
        // The same as (a << 4) | a, so 15 gives 255.
        t[IMG_PREC_UP_4_TO_8 + a] = a * 17;
    }
    for (u32 a = 0; a < 32; ++a) {
        t[IMG_PREC_DN_5_TO_4 + a] = (a - (a >> 4) + 1) >> 1;
        t[IMG_PREC_UP_5_TO_6 + a] = (a << 1) | (a >> 4);
        t[IMG_PREC_UP_5_TO_8 + a] = (a << 3) | (a >> 2);
    }
    for (u32 a = 0; a < 64; ++a) {
        t[IMG_PREC_DN_6_TO_4 + a] = (a - (a >> 4) + 2) >> 2;
        t[IMG_PREC_DN_6_TO_5 + a] = (a - (a >> 5) + 1) >> 1;
        t[IMG_PREC_UP_6_TO_8 + a] = (a << 2) | (a >> 4);
    }
    for (u32 a = 0; a < 256; ++a) {
        t[IMG_PREC_DN_8_TO_4 + a] = (a - (a >> 4) + 8) >> 4;
        // Subtracting a >> 5 keeps the top in range: 255 gives (255 - 7 + 4) >> 3 = 31, where
        // plain rounding would give 259 >> 3 = 32, too large for five bits.
        t[IMG_PREC_DN_8_TO_5 + a] = (a - (a >> 5) + 4) >> 3;
        t[IMG_PREC_DN_8_TO_6 + a] = (a - (a >> 6) + 2) >> 2;
    }
    return t;
}

}  // namespace

// Being a compile-time constant, it can be used during static initialisation. Lookups aren't
// range-checked: a 4-bit index of 16 would land in the next sub-table.
constinit const std::array<u32, IMG_PREC_ENTRIES> g_imgPrecTable = BuildTable();

void ImgPrecCheck() {
    unsigned offset;
    // Each loop covers the full range of its source width, so no entry is skipped.
    for (u32 a = 0; a < 16; ++a) {
        offset = IMG_PREC_UP_4_TO_5 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(5, 4, a));
        offset = IMG_PREC_UP_4_TO_6 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(6, 4, a));
        offset = IMG_PREC_UP_4_TO_8 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 4, a));
    }
    for (u32 a = 0; a < 32; ++a) {
        offset = IMG_PREC_DN_5_TO_4 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 5, a));
        offset = IMG_PREC_UP_5_TO_6 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(6, 5, a));
        offset = IMG_PREC_UP_5_TO_8 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 5, a));
    }
    for (u32 a = 0; a < 64; ++a) {
        offset = IMG_PREC_DN_6_TO_4 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 6, a));
        offset = IMG_PREC_DN_6_TO_5 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(5, 6, a));
        offset = IMG_PREC_UP_6_TO_8 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 6, a));
    }
    for (u32 a = 0; a < 256; ++a) {
        offset = IMG_PREC_DN_8_TO_4 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 8, a));
        offset = IMG_PREC_DN_8_TO_5 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(5, 8, a));
        offset = IMG_PREC_DN_8_TO_6 + a;
        ASSERT(g_imgPrecTable[offset] == EQ_DN(6, 8, a));
    }
}
