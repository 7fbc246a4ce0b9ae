/*
 * Tests the string functions in their 8-bit and 16-bit forms: copying, comparing, searching,
 * hashing, formatting, number parsing, tokenizing and UTF-8 conversion. Most tests run a table of
 * inputs with expected results. The formatter is also compared with snprintf, and the conversions
 * with iconv over a multilingual file. Sizes passed to the functions count the terminator's place,
 * while returned lengths mostly leave it out, so many expected values differ by one from the size
 * given.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Tests/TestSupport.h"

using std::string;
using std::u16string;

TEST(Str, CopyTruncatesAndAlwaysTerminates) {
    char16_t w[8];
    // The size includes the terminator: 4 leaves room for three units, 1 for the terminator alone,
    // and 0 writes nothing at all.
    StrCopy(w, u"abcdef", 4);
    EXPECT_EQ(u16string(w), u"abc");
    StrCopy(w, u"abcdef", 1);
    EXPECT_EQ(u16string(w), u"");
    w[0] = u'x';
    StrCopy(w, u"abcdef", 0);
    EXPECT_EQ(w[0], u'x');
    // StrCopyLen returns the units stored without the terminator, so a result of size - 1 can also
    // mean that the text was cut.
    EXPECT_EQ(StrCopyLen(w, u"abcdef", 8), 6u);
    EXPECT_EQ(StrCopyLen(w, u"abcdef", 3), 2u);

    char a[8];
    // StrCopy returns the room left, the terminator's place included: 8 - 3 = 5. A cut text still
    // leaves 1, as the next line shows with 4 - 3.
    EXPECT_EQ(StrCopy(a, "abc", 8), 5u);  // size left after the text
    EXPECT_EQ(StrCopy(a, "abcdef", 4), 1u);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(StrCopyLen(a, "abcdefghij", 8), 7u);
    EXPECT_STREQ(a, "abcdefg");
}

TEST(Str, CatStaysInsideTheBuffer) {
    char16_t w[8] = u"abc";
    // The size is that of the whole destination, not of the room left: three units already there,
    // four appended and the terminator fill all 8.
    StrCat(w, u"defghij", 8);
    EXPECT_EQ(u16string(w), u"abcdefg");
    StrCat(w, u"x", 8);
    EXPECT_EQ(u16string(w), u"abcdefg");

    // A destination with no terminator in its buffer is measured only up to its size (a heap
    // block of exactly that size lets the sanitizer see any read past it).
    char *full = (char *)ALLOC(4);
    memcpy(full, "wxyz", 4);
    // No room is left, so nothing is appended and the last character gives way to the terminator.
    // With a size of 0 even that is not written.
    StrCat(full, "more", 4);
    EXPECT_STREQ(full, "wxy");
    StrCat(full, "more", 0);
    EXPECT_STREQ(full, "wxy");
    FREE(full);

    char a[6] = "";
    StrCat(a, "ab", 6);
    StrCat(a, "cdef", 6);
    EXPECT_STREQ(a, "abcde");
}

TEST(Str, LengthsAndDup) {
    EXPECT_EQ(StrLen(u"h\u00E9llo"), 5u);
    // StrBytes counts bytes with the terminator: (5 + 1) * 2 = 12.
    EXPECT_EQ(StrBytes(u"hello"), 12u);
    EXPECT_EQ(StrBytes(u""), 2u);
    EXPECT_EQ(StrBytes("hello"), 6u);
    // The copy belongs to the caller and is released with FREE, and so is the copy of an empty
    // string.
    char16_t *w = StrDup(u"dup\u20AC");
    EXPECT_EQ(u16string(w), u"dup\u20AC");
    FREE(w);
    char *a = StrDup("");
    EXPECT_STREQ(a, "");
    FREE(a);
}

TEST(Str, Compare) {
    // cmp is what StrCmp must return and cmpI what StrCmpI must return. For a against B, 0x61 is
    // above 0x42, which gives 1, but folded the letters compare as a and b, which gives -1. The
    // '[' row fixes the direction of folding: 0x5B lies below a lower-case 'a' but above an
    // upper-case one.
    struct Case {
        const char16_t *a, *b;
        unsigned chars;
        int cmp, cmpI;
    } cases[] = {
        {u"a", u"B", STR_NO_LIMIT, 1, -1},
        {u"abcX", u"abcY", 3, 0, 0},
        {u"abcX", u"abcY", 4, -1, -1},
        {u"abc", u"abc", STR_NO_LIMIT, 0, 0},
        {u"ab", u"abc", STR_NO_LIMIT, -1, -1},
        {u"ABC", u"abc", STR_NO_LIMIT, -1, 0},
        {u"\uFFFF", u"a", STR_NO_LIMIT, 1, 1},        // units compare unsigned
        {u"\u00C9", u"\u00E9", STR_NO_LIMIT, -1, -1},  // folding is ASCII only
        {u"[", u"a", STR_NO_LIMIT, -1, -1},             // '[' sorts below folded 'A'
        {u"x", u"y", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.a, c.a + StrLen(c.a)) + " vs " + string(c.b, c.b + StrLen(c.b)));
        EXPECT_EQ(StrCmp(c.a, c.b, c.chars), c.cmp);
        // Results are exactly -1, 0 or 1, so swapping the arguments must negate them.
        EXPECT_EQ(StrCmp(c.b, c.a, c.chars), -c.cmp);
        EXPECT_EQ(StrCmpI(c.a, c.b, c.chars), c.cmpI);
    }
    // 8-bit compares signed bytes: 0x80-0xFF before 0x00-0x7F.
    EXPECT_EQ(StrCmp("\xE9", "e"), -1);
    EXPECT_EQ(StrCmp("e", "\xE9"), 1);
    EXPECT_EQ(StrCmp("a", "B"), 1);
    EXPECT_EQ(StrCmpI("a", "B"), -1);
    EXPECT_EQ(StrCmpI("\xC9T\xE9", "\xC9t\xE9"), 0);
    EXPECT_EQ(StrCmpI("\xE9", "E"), -1);
    // As a signed byte 0x80 is -128, below the terminator's 0, so the empty string sorts after it.
    EXPECT_EQ(StrCmp("", "\x80"), 1);
}

TEST(Str, Search) {
    const char16_t *s = u"a,b;c,d";
    EXPECT_EQ(StrChr(s, u','), s + 1);
    EXPECT_EQ(StrChr(s, u';', 3), nullptr);  // only the first 3 units are looked at
    EXPECT_EQ(StrChr(s, u'\0'), s + 7);      // finds the terminator
    EXPECT_EQ(StrChr(s, u'z'), nullptr);
    EXPECT_EQ(StrChrR(s, u','), s + 5);
    EXPECT_EQ(StrChrR(u"", u'x'), nullptr);
    // Unlike StrChr, the search from the right does not find the terminator.
    EXPECT_EQ(StrChrR(s, u'\0'), nullptr);
    EXPECT_EQ(StrStr(s, u"c,d"), s + 4);
    // An empty search text matches at the start.
    EXPECT_EQ(StrStr(s, u""), s);
    EXPECT_EQ(StrStr(s, u"d,"), nullptr);
    EXPECT_EQ(StrStrI(u"Hello World", u"wORLD"), StrStr(u"Hello World", u"World"));
    EXPECT_EQ(StrStrI(u"ab", u"abc"), nullptr);

    const char *a = "path/to\\file.ext";
    EXPECT_EQ(StrChr(a, '/'), a + 4);
    EXPECT_EQ(StrChrR(a, '.'), a + 12);
    EXPECT_EQ(StrStr(a, "to"), a + 5);
    EXPECT_EQ(StrStrI(a, "FILE"), a + 8);
    EXPECT_EQ(StrStrI(a, "xyz"), nullptr);
}

TEST(Str, Case) {
    // StrCharToLower also folds accented capitals, by adding 0x20: U+00C0 becomes U+00E0. The rows
    // for U+00D7, U+00D8 and U+00DE and those from U+0100 up pin characters that must stay as they
    // are.
    struct {
        char16_t in, out;
    } lower[] = {
        {u'A', u'a'},           {u'Z', u'z'},           {u'@', u'@'},           {u'[', u'['},
        {u'a', u'a'},           {u'\u00C0', u'\u00E0'}, {u'\u00C9', u'\u00E9'}, {u'\u00D6', u'\u00F6'},
        {u'\u00D7', u'\u00D7'}, {u'\u00D8', u'\u00D8'}, {u'\u00D9', u'\u00F9'}, {u'\u00DD', u'\u00FD'},
        {u'\u00DE', u'\u00DE'}, {u'\u0100', u'\u0100'}, {u'\u0410', u'\u0410'},
    };
    for (auto c : lower)
        EXPECT_EQ(StrCharToLower(c.in), c.out) << (int)c.in;

    char16_t w[16] = u"ABC\u00C9DEF";
    // Size 4 covers three units and the terminator's place. The pointer returned is where the work
    // stopped, and no terminator is written there: the fourth unit survives.
    EXPECT_EQ(StrLower(w, 4), w + 3);
    EXPECT_EQ(u16string(w), u"abc\u00C9DEF");
    EXPECT_EQ(StrLower(w, STR_NO_LIMIT), w + 7);
    // StrLower folds ASCII only and keeps U+00C9, which StrCharToLower would change.
    EXPECT_EQ(u16string(w), u"abc\u00C9def");

    char16_t d[5];
    // Four units fit beside the terminator, and the pointer returned is the terminator's position,
    // so the length is its distance from d.
    EXPECT_EQ(StrCopyLower(d, u"HeLLo World", 5), d + 4);
    EXPECT_EQ(u16string(d), u"hell");
    EXPECT_EQ(StrCopyLower(d, u"X", 5), d + 1);
    EXPECT_EQ(u16string(d), u"x");

    EXPECT_EQ(StrHexDigit(0), u'0');
    EXPECT_EQ(StrHexDigit(10), u'A');
    // Only the low four bits are used: 0x12F gives 0xF.
    EXPECT_EQ(StrHexDigit(0x12F), u'F');
}

// Keys other parts of the program hold as constants: the text placeholders and the grammar
// fix-up tokens are looked up by StrHashI of their texts.
TEST(Str, HashMatchesTheKeysOfTextTokens) {
    struct {
        const char16_t *text;
        u32 key;
    } keys[] = {
        {u"num1%", 0x5829E095},     {u"num2%", 0x7C9A0264},    {u"num3%", 0xA8306315},
        {u"num4%", 0x7D560162},     {u"num5%", 0x24A97EA7},    {u"num6%", 0xA9970028},
        {u"str1%", 0x91B35395},     {u"str2%", 0xEE949334},    {u"str3%", 0x11325663},
        {u"m", 0x0B81B762},         {u"proper", 0x0C5AEFEC},   {u"u", 0x0EE05402},
        {u"e", 0x0EE05432},         {u"\uACFC\uC640", 0x0F42F2A2}, {u"einem", 0x16B35BF5},
        {u"pn", 0x1BFFDE88},        {u"pf", 0x25A194EB},       {u"den", 0x2BF9BD5E},
        {u"an", 0x2D1887E4},        {u"nosep", 0x2F8DE7BE},    {u"s", 0x33A5EAC2},
        {u"_", 0x37CA9163},         {u"f", 0x41CD9892},        {u"rbracket", 0x45FB21B0},
        {u"\uC740\uB294", 0x46E6B73D}, {u"en", 0x47988030},    {u"un", 0x47988080},
        {u"plur", 0x48D633B8},      {u"a", 0x5B0236BF},        {u"eines", 0x5EAF9055},
        {u"el", 0x66DDF346},        {u"lbracket", 0x69D5F712}, {u"hi", 0x6E0D3F25},
        {u"i", 0x6F0D9D1D},         {u"\uC73C\uB85C\uB85C", 0x733972C1}, {u"er", 0x7754090C},
        {u"sep", 0x782D2CF2},       {u"der", 0x7A253792},      {u"f:\"", 0x81FF8DB2},
        {u"des", 0x820B988D},       {u"einen", 0x86A175A2},    {u"null", 0x9439A742},
        {u"n", 0x9BB7CEB3},         {u"sing", 0x9F439ECD},     {u"le", 0x9FAFBBCC},
        {u"p", 0x9FFDDB59},         {u"es", 0xAF66AC63},       {u"ein", 0xB3910700},
        {u"the", 0xC067241E},       {u"al", 0xCFDDB272},       {u"pm", 0xD2D31168},
        {u"dem", 0xDBEFE72D},       {u"\uC774\uAC00", 0xE55CD33A}, {u"il", 0xE7DD7DAA},
        {u"\"", 0xE87B47C7},        {u"b", 0xE87B47E7},        {u"\uC744\uB97C", 0xF29C088E},
        {u"pl:\"", 0xF327AD12},     {u"x", 0xF86832CC},
    };
    for (auto k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(StrHashI(k.text), k.key);
        // Case-insensitive, and only over the given units.
        char16_t upper[16];
        StrCopy(upper, k.text, 16);
        for (char16_t *p = upper; *p; ++p)
            if (*p >= u'a' && *p <= u'z')
                *p -= 32;
        EXPECT_EQ(StrHashI(upper), k.key);
        // The plain hash of the upper-case text equals the key, so StrHashI folds to upper case
        // before hashing, the opposite direction to StrCmpI. Changing it would invalidate every
        // key in the table.
        EXPECT_EQ(StrHash(upper), k.key);
        u16string longer = u16string(k.text) + u"tail";
        // The limit stops the hash before the tail, so a token can be looked up inside a longer
        // text without copying it out.
        EXPECT_EQ(StrHashI(longer.c_str(), StrLen(k.text)), k.key);
    }
}

TEST(Str, Hash) {
    // With no units to hash, both widths and a limit of 0 agree on one value.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"abc", 0), 0x325D1EAEu);
    EXPECT_EQ(StrHashI(u"Prefs"), StrHash(u"PREFS"));
    EXPECT_NE(StrHash(u"Prefs"), StrHash(u"PREFS"));
    // For ASCII text the two widths hash alike, so a key made from one can be looked up with the
    // other.
    EXPECT_EQ(StrHash("Prefs"), StrHash(u"Prefs"));
    // 8-bit units are sign-extended, so a byte above 0x7F differs from the same wide unit.
    EXPECT_EQ(StrHash("\xE9"), 0x0367A4BDu);
    EXPECT_NE(StrHash("\xE9"), StrHash(u"\u00E9"));
    // Folding is ASCII only.
    EXPECT_NE(StrHashI(u"\u00E9"), StrHashI(u"\u00C9"));
}

// Runs StrPrintf in both widths and glibc's snprintf on the same arguments; for these
// conversions the rules are the same, so the C library is the reference.
#define CHECK_LIKE_SNPRINTF(fmt, ...)                                                     \
    do {                                                                                  \
        char want[1024], got[1024];                                                         \
        char16_t wfmt[64], wgot[1024];                                                     \
        int n = snprintf(want, sizeof(want), fmt, __VA_ARGS__);                           \
        EXPECT_EQ(StrPrintf(got, sizeof(got), fmt, __VA_ARGS__), (unsigned)n) << fmt;    \
        EXPECT_STREQ(got, want) << fmt;                                                   \
        for (unsigned i = 0;; ++i)                                                        \
            if (!(wfmt[i] = (char16_t)(u8)fmt[i]))                                        \
                break;                                                                    \
        EXPECT_EQ(StrPrintf(wgot, 1024, wfmt, __VA_ARGS__), (unsigned)n) << fmt;          \
        EXPECT_EQ(u16string(wgot), u16string(want, want + n)) << fmt;                    \
    } while (0)

TEST(StrPrintf, ConversionsMatchTheCLibrary) {
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int
    // literal.
    CHECK_LIKE_SNPRINTF("%u|%d|%i", 4000000000u, -2147483647 - 1, 42);
    // The width of %#08x includes the prefix, giving 0x0000ab, and a width never cuts: %04x of
    // 0x12345 prints all five digits.
    CHECK_LIKE_SNPRINTF("%x|%X|%08x|%#x|%#08x|%02x|%04x", 0xBEEFu, 0xBEEFu, 0x1234u, 0xABu, 0xABu,
                        5u, 0x12345u);
    // Zero gets no 0x prefix, while %#o puts a single 0 before octal 10.
    CHECK_LIKE_SNPRINTF("[%#x|%#o|%o|%#X]", 0u, 8u, 0u, 255u);
    CHECK_LIKE_SNPRINTF("[%5d|%-5d|%05d|%+d|% d|%+05d|%-+5d]", 42, 42, -42, 42, 42, 42, 42);
    // Precision is the least number of digits, so 7 becomes 007. Zero with a precision of 0 prints
    // no digits, except that %#.0o still shows one 0.
    CHECK_LIKE_SNPRINTF("[%.3d|%8.3d|%-8.3x|%.0d|%5.0d|%#.0o]", 7, -7, 10u, 0, 0, 0u);
    // A negative width taken from the arguments means left-justified: -6 pads the 3 with five
    // blanks on its right.
    CHECK_LIKE_SNPRINTF("[%*d|%-*d|%*d|%.*d]", 6, 1, 6, 2, -6, 3, 4, 9);
    // Arguments arrive as int and are cut to the named size: 70000 becomes 4464 as a short, and
    // 300 becomes 44 as a signed char.
    CHECK_LIKE_SNPRINTF("[%hd|%hu|%hhd|%hhx]", 70000, 70000, 300, 0x1FFu);
    CHECK_LIKE_SNPRINTF("[%lld|%llu|%llx|%zu|%zd]", -9000000000LL, 18000000000000000000ULL,
                        0x123456789ABCULL, (size_t)123456789012, (ptrdiff_t)-5);
    // 2.5 to no decimals rounds to the even 2. 1e300 prints 301 digits before its point, which
    // checks long output against the 1024-unit buffers.
    CHECK_LIKE_SNPRINTF("[%f|%g|%.0f|%.2f|%0.6f|%3.2f|%.1f]", 3.14159, 0.0001234, 2.5, -1.005,
                        1.0 / 3, 2.0, 1e300);
    CHECK_LIKE_SNPRINTF("[%e|%E|%G|%a|%010.3f|%-10.2f|%+.3e|%#.0f|%010a]", 12345.678, 1e-10,
                        1e20, 1.5, -3.25, 2.5, 100.0, 3.0, 1.0);
    // The zero flag does not apply to infinity, so %010f pads it with blanks, and negative zero
    // keeps its sign.
    CHECK_LIKE_SNPRINTF("[%f|%010f|%-6f|%e]", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, -0.0);
    CHECK_LIKE_SNPRINTF("[%c|%3c|%-3c|%%]", 'x', 'y', 'z');

    // Strings: the 8-bit form against the C library, the wide form with the same layout.
    char want[64], got[64];
    char16_t wgot[64];
    const char *fmt = "[%s|%8s|%-8s|%.2s|%.*s|%5.1s]";
    int n = snprintf(want, sizeof(want), fmt, "abc", "abc", "abc", "abc", 3, "abcdef", "xyz");
    EXPECT_EQ(StrPrintf(got, 64, fmt, "abc", "abc", "abc", "abc", 3, "abcdef", "xyz"), (unsigned)n);
    EXPECT_STREQ(got, want);
    // The macro cannot serve here, because %s in a wide format takes a wide string, so the same
    // call is spelled out with wide arguments.
    StrPrintf(wgot, 64, u"[%s|%8s|%-8s|%.2s|%.*s|%5.1s]", u"abc", u"abc", u"abc", u"abc", 3,
              u"abcdef", u"xyz");
    EXPECT_EQ(u16string(wgot), u16string(want, want + n));
}

TEST(StrPrintf, TruncationReturnsWhatFits) {
    // Unlike snprintf, the result is the length stored, not the length the whole text would need:
    // 12345 into 4 units returns 3. A null text marks the size of 0, where the buffer must stay
    // untouched.
    struct {
        unsigned chars;
        unsigned result;
        const char *text;
    } cases[] = {
        {0, 0, nullptr}, {1, 0, ""}, {4, 3, "123"}, {5, 4, "1234"}, {6, 5, "12345"}, {64, 5, "12345"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.chars);
        char a[8] = "#######";
        char16_t w[8] = u"#######";
        EXPECT_EQ(StrPrintf(a, c.chars, "%u", 12345u), c.result);
        EXPECT_EQ(StrPrintf(w, c.chars, u"%u", 12345u), c.result);
        if (c.text) {
            EXPECT_STREQ(a, c.text);
            EXPECT_EQ(u16string(w), u16string(c.text, c.text + strlen(c.text)));
        } else {
            EXPECT_EQ(a[0], '#');
            EXPECT_EQ(w[0], u'#');
        }
        // Nothing beyond the given size is touched.
        if (c.chars < 8) {
            // Index c.chars is the first unit past the given size and must still hold its '#'.
            // Index 7 is the array's own terminator.
            EXPECT_EQ(a[c.chars], c.chars == 7 ? 0 : '#');
            EXPECT_EQ(w[c.chars], c.chars == 7 ? 0 : u'#');
        }
    }
    // A long string and padding into a small buffer.
    char small[6];
    // The text alone overfills the buffer, so the million-wide number has to be processed without
    // storing any of it.
    EXPECT_EQ(StrPrintf(small, sizeof(small), "%s-%0*d", "abcdefgh", 1000000, 1), 5u);
    EXPECT_STREQ(small, "abcde");
}

// A string is read only as far as the output holds it: the text below has no terminator, so a
// read past what fits runs off its array. What is stored matches the C library's.
TEST(StrPrintf, LongStringsAreReadOnlyAsFarAsTheyFit) {
    char text[64];
    char16_t wtext[64];
    for (unsigned i = 0; i < 64; ++i) {
        text[i] = (char)('a' + i % 26);
        wtext[i] = (char16_t)text[i];
    }
    const char *const formats[] = {"%s", "<%s>", "%10s", "%-10s|", "%20s", "%-20s|", "%.40s", "%30.50s"};
    for (const char *fmt : formats) {
        // The largest size keeps 30 units, well within the 64 of the source, so a correct call
        // never reaches the missing terminator, even where a precision of 40 or 50 would allow
        // more.
        for (unsigned chars : {1u, 2u, 9u, 10u, 11u, 31u}) {
            SCOPED_TRACE(testing::Message() << fmt << " into " << chars);
            char terminated[65];
            // snprintf gets a terminated copy because it measures the whole string to work out its
            // return value.
            memcpy(terminated, text, 64);
            terminated[64] = 0;
            char expect[32];
            snprintf(expect, chars, fmt, terminated);
            char got[32];
            // The expected result is the length of the cut text, as snprintf's own return value
            // would count what did not fit.
            EXPECT_EQ(StrPrintf(got, chars, fmt, text), (unsigned)strlen(expect));
            EXPECT_STREQ(got, expect);
            char16_t wfmt[16], wgot[32];
            StrCopy(wfmt, u16string(fmt, fmt + strlen(fmt)).c_str(), 16);
            EXPECT_EQ(StrPrintf(wgot, chars, wfmt, wtext), (unsigned)strlen(expect));
            EXPECT_EQ(u16string(wgot), u16string(expect, expect + strlen(expect)));
        }
    }
}

TEST(StrPrintf, WidthsOfStringsAndCharacters) {
    char16_t w[128];
    char a[128];

    // %s is the format's own width, %S the other one; h and l name 8-bit and wide.
    StrPrintf(w, 128, u"%s|%S|%hs|%ls|%c|%C|%lc|%hc", u"wide", "narrow", "h", u"l", u'\u00E9', 'n',
              u'\u20AC', 'x');
    EXPECT_EQ(u16string(w), u"wide|narrow|h|l|\u00E9|n|\u20AC|x");
    StrPrintf(a, 128, "%s|%S|%hs|%ls|%c|%C|%lc", "narrow", u"wide", "h", u"l", 'n', u'\u00E9',
              u'\u20AC');
    // Wide characters leave an 8-bit format as UTF-8: U+00E9 takes two bytes and U+20AC three.
    EXPECT_STREQ(a, "narrow|wide|h|l|n|\xC3\xA9|\xE2\x82\xAC");

    // Across widths the text is UTF-8; a pair is one character, an invalid byte is dropped.
    StrPrintf(a, 128, "[%S]", u"\u00E9\u4E2D\U0001F600");
    EXPECT_STREQ(a, "[\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80]");
    StrPrintf(w, 128, u"[%S]", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF!");
    EXPECT_EQ(u16string(w), u"[\u00E9\u4E2D\U0001F600!]");
    // Width counts output units.
    StrPrintf(a, 128, "[%5S|%-4S]", u"\u00E9", u"\u00E9");
    // U+00E9 takes two bytes, so a width of 5 adds three blanks and a width of 4 adds two.
    EXPECT_STREQ(a, "[   \xC3\xA9|\xC3\xA9  ]");
    StrPrintf(w, 128, u"[%3S]", "\xF0\x9F\x98\x80");
    // The surrogate pair takes two units, leaving one blank in a width of 3.
    EXPECT_EQ(u16string(w), u"[ \U0001F600]");

    // NULL strings, and precision never reads past its count.
    StrPrintf(w, 128, u"%s %S %.3s", (const char16_t *)nullptr, (const char *)nullptr,
              (const char16_t *)nullptr);
    EXPECT_EQ(u16string(w), u"(null) (null) (nu");
    StrPrintf(a, 128, "%s %S", (const char *)nullptr, (const char16_t *)nullptr);
    EXPECT_STREQ(a, "(null) (null)");
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    StrPrintf(w, 128, u"%.*s|%.2S", 3, unterminated, "xyz");
    // With precision 3 the array is read to its end and no further, although it has no terminator.
    EXPECT_EQ(u16string(w), u"abc|xy");
}

TEST(StrPrintf, AppendGrowsAndKeepsTheTerminator) {
    TArray<char16_t> w;
    StrAppendPrintf(&w, u"%s=%d", u"a", 1);
    // The count includes the terminator: three units and one more.
    EXPECT_EQ(w.Count(), 4u);
    EXPECT_EQ(u16string(w.Ptr()), u"a=1");
    StrAppendPrintf(&w, u";%S", "b");
    // The new text starts over the old terminator, so only one remains: 3 + 2 + 1 = 6.
    EXPECT_EQ(w.Count(), 6u);
    EXPECT_EQ(u16string(w.Ptr()), u"a=1;b");

    // An unterminated array is appended to as it stands; outputs past the first rooms retry.
    TArray<char> a;
    a.Add('x');
    StrAppendPrintf(&a, "%s", "");
    // Appending nothing to an unterminated array still adds the terminator.
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_STREQ(a.Ptr(), "x");
    string big(1000, 'q');
    StrAppendPrintf(&a, "%s|%0300d", big.c_str(), 5);
    // The x already there, 1000 letters, the bar, 300 digits and the terminator.
    EXPECT_EQ(a.Count(), 1u + 1000 + 1 + 300 + 1);
    EXPECT_EQ(string(a.Ptr()), "x" + big + "|" + string(299, '0') + "5");
}

static void AppendV(TArray<char> *text, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The caller keeps ownership of the list: va_start and va_end stay here, around the call.
    StrAppendPrintfV(text, fmt, args);
    va_end(args);
}

TEST(StrPrintf, AppendWithArgumentList) {
    TArray<char> a;
    // The argument list is read again for every retry.
    AppendV(&a, "%s %u", string(500, 'z').c_str(), 77u);
    EXPECT_EQ(string(a.Ptr()), string(500, 'z') + " 77");
    AppendV(&a, "!");
    // 500 letters, a blank and two digits make 503, then the exclamation mark and one terminator
    // give 505.
    EXPECT_EQ(a.Count(), 505u);
}

TEST(StrPrintf, SizesAndPointers) {
    char a[128];
    // l is 32 bits: the next argument is read from the right place.
    StrPrintf(a, 128, "%08lx %04lx %ld %lu|%d", (u32)0xDEADBEEF, (u32)0x12, (i32)-5, (u32)7, 9);
    EXPECT_STREQ(a, "deadbeef 0012 -5 7|9");
    StrPrintf(a, 128, "%I64d %I64x %I32u|%d", (i64)-1, (u64)0x1122334455667788, 3u, 4);
    EXPECT_STREQ(a, "-1 1122334455667788 3|4");
    // Pointers print as 16 upper-case hex digits without a prefix, and null as all zeros.
    StrPrintf(a, 128, "%p|%p", (void *)0x12AB, (void *)nullptr);
    EXPECT_STREQ(a, "00000000000012AB|0000000000000000");

    // %n writes nothing and keeps the arguments in step; unknown conversions show as written.
    int target = 77;
    char16_t w[64];
    StrPrintf(w, 64, u"a%nb%d", &target, 5);
    EXPECT_EQ(u16string(w), u"ab5");
    EXPECT_EQ(target, 77);
    // Unknown conversions take no argument, so the 6 is still there for %d. A lone percent sign at
    // the end is also copied.
    StrPrintf(a, 128, "%y|%5k|%d|%", 6);
    EXPECT_STREQ(a, "%y|%5k|6|%");
}

TEST(Str, Numbers) {
    // endOffset is where parsing stopped: for "  -42xyz" two blanks, the sign and two digits make
    // 5. Out of range, the signed result clamps to the nearest limit. The unsigned one negates
    // modulo 2^32 while the digits fit, so -2147483649 gives 2147483647, and becomes 4294967295
    // once they do not.
    struct {
        const char *text;
        unsigned base;
        int asInt;
        unsigned asUnsigned;
        int endOffset;
    } cases[] = {
        {"123", 10, 123, 123, 3},
        {"  -42xyz", 10, -42, (unsigned)-42, 5},
        {"+7", 10, 7, 7, 2},
        {"0x1F", 0, 31, 31, 4},
        {"0X1f", 16, 31, 31, 4},
        {"1f", 16, 31, 31, 2},
        {"017", 0, 15, 15, 3},
        {"019", 0, 1, 1, 2},
        {"0x", 0, 0, 0, 1},  // no hex digit: just the 0
        {"0xg", 16, 0, 0, 1},
        {"z", 36, 35, 35, 1},
        {"", 10, 0, 0, 0},
        {"  -", 10, 0, 0, 0},  // no digits: end stays at the start
        {"abc", 10, 0, 0, 0},
        {"2147483647", 10, 2147483647, 2147483647u, 10},
        {"2147483648", 10, 2147483647, 2147483648u, 10},
        {"-2147483648", 10, -2147483647 - 1, 2147483648u, 11},
        {"-2147483649", 10, -2147483647 - 1, 2147483647u, 11},
        {"4294967295", 10, 2147483647, 4294967295u, 10},
        {"4294967296", 10, 2147483647, 4294967295u, 10},
        {"-4294967296", 10, -2147483647 - 1, 4294967295u, 11},
        {"99999999999999999999999", 10, 2147483647, 4294967295u, 23},
        {"0xFFFFFFFF", 0, 2147483647, 4294967295u, 10},
        {"-1", 0, -1, 4294967295u, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        const char *end8 = nullptr;
        EXPECT_EQ(StrToInt(c.text, &end8, c.base), c.asInt);
        EXPECT_EQ(end8 - c.text, c.endOffset);
        EXPECT_EQ(StrToUnsigned(c.text, &end8, c.base), c.asUnsigned);
        EXPECT_EQ(end8 - c.text, c.endOffset);

        char16_t w[32];
        // Widens the text unit by unit, terminator included, so both widths parse the same input.
        for (unsigned i = 0;; ++i)
            if (!(w[i] = (char16_t)c.text[i]))
                break;
        const char16_t *end16 = nullptr;
        EXPECT_EQ(StrToInt(w, &end16, c.base), c.asInt);
        EXPECT_EQ(end16 - w, c.endOffset);
        // A null end pointer is accepted when the caller does not need the position.
        EXPECT_EQ(StrToUnsigned(w, nullptr, c.base), c.asUnsigned);
    }
}

TEST(Str, FloatIsDecimalOnly) {
    // An exponent without digits is not consumed, so "1e" ends after the 1. Hexadecimal, inf and
    // nan are not read as numbers: "0x10" yields the 0 and stops at the x. 16777217 lies halfway
    // between two floats and rounds to the even one.
    struct {
        const char16_t *text;
        float value;
        int endOffset;
    } cases[] = {
        {u"1.5", 1.5f, 3},         {u"  -0.25x", -0.25f, 7}, {u".5", 0.5f, 2},
        {u"5.", 5.0f, 2},          {u"1e3", 1000.0f, 3},     {u"2.5E-1,", 0.25f, 6},
        {u"1e", 1.0f, 1},          {u"1e+", 1.0f, 1},        {u"+3", 3.0f, 2},
        {u".", 0.0f, 0},           {u"-", 0.0f, 0},          {u"", 0.0f, 0},
        {u"inf", 0.0f, 0},         {u"nan", 0.0f, 0},        {u"0x10", 0.0f, 1},
        {u"1,5", 1.0f, 1},         {u"0.1", 0.1f, 3},        {u"16777217", 16777216.0f, 8},
    };
    for (auto c : cases) {
        SCOPED_TRACE(string(c.text, c.text + StrLen(c.text)));
        const char16_t *end = nullptr;
        EXPECT_EQ(StrToFloat(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.endOffset);
    }
    EXPECT_EQ(StrToFloat(u"1e39", nullptr), HUGE_VALF);
    // -1e300 fits a double but not a float, so the result must be infinite after narrowing as
    // well.
    EXPECT_EQ(StrToFloat(u"-1e300", nullptr), -HUGE_VALF);
    EXPECT_EQ(StrToFloat(u"3.4028235e38", nullptr), 3.4028235e38f);
    // Below the smallest float the result is zero, not an error.
    EXPECT_EQ(StrToFloat(u"1e-50", nullptr), 0.0f);

    // A digit run longer than any stack buffer still reads whole.
    u16string longText = u"0." + u16string(400, u'0') + u"1e401";
    const char16_t *end = nullptr;
    // The digits alone mean 10^-401, too small even for a double, and the exponent brings the
    // value back to 1. Digits and exponent must therefore be taken together, not converted one
    // after the other.
    EXPECT_EQ(StrToFloat(longText.c_str(), &end), 1.0f);
    EXPECT_EQ(end, longText.c_str() + longText.size());
}

TEST(Str, Tokenize) {
    // Quotes group text only when the quotation mark is among the delimiters. A closing quote ends
    // its token, so the w directly after one starts another. An empty pair gives an empty token,
    // while a run of plain delimiters gives none.
    struct {
        const char16_t *text;
        const char16_t *delimiters;
        std::vector<u16string> tokens;
    } cases[] = {
        {u"  one,two", u" ,", {u"one", u"two"}},
        {u"\"a b\" c", u" \"", {u"a b", u"c"}},
        {u"\"\"", u" \"", {u""}},
        {u"x \"y, z\"w", u" ,\"", {u"x", u"y, z", u"w"}},
        {u"\"open end", u" \"", {u"open end"}},
        {u"\"a\" \"\" b", u" \"", {u"a", u"", u"b"}},
        {u"say \"hi\"", u" ", {u"say", u"\"hi\""}},  // the quotation mark is no delimiter here
        {u",,,", u",", {}},
        {u"", u",", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(string(c.text, c.text + StrLen(c.text)));
        const char16_t *cursor = c.text;
        char16_t token[32];
        std::vector<u16string> got;
        while (StrTokenize(&cursor, token, 32, c.delimiters))
            got.push_back(token);
        EXPECT_EQ(got, c.tokens);
        // After the last token the cursor rests on the terminator, and calling again keeps
        // returning false.
        EXPECT_EQ(*cursor, 0);
        EXPECT_FALSE(StrTokenize(&cursor, token, 32, c.delimiters));
    }

    // An over-long token is cut, and the cursor moves past all of it; an unquoted token's
    // delimiter stays under the cursor.
    const char16_t *text = u"abcdefgh ij";
    const char16_t *cursor = text;
    char16_t token[4];
    EXPECT_TRUE(StrTokenize(&cursor, token, 4, u" "));
    EXPECT_EQ(u16string(token), u"abc");
    // Eight letters were passed over although only three were stored, so the next call starts at
    // the blank and not in the middle of the word.
    EXPECT_EQ(cursor, text + 8);
    // A size of 0 stores nothing but still consumes the token: from 8, one blank and two letters
    // lead to 11.
    EXPECT_TRUE(StrTokenize(&cursor, token, 0, u" "));
    EXPECT_EQ(cursor, text + 11);
    cursor = text;
    EXPECT_TRUE(StrTokenize(&cursor, token, 1, u" "));
    EXPECT_EQ(token[0], 0);
}

TEST(Str, TokenizeIntoArray) {
    const char16_t *cursor = u"  -opt \"long value with blanks, and more\" ,,x";
    std::vector<u16string> got;
    for (;;) {
        // A fresh array for each token: StrTokenizeArray asserts that the array it gets is empty.
        TArray<char16_t> token;
        if (!StrTokenizeArray(&cursor, &token, u" ,\""))
            break;
        ASSERT_GE(token.Count(), 1u);
        EXPECT_EQ(token.Top(), 0);
        got.push_back(token.Ptr());
    }
    EXPECT_EQ(got, (std::vector<u16string>{u"-opt", u"long value with blanks, and more", u"x"}));

    // An empty quoted token is a token: the array holds just the terminator.
    cursor = u"\"\"";
    TArray<char16_t> token;
    EXPECT_TRUE(StrTokenizeArray(&cursor, &token, u"\""));
    EXPECT_EQ(token.Count(), 1u);
    TArray<char16_t> rest;
    EXPECT_FALSE(StrTokenizeArray(&cursor, &rest, u"\""));
    // Even without a token the array receives a terminator, so its count cannot tell an empty
    // token from the end of the text. Only the return value can.
    EXPECT_EQ(rest.Count(), 1u);
}

TEST(StrDeathTest, TokenizeArrayWantsAnEmptyArray) {
    TArray<char16_t> used;
    used.Add(u'x');
    const char16_t *cursor = u"a";
    EXPECT_EXIT(StrTokenizeArray(&cursor, &used, u" "), ::testing::ExitedWithCode(1),
                "!destArray->Count\\(\\)");
}

// UTF-8

static string Bytes(const char *s) {
    return string(s);
}

TEST(StrUtf8, ToUtf8IsByteExact) {
    char out[16];
    memset(out, '#', sizeof(out));
    // The euro sign needs three bytes plus the terminator, so size 3 stores just the terminator
    // and size 4 is the first that fits.
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 4), 3u);
    EXPECT_EQ(Bytes(out), "\xE2\x82\xAC");
    memset(out, '#', sizeof(out));
    EXPECT_EQ(StrToUtf8(out, u"abc", 0), 0u);
    EXPECT_EQ(out[0], '#');

    // One, two and three bytes; each surrogate of a pair is its own three-byte sequence.
    EXPECT_EQ(StrToUtf8(out, u"A\u00E9\u07FF\u0800\U0001F600", 16), 14u);
    EXPECT_EQ(Bytes(out), "A\xC3\xA9\xDF\xBF\xE0\xA0\x80\xED\xA0\xBD\xED\xB8\x80");
    // A sequence that does not fit is not started.
    EXPECT_EQ(StrToUtf8(out, u"A\u00E9", 3), 1u);
    EXPECT_EQ(Bytes(out), "A");

    // The first 1 is the terminator, so the result can be used directly as a buffer size.
    EXPECT_EQ(StrUtf8Bytes(u"A\u00E9\u20AC\U0001F600", STR_NO_LIMIT), 1u + 1 + 2 + 3 + 6);
    // The limit counts 16-bit units, not bytes: A and U+00E9 take three bytes, plus the
    // terminator.
    EXPECT_EQ(StrUtf8Bytes(u"A\u00E9\u20AC", 2), 4u);
    EXPECT_EQ(StrUtf8Bytes(u"abc", 0), 1u);
}

TEST(StrUtf8, FromUtf8DropsOnlyWhatIsInvalid) {
    struct {
        const char *bytes;
        u16string text;
    } cases[] = {
        {"\x41\xC3\xA9", u"A\u00E9"},
        {"\x80\x41", u"A"},                        // stray continuation byte
        {"\xC3\"x\"", u"\"x\""},                   // a bad sequence never eats the quote
        {"\xE2\x82/", u"/"},                       // nor a slash after a cut sequence
        {"\xC0\xAF", u""},                         // overlong '/'
        {"\xE0\x80\xAF", u""},                     // overlong '/' in three bytes
        {"\xF0\x80\x80\xAF", u""},                 // and in four
        {"\xF0\x9F\x98\x80", u"\U0001F600"},       // four bytes make a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF4\x90\x80\x80|", u"|"},               // above U+10FFFF
        {"\xF8\x88\x80\x80\x80|", u"|"},           // five-byte lead
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // separately encoded units come back
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"a\xE2\x82", u"a"},                       // the terminator inside a sequence
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        char16_t out[16];
        // The result counts units, so a character outside the 16-bit range counts as two.
        EXPECT_EQ(StrFromUtf8(out, c.bytes, 16), c.text.size());
        EXPECT_EQ(u16string(out), c.text);
    }

    // Room: the terminator always fits, and a pair is never split.
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(StrFromUtf8(out, "abc", 0), 0u);
    EXPECT_EQ(out[0], u'#');
    EXPECT_EQ(StrFromUtf8(out, "abcdef", 4), 3u);
    EXPECT_EQ(u16string(out), u"abc");
    // Two letters, the pair and the terminator would need five units, so the whole pair is
    // dropped. With one letter they need exactly four, and it stays.
    EXPECT_EQ(StrFromUtf8(out, "ab\xF0\x9F\x98\x80", 4), 2u);
    EXPECT_EQ(u16string(out), u"ab");
    EXPECT_EQ(StrFromUtf8(out, "a\xF0\x9F\x98\x80", 4), 3u);
    EXPECT_EQ(u16string(out), u"a\U0001F600");
}

// The C library's iconv as the reference on a multilingual text.
static u16string IconvToUtf16(const string &utf8) {
    // Naming the byte order keeps iconv from putting a byte-order mark in front of the text.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, (iconv_t)-1);
    // A UTF-8 byte never becomes more than two bytes of UTF-16, so this is ample. The extra 4 keep
    // the buffer non-empty for an empty line.
    std::vector<char> out(utf8.size() * 4 + 4);
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *outp = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &outp, &outLeft), (size_t)-1);
    iconv_close(cd);
    u16string result;
    // Joins each pair of bytes low byte first, matching the order asked of iconv whatever the
    // machine's own.
    for (char *p = out.data(); p < outp; p += 2)
        result.push_back((char16_t)((u8)p[0] | (u8)p[1] << 8));
    return result;
}

TEST(StrUtf8, RoundTripsAgainstIconv) {
    string text = TestReadFile(TestDataPath("Str/Multilingual.txt"));
    ASSERT_FALSE(text.empty());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        SCOPED_TRACE(line);

        u16string want = IconvToUtf16(line);
        // A line never has more 16-bit units than UTF-8 bytes, so its byte count plus a terminator
        // is enough.
        std::vector<char16_t> wide(line.size() + 1);
        EXPECT_EQ(StrFromUtf8(wide.data(), line.c_str(), (unsigned)wide.size()), want.size());
        EXPECT_EQ(u16string(wide.data()), want);

        // Sized exactly by StrUtf8Bytes, which includes the terminator, so the conversion must
        // fill it and return one less.
        std::vector<char> back(StrUtf8Bytes(wide.data(), STR_NO_LIMIT));
        EXPECT_EQ(StrToUtf8(back.data(), wide.data(), (unsigned)back.size()), back.size() - 1);
        bool hasPairs = false;
        for (char16_t c : want)
            hasPairs |= c >= 0xD800 && c <= 0xDFFF;
        // StrToUtf8 writes a pair as two three-byte sequences where the file has one of four
        // bytes, so the bytes can match only on lines without pairs.
        if (!hasPairs) {
            EXPECT_EQ(string(back.data()), line);
        }
        // Pairs leave as two sequences and come back as the same units.
        std::vector<char16_t> again(wide.size());
        StrFromUtf8(again.data(), back.data(), (unsigned)again.size());
        EXPECT_EQ(u16string(again.data()), want);

        // The formatter's cross-width conversion agrees with iconv too, pairs included.
        std::vector<char> formatted(line.size() + 1);
        // The buffer fits the original line exactly. Unlike StrToUtf8, %S writes a pair as one
        // four-byte sequence, so lines with pairs must match as well.
        StrPrintf(formatted.data(), (unsigned)formatted.size(), "%S", wide.data());
        EXPECT_EQ(string(formatted.data()), line);
    }
}
