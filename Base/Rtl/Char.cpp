/*
 * Classifies character codes by looking them up in constant range tables, maps ASCII case by a
 * fixed offset, and reads ideograph flags from a byte table indexed from the first ideograph.
 */
#include "Base/Rtl/Char.h"

extern const u8 g_charCjkFlags[20902];

namespace {

struct Range {
    unsigned first, last;
};

// Must stay ascending without overlaps, because CharGetBlock searches it by halves and returns the
// index as the block number.
const Range s_blocks[CHAR_BLOCKS] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

const Range s_letters[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

constexpr unsigned CJK_FIRST = 0x4E00;
constexpr unsigned CJK_LAST = 0x9FA5;
// Ties the table size to the range, so that each ideograph has its own byte.
static_assert(sizeof(g_charCjkFlags) == CJK_LAST - CJK_FIRST + 1);

}  // namespace

int CharGetBlock(unsigned ch) {
    // The first range whose last unit is at or above ch.
    int low = 0, high = CHAR_BLOCKS;
    while (low < high) {
        int mid = (low + high) / 2;
        if (s_blocks[mid].last < ch)
            low = mid + 1;
        else
            high = mid;
    }
    // The range found may still start above ch: 0x0080 leads to block 2, which begins at 0x00A1,
    // so the result is -1.
    return low < CHAR_BLOCKS && ch >= s_blocks[low].first ? low : -1;
}

BOOL CharIsLetter(unsigned ch) {
    for (const Range &range : s_letters)
        if (ch >= range.first && ch <= range.last)
            return TRUE;
    return FALSE;
}

char16_t CharToLowerAscii(unsigned ch) {
    return (char16_t)(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
}

char16_t CharToUpperAscii(unsigned ch) {
    return (char16_t)(ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch);
}

u8 CharGetCjkFlags(unsigned ch) {
    return ch >= CJK_FIRST && ch <= CJK_LAST ? g_charCjkFlags[ch - CJK_FIRST] : 0;
}
