/*
 * Runs the name and e-mail checkers over tables of input, expected output text and expected
 * result. A refused character shows up as # in dst, so a row pins down which position was refused
 * as well as why. Validate sends each row to one of three name checkers that share a signature.
 * Other tests cover the limits and mode lists, cuts at the end of the buffer, random text, and the
 * arguments that end the process.
 */
#include "Net/GameLib/Name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Failure messages print the kind as a number: 0 for CHARACTER, 1 for GUILD and 2 for TAG.
enum Kind { CHARACTER, GUILD, TAG };

// One checker call. src is checked under mode, and dst is the whole text the checker must leave
// behind, with # in place of each refused character.
struct NameCase {
    Kind kind;
    unsigned mode;
    const char16_t *src;
    const char16_t *dst;
    // Compared as a whole, so an unexpected extra bit fails the row too. In the rows below, 0x1
    // goes with text over the maximum, 0x2 with text under the minimum, 0x4 with no wide character
    // in an Asian mode, 0x8 with an English name of one word, 0x20 with a refused digit, 0x40 with
    // a refused space and 0x10 with other refused characters.
    u32 failed;
};

// The arguments pass through unchanged. There is no default case, so a Kind added without a case
// here would leave dst, failed and vacant as the caller set them.
void Validate(Kind kind, char16_t *dst, const char16_t *src, unsigned dstChars, unsigned mode,
              u32 *failed, unsigned *vacant) {
    switch (kind) {
    case CHARACTER:
        return NameValidateCharacter(dst, src, dstChars, mode, failed, vacant);
    case GUILD:
        return NameValidateGuild(dst, src, dstChars, mode, failed, vacant);
    case TAG:
        return NameValidateGuildTag(dst, src, dstChars, mode, failed, vacant);
    }
}

