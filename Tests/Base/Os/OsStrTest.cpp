#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "Base/Os/OsStr.h"

// The reference: glibc's iconv, UTF-8 <-> UTF-16LE.
static std::u16string IconvToUtf16(const std::string &utf8) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::string out(utf8.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char *o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    std::u16string r((out.size() - outLeft) / 2, u'\0');
    memcpy(r.data(), out.data(), r.size() * 2);
    return r;
}

static const char *const kSamples[] = {
    "plain ascii", "Grüße aus Köln", "Привет, мир", "日本語のテキスト", "한국어", "emoji 🐉 and 𝄞", "",
};

TEST(OsStr, RoundTripsAgainstIconv) {
    for (const char *s : kSamples) {
        char16_t wide[64];
        int n = OsStrToUnicode(wide, s, 64);
        EXPECT_EQ(std::u16string(wide, (size_t)n), IconvToUtf16(s)) << s;
        char back[256];
        EXPECT_EQ(OsStrToAnsi(back, wide, 256), (int)strlen(s));
        EXPECT_STREQ(back, s);
    }
}

TEST(OsStr, ShortBuffersCutAtWholeCharacters) {
    char out[8];
    // 10 characters into 4 bytes: three characters and a terminator.
    EXPECT_EQ(OsStrToAnsi(out, u"abcdefghij", 4), 3);
    EXPECT_STREQ(out, "abc");
    // "é" is two bytes: never split it.
    EXPECT_EQ(OsStrToAnsi(out, u"aé", 3), 1);
    EXPECT_STREQ(out, "a");
    // A surrogate pair needs two units: never split it.
    char16_t wide[4];
    EXPECT_EQ(OsStrToUnicode(wide, "a\xF0\x9F\x90\x89", 3), 1);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(OsStrToAnsi(out, u"abc", 0), 0);
}

TEST(OsStr, InvalidInputNeverBecomesAnotherCharacter) {
    char out[16];
    // A lone surrogate becomes U+FFFD.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(OsStrToAnsi(out, lone, 16), 5);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(OsStrToUtf8Strict(out, lone, 16));
    EXPECT_STREQ(out, "");

    // Overlong '/' and '.' stay invalid; a bad lead byte does not eat the next byte.
    char16_t wide[16];
    EXPECT_EQ(OsStrToUnicode(wide, "\xC0\xAF" "x", 16), 3);
    EXPECT_EQ(wide[0], 0xFFFD);
    EXPECT_EQ(OsStrToUnicode(wide, "\xE2/", 16), 2);
    EXPECT_EQ(wide[1], u'/');
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "a\xC0\xAE", 16));
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "\xED\xA0\x80", 16));  // encoded surrogate
    EXPECT_TRUE(OsStrFromUtf8Strict(wide, "ok/é", 16));
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "too long for four", 4));  // never cut
}

TEST(OsStr, CommandLineQuotesArguments) {
    const char *argv[] = {"/opt/vy/Vy", "-email", "a b@c", "", "say \"hi\""};
    OsSetCommandLine(5, argv);
    EXPECT_EQ(std::u16string(OsGetCommandLine()), u"/opt/vy/Vy -email \"a b@c\" \"\" \"say \\\"hi\\\"\"");
}
