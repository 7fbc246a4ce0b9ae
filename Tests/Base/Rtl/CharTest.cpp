/*
 * Checks character classification and ASCII case mapping over the 16-bit range. Letters are
 * compared with the categories that Python's unicodedata reports, after s_overrides has replaced
 * the answer for the ranges where the two are meant to differ. Blocks, case mapping and ideograph
 * flags are checked against literal cases, and blocks and flags again by sweeps that count
 * transitions or bits. A few inputs above 0xFFFF show what becomes of a value wider than 16 bits.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Char.h"
#include "Tests/TestSupport.h"

namespace {

// One byte per UTF-16 unit from Python: 1 when unicodedata calls it a letter (category L*).
std::string UnicodeLetters() {
    // A Python bool is an int, so bytes() turns the 65,536 results into bytes of 0 or 1. The
    // answers follow the Unicode tables of the Python that runs the script.
    const char *script =
        "import sys, unicodedata\n"
        "open(sys.argv[1], 'wb').write(bytes(unicodedata.category(chr(c))[0] == 'L'"
        " for c in range(65536)))\n";
    return TestPythonOutput(script);
}

// An inclusive range with one expected answer for all its units, whatever unicodedata says of
// them. No two ranges overlap; the lookup does not stop at a match, so a later entry would win
// over an earlier one.
struct Override {
    unsigned first, last;
    bool letter;
    const char *why;
};

// Where we answer otherwise than Unicode's letter categories.
const Override s_overrides[] = {
    {0x00D7, 0x00D7, true, "x sign: U+00C0-U+017F is taken whole"},
    {0x00F7, 0x00F7, true, "division sign: likewise"},
    {0x03A2, 0x03A2, true, "unassigned: Greek and Cyrillic are taken whole"},
    {0x03F6, 0x03F6, true, "reversed lunate epsilon symbol: likewise"},
    {0x30FB, 0x30FB, true, "katakana middle dot: Katakana is taken whole"},
    {0x00AA, 0x00BA, false, "ordinal indicators and the micro sign"},
    {0x0180, 0x0390, false, "Latin Extended-B, IPA, modifier letters, accented Greek"},
    {0x0460, 0x3040, false, "Cyrillic beyond U+045F to the CJK symbols: other scripts"},
    {0x3095, 0x30A0, false, "small Hiragana and digraphs beyond U+3094"},
    {0x30FF, 0x3104, false, "Katakana digraph koto"},
    {0x312A, 0x3130, false, "later Bopomofo letters"},
    {0x318F, 0x4DFF, false, "extended Bopomofo, Katakana extensions, CJK Extension A"},
    {0x9FA6, 0xABFF, false, "later CJK ideographs, Yi and other scripts"},
    {0xD7A4, 0xF8FF, false, "Hangul Jamo Extended-B"},
    {0xFA6B, 0xFF20, false, "later compatibility ideographs, presentation forms"},
    {0xFF5B, 0xFFFF, false, "half-width Katakana and Hangul"},
};

TEST(Char, LettersAgreeWithUnicodeOutsideTheListedDifferences) {
    std::string unicode = UnicodeLetters();
    ASSERT_EQ(unicode.size(), 65536u);
    for (unsigned ch = 0; ch < 65536; ++ch) {
        bool expect = unicode[ch] != 0;
        const char *why = "unicodedata";
        for (const Override &o : s_overrides) {
            if (ch >= o.first && ch <= o.last) {
                expect = o.letter;
                why = o.why;
            }
        }
        EXPECT_EQ(CharIsLetter(ch) != 0, expect) << std::hex << "U+" << ch << " " << why;
    }
    // Beyond 16 bits nothing is a letter.
    EXPECT_FALSE(CharIsLetter(0x10041));
}

TEST(Char, Blocks) {
    struct Case {
        unsigned ch;
        int block;
    } cases[] = {
        {0x0000, 0},   {0x001F, 0},   {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x0080, -1},
        {0x00A0, -1},  {0x00A1, 2},   {0x0390, -1}, {0x0391, 3},  {0x3094, 7},  {0x3095, -1},
        {0x4E00, 11},  {0x9FA5, 11},  {0x9FA6, -1}, {0xD7A3, 12}, {0xFF64, 14}, {0xFF65, 15},
        {0xFFE6, 16},  {0xFFE7, -1},  {0xFFFF, -1}, {0x10020, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharGetBlock(c.ch), c.block) << std::hex << c.ch;
    // Each block's bounds, and the units between blocks, over the whole range.
    int blocks = 0;
    // Starts at 1 because each unit is compared with the one before it. A block may continue, end
    // in a gap, or pass straight into the next number, as 0x1F to 0x20 goes from 0 to 1.
    for (unsigned ch = 1; ch < 0x10000; ++ch) {
        int now = CharGetBlock(ch), before = CharGetBlock(ch - 1);
        ASSERT_TRUE(now == before || now == -1 || now == before + 1 || before == -1) << std::hex << ch;
        // Counts entries into a block: 0xA0 to 0xA1 goes from -1 to 2 and counts, 0x7E to 0x7F
        // goes from 1 to -1 and does not. Block 0 is already entered before the loop, hence the +
        // 1 below.
        blocks += now != before && now != -1;
    }
    EXPECT_EQ(blocks + 1, CHAR_BLOCKS);
}

TEST(Char, AsciiCaseOnly) {
    // The punctuation cases are the direct neighbours of A to Z and a to z, where a range check
    // that is off by one would show.
    struct Case {
        unsigned ch;
        char16_t lower, upper;
    } cases[] = {
        {'A', 'a', 'A'},        {'z', 'z', 'Z'},        {'@', '@', '@'},
        {'[', '[', '['},        {'`', '`', '`'},        {'{', '{', '{'},
        {0x00C9, 0x00C9, 0x00C9}, {0x00E9, 0x00E9, 0x00E9}, {0xFF21, 0xFF21, 0xFF21},
        {0x10041, 0x0041, 0x0041},  // truncated to 16 bits, not mapped
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CharToLowerAscii(c.ch), c.lower) << std::hex << c.ch;
        EXPECT_EQ(CharToUpperAscii(c.ch), c.upper) << std::hex << c.ch;
    }
}

TEST(Char, IdeographFlags) {
    EXPECT_EQ(CharGetCjkFlags(0x4E00), 0x55);
    EXPECT_EQ(CharGetCjkFlags(0x4E02), 0x80);
    EXPECT_EQ(CharGetCjkFlags(0x4E0C), 0x40);
    EXPECT_EQ(CharGetCjkFlags(0x4DFF), 0);
    EXPECT_EQ(CharGetCjkFlags(0x9FA6), 0);
    EXPECT_EQ(CharGetCjkFlags(0x41), 0);
    // How many ideographs each set holds, as the codecs have them: GB2312's 6,763 hanzi, Big5's
    // 5,401 of level one; GBK has every other ideograph of the range. Bits 1 and 3 are the
    // generator's eight placeholders each.
    unsigned counts[8] = {};
    for (unsigned ch = 0x4E00; ch <= 0x9FA5; ++ch) {
        u8 flags = CharGetCjkFlags(ch);
        // Together the two checks say that exactly one of bits 6 and 7 is set, so their counts add
        // up to the range: 6763 + 14139 = 20902 = 0x9FA5 - 0x4E00 + 1.
        EXPECT_TRUE(flags & 0xC0) << std::hex << ch;
        EXPECT_NE(flags & 0xC0, 0xC0) << std::hex << ch;
        for (int bit = 0; bit < 8; ++bit)
            counts[bit] += (flags >> bit) & 1;
    }
    const unsigned expect[8] = {4620, 8, 6356, 8, 5401, 0, 6763, 14139};
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(counts[bit], expect[bit]) << "bit " << bit;
}

}  // namespace