// U+4E00 is permitted in every Chinese and Japanese mode, U+4E02 in none, U+4E0C in Simplified
// Chinese only.
const NameCase s_nameCases[] = {
    // English
    {CHARACTER, 2, u"Tom", u"Tom", 0x8},
    {CHARACTER, 2, u"Tom Smith", u"Tom Smith", 0},
    {CHARACTER, 2, u"tom Smith", u"#om Smith", 0x10},
    {CHARACTER, 2, u"Tom  Smith", u"Tom #Smith", 0x10},
    {CHARACTER, 2, u"Tom Smith ", u"Tom Smith#", 0x10},
    {CHARACTER, 2, u" Tom Smith", u"#Tom Smith", 0x10},
    {CHARACTER, 2, u"Tom Sm1th", u"Tom Sm#th", 0x20},
    {CHARACTER, 2, u"Tom SmIth", u"Tom Sm#th", 0x10},
    {CHARACTER, 2, u"Tom Sm\u00E9th", u"Tom Sm#th", 0x10},
    {CHARACTER, 2, u"Al", u"Al", 0x2 | 0x8},
    {CHARACTER, 2, u"", u"", 0x2 | 0x8},
    {CHARACTER, 2, u"Abcdefghij Klmnopqrs", u"Abcdefghij Klmnopqr#", 0x1},
    {GUILD, 2, u"Abcdefghij Klmnopqrs", u"Abcdefghij Klmnopqrs", 0},
    // Relaxed capitalisation (guild tags)
    {TAG, 2, u"ABCDE", u"ABCD#", 0x1},
    {TAG, 2, u"aBc", u"aBc", 0},
    {TAG, 2, u"A B", u"A#B", 0x40},
    {TAG, 2, u"A1", u"A#", 0x20},
    {TAG, 2, u"A", u"A", 0x2},
    {TAG, 2, u"", u"", 0x2},
    // Chinese: wide characters weigh two, one in guild tags
    {CHARACTER, 0, u"\u4E00\u4E00", u"\u4E00\u4E00", 0},
    {CHARACTER, 0, u"\u4E00", u"\u4E00", 0x2},
    {TAG, 0, u"\u4E00\u4E00\u4E00\u4E00", u"\u4E00\u4E00\u4E00\u4E00", 0},
    {TAG, 0, u"\u4E00\u4E00\u4E00\u4E00\u4E00", u"\u4E00\u4E00\u4E00\u4E00#", 0x1},
    {CHARACTER, 0, u"\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00",
     u"\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00#", 0x1},
    {CHARACTER, 0, u"\u4E00\u4E02", u"\u4E00#", 0x2 | 0x10},
    {CHARACTER, 0, u"\u4E0C\u4E0C", u"\u4E0C\u4E0C", 0},
    {CHARACTER, 1, u"\u4E0C\u4E0C", u"##", 0x2 | 0x4 | 0x10},
    {CHARACTER, 1, u"\u4E00 Ab", u"\u4E00#Ab", 0x40},
    {CHARACTER, 0, u"Abcd", u"Abcd", 0x4},
    {CHARACTER, 0, u"\u4E00abc", u"\u4E00abc", 0},
    {CHARACTER, 0, u"\u4E00Abc", u"\u4E00#bc", 0x10},
    {CHARACTER, 0, u"", u"", 0x2 | 0x4},
    // Japanese endings and marks
    {CHARACTER, 3, u"\u30A2\u30A4\u30FB", u"\u30A2\u30A4#", 0x10},
    {CHARACTER, 3, u"\u30A2\u30A4a\u30FC", u"\u30A2\u30A4a#", 0x10},
    {CHARACTER, 3, u"\u30A2\u30FC", u"\u30A2\u30FC", 0},
    {CHARACTER, 3, u"\u30A2\u30FB\u30A2", u"\u30A2\u30FB\u30A2", 0},
    {CHARACTER, 3, u"\u30FB\u30A2\u30A2", u"#\u30A2\u30A2", 0x10},
    {CHARACTER, 3, u"\u3042\u4E00", u"\u3042\u4E00", 0},
    {CHARACTER, 3, u"Abcd", u"Abcd", 0x4},
    // Korean with rules 0x17: digits and spaces pass
    {CHARACTER, 4, u"Abc 123", u"Abc 123", 0x4},
    {CHARACTER, 4, u"\uD55C\uAD6D\uC5B4", u"\uD55C\uAD6D\uC5B4", 0},
    {CHARACTER, 4, u"\uD55C\uAD6D ", u"\uD55C\uAD6D#", 0x10},
    {CHARACTER, 4, u"\uD55Cabc", u"\uD55Cabc", 0},
    {TAG, 4, u"\uD55C1", u"\uD55C#", 0x20},
    // Anything else is foreign, lone surrogates included
    {CHARACTER, 2, u"Tom S\xD800th", u"Tom S#th", 0x10},
    {CHARACTER, 3, u"\u30A2\u30A2\xDFFF", u"\u30A2\u30A2#", 0x10},
};

TEST(Name, Checkers) {
    // The expected marks follow from the weights. In mode 0 a character name may weigh 4 to 16 and
    // a wide character weighs 2, so one is too short, two are enough, and the ninth (18) becomes
    // #. In a tag each weighs 1 against a maximum of 4, so the fifth is the first to be marked.
    for (const NameCase &c : s_nameCases) {
        char16_t dst[64];
        // No row expects 0xDEAD, so a checker that forgot to write failed could not pass as one
        // that reported 0.
        u32 failed = 0xDEAD;
        unsigned vacant = 0xDEAD;
        Validate(c.kind, dst, c.src, 64, c.mode, &failed, &vacant);
        std::u16string src = c.src;
        EXPECT_EQ(std::u16string(dst), c.dst) << "mode " << c.mode << " kind " << c.kind;
        // The length of src is printed to help tell apart rows that share a mode and a kind.
        EXPECT_EQ(failed, c.failed) << "mode " << c.mode << " kind " << c.kind << " length "
                                    << src.size();
    }
}

TEST(Name, VacantCountsWideCharactersTwice) {
    char16_t dst[32];
    u32 failed;
    unsigned vacant;
    NameValidateCharacter(dst, u"Tom Smith", 32, 2, &failed, &vacant);
    // The English maximum for a character is 19, and nine narrow letters and spaces take 9 of it.
    EXPECT_EQ(vacant, 19u - 9);
    NameValidateCharacter(dst, u"\u4E00\u4E00a", 32, 0, &failed, &vacant);
    // Two wide characters and one letter weigh 2 + 2 + 1 = 5 of the 16 allowed.
    EXPECT_EQ(vacant, 16u - 5);
    // Never below zero.
    NameValidateGuildTag(dst, u"\u4E00\u4E00\u4E00", 32, 0, &failed, &vacant);
    // The tag maximum is 4. Counting each wide character once would leave 1, but vacant counts
    // them twice even in a tag, so 6 is over the maximum and the result stops at 0.
    EXPECT_EQ(vacant, 0u);
}

TEST(Name, TextLongerThanTheBufferIsCut) {
    char16_t dst[5];
    u32 failed;
    unsigned vacant;
    // Five units hold four characters and the terminator. The name is well inside the limit of 19,
    // so 0x1 comes from the cut alone, and the space that ends the cut text is not marked as a
    // trailing space would be.
    NameValidateCharacter(dst, u"Tom Smith", 5, 2, &failed, &vacant);
    EXPECT_EQ(std::u16string(dst), u"Tom ");
    EXPECT_EQ(failed, 0x1u);
    // A wide name cut by the buffer is still marked down to its maximum weight.
    char16_t tag[8];
    NameValidateGuildTag(tag, u"ABCDEFGHIJ", 8, 2, &failed, &vacant);
    // Seven units fit in the buffer, and those after the fourth exceed the tag maximum, so E, F
    // and G become # while H to J are simply gone.
    EXPECT_EQ(std::u16string(tag), u"ABCD###");
    EXPECT_EQ(failed, 0x1u);
}

TEST(Name, RulesLimitsAndModes) {
    // Indexed by mode. The sixth entry belongs to NAME_MODES itself, one past the last valid mode.
    const u32 rules[] = {0x77, 0x77, 0x3B, 0x77, 0x17, 0};
    // Each row holds the character minimum and maximum, then the guild minimum and maximum.
    const int limits[][4] = {{4, 16, 4, 16}, {3, 16, 3, 16}, {3, 19, 3, 31},
                             {4, 16, 4, 16}, {3, 19, 3, 31}, {0, 0, 0, 0}};
    // The loop runs one step past the valid modes on purpose: these getters answer 0 for such a
    // mode, whereas the checkers end the process.
    for (unsigned mode = 0; mode <= NAME_MODES; ++mode) {
        EXPECT_EQ(NameGetRuleFlags(mode), rules[mode]);
        int min, max;
        NameGetCharacterLength(mode, &min, &max);
        EXPECT_EQ(min, limits[mode][0]);
        EXPECT_EQ(max, limits[mode][1]);
        NameGetGuildLength(mode, &min, &max);
        EXPECT_EQ(min, limits[mode][2]);
        EXPECT_EQ(max, limits[mode][3]);
        NameGetGuildTagLength(mode, &min, &max);
        EXPECT_EQ(min, mode < NAME_MODES ? 2 : 0);
        EXPECT_EQ(max, mode < NAME_MODES ? 4 : 0);
    }
    EXPECT_EQ(NameGetGuildTagRuleFlags(), 0x73u);

    // Indexed by territory, with the order of the modes significant. Territories 1, 3, 4, 5 and 6
    // allow mode 2 as a second choice for characters, but their guild lists below keep only the
    // first.
    const std::vector<u32> character[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}, {2}};
    const std::vector<u32> guild[] = {{2}, {4}, {2}, {1}, {3}, {0}, {0}, {2}};
    for (unsigned territory = 0; territory < 8; ++territory) {
        unsigned count;
        const u32 *modes = NameGetCharacterModes(territory, &count);
        // Building a vector from the pointer and count compares length, order and values at once.
        EXPECT_EQ(std::vector<u32>(modes, modes + count), character[territory]) << territory;
        modes = NameGetGuildModes(territory, &count);
        EXPECT_EQ(std::vector<u32>(modes, modes + count), guild[territory]) << territory;
    }
}

// The text is normalised even when the result is an error: " x " becomes "X" and is still refused,
// while the two letters of "ab" are accepted.
TEST(Name, NormalizeSpaces) {
    struct Case {
        const char16_t *in, *out;
        u32 result;
    } cases[] = {
        {u"  \tjOHN   smITH \r\n", u"John Smith", 0},
        {u"ab", u"Ab", 0},
        {u" x ", u"X", NAME_ERROR_INVALID},
        {u"\v\f", u"", NAME_ERROR_INVALID},
        {u"\u00E9L\u00C9 x", u"\u00E9l\u00C9 X", 0},  // ASCII letters only
    };
    for (const Case &c : cases) {
        std::u16string name = c.in;
        // The function edits the text in place, so it needs the writable copy in name and not the
        // literal.
        EXPECT_EQ(NameNormalizeSpaces(name.data()), c.result);
        // name keeps its old size after the edit. Going through c_str() stops at the new
        // terminator and leaves out the leftover units behind it.
        EXPECT_EQ(std::u16string(name.c_str()), c.out);
    }
}

TEST(Name, Email) {
    struct Case {
        const char16_t *src;
        u32 flags;
        const char16_t *dst;
        u32 result;
    } cases[] = {
        {u"a@b.c", 0, u"a@b.c", 0},
        {u"first.last+tag@mail.example.org", 0, u"first.last+tag@mail.example.org", 0},
        {u"a..b@c.d", 0, u"a.#b@c.d", NAME_ERROR_BAD_CHARS},
        {u"a@bcd", 0, u"a@bcd", NAME_ERROR_INVALID},
        {u"a@bcd", NAME_EMAIL_NO_DOMAIN_DOT, u"a@bcd", 0},
        {u"@a.b", 0, u"#a.b", NAME_ERROR_INVALID},
        {u"@a@b.c", 0, u"#a@b.c", NAME_ERROR_INVALID},
        {u"A@b.c", 0, u"#@b.c", NAME_ERROR_BAD_CHARS},
        {u"a@b.c.", 0, u"a@b.c#", NAME_ERROR_BAD_CHARS},
        {u"a@b.", 0, u"a@b#", NAME_ERROR_INVALID},
        {u"a@b+c.d", 0, u"a@b#c.d", NAME_ERROR_BAD_CHARS},
        {u"a@b@c.d", 0, u"a@b#c.d", NAME_ERROR_BAD_CHARS},
        {u"a@.b.c", 0, u"a@#b.c", NAME_ERROR_BAD_CHARS},
        {u"a b@c.d", 0, u"a#b@c.d", NAME_ERROR_BAD_CHARS},
        {u"a\\b.c", 0, u"a#b.c", NAME_ERROR_INVALID},
        {u"a\\b.c", NAME_EMAIL_BACKSLASH, u"a\\b.c", 0},
        {u"a;b@c.d", NAME_EMAIL_BACKSLASH, u"a;b@c.d", 0},
        {u"a@\\b.c", NAME_EMAIL_BACKSLASH, u"a@#b.c", NAME_ERROR_BAD_CHARS},
        {u"", 0, u"", NAME_ERROR_INVALID},
        {u"a@b.\xD800", 0, u"a@b.#", NAME_ERROR_BAD_CHARS},
    };
    for (const Case &c : cases) {
        // Larger than any row needs, so NAME_ERROR_TOO_LONG cannot arise here; the buffer sizes
        // are tested after the loop.
        char16_t dst[64];
        EXPECT_EQ(NameValidateEmail(dst, c.src, 64, c.flags), c.result)
            << std::u16string(c.src).size();
        EXPECT_EQ(std::u16string(dst), c.dst);
    }

    // Eight characters and the terminator fill this exactly. NameCleanEmail lowers the capitals
    // that NameValidateEmail would replace with #.
    char16_t dst[9];
    EXPECT_EQ(NameCleanEmail(dst, u"Joe@B.Cd", 9, 0), 0u);
    EXPECT_EQ(std::u16string(dst), u"joe@b.cd");
    // No room for the terminator: cut and reported.
    EXPECT_EQ(NameValidateEmail(dst, u"abc@d.ef", 8, 0), NAME_ERROR_TOO_LONG);
    EXPECT_EQ(std::u16string(dst), u"abc@d.e");
    // The part that fits is still lowered and terminated, and the cut is reported rather than the
    // absence of an @.
    EXPECT_EQ(NameCleanEmail(dst, u"ABCDEFGHIJ", 8, 0), NAME_ERROR_TOO_LONG);
    EXPECT_EQ(std::u16string(dst), u"abcdefg");
}

TEST(Name, EmailCharacters) {
    // Covers each 16-bit unit once. ch is wider than char16_t because a 16-bit counter would wrap
    // to 0 and the loop would not end.
    for (unsigned ch = 0; ch < 0x10000; ++ch) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
                     ch == '-' || ch == '.' || ch == '@' || ch == '_';
        // NAME_EMAIL_BACKSLASH admits the semicolon as well as the backslash.
        bool wide = plain || ch == ';' || ch == '\\';
        EXPECT_EQ(ValidateEmailChar((char16_t)ch, 0) != 0, plain) << ch;
        EXPECT_EQ(NameValidateEmailChar((char16_t)ch, NAME_EMAIL_BACKSLASH) != 0, wide) << ch;
    }
}

// Whatever the player types, every checker answers without failing an assertion, stays inside
// dst and terminates it.
TEST(Name, AnyTextIsChecked) {
    // A fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 rng(27);
    std::vector<char16_t> text(100001);  // never fits dst
    for (char16_t &ch : text) {
        // A quarter each of arbitrary units, surrogates, printable ASCII and U+4E00 to U+9FA5.
        // None of the four can give 0, so the text does not end before the terminator set below.
        unsigned pick = rng() % 4;
        ch = (char16_t)(pick == 0 ? 1 + rng() % 0xFFFF : pick == 1 ? 0xD800 + rng() % 0x800
                        : pick == 2 ? ' ' + rng() % 95 : 0x4E00 + rng() % 0x51A6);
    }
    text.back() = 0;
    // 2 is the smallest size the checkers accept, and 100000 is one short of what the text needs
    // with its terminator.
    for (unsigned dstChars : {2u, 5u, 100000u}) {
        // The extra unit past dstChars is a guard: a write beyond the stated size would change
        // 0xBEEF.
        std::vector<char16_t> dst(dstChars + 1, 0xBEEF);
        for (unsigned mode = 0; mode < NAME_MODES; ++mode) {
            for (Kind kind : {CHARACTER, GUILD, TAG}) {
                u32 failed;
                unsigned vacant;
                Validate(kind, dst.data(), text.data(), dstChars, mode, &failed, &vacant);
                EXPECT_EQ(dst[dstChars], 0xBEEF);
                EXPECT_LT(std::u16string(dst.data()).size(), dstChars);
                // Only the length bit is certain, because the text is cut at each of the sizes;
                // the other bits depend on the random characters.
                EXPECT_TRUE(failed & 0x1);
            }
        }
        EXPECT_EQ(NameValidateEmail(dst.data(), text.data(), dstChars, 0), NAME_ERROR_TOO_LONG);
        EXPECT_EQ(dst[dstChars], 0xBEEF);
    }
}

// EXPECT_EXIT runs its statement in a child process, so the test goes on after each fatal call.
// The pattern is matched against the error output, which must name the condition that failed.
TEST(NameDeathTest, ContractBreachesAreFatal) {
    char16_t dst[8];
    u32 failed;
    unsigned vacant;
    // Mode 5 equals NAME_MODES and is the first invalid mode.
    EXPECT_EXIT(NameValidateCharacter(dst, u"Tom", 8, 5, &failed, &vacant),
                ::testing::ExitedWithCode(1), "\\(unsigned\\)nameMode < NAME_MODES");
    EXPECT_EXIT(NameValidateGuild(dst, u"Tom", 1, 2, &failed, &vacant),
                ::testing::ExitedWithCode(1), "1 < maxDstChars");
    EXPECT_EXIT(NameValidateGuildTag(nullptr, u"Tom", 8, 2, &failed, &vacant),
                ::testing::ExitedWithCode(1), "dst");
    EXPECT_EXIT(NameValidateCharacter(dst, u"Tom", 8, 2, &failed, nullptr),
                ::testing::ExitedWithCode(1), "vacantEnglishCount");
    // The count is the caller's only way to know the length of the list, so it may not be left
    // out.
    EXPECT_EXIT(NameGetGuildModes(1, nullptr), ::testing::ExitedWithCode(1), "nameModeCount");
}

}  // namespace
